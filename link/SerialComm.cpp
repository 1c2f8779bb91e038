#include "link/SerialComm.h"

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/WakeUp.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The trace line of a block: an optional prefix, "%02X" per byte, '\n'.
// Returns the sink to send it to, or null when the trace is off.
ITraceSink* FormatBlock(const char* szPrefix, const uint8_t* pData, size_t nCount, char* szLine, size_t nSize)
{
    ITraceSink* pSink = GetTraceSink();
    if (!pSink || nCount == 0)
        return nullptr;
    size_t nPos = 0;
    for (; szPrefix[nPos] && nPos + 1 < nSize; ++nPos)
        szLine[nPos] = szPrefix[nPos];
    for (size_t i = 0; i < nCount && nPos + 3 < nSize; ++i) {
        szLine[nPos++] = kHex[pData[i] >> 4];
        szLine[nPos++] = kHex[pData[i] & 0x0F];
    }
    szLine[nPos++] = '\n';
    szLine[nPos] = '\0';
    return pSink;
}

std::mutex g_openFailureLock;
char g_szOpenFailure[512] = "";

void SetOpenFailure(const char* szText)
{
    std::lock_guard<std::mutex> guard(g_openFailureLock);
    std::snprintf(g_szOpenFailure, sizeof g_szOpenFailure, "%s", szText);
}

} // namespace

void TraceBlock(bool bSent, const uint8_t* pData, size_t nCount)
{
    char szLine[2 * 4096 + 2];
    if (ITraceSink* pSink = FormatBlock("", pData, nCount, szLine, sizeof szLine)) {
        pSink->TraceLine(bSent, szLine);
        pSink->TraceBytes(bSent ? ITraceSink::Block::Sent : ITraceSink::Block::Received, pData, nCount);
    }
}

void TraceDropped(const uint8_t* pData, size_t nCount)
{
    char szLine[2 * 4096 + 16];
    if (ITraceSink* pSink = FormatBlock("dropped ", pData, nCount, szLine, sizeof szLine)) {
        pSink->TraceNote(ITraceSink::Note::Dropped, szLine);
        pSink->TraceBytes(ITraceSink::Block::Dropped, pData, nCount);
    }
}

void TraceLanBlock(bool bSent, const uint8_t* pData, size_t nCount)
{
    ITraceSink* pSink = GetTraceSink();
    if (pSink && nCount > 0)
        pSink->TraceBytes(bSent ? ITraceSink::Block::LanSent : ITraceSink::Block::LanReceived, pData, nCount);
}

void TraceRunStart()
{
    if (ITraceSink* pSink = GetTraceSink())
        pSink->TraceRunStart();
}

void TraceFailure(const char* szText)
{
    ITraceSink* pSink = GetTraceSink();
    if (!pSink)
        return;
    char szLine[600];
    std::snprintf(szLine, sizeof szLine, "%s\n", szText);
    pSink->TraceNote(ITraceSink::Note::Failure, szLine);
}

void LastSerialOpenFailure(char* szOut, size_t nSize)
{
    if (!szOut || nSize == 0)
        return;
    std::lock_guard<std::mutex> guard(g_openFailureLock);
    std::snprintf(szOut, nSize, "%s", g_szOpenFailure);
}

BOOL CSerialComm::Open(const char* szPortName, int nBaudRate, int nParity, int nDataBits, int nStopBits)
{
    Close();
    m_nDroppedBytes = 0;
    std::snprintf(m_szPortName, sizeof m_szPortName, "%s", szPortName ? szPortName : "");
    // Not shared; a port another program holds is left untouched.
    if (!m_port.Open(m_szPortName)) {
        SetOpenFailure(m_port.FailureText());
        TraceFailure(m_port.FailureText());
        return FALSE;
    }
    // The Windows driver queue sizes and 2000 ms time-outs have no meaning for
    // a non-blocking descriptor; nothing stands in for them. Nothing of ours
    // can be queued for output yet, so only the input is emptied.
    m_port.PurgeReceived();
    if (!m_port.SetLineFormat(nBaudRate, nParity, nDataBits, nStopBits)) {
        char szText[512];
        std::snprintf(szText, sizeof szText, "cannot open %s: the line settings were refused", m_szPortName);
        SetOpenFailure(szText);
        TraceFailure(szText);
        Close();
        return FALSE;
    }
    // DTR on for as long as the port is open, and RTS raised while sending
    // through the driver's RS-485 mode. A pseudo-terminal or an adapter
    // without these lines refuses both; that is not a failure.
    (void)m_port.RaiseDtr();
    (void)m_port.RaiseRtsWhileSending();
    SetOpenFailure("");
    return TRUE;
}

void CSerialComm::Close()
{
    if (!m_port.IsOpen())
        return;
    // A frame written just before the close (the firmware page's stop
    // request) must still leave: the port lets its output go first.
    m_port.PurgeReceived();
    m_port.Close();
}

void CSerialComm::Purge()
{
    if (!m_port.IsOpen())
        return;
    // Taken out rather than flushed blind, so that the trace shows every
    // byte that came in, dropped ones included.
    uint8_t buffer[READ_BUFFER_SIZE];
    for (int nRound = 0; nRound < 4; ++nRound) {
        const size_t nRead = m_port.Read(buffer, sizeof buffer);
        if (nRead == 0)
            break;
        m_nDroppedBytes += static_cast<int>(nRead);
        TraceDropped(buffer, nRead);
    }
    m_port.PurgeReceived();
}

int CSerialComm::Read(uint8_t* pBuffer)
{
    const size_t nRead = m_port.Read(pBuffer, READ_BUFFER_SIZE);
    if (nRead == 0)
        return 0;
    TraceBlock(false, pBuffer, nRead);
    return static_cast<int>(nRead);
}

int CSerialComm::Write(const uint8_t* pData, int nCount)
{
    if (!m_port.IsOpen() || nCount <= 0)
        return 0;
    const size_t nWritten = m_port.WriteAll(pData, static_cast<size_t>(nCount));
    TraceBlock(true, pData, nWritten);
    if (nWritten < static_cast<size_t>(nCount)) {
        char szText[512];
        std::snprintf(szText, sizeof szText, "write to %s failed after %zu of %d bytes: %s", m_szPortName, nWritten,
                      nCount, m_port.LastWriteErrorText());
        TraceFailure(szText);
    }
    return static_cast<int>(nWritten);
}

bool CSerialComm::WaitReadable(int nWaitMs, const CWakeUp* pWake) const
{
    // A hung-up line (the other end of a pseudo-terminal gone) reports at
    // once: keep a pace instead of spinning, waking for the wake-up only.
    constexpr int HANG_UP_PACE_MS = 10;
    const int nPaceMs = nWaitMs < 0 || nWaitMs > HANG_UP_PACE_MS ? HANG_UP_PACE_MS : nWaitMs;
    if (!m_port.IsOpen()) {
        WaitForWakeUp(pWake, nPaceMs);
        return false;
    }
    switch (m_port.Wait(pWake, nWaitMs)) {
    case WaitResult::Input: return true;
    case WaitResult::HungUp: WaitForWakeUp(pWake, nPaceMs); return false;
    default: return false;
    }
}
