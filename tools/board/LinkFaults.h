#pragma once
// Faults of the link, chosen on the command line: which reply is dropped,
// corrupted, cut off, preceded by a stale copy of the previous one or sent
// with a wrong transaction identifier, how each is delayed and cut into
// pieces, and when a TCP connection is closed. Every count runs over all
// frames the board sends in one run, boot-loader requests included.
#include "tools/board/BoardProtocol.h"
#include "tools/board/BoardStats.h"

#include <cstddef>
#include <cstdint>

namespace board {

struct LinkFaultConfig {
    uint32_t nCorruptEvery = 0;     // flip the last byte of every Nth reply (on serial: its CRC)
    uint32_t nDropEvery = 0;        // send no Nth reply
    uint32_t nDelayMs = 0;          // hold every reply back this long
    uint32_t nCloseAfterFrames = 0; // TCP: close the connection after answering N requests on it
    uint32_t nWrongTidEvery = 0;    // TCP: every Nth reply carries another transaction identifier
    uint32_t nSplitBytes = 0;       // send replies in pieces of this many bytes
    uint32_t nSplitGapMs = 10;      // pause between two pieces
    uint32_t nCutEvery = 0;         // send only the first half of every Nth reply
    uint32_t nStaleEvery = 0;       // TCP: send the previous reply again just before every Nth
};

// How one framed reply goes out.
struct SendPlan {
    bool bDrop = false;
    uint32_t nDelayMs = 0;
    size_t nPieceBytes = 0; // 0: in one piece
    uint32_t nGapMs = 0;
    size_t nSendBytes = 0;  // the leading bytes that go out; the rest never does
    // A stale copy of the previous reply, sent as it went then, just before
    // this one; null for none. Valid until the next NextReply.
    const uint8_t* pStale = nullptr;
    size_t nStale = 0;
};

class LinkFaults {
public:
    LinkFaults(const LinkFaultConfig& config, BoardStats& stats) : m_config(config), m_stats(stats) {}

    // Decides the fate of the next reply, already framed in pFrame, and
    // corrupts it in place where asked.
    SendPlan NextReply(uint8_t* pFrame, size_t nFrame, bool bTcp);
    // Called after each request answered on a TCP connection; true when the
    // connection is to be closed now.
    bool CloseConnectionAfter(uint64_t nRequestsOnConnection);

private:
    static bool IsNth(uint64_t nIndex, uint32_t nEvery) { return nEvery != 0 && nIndex % nEvery == 0; }

    static constexpr size_t MAX_FRAME = MAX_REPLY_UNIT + MBAP_HEADER + 2;

    LinkFaultConfig m_config;
    BoardStats& m_stats;
    uint64_t m_nReplies = 0;
    uint64_t m_nTcpReplies = 0;
    // The last two replies framed, as they went out: one is the previous
    // reply, the other takes the current one.
    uint8_t m_sent[2][MAX_FRAME] = {};
    size_t m_nSent[2] = {};
    int m_nPrevious = 0;
};

} // namespace board
