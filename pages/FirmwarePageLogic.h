#pragma once
// The firmware page's decisions, over any front's controls: which controls
// are usable in each state, the file choice and load, RELOAD, START and STOP,
// the exchange's outcomes on the bar, the status line and the boxes, and the
// read-back of the board's firmware after a completed download. The front
// builds the controls, hands the clicks here and serves IControlView.
#include "firmware/FirmwareExchange.h"
#include "firmware/ReadBack.h"
#include "pages/ControlView.h"
#include "pages/FirmwarePageView.h"
#include "pages/TransferMeter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CFirmwarePageLogic : public CFirmwarePageView {
public:
    // view must outlive the logic; nothing is asked of it before OnInitDialog.
    explicit CFirmwarePageLogic(IControlView& view);
    // Ends the page (EndPage) if its front has not.
    ~CFirmwarePageLogic() override;
    CFirmwarePageLogic(const CFirmwarePageLogic&) = delete;
    CFirmwarePageLogic& operator=(const CFirmwarePageLogic&) = delete;

    CFirmwareExchange& Exchange() { return *m_pExchange; }

    // The controls' first state: only the file controls usable.
    void OnInitDialog();
    // Handlers of the page's buttons; nRadioId is the radio clicked.
    void OnClickedRadio(int nRadioId);
    void OnClickedBrowse();
    void OnClickedReload();
    void OnClickedStart();
    void OnClickedStop();

    // A download is under way and STOP can end it. Not during a read-back:
    // it writes nothing to the board, and the page's end ends it.
    bool IsDownloadRunning() const;
    // STOP, then waits until the run has ended: its stop request has been
    // written before the link closed. For the window closing. A read-back is
    // ended and waited for.
    void StopAndWait();
    // The page is going away: a read-back is ended, the run gets the destroy
    // handler's grace and its worker is joined. The front's view has given up
    // its worker calls for good before (its boxes closed), so none waits for
    // the UI thread. Nothing is asked of the view afterwards.
    void EndPage();

    // After a download that ends with "COMPLETE UPDATE." (its box answered),
    // the board's size and CRC are read back on a thread of the page's own
    // and the result is shown in a box. Off by default.
    void SetVerifyAfterDownload(bool bVerify) { m_bVerifyAfterDownload.store(bVerify); }
    bool VerifyAfterDownload() const { return m_bVerifyAfterDownload.load(); }
    // UI thread: a read-back is under way or its result box is open.
    bool IsReadBackRunning() const { return m_bReadBackRunning; }

    // The file the page's image was loaded from; "" while none is.
    const std::string& ImagePath() const { return m_strImagePath; }
    // The path remembered from an earlier run, shown in the path box for
    // RELOAD to load; nothing is loaded yet.
    void SetRememberedImagePath(std::string_view szPath);

    // IFirmwarePageServices and the page view's boxes, from the worker or the
    // UI thread.
    void MessageBoxOk(const char* szText) override;
    void MessageBoxInfo(const char* szText) override;
    bool MessageBoxYesNo(const char* szText) override;
    void SetProgressRange(int nLower, int nUpper) override;
    void SetProgressPos(int nPos) override;
    void SetStatusText(const char* szText) override;
    void DisableStop() override;
    void RefreshControls() override;
    void OnWorkMode(WorkMode eMode) override;
    void OnDownloadEnd(DownloadEnd eEnd, int nStatus) override;
    void OnDownloadProgress(uint32_t dwSent, uint32_t dwTotal) override;
    void OnBoardSilence(uint32_t dwSeconds, bool bBootLoader) override;

    static constexpr const char* kVerifying = "Verifying...";
    // The least time between two shows of a download's blocks.
    static constexpr uint32_t SHOW_INTERVAL_MS = 40;

protected:
    // UI thread: how a download ended, before the box that tells the
    // technician (for a front that reports it further).
    virtual void OnDownloadEndShown(DownloadEnd /*eEnd*/, int /*nStatus*/) {}

private:
    void RefreshControlsNow();
    void EnableAll(std::initializer_list<int> ids, bool bEnable);
    // The load procedure on szPath. A load that met lines it could not take
    // as written is taken only when the technician says so; a failed load
    // keeps the image and shows its path again. False when the page is left
    // as it was before.
    bool LoadFile(const std::string& strPath);
    // Waits (UI thread) until a finishing run of the last START has ended.
    void WaitForFinishingRun();
    // The enabling after a load through "...": ready to start.
    void EnableAfterLoad();
    // Puts back the status text that a silence notice replaced.
    void EndSilenceNotice();
    // What a download shows for each block (status line, bar, rate) merges
    // into one post, and a new post goes no sooner than SHOW_INTERVAL_MS
    // after the UI thread took the last: a link faster than the screen costs
    // a repaint per frame of the screen, not one per block. Each other
    // event, and each box, first posts what is held, so the page still
    // shows its events in their order and a download's end shows its last
    // block.
    struct MergedShow {
        std::optional<std::string> status;
        std::optional<int> pos;
        struct Rate {
            uint32_t dwSent, dwTotal, dwNowMs;
        };
        std::optional<Rate> rate;
    };
    template <class Fill>
    void ShowMerged(Fill fill);
    void ApplyMergedShow(const std::shared_ptr<MergedShow>& pShow);
    // Posts what is held and starts a new merge.
    void EndMerge();
    void PostInOrder(std::function<void()> fn);
    // The read-back after a completed download. Start, display and end on
    // the UI thread; RunReadBack is the page's read-back thread.
    void StartReadBack();
    void ShowReadBackControls();
    void RunReadBack(FirmwareFacts image);
    void OnReadBackEnded();
    // Stops a read-back and joins its thread; false when none was under way.
    bool EndReadBack();

    IControlView& m_view;
    // The file the process-wide image was loaded from; "" while none is.
    std::string m_strImagePath;
    // The page has left its first state (only the file controls usable).
    bool m_bFileChosen = false;
    bool m_bEnded = false;
    // UI thread: the rate and time left on the progress bar, and the status
    // text a notice of the board's silence stands in for while it shows.
    CTransferMeter m_meter;
    bool m_bSilenceShown = false;
    std::string m_strStatusBeforeSilence;
    // The show that takes the newest values, held or posted, until the UI
    // thread takes it or another event ends the merge; and when the UI
    // thread last took one.
    std::mutex m_mergeLock;
    std::shared_ptr<MergedShow> m_pOpenShow;
    bool m_bOpenShowPosted = false;
    uint32_t m_dwLastShownMs;
    // The read-back: asked for (UI thread, read by the worker), due after the
    // completed download's loop end (worker to UI), and under way (UI
    // thread). m_pReadBack lives from its start until its thread is joined.
    std::atomic<bool> m_bVerifyAfterDownload{false};
    std::atomic<bool> m_bReadBackDue{false};
    bool m_bReadBackRunning = false;
    bool m_bReadBackStopped = false;
    std::string m_strStatusBeforeReadBack;
    std::unique_ptr<CReadBack> m_pReadBack;
    std::thread m_readBackThread;
    // Last: destroyed first, so its worker ends while all above still exist.
    std::unique_ptr<CFirmwareExchange> m_pExchange;
};
