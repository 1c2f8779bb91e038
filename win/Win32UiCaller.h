#pragma once
// Runs work on a Windows UI thread for a worker thread.
//
// The work goes through the page logic's hand-over (CUiHandOver); a private
// message to a message-only window of the UI thread wakes it, and its window
// procedure runs the queue in the order it was handed over. Modal loops (message
// boxes, the open-file dialog) dispatch it too. A waiting call blocks only
// the worker; while the UI thread itself waits for the worker (a UiWait, or
// a BeginUiWait not yet ended) or once Release has been called, a waiting
// call gives up at once, so the two threads never wait on each other.
//
// The state the queued work touches is shared with it, so that work still on
// the UI thread's stack (a worker's message box) outlives the caller safely.
#include <windows.h>

#include <functional>
#include <memory>

class CWin32UiCaller {
public:
    // On the UI thread, which the caller's window belongs to.
    CWin32UiCaller();
    ~CWin32UiCaller();
    CWin32UiCaller(const CWin32UiCaller&) = delete;
    CWin32UiCaller& operator=(const CWin32UiCaller&) = delete;

    bool IsUiThread() const { return GetCurrentThreadId() == m_dwUiThread; }

    // Runs fn on the UI thread later; on the UI thread, at once, after the
    // work still queued.
    void Post(std::function<void()> fn);

    // Runs fn on the UI thread and waits for it; on the UI thread, at once.
    // False when the wait was given up and fn did not run.
    bool Call(const std::function<void()>& fn);

    // From a worker: fnBox, which shows a message box of the UI thread and
    // returns its answer, run there while only the worker waits. The box is
    // opened outside the queue's run, so work queued meanwhile still runs in
    // its modal loop. nDefault when the wait is given up, even with the box
    // still open; Release closes it.
    int CallBox(std::function<int()> fnBox, int nDefault);

    // The owner is going away: every waiting and later call gives up, queued
    // work is dropped, the workers' open boxes are closed.
    void Release();

    // The UI thread begins and ends a wait for the worker; pairs nest.
    void BeginUiWait();
    void EndUiWait();

    // Holds a BeginUiWait for its scope.
    class UiWait {
    public:
        explicit UiWait(CWin32UiCaller& caller) : m_caller(caller) { m_caller.BeginUiWait(); }
        ~UiWait() { m_caller.EndUiWait(); }
        UiWait(const UiWait&) = delete;
        UiWait& operator=(const UiWait&) = delete;

    private:
        CWin32UiCaller& m_caller;
    };

    struct Shared;

private:
    const DWORD m_dwUiThread;
    std::shared_ptr<Shared> m_pShared;
};
