#pragma once
// The Modbus TCP reply receiver of the LAN workers and the checks every reply
// handler makes on a complete reply.
#include <atomic>
#include <cstdint>

constexpr int RECV_BUFF_SIZE = 2048;

class TcpFrameReceiver {
public:
    enum : uint8_t { FLAG_ID = 0x01, FLAG_PROTOCOL = 0x02, FLAG_LENGTH = 0x04 };

    // The identifier of the last request framed, which a reply must carry;
    // kept by the run's framing, which may frame on another thread.
    explicit TcpFrameReceiver(const std::atomic<int32_t>* pAwaitedId = nullptr) : pAwaitedId(pAwaitedId) {}

    // Takes one byte. Returns true when it completes a reply: the body
    // (unit address, function code, data) is in nRecvBuff, nBodyCount long,
    // and the caller drops the rest of its block.
    //
    // A header with another transaction identifier than the one awaited, but
    // protocol identifier 0 and a length of 2 to 2048, is a reply that came
    // after its time (a late one): it is skipped whole by its length, even
    // across blocks, so that the replies after it stay in step. Bytes that
    // form no such header are skipped two at a time.
    bool FeedByte(uint8_t b);
    void Clear() { *this = TcpFrameReceiver(pAwaitedId); }

    static constexpr int MIN_SKIPPED_LENGTH = 2;
    static constexpr int HEADER_SIZE = 6;

    const std::atomic<int32_t>* pAwaitedId;

    uint8_t rcvModbusTcpFlag = 0;
    uint8_t dataBuff[2] = {};
    int nFieldCount = 0;
    struct {
        int32_t nTransactionId = 0;
        int32_t nProtocolId = 0;
        int32_t nLength = 0;
    } rcvModbus;
    uint8_t nRecvBuff[RECV_BUFF_SIZE] = {};
    int nBodyCount = 0;

    // A header with another identifier, collected to see whether it is a
    // late reply; then how much of that reply is still to be skipped.
    uint8_t staleHeader[HEADER_SIZE] = {};
    int nStaleCount = 0;
    int nSkipCount = 0;
    int nSkippedReplies = 0; // late replies skipped whole, over the run

private:
    void FeedStaleHeader(uint8_t b);
};

enum class ReplyCheck { Accepted, CrcError, Ignored };

struct ReplyView {
    uint8_t byFunction = 0;
    const uint8_t* pData = nullptr; // function data
    int nData = 0;
};

// Checks one complete reply of a link framed by byFrameMode: RTU frames
// (address to CRC) by CRC and address, TCP bodies by nothing but their
// length. The view is the same on both: the function code and its data. On
// CrcError the page shows its CRC message; Ignored frames are dropped
// silently.
ReplyCheck CheckReply(uint8_t byFrameMode, const uint8_t* pFrame, int nLength, ReplyView& view);
