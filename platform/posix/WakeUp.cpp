#include "platform/WakeUp.h"

#include "platform/posix/TickBoundary.h"
#include "platform/posix/WaitForInput.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

int Descriptor(WaitHandle hEvent) { return static_cast<int>(hEvent); }

} // namespace

CWakeUp::CWakeUp() : m_hEvent(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeUp::~CWakeUp()
{
    if (m_hEvent >= 0)
        close(Descriptor(m_hEvent));
}

void CWakeUp::Raise()
{
    // The work published before this fence is seen by a worker that
    // announces its wait after it; a worker that announced before is
    // signalled.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!m_bWaiting.load(std::memory_order_relaxed))
        return;
    const uint64_t nOne = 1;
    // A full counter (never reached) or a closed one leaves nothing to do.
    [[maybe_unused]] const ssize_t n = write(Descriptor(m_hEvent), &nOne, sizeof nOne);
}

void CWakeUp::BeginWait()
{
    m_bWaiting.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void CWakeUp::EndWait() { m_bWaiting.store(false, std::memory_order_relaxed); }

void CWakeUp::Consume() const
{
    uint64_t nCount = 0;
    [[maybe_unused]] const ssize_t n = read(Descriptor(m_hEvent), &nCount, sizeof nCount);
}

WaitResult WaitForInput(int hInput, const CWakeUp* pWake, int nWaitMs)
{
    pollfd pfds[2];
    nfds_t nCount = 0;
    const int nInput = hInput >= 0 ? static_cast<int>(nCount++) : -1;
    if (nInput >= 0)
        pfds[nInput] = {hInput, POLLIN, 0};
    const int nWake = pWake && pWake->Handle() >= 0 ? static_cast<int>(nCount++) : -1;
    if (nWake >= 0)
        pfds[nWake] = {Descriptor(pWake->Handle()), POLLIN, 0};
    // A limited wait ends on a tick boundary (see TickBoundary.h); a signal
    // or a time-out a hair short of it goes back to waiting for the rest.
    const int64_t nDeadlineNs = nWaitMs >= 0 ? TickBoundaryNs(SteadyNowNs(), nWaitMs) : 0;
    int nReady;
    for (;;) {
        timespec left {};
        if (nWaitMs >= 0)
            left = TimeLeft(nDeadlineNs, SteadyNowNs());
        nReady = ppoll(pfds, nCount, nWaitMs < 0 ? nullptr : &left, nullptr);
        if (nReady > 0 || (nReady < 0 && errno != EINTR))
            break;
        if (nReady == 0 && SteadyNowNs() >= nDeadlineNs)
            break;
    }
    if (nReady <= 0)
        return WaitResult::TimedOut;
    if (nInput >= 0 && (pfds[nInput].revents & POLLIN))
        return WaitResult::Input;
    if (nWake >= 0 && (pfds[nWake].revents & POLLIN)) {
        pWake->Consume();
        return WaitResult::WokenUp;
    }
    return WaitResult::HungUp;
}

WaitResult WaitForWakeUp(const CWakeUp* pWake, int nWaitMs) { return WaitForInput(-1, pWake, nWaitMs); }
