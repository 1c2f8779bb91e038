/*
 * Work from other threads waits in one hand-over queue, and a queued Qt call to Drain runs it on
 * the thread this object lives in, which therefore needs a running event loop.
 */
#include "dialog/UiCaller.h"

#include <QThread>

// Only the wake-up goes through Qt's queue; the work waits in the hand-over.
CUiCaller::CUiCaller() : m_handOver([this] { QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection); }) {}

// The UI thread here means the thread this object belongs to, so it must be created there.
bool CUiCaller::IsUiThread() const { return QThread::currentThread() == thread(); }

void CUiCaller::Post(std::function<void()> fn)
{
    if (IsUiThread()) {
        // What the worker handed over earlier comes first.
        Drain();
        fn();
        return;
    }
    m_handOver.Enqueue(std::move(fn));
}

void CUiCaller::Drain() { m_handOver.Drain(); }

int CUiCaller::CallAsync(std::function<void(std::function<void(int)>)> fnStart, int nDefault)
{
    // Shared with both closures: the wait may be given up before fnStart's completion comes, and a
    // late Deliver must still find the object alive.
    auto pAwaited = std::make_shared<CUiHandOver::Awaited>();
    m_handOver.Enqueue([this, pAwaited, fnStart] {
        if (!m_handOver.Start(*pAwaited))
            return;
        fnStart([this, pAwaited](int nResult) { m_handOver.Deliver(*pAwaited, nResult); });
    });
    return m_handOver.AwaitResult(*pAwaited, nDefault);
}

void CUiCaller::Release() { m_handOver.Release(); }

CUiCaller::UiWait::UiWait(CUiCaller& caller) : m_caller(caller) { m_caller.BeginUiWait(); }

CUiCaller::UiWait::~UiWait() { m_caller.EndUiWait(); }
