/*
 * Hands each trace call to the console's sink first, then copies blocks and failure texts into one
 * pending batch, which the reader takes by a swap. The lock covers only that batch; the run's
 * start and the Ethernet switch are atomics.
 */
#include "dialog/TraceFeed.h"

#include "platform/Clock.h"

#include <cstring>

CTraceFeed::CTraceFeed(ITraceSink* pConsole) : m_pConsole(pConsole), m_dwRunStart(TickMs()) {}

void CTraceFeed::TakeBatch(TraceBatch& batch)
{
    // Cleared before the lock is taken, so that the workers wait only for the swap; the emptied
    // storage becomes the next pending batch.
    batch.Clear();
    std::lock_guard<std::mutex> guard(m_lock);
    std::swap(batch, m_pending);
}

void CTraceFeed::TraceLine(bool bSent, const char* szLine)
{
    if (m_pConsole)
        m_pConsole->TraceLine(bSent, szLine);
}

void CTraceFeed::TraceNote(Note eNote, const char* szLine)
{
    if (m_pConsole)
        m_pConsole->TraceNote(eNote, szLine);
    // Dropped bytes come again as bytes; a failure has only its text.
    if (eNote == Note::Failure) {
        // The line end is not stored: "timeout\r\n", 9 characters, is kept as 7.
        size_t nLength = std::strlen(szLine);
        while (nLength > 0 && (szLine[nLength - 1] == '\n' || szLine[nLength - 1] == '\r'))
            --nLength;
        Append(TraceLineKind::Failure, reinterpret_cast<const uint8_t*>(szLine), nLength);
    }
}

void CTraceFeed::TraceBytes(Block eBlock, const uint8_t* pData, size_t nCount)
{
    if (m_pConsole)
        m_pConsole->TraceBytes(eBlock, pData, nCount);
    switch (eBlock) {
    case Block::Received: Append(TraceLineKind::Received, pData, nCount); break;
    case Block::Sent: Append(TraceLineKind::Sent, pData, nCount); break;
    case Block::Dropped: Append(TraceLineKind::Dropped, pData, nCount); break;
    case Block::LanReceived:
        if (m_bEthernet.load())
            Append(TraceLineKind::LanReceived, pData, nCount);
        break;
    case Block::LanSent:
        if (m_bEthernet.load())
            Append(TraceLineKind::LanSent, pData, nCount);
        break;
    }
}

void CTraceFeed::TraceRunStart()
{
    if (m_pConsole)
        m_pConsole->TraceRunStart();
    m_dwRunStart.store(TickMs());
}

void CTraceFeed::Append(TraceLineKind eKind, const uint8_t* pData, size_t nCount)
{
    // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const uint32_t dwMs = TickMs() - m_dwRunStart.load();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pending.records.size() >= MAX_PENDING_LINES) {
        ++m_pending.nLost;
        return;
    }
    // The offset is taken before the bytes go in: blocks of 8 and 5 bytes start at 0 and 8. An
    // offset, unlike a pointer, stays valid when the vector grows.
    const uint32_t dwOffset = static_cast<uint32_t>(m_pending.bytes.size());
    m_pending.bytes.insert(m_pending.bytes.end(), pData, pData + nCount);
    m_pending.records.push_back({dwMs, dwOffset, static_cast<uint32_t>(nCount), eKind});
}
