#include "platform/Console.h"

#include "platform/WakeUp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

std::atomic<bool> g_bStopRequested{false};
std::atomic<CWakeUp*> g_pStopWake{nullptr};

void RaiseStop()
{
    g_bStopRequested.store(true);
    if (CWakeUp* pWake = g_pStopWake.load())
        pWake->Raise();
}

BOOL WINAPI OnConsoleControl(DWORD dwEvent)
{
    switch (dwEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        RaiseStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends as soon as this returns: it waits here while the
        // program stops its work and exits (which ends this thread too), or
        // until the system's grace has run out and it ends the process.
        RaiseStop();
        Sleep(30000);
        return TRUE;
    default:
        return FALSE;
    }
}

// Standard input is read by a thread of its own, started by the first wait:
// a console read blocks until Enter (the console echoes and edits the line
// meanwhile), and a pipe has no wait with a time-out. The state is never
// freed, as the thread may still be blocked in its read when the process
// ends.
class CStdinReader {
public:
    int Take(int nWaitMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_bStarted) {
            m_bStarted = true;
            std::thread([this] { Run(); }).detach();
        }
        const auto ready = [this] { return !m_bytes.empty() || m_bEnded; };
        if (nWaitMs < 0)
            m_changed.wait(lock, ready);
        else
            m_changed.wait_for(lock, std::chrono::milliseconds(nWaitMs), ready);
        if (!m_bytes.empty()) {
            const unsigned char c = m_bytes.front();
            m_bytes.pop_front();
            return c;
        }
        return m_bEnded ? -2 : -1;
    }

private:
    void Run()
    {
        const HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
        DWORD dwMode = 0;
        const bool bConsole = hInput != INVALID_HANDLE_VALUE && hInput != nullptr && GetConsoleMode(hInput, &dwMode);
        for (;;) {
            char buffer[512];
            DWORD dwRead = 0;
            bool bEnd = false;
            if (bConsole) {
                // Ctrl+C or Ctrl+Break aborts a console read with nothing
                // read: the stop request follows, and the input goes on.
                SetLastError(0);
                const BOOL bOk = ReadConsoleA(hInput, buffer, sizeof buffer, &dwRead, nullptr);
                bEnd = !bOk || (dwRead == 0 && GetLastError() != ERROR_OPERATION_ABORTED);
            } else {
                // A pipe whose writer has gone fails; a file at its end reads 0.
                bEnd = hInput == INVALID_HANDLE_VALUE || hInput == nullptr ||
                       !ReadFile(hInput, buffer, sizeof buffer, &dwRead, nullptr) || dwRead == 0;
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_bytes.insert(m_bytes.end(), buffer, buffer + dwRead);
            m_bEnded = bEnd;
            m_changed.notify_all();
            if (bEnd)
                return;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<unsigned char> m_bytes;
    bool m_bStarted = false;
    bool m_bEnded = false;
};

} // namespace

bool StreamIsTerminal(StdStream eStream)
{
    const DWORD dwWhich =
        eStream == StdStream::In ? STD_INPUT_HANDLE : (eStream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    const HANDLE hStream = GetStdHandle(dwWhich);
    DWORD dwMode = 0;
    if (hStream == INVALID_HANDLE_VALUE || hStream == nullptr || !GetConsoleMode(hStream, &dwMode))
        return false;
    if (eStream == StdStream::In || (dwMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        return true;
    return SetConsoleMode(hStream, dwMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void InstallStopRequest() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool StopRequested() { return g_bStopRequested.load(); }

void SetStopWakeUp(CWakeUp* pWake) { g_pStopWake.store(pWake); }

int ReadStdinByte(int nWaitMs)
{
    static CStdinReader* const pReader = new CStdinReader;
    return pReader->Take(nWaitMs);
}
