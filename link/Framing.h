#pragma once
// How one run frames its requests and finds its replies, by the kind of its
// link: the framing record (the constants of RTU and of Modbus TCP) and the
// run's framing state (its mode, the TCP transaction identifiers and the
// reply receivers). Each page's worker owns one; nothing of it is shared
// with another page or another board.
#include "link/ModbusReply.h"
#include "link/Protocol.h"
#include "link/RtuReceiver.h"
#include "link/TxRing.h"

#include <atomic>
#include <cstdint>

// The constants of one framing.
struct FramingRecord {
    uint8_t byMode;     // FRAME_MODE_RTU or FRAME_MODE_TCP
    int nHeaderLength;  // bytes before the function code: the address (RTU), the MBAP header and unit (TCP)
    int nCheckLength;   // bytes after the data: the CRC (RTU), none (TCP)
    bool bOneReplyPerBlock; // a reply ends its received block (TCP: the board answers one request with one reply)
};

// The record of a mode; FRAME_MODE_NONE gives a record that frames nothing.
const FramingRecord& FramingFor(uint8_t byMode);

class CLinkFraming {
public:
    // rule: the page's data lengths of serial replies.
    explicit CLinkFraming(CRtuReceiver::LengthRule rule);
    CLinkFraming(const CLinkFraming&) = delete;
    CLinkFraming& operator=(const CLinkFraming&) = delete;

    // A run begins on a link framed by byMode: both receivers start afresh.
    // The transaction identifiers go on from the last run's.
    void Begin(uint8_t byMode);
    uint8_t Mode() const { return m_byMode.load(); }
    const FramingRecord& Record() const { return FramingFor(Mode()); }

    // Any thread: appends one frame of the unit (address, function code,
    // data) to the ring: RTU (unit, CRC low, CRC high) or TCP (MBAP header
    // with the next identifier, unit); nothing before the first run. Raises
    // the ring's wake-up.
    void Encode(TxRing& ring, const uint8_t* pUnit, int nLength);

    // Worker: one received byte; true when it completed a reply, which
    // CheckReply then reads until the next byte.
    bool FeedByte(uint8_t b);
    ReplyCheck CheckReply(ReplyView& view) const;
    // The completed reply as received (RTU: address to CRC; TCP: the body).
    const uint8_t* Reply() const;
    int ReplyLength() const;

    // Worker: a request is about to be written; the serial receiver drops
    // what is left of an earlier reply.
    void BeforeWrite();

    // The identifier the next TCP frame takes, and the last one taken.
    int32_t NextTransactionId() const { return m_nTransactionId.load(); }
    int32_t LastTransactionId() const { return m_nLastTransactionId.load(); }
    void SetNextTransactionId(int32_t nId) { m_nTransactionId.store(nId); }

    CRtuReceiver& RtuReceiver() { return m_rtu; }
    TcpFrameReceiver& TcpReceiver() { return m_tcp; }

private:
    std::atomic<uint8_t> m_byMode{FRAME_MODE_NONE};
    std::atomic<int32_t> m_nTransactionId{0};
    std::atomic<int32_t> m_nLastTransactionId{0};
    CRtuReceiver m_rtu;
    TcpFrameReceiver m_tcp;
};
