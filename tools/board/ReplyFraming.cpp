/*
 * Wraps a reply unit for RTU or TCP, moving it into place first so that pUnit may overlap pOut.
 */
#include "tools/board/ReplyFraming.h"

#include "link/Crc16.h"

#include <cstring>

namespace board {

size_t FrameRtuReply(const uint8_t* pUnit, size_t nUnit, uint8_t* pOut)
{
    std::memmove(pOut, pUnit, nUnit);
    const uint16_t wCrc = Crc16(pOut, nUnit);
    pOut[nUnit] = static_cast<uint8_t>(wCrc);
    pOut[nUnit + 1] = static_cast<uint8_t>(wCrc >> 8);
    return nUnit + 2;
}

size_t FrameTcpReply(uint16_t wTransactionId, const uint8_t* pUnit, size_t nUnit, uint8_t* pOut)
{
    // Writing the header first would overwrite a unit that already starts at pOut.
    std::memmove(pOut + 6, pUnit, nUnit);
    PutBE16(pOut, wTransactionId);
    PutBE16(pOut + 2, 0);
    PutBE16(pOut + 4, static_cast<uint32_t>(nUnit));
    return nUnit + 6;
}

} // namespace board
