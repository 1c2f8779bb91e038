#include "tools/board/LinkFaults.h"

#include "link/Crc16.h"

namespace board {

SendPlan LinkFaults::NextReply(uint8_t* pFrame, size_t nFrame, bool bTcp)
{
    SendPlan plan;
    ++m_nReplies;
    if (bTcp)
        ++m_nTcpReplies;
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
