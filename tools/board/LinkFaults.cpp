/*
 * Turns the fault settings into a SendPlan for each framed reply and a close decision for TCP
 * connections, counting the faults it applies. NextReply damages the frame in place before saving
 * it, so a later stale copy carries the same damage.
 */
#include "tools/board/LinkFaults.h"

#include "link/Crc16.h"

namespace board {

SendPlan LinkFaults::NextReply(uint8_t* pFrame, size_t nFrame, bool bTcp)
{
    SendPlan plan;
    ++m_nReplies;
    if (bTcp)
        ++m_nTcpReplies;
    // The counters have already moved, but a dropped reply skips all later faults and is not
    // saved: with nDropEvery 2 and nCorruptEvery 4, reply 4 is dropped, never corrupted.
    if (IsNth(m_nReplies, m_config.nDropEvery)) {
        ++m_stats.faults.nDropped;
        plan.bDrop = true;
        return plan;
    }
    if (IsNth(m_nReplies, m_config.nCorruptEvery) && nFrame > 0) {
        ++m_stats.faults.nCorrupted;
        pFrame[nFrame - 1] ^= 0xFF;
    }
    if (bTcp && IsNth(m_nTcpReplies, m_config.nWrongTidEvery) && nFrame >= 2) {
        ++m_stats.faults.nWrongTransactionIds;
        PutBE16(pFrame, GetBE16(pFrame) + 1u);
    }
    if (m_config.nDelayMs) {
        ++m_stats.faults.nDelayed;
        plan.nDelayMs = m_config.nDelayMs;
    }
    if (m_config.nSplitBytes && nFrame > m_config.nSplitBytes) {
        ++m_stats.faults.nSplit;
        plan.nPieceBytes = m_config.nSplitBytes;
        plan.nGapMs = m_config.nSplitGapMs;
    }
    plan.nSendBytes = nFrame;
    // A 9-byte frame sends 4 bytes; a 1-byte frame is left whole, since half of it would be
    // nothing.
    if (IsNth(m_nReplies, m_config.nCutEvery) && nFrame > 1) {
        ++m_stats.faults.nCut;
        plan.nSendBytes = nFrame / 2;
    }
    if (bTcp && IsNth(m_nTcpReplies, m_config.nStaleEvery) && m_nSent[m_nPrevious] > 0) {
        ++m_stats.faults.nStaleCopies;
        plan.pStale = m_sent[m_nPrevious];
        plan.nStale = m_nSent[m_nPrevious];
    }
    // This reply becomes the previous one, in the other slot: the stale copy
    // handed out above stays untouched until the next reply.
    const int nCurrent = 1 - m_nPrevious;
    // A frame too long for the slot is saved as empty, so the next reply gets no stale copy.
    m_nSent[nCurrent] = nFrame <= MAX_FRAME ? nFrame : 0;
    for (size_t i = 0; i < m_nSent[nCurrent]; ++i)
        m_sent[nCurrent][i] = pFrame[i];
    m_nPrevious = nCurrent;
    return plan;
}

bool LinkFaults::CloseConnectionAfter(uint64_t nRequestsOnConnection)
{
    if (m_config.nCloseAfterFrames == 0 || nRequestsOnConnection < m_config.nCloseAfterFrames)
        return false;
    ++m_stats.faults.nTcpCloses;
    return true;
}

} // namespace board
