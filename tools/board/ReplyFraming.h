#pragma once
// Frames one reply unit (address, function code, data) for the wire: Modbus
// RTU with its CRC low byte first, or Modbus TCP behind an MBAP header.
#include <cstddef>
#include <cstdint>

namespace board {

// Both return the frame's length; pOut needs nUnit + 2 (RTU) or nUnit + 6 (TCP) bytes.
size_t FrameRtuReply(const uint8_t* pUnit, size_t nUnit, uint8_t* pOut);
size_t FrameTcpReply(uint16_t wTransactionId, const uint8_t* pUnit, size_t nUnit, uint8_t* pOut);

} // namespace board
