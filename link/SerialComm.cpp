#include "link/SerialComm.h"

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/WakeUp.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t BaudConstant(int nBaudRate)
{
    switch (nBaudRate) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    default: return B115200;
    }
}

} // namespace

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
    m_hComm = ::open(szPortName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_hComm < 0)
        return FALSE;
    // Not shared: TIOCEXCL keeps other opens out, the advisory lock tells
    // programs that opened the port before us (or honour locks) apart.
    if (!isatty(m_hComm) || flock(m_hComm, LOCK_EX | LOCK_NB) != 0 || ioctl(m_hComm, TIOCEXCL) != 0) {
        // Not ours: no purge on the way out, it would empty the holder's queues.
        ::close(m_hComm);
        m_hComm = -1;
        return FALSE;
    }
    // The Windows driver queue sizes and 2000 ms time-outs have no meaning for
    // a non-blocking descriptor; nothing stands in for them.
    Purge();
    termios tio {};
    if (tcgetattr(m_hComm, &tio) != 0) {
        Close();
        return FALSE;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, BaudConstant(nBaudRate));
    cfsetospeed(&tio, BaudConstant(nBaudRate));
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag |= nDataBits == 7 ? CS7 : CS8;
    if (nParity == 1)
        tio.c_cflag |= PARENB | PARODD;
    else if (nParity == 2)
        tio.c_cflag |= PARENB;
    if (nStopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY); // no XON/XOFF either way
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(m_hComm, TCSANOW, &tio) != 0) {
        Close();
        return FALSE;
    }
    // DTR on for as long as the port is open, and RTS raised while sending
    // through the kernel's RS-485 mode. A pseudo-terminal or an adapter
    // without these lines refuses both; that is not a failure.
    int nDtr = TIOCM_DTR;
    (void)ioctl(m_hComm, TIOCMBIS, &nDtr);
    serial_rs485 rs485 {};
    if (ioctl(m_hComm, TIOCGRS485, &rs485) == 0) {
        rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs485.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
        (void)ioctl(m_hComm, TIOCSRS485, &rs485);
    }
    return TRUE;
}

void CSerialComm::Close()
{
    if (m_hComm < 0)
        return;
    // Only what was received is thrown away: a frame written just before the
    // close (the firmware page's stop request) must still leave the port.
    tcflush(m_hComm, TCIFLUSH);
    flock(m_hComm, LOCK_UN);
    ::close(m_hComm);
    m_hComm = -1;
}

void CSerialComm::Purge()
{
    if (m_hComm >= 0)
        tcflush(m_hComm, TCIOFLUSH);
}

int CSerialComm::Read(uint8_t* pBuffer)
{
    if (m_hComm < 0)
        return 0;
    int nWaiting = 0;
    if (ioctl(m_hComm, FIONREAD, &nWaiting) != 0 || nWaiting <= 0)
        return 0;
    // Whatever is beyond the caller's buffer stays queued for the next read.
    const size_t nWanted = nWaiting < READ_BUFFER_SIZE ? static_cast<size_t>(nWaiting) : READ_BUFFER_SIZE;
    const ssize_t nRead = ::read(m_hComm, pBuffer, nWanted);
    if (nRead <= 0)
        return 0;
    TraceBlock(false, pBuffer, static_cast<size_t>(nRead));
    return static_cast<int>(nRead);
}

int CSerialComm::Write(const uint8_t* pData, int nCount)
{
    if (m_hComm < 0 || nCount <= 0)
        return 0;
    tcflush(m_hComm, TCOFLUSH);
    TraceBlock(true, pData, static_cast<size_t>(nCount));
    // A write the driver takes only in part goes on until every byte is
    // handed over: a frame is never cut silently.
    int nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::write(m_hComm, pData + nDone, static_cast<size_t>(nCount - nDone));
        if (n > 0) {
            nDone += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd {m_hComm, POLLOUT, 0};
            if (poll(&pfd, 1, 2000) > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
        }
        break;
    }
    return nDone;
}

bool CSerialComm::WaitReadable(int nWaitMs, const CWakeUp* pWake) const
{
    // A hung-up line (the other end of a pseudo-terminal gone) reports at
    // once: keep a pace instead of spinning, waking for the wake-up only.
    constexpr int HANG_UP_PACE_MS = 10;
    const int nPaceMs = nWaitMs < 0 || nWaitMs > HANG_UP_PACE_MS ? HANG_UP_PACE_MS : nWaitMs;
    if (m_hComm < 0) {
        WaitForInput(-1, pWake, nPaceMs);
        return false;
    }
    switch (WaitForInput(m_hComm, pWake, nWaitMs)) {
    case WaitResult::Input: return true;
    case WaitResult::HungUp: WaitForInput(-1, pWake, nPaceMs); return false;
    default: return false;
    }
}
