/*
 * Starts the board with its standard output on a pipe and hands that output back line by line. The
 * constructor reports no error: a failed start leaves ReadLine returning an empty string. The
 * destructor ends the child.
 */
#include "BenchBoard.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CBenchBoard::CBenchBoard(const std::vector<std::string>& args)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy made on its standard
    // output survives.
    if (args.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The argument array must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the child's exit would never show as end of output.
    close(fds[1]);
    m_fdOut = fds[0];
}

CBenchBoard::~CBenchBoard()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Reaps the killed child so that no zombie remains.
        waitpid(m_pid, nullptr, 0);
    }
    if (m_fdOut >= 0)
        close(m_fdOut);
}

std::string CBenchBoard::ReadLine(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        // One read may bring several lines or part of one; the rest waits here for the next pass
        // or call.
        const size_t nEnd = m_strPending.find('\n');
        if (nEnd != std::string::npos) {
            std::string strLine = m_strPending.substr(0, nEnd);
            m_strPending.erase(0, nEnd + 1);
            return strLine;
        }
        // Recomputed on each pass, so output arriving in pieces cannot stretch the timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd pfd {m_fdOut, POLLIN, 0};
        if (m_fdOut < 0 || left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return "";
        char buffer[4096];
        const ssize_t n = read(m_fdOut, buffer, sizeof buffer);
        if (n <= 0)
            return "";
        m_strPending.append(buffer, static_cast<size_t>(n));
    }
}
