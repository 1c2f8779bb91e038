#include "platform/SerialPort.h"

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

bool SerialPort::Open(const char* szPath)
{
    Close();
    if (!szPath || !*szPath)
        return false;
    m_hDevice = ::open(szPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_hDevice < 0)
        return false;
    // Not shared: TIOCEXCL keeps other opens out, the advisory lock tells
    // programs that opened the port before us (or honour locks) apart.
    if (!isatty(m_hDevice) || flock(m_hDevice, LOCK_EX | LOCK_NB) != 0 || ioctl(m_hDevice, TIOCEXCL) != 0) {
        // Not ours: no purge on the way out, it would empty the holder's queues.
        ::close(m_hDevice);
        m_hDevice = -1;
        return false;
    }
    return true;
}

void SerialPort::Close()
{
    if (m_hDevice < 0)
        return;
    flock(m_hDevice, LOCK_UN);
    ::close(m_hDevice);
    m_hDevice = -1;
}

bool SerialPort::SetLineFormat(int nBaudRate, int nParity, int nDataBits, int nStopBits)
{
    termios tio {};
    if (m_hDevice < 0 || tcgetattr(m_hDevice, &tio) != 0)
        return false;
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
    // Non-blocking reads: the link waits in Wait, never in read.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(m_hDevice, TCSANOW, &tio) == 0;
}

bool SerialPort::RaiseDtr()
{
    int nDtr = TIOCM_DTR;
    return m_hDevice >= 0 && ioctl(m_hDevice, TIOCMBIS, &nDtr) == 0;
}

bool SerialPort::RaiseRtsWhileSending()
{
    serial_rs485 rs485 {};
    if (m_hDevice < 0 || ioctl(m_hDevice, TIOCGRS485, &rs485) != 0)
        return false;
    rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs485.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
    return ioctl(m_hDevice, TIOCSRS485, &rs485) == 0;
}

void SerialPort::PurgeReceived()
{
    if (m_hDevice >= 0)
        tcflush(m_hDevice, TCIFLUSH);
}

void SerialPort::PurgeUnsent()
{
    if (m_hDevice >= 0)
        tcflush(m_hDevice, TCOFLUSH);
}

void SerialPort::PurgeAll()
{
    if (m_hDevice >= 0)
        tcflush(m_hDevice, TCIOFLUSH);
}

size_t SerialPort::Read(uint8_t* pBuffer, size_t nMax)
{
    if (m_hDevice < 0 || nMax == 0)
        return 0;
    int nWaiting = 0;
    if (ioctl(m_hDevice, FIONREAD, &nWaiting) != 0 || nWaiting <= 0)
        return 0;
    // Whatever is beyond the caller's buffer stays queued for the next read.
    const size_t nWanted = static_cast<size_t>(nWaiting) < nMax ? static_cast<size_t>(nWaiting) : nMax;
    const ssize_t nRead = ::read(m_hDevice, pBuffer, nWanted);
    return nRead > 0 ? static_cast<size_t>(nRead) : 0;
}

size_t SerialPort::WriteAll(const uint8_t* pData, size_t nCount)
{
    if (m_hDevice < 0)
        return 0;
    // A write the driver takes only in part goes on until every byte is
    // handed over: a frame is never cut silently.
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::write(m_hDevice, pData + nDone, nCount - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd {m_hDevice, POLLOUT, 0};
            if (poll(&pfd, 1, 2000) > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
        }
        break;
    }
    return nDone;
}

WaitResult SerialPort::Wait(const CWakeUp* pWake, int nWaitMs) const
{
    return WaitForInput(m_hDevice, pWake, nWaitMs);
}
