#pragma once
// What ends a worker's wait for its link early: another thread raises it when
// it queues a frame or asks for a stop.
//
// Only a waiting worker is signalled, so the worker's own frames cost no
// system call: the worker announces its wait (BeginWait), then looks for work
// once more and waits; a raiser publishes its work, then looks whether the
// worker waits. Both sides fence between the two, so at least one of them
// sees the other. A wait that a raise ended consumes it.
#include <atomic>

class CWakeUp {
public:
    CWakeUp();
    ~CWakeUp();
    CWakeUp(const CWakeUp&) = delete;
    CWakeUp& operator=(const CWakeUp&) = delete;

    // Any thread, after publishing its work.
    void Raise();
    // The worker, before its last look for work ahead of a wait, and after it.
    void BeginWait();
    void EndWait();
    // Takes a raise that has been signalled.
    void Consume() const;
    int Handle() const { return m_hEvent; }

private:
    int m_hEvent = -1;
    std::atomic<bool> m_bWaiting{false};
};

enum class WaitResult { TimedOut, Input, WokenUp, HungUp };

// Waits until hInput has bytes to read (Input), pWake is raised (WokenUp, the
// raise consumed), the input reports a hang-up or an error (HungUp) or nWaitMs
// have passed (TimedOut); a negative nWaitMs has no limit. hInput < 0 waits
// for the wake-up alone; pWake may be null.
WaitResult WaitForInput(int hInput, const CWakeUp* pWake, int nWaitMs);
