#include "dialog/QuillmarkDlg.h"

#include "dialog/AboutDlg.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/SelectDlg.h"
#include "dialog/TabCtrl.h"
#include "dialog/TraceWnd.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "link/DottedQuad.h"
#include "pages/LinkChoice.h"
#include "platform/PortList.h"
#include "res/AppIcon.h"
#include "res/Resource.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>

#include <cstdio>

#ifndef QM_DEFAULT_DEVICE_IP
#define QM_DEFAULT_DEVICE_IP "192.168.0.100"
#endif

std::atomic<int32_t> g_bComPortFound{0};

namespace {

// The remembered values' keys in the settings store.
const char* const kKeyLink = "link"; // "serial" or "lan"
const char* const kKeyPort = "serialPort"; // the device path
const char* const kKeyDeviceIp = "deviceIp"; // dotted
const char* const kKeyImagePath = "imagePath";
const char* const kKeyVerify = "verifyAfterDownload"; // "1" or "0"

} // namespace

uint32_t DefaultDeviceIp()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(QM_DEFAULT_DEVICE_IP, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return 0;
    return ((a & 0xFF) << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF);
}

CQuillmarkDlg::CQuillmarkDlg(IPortSource& ports, QWidget* pParent) : QDialog(pParent), m_ports(ports)
{
    // A fixed frame with caption, close and minimize boxes; a window of its
    // own so that it shows in the taskbar.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_controls.Build(this, *FindDialogTemplate(IDD_QUILLMARK_DIALOG));
    setFixedSize(m_controls.DialogSize());
    setWindowIcon(AppIcon());

    m_pComboPort = m_controls.ItemAs<QComboBox>(IDC_COMBO_PORT);
    m_pIpAddress = m_controls.ItemAs<CIpAddressCtrl>(IDC_IPADDRESS);
    m_pTab = m_controls.ItemAs<CTabCtrl>(IDC_TAB);

    connect(m_controls.ItemAs<QRadioButton>(IDC_RADIO_SERIAL), &QRadioButton::clicked, this,
            &CQuillmarkDlg::OnClickedRadioSerial);
    connect(m_controls.ItemAs<QRadioButton>(IDC_RADIO_LAN), &QRadioButton::clicked, this,
            &CQuillmarkDlg::OnClickedRadioLan);
    connect(m_pComboPort, &QComboBox::activated, this, &CQuillmarkDlg::OnSelchangeComboPort);
    connect(m_pIpAddress, &CIpAddressCtrl::FieldChanged, this, &CQuillmarkDlg::OnFieldchangedIpAddress);
    // The technician's own choices are kept as they are made, so that a
    // crash loses none of them.
    connect(m_pComboPort, &QComboBox::activated, this,
            [this](int nIndex) { Remember(kKeyPort, m_pComboPort->itemData(nIndex).toString()); });
    connect(m_pIpAddress, &CIpAddressCtrl::FieldChanged, this,
            [this] { Remember(kKeyDeviceIp, QString::fromStdString(FormatDottedQuad(g_dwDeviceIp.load()))); });
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_COMFIND), &QPushButton::clicked, this,
            &CQuillmarkDlg::OnClickedComFind);
    m_pTab->SetSelChangingHandler([this] { return OnSelchangingTab(); });
    connect(m_pTab, &CTabCtrl::SelChange, this, &CQuillmarkDlg::OnSelchangeTab);

    m_fnRunSelect = [this](int& nDevice) {
        CSelectDlg dlg(this);
        const bool bOk = dlg.exec() == QDialog::Accepted;
        nDevice = dlg.m_nDevice;
        return bOk;
    };
}

void CQuillmarkDlg::SetSettings(std::unique_ptr<QSettings> pSettings) { m_pSettings = std::move(pSettings); }

void CQuillmarkDlg::SetTraceFeed(CTraceFeed& feed, bool bShowAtStart)
{
    delete m_pTraceWnd;
    m_pTraceWnd = new CTraceWnd(feed, this);
    m_bTraceAtStart = bShowAtStart;
}

void CQuillmarkDlg::ShowTraceWindow(bool bShow)
{
    if (!m_pTraceWnd)
        return;
    if (!bShow) {
        m_pTraceWnd->hide();
        return;
    }
    if (!m_pTraceWnd->isVisible())
        m_pTraceWnd->PlaceBeside(this);
    m_pTraceWnd->show();
    m_pTraceWnd->raise();
}

void CQuillmarkDlg::SetVerifyAfterDownload(bool bOn)
{
    if (m_pFirmwarePage)
        m_pFirmwarePage->SetVerifyAfterDownload(bOn);
    Remember(kKeyVerify, bOn ? QStringLiteral("1") : QStringLiteral("0"));
}

void CQuillmarkDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (m_bTraceAtStart && !pEvent->spontaneous()) {
        m_bTraceAtStart = false;
        // Once this window has its place on the screen, so that the trace
        // goes beside it.
        QTimer::singleShot(0, this, [this] { ShowTraceWindow(true); });
    }
}

CQuillmarkDlg::~CQuillmarkDlg()
{
    // The pages end their workers before anything else of the window goes.
    m_pCurPage = nullptr;
    delete m_pParameterPage;
    delete m_pFirmwarePage;
}

bool CQuillmarkDlg::OnInitDialog()
{
    g_nWorkMode.store(0);
    InitControls();
    return true;
}

int CQuillmarkDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CQuillmarkDlg::InitControls()
{
    int nDevice = 0;
    const bool bOk = m_fnRunSelect ? m_fnRunSelect(nDevice) : false;
    ApplyDeviceSelection(bOk, nDevice);

    const int W = m_pTab->width();
    const int H = m_pTab->height();
    m_pFirmwarePage = new CFirmwareDlg(m_pTab);
    m_pFirmwarePage->setGeometry(5, 25, W - 10, H - 30);
    m_pFirmwarePage->show();
    m_pCurPage = m_pFirmwarePage;
    m_pParameterPage = new CParameterDlg(m_pTab);
    m_pParameterPage->setGeometry(5, 25, W - 10, H - 30);
    m_pParameterPage->hide();

    m_pTab->DeleteAllItems();
    m_pTab->InsertItem(0, QStringLiteral("Update F/W"));
    m_pTab->InsertItem(1, QStringLiteral("Parameter"));
    m_pTab->SetCurSel(0);

    SetCheck(Control(IDC_RADIO_SERIAL), true);
    m_pIpAddress->SetAddress(DefaultDeviceIp());
    uint32_t dwAddress = 0;
    m_pIpAddress->GetAddress(dwAddress);
    g_dwDeviceIp.store(dwAddress);

    if (FindComPorts()) {
        OnSelchangeComboPort();
        SetCheck(Control(IDC_RADIO_SERIAL), true);
        SetCheck(Control(IDC_RADIO_LAN), false);
    } else {
        SetCheck(Control(IDC_RADIO_LAN), true);
        SetCheck(Control(IDC_RADIO_SERIAL), false);
    }
    ApplyRememberedSettings();
    UpdateTransportControls();
}

void CQuillmarkDlg::ApplyRememberedSettings()
{
    if (!m_pSettings)
        return;
    const QString strLink = m_pSettings->value(kKeyLink).toString();
    const QString strPort = m_pSettings->value(kKeyPort).toString();
    const QString strDeviceIp = m_pSettings->value(kKeyDeviceIp).toString();
    const QString strImagePath = m_pSettings->value(kKeyImagePath).toString();
    // A store that does not read whole (a file damaged or not the program's)
    // is taken as none: the defaults stay, and the next choice writes it anew.
    if (m_pSettings->status() != QSettings::NoError)
        return;

    // The port, where the system still lists it.
    const int nPort = strPort.isEmpty() ? -1 : m_pComboPort->findData(strPort);
    if (nPort >= 0) {
        m_pComboPort->setCurrentIndex(nPort);
        OnSelchangeComboPort();
    }
    // Serial only on that port; else the default's choice by the ports found.
    if (strLink == QLatin1String("lan") || (strLink == QLatin1String("serial") && nPort >= 0)) {
        const bool bLan = strLink == QLatin1String("lan");
        SetCheck(Control(IDC_RADIO_LAN), bLan);
        SetCheck(Control(IDC_RADIO_SERIAL), !bLan);
    }
    uint32_t dwAddress = 0;
    if (ParseDottedQuad(strDeviceIp.toStdString(), dwAddress)) {
        m_pIpAddress->SetAddress(dwAddress);
        g_dwDeviceIp.store(dwAddress);
    }
    if (!strImagePath.isEmpty())
        m_pFirmwarePage->SetRememberedImagePath(strImagePath);
    m_pFirmwarePage->SetVerifyAfterDownload(m_pSettings->value(kKeyVerify).toString() == QLatin1String("1"));
}

void CQuillmarkDlg::Remember(const char* szKey, const QString& strValue)
{
    if (m_pSettings)
        m_pSettings->setValue(QLatin1String(szKey), strValue);
}

bool CQuillmarkDlg::FindComPorts()
{
    int nAdded = 0;
    for (const std::string& strPort : m_ports.ListPorts()) {
        // The box shows the port's name; the device path rides along. A
        // device elsewhere than in /dev itself (a pseudo-terminal given on
        // the command line) shows its whole path: "5" would say nothing.
        const QString strPath = QString::fromStdString(strPort);
        const QFileInfo info(strPath);
        const bool bWhole = strPath.contains(QLatin1Char('/')) && info.path() != QLatin1String("/dev");
        m_pComboPort->addItem(bWhole ? strPath : info.fileName(), strPath);
        ++nAdded;
    }
    if (m_pComboPort->count() > 0)
        m_pComboPort->setCurrentIndex(0);
    g_bComPortFound.store(nAdded > 0 ? 1 : 0);
    return nAdded > 0;
}

void CQuillmarkDlg::UpdateTransportControls()
{
    if (g_nWorkMode.load() != 0) {
        for (int nId : {IDC_RADIO_SERIAL, IDC_RADIO_LAN, IDC_COMBO_PORT, IDC_IPADDRESS})
            Control(nId)->setEnabled(false);
        // The run keeps its link: a radio clicked meanwhile gets its check
        // mark back on that link, which the next run uses too.
        const bool bLan = g_bUseLan.load() != 0;
        SetCheck(Control(IDC_RADIO_LAN), bLan);
        SetCheck(Control(IDC_RADIO_SERIAL), !bLan);
        return;
    }
    const bool bFound = g_bComPortFound.load() == 1;
    Control(IDC_RADIO_SERIAL)->setEnabled(bFound);
    Control(IDC_COMBO_PORT)->setEnabled(bFound);
    Control(IDC_RADIO_LAN)->setEnabled(true);
    if (IsChecked(Control(IDC_RADIO_SERIAL))) {
        Control(IDC_COMBO_PORT)->setEnabled(true);
        Control(IDC_IPADDRESS)->setEnabled(false);
        g_bUseLan.store(0);
    } else {
        Control(IDC_COMBO_PORT)->setEnabled(false);
        Control(IDC_IPADDRESS)->setEnabled(true);
        g_bUseLan.store(1);
    }
}

void CQuillmarkDlg::OnClickedRadioSerial()
{
    UpdateTransportControls();
    if (g_nWorkMode.load() == 0)
        Remember(kKeyLink, g_bUseLan.load() ? QStringLiteral("lan") : QStringLiteral("serial"));
}

void CQuillmarkDlg::OnClickedRadioLan() { OnClickedRadioSerial(); }

void CQuillmarkDlg::OnSelchangeComboPort()
{
    const int nIndex = m_pComboPort->currentIndex();
    if (nIndex < 0)
        return;
    // COMn names give n in g_nComPort; the link opens the device by its path.
    SelectComPort(m_pComboPort->itemData(nIndex).toString().toLocal8Bit().constData());
}

void CQuillmarkDlg::OnFieldchangedIpAddress()
{
    uint32_t dwAddress = 0;
    m_pIpAddress->GetAddress(dwAddress);
    g_dwDeviceIp.store(dwAddress);
}

void CQuillmarkDlg::OnClickedComFind()
{
    m_pComboPort->clear();
    if (FindComPorts())
        OnSelchangeComboPort();
    else
        Control(IDC_COMBO_PORT)->setEnabled(false);
    UpdateTransportControls();
}

bool CQuillmarkDlg::OnSelchangingTab() { return g_nWorkMode.load() != 0; }

void CQuillmarkDlg::OnSelchangeTab()
{
    if (m_pCurPage) {
        m_pCurPage->hide();
        m_pCurPage = nullptr;
    }
    switch (m_pTab->GetCurSel()) {
    case 0: m_pCurPage = m_pFirmwarePage; break;
    case 1: m_pCurPage = m_pParameterPage; break;
    default: break;
    }
    if (m_pCurPage)
        m_pCurPage->show();
}

void CQuillmarkDlg::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}

void CQuillmarkDlg::FillWindowMenu(QMenu& menu)
{
    const QString strAbout = QString::fromUtf8(LoadResString(IDS_ABOUTBOX));
    if (!strAbout.isEmpty())
        menu.addAction(strAbout, this, &CQuillmarkDlg::OnAbout);
    menu.addSeparator();
    if (m_pTraceWnd) {
        QAction* pTrace = menu.addAction(QStringLiteral("Trace"));
        pTrace->setCheckable(true);
        pTrace->setChecked(m_pTraceWnd->isVisible());
        connect(pTrace, &QAction::toggled, this, &CQuillmarkDlg::ShowTraceWindow);
    }
    if (m_pFirmwarePage) {
        QAction* pVerify = menu.addAction(QStringLiteral("Verify after download"));
        pVerify->setCheckable(true);
        pVerify->setChecked(m_pFirmwarePage->VerifyAfterDownload());
        connect(pVerify, &QAction::toggled, this, &CQuillmarkDlg::SetVerifyAfterDownload);
    }
}

void CQuillmarkDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // Window managers give no system menu to extend; its items live here.
    QMenu menu(this);
    FillWindowMenu(menu);
    menu.exec(pEvent->globalPos());
}

bool CQuillmarkDlg::CanClose()
{
    // A download cut off unseen leaves the board erased and half written:
    // the stop request must reach it before the link closes.
    if (m_pFirmwarePage && m_pFirmwarePage->IsDownloadRunning()) {
        if (!ExecMessageBox(this, QStringLiteral("A download is running. Stop it and close?"), BoxKind::Question))
            return false;
        m_pFirmwarePage->StopAndWait();
    }
    if (m_pParameterPage && m_pParameterPage->IsMonitorRunning()) {
        if (!ExecMessageBox(this, QStringLiteral("The monitor is running. Stop it and close?"), BoxKind::Question))
            return false;
        m_pParameterPage->StopAndWait();
    }
    return true;
}

void CQuillmarkDlg::closeEvent(QCloseEvent* pEvent)
{
    if (!CanClose()) {
        pEvent->ignore();
        return;
    }
    // The image's path is known to the page only; a run that loaded none
    // keeps the one remembered before.
    if (m_pFirmwarePage && !m_pFirmwarePage->ImagePath().isEmpty())
        Remember(kKeyImagePath, m_pFirmwarePage->ImagePath());
    if (m_pSettings)
        m_pSettings->sync();
    QDialog::closeEvent(pEvent);
}
