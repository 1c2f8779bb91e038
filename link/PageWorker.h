#pragma once
// The worker both tab pages run on a thread of their own: open the run's
// link, then send what the page queued in its ring, find replies in what is
// received and hand them to the page, and run the page's idle work, until
// the page asks it to stop. One loop for both links: what differs between
// them is the link's own (link/RunLink.h) and the framing's
// (link/Framing.h).
//
// One run lifecycle for every front: Start takes the run's link settings,
// clears the stop and marks the run on the caller's thread before the
// thread exists; a stop raised at any moment of the run (the connection
// wait included) ends that run, once the ring is empty when the link is up.
// Between events the worker sleeps on its link, a wake-up that queuing a
// frame or raising a stop signals, and the earliest deadline the page names.
#include "link/Framing.h"
#include "link/LinkEvents.h"
#include "link/LinkSettings.h"
#include "link/ModbusReply.h"
#include "link/TxRing.h"
#include "platform/WakeUp.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class IRunLink;

// What a page supplies to the worker. All but GetVariant run on the worker
// thread.
class IPageWorkerHooks {
public:
    struct Variant {
        int nConnectWaitLimit;       // connection tests before giving up (100 or 300)
        uint32_t dwSerialWritePause; // ms before every serial write
    };
    static constexpr int NO_DEADLINE = -1;

    virtual Variant GetVariant() const = 0;
    virtual void OnThreadProcStart() {}
    virtual void OnThreadProcEnd() {}
    virtual void OnBeforeOpen() {}
    // The link is up and no stop has been raised: the run begins.
    virtual void OnLinkUp() = 0;
    // One complete reply, checked: eCheck says whether its view can be used.
    virtual void OnReply(ReplyCheck eCheck, const ReplyView& view) = 0;
    // Idle work. Returns the milliseconds until the page next has work of its
    // own (a period, a reply time-out), or NO_DEADLINE.
    virtual int OnIdle() = 0;
    // The run's loop has ended and its link is closed; also after a stop
    // that came before the link was up.
    virtual void OnLoopEnd() {}
    virtual void OnLinkFailure(LinkFailure eFailure) = 0;
    // The board closed the TCP connection while the run went on.
    virtual void OnLinkLost() {}

protected:
    ~IPageWorkerHooks() = default;
};

class CPageWorker {
public:
    // rule: the page's data lengths of serial replies.
    CPageWorker(IPageWorkerHooks& hooks, CRtuReceiver::LengthRule rule);
    // Joins the thread of the last run; the hooks' owner stops it first.
    ~CPageWorker();
    CPageWorker(const CPageWorker&) = delete;
    CPageWorker& operator=(const CPageWorker&) = delete;

    // Clears the stop flag, marks the run, starts the thread procedure on a
    // new thread over the given link, then sleeps 50 ms. The previous run
    // must have ended.
    void Start(const LinkSettings& settings);
    // Any thread: the run ends, at once while the link is still opening,
    // otherwise once the ring is empty.
    void RequestStop();
    bool StopRequested() const { return m_bStop.load() != 0; }
    // From Start until the run's thread has ended.
    bool IsRunning() const { return m_bRunning.load() != 0; }
    // Any thread: the worker looks for work now (a write was asked for).
    void Wake() { m_wake.Raise(); }

    // Any thread: frames one unit (address, function code, data) into the
    // ring by the run's link; nothing before the first run.
    void QueueUnit(const uint8_t* pUnit, int nLength) { m_framing.Encode(m_txRing, pUnit, nLength); }
    bool IsRingEmpty() const { return m_txRing.IsEmpty(); }
    // Drains of the ring for a write, over the worker's life.
    uint32_t RequestsTaken() const { return m_nRequestsTaken.load(); }
    // The framing mode of the run (FRAME_MODE_RTU on serial, FRAME_MODE_TCP
    // on Ethernet), set when its thread starts.
    uint8_t FrameMode() const { return m_framing.Mode(); }
    // Worker, idle work: writes the last request again where the link's board
    // may ask for it (serial), with what was received purged first.
    void ResendLastRequest();

    // A harness without a link (fuzzing, unit tests): the framing as at the
    // start of a run over a link framed by byFrameMode; then bytes as such a
    // link would receive them in one block, replies handed to the page as in a
    // run; and
    // the requests queued meanwhile, taken out of the ring.
    void BeginOffline(uint8_t byFrameMode) { m_framing.Begin(byFrameMode); }
    void ReceiveOffline(const uint8_t* pData, int nCount);
    int TakeQueued(uint8_t* pOut) { return DrainTxRing(m_txRing, pOut); }

    // Waits until the thread of the last run has ended.
    void JoinWorker();
    // True while a worker thread of this page exists and has not ended.
    bool IsWorkerAlive() const { return m_bThreadAlive.load(); }
    // Raised once each run's thread has ended, for a caller that sleeps until
    // then; null for none. It must outlive the thread (join before it goes).
    void SetEndWakeUp(CWakeUp* pWake) { m_pEndWake.store(pWake); }

private:
    void ThreadProc();
    void RunLink(IRunLink& link);
    // The connection wait of a link that needs one; false when the run ends.
    bool WaitForConnection(IRunLink& link, int nLimit);
    void WriteRequest(IRunLink& link, const uint8_t* pFrame, int nCount);
    // Feeds received bytes to the framing and hands each reply to the page;
    // true when a reply ended the block (the rest of it is dropped).
    bool DeliverReceived(const uint8_t* pData, int nCount);

    IPageWorkerHooks& m_hooks;
    CLinkFraming m_framing;
    TxRing m_txRing;
    std::atomic<int32_t> m_bStop{0};
    std::atomic<int32_t> m_bRunning{0};
    CWakeUp m_wake;
    std::mutex m_threadLock;
    std::thread m_thread;
    std::atomic<bool> m_bThreadAlive{false};
    std::atomic<CWakeUp*> m_pEndWake{nullptr};
    std::atomic<uint32_t> m_nRequestsTaken{0};
    LinkSettings m_settings; // the run's; written by Start before the thread exists

    // The run's link and the last request written on it (worker thread only).
    IRunLink* m_pLink = nullptr;
    uint8_t m_lastRequest[TX_RING_SIZE];
    int m_nLastRequest = 0;
};
