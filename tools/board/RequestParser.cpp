#include "tools/board/RequestParser.h"

#include "link/Crc16.h"

#include <algorithm>
#include <cstring>

namespace board {

int RtuRequestLength(const uint8_t* pFrame, size_t nHave)
{
    if (nHave < 2)
        return RTU_NEED_MORE;
    switch (pFrame[1]) {
    case FN_INFO:
    case FN_DOWNLOAD_END:
    case FN_STOP:
        return 4;
    case FN_BOOT_ANSWER:
        return 5;
    case FN_READ_INPUT_REGISTERS:
    case FN_WRITE_SINGLE_REGISTER:
        return 8;
    case FN_DOWNLOAD_START:
        return 10;
    case FN_DATA_BLOCK: {
        if (nHave < BLOCK_HEADER)
            return RTU_NEED_MORE;
        const size_t nData = GetBE16(pFrame + 6);
        if (nData > MAX_BLOCK_DATA)
            return RTU_NOT_A_FRAME;
        return static_cast<int>(BLOCK_HEADER + nData + 2);
    }
    default:
        return RTU_UNKNOWN;
    }
}

namespace {

bool CrcMatches(const uint8_t* pFrame, size_t nLength)
{
    const uint16_t wCrc = Crc16(pFrame, nLength - 2);
    return pFrame[nLength - 2] == static_cast<uint8_t>(wCrc) && pFrame[nLength - 1] == static_cast<uint8_t>(wCrc >> 8);
}

// True when a request of a known function, whole and with its CRC, starts
// somewhere after the first byte. Requests that ended within the first
// nChecked bytes were looked at before.
bool KnownRequestAhead(const uint8_t* pBytes, size_t nHave, size_t nChecked)
{
    for (size_t nAt = 1; nAt + 4 <= nHave; ++nAt) {
        if (pBytes[nAt] != UNIT_ADDRESS)
            continue;
        const int nLength = RtuRequestLength(pBytes + nAt, nHave - nAt);
        if (nLength <= 0)
            continue;
        const size_t nEnd = nAt + static_cast<size_t>(nLength);
        if (nEnd > nChecked && nEnd <= nHave && CrcMatches(pBytes + nAt, nLength))
            return true;
    }
    return false;
}

} // namespace

size_t RtuRequestParser::Push(const uint8_t* pData, size_t nCount)
{
    Compact();
    const size_t nTake = std::min(nCount, CAPACITY - m_nHeld);
    std::memcpy(m_buff + m_nHeld, pData, nTake);
    m_nHeld += nTake;
    return nTake;
}

void RtuRequestParser::Reset()
{
    m_nHeld = 0;
    m_nConsumed = 0;
    m_nChecked = 0;
}

void RtuRequestParser::Compact()
{
    if (m_nConsumed == 0)
        return;
    std::memmove(m_buff, m_buff + m_nConsumed, m_nHeld - m_nConsumed);
    m_nHeld -= m_nConsumed;
    m_nConsumed = 0;
}

void RtuRequestParser::DropFirst()
{
    ++m_nConsumed;
    ++nSkippedBytes;
    m_nChecked = 0;
}

bool RtuRequestParser::Take(Request& request, bool bQuiet)
{
    Compact();
    for (;;) {
        // Only a frame addressed to this board can start here.
        while (m_nConsumed < m_nHeld && m_buff[m_nConsumed] != UNIT_ADDRESS)
            DropFirst();
        const uint8_t* pFrame = m_buff + m_nConsumed;
        const size_t nHave = m_nHeld - m_nConsumed;
        if (nHave == 0)
            return false;

        const int nLength = RtuRequestLength(pFrame, nHave);
        size_t nFrame = 0;
        if (nLength == RTU_NOT_A_FRAME) {
            DropFirst();
            continue;
        }
        if (nLength == RTU_UNKNOWN) {
            // No length to go by: the shortest prefix whose CRC holds is the
            // frame. Prefixes looked at on earlier calls are not tried again.
            const size_t nLimit = std::min(nHave, MAX_RTU_ADU);
            for (size_t n = std::max<size_t>(4, m_nChecked + 1); n <= nLimit && nFrame == 0; ++n)
                if (CrcMatches(pFrame, n))
                    nFrame = n;
            // Until its CRC turns up, a complete request further on wins:
            // the tool sends none of these, so this is most likely noise.
            if (nFrame == 0) {
                const bool bAhead = KnownRequestAhead(pFrame, nHave, m_nChecked);
                m_nChecked = nLimit;
                if (nHave < MAX_RTU_ADU && !bQuiet && !bAhead)
                    return false;
                DropFirst();
                continue;
            }
        } else if (nLength == RTU_NEED_MORE || nHave < static_cast<size_t>(nLength)) {
            if (!bQuiet)
                return false;
            DropFirst();
            continue;
        } else {
            nFrame = static_cast<size_t>(nLength);
            if (!CrcMatches(pFrame, nFrame)) {
                ++nBadCrc;
                DropFirst();
                continue;
            }
        }
        request.pUnit = pFrame;
        request.nUnit = nFrame - 2;
        request.wTransactionId = 0;
        m_nConsumed += nFrame;
        m_nChecked = 0;
        return true;
    }
}

size_t TcpRequestParser::Push(const uint8_t* pData, size_t nCount)
{
    Compact();
    if (m_bBroken)
        return nCount; // nothing more can be framed on this connection
    const size_t nTake = std::min(nCount, CAPACITY - m_nHeld);
    std::memcpy(m_buff + m_nHeld, pData, nTake);
    m_nHeld += nTake;
    return nTake;
}

void TcpRequestParser::Reset()
{
    m_nHeld = 0;
    m_nConsumed = 0;
    m_bBroken = false;
}

void TcpRequestParser::Compact()
{
    if (m_nConsumed == 0)
        return;
    std::memmove(m_buff, m_buff + m_nConsumed, m_nHeld - m_nConsumed);
    m_nHeld -= m_nConsumed;
    m_nConsumed = 0;
}

bool TcpRequestParser::Next(Request& request)
{
    Compact();
    if (m_bBroken || m_nHeld < MBAP_HEADER)
        return false;
    const uint16_t wProtocol = GetBE16(m_buff + 2);
    const size_t nUnit = GetBE16(m_buff + 4);
    // A unit holds at least the address and the function code.
    if (wProtocol != 0 || nUnit < 2 || nUnit > MAX_REQUEST_UNIT) {
        m_bBroken = true;
        m_nHeld = 0;
        return false;
    }
    if (m_nHeld < MBAP_HEADER + nUnit)
        return false;
    request.wTransactionId = GetBE16(m_buff);
    request.pUnit = m_buff + MBAP_HEADER;
    request.nUnit = nUnit;
    m_nConsumed = MBAP_HEADER + nUnit;
    return true;
}

} // namespace board
