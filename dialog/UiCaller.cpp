#include "dialog/UiCaller.h"

#include <QThread>

bool CUiCaller::IsUiThread() const { return QThread::currentThread() == thread(); }

void CUiCaller::Post(std::function<void()> fn)
{
    if (IsUiThread()) {
        // What the worker handed over earlier comes first.
        Drain();
        fn();
        return;
    }
    Enqueue(std::move(fn));
}

void CUiCaller::Enqueue(std::function<void()> fn)
{
    bool bPost = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bReleased)
            return;
        m_queue.push_back(std::move(fn));
        bPost = !m_bDrainPosted;
        m_bDrainPosted = true;
    }
    // Only the wake-up goes through Qt's queue; the work itself is handed
    // over under m_lock.
    if (bPost)
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void CUiCaller::Drain()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bReleased || m_queue.empty()) {
                m_queue.clear();
                m_bDrainPosted = false;
                return;
            }
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
    }
}

bool CUiCaller::Wait(std::function<void(const std::function<void()>&)> fnRun)
{
    auto pState = std::make_shared<CallState>();
    Enqueue([this, pState, fnRun] {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (pState->bAbandoned)
                return;
            pState->bStarted = true;
        }
        fnRun([this, pState] {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                pState->bDone = true;
            }
            m_cv.notify_all();
        });
    });
    std::unique_lock<std::mutex> lock(m_lock);
    // Work already running on the UI thread is waited for: it is short and
    // the UI thread is not waiting for us while it runs it.
    m_cv.wait(lock, [&] { return pState->bDone || (GivesUp() && !pState->bStarted); });
    if (!pState->bDone)
        pState->bAbandoned = true;
    return pState->bDone;
}

int CUiCaller::CallAsync(std::function<void(std::function<void(int)>)> fnStart, int nDefault)
{
    auto pState = std::make_shared<CallState>();
    auto pResult = std::make_shared<int>(nDefault);
    Enqueue([this, pState, pResult, fnStart] {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (pState->bAbandoned)
                return;
            pState->bStarted = true;
        }
        fnStart([this, pState, pResult](int nResult) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (pState->bDone || pState->bAbandoned)
                    return;
                *pResult = nResult;
                pState->bDone = true;
            }
            m_cv.notify_all();
        });
    });
    std::unique_lock<std::mutex> lock(m_lock);
    // Unlike Wait, a started box is not waited for once the caller gives up:
    // the technician may never answer it.
    m_cv.wait(lock, [&] { return pState->bDone || GivesUp(); });
    if (!pState->bDone)
        pState->bAbandoned = true;
    return pState->bDone ? *pResult : nDefault;
}

void CUiCaller::Release()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bReleased = true;
        m_queue.clear();
    }
    m_cv.notify_all();
}

void CUiCaller::BeginUiWait()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nUiWaits;
    }
    m_cv.notify_all();
}

void CUiCaller::EndUiWait()
{
    std::lock_guard<std::mutex> guard(m_lock);
    --m_nUiWaits;
}

CUiCaller::UiWait::UiWait(CUiCaller& caller) : m_caller(caller) { m_caller.BeginUiWait(); }

CUiCaller::UiWait::~UiWait() { m_caller.EndUiWait(); }
