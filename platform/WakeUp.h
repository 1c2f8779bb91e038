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

// What a wait can be given: a descriptor here, an event handle on Windows.
#ifdef _WIN32
using WaitHandle = void*;
#else
using WaitHandle = int;
#endif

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
    WaitHandle Handle() const { return m_hEvent; }

private:
#ifdef _WIN32
    WaitHandle m_hEvent = nullptr; // an auto-reset event
#else
    WaitHandle m_hEvent = -1; // an eventfd
#endif
    std::atomic<bool> m_bWaiting{false};
};

enum class WaitResult { TimedOut, Input, WokenUp, HungUp };

// Waits for pWake alone (WokenUp, the raise consumed) or nWaitMs (TimedOut);
// a negative nWaitMs has no limit, a null pWake only sleeps.
WaitResult WaitForWakeUp(const CWakeUp* pWake, int nWaitMs);

#ifndef _WIN32
// Waits until hInput has bytes to read (Input), pWake is raised (WokenUp, the
// raise consumed), the input reports a hang-up or an error (HungUp) or nWaitMs
// have passed (TimedOut); a negative nWaitMs has no limit. hInput < 0 waits
// for the wake-up alone; pWake may be null.
WaitResult WaitForInput(int hInput, const CWakeUp* pWake, int nWaitMs);
#endif
