#include "platform/WakeUp.h"

#include "platform/win32/WaitHandle.h"

#include <windows.h>

// An auto-reset event: a wait that it ends also resets it, which is the
// consuming of the raise.
CWakeUp::CWakeUp() : m_hEvent(reinterpret_cast<WaitHandle>(CreateEventW(nullptr, FALSE, FALSE, nullptr))) {}

CWakeUp::~CWakeUp()
{
    if (m_hEvent)
        CloseHandle(AsHandle(m_hEvent));
}

void CWakeUp::Raise()
{
    // The work published before this fence is seen by a worker that
    // announces its wait after it; a worker that announced before is
    // signalled.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!m_bWaiting.load(std::memory_order_relaxed))
        return;
    if (m_hEvent)
        SetEvent(AsHandle(m_hEvent));
}

void CWakeUp::BeginWait()
{
    m_bWaiting.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void CWakeUp::EndWait() { m_bWaiting.store(false, std::memory_order_relaxed); }

void CWakeUp::Consume() const
{
    if (m_hEvent)
        WaitForSingleObject(AsHandle(m_hEvent), 0);
}

WaitResult WaitForWakeUp(const CWakeUp* pWake, int nWaitMs)
{
    const DWORD dwWait = nWaitMs < 0 ? INFINITE : static_cast<DWORD>(nWaitMs);
    if (!pWake || !pWake->Handle()) {
        Sleep(dwWait == INFINITE ? 0 : dwWait);
        return WaitResult::TimedOut;
    }
    return WaitForSingleObject(WakeHandle(pWake), dwWait) == WAIT_OBJECT_0 ? WaitResult::WokenUp : WaitResult::TimedOut;
}
