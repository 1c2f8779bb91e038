#pragma once
// Runs a page's services on the UI thread for its worker thread.
//
// Work from the worker goes through a queue under our own mutex and is run by
// one queued slot on the UI thread, in the order it was handed over. A call
// that returns a value (or waits for a message box) blocks only the worker.
// While the UI thread itself waits for the worker (START joining a finishing
// run, a page going away) or once the page has been released, a waiting
// call gives up at once with a default, so the two threads never wait on
// each other.
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CUiCaller : public QObject {
    Q_OBJECT
public:
    CUiCaller() = default;

    bool IsUiThread() const;

    // Queued: runs fn on the UI thread later; on the UI thread, at once,
    // after the work still queued.
    void Post(std::function<void()> fn);

    // Runs fn on the UI thread and waits for its result; rDefault when the
    // wait is given up.
    template <class R> R Call(std::function<R()> fn, R rDefault)
    {
        if (IsUiThread()) {
            Drain();
            return fn();
        }
        auto pResult = std::make_shared<R>(rDefault);
        const bool bDone = Wait([fn, pResult](const std::function<void()>& fnDone) {
            *pResult = fn();
            fnDone();
        });
        // The result was written under the lock before bDone was seen.
        return bDone ? *pResult : rDefault;
    }

    // Starts fnStart on the UI thread, which must call the given completion
    // exactly once with a result, maybe much later (a box answered by the
    // technician). Waits for it; nDefault when the wait is given up.
    // Not for the UI thread.
    int CallAsync(std::function<void(std::function<void(int)>)> fnStart, int nDefault);

    // The page is going away: every waiting and later call gives up, queued
    // work is dropped.
    void Release();

    // The UI thread begins and ends a wait for the worker; pairs nest.
    void BeginUiWait();
    void EndUiWait();

    // Held by the UI thread while it waits for the worker.
    class UiWait {
    public:
        explicit UiWait(CUiCaller& caller);
        ~UiWait();
        UiWait(const UiWait&) = delete;
        UiWait& operator=(const UiWait&) = delete;

    private:
        CUiCaller& m_caller;
    };

private slots:
    void Drain();

private:
    struct CallState {
        bool bStarted = false;
        bool bDone = false;
        bool bAbandoned = false;
    };
    // Queues fnRun(fnDone) and waits until fnDone has run or the wait is
    // given up. True when done.
    bool Wait(std::function<void(const std::function<void()>&)> fnRun);
    void Enqueue(std::function<void()> fn);
    bool GivesUp() const { return m_bReleased || m_nUiWaits > 0; }

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_bDrainPosted = false;
    bool m_bReleased = false;
    int m_nUiWaits = 0;
};
