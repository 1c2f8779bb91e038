#pragma once
// Work handed from worker threads to a UI thread, for any toolkit.
//
// The work goes through a queue under our own mutex and runs on the UI
// thread, in the order it was handed over, when the toolkit's wake-up has
// made that thread call Drain. A waiting call blocks only the worker. While
// the UI thread itself waits for the worker (BeginUiWait not yet ended) or
// once Release has been called, a waiting call gives up at once, so the two
// threads never wait on each other.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class CUiHandOver {
public:
    // fnWake asks the UI thread to call Drain soon; it is called from any
    // thread, outside the lock, once for each run of work queued.
    explicit CUiHandOver(std::function<void()> fnWake) : m_fnWake(std::move(fnWake)) {}
    CUiHandOver(const CUiHandOver&) = delete;
    CUiHandOver& operator=(const CUiHandOver&) = delete;

    // Any thread: fn runs at the UI thread's next Drain; dropped once
    // released.
    void Enqueue(std::function<void()> fn);
    // UI thread: runs what has been queued, in order.
    void Drain();

    // A worker: runs fn on the UI thread and waits for it. False when the
    // wait was given up before fn started (it then never runs); fn already
    // running is waited for, since the UI thread is not waiting for us then.
    bool Call(const std::function<void()>& fn);

    // A result the UI thread delivers, maybe much later (a box that the
    // technician answers). The worker waits for it with AwaitResult; the UI
    // thread calls Start before the work (false: the worker has given up,
    // do nothing) and Deliver once with the result.
    struct Awaited {
        bool bStarted = false;
        bool bDone = false;
        bool bAbandoned = false;
        int nResult = 0;
    };
    bool Start(Awaited& awaited);
    void Deliver(Awaited& awaited, int nResult);
    // A worker: the delivered result, or nDefault once the wait is given up,
    // started or not: a box may never be answered.
    int AwaitResult(Awaited& awaited, int nDefault);

    // The owner is going away: every waiting and later call gives up,
    // queued work is dropped.
    void Release();
    bool IsReleased() const;

    // The UI thread begins and ends a wait for the worker; pairs nest.
    void BeginUiWait();
    void EndUiWait();

private:
    bool GivesUp() const { return m_bReleased || m_nUiWaits > 0; }

    const std::function<void()> m_fnWake;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_bWakePending = false;
    bool m_bReleased = false;
    int m_nUiWaits = 0;
};
