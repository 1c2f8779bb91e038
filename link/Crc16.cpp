/*
 * Computes a 16-bit CRC in two ways that give the same result: Crc16 folds eight bytes per step
 * through tables built at compile time, and Crc16Bitwise shifts one bit at a time.
 */
#include "link/Crc16.h"

#include <array>
#include <cstring>

namespace {

// Slicing-by-8: table k holds the CRC of a byte followed by k zero bytes, so
// eight input bytes fold into the register with eight lookups and no branches.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeTables()
{
    std::array<std::array<uint16_t, 256>, 8> tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint16_t crc = static_cast<uint16_t>(n);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        tables[0][n] = crc;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k)
            tables[k][n] = static_cast<uint16_t>((tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF]);
    return tables;
}

constexpr auto kTables = MakeTables();

} // namespace

uint16_t Crc16(const uint8_t* pData, size_t nCount)
{
    uint32_t crc = 0xFFFF;
    while (nCount >= 8) {
        // The 16-bit register overlaps only the first two bytes, so just those are mixed with it;
        // the other six index their tables directly. Byte i uses table 7 - i because that many
        // bytes of the group follow it.
        const uint32_t lo = crc ^ (static_cast<uint32_t>(pData[0]) | (static_cast<uint32_t>(pData[1]) << 8));
        crc = kTables[7][lo & 0xFF] ^ kTables[6][lo >> 8] ^ kTables[5][pData[2]] ^ kTables[4][pData[3]] ^
              kTables[3][pData[4]] ^ kTables[2][pData[5]] ^ kTables[1][pData[6]] ^ kTables[0][pData[7]];
        pData += 8;
        nCount -= 8;
    }
    // Takes the last 0 to 7 bytes singly; with no input at all the result stays 0xFFFF.
    while (nCount--)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *pData++) & 0xFF];
    return static_cast<uint16_t>(crc);
}

uint16_t Crc16Bitwise(const uint8_t* pData, size_t nCount)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < nCount; ++i) {
        crc ^= pData[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}
