#include "pages/FirmwarePageLogic.h"

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareTexts.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "pages/PageControls.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>

using namespace PageCtl;

namespace {

// The controls usable once a file is chosen and no run is under way, but
// for the radios and STOP, which depend on more.
constexpr std::initializer_list<int> kIdleControls = {EditPath,     ButtonBrowse, ButtonReload, StaticLoadMessage,
                                                      ButtonStart,  Progress,     StaticStatus};
// The controls a run locks.
constexpr std::initializer_list<int> kRunLocked = {EditPath,        ButtonBrowse,     ButtonReload, StaticLoadMessage,
                                                   RadioBootLoader, RadioApplication, ButtonStart};

} // namespace

CFirmwarePageLogic::CFirmwarePageLogic(IControlView& view)
    : m_view(view), m_dwLastShownMs(TickMs() - SHOW_INTERVAL_MS), m_pExchange(std::make_unique<CFirmwareExchange>(*this))
{
}

CFirmwarePageLogic::~CFirmwarePageLogic() { EndPage(); }

void CFirmwarePageLogic::EndPage()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    // A read-back ended first (it may wait for the download's worker); then
    // the destroy handler's stop flag and half-second grace, and the join.
    EndReadBack();
    m_pExchange->OnPageDestroy();
    WaitForFinishingRun();
}

void CFirmwarePageLogic::EnableAll(std::initializer_list<int> ids, bool bEnable)
{
    for (int nId : ids)
        m_view.Enable(nId, bEnable);
}

void CFirmwarePageLogic::OnInitDialog()
{
    m_view.SetCheck(RadioBootLoader, false);
    EnableAll({EditPath, ButtonBrowse, ButtonReload, StaticLoadMessage}, true);
    EnableAll({ButtonStart, RadioBootLoader, RadioApplication, ButtonStop, Progress, StaticStatus}, false);
}

bool CFirmwarePageLogic::LoadFile(const std::string& strPath)
{
    // The load runs aside, so that a No leaves image, name and texts alone.
    auto pStaged = std::make_unique<StagedLoad>();
    StageFirmwareFile(*pStaged, strPath.c_str());
    if (pStaged->result == LOAD_OK && HasLoadProblems(pStaged->stats)) {
        const std::string strProblems = DescribeLoadProblems(pStaged->stats);
        const char* szJoin = strProblems.find('\n') == std::string::npos ? " " : "\n";
        if (!MessageBoxYesNo((strProblems + szJoin + "Load this file anyway?").c_str())) {
            m_view.SetText(EditPath, m_strImagePath);
            return false;
        }
    }
    TakeStagedLoad(*pStaged);
    m_view.SetText(StaticLoadMessage, pStaged->szMessage);
    if (pStaged->result == LOAD_OK)
        m_strImagePath = strPath;
    else if (g_dwImageSize == 0)
        m_strImagePath.clear(); // a stream that proved too long leaves no image
    // The box names the file that START downloads.
    m_view.SetText(EditPath, m_strImagePath);
    return true;
}

void CFirmwarePageLogic::OnClickedBrowse()
{
    const std::string strPath = m_view.ChooseFile(ImageFileFilter(g_nDeviceKind));
    if (strPath.empty())
        return;
    m_view.SetText(EditPath, strPath);
    if (!LoadFile(strPath))
        return;
    if (const char* szMessage = DeviceNameMessage(g_szDeviceName))
        MessageBoxOk(szMessage);
    EnableAfterLoad();
}

void CFirmwarePageLogic::EnableAfterLoad()
{
    m_bFileChosen = true;
    EnableAll(kIdleControls, true);
    m_view.Enable(ButtonStop, false);
    // A boot-loader at 0x2000 (the K10's) takes no download of its own.
    m_view.Enable(RadioBootLoader, g_dwImageBase != 0x2000);
    m_view.Enable(RadioApplication, true);
    m_view.SetCheck(RadioApplication, true);
}

void CFirmwarePageLogic::OnClickedRadio(int nRadioId)
{
    // A click leaves only the clicked radio checked, even after the load
    // had checked both.
    const bool bBootLoader = nRadioId == RadioBootLoader;
    m_view.SetCheck(bBootLoader ? RadioApplication : RadioBootLoader, false);
    m_view.SetCheck(bBootLoader ? RadioBootLoader : RadioApplication, true);
    RefreshControls();
}

void CFirmwarePageLogic::OnClickedReload()
{
    if (!LoadFile(m_view.Text(EditPath)))
        return;
    // A path remembered from an earlier session is loaded by RELOAD alone:
    // the page then becomes ready as after a choice through "...".
    if (!m_bFileChosen && g_dwImageSize != 0 && !m_strImagePath.empty())
        EnableAfterLoad();
}

void CFirmwarePageLogic::SetRememberedImagePath(std::string_view szPath) { m_view.SetText(EditPath, szPath); }

void CFirmwarePageLogic::WaitForFinishingRun()
{
    // The last run may still be in its loop end or, after STOP, still
    // connecting: end it and wait, letting its calls to this page give up
    // meanwhile.
    CWorkerWait wait(m_view);
    m_pExchange->EndRun();
}

void CFirmwarePageLogic::OnClickedStart()
{
    if (g_dwImageSize != 0 && m_pExchange->IsWorkerAlive())
        WaitForFinishingRun();
    m_bReadBackDue.store(false);
    m_pExchange->Start(ChosenLink(), ProcessImage(), m_view.IsChecked(RadioBootLoader));
}

void CFirmwarePageLogic::OnClickedStop()
{
    // During a read-back the download is over: STOP ends the read-back only.
    if (m_bReadBackRunning) {
        m_bReadBackStopped = true;
        m_view.Enable(ButtonStop, false);
        m_pReadBack->Stop();
        return;
    }
    m_bReadBackDue.store(false);
    m_pExchange->Stop();
}

bool CFirmwarePageLogic::IsDownloadRunning() const
{
    // After its loop has ended a run only waits out its last pauses: STOP is
    // disabled then and there is nothing left to stop.
    if (m_bReadBackRunning)
        return false;
    const int nMode = g_nWorkMode.load();
    return (nMode == WORK_BOOT_LOADER_DOWNLOAD || nMode == WORK_APPLICATION_DOWNLOAD) && m_view.IsEnabled(ButtonStop);
}

void CFirmwarePageLogic::StopAndWait()
{
    if (EndReadBack()) {
        OnReadBackEnded();
        return;
    }
    OnClickedStop();
    // The worker leaves its loop only once the ring, the stop request in it,
    // has been written.
    WaitForFinishingRun();
}

void CFirmwarePageLogic::MessageBoxOk(const char* szText)
{
    EndMerge();
    m_view.MessageBox(szText, BoxKind::Warning);
}

void CFirmwarePageLogic::MessageBoxInfo(const char* szText)
{
    EndMerge();
    m_view.MessageBox(szText, BoxKind::Information);
}

bool CFirmwarePageLogic::MessageBoxYesNo(const char* szText)
{
    EndMerge();
    return m_view.MessageBox(szText, BoxKind::Question);
}

void CFirmwarePageLogic::OnDownloadEnd(DownloadEnd eEnd, int nStatus)
{
    // Read back once the run has gone through its loop end, after the box.
    if (eEnd == DownloadEnd::Completed && m_bVerifyAfterDownload.load())
        m_bReadBackDue.store(true);
    PostInOrder([this, eEnd, nStatus] { OnDownloadEndShown(eEnd, nStatus); });
}

void CFirmwarePageLogic::SetProgressRange(int nLower, int nUpper)
{
    // The range is set as a download begins: its rate is measured afresh.
    PostInOrder([this, nLower, nUpper] {
        m_meter.Restart();
        m_view.SetProgressRange(Progress, nLower, nUpper);
    });
}

void CFirmwarePageLogic::SetProgressPos(int nPos)
{
    if (nPos != 0) {
        // A block's position is followed by its progress event, which gives
        // the rate.
        ShowMerged([nPos](MergedShow& show) { show.pos = nPos; });
        return;
    }
    // Back at 0 (a stop, a rejection): the share alone.
    PostInOrder([this] {
        m_view.SetProgressPos(Progress, 0);
        m_view.SetText(Progress, "");
    });
}

void CFirmwarePageLogic::OnDownloadProgress(uint32_t dwSent, uint32_t dwTotal)
{
    char szText[DOWNLOAD_STATUS_SIZE];
    FormatDownloadStatus(dwSent, dwTotal, szText);
    const MergedShow::Rate rate {dwSent, dwTotal, TickMs()};
    ShowMerged([&](MergedShow& show) {
        show.status = szText;
        show.rate = rate;
    });
}

template <class Fill>
void CFirmwarePageLogic::ShowMerged(Fill fill)
{
    std::shared_ptr<MergedShow> pPost;
    {
        std::lock_guard<std::mutex> guard(m_mergeLock);
        if (!m_pOpenShow)
            m_pOpenShow = std::make_shared<MergedShow>();
        fill(*m_pOpenShow);
        if (!m_bOpenShowPosted && TickMs() - m_dwLastShownMs >= SHOW_INTERVAL_MS) {
            m_bOpenShowPosted = true;
            pPost = m_pOpenShow;
        }
    }
    // Posted outside the lock: on the UI thread the post runs at once.
    if (pPost)
        m_view.PostToUi([this, pPost] { ApplyMergedShow(pPost); });
}

void CFirmwarePageLogic::ApplyMergedShow(const std::shared_ptr<MergedShow>& pShow)
{
    MergedShow show;
    {
        std::lock_guard<std::mutex> guard(m_mergeLock);
        if (m_pOpenShow == pShow) {
            m_pOpenShow.reset();
            m_bOpenShowPosted = false;
        }
        m_dwLastShownMs = TickMs();
        show = std::move(*pShow);
    }
    // The three go to different controls, so only the newest of each counts.
    if (show.status)
        m_view.SetText(StaticStatus, *show.status);
    if (show.pos)
        m_view.SetProgressPos(Progress, *show.pos);
    if (show.rate)
        m_view.SetText(Progress, m_meter.Text(show.rate->dwSent, show.rate->dwTotal, show.rate->dwNowMs));
}

void CFirmwarePageLogic::EndMerge()
{
    std::shared_ptr<MergedShow> pHeld;
    {
        std::lock_guard<std::mutex> guard(m_mergeLock);
        if (m_pOpenShow && !m_bOpenShowPosted)
            pHeld = m_pOpenShow;
        m_pOpenShow.reset();
        m_bOpenShowPosted = false;
    }
    if (pHeld)
        m_view.PostToUi([this, pHeld] { ApplyMergedShow(pHeld); });
}

void CFirmwarePageLogic::PostInOrder(std::function<void()> fn)
{
    EndMerge();
    m_view.PostToUi(std::move(fn));
}

void CFirmwarePageLogic::OnBoardSilence(uint32_t dwSeconds, bool bBootLoader)
{
    PostInOrder([this, dwSeconds, bBootLoader] {
        if (dwSeconds == 0) {
            EndSilenceNotice();
            return;
        }
        if (!m_bSilenceShown) {
            m_bSilenceShown = true;
            m_strStatusBeforeSilence = m_view.Text(StaticStatus);
        }
        char szText[80];
        std::snprintf(szText, sizeof szText,
                      bBootLoader ? "Waiting for the boot-loader request... %u s" : "Waiting for the board's answer... %u s",
                      static_cast<unsigned>(dwSeconds));
        m_view.SetText(StaticStatus, szText);
    });
}

void CFirmwarePageLogic::EndSilenceNotice()
{
    if (!m_bSilenceShown)
        return;
    m_bSilenceShown = false;
    m_view.SetText(StaticStatus, m_strStatusBeforeSilence);
}

void CFirmwarePageLogic::SetStatusText(const char* szText)
{
    PostInOrder([this, strText = std::string(szText)] { m_view.SetText(StaticStatus, strText); });
}

void CFirmwarePageLogic::DisableStop()
{
    PostInOrder([this] { m_view.Enable(ButtonStop, false); });
}

void CFirmwarePageLogic::OnWorkMode(WorkMode eMode)
{
    // The main window's store, which the controls and the tabs read.
    g_nWorkMode.store(eMode);
}

void CFirmwarePageLogic::RefreshControls()
{
    PostInOrder([this] { RefreshControlsNow(); });
}

void CFirmwarePageLogic::RefreshControlsNow()
{
    if (m_bReadBackRunning) {
        ShowReadBackControls();
        return;
    }
    const int nMode = g_nWorkMode.load();
    // The loop end of a completed download: instead of the idle display, the
    // read-back.
    if (nMode == WORK_NONE && m_bReadBackDue.exchange(false)) {
        StartReadBack();
        return;
    }
    if (nMode == WORK_NONE) {
        // The run is over: a notice of the board's silence is no longer true.
        EndSilenceNotice();
        EnableAll(kIdleControls, true);
        m_view.Enable(ButtonStop, false);
        if (!g_bUseLan.load()) {
            m_view.Enable(RadioBootLoader, true);
            m_view.Enable(RadioApplication, true);
        } else {
            // The boot-loader is reached over the serial link only.
            m_view.Enable(RadioBootLoader, false);
            m_view.SetCheck(RadioBootLoader, false);
            m_view.Enable(RadioApplication, true);
            m_view.SetCheck(RadioApplication, true);
        }
        m_view.SetText(ButtonStart, m_view.IsChecked(RadioBootLoader) ? "Wait for Firmware Request" : "START");
        m_view.SetText(ButtonStop, "STOP");
    } else if (nMode == WORK_BOOT_LOADER_DOWNLOAD || nMode == WORK_APPLICATION_DOWNLOAD) {
        EnableAll(kRunLocked, false);
        EnableAll({ButtonStop, Progress, StaticStatus}, true);
    } else {
        // The register monitor runs: the page is not to be used.
        EnableAll(kRunLocked, false);
        EnableAll({ButtonStop, Progress, StaticStatus}, false);
    }
}

void CFirmwarePageLogic::StartReadBack()
{
    // The window keeps its link and this page from now on, as for a run.
    g_nWorkMode.store(WORK_APPLICATION_DOWNLOAD);
    m_bReadBackRunning = true;
    m_bReadBackStopped = false;
    m_strStatusBeforeReadBack = m_view.Text(StaticStatus);
    m_view.SetText(StaticStatus, kVerifying);
    ShowReadBackControls();
    m_pReadBack = std::make_unique<CReadBack>(nullptr, CReadBack::StopPoll{},
                                             [](WorkMode eMode) { g_nWorkMode.store(eMode); });
    m_readBackThread =
        std::thread(&CFirmwarePageLogic::RunReadBack, this, FirmwareFacts{g_dwImageSize, g_wImageCrc});
}

void CFirmwarePageLogic::ShowReadBackControls()
{
    EnableAll(kRunLocked, false);
    EnableAll({Progress, StaticStatus}, true);
    m_view.Enable(ButtonStop, !m_bReadBackStopped);
}

void CFirmwarePageLogic::RunReadBack(FirmwareFacts image)
{
    // The download's worker is in its last pause; its link closes first.
    m_pExchange->JoinWorker();
    const ReadBackResult result = m_pReadBack->Run(ChosenLink(), ProcessImage(), READ_BACK_DEFAULT_TIMEOUT_MS);
    if (result.eOutcome != ReadBackOutcome::Interrupted) {
        char szLine[READ_BACK_LINE_SIZE];
        BoxKind eKind = BoxKind::Warning;
        if (result.eOutcome == ReadBackOutcome::Answered) {
            if (DescribeReadBack(result.board, image, szLine))
                eKind = BoxKind::Information;
        } else {
            std::snprintf(szLine, sizeof szLine,
                          "Verify failed: no reply to the firmware information request within %u s",
                          static_cast<unsigned>(READ_BACK_DEFAULT_TIMEOUT_MS / 1000));
        }
        // The status line keeps the result once the box is answered.
        SetStatusText(szLine);
        EndMerge();
        m_view.MessageBox(szLine, eKind);
    }
    PostInOrder([this] { OnReadBackEnded(); });
}

bool CFirmwarePageLogic::EndReadBack()
{
    if (!m_readBackThread.joinable())
        return false;
    m_pReadBack->Stop();
    {
        // Its box, if one is open, gives up rather than wait for us.
        CWorkerWait wait(m_view);
        m_readBackThread.join();
    }
    m_pReadBack.reset();
    return true;
}

void CFirmwarePageLogic::OnReadBackEnded()
{
    // Also posted by a read-back that StopAndWait has already ended.
    if (!m_bReadBackRunning)
        return;
    EndReadBack();
    m_bReadBackRunning = false;
    // A read-back ended without a result leaves the download's status.
    if (m_view.Text(StaticStatus) == kVerifying)
        m_view.SetText(StaticStatus, m_strStatusBeforeReadBack);
    RefreshControlsNow();
}
