// The file loaders into any holder, and the firmware page's texts.
#include "firmware/FirmwareImage.h"

#include "platform/FileStatus.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Pieces the files are read in; the file is never held whole.
constexpr size_t READ_CHUNK = 64 * 1024;

// Codes 1 and 2, and a directory, which exists but is no file to read.
LoadResult CheckPath(const char* szPath)
{
    if (szPath == nullptr || szPath[0] == '\0')
        return LOAD_EMPTY_PATH;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(szPath, error);
    if (!std::filesystem::exists(status))
        return LOAD_NO_FILE;
    if (std::filesystem::is_directory(status))
        return LOAD_CANNOT_OPEN;
    return LOAD_OK;
}

// Opened for reading only, so other readers and writers are not shut out.
FILE* OpenForReading(const char* szPath)
{
    FILE* pFile = std::fopen(szPath, "rb");
    if (pFile != nullptr)
        std::setvbuf(pFile, nullptr, _IONBF, 0); // our chunks are the buffer
    return pFile;
}

// The checks and the open both loaders start with; clears the statistics.
LoadResult OpenImageFile(const char* szPath, LoadStats* pStats, FILE*& pFile)
{
    if (pStats != nullptr)
        *pStats = LoadStats{};
    const LoadResult check = CheckPath(szPath);
    if (check != LOAD_OK)
        return check;
    pFile = OpenForReading(szPath);
    return pFile != nullptr ? LOAD_OK : LOAD_CANNOT_OPEN;
}

} // namespace

LoadResult LoadHexImageInto(ImageTarget& target, const char* szPath, LoadStats* pStats)
{
    FILE* pFile = nullptr;
    const LoadResult opened = OpenImageFile(szPath, pStats, pFile);
    if (opened != LOAD_OK)
        return opened;

    LoadStats stats{};
    HexImageParser parser(target, pStats != nullptr ? *pStats : stats);
    uint8_t chunk[READ_CHUNK];
    size_t nRead;
    while ((nRead = std::fread(chunk, 1, sizeof chunk, pFile)) > 0)
        parser.Feed(chunk, nRead);
    std::fclose(pFile);
    parser.Finish();
    return LOAD_OK;
}

LoadResult LoadBinImageInto(ImageTarget& target, const char* szPath, LoadStats* pStats)
{
    FILE* pFile = nullptr;
    const LoadResult opened = OpenImageFile(szPath, pStats, pFile);
    if (opened != LOAD_OK)
        return opened;

    // Refuse a file that is too long before the image is touched.
    // Only a regular file can be measured; seeking a pipe would disturb it.
    uint64_t nFileSize = 0;
    if (RegularFileSize(pFile, nFileSize) && nFileSize > IMAGE_CAPACITY) {
        std::fclose(pFile);
        return LOAD_TOO_LARGE;
    }

    std::memset(target.pImage, 0xFF, IMAGE_CAPACITY);
    uint32_t nLength = 0;
    size_t nRead;
    while (nLength < IMAGE_CAPACITY &&
           (nRead = std::fread(target.pImage + nLength, 1, IMAGE_CAPACITY - nLength, pFile)) > 0)
        nLength += static_cast<uint32_t>(nRead);
    // A stream that could not be measured (or grew meanwhile) is found too
    // long only now; its bytes are already in the buffer, so the image is
    // left empty rather than holding a cut file under the old size and CRC.
    const bool bTooLarge = nLength == IMAGE_CAPACITY && std::fgetc(pFile) != EOF;
    std::fclose(pFile);
    if (bTooLarge) {
        std::memset(target.pImage, 0xFF, IMAGE_CAPACITY);
        target.dwSize = 0;
        SealImage(target);
        return LOAD_TOO_LARGE;
    }
    FinishBinImage(target, nLength);
    return LOAD_OK;
}

const char* ImageFileFilter(int32_t nDeviceKind)
{
    return IsBinaryKind(nDeviceKind) ? "Binary File (*.bin)|*.bin||" : "Intel HEX File (*.hex)|*.hex||";
}

void FormatLoadMessage(char* szOut, size_t nOutSize, bool bBinary, LoadResult result, uint32_t dwSize,
                       uint16_t wCrc)
{
    if (szOut == nullptr || nOutSize == 0)
        return;
    const char* szText = "";
    switch (result) {
    case LOAD_OK:
        std::snprintf(szOut, nOutSize,
                      bBinary ? "Binary File load is ok!!.[Size : 0x%06X, %d Byte][CRC : 0x%04X]"
                              : "HEX File load is ok!!.[Size : 0x%06X, %d Byte][CRC : 0x%04X]",
                      static_cast<unsigned>(dwSize), static_cast<int>(dwSize), static_cast<unsigned>(wCrc));
        return;
    case LOAD_EMPTY_PATH:
        szText = bBinary ? "[ ERROR ] : Binary file directory is Wrong." : "[ ERROR ] : HEX file directory is Wrong.";
        break;
    case LOAD_NO_FILE:
        szText = bBinary ? "[ ERROR ] : Binary file does not exist ." : "[ ERROR ] : HEX file does not exist .";
        break;
    case LOAD_CANNOT_OPEN:
        szText = bBinary ? "[ ERROR ] : Binary file is not open." : "[ ERROR ] : HEX file is not open.";
        break;
    case LOAD_TOO_LARGE: // only a binary load refuses a file for its length
        szText = "[ ERROR ] : Binary file is too large.";
        break;
    }
    std::snprintf(szOut, nOutSize, "%s", szText);
}

bool HasLoadProblems(const LoadStats& stats)
{
    for (const ProblemLines& lines : stats.problems)
        if (lines.nLines > 0)
            return true;
    return false;
}

std::string DescribeLoadProblem(const LoadStats& stats, LoadProblem eKind)
{
    static const char* const kWhat[LOAD_PROBLEM_KINDS][2] = {
        {"line has a wrong checksum", "lines have a wrong checksum"},
        {"line holds data below the image's start address", "lines hold data below the image's start address"},
        {"line holds data beyond 1 MiB", "lines hold data beyond 1 MiB"},
    };
    const ProblemLines& lines = stats.problems[eKind];
    if (lines.nLines == 0)
        return {};
    char szText[160];
    std::snprintf(szText, sizeof szText, "%llu %s (%sline %llu).", static_cast<unsigned long long>(lines.nLines),
                  kWhat[eKind][lines.nLines > 1], lines.nLines > 1 ? "first: " : "",
                  static_cast<unsigned long long>(lines.anFirstLines[0]));
    return szText;
}

std::string DescribeLoadProblems(const LoadStats& stats)
{
    std::string strText;
    for (int nKind = 0; nKind < LOAD_PROBLEM_KINDS; ++nKind) {
        const std::string strKind = DescribeLoadProblem(stats, static_cast<LoadProblem>(nKind));
        if (strKind.empty())
            continue;
        if (!strText.empty())
            strText += '\n';
        strText += strKind;
    }
    return strText;
}

const char* DeviceNameMessage(const char* szDeviceName)
{
    // Compared as a C string over at most 8 characters; the first match wins.
    static const struct {
        const char* szName;
        const char* szMessage;
    } kNames[] = {
        {"CORVANE1", "Your choice CPU Core is MK60DN512."},
        {"CORVANE2", "Your choice CPU Core is MK60F1M."},
        {"CORV_TH2", "CPU Core is MK60F1M. USB Type"},
    };
    if (szDeviceName == nullptr)
        return nullptr;
    for (const auto& entry : kNames)
        if (std::strncmp(szDeviceName, entry.szName, 8) == 0)
            return entry.szMessage;
    return nullptr;
}

DeviceKind DeviceKindFor(int32_t nDevice)
{
    switch (nDevice) {
    case 0:
        return {1, 0x4000, false}; // K60(HEX)
    case 1:
        return {2, 0x2000, false}; // K10(non-OS)
    default:
        return {3, 0x10000, true}; // K60(BIN)
    }
}
