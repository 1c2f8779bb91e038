#pragma once
// The parameter page's exchange: reads a block of input registers (function 4)
// at the period the page gives, writes single registers (function 6) between
// reads, and keeps the request statistics. It reports to the page through
// IParameterPageServices as values; the page's texts come from its table.
#include "link/LinkSettings.h"
#include "link/PageExchange.h"
#include "monitor/ParameterPageServices.h"

#include <atomic>
#include <cstdint>

class CRegisterExchange : public CPageExchange {
public:
    explicit CRegisterExchange(IParameterPageServices& services);
    // Stops and joins the worker: no worker outlives the exchange.
    virtual ~CRegisterExchange();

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

    // The write the dialog asked for that the scheduler has not yet sent.
    struct WriteRequest {
        bool bPending;
        uint32_t dwAddress;
        uint32_t dwValue;
    };
    WriteRequest PendingWrite() const
    {
        const bool bPending = m_bWriteRequest.load(std::memory_order_acquire) == 1;
        return {bPending, m_dwWriteAddress.load(std::memory_order_relaxed), m_dwWriteValue.load(std::memory_order_relaxed)};
    }

    // Answered and failed requests of the run (or the last one).
    int SuccessCount() const { return m_nSuccessCount.load(); }
    int FailCount() const { return m_nFailCount.load(); }

    static constexpr uint32_t REPLY_TIMEOUT_MS = 1000;
    static constexpr int MAX_REGISTERS = 1024;

protected:
    // The scheduler and the requests, for a harness that drives them at
    // ticks of its own (with BeginOffline, ReceiveOffline and TakeQueued).
    void BeginOffline(uint8_t byFrameMode) { BeginOfflineFraming(byFrameMode); }
    // One idle pass of the request scheduler at tick dwNow.
    void RunScheduler(uint32_t dwNow);
    // ms until the scheduler next has something to do at tick dwNow.
    int MsUntilDue(uint32_t dwNow) const;
    void SendReadRequest();

    // Exchange state; the write request is shared with the UI thread.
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

    void SendWriteRequest();
    // Reply handlers, given the function data and its length.
    void OnReadReply(const uint8_t* pData, int nData);
    void OnWriteReply();
    void ReportStatistics();

    IParameterPageServices& m_services;
    bool m_bRunOnLan = false; // the run's link; written by READ START before its thread
    // One run's scheduler state (worker thread only).
    uint32_t m_dwPeriod = 0;
    uint32_t m_dwLastReadTick = 0;
    uint16_t m_data[MAX_REGISTERS] = {};
};
