#include "dialog/FirmwareDlg.h"

#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "platform/Clock.h"
#include "res/Resource.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <string>

namespace {

const int kAllControls[] = {IDC_EDIT_PATH,    IDC_BUTTON_BROWSE,    IDC_BUTTON_RELOAD,     IDC_STATIC_LOADMSG,
                            IDC_BUTTON_START, IDC_RADIO_BOOTLOADER, IDC_RADIO_APPLICATION, IDC_PROGRESS,
                            IDC_STATIC_STATUS, IDC_BUTTON_STOP};

const char* const kVerifying = "Verifying...";

} // namespace

CFirmwareDlg::CFirmwareDlg(QWidget* pParent) : QWidget(pParent)
{
    m_controls.Build(this, *FindDialogTemplate(IDD_FIRMWARE));
    m_pExchange = std::make_unique<CFirmwareExchange>(*this);

    auto connectClick = [this](int nId, void (CFirmwareDlg::*pHandler)()) {
        connect(m_controls.ItemAs<QAbstractButton>(nId), &QAbstractButton::clicked, this, pHandler);
    };
    connectClick(IDC_RADIO_BOOTLOADER, &CFirmwareDlg::OnClickedRadio);
    connectClick(IDC_RADIO_APPLICATION, &CFirmwareDlg::OnClickedRadio);
    connectClick(IDC_BUTTON_BROWSE, &CFirmwareDlg::OnClickedBrowse);
    connectClick(IDC_BUTTON_RELOAD, &CFirmwareDlg::OnClickedReload);
    connectClick(IDC_BUTTON_START, &CFirmwareDlg::OnClickedStart);
    connectClick(IDC_BUTTON_STOP, &CFirmwareDlg::OnClickedStop);

    m_fnChooseFile = [this](const QString& strFilter) {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QtFilter(strFilter));
    };
    // The bar says how far a download is, how fast it goes and how long it
    // has left; until a download runs, the share alone.
    auto* pBar = m_controls.ItemAs<QProgressBar>(IDC_PROGRESS);
    pBar->setTextVisible(true);
    pBar->setFormat(QStringLiteral("%p %"));
    OnInitDialog();
}

CFirmwareDlg::~CFirmwareDlg()
{
    // A worker waiting in a box is let go first, a read-back ended (it may
    // wait for the download's worker); then the destroy handler's stop flag
    // and half-second grace, and the join.
    m_boxes.Shutdown();
    EndReadBack();
    m_pExchange->OnPageDestroy();
    WaitForFinishingRun();
    m_pExchange.reset();
}

void CFirmwareDlg::OnInitDialog()
{
    SetCheck(Control(IDC_RADIO_BOOTLOADER), false);
    for (int nId : {IDC_EDIT_PATH, IDC_BUTTON_BROWSE, IDC_BUTTON_RELOAD, IDC_STATIC_LOADMSG})
        Enable(nId, true);
    for (int nId : {IDC_BUTTON_START, IDC_RADIO_BOOTLOADER, IDC_RADIO_APPLICATION, IDC_BUTTON_STOP, IDC_PROGRESS,
                    IDC_STATIC_STATUS})
        Enable(nId, false);
}

void CFirmwareDlg::Enable(int nId, bool bEnable)
{
    if (QWidget* p = Control(nId))
        p->setEnabled(bEnable);
}

QString CFirmwareDlg::QtFilter(const QString& strWindowsFilter)
{
    // "name|pattern|name|pattern||": Qt reads the patterns from the name's
    // parentheses, so a name without them gets its pattern appended.
    const QStringList parts = strWindowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString strPatterns = parts[i + 1];
        strPatterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + " (" + strPatterns + ")");
    }
    return filters.join(QStringLiteral(";;"));
}

bool CFirmwareDlg::LoadFile(const QString& strPath)
{
    // The load runs aside, so that a No leaves image, name and texts alone.
    auto pStaged = std::make_unique<StagedLoad>();
    StageFirmwareFile(*pStaged, QFile::encodeName(strPath).constData());
    auto* pPathBox = m_controls.ItemAs<QLineEdit>(IDC_EDIT_PATH);
    if (pStaged->result == LOAD_OK && HasLoadProblems(pStaged->stats)) {
        const std::string strProblems = DescribeLoadProblems(pStaged->stats);
        const char* szJoin = strProblems.find('\n') == std::string::npos ? " " : "\n";
        if (!MessageBoxYesNo((strProblems + szJoin + "Load this file anyway?").c_str())) {
            pPathBox->setText(m_strImagePath);
            return false;
        }
    }
    TakeStagedLoad(*pStaged);
    m_controls.ItemAs<QLabel>(IDC_STATIC_LOADMSG)->setText(QString::fromLocal8Bit(pStaged->szMessage));
    if (pStaged->result == LOAD_OK)
        m_strImagePath = strPath;
    else if (g_dwImageSize == 0)
        m_strImagePath.clear(); // a stream that proved too long leaves no image
    // The box names the file that START downloads.
    pPathBox->setText(m_strImagePath);
    return true;
}

void CFirmwareDlg::OnClickedBrowse()
{
    const QString strPath = m_fnChooseFile(QString::fromLatin1(ImageFileFilter(g_nDeviceKind)));
    if (strPath.isEmpty())
        return;
    m_controls.ItemAs<QLineEdit>(IDC_EDIT_PATH)->setText(strPath);
    if (!LoadFile(strPath))
        return;
    if (const char* szMessage = DeviceNameMessage(g_szDeviceName))
        MessageBoxOk(szMessage);
    EnableAfterLoad();
}

void CFirmwareDlg::EnableAfterLoad()
{
    // After a load through the file dialog: ready to start.
    m_bFileChosen = true;
    for (int nId : {IDC_EDIT_PATH, IDC_BUTTON_BROWSE, IDC_BUTTON_RELOAD, IDC_STATIC_LOADMSG, IDC_BUTTON_START,
                    IDC_PROGRESS, IDC_STATIC_STATUS})
        Enable(nId, true);
    Enable(IDC_BUTTON_STOP, false);
    Enable(IDC_RADIO_BOOTLOADER, g_dwImageBase != 0x2000);
    Enable(IDC_RADIO_APPLICATION, true);
    SetCheck(Control(IDC_RADIO_APPLICATION), true);
}

void CFirmwareDlg::OnClickedRadio()
{
    // A click leaves only the clicked radio checked, even after the load
    // had checked both.
    const bool bBootLoader = sender() == Control(IDC_RADIO_BOOTLOADER);
    SetCheck(Control(bBootLoader ? IDC_RADIO_APPLICATION : IDC_RADIO_BOOTLOADER), false);
    SetCheck(Control(bBootLoader ? IDC_RADIO_BOOTLOADER : IDC_RADIO_APPLICATION), true);
    RefreshControls();
}

void CFirmwareDlg::OnClickedReload()
{
    if (!LoadFile(m_controls.ItemAs<QLineEdit>(IDC_EDIT_PATH)->text()))
        return;
    // A path remembered from an earlier session is loaded by RELOAD alone:
    // the page then becomes ready as after a choice through "...".
    if (!m_bFileChosen && g_dwImageSize != 0 && !m_strImagePath.isEmpty())
        EnableAfterLoad();
}

void CFirmwareDlg::WaitForFinishingRun()
{
    // The last run may still be in its loop end or, after STOP, still
    // connecting: end it and wait, letting its calls to this page give up
    // meanwhile.
    CUiCaller::UiWait wait(m_caller);
    m_pExchange->EndRun();
}

void CFirmwareDlg::OnClickedStart()
{
    if (g_dwImageSize != 0 && m_pExchange->IsWorkerAlive())
        WaitForFinishingRun();
    m_bReadBackDue.store(false);
    m_pExchange->Start(ChosenLink(), ProcessImage(), IsChecked(Control(IDC_RADIO_BOOTLOADER)));
}

void CFirmwareDlg::OnClickedStop()
{
    // During a read-back the download is over: STOP ends the read-back only.
    if (m_bReadBackRunning) {
        m_bReadBackStopped = true;
        Enable(IDC_BUTTON_STOP, false);
        m_pReadBack->Stop();
        return;
    }
    m_bReadBackDue.store(false);
    m_pExchange->Stop();
}

bool CFirmwareDlg::IsDownloadRunning() const
{
    // After its loop has ended a run only waits out its last pauses: STOP is
    // disabled then and there is nothing left to stop.
    if (m_bReadBackRunning)
        return false;
    const int nMode = g_nWorkMode.load();
    return (nMode == 1 || nMode == 2) && Control(IDC_BUTTON_STOP)->isEnabled();
}

void CFirmwareDlg::StopAndWait()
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

void CFirmwareDlg::MessageBoxOk(const char* szText) { m_boxes.Show(szText, BoxKind::Warning); }

void CFirmwareDlg::MessageBoxInfo(const char* szText) { m_boxes.Show(szText, BoxKind::Information); }

bool CFirmwareDlg::MessageBoxYesNo(const char* szText) { return m_boxes.Show(szText, BoxKind::Question); }

void CFirmwareDlg::OnDownloadEnd(DownloadEnd eEnd, int nStatus)
{
    // Read back once the run has gone through its loop end, after the box.
    if (eEnd == DownloadEnd::Completed && m_bVerifyAfterDownload.load())
        m_bReadBackDue.store(true);
    m_caller.Post([this, eEnd, nStatus] { emit DownloadEnded(static_cast<int>(eEnd), nStatus); });
}

void CFirmwareDlg::SetProgressRange(int nLower, int nUpper)
{
    // The range is set as a download begins: its rate is measured afresh.
    m_caller.Post([this, nLower, nUpper] {
        m_meter.Restart();
        m_controls.ItemAs<QProgressBar>(IDC_PROGRESS)->setRange(nLower, nUpper);
    });
}

void CFirmwareDlg::SetProgressPos(int nPos)
{
    m_caller.Post([this, nPos] {
        QProgressBar* pBar = m_controls.ItemAs<QProgressBar>(IDC_PROGRESS);
        // Out-of-range positions are clamped, as a Windows progress bar does.
        pBar->setValue(std::clamp(nPos, pBar->minimum(), pBar->maximum()));
        // A block's position is followed by its progress event, which gives
        // the rate; back at 0 (a stop, a rejection) the share alone.
        if (nPos == 0)
            pBar->setFormat(QStringLiteral("%p %"));
    });
}

void CFirmwareDlg::OnDownloadProgressShown(uint32_t dwSent, uint32_t dwTotal)
{
    const uint32_t dwNowMs = TickMs();
    m_caller.Post([this, dwSent, dwTotal, dwNowMs] {
        // Copied as bytes into the format: "%" followed by p, v or m is the
        // only thing Qt replaces there, and the text has none.
        m_controls.ItemAs<QProgressBar>(IDC_PROGRESS)
            ->setFormat(QString::fromStdString(m_meter.Text(dwSent, dwTotal, dwNowMs)));
    });
}

void CFirmwareDlg::OnBoardSilence(uint32_t dwSeconds, bool bBootLoader)
{
    m_caller.Post([this, dwSeconds, bBootLoader] {
        if (dwSeconds == 0) {
            EndSilenceNotice();
            return;
        }
        auto* pStatus = m_controls.ItemAs<QLabel>(IDC_STATIC_STATUS);
        if (!m_bSilenceShown) {
            m_bSilenceShown = true;
            m_strStatusBeforeSilence = pStatus->text();
        }
        pStatus->setText(bBootLoader ? QStringLiteral("Waiting for the boot-loader request... %1 s").arg(dwSeconds)
                                     : QStringLiteral("Waiting for the board's answer... %1 s").arg(dwSeconds));
    });
}

void CFirmwareDlg::EndSilenceNotice()
{
    if (!m_bSilenceShown)
        return;
    m_bSilenceShown = false;
    m_controls.ItemAs<QLabel>(IDC_STATIC_STATUS)->setText(m_strStatusBeforeSilence);
}

void CFirmwareDlg::SetStatusText(const char* szText)
{
    // Copied as bytes: Qt's shared strings would cross threads unseen.
    m_caller.Post([this, strText = std::string(szText)] {
        m_controls.ItemAs<QLabel>(IDC_STATIC_STATUS)->setText(QString::fromStdString(strText));
    });
}

void CFirmwareDlg::DisableStop()
{
    m_caller.Post([this] { Enable(IDC_BUTTON_STOP, false); });
}

void CFirmwareDlg::OnWorkMode(WorkMode eMode)
{
    // The main window's store, which the controls and the tabs read.
    g_nWorkMode.store(eMode);
}

void CFirmwareDlg::RefreshControls()
{
    m_caller.Post([this] { RefreshControlsNow(); });
}

void CFirmwareDlg::RefreshControlsNow()
{
    if (m_bReadBackRunning) {
        ShowReadBackControls();
        return;
    }
    const int nMode = g_nWorkMode.load();
    // The loop end of a completed download: instead of the idle display, the
    // read-back.
    if (nMode == 0 && m_bReadBackDue.exchange(false)) {
        StartReadBack();
        return;
    }
    if (nMode == 0) {
        // The run is over: a notice of the board's silence is no longer true.
        EndSilenceNotice();
        for (int nId : {IDC_EDIT_PATH, IDC_BUTTON_BROWSE, IDC_BUTTON_RELOAD, IDC_STATIC_LOADMSG, IDC_BUTTON_START,
                        IDC_PROGRESS, IDC_STATIC_STATUS})
            Enable(nId, true);
        Enable(IDC_BUTTON_STOP, false);
        if (!g_bUseLan.load()) {
            Enable(IDC_RADIO_BOOTLOADER, true);
            Enable(IDC_RADIO_APPLICATION, true);
        } else {
            // The boot-loader is reached over the serial link only.
            Enable(IDC_RADIO_BOOTLOADER, false);
            SetCheck(Control(IDC_RADIO_BOOTLOADER), false);
            Enable(IDC_RADIO_APPLICATION, true);
            SetCheck(Control(IDC_RADIO_APPLICATION), true);
        }
        m_controls.ItemAs<QPushButton>(IDC_BUTTON_START)
            ->setText(IsChecked(Control(IDC_RADIO_BOOTLOADER)) ? QStringLiteral("Wait for Firmware Request")
                                                               : QStringLiteral("START"));
        m_controls.ItemAs<QPushButton>(IDC_BUTTON_STOP)->setText(QStringLiteral("STOP"));
    } else if (nMode == 1 || nMode == 2) {
        for (int nId : {IDC_EDIT_PATH, IDC_BUTTON_BROWSE, IDC_BUTTON_RELOAD, IDC_STATIC_LOADMSG, IDC_RADIO_BOOTLOADER,
                        IDC_RADIO_APPLICATION, IDC_BUTTON_START})
            Enable(nId, false);
        for (int nId : {IDC_BUTTON_STOP, IDC_PROGRESS, IDC_STATIC_STATUS})
            Enable(nId, true);
    } else {
        for (int nId : kAllControls)
            Enable(nId, false);
    }
}

void CFirmwareDlg::SetRememberedImagePath(const QString& strPath)
{
    m_controls.ItemAs<QLineEdit>(IDC_EDIT_PATH)->setText(strPath);
}

void CFirmwareDlg::StartReadBack()
{
    // The window keeps its link and this page from now on, as for a run.
    g_nWorkMode.store(WORK_APPLICATION_DOWNLOAD);
    m_bReadBackRunning = true;
    m_bReadBackStopped = false;
    auto* pStatus = m_controls.ItemAs<QLabel>(IDC_STATIC_STATUS);
    m_strStatusBeforeReadBack = pStatus->text();
    pStatus->setText(QLatin1String(kVerifying));
    ShowReadBackControls();
    m_pReadBack = std::make_unique<CReadBack>(nullptr, CReadBack::StopPoll{},
                                             [](WorkMode eMode) { g_nWorkMode.store(eMode); });
    m_readBackThread = std::thread(&CFirmwareDlg::RunReadBack, this, FirmwareFacts{g_dwImageSize, g_wImageCrc});
}

void CFirmwareDlg::ShowReadBackControls()
{
    for (int nId : {IDC_EDIT_PATH, IDC_BUTTON_BROWSE, IDC_BUTTON_RELOAD, IDC_STATIC_LOADMSG, IDC_RADIO_BOOTLOADER,
                    IDC_RADIO_APPLICATION, IDC_BUTTON_START})
        Enable(nId, false);
    Enable(IDC_PROGRESS, true);
    Enable(IDC_STATIC_STATUS, true);
    Enable(IDC_BUTTON_STOP, !m_bReadBackStopped);
}

void CFirmwareDlg::RunReadBack(FirmwareFacts image)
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
        m_boxes.Show(szLine, eKind);
    }
    m_caller.Post([this] { OnReadBackEnded(); });
}

bool CFirmwareDlg::EndReadBack()
{
    if (!m_readBackThread.joinable())
        return false;
    m_pReadBack->Stop();
    {
        // Its box, if one is open, gives up rather than wait for us.
        CUiCaller::UiWait wait(m_caller);
        m_readBackThread.join();
    }
    m_pReadBack.reset();
    return true;
}

void CFirmwareDlg::OnReadBackEnded()
{
    // Also posted by a read-back that StopAndWait has already ended.
    if (!m_bReadBackRunning)
        return;
    EndReadBack();
    m_bReadBackRunning = false;
    // A read-back ended without a result leaves the download's status.
    auto* pStatus = m_controls.ItemAs<QLabel>(IDC_STATIC_STATUS);
    if (pStatus->text() == QLatin1String(kVerifying))
        pStatus->setText(m_strStatusBeforeReadBack);
    RefreshControlsNow();
}
