#pragma once
// The simulated board as a child process of a benchmark; its first line of
// standard output names its link. Kept apart from the tests' helpers, so that
// the benchmarks build without any test library.
#include <string>
#include <sys/types.h>
#include <vector>

// The board, killed when the object goes; its standard output is read by line.
class CBenchBoard {
public:
    explicit CBenchBoard(const std::vector<std::string>& args);
    ~CBenchBoard();
    CBenchBoard(const CBenchBoard&) = delete;
    CBenchBoard& operator=(const CBenchBoard&) = delete;
    // The next line ("" at the end of output or after nTimeoutMs).
    std::string ReadLine(int nTimeoutMs = 10000);

private:
    pid_t m_pid = -1;
    int m_fdOut = -1;
    std::string m_strPending;
};
