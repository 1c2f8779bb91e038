/*
 * Runs a program with its output on pipes and collects its text and exit status under time limits.
 * ReadMore moves standard output into m_strPending, from which ReadLine and ReadAll take it, and
 * captured errors into m_strErrors. Wait and WaitExit reap the child once, then set m_pid to -1
 * and keep the status in m_nExit, so later calls answer from there and the destructor has no
 * process left to kill.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Does not go below 0, because poll takes a negative time-out as no limit at all.
int MsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // The condition is tested before the clock, so it is asked at least once even with a time-out
    // of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

CChildProcess::CChildProcess(const std::vector<std::string>& args, bool bCaptureErrors)
{
    int fds[2];
    int errFds[2] = {-1, -1};
    if (args.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The first pipe is closed by hand on failure: its descriptors are not yet in the members that
    // the destructor closes. m_pid stays -1, so Started() is false.
    if (bCaptureErrors && pipe2(errFds, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    // Built before the fork because it allocates. The pointers lead into args, which outlives the
    // call to execv; the null entry marks the end.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    // The tests that start children run threads: between fork and exec the
    // child makes system calls only. It ends with the test process, so a
    // test that crashes leaves no board or server holding ctest's pipes.
    const pid_t pid = fork();
    if (pid == 0) {
        // The parent may die before prctl takes effect, and then no signal would come. A parent id
        // that differs from the one noted before the fork reveals that case.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
        // The copy made by dup2 does not inherit close-on-exec, so it survives execv while the
        // pipe's original descriptors close.
        if (dup2(fds[1], STDOUT_FILENO) < 0)
            _exit(127);
        if (errFds[1] >= 0 && dup2(errFds[1], STDERR_FILENO) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        // Reached when execv fails. A program that cannot be run therefore counts as started and
        // ends with status 127; _exit leaves the parent's copied buffers unflushed.
        _exit(127);
    }
    if (pid > 0)
        m_pid = pid;
    // While the parent held a write end, reading would not reach end of file after the child had
    // gone.
    close(fds[1]);
    m_fdOut = fds[0];
    if (errFds[1] >= 0) {
        close(errFds[1]);
        m_fdErr = errFds[0];
    }
}

CChildProcess::~CChildProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_fdOut >= 0)
        close(m_fdOut);
    if (m_fdErr >= 0)
        close(m_fdErr);
}

bool CChildProcess::ReadMore(int nTimeoutMs)
{
    // Standard error is read on the way, so that a child that writes much
    // there cannot stall on a full pipe while the test waits for its output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    char buffer[4096];
    for (;;) {
        const int nLeft = MsLeft(deadline);
        // poll skips a negative descriptor and clears its revents, so errors that are not captured
        // need no case of their own.
        pollfd pfds[2] = {{m_fdOut, POLLIN, 0}, {m_fdErr, POLLIN, 0}};
        if (m_fdOut < 0 || nLeft <= 0 || poll(pfds, 2, nLeft) <= 0)
            return false;
        // Any event counts, since a hang-up can come without POLLIN. Closing at end of file keeps
        // poll from waking for this pipe again and again.
        if (pfds[1].revents) {
            const ssize_t n = read(m_fdErr, buffer, sizeof buffer);
            if (n > 0) {
                m_strErrors.append(buffer, static_cast<size_t>(n));
            } else {
                close(m_fdErr);
                m_fdErr = -1;
            }
        }
        if (pfds[0].revents) {
            const ssize_t n = read(m_fdOut, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_strPending.append(buffer, static_cast<size_t>(n));
            return true;
        }
    }
}

std::string CChildProcess::ReadLine(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const size_t nEnd = m_strPending.find('\n');
        if (nEnd != std::string::npos) {
            // With "out\nmo" pending this returns "out" and leaves "mo". An unfinished last line
            // stays pending for ReadAll.
            std::string strLine = m_strPending.substr(0, nEnd);
            m_strPending.erase(0, nEnd + 1);
            return strLine;
        }
        if (!ReadMore(MsLeft(deadline)))
            return "";
    }
}

std::string CChildProcess::ReadAll(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (ReadMore(MsLeft(deadline))) {
    }
    std::string strAll;
    std::swap(strAll, m_strPending);
    return strAll;
}

void CChildProcess::Signal(int nSignal)
{
    // kill with -1 would signal every process the test may signal, so a child already reaped or
    // not started is passed over.
    if (m_pid > 0)
        kill(m_pid, nSignal);
}

int CChildProcess::ExitStatus(int nStatus)
{
    // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

int CChildProcess::Wait()
{
    if (m_pid <= 0)
        return m_nExit;
    int nStatus = 0;
    // Waits without limit and reads no pipe, so what the child still writes must fit in its pipes;
    // WaitExit reads while it waits.
    waitpid(m_pid, &nStatus, 0);
    m_pid = -1;
    m_nExit = ExitStatus(nStatus);
    return m_nExit;
}

int CChildProcess::WaitExit(int nTimeoutMs)
{
    if (m_pid <= 0)
        return m_nExit;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        int nStatus = 0;
        if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
            m_pid = -1;
            m_nExit = ExitStatus(nStatus);
            break;
        }
        // Checked after waitpid, so a time-out of 0 still looks once. m_pid is kept, and the
        // caller may wait again.
        if (MsLeft(deadline) <= 0)
            return -1;
        // Output that has come is kept for ReadLine and ReadAll; with none
        // coming (or its end reached) this only paces the polling.
        if (!ReadMore(std::min(20, MsLeft(deadline))))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Whatever it wrote is in the pipes now; the bound only covers a
    // descendant that still holds them.
    const auto drainDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadMore(MsLeft(drainDeadline))) {
    }
    char buffer[4096];
    // ReadMore gives up when standard output ends, even with errors still queued, so the rest is
    // read here. A time-out counts as the end and closes the pipe too.
    while (m_fdErr >= 0) {
        pollfd pfd {m_fdErr, POLLIN, 0};
        const ssize_t n = poll(&pfd, 1, MsLeft(drainDeadline)) > 0 ? read(m_fdErr, buffer, sizeof buffer) : 0;
        if (n <= 0) {
            close(m_fdErr);
            m_fdErr = -1;
        } else {
            m_strErrors.append(buffer, static_cast<size_t>(n));
        }
    }
    return m_nExit;
}
