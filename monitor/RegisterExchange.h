#pragma once
// The parameter page's exchange: reads a block of input registers (function 4)
// at the period of the page's field, writes single registers (function 6)
// between reads, and keeps the request statistics.
#include "link/LinkSettings.h"
#include "link/PageWorker.h"
#include "monitor/ParameterPageServices.h"

#include <atomic>
#include <cstdint>

class CRegisterExchange : private IPageWorkerHooks {
public:
    explicit CRegisterExchange(IParameterPageServices& services);
    // Stops and joins the worker: no worker outlives the exchange.
    virtual ~CRegisterExchange();
    CRegisterExchange(const CRegisterExchange&) = delete;
    CRegisterExchange& operator=(const CRegisterExchange&) = delete;

    // READ START over the given link: ignored while a run is under way;
    // otherwise resets the counters and pending flags and starts the worker
    // thread.
    void ReadStart(const LinkSettings& link);
    // READ STOP: the run ends once the ring is empty (at once while the link
    // is still opening); sleeps 50 ms.
    void ReadStop();
    // The same without the sleep, for a front on the worker's own thread.
    void RequestStop() { m_worker.RequestStop(); }
    // The write dialog's OK: address and value first, the request flag last.
    void RequestWrite(uint32_t dwAddress, uint32_t dwValue);

    bool IsWorkerAlive() const { return m_worker.IsWorkerAlive(); }
    bool IsRunning() const { return m_worker.IsRunning(); }
    bool IsRingEmpty() const { return m_worker.IsRingEmpty(); }
    void JoinWorker() { m_worker.JoinWorker(); }

    void SendReadRequest();
    void SendWriteRequest();
    // Reply handlers, given the function data and its length.
    void OnReadReply(const uint8_t* pData, int nData);
    void OnWriteReply();
    void ShowStatistics();
    // One idle pass of the request scheduler at tick dwNow.
    void RunScheduler(uint32_t dwNow);
    // ms until the scheduler next has something to do at tick dwNow.
    int MsUntilDue(uint32_t dwNow) const;

    static constexpr uint32_t REPLY_TIMEOUT_MS = 1000;
    static constexpr int MAX_REGISTERS = 1024;
    static constexpr const char* CRC_MESSAGE = "crc Error.";

    // Exchange state; shared with the UI thread where noted.
    std::atomic<uint32_t> m_dwReadAddress{0};
    std::atomic<int32_t> m_nReadQuantity{0};
    std::atomic<uint32_t> m_dwWriteAddress{0}; // written by the UI before m_bWriteRequest
    std::atomic<uint32_t> m_dwWriteValue{0};
    std::atomic<int32_t> m_bWriteRequest{0};   // release by the UI, acquire by the worker
    std::atomic<int32_t> m_bReadPending{0};
    std::atomic<uint32_t> m_dwReadTime{0};
    std::atomic<int32_t> m_bWritePending{0};
    std::atomic<uint32_t> m_dwWriteTime{0};
    std::atomic<int32_t> m_nSuccessCount{0};
    std::atomic<int32_t> m_nFailCount{0};

protected:
    // A harness without a link (fuzzing, unit tests): the exchange as in a
    // run over a link framed by byFrameMode; then bytes as the link would
    // receive them, and the requests queued meanwhile.
    void BeginOffline(uint8_t byFrameMode) { m_worker.BeginOffline(byFrameMode); }
    void ReceiveOffline(const uint8_t* pData, int nCount) { m_worker.ReceiveOffline(pData, nCount); }
    int TakeQueued(uint8_t* pOut) { return m_worker.TakeQueued(pOut); }

private:
    Variant GetVariant() const override { return {100, 0}; }
    void OnThreadProcStart() override;
    void OnThreadProcEnd() override;
    void OnBeforeOpen() override;
    void OnLinkUp() override;
    void OnReply(ReplyCheck eCheck, const ReplyView& view) override;
    int OnIdle() override;
    void OnLoopEnd() override;
    void OnLinkFailure(LinkFailure eFailure) override;

    uint32_t ParseField(int nControlId, int nBase);

    IParameterPageServices& m_services;
    CPageWorker m_worker;
    bool m_bRunOnLan = false; // the run's link; written by READ START before its thread
    // One run's scheduler state (worker thread only).
    uint32_t m_dwPeriod = 0;
    uint32_t m_dwLastReadTick = 0;
    uint16_t m_data[MAX_REGISTERS] = {};
};
