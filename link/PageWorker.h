#pragma once
// The worker both tab pages run on a thread of their own: open the link, then
// send what the page queued in its ring, feed received bytes to the page's
// receiver and run the page's idle work, until the page asks it to stop.
//
// One run lifecycle for every front: Start clears the stop and marks the run
// on the caller's thread before the thread exists; a stop raised at any
// moment of the run (the connection wait included) ends that run, once the
// ring is empty when the link is up. Between events the worker sleeps on its
// link, a wake-up that queuing a frame or raising a stop signals, and the
// earliest deadline the page names.
#include "link/LANManager.h"
#include "link/LinkEvents.h"
#include "link/ModbusReply.h"
#include "link/SerialComm.h"
#include "link/TxRing.h"
#include "platform/WakeUp.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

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
    virtual void ResetSerialReceiver() = 0;
    virtual void OnSerialByte(uint8_t b) = 0;
    virtual void OnReply(const uint8_t* pReply, int nLength) = 0;
    // Idle work. pSerial is the open serial link (null on Ethernet), with the
    // last frame written to it. Returns the milliseconds until the page next
    // has work of its own (a period, a reply time-out), or NO_DEADLINE.
    virtual int OnIdle(CSerialComm* pSerial, const uint8_t* pLastSent, int nLastSent) = 0;
    // The run's loop has ended and its link is closed; also after a stop
    // that came before the link was up.
    virtual void OnLoopEnd() {}
    virtual void OnLinkFailure(LinkFailure eFailure) = 0;
    // The board closed the TCP connection while the run went on.
    virtual void OnLinkLost() {}

protected:
    ~IPageWorkerHooks() = default;
};

class CPageWorker : private ISerialWriteListener {
public:
    explicit CPageWorker(IPageWorkerHooks& hooks);
    // Joins the thread of the last run; the hooks' owner stops it first.
    ~CPageWorker();
    CPageWorker(const CPageWorker&) = delete;
    CPageWorker& operator=(const CPageWorker&) = delete;

    TxRing m_txRing;
    std::atomic<int32_t> m_bStop{0};
    std::atomic<int32_t> m_bRunning{0};

    // Clears the stop flag, marks the run, starts the thread procedure on a
    // new thread, then sleeps 50 ms. The previous run must have ended.
    void Start();
    // Any thread: the run ends, at once while the link is still opening,
    // otherwise once the ring is empty.
    void RequestStop();
    // Any thread: the worker looks for work now (a write was asked for).
    void Wake() { m_wake.Raise(); }

    // Waits until the thread of the last run has ended.
    void JoinWorker();
    // True while a worker thread of this page exists and has not ended.
    bool IsWorkerAlive() const { return m_bThreadAlive.load(); }

    // Writes a frame the way the serial worker does: pause, purge what was
    // received, write (the page's receiver starting afresh just before).
    void WriteSerialFrame(CSerialComm& serial, const uint8_t* pFrame, int nCount);

private:
    // Every request written on the serial link, the page's resend included:
    // the page's receiver drops what is left of an earlier reply.
    void OnBeforeWrite() override;
    void ThreadProc();
    void RunLanWorker();
    void RunSerialWorker();

    IPageWorkerHooks& m_hooks;
    CWakeUp m_wake;
    std::mutex m_threadLock;
    std::thread m_thread;
    std::atomic<bool> m_bThreadAlive{false};
};
