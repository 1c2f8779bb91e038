#include "link/SerialComm.h"

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/WakeUp.h"

void TraceBlock(bool bSent, const uint8_t* pData, size_t nCount)
{
    ITraceSink* pSink = GetTraceSink();
    if (!pSink || nCount == 0)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    char szLine[2 * 4096 + 2];
    size_t nPos = 0;
    for (size_t i = 0; i < nCount && nPos + 3 < sizeof szLine; ++i) {
        szLine[nPos++] = kHex[pData[i] >> 4];
        szLine[nPos++] = kHex[pData[i] & 0x0F];
    }
    szLine[nPos++] = '\n';
    szLine[nPos] = '\0';
    pSink->TraceLine(bSent, szLine);
}

BOOL CSerialComm::Open(const char* szPortName, int nBaudRate, int nParity, int nDataBits, int nStopBits)
{
    Close();
    if (!szPortName || !*szPortName)
        return FALSE;
    // Not shared; a port another program holds is left untouched.
    if (!m_port.Open(szPortName))
        return FALSE;
    // The Windows driver queue sizes and 2000 ms time-outs have no meaning for
    // a non-blocking descriptor; nothing stands in for them.
    Purge();
    if (!m_port.SetLineFormat(nBaudRate, nParity, nDataBits, nStopBits)) {
        Close();
        return FALSE;
    }
    // DTR on for as long as the port is open, and RTS raised while sending
    // through the driver's RS-485 mode. A pseudo-terminal or an adapter
    // without these lines refuses both; that is not a failure.
    (void)m_port.RaiseDtr();
    (void)m_port.RaiseRtsWhileSending();
    return TRUE;
}

void CSerialComm::Close()
{
    if (!m_port.IsOpen())
        return;
    // Only what was received is thrown away: a frame written just before the
    // close (the firmware page's stop request) must still leave the port.
    m_port.PurgeReceived();
    m_port.Close();
}

void CSerialComm::Purge()
{
    m_port.PurgeAll();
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
    m_port.PurgeUnsent();
    TraceBlock(true, pData, static_cast<size_t>(nCount));
    return static_cast<int>(m_port.WriteAll(pData, static_cast<size_t>(nCount)));
}

bool CSerialComm::WaitReadable(int nWaitMs, const CWakeUp* pWake) const
{
    // A hung-up line (the other end of a pseudo-terminal gone) reports at
    // once: keep a pace instead of spinning, waking for the wake-up only.
    constexpr int HANG_UP_PACE_MS = 10;
    const int nPaceMs = nWaitMs < 0 || nWaitMs > HANG_UP_PACE_MS ? HANG_UP_PACE_MS : nWaitMs;
    if (!m_port.IsOpen()) {
        WaitForInput(-1, pWake, nPaceMs);
        return false;
    }
    switch (m_port.Wait(pWake, nWaitMs)) {
    case WaitResult::Input: return true;
    case WaitResult::HungUp: WaitForInput(-1, pWake, nPaceMs); return false;
    default: return false;
    }
}
