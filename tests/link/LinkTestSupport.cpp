#include "LinkTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace linktest {

CPtyPair::CPtyPair()
{
    if (openpty(&m_nMaster, &m_nSlave, nullptr, nullptr, nullptr) != 0) {
        m_nMaster = m_nSlave = -1;
        return;
    }
    char szName[256] = {};
    if (ttyname_r(m_nSlave, szName, sizeof szName) == 0)
        m_strPortName = szName;
    fcntl(m_nMaster, F_SETFL, fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
}

CPtyPair::~CPtyPair()
{
    if (m_nSlave >= 0)
        close(m_nSlave);
    if (m_nMaster >= 0)
        close(m_nMaster);
}

bool CPtyPair::BoardSend(const Bytes& bytes)
{
    size_t nDone = 0;
    const bool bAll = WaitUntil([&] {
        const ssize_t n = write(m_nMaster, bytes.data() + nDone, bytes.size() - nDone);
        if (n > 0)
            nDone += static_cast<size_t>(n);
        return nDone == bytes.size();
    });
    return bAll;
}

int CPtyPair::QueuedForLink() const
{
    // The test's own descriptor of the slave sees the same input queue as the link's.
    int nQueued = 0;
    return ioctl(m_nSlave, FIONREAD, &nQueued) == 0 ? nQueued : -1;
}

bool CPtyPair::WaitQueuedForLink(int nCount)
{
    return WaitUntil([&] { return QueuedForLink() >= nCount; }) && QueuedForLink() == nCount;
}

Bytes CPtyPair::BoardReceive(size_t nCount, int nTimeoutMs)
{
    Bytes bytes;
    uint8_t buffer[4096];
    WaitUntil(
        [&] {
            const size_t nWant = std::min(sizeof buffer, nCount - bytes.size());
            const ssize_t n = read(m_nMaster, buffer, nWant);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            return bytes.size() >= nCount;
        },
        nTimeoutMs);
    return bytes;
}

} // namespace linktest
