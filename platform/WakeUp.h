#pragma once
// What ends a worker's wait for its link early: another thread raises it when
// it queues a frame or asks for a stop. The worker clears it before it looks
// for work, so a raise that comes between the look and the wait still ends
// the wait.
class CWakeUp {
public:
    CWakeUp();
    ~CWakeUp();
    CWakeUp(const CWakeUp&) = delete;
    CWakeUp& operator=(const CWakeUp&) = delete;

    void Raise();
    void Clear();
    int Handle() const { return m_hEvent; }

private:
    int m_hEvent = -1;
};

enum class WaitResult { TimedOut, Input, WokenUp, HungUp };

// Waits until hInput has bytes to read (Input), pWake is raised (WokenUp), the
// input reports a hang-up or an error (HungUp) or nWaitMs have passed
// (TimedOut); a negative nWaitMs has no limit. hInput < 0 waits for the
// wake-up alone; pWake may be null.
WaitResult WaitForInput(int hInput, const CWakeUp* pWake, int nWaitMs);
