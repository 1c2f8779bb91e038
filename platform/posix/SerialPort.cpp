#include "platform/SerialPort.h"

#include "platform/posix/WaitForInput.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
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

int BaudValue(int nBaudRate)
{
    switch (nBaudRate) {
    case 9600: case 19200: case 38400: case 57600: case 230400: return nBaudRate;
    default: return 115200;
    }
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143; their masters are
// opened through /dev/ptmx (5, 2) and name their slave in fdinfo.
constexpr unsigned PTY_SLAVE_FIRST_MAJOR = 136;
constexpr unsigned PTY_SLAVE_LAST_MAJOR = 143;
constexpr unsigned PTMX_MAJOR = 5;
constexpr unsigned PTMX_MINOR = 2;

// The pseudo-terminal index of a slave device, or -1 for any other device.
long PtyIndex(dev_t device)
{
    const unsigned nMajor = major(device);
    if (nMajor < PTY_SLAVE_FIRST_MAJOR || nMajor > PTY_SLAVE_LAST_MAJOR)
        return -1;
    return static_cast<long>((nMajor - PTY_SLAVE_FIRST_MAJOR) * 256u + minor(device));
}

bool IsDigits(const char* sz)
{
    if (!*sz)
        return false;
    for (; *sz; ++sz)
        if (*sz < '0' || *sz > '9')
            return false;
    return true;
}

// The "tty-index" of a master descriptor, from /proc/PID/fdinfo/FD; -1 when
// it has none.
long MasterIndex(const char* szPid, const char* szFd)
{
    char szPath[600];
    std::snprintf(szPath, sizeof szPath, "/proc/%s/fdinfo/%s", szPid, szFd);
    FILE* pFile = std::fopen(szPath, "re");
    if (!pFile)
        return -1;
    long nIndex = -1;
    char szLine[128];
    while (std::fgets(szLine, sizeof szLine, pFile))
        if (std::strncmp(szLine, "tty-index:", 10) == 0) {
            nIndex = std::strtol(szLine + 10, nullptr, 10);
            break;
        }
    std::fclose(pFile);
    return nIndex;
}

// A process other than this one that has the device open, or 0. A process
// that holds the master of the same pseudo-terminal is its far end and does
// not count. Processes whose descriptors this user may not read are passed.
pid_t FindOtherHolder(dev_t device)
{
    const long nPtyIndex = PtyIndex(device);
    const pid_t self = getpid();
    DIR* pProc = opendir("/proc");
    if (!pProc)
        return 0;
    pid_t holder = 0;
    while (const dirent* pEntry = readdir(pProc)) {
        if (!IsDigits(pEntry->d_name) || std::atol(pEntry->d_name) == self)
            continue;
        char szFdDir[300];
        std::snprintf(szFdDir, sizeof szFdDir, "/proc/%s/fd", pEntry->d_name);
        DIR* pFds = opendir(szFdDir);
        if (!pFds)
            continue;
        bool bHolds = false;
        bool bFarEnd = false;
        while (const dirent* pFd = readdir(pFds)) {
            if (!IsDigits(pFd->d_name))
                continue;
            char szLink[600];
            std::snprintf(szLink, sizeof szLink, "%s/%s", szFdDir, pFd->d_name);
            struct stat st {};
            if (stat(szLink, &st) != 0 || !S_ISCHR(st.st_mode))
                continue;
            if (st.st_rdev == device)
                bHolds = true;
            else if (nPtyIndex >= 0 && major(st.st_rdev) == PTMX_MAJOR && minor(st.st_rdev) == PTMX_MINOR &&
                     MasterIndex(pEntry->d_name, pFd->d_name) == nPtyIndex)
                bFarEnd = true;
        }
        closedir(pFds);
        if (bHolds && !bFarEnd) {
            holder = static_cast<pid_t>(std::atol(pEntry->d_name));
            break;
        }
    }
    closedir(pProc);
    return holder;
}

// The command name of a process, for the refusal message.
void ProcessName(pid_t pid, char* szName, size_t nSize)
{
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/%d/comm", static_cast<int>(pid));
    szName[0] = '\0';
    if (FILE* pFile = std::fopen(szPath, "re")) {
        if (std::fgets(szName, static_cast<int>(nSize), pFile))
            szName[std::strcspn(szName, "\n")] = '\0';
        std::fclose(pFile);
    }
}

} // namespace

struct SerialPort::Impl {
    int m_hDevice = -1;
    int m_nWriteError = 0;
    // What Close puts back.
    termios m_savedLine {};
    bool m_bLineChanged = false;
    serial_rs485 m_savedRs485 {};
    bool m_bRs485Changed = false;
};

SerialPort::SerialPort() : m_pImpl(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Refuse(const char* szPath, const char* szReason, int nError)
{
    if (nError)
        std::snprintf(m_szFailure, sizeof m_szFailure, "cannot open %s: %s: %s", szPath, szReason,
                      std::strerror(nError));
    else
        std::snprintf(m_szFailure, sizeof m_szFailure, "cannot open %s: %s", szPath, szReason);
    if (m_pImpl->m_hDevice >= 0) {
        // Not ours: no purge on the way out, it would empty the holder's
        // queues. Whatever this open took is given back.
        ::close(m_pImpl->m_hDevice);
        m_pImpl->m_hDevice = -1;
    }
    return false;
}

bool SerialPort::IsOpen() const { return m_pImpl->m_hDevice >= 0; }

const char* SerialPort::LastWriteErrorText() const { return std::strerror(m_pImpl->m_nWriteError); }

bool SerialPort::Open(const char* szPath)
{
    Close();
    m_szFailure[0] = '\0';
    if (!szPath || !*szPath)
        return Refuse("", "no port named", 0);
    m_pImpl->m_hDevice = ::open(szPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_pImpl->m_hDevice < 0) {
        const int nError = errno;
        return Refuse(szPath, nError == EBUSY ? "another program holds it exclusively" : "no such usable port",
                      nError);
    }
    struct stat st {};
    if (!isatty(m_pImpl->m_hDevice) || fstat(m_pImpl->m_hDevice, &st) != 0)
        return Refuse(szPath, "not a serial port", 0);
    if (flock(m_pImpl->m_hDevice, LOCK_EX | LOCK_NB) != 0)
        return Refuse(szPath, "another program holds it (locked)", errno);
    // Exclusive mode first: whoever opens after this is refused, so the look
    // for holders below cannot miss one that comes in between.
    if (ioctl(m_pImpl->m_hDevice, TIOCEXCL) != 0)
        return Refuse(szPath, "cannot make it exclusive", errno);
    if (const pid_t holder = FindOtherHolder(st.st_rdev)) {
        ioctl(m_pImpl->m_hDevice, TIOCNXCL);
        char szName[64];
        ProcessName(holder, szName, sizeof szName);
        char szReason[160];
        std::snprintf(szReason, sizeof szReason, "another program holds it (process %d%s%s)", static_cast<int>(holder),
                      szName[0] ? " " : "", szName);
        return Refuse(szPath, szReason, 0);
    }
    return true;
}

void SerialPort::Close()
{
    if (m_pImpl->m_hDevice < 0)
        return;
    // The settings go back only once the output has left: a baud rate put
    // back under the last bytes would garble them.
    WaitUntilSent();
    if (m_pImpl->m_bRs485Changed)
        ioctl(m_pImpl->m_hDevice, TIOCSRS485, &m_pImpl->m_savedRs485);
    if (m_pImpl->m_bLineChanged)
        tcsetattr(m_pImpl->m_hDevice, TCSANOW, &m_pImpl->m_savedLine);
    m_pImpl->m_bRs485Changed = m_pImpl->m_bLineChanged = false;
    ioctl(m_pImpl->m_hDevice, TIOCNXCL);
    flock(m_pImpl->m_hDevice, LOCK_UN);
    ::close(m_pImpl->m_hDevice);
    m_pImpl->m_hDevice = -1;
}

bool SerialPort::SetLineFormat(int nBaudRate, int nParity, int nDataBits, int nStopBits)
{
    termios tio {};
    if (m_pImpl->m_hDevice < 0 || tcgetattr(m_pImpl->m_hDevice, &tio) != 0)
        return false;
    if (!m_pImpl->m_bLineChanged) {
        m_pImpl->m_savedLine = tio;
        m_pImpl->m_bLineChanged = true;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, BaudConstant(nBaudRate));
    cfsetospeed(&tio, BaudConstant(nBaudRate));
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | HUPCL;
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
    if (tcsetattr(m_pImpl->m_hDevice, TCSANOW, &tio) != 0)
        return false;
    m_nBaudRate = BaudValue(nBaudRate);
    m_nBitsPerCharacter = 1 + (nDataBits == 7 ? 7 : 8) + (nParity == 1 || nParity == 2 ? 1 : 0) + (nStopBits == 2 ? 2 : 1);
    return true;
}

bool SerialPort::RaiseDtr()
{
    int nDtr = TIOCM_DTR;
    return m_pImpl->m_hDevice >= 0 && ioctl(m_pImpl->m_hDevice, TIOCMBIS, &nDtr) == 0;
}

bool SerialPort::RaiseRtsWhileSending()
{
    serial_rs485 rs485 {};
    if (m_pImpl->m_hDevice < 0 || ioctl(m_pImpl->m_hDevice, TIOCGRS485, &rs485) != 0)
        return false;
    const serial_rs485 before = rs485;
    rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs485.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
    if (ioctl(m_pImpl->m_hDevice, TIOCSRS485, &rs485) != 0)
        return false;
    if (!m_pImpl->m_bRs485Changed) {
        m_pImpl->m_savedRs485 = before;
        m_pImpl->m_bRs485Changed = true;
    }
    return true;
}

void SerialPort::PurgeReceived()
{
    if (m_pImpl->m_hDevice >= 0)
        tcflush(m_pImpl->m_hDevice, TCIFLUSH);
}

size_t SerialPort::Waiting() const
{
    int nWaiting = 0;
    if (m_pImpl->m_hDevice < 0 || ioctl(m_pImpl->m_hDevice, FIONREAD, &nWaiting) != 0 || nWaiting <= 0)
        return 0;
    return static_cast<size_t>(nWaiting);
}

size_t SerialPort::Read(uint8_t* pBuffer, size_t nMax)
{
    if (m_pImpl->m_hDevice < 0 || nMax == 0)
        return 0;
    const size_t nWaiting = Waiting();
    if (nWaiting == 0)
        return 0;
    // Whatever is beyond the caller's buffer stays queued for the next read.
    const size_t nWanted = nWaiting < nMax ? nWaiting : nMax;
    const ssize_t nRead = ::read(m_pImpl->m_hDevice, pBuffer, nWanted);
    return nRead > 0 ? static_cast<size_t>(nRead) : 0;
}

size_t SerialPort::WriteAll(const uint8_t* pData, size_t nCount)
{
    m_pImpl->m_nWriteError = 0;
    if (m_pImpl->m_hDevice < 0) {
        m_pImpl->m_nWriteError = EBADF;
        return 0;
    }
    // A write the driver takes only in part goes on until every byte is
    // handed over: a frame is never cut silently.
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::write(m_pImpl->m_hDevice, pData + nDone, nCount - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        m_pImpl->m_nWriteError = n < 0 ? errno : EIO;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd {m_pImpl->m_hDevice, POLLOUT, 0};
            if (poll(&pfd, 1, 2000) > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                m_pImpl->m_nWriteError = 0;
                continue;
            }
            m_pImpl->m_nWriteError = ETIMEDOUT;
        }
        break;
    }
    return nDone;
}

bool SerialPort::WaitUntilSent()
{
    int nQueued = 0;
    if (m_pImpl->m_hDevice < 0 || ioctl(m_pImpl->m_hDevice, TIOCOUTQ, &nQueued) != 0 || nQueued <= 0)
        return true;
    // The wire time of what is queued, rounded up to the next millisecond:
    // a line that does not move (flow stopped, no cable) costs no more.
    using Clock = std::chrono::steady_clock;
    const long long nBoundUs =
        static_cast<long long>(nQueued) * m_nBitsPerCharacter * 1'000'000LL / m_nBaudRate + 1000;
    const auto deadline = Clock::now() + std::chrono::microseconds(nBoundUs);
    for (;;) {
        if (ioctl(m_pImpl->m_hDevice, TIOCOUTQ, &nQueued) != 0 || nQueued <= 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

WaitResult SerialPort::Wait(const CWakeUp* pWake, int nWaitMs) const
{
    return WaitForInput(m_pImpl->m_hDevice, pWake, nWaitMs);
}
