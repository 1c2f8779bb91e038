#pragma once
// The firmware page, tab "Update F/W" (template 129): the image file, the
// choice of boot-loader or application download, START and STOP, and the
// progress of the download run by CFirmwareExchange on its worker thread.
#include "dialog/DialogBuilder.h"
#include "dialog/PageSupport.h"
#include "dialog/TransferMeter.h"
#include "dialog/UiCaller.h"
#include "firmware/FirmwareExchange.h"
#include "pages/FirmwarePageView.h"
#include "firmware/ReadBack.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CFirmwareDlg : public QWidget, public CFirmwarePageView {
    Q_OBJECT
public:
    explicit CFirmwareDlg(QWidget* pParent = nullptr);
    // Stops the download, releases a worker waiting in a box, joins it.
    ~CFirmwareDlg() override;

    // The open-file dialog; given the filter in its Windows form ("Binary
    // File (*.bin)|*.bin||"), returns the chosen path or "" when cancelled.
    using FileChooser = std::function<QString(const QString& strFilter)>;
    void SetFileChooser(FileChooser fn) { m_fnChooseFile = std::move(fn); }

    QWidget* Control(int nId) const { return m_controls.Item(nId); }
    CFirmwareExchange& Exchange() { return *m_pExchange; }

    // Handlers of the page's buttons.
    void OnClickedRadio();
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

    // After a download that ends with "COMPLETE UPDATE." (its box answered),
    // the board's size and CRC are read back on a thread of the page's own
    // and the result is shown in a box. Off by default.
    void SetVerifyAfterDownload(bool bVerify) { m_bVerifyAfterDownload.store(bVerify); }
    bool VerifyAfterDownload() const { return m_bVerifyAfterDownload.load(); }
    // UI thread: a read-back is under way or its result box is open.
    bool IsReadBackRunning() const { return m_bReadBackRunning; }

    // IFirmwarePageServices, from the worker or the UI thread.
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
    void OnDownloadProgressShown(uint32_t dwSent, uint32_t dwTotal) override;
    void OnBoardSilence(uint32_t dwSeconds, bool bBootLoader) override;

    // The Windows filter as Qt writes it: "Binary File (*.bin)".
    static QString QtFilter(const QString& strWindowsFilter);

signals:
    // How a download ended (a DownloadEnd and the board's status), on the UI
    // thread, before the box that tells the technician.
    void DownloadEnded(int nEnd, int nStatus);

private:
    void OnInitDialog();
    void RefreshControlsNow();
    void Enable(int nId, bool bEnable);
    // The load procedure on strPath. A load that met lines it could not take
    // as written is taken only when the technician says so; a failed load
    // keeps the image and shows its path again. False when the page is left
    // as it was before.
    bool LoadFile(const QString& strPath);
    // Waits (UI thread) until a finishing run of the last START has ended.
    void WaitForFinishingRun();
    // The enabling after a load through "...": ready to start.
    void EnableAfterLoad();
    // Puts back the status text that a silence notice replaced.
    void EndSilenceNotice();
    // The read-back after a completed download. Start, display and end on
    // the UI thread; RunReadBack is the page's read-back thread.
    void StartReadBack();
    void ShowReadBackControls();
    void RunReadBack(FirmwareFacts image);
    void OnReadBackEnded();
    // Stops a read-back and joins its thread; false when none was under way.
    bool EndReadBack();

    CDialogControls m_controls;
    CEnterEscapeFilter m_keys{this};
    CUiCaller m_caller;
    CPageBoxes m_boxes{this, m_caller};
    FileChooser m_fnChooseFile;
    // The file the process-wide image was loaded from; "" while none is.
    QString m_strImagePath;
    // The page has left its first state (only the file controls usable).
    bool m_bFileChosen = false;
    // UI thread: the rate and time left on the progress bar, and the status
    // text a notice of the board's silence stands in for while it shows.
    CTransferMeter m_meter;
    bool m_bSilenceShown = false;
    QString m_strStatusBeforeSilence;
    // The read-back: asked for (UI thread, read by the worker), due after the
    // completed download's loop end (worker to UI), and under way (UI
    // thread). m_pReadBack lives from its start until its thread is joined.
    std::atomic<bool> m_bVerifyAfterDownload{false};
    std::atomic<bool> m_bReadBackDue{false};
    bool m_bReadBackRunning = false;
    bool m_bReadBackStopped = false;
    QString m_strStatusBeforeReadBack;
    std::unique_ptr<CReadBack> m_pReadBack;
    std::thread m_readBackThread;
    // Last: destroyed first, so its worker ends while all above still exist.
    std::unique_ptr<CFirmwareExchange> m_pExchange;

public:
    // The file the page's image was loaded from; "" while none is.
    QString ImagePath() const { return m_strImagePath; }
    // The path remembered from an earlier run, shown in the path box for
    // RELOAD to load; nothing is loaded yet.
    void SetRememberedImagePath(const QString& strPath);
};
