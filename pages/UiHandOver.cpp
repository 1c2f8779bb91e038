/*
 * Passes closures from workers to the UI thread through a locked queue, and lets a worker wait for
 * the outcome. Enqueue wakes the UI thread, Drain runs the closures, and Start and Deliver record
 * progress in an Awaited. The same mutex guards the queue, the flags and each Awaited, so giving
 * up and starting cannot both win.
 */
#include "pages/UiHandOver.h"

#include <memory>

void CUiHandOver::Enqueue(std::function<void()> fn)
{
    bool bWake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bReleased)
            return;
        m_queue.push_back(std::move(fn));
        // One wake-up serves everything queued until Drain finds the queue empty.
        bWake = !m_bWakePending;
        m_bWakePending = true;
    }
    // Only the wake-up goes through the toolkit's queue; the work itself is
    // handed over under m_lock.
    if (bWake)
        m_fnWake();
}

void CUiHandOver::Drain()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bReleased || m_queue.empty()) {
                m_queue.clear();
                // Cleared under the lock that saw the queue empty, so the next Enqueue wakes the
                // UI thread again.
                m_bWakePending = false;
                return;
            }
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs unlocked, so the work may itself call Enqueue or Deliver.
        fn();
    }
}

bool CUiHandOver::Call(const std::function<void()>& fn)
{
    // Shared with the queued closure, which can outlive this call when the wait is given up.
    auto pAwaited = std::make_shared<Awaited>();
    Enqueue([this, pAwaited, fn] {
        if (!Start(*pAwaited))
            return;
        fn();
        Deliver(*pAwaited, 1);
    });
    std::unique_lock<std::mutex> lock(m_lock);
    // Once fn has started, giving up no longer ends the wait.
    m_cv.wait(lock, [&] { return pAwaited->bDone || (GivesUp() && !pAwaited->bStarted); });
    if (!pAwaited->bDone)
        pAwaited->bAbandoned = true;
    return pAwaited->bDone;
}

bool CUiHandOver::Start(Awaited& awaited)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (awaited.bAbandoned)
        return false;
    awaited.bStarted = true;
    return true;
}

void CUiHandOver::Deliver(Awaited& awaited, int nResult)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The first result stands; one that comes after the worker gave up is discarded.
        if (awaited.bDone || awaited.bAbandoned)
            return;
        awaited.nResult = nResult;
        awaited.bDone = true;
    }
    m_cv.notify_all();
}

int CUiHandOver::AwaitResult(Awaited& awaited, int nDefault)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_cv.wait(lock, [&] { return awaited.bDone || GivesUp(); });
    if (!awaited.bDone) {
        awaited.bAbandoned = true;
        return nDefault;
    }
    return awaited.nResult;
}

void CUiHandOver::Release()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bReleased = true;
        m_queue.clear();
    }
    m_cv.notify_all();
}

bool CUiHandOver::IsReleased() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bReleased;
}

void CUiHandOver::BeginUiWait()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nUiWaits;
    }
    // Waiting workers must recheck GivesUp(), which has just become true.
    m_cv.notify_all();
}

void CUiHandOver::EndUiWait()
{
    std::lock_guard<std::mutex> guard(m_lock);
    --m_nUiWaits;
}
