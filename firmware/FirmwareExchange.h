#pragma once
// The firmware page's download exchange: the requests 0x13, 0xA2, 0x16, 0x17,
// 0x18 and 0x19, the reply dispatch, the serial RTU receiver, and START, STOP
// and the page's destroy as operations that the desktop page and the command
// line both call. It reaches the page only through IFirmwarePageServices,
// whose events tell every front what happened.
//
// Threads: START, STOP and OnPageDestroy run on the caller's (UI) thread; the
// receivers, the dispatch and the handlers run on the worker thread. Page
// services are called from both, and message boxes block the worker until
// they are answered. Start() and the destructor may wait for a worker that is
// finishing, so while they run the services must not wait for the caller's
// thread.
#include "firmware/FirmwarePageServices.h"
#include "link/PageWorker.h"
#include "link/RtuReceiver.h"

#include <atomic>
#include <cstdint>

class CFirmwareExchange : private IPageWorkerHooks {
public:
    explicit CFirmwareExchange(IFirmwarePageServices& services);
    // Stops and joins the worker: no worker outlives the exchange.
    virtual ~CFirmwareExchange();
    CFirmwareExchange(const CFirmwareExchange&) = delete;
    CFirmwareExchange& operator=(const CFirmwareExchange&) = delete;

    // START: refuses with a message when no image is loaded (returns false);
    // otherwise ends a run still finishing, sets g_nWorkMode (1 boot-loader,
    // 2 application), clears m_bUserStop, refreshes the page and starts the
    // worker, then sleeps 50 ms.
    bool Start(bool bBootLoader);
    // A read-back after a download: the application mode's link-up and
    // information request, and nothing more. The run ends at the board's
    // first report of its firmware (the reply 0x13, or on serial a
    // boot-loader's request 0x12, which carries the same facts), given to
    // the page by OnFirmwareCompared. No download starts, no question is
    // asked, no stop request goes, and the request is sent again every
    // VERIFY_ASK_PERIOD_MS while no report comes, as a board that restarts
    // into its new application may miss the first. Refuses as START does.
    bool StartVerify();
    // STOP: no download starts and no further block is sent, the stop request
    // is queued, the page goes back to idle and the run ends once the ring is
    // empty (at once while the link is still opening). Sleeps about 1 s.
    void Stop();
    // The page window is going away: the run ends; the worker gets half a
    // second to leave its loop.
    void OnPageDestroy();

    // Ends a run still under way (or in its loop end) and waits for its
    // worker. The caller's services must not wait for the caller meanwhile.
    void EndRun() { EndPreviousRun(); }

    // The run's state, shared with the fronts.
    bool IsWorkerAlive() const { return m_worker.IsWorkerAlive(); }
    void JoinWorker() { m_worker.JoinWorker(); }

    // Requests; each frames one unit into m_txRing.
    void SendInfoRequest();
    void SendBootAnswer(uint8_t byDownload);
    void SendDownloadStart();
    void SendNextBlock();
    void SendDownloadEnd();
    void SendStopRequest();

    // One complete reply: the whole RTU frame on serial, the body after the
    // MBAP header on Ethernet. Checks it and acts on its function code.
    void OnFirmwareReply(const uint8_t* pReply, int nLength);
    // Reply handlers, given the function data and its length.
    void OnBootRequest(const uint8_t* pData, int nData);
    void OnInfoReply(const uint8_t* pData, int nData);
    void OnStartReply();
    void OnBlockReply();
    void OnNameReply(const uint8_t* pData, int nData);

    // The serial RTU receiver, one byte at a time; its flag byte is
    // g_byRtuRxState. ResetRtuReceiver clears its counters (the worker does it
    // before every serial run, together with the flags).
    void RtuReceiveByte(uint8_t b);
    void ResetRtuReceiver() { m_rtuReceiver.Reset(); }

    static constexpr int BLOCK_SIZE = 400;
    static constexpr uint32_t VERIFY_ASK_PERIOD_MS = 1000;
    static constexpr const char* CRC_MESSAGE = "Error Frame.";

private:
    CPageWorker m_worker; // before the references below, which it backs

public:
    TxRing& m_txRing;                   // the page's transmit ring
    std::atomic<int32_t>& m_bStop;      // the run ends once the ring is empty
    std::atomic<int32_t>& m_bRunning;   // from START until the worker ends
    std::atomic<int32_t> m_bResend{0};    // the board asked for the last transmission again
    std::atomic<int32_t> m_bUserStop{0};  // STOP was pressed: no download starts, no further block
    std::atomic<uint32_t> m_dwFlashAddr{0}; // flash address of the next block

protected:
    // Every pause of the exchange and of START, STOP and destroy. A harness
    // that drives the handlers without a page to wait for may shorten them.
    virtual void Pause(uint32_t dwMs);
    void ResetSerialReceiver() override { ResetRtuReceiver(); }

private:
    Variant GetVariant() const override { return {300, 30}; }
    void OnLinkUp() override;
    void OnSerialByte(uint8_t b) override { RtuReceiveByte(b); }
    void OnReply(const uint8_t* pReply, int nLength) override { OnFirmwareReply(pReply, nLength); }
    int OnIdle(CSerialComm* pSerial, const uint8_t* pLastSent, int nLastSent) override;
    void OnLoopEnd() override;
    void OnLinkFailure(LinkFailure eFailure) override;
    void OnLinkLost() override;

    bool CompareFirmware(const uint8_t* pData);
    // Reports the board's silence when due; the milliseconds until the next
    // report, or NO_DEADLINE.
    int ReportSilence();
    void OnVerifyReply(uint8_t byFunction, const uint8_t* pData, int nData);
    // Reports how the download ended; the first report of a run counts.
    void EndDownload(DownloadEnd eEnd, int nStatus);
    void StopPath();
    // Asks a worker that is still alive to end, and waits for it.
    void EndPreviousRun();

    IFirmwarePageServices& m_services;
    CRtuReceiver m_rtuReceiver;
    std::atomic<bool> m_bEndReported{false};
    // When the link came up, whether the board has answered since, and the
    // seconds of silence last reported.
    std::atomic<uint32_t> m_dwLinkUpAt{0};
    std::atomic<bool> m_bBoardAnswered{false};
    std::atomic<uint32_t> m_dwSilenceShown{0};
    // An answer to a boot-loader request has been queued this run.
    std::atomic<bool> m_bBootAnswerQueued{false};
    // The run is a read-back (StartVerify), and whether the board has answered it.
    std::atomic<bool> m_bVerifyRun{false};
    std::atomic<bool> m_bVerifyAnswered{false};
    std::atomic<uint32_t> m_dwVerifyAskedAt{0};
};
