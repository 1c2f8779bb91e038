/*
 * Loads a firmware file and turns the outcome into text lines, JSON members or a raw dump.
 * LoadImageFile first sets the device selection, then runs the load, and returns the result,
 * message and statistics in a LoadReport. The image itself, its size, CRC, base and device name
 * stay in process-wide globals, which LoadFactsJson and RunInspect read beside the report. A
 * report therefore has to be printed before another load replaces those globals. The printed
 * warnings and their JSON form come from one table, so a new row reaches both.
 */
#include "cli/ImageCommand.h"
#include "pages/ImageStore.h"

#include "cli/CliCommon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli {

namespace {

struct Warning {
    // A pointer to member, so one loop can read a different counter of the same LoadStats for each
    // row.
    uint64_t LoadStats::*pCount;
    const char* szKey;  // JSON member
    const char* szText; // printed after the count
    int nProblem;       // the LoadProblem whose lines it names, or -1
};

// Row order is the order of the printed warnings and of the JSON members.
const Warning kWarnings[] = {
    {&LoadStats::nBytesOutsideImage, "bytes_outside_image",
     "data bytes lie outside the 1 MiB image (offset 0x100000 and above) and were not loaded", PROBLEM_BEYOND_IMAGE},
    {&LoadStats::nIgnoredRecords, "ignored_records", "records of types other than 00, 01, 02 and 04 were ignored", -1},
    {&LoadStats::nRecordsBelowBase, "records_below_base", "data records below the base address were dropped",
     PROBLEM_BELOW_BASE},
    {&LoadStats::nRecordsAfterEof, "records_after_eof",
     "data records come after an end-of-file record (they were loaded)", -1},
    {&LoadStats::nChecksumMismatches, "checksum_mismatches",
     "records have a checksum that does not add up, loaded as they are", PROBLEM_WRONG_CHECKSUM},
    {&LoadStats::nShortLines, "short_lines", "lines are shorter than the record they announce", -1},
};

// JSON members of the problem kinds, in LoadProblem order.
const char* const kProblemKeys[LOAD_PROBLEM_KINDS] = {"wrong_checksum", "below_base", "beyond_image"};

// " (line 5)" or " (first: line 5)", so that the file can be opened there.
std::string FirstLineNote(const ProblemLines& lines)
{
    if (lines.nLines == 0)
        return {};
    return std::string(" (") + (lines.nLines > 1 ? "first: " : "") + "line " + std::to_string(lines.anFirstLines[0]) +
           ")";
}

std::string Hex(uint32_t dwValue, int nDigits)
{
    char szText[16];
    // The digit count is a minimum, padded with zeros: 0x2F with 4 digits gives "0x002F", while a
    // larger value keeps all its digits.
    std::snprintf(szText, sizeof szText, "0x%0*X", nDigits, dwValue);
    return szText;
}

} // namespace

LoadReport LoadImageFile(const std::string& strPath, const std::string& strDevice)
{
    if (strDevice == "none") {
        g_nDeviceKind = 0;
        g_dwImageBase = 0;
        ApplyDeviceSelection(false, 0); // what is left of the selection: the base flag cleared
    } else {
        int32_t nDevice = 0;
        // Only the first two names are compared: "k60-hex" stops at 0, "k10" at 1, and any other
        // name ends at 2, the place of "k60-bin".
        while (nDevice < 2 && strDevice != DEVICE_NAMES[nDevice])
            ++nDevice;
        ApplyDeviceSelection(true, nDevice);
    }
    LoadReport report;
    char szMessage[LOAD_MESSAGE_SIZE] = "";
    report.result = LoadFirmwareFile(strPath.c_str(), szMessage, sizeof szMessage, &report.stats);
    report.strText = szMessage;
    return report;
}

void PrintLoadWarnings(const LoadStats& stats, bool bProblems)
{
    for (const Warning& warning : kWarnings) {
        const uint64_t nCount = stats.*warning.pCount;
        // A row with nProblem of -1 is printed even when bProblems is false, since it names no
        // problem lines.
        if (nCount == 0 || (!bProblems && warning.nProblem >= 0))
            continue;
        std::string strLine = "warning: " + std::to_string(nCount) + " " + warning.szText;
        if (warning.nProblem >= 0)
            strLine += FirstLineNote(stats.problems[warning.nProblem]);
        ErrLine(strLine);
    }
}

std::string LoadWarningsJson(const LoadStats& stats)
{
    std::string strJson = "{";
    for (const Warning& warning : kWarnings) {
        // A size above 1 means a member already follows the opening brace. Zero counts are written
        // too, so the set of members never changes.
        if (strJson.size() > 1)
            strJson += ",";
        strJson += "\"" + std::string(warning.szKey) + "\":" + std::to_string(stats.*warning.pCount);
    }
    return strJson + "}";
}

std::string LoadProblemsJson(const LoadStats& stats)
{
    std::string strJson = "{";
    for (int nKind = 0; nKind < LOAD_PROBLEM_KINDS; ++nKind) {
        const ProblemLines& lines = stats.problems[nKind];
        if (nKind > 0)
            strJson += ",";
        strJson += "\"" + std::string(kProblemKeys[nKind]) + "\":{\"lines\":" + std::to_string(lines.nLines) +
                   ",\"first_lines\":[";
        // nLines counts every problem line but only the first PROBLEM_LINES_KEPT numbers are
        // stored, so both limits are needed to stay inside the array.
        for (uint64_t i = 0; i < lines.nLines && i < PROBLEM_LINES_KEPT; ++i)
            strJson += (i > 0 ? "," : "") + std::to_string(lines.anFirstLines[i]);
        strJson += "]}";
    }
    return strJson + "}";
}

std::string LoadFactsJson(const LoadReport& report)
{
    const bool bOk = report.result == LOAD_OK;
    std::string strJson = "\"text\":" + JsonString(report.strText) + ",\"result\":" + std::to_string(report.result) +
                          ",\"ok\":" + (bOk ? "true" : "false") + ",\"kind\":" + std::to_string(g_nDeviceKind) +
                          ",\"binary\":" + (IsBinaryKind(g_nDeviceKind) ? "true" : "false");
    // After a failed load the members end here, so a reader must check "ok" before expecting size,
    // CRC or warnings.
    if (!bOk)
        return strJson;
    const char* szCore = DeviceNameMessage(g_szDeviceName);
    strJson += ",\"size\":" + std::to_string(g_dwImageSize) + ",\"crc\":" + JsonString(Hex(g_wImageCrc, 4)) +
               ",\"base\":" + JsonString(Hex(g_dwImageBase, 8)) +
               ",\"device_name\":" + JsonString(PrintableName(g_szDeviceName, 8)) +
               ",\"cpu_core\":" + (szCore ? JsonString(szCore) : std::string("null")) +
               ",\"warnings\":" + LoadWarningsJson(report.stats) + ",\"problems\":" + LoadProblemsJson(report.stats);
    return strJson;
}

int RunInspect(const InspectOptions& options)
{
    const LoadReport report = LoadImageFile(options.strFile, options.strDevice);
    const bool bOk = report.result == LOAD_OK;

    // The dump comes before any other output, so a failed one leaves only its error line.
    if (bOk && !options.strDump.empty()) {
        FILE* pDump = std::fopen(options.strDump.c_str(), "wb");
        const bool bWritten = pDump != nullptr &&
                              std::fwrite(g_FirmwareImage, 1, g_dwImageSize, pDump) == g_dwImageSize;
        // The order matters: a null file is never closed, and an opened one is closed even after a
        // short write. Closing flushes buffered bytes, so its failure also means an incomplete
        // dump.
        if (pDump == nullptr || std::fclose(pDump) != 0 || !bWritten) {
            ErrLine("cannot write " + options.strDump + ": " + std::strerror(errno));
            return EXIT_USAGE;
        }
    }

    // A failed load is still reported as JSON on this path, with the exit status telling it apart.
    if (options.bJson) {
        OutLine("{" + LoadFactsJson(report) + "}");
        return bOk ? EXIT_OK : EXIT_USAGE;
    }
    OutLine(report.strText);
    if (!bOk)
        return EXIT_USAGE;
    OutLine("Base : " + Hex(g_dwImageBase, 8));
    OutLine("Device name : " + PrintableName(g_szDeviceName, 8));
    // The file dialog shows this box after its load; RELOAD does not.
    if (const char* szCore = DeviceNameMessage(g_szDeviceName))
        OutLine(szCore);
    PrintLoadWarnings(report.stats);
    return EXIT_OK;
}

} // namespace cli
