#pragma once
// The parameter page's exchange: reads a block of input registers (function 4)
// at the period of the page's field, writes single registers (function 6)
// between reads, and keeps the request statistics.
#include "link/PageWorker.h"
#include "link/RtuReceiver.h"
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

    // READ START: ignored while a run is under way; otherwise resets the
    // counters and pending flags and starts the worker thread.
    void ReadStart();
    // READ STOP: the run ends once the ring is empty (at once while the link
    // is still opening); sleeps 50 ms.
    void ReadStop();
    // The same without the sleep, for a front on the worker's own thread.
    void RequestStop() { m_worker.RequestStop(); }
    // The write dialog's OK: address and value first, the request flag last.
    void RequestWrite(uint32_t dwAddress, uint32_t dwValue);

    bool IsWorkerAlive() const { return m_worker.IsWorkerAlive(); }
    void JoinWorker() { m_worker.JoinWorker(); }

    void SendReadRequest();
    void SendWriteRequest();
    void OnModbusReply(const uint8_t* pReply, int nLength);
    void OnReadReply(const uint8_t* pData, int nLength);
    void OnWriteReply(const uint8_t* pData, int nLength);
    void ShowStatistics();
    // One idle pass of the request scheduler at tick dwNow.
    void RunScheduler(uint32_t dwNow);
    // The serial RTU receiver, one byte at a time.
    void RtuReceiveByte(uint8_t b);

    // ms until the scheduler next has something to do at tick dwNow.
    int MsUntilDue(uint32_t dwNow) const;

    static constexpr uint32_t REPLY_TIMEOUT_MS = 1000;
    static constexpr int MAX_REGISTERS = 1024;
    static constexpr const char* CRC_MESSAGE = "crc Error.";

private:
    CPageWorker m_worker; // before the references below, which it backs

public:
    TxRing& m_txRing;                 // the page's transmit ring
    std::atomic<int32_t>& m_bStop;    // the run ends once the ring is empty
    std::atomic<int32_t>& m_bRunning; // from READ START until the worker ends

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

private:
    Variant GetVariant() const override { return {100, 0}; }
    void OnThreadProcStart() override;
    void OnThreadProcEnd() override;
    void OnBeforeOpen() override;
    void OnLinkUp() override;
    void ResetSerialReceiver() override { m_rtuReceiver.Reset(); }
    void OnSerialByte(uint8_t b) override { RtuReceiveByte(b); }
    void OnReply(const uint8_t* pReply, int nLength) override { OnModbusReply(pReply, nLength); }
    int OnIdle(CSerialComm* pSerial, const uint8_t* pLastSent, int nLastSent) override;
    void OnLoopEnd() override;
    void OnLinkFailure(LinkFailure eFailure) override;

    uint32_t ParseField(int nControlId, int nBase);

    IParameterPageServices& m_services;
    // One run's scheduler state (worker thread only).
    uint32_t m_dwPeriod = 0;
    uint32_t m_dwLastReadTick = 0;
    CRtuReceiver m_rtuReceiver;
    uint16_t m_data[MAX_REGISTERS] = {};
};
