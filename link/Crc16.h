#pragma once
// CRC-16/MODBUS (init 0xFFFF, reflected polynomial 0xA001, no final XOR) and
// the big-endian field helpers shared by framing, pages and image loader.
#include <cstddef>
#include <cstdint>

uint16_t Crc16(const uint8_t* pData, size_t nCount);

// Bit-by-bit reference form; kept for tests and the benchmark baseline.
uint16_t Crc16Bitwise(const uint8_t* pData, size_t nCount);

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t GetBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void PutBE16(uint8_t* p, uint32_t nValue)
{
    p[0] = static_cast<uint8_t>(nValue >> 8);
    p[1] = static_cast<uint8_t>(nValue);
}
