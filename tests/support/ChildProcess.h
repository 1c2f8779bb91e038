#pragma once
// Pieces every end-to-end test uses: a child process (the simulated board, a
// Modbus server) whose output the test reads, and a bounded wait.
#include <functional>
#include <string>
#include <vector>

// Polls pred until it holds or nTimeoutMs pass. The time-out only keeps a
// broken test from hanging; it is never what a test checks.
bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs = 15000);

// A child process whose standard output is read line by line; killed when
// the object goes, and sent SIGTERM if the test process dies first. Its
// standard error goes to the test's unless bCaptureErrors keeps it apart.
class CChildProcess {
public:
    explicit CChildProcess(const std::vector<std::string>& args, bool bCaptureErrors = false);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    // The next line ("" at the end of output or after nTimeoutMs).
    std::string ReadLine(int nTimeoutMs = 10000);
    // Everything still to come until the process closes its output.
    std::string ReadAll(int nTimeoutMs = 15000);
    void Signal(int nSignal);
    int Wait(); // exit status as the shell reports it
    // The exit status once the process has ended by itself, or -1 when it
    // has not within nTimeoutMs. Its output is collected meanwhile, so that
    // a full pipe cannot keep it from ending, and to the end once it has.
    int WaitExit(int nTimeoutMs);
    // Standard error so far, when captured.
    const std::string& Errors() const { return m_strErrors; }
    bool Started() const { return m_pid > 0; }

private:
    bool ReadMore(int nTimeoutMs);
    static int ExitStatus(int nStatus);

    int m_pid = -1;
    int m_fdOut = -1;
    int m_fdErr = -1;
    int m_nExit = -1;
    std::string m_strPending;
    std::string m_strErrors;
};
