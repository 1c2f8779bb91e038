/*
 * Builds a repeatable test image and its Intel HEX text in memory and writes either to disk.
 * RandomImage supplies the bytes, HexText cuts them into records through HexRecordLine, and
 * WriteFile stores the result. No state is shared, so separate programs that call these get
 * identical data.
 */
#pragma once
// The loading benchmark's image: 1 MiB of random bytes at flash 0x4000, as an
// Intel HEX text (16-byte records, an extended linear address record at every
// 64 KiB, about 2.9 MB) and as the raw binary.
#include "firmware/FirmwareImage.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace benchimage {

constexpr uint32_t FLASH_BASE = 0x4000;

inline std::vector<uint8_t> RandomImage()
{
    std::vector<uint8_t> image(IMAGE_CAPACITY);
    // The fixed seed and the generator's standardised sequence give the same bytes in every run.
    std::mt19937 random(20261215);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(random());
    return image;
}

inline std::string HexRecordLine(uint8_t byType, uint16_t wAddress, const uint8_t* pData, size_t nCount)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string line = ":";
    unsigned nSum = 0;
    auto put = [&](uint8_t b) {
        line += kDigits[b >> 4];
        line += kDigits[b & 15];
        nSum += b;
    };
    put(static_cast<uint8_t>(nCount));
    put(static_cast<uint8_t>(wAddress >> 8));
    put(static_cast<uint8_t>(wAddress));
    put(byType);
    for (size_t i = 0; i < nCount; ++i)
        put(pData[i]);
    // Negating the sum makes all the record's bytes add up to 0 modulo 256.
    put(static_cast<uint8_t>(-nSum));
    return line + "\n";
}

inline std::string HexText(const std::vector<uint8_t>& image)
{
    std::string text;
    // A full record takes 44 characters: the colon, 21 bytes as 42 digits, and the newline.
    text.reserve(image.size() / 16 * 44 + 1024);
    // No 16-bit upper half can equal this, so the first pass writes an address record. The next
    // comes at offset 0xC000, where the address reaches 0x10000.
    uint32_t dwUpper = 0xFFFFFFFF;
    for (size_t i = 0; i < image.size(); i += 16) {
        const uint32_t dwAddress = FLASH_BASE + static_cast<uint32_t>(i);
        if ((dwAddress >> 16) != dwUpper) {
            dwUpper = dwAddress >> 16;
            const uint8_t upper[2] = {static_cast<uint8_t>(dwUpper >> 8), static_cast<uint8_t>(dwUpper)};
            text += HexRecordLine(0x04, 0, upper, 2);
        }
        // Takes 16 bytes each time, so the image size must be a multiple of 16.
        text += HexRecordLine(0x00, static_cast<uint16_t>(dwAddress), image.data() + i, 16);
    }
    return text + HexRecordLine(0x01, 0, nullptr, 0);
}

inline bool WriteFile(const std::string& path, const void* pData, size_t nSize)
{
    FILE* pFile = std::fopen(path.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fwrite(pData, 1, nSize, pFile) == nSize;
    // fclose comes first so that the file is closed even after a short write; its result also
    // counts, since buffered data may fail only then.
    return std::fclose(pFile) == 0 && bOk;
}

} // namespace benchimage
