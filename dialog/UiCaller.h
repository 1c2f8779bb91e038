#pragma once
// Runs a page's services on the UI thread for its worker thread, through
// the page logic's hand-over (CUiHandOver): one queued slot of Qt's runs its
// queue on the UI thread, in the order the work was handed over. A call that
// returns a value (or waits for a message box) blocks only the worker. While
// the UI thread itself waits for the worker (START joining a finishing run,
// a page going away) or once the page has been released, a waiting call
// gives up at once with a default, so the two threads never wait on each
// other.
#include "pages/UiHandOver.h"

#include <QObject>

#include <functional>
#include <memory>

class CUiCaller : public QObject {
    Q_OBJECT
public:
    CUiCaller();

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
        // The result is written before the hand-over's lock marks the call
        // done.
        return m_handOver.Call([fn, pResult] { *pResult = fn(); }) ? *pResult : rDefault;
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
    void BeginUiWait() { m_handOver.BeginUiWait(); }
    void EndUiWait() { m_handOver.EndUiWait(); }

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
    CUiHandOver m_handOver;
};
