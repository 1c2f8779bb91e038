#pragma once
// The worker pattern both tab pages run on a thread of their own: open the
// link, then poll it, sending what the page queued in its ring, feeding
// received bytes to the page's receiver and running the page's idle work,
// until the page asks it to stop. Pages fill in the hooks.
#include "link/LANManager.h"
#include "link/ModbusReply.h"
#include "link/SerialComm.h"
#include "link/TxRing.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CPageWorker {
public:
    CPageWorker() = default;
    virtual ~CPageWorker();
    CPageWorker(const CPageWorker&) = delete;
    CPageWorker& operator=(const CPageWorker&) = delete;

    TxRing m_txRing;
    std::atomic<int32_t> m_bStop{0};
    std::atomic<int32_t> m_bRunning{0};

    // Waits until the thread of the last run has ended. A page's owner calls
    // it before the page goes away, once the page has been asked to stop.
    void JoinWorker();
    // True while a worker thread of this page exists and has not ended.
    bool IsWorkerAlive() const { return m_bThreadAlive.load(); }

    enum class LinkFailure { Socket, Connection, SerialPort };

    struct Variant {
        int nConnectWaitLimit;       // connection tests before giving up (100 or 300)
        uint32_t dwSerialWritePause; // ms before every serial write
        bool bWaitAtEndOfLanPass;    // a 1 ms wait ends every LAN pass
    };

protected:
    // Starts the thread procedure on a new thread, then sleeps 50 ms.
    void StartThreadProc();

    virtual Variant GetVariant() const = 0;

    // Hooks, all but the first two on the worker thread.
    virtual void OnThreadProcStart() {}
    virtual void OnThreadProcEnd() {}
    virtual void OnBeforeOpen() {}
    virtual void OnLinkUp() = 0;
    virtual void ResetSerialReceiver() = 0;
    virtual void OnSerialByte(uint8_t b) = 0;
    virtual void OnReply(const uint8_t* pReply, int nLength) = 0;
    // Idle work. pSerial is the open serial link (null on Ethernet), with the
    // last frame written to it. Returns true when a 1 ms wait should follow.
    virtual bool OnIdle(CSerialComm* pSerial, const uint8_t* pLastSent, int nLastSent) = 0;
    virtual void OnLoopEnd() {}
    virtual void OnLinkFailure(LinkFailure eFailure) = 0;

    // Writes a frame the way the serial worker does: pause, purge, write.
    void WriteSerialFrame(CSerialComm& serial, const uint8_t* pFrame, int nCount);

private:
    void ThreadProc();
    void RunLanWorker();
    void RunSerialWorker();

    std::mutex m_threadLock;
    std::thread m_thread;
    std::atomic<bool> m_bThreadAlive{false};
};
