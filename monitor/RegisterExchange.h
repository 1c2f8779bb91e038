#pragma once
// The parameter page's exchange: reads a block of input registers (function 4)
// at the period of the page's field, writes single registers (function 6)
// between reads, and keeps the request statistics.
#include "link/PageWorker.h"
#include "monitor/ParameterPageServices.h"

#include <atomic>
#include <cstdint>

class CRegisterExchange : public CPageWorker {
public:
    explicit CRegisterExchange(IParameterPageServices& services) : m_services(services) {}
    ~CRegisterExchange() override;

    // READ START: ignored while a run is under way; otherwise resets the
    // counters and pending flags and starts the worker thread.
    void ReadStart();
    // READ STOP: raises the stop flag; the run ends once the ring is empty.
    void ReadStop();
    // The write dialog's OK: address and value first, the request flag last.
    void RequestWrite(uint32_t dwAddress, uint32_t dwValue);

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
    Variant GetVariant() const override { return {100, 0, false}; }
    void OnThreadProcStart() override;
    void OnThreadProcEnd() override;
    void OnBeforeOpen() override;
    void OnLinkUp() override;
    void ResetSerialReceiver() override;
    void OnSerialByte(uint8_t b) override { RtuReceiveByte(b); }
    void OnReply(const uint8_t* pReply, int nLength) override { OnModbusReply(pReply, nLength); }
    bool OnIdle(CSerialComm* pSerial, const uint8_t* pLastSent, int nLastSent) override;
    void OnLoopEnd() override;
    void OnLinkFailure(LinkFailure eFailure) override;

private:
    uint32_t ParseField(int nControlId, int nBase);

    IParameterPageServices& m_services;
    std::atomic<int32_t> m_bEndRun{0}; // the page is going away: no stop is forgotten
    // One run's scheduler state (worker thread only).
    uint32_t m_dwPeriod = 0;
    uint32_t m_dwLastReadTick = 0;
    // The serial receiver's frame (worker thread only).
    uint8_t m_nRecvBuff[2048] = {};
    int m_nRecvCount = 0;
    int m_nDataCount = 0;
    int m_nCrcCount = 0;
    int m_nDataLength = 0;
    uint16_t m_data[MAX_REGISTERS] = {};
};
