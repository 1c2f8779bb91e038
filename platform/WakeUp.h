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
#include <cstdint>

// What a wait can be given, as a plain integer: a descriptor, or an event
// handle on Windows. Only the platform's own sources look inside it.
using WaitHandle = intptr_t;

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
    // An eventfd (-1 when none could be made), or an auto-reset event on
    // Windows (0 when none); set by the constructor.
    WaitHandle m_hEvent;
    std::atomic<bool> m_bWaiting{false};
};

enum class WaitResult { TimedOut, Input, WokenUp, HungUp };

// Waits for pWake alone (WokenUp, the raise consumed) or nWaitMs (TimedOut);
// a negative nWaitMs has no limit, a null pWake only sleeps.
WaitResult WaitForWakeUp(const CWakeUp* pWake, int nWaitMs);
