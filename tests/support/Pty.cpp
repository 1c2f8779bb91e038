/*
 * Opens a pseudo-terminal master, finds the slave's path and, as the flags ask, holds the slave
 * open and makes the line raw. A failed step leaves its reason in m_strError and closes what was
 * opened, so callers check IsOpen() first. The object owns its descriptors; a move or release
 * leaves -1 behind, which Close passes over.
 */
#include "Pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

bool MakeRaw(int fd)
{
    termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    // This changes the structure alone; tcsetattr puts it into effect.
    cfmakeraw(&tio);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

CPty::CPty(unsigned nFlags)
{
    // Close-on-exec on both ends: a child the test starts (the board, a
    // server) must not hold the line open after the test lets it go.
    int nOpen = O_RDWR | O_NOCTTY | O_CLOEXEC;
    if (nFlags & NonBlockingMaster)
        nOpen |= O_NONBLOCK;
    m_fdMaster = posix_openpt(nOpen);
    char szName[256] = {};
    // The slave cannot be opened until unlockpt has run, so these steps come before its path is
    // used.
    if (m_fdMaster < 0 || grantpt(m_fdMaster) != 0 || unlockpt(m_fdMaster) != 0 ||
        ptsname_r(m_fdMaster, szName, sizeof szName) != 0) {
        // The text is made before Close, whose own calls may change errno.
        m_strError = std::string("no pseudo-terminal: ") + std::strerror(errno);
        Close();
        return;
    }
    m_strSlavePath = szName;
    if (nFlags & HoldSlave) {
        m_fdSlave = open(szName, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fdSlave < 0) {
            m_strError = "cannot open " + m_strSlavePath + ": " + std::strerror(errno);
            Close();
            return;
        }
    }
    if ((nFlags & Raw) && !MakeRaw(m_fdSlave >= 0 ? m_fdSlave : m_fdMaster)) {
        m_strError = std::string("cannot make the line raw: ") + std::strerror(errno);
        Close();
    }
}

CPty::~CPty() { Close(); }

CPty::CPty(CPty&& other) noexcept
    : m_fdMaster(std::exchange(other.m_fdMaster, -1)), m_fdSlave(std::exchange(other.m_fdSlave, -1)),
      m_strSlavePath(std::move(other.m_strSlavePath)), m_strError(std::move(other.m_strError))
{
}

CPty& CPty::operator=(CPty&& other) noexcept
{
    // Without this test, assigning a pair to itself would close its descriptors and lose them.
    if (this != &other) {
        Close();
        m_fdMaster = std::exchange(other.m_fdMaster, -1);
        m_fdSlave = std::exchange(other.m_fdSlave, -1);
        m_strSlavePath = std::move(other.m_strSlavePath);
        m_strError = std::move(other.m_strError);
    }
    return *this;
}

int CPty::ReleaseMaster() { return std::exchange(m_fdMaster, -1); }

void CPty::Close()
{
    if (m_fdSlave >= 0)
        close(m_fdSlave);
    if (m_fdMaster >= 0)
        close(m_fdMaster);
    // Resetting both makes a second Close harmless, as when the destructor follows a failed
    // constructor.
    m_fdSlave = m_fdMaster = -1;
}
