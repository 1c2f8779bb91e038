#pragma once
// Helpers shared by the image tests: HEX records written independently of the
// parser, a scratch directory, and a holder with its own 1 MiB buffer.
#include "firmware/FirmwareImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h> // _getpid
#endif

#include <gtest/gtest.h>

namespace imagetest {

inline std::string HexRecord(uint8_t byType, uint16_t wAddress, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(wAddress >> 8),
                               static_cast<uint8_t>(wAddress), byType};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned nSum = 0;
    for (uint8_t b : bytes)
        nSum += b;
    bytes.push_back(static_cast<uint8_t>(-nSum));
    std::string line = ":";
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        line += digits;
    }
    return line + "\n";
}

inline std::string UpperAddress(uint16_t wUpper)
{
    return HexRecord(0x04, 0, {static_cast<uint8_t>(wUpper >> 8), static_cast<uint8_t>(wUpper)});
}

inline std::string FixturePath(const char* szName) { return std::string(QM_FIRMWARE_TEST_DATA) + "/" + szName; }

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ToCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A holder with its own buffer, as the simulated board keeps one.
struct OwnImage {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(IMAGE_CAPACITY, 0);
    ImageTarget target;
    LoadStats stats{};
    OwnImage() { target.pImage = buffer.data(); }

    void Parse(const std::string& text)
    {
        ParseHexImage(target, reinterpret_cast<const uint8_t*>(text.data()), text.size(), stats);
    }
    // The same text fed in pieces of nPiece bytes.
    void ParseInPieces(const std::string& text, size_t nPiece)
    {
        HexImageParser parser(target, stats);
        for (size_t i = 0; i < text.size(); i += nPiece)
            parser.Feed(reinterpret_cast<const uint8_t*>(text.data()) + i, std::min(nPiece, text.size() - i));
        parser.Finish();
    }
};

// A scratch directory removed with the test.
class TempDir {
public:
    TempDir()
    {
#ifdef _WIN32
        // No mkdtemp: the first name of the process's own that is not taken.
        static int nNext = 0;
        for (int nTry = 0; nTry < 1000 && m_path.empty(); ++nTry) {
            const std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                ("qm-image-" + std::to_string(_getpid()) + "-" + std::to_string(nNext++));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate.generic_string();
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-image-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
#endif
    }
    ~TempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    std::string Write(const char* szName, const std::string& content) const
    {
        const std::string path = m_path + "/" + szName;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace imagetest
