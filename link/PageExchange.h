#pragma once
// What both pages' exchanges share: a worker of their own, the run's state
// the fronts may look at, and the feed a harness without a link uses. The
// exchange is the worker's hooks; it stops and joins the worker in its own
// destructor, while the hooks still exist.
#include "link/PageWorker.h"

#include <cstdint>

class CPageExchange : protected IPageWorkerHooks {
public:
    CPageExchange(const CPageExchange&) = delete;
    CPageExchange& operator=(const CPageExchange&) = delete;

    // True while a worker thread of this page exists and has not ended.
    bool IsWorkerAlive() const { return m_worker.IsWorkerAlive(); }
    // From the start of a run until its thread has ended.
    bool IsRunning() const { return m_worker.IsRunning(); }
    // Waits until the thread of the last run has ended.
    void JoinWorker() { m_worker.JoinWorker(); }
    // Raised when each run's thread has ended; see CPageWorker.
    void SetEndWakeUp(CWakeUp* pWake) { m_worker.SetEndWakeUp(pWake); }
    bool IsRingEmpty() const { return m_worker.IsRingEmpty(); }
    // Requests the worker has taken out of the ring to write, over the
    // exchange's life (a pause before a serial write comes after this).
    uint32_t RequestsTaken() const { return m_worker.RequestsTaken(); }

protected:
    explicit CPageExchange(CRtuReceiver::LengthRule rule) : m_worker(*this, rule) {}
    ~CPageExchange() = default;

    // The derived exchange's destructor: no worker outlives its hooks.
    void EndWorker()
    {
        m_worker.RequestStop();
        m_worker.JoinWorker();
    }

    // A harness without a link (fuzzing, unit tests): the exchange as in a
    // run over a link framed by byFrameMode; then bytes as the link would
    // receive them in one block, and the requests queued meanwhile (at most
    // TX_RING_SIZE - 1 bytes).
    void BeginOfflineFraming(uint8_t byFrameMode) { m_worker.BeginOffline(byFrameMode); }
    void ReceiveOffline(const uint8_t* pData, int nCount) { m_worker.ReceiveOffline(pData, nCount); }
    int TakeQueued(uint8_t* pOut) { return m_worker.TakeQueued(pOut); }

    CPageWorker m_worker;
};
