/*
 * Plays the board on the master side of a pseudo-terminal while the link under test uses the
 * slave. Sending and receiving retry on the master through WaitUntil, so a full or empty line
 * costs another try until the deadline. The queue checks look at the slave's input through the
 * pair's own descriptor.
 */
#include "LinkTestSupport.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace linktest {

CPtyPair::CPtyPair() : m_pty(CPty::HoldSlave | CPty::NonBlockingMaster) {}

bool CPtyPair::BoardSend(const Bytes& bytes)
{
    size_t nDone = 0;
    const bool bAll = WaitUntil([&] {
        // A write may take only part of the bytes; nDone makes the next try start after them.
        const ssize_t n = write(m_pty.Master(), bytes.data() + nDone, bytes.size() - nDone);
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
    return ioctl(m_pty.Slave(), FIONREAD, &nQueued) == 0 ? nQueued : -1;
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
            const ssize_t n = read(m_pty.Master(), buffer, nWant);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            return bytes.size() >= nCount;
        },
        nTimeoutMs);
    return bytes;
}

void CPtyPair::CloseBoardEnd()
{
    const int fdMaster = m_pty.ReleaseMaster();
    if (fdMaster >= 0)
        close(fdMaster);
}

} // namespace linktest
