#pragma once
// Runs work on a Windows UI thread for a worker thread.
//
// The work goes through a queue under our own mutex; a private message to a
// message-only window of the UI thread wakes it, and its window procedure
// runs the queue in the order it was handed over. Modal loops (message
// boxes, the open-file dialog) dispatch it too. A waiting call blocks only
// the worker; while the UI thread itself waits for the worker (UiWait) or
// once Release has been called, a waiting call gives up at once, so the two
// threads never wait on each other.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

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

    // The owner is going away: every waiting and later call gives up, queued
    // work is dropped.
    void Release();

    // Held by the UI thread while it waits for the worker.
    class UiWait {
    public:
        explicit UiWait(CWin32UiCaller& caller);
        ~UiWait();
        UiWait(const UiWait&) = delete;
        UiWait& operator=(const UiWait&) = delete;

    private:
        CWin32UiCaller& m_caller;
    };

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    void Drain();
    void Enqueue(std::function<void()> fn);
    bool GivesUp() const { return m_bReleased || m_nUiWaits > 0; }

    const DWORD m_dwUiThread;
    HWND m_hWnd = nullptr;

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_bDrainPosted = false;
    bool m_bReleased = false;
    int m_nUiWaits = 0;
};
