#include "platform/Console.h"

#include "platform/WakeUp.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_bStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

std::atomic<CWakeUp*> g_pStopWake{nullptr};
static_assert(std::atomic<CWakeUp*>::is_always_lock_free, "read from a signal handler");

// A raise is an atomic look and an eventfd write: both may be done here.
void OnStopSignal(int)
{
    g_bStopRequested.store(true);
    if (CWakeUp* pWake = g_pStopWake.load())
        pWake->Raise();
}

} // namespace

bool StreamIsTerminal(StdStream eStream)
{
    const int hFd = eStream == StdStream::In ? STDIN_FILENO : (eStream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO);
    return isatty(hFd) != 0;
}

void InstallStopRequest()
{
    // No SA_RESTART: a blocking call that the signal breaks returns, and its
    // caller looks at the request.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return g_bStopRequested.load(); }

void SetStopWakeUp(CWakeUp* pWake) { g_pStopWake.store(pWake); }

int ReadStdinByte(int nWaitMs)
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, nWaitMs) <= 0)
        return -1;
    unsigned char c = 0;
    const ssize_t nRead = read(STDIN_FILENO, &c, 1);
    if (nRead == 1)
        return c;
    return nRead < 0 && errno == EINTR ? -1 : -2;
}
