/*
 * Puts requests into the transmit ring as RTU or Modbus TCP frames and directs received bytes to
 * the receiver for the same mode. Begin sets the mode that the other calls follow, so it must come
 * before them; until then Encode writes nothing.
 */
#include "link/Framing.h"

#include "link/Crc16.h"
#include "link/Protocol.h"

namespace {

constexpr FramingRecord kNone{FRAME_MODE_NONE, 0, 0, false};
constexpr FramingRecord kRtu{FRAME_MODE_RTU, 1, 2, false};
constexpr FramingRecord kTcp{FRAME_MODE_TCP, 7, 0, true};

} // namespace

const FramingRecord& FramingFor(uint8_t byMode)
{
    switch (byMode) {
    case FRAME_MODE_RTU: return kRtu;
    case FRAME_MODE_TCP: return kTcp;
    default: return kNone;
    }
}

CLinkFraming::CLinkFraming(CRtuReceiver::LengthRule rule) : m_rtu(rule), m_tcp(&m_nLastTransactionId) {}

void CLinkFraming::Begin(uint8_t byMode)
{
    m_rtu.Reset();
    m_tcp.Clear();
    m_byMode.store(byMode);
}

void CLinkFraming::Encode(TxRing& ring, const uint8_t* pUnit, int nLength)
{
    // Read once, so the frame keeps one framing throughout even if Begin changes the mode
    // meanwhile.
    const uint8_t byMode = m_byMode.load();
    if ((byMode != FRAME_MODE_RTU && byMode != FRAME_MODE_TCP) || nLength < 0)
        return;
    {
        // Held for the whole frame, so frames from threads that take this lock don't mix, and TCP
        // identifiers enter the ring in the order they are taken.
        std::lock_guard<std::mutex> guard(ring.lock);
        if (byMode == FRAME_MODE_RTU) {
            PutTxBytes(ring, pUnit, nLength);
            const uint16_t wCrc = Crc16(pUnit, static_cast<size_t>(nLength));
            const uint8_t crc[2] = {static_cast<uint8_t>(wCrc & 0xFF), static_cast<uint8_t>(wCrc >> 8)};
            PutTxBytes(ring, crc, sizeof crc);
        } else {
            // Take this frame's identifier and advance the counter, wrapping after 65535.
            int32_t nId = m_nTransactionId.load();
            // A failed exchange reloads nId, so the next try starts from the current counter.
            while (!m_nTransactionId.compare_exchange_weak(nId, nId + 1 > 65535 ? 0 : nId + 1)) {
            }
            m_nLastTransactionId.store(nId);
            uint8_t header[6];
            PutBE16(header, static_cast<uint32_t>(nId));
            PutBE16(header + 2, 0);
            // The length counts the unit from its address on, not these six header bytes.
            PutBE16(header + 4, static_cast<uint32_t>(nLength));
            PutTxBytes(ring, header, sizeof header);
            PutTxBytes(ring, pUnit, nLength);
        }
    }
    // Raised after the lock is released, so a woken thread needn't wait for it here.
    if (ring.pWake)
        ring.pWake->Raise();
}

bool CLinkFraming::FeedByte(uint8_t b)
{
    return m_byMode.load() == FRAME_MODE_TCP ? m_tcp.FeedByte(b) : m_rtu.FeedByte(b);
}

const uint8_t* CLinkFraming::Reply() const
{
    return m_byMode.load() == FRAME_MODE_TCP ? m_tcp.nRecvBuff : m_rtu.Frame();
}

int CLinkFraming::ReplyLength() const
{
    return m_byMode.load() == FRAME_MODE_TCP ? m_tcp.nBodyCount : m_rtu.Count();
}

ReplyCheck CLinkFraming::CheckReply(ReplyView& view) const
{
    return ::CheckReply(m_byMode.load(), Reply(), ReplyLength(), view);
}

void CLinkFraming::BeforeWrite()
{
    if (m_byMode.load() == FRAME_MODE_RTU)
        m_rtu.Reset();
}
