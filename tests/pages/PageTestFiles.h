#pragma once
// Image files for the page tests, written with the standard library alone.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// An image of nSize bytes with a counting pattern and szName at image offset
// nNameOffset when given: where the loader looks for the device name, 0x420
// (0x411 for an image at 0x2000).
inline std::vector<uint8_t> MakeTestImage(size_t nSize, const char* szName = nullptr, size_t nNameOffset = 0x420)
{
    std::vector<uint8_t> image(nSize);
    for (size_t i = 0; i < nSize; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    for (size_t i = 0; szName && szName[i] && nNameOffset + i < nSize; ++i)
        image[nNameOffset + i] = static_cast<uint8_t>(szName[i]);
    return image;
}

// Intel HEX at flash address dwBase: an extended linear address record, then
// 16-byte data records, then the end record. nBadChecksums of the first data
// records get a wrong checksum (a load problem the page asks about).
inline bool WriteTestHex(const std::string& strPath, uint32_t dwBase, const std::vector<uint8_t>& data,
                         int nBadChecksums = 0)
{
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        return false;
    auto record = [pFile](uint16_t wAddress, uint8_t byType, const uint8_t* p, size_t n, bool bBad) {
        unsigned nSum = static_cast<unsigned>(n + (wAddress >> 8) + (wAddress & 0xFF) + byType);
        std::fprintf(pFile, ":%02X%04X%02X", static_cast<unsigned>(n), wAddress, byType);
        for (size_t i = 0; i < n; ++i) {
            std::fprintf(pFile, "%02X", p[i]);
            nSum += p[i];
        }
        std::fprintf(pFile, "%02X\r\n", static_cast<unsigned>((0x100 - (nSum & 0xFF) + (bBad ? 1 : 0)) & 0xFF));
    };
    const uint8_t upper[2] = {static_cast<uint8_t>(dwBase >> 24), static_cast<uint8_t>(dwBase >> 16)};
    record(0, 0x04, upper, 2, false);
    for (size_t nAt = 0; nAt < data.size(); nAt += 16) {
        const size_t n = std::min<size_t>(16, data.size() - nAt);
        record(static_cast<uint16_t>(dwBase + nAt), 0x00, data.data() + nAt, n, nBadChecksums-- > 0);
    }
    record(0, 0x01, nullptr, 0, false);
    return std::fclose(pFile) == 0;
}

// A directory of the test's own under the system's temporary directory;
// runs side by side get different ones.
inline std::filesystem::path TestDirectory(const std::string& strName)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("quillmark-pages-" + strName + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    return dir;
}
