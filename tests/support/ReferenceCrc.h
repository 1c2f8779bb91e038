#pragma once
// CRC-16/MODBUS worked out bit by bit from its definition, for the tests to
// check the tool's and the board's framing against: a fault shared with the
// library's table-driven code cannot hide behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

uint16_t ReferenceCrc16(const uint8_t* pData, size_t nCount);
inline uint16_t ReferenceCrc16(const std::vector<uint8_t>& bytes) { return ReferenceCrc16(bytes.data(), bytes.size()); }
