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
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwarePageServices.h"
#include "link/LinkSettings.h"
#include "link/PageExchange.h"

#include <atomic>
#include <cstdint>

class CFirmwareExchange : public CPageExchange {
public:
    explicit CFirmwareExchange(IFirmwarePageServices& services);
    // Stops and joins the worker: no worker outlives the exchange.
    virtual ~CFirmwareExchange();

    // START over the given link with the given image (its buffer must stay
    // as it is until the run ends): refuses with a message when the image is
    // empty (returns false); otherwise ends a run still finishing, sets the
    // work mode (1 boot-loader, 2 application), clears the technician's stop,
    // refreshes the page and starts the worker, then sleeps 50 ms.
    bool Start(const LinkSettings& link, const ImageTarget& image, bool bBootLoader);
    // A read-back after a download: the application mode's link-up and
    // information request, and nothing more. The run ends at the board's
    // first report of its firmware (the reply 0x13, or on serial a
    // boot-loader's request 0x12, which carries the same facts), given to
    // the page by OnFirmwareCompared. No download starts, no question is
    // asked, no stop request goes, and the request is sent again every
    // VERIFY_ASK_PERIOD_MS while no report comes, as a board that restarts
    // into its new application may miss the first. Refuses as START does.
    bool StartVerify(const LinkSettings& link, const ImageTarget& image);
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
    WorkMode CurrentWorkMode() const { return static_cast<WorkMode>(m_nWorkMode.load()); }
    // STOP was pressed in this run; the board's resend request not yet honoured.
    bool StopPressed() const { return m_bUserStop.load() != 0; }
    bool ResendPending() const { return m_bResend.load() != 0; }

    static constexpr int BLOCK_SIZE = 400;
    static constexpr uint32_t VERIFY_ASK_PERIOD_MS = 1000;

protected:
    // Every pause of the exchange and of START, STOP and destroy. A harness
    // that drives the handlers without a page to wait for may shorten them.
    virtual void Pause(uint32_t dwMs);
    // A harness without a link (fuzzing, unit tests): the exchange as in a
    // run over a link framed by byFrameMode, in the given work mode and with
    // the given image; then bytes as the link would receive them, and the
    // requests the exchange queued meanwhile (at most TX_RING_SIZE - 1 bytes).
    void BeginOffline(uint8_t byFrameMode, WorkMode eMode, const ImageTarget& image);

private:
    Variant GetVariant() const override { return {300, 30}; }
    void OnLinkUp() override;
    void OnReply(ReplyCheck eCheck, const ReplyView& view) override;
    int OnIdle() override;
    void OnLoopEnd() override;
    void OnLinkFailure(LinkFailure eFailure) override;
    void OnLinkLost() override;

    // Requests; each frames one unit into the ring.
    void SendInfoRequest();
    void SendBootAnswer(uint8_t byDownload);
    void SendDownloadStart();
    void SendNextBlock();
    void SendDownloadEnd();
    void SendStopRequest();
    // Reply handlers, given the function data and its length.
    void OnBootRequest(const uint8_t* pData, int nData);
    void OnInfoReply(const uint8_t* pData, int nData);
    void OnStartReply();
    void OnBlockReply();
    void OnNameReply(const uint8_t* pData, int nData);

    bool IsSerialRun() const { return m_worker.FrameMode() == FRAME_MODE_RTU; }
    void SetWorkMode(WorkMode eMode);
    // START and the read-back: the checks and the state every run starts with.
    bool BeginRun(const LinkSettings& link, const ImageTarget& image, WorkMode eMode, bool bVerify);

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
    // The run's image; its buffer is the caller's.
    ImageTarget m_image;
    std::atomic<int32_t> m_nWorkMode{WORK_NONE};
    std::atomic<int32_t> m_bResend{0};    // the board asked for the last transmission again
    std::atomic<int32_t> m_bUserStop{0};  // STOP was pressed: no download starts, no further block
    std::atomic<uint32_t> m_dwFlashAddr{0}; // flash address of the next block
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
