#include "link/RtuReceiver.h"

#include "link/Protocol.h"
#include "link/SerialComm.h"

namespace {

enum : uint8_t {
    RX_ADDRESS = 0x01,      // the address byte 1 has started a frame
    RX_FUNCTION = 0x02,     // the function code is stored
    RX_DATA_DONE = 0x04,    // every data byte is stored
    RX_CRC_DONE = 0x08,     // both CRC bytes are stored
    RX_LENGTH_KNOWN = 0x10, // the data length is known
};

} // namespace

void CRtuReceiver::Reset()
{
    // A frame this receiver started and did not finish: the flags say a frame
    // is open, and the count says it is this receiver's (a finished frame
    // leaves its count but clears the flags).
    if ((m_byState & RX_ADDRESS) && !(m_byState & RX_CRC_DONE) && m_nRecvCount > 0 && m_nRecvCount <= CAPACITY) {
        m_nDroppedBytes += m_nRecvCount;
        TraceDropped(m_nRecvBuff, static_cast<size_t>(m_nRecvCount));
    }
    m_nRecvCount = 0;
    m_nDataCount = 0;
    m_nCrcCount = 0;
    m_nDataLength = 0;
    m_byState = 0;
}

bool CRtuReceiver::FeedByte(uint8_t b)
{
    uint8_t byState = m_byState;
    if (!(byState & RX_ADDRESS)) {
        if (b == UNIT_ADDRESS) {
            m_nRecvCount = 0;
            m_nRecvBuff[m_nRecvCount++] = b;
            m_byState = RX_ADDRESS;
        } else {
            m_byState = 0;
        }
        return false;
    }
    // A frame that would outgrow the buffer, or one that was already handed
    // on, starts over.
    if (m_nRecvCount <= 0 || m_nRecvCount >= CAPACITY || (byState & RX_CRC_DONE)) {
        Reset();
        return false;
    }
    m_nRecvBuff[m_nRecvCount++] = b;
    if (!(byState & RX_FUNCTION)) {
        byState |= RX_FUNCTION;
        m_nDataCount = 0;
        m_nCrcCount = 0;
        m_nDataLength = m_rule(b);
        if (m_nDataLength != LENGTH_FROM_COUNT_BYTE) {
            byState |= RX_LENGTH_KNOWN;
            if (m_nDataLength <= 0)
                byState |= RX_DATA_DONE;
        }
    } else if (!(byState & RX_LENGTH_KNOWN)) {
        m_nDataLength = b;
        m_nDataCount = 0;
        byState |= RX_LENGTH_KNOWN;
        // No data bytes: straight on to the CRC.
        if (m_nDataLength == 0)
            byState |= RX_DATA_DONE;
    } else if (!(byState & RX_DATA_DONE)) {
        if (++m_nDataCount >= m_nDataLength)
            byState |= RX_DATA_DONE;
    } else if (++m_nCrcCount >= 2) {
        m_byState = 0;
        return true;
    }
    m_byState = byState;
    return false;
}
