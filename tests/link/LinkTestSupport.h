#pragma once
// Helpers shared by the link tests: waiting with a generous deadline, a trace
// sink that keeps its lines, and a pseudo-terminal pair standing in for a port.
#include "Pty.h"
#include "platform/Trace.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace linktest {

using Bytes = std::vector<uint8_t>;

// Polls pred until it holds or the deadline passes. The deadline only stops a
// broken test from hanging; it is never what a test checks.
template <class Pred>
bool WaitUntil(Pred pred, int nTimeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct TraceLine {
    bool bSent;
    std::string strLine;
    bool operator==(const TraceLine&) const = default;
};

struct TraceNote {
    ITraceSink::Note eNote;
    std::string strLine;
    bool operator==(const TraceNote&) const = default;
};

inline void PrintTo(const TraceNote& note, std::ostream* pOut)
{
    *pOut << (note.eNote == ITraceSink::Note::Dropped ? "dropped note " : "failure note ") << '"' << note.strLine << '"';
}

// Keeps the traffic lines and the notes (dropped bytes, failures) apart.
class CCaptureTraceSink final : public ITraceSink {
public:
    void TraceLine(bool bSent, const char* szLine) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back({bSent, szLine});
    }
    void TraceNote(Note eNote, const char* szLine) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notes.push_back({eNote, szLine});
    }
    std::vector<linktest::TraceLine> Lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    std::vector<linktest::TraceNote> Notes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notes;
    }

private:
    std::mutex m_lock;
    std::vector<linktest::TraceLine> m_lines;
    std::vector<linktest::TraceNote> m_notes;
};

// Installs a sink for the lifetime of the object and puts the old one back.
class CScopedTraceSink {
public:
    explicit CScopedTraceSink(ITraceSink* pSink) : m_pPrevious(GetTraceSink()) { SetTraceSink(pSink); }
    ~CScopedTraceSink() { SetTraceSink(m_pPrevious); }
    CScopedTraceSink(const CScopedTraceSink&) = delete;
    CScopedTraceSink& operator=(const CScopedTraceSink&) = delete;

private:
    ITraceSink* m_pPrevious;
};

// A pseudo-terminal pair: the link opens the slave by name, the test plays
// the board on the master.
class CPtyPair {
public:
    CPtyPair();

    bool IsValid() const { return m_pty.IsOpen(); }
    const std::string& PortName() const { return m_pty.SlavePath(); }
    int MasterFd() const { return m_pty.Master(); }

    // Sends bytes as the board; false when they could not all be written.
    bool BoardSend(const Bytes& bytes);
    // Bytes waiting to be read at the link's end of the line.
    int QueuedForLink() const;
    // Waits until exactly nCount bytes wait for the link.
    bool WaitQueuedForLink(int nCount);
    // Reads nCount bytes as the board; returns what came before the deadline.
    Bytes BoardReceive(size_t nCount, int nTimeoutMs = 10000);
    // The board goes away: its end closes, and writes at the link's end fail.
    void CloseBoardEnd();
    // The test's own descriptor of the link's end, to read its settings.
    int SlaveFd() const { return m_pty.Slave(); }

private:
    // The slave is held so that the line stays up while the link is closed.
    CPty m_pty;
};

} // namespace linktest
