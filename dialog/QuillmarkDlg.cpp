/*
 * Builds the main window from its dialog template, connects the widgets to the handlers of
 * CMainWindowLogic and swaps the two pages when the tab changes. The constructor makes the frame
 * and the link controls; the pages come later, in OnInitDialog, which DoModal runs before it
 * enters the modal loop. Until then the page pointers are null, which the window menu and the tab
 * handler allow for. The destructor takes the pages down first, while the rest of the window still
 * exists.
 */
#include "dialog/QuillmarkDlg.h"

#include "dialog/AboutDlg.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QtSettingsStore.h"
#include "dialog/SelectDlg.h"
#include "dialog/TabCtrl.h"
#include "dialog/TraceWnd.h"
#include "res/AppIcon.h"
#include "res/Resource.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>

#include <cstdio>

#ifndef QM_DEFAULT_DEVICE_IP
#define QM_DEFAULT_DEVICE_IP "192.168.0.100"
#endif

uint32_t DefaultDeviceIp()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(QM_DEFAULT_DEVICE_IP, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return 0;
    return ((a & 0xFF) << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF);
}

CQuillmarkDlg::CQuillmarkDlg(IPortSource& ports, QWidget* pParent)
    : QDialog(pParent), CMainWindowLogic(m_view, ports)
{
    // A fixed frame with caption, close and minimize boxes; a window of its
    // own so that it shows in the taskbar.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_controls.Build(this, *FindDialogTemplate(IDD_QUILLMARK_DIALOG));
    setFixedSize(m_controls.DialogSize());
    setWindowIcon(AppIcon());

    // Found by template id, so these lookups and the connects below must come after Build has made
    // the widgets.
    m_pComboPort = m_controls.ItemAs<QComboBox>(IDC_COMBO_PORT);
    m_pTab = m_controls.ItemAs<CTabCtrl>(IDC_TAB);

    connect(m_controls.ItemAs<QRadioButton>(IDC_RADIO_SERIAL), &QRadioButton::clicked, this,
            [this] { OnClickedRadio(IDC_RADIO_SERIAL); });
    connect(m_controls.ItemAs<QRadioButton>(IDC_RADIO_LAN), &QRadioButton::clicked, this,
            [this] { OnClickedRadio(IDC_RADIO_LAN); });
    connect(m_pComboPort, &QComboBox::activated, this, [this] { OnSelchangeComboPort(); });
    connect(m_controls.ItemAs<CIpAddressCtrl>(IDC_IPADDRESS), &CIpAddressCtrl::FieldChanged, this,
            [this] { OnFieldchangedIpAddress(); });
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_COMFIND), &QPushButton::clicked, this,
            [this] { OnClickedComFind(); });
    m_pTab->SetSelChangingHandler([this] { return OnSelchangingTab(); });
    connect(m_pTab, &CTabCtrl::SelChange, this, &CQuillmarkDlg::OnSelchangeTab);

    // The default runner, which SetSelectRunner replaces. nDevice is filled in after a cancel too;
    // only the return value tells the two apart.
    m_fnRunSelect = [this](int& nDevice) {
        CSelectDlg dlg(this);
        const bool bOk = dlg.exec() == QDialog::Accepted;
        nDevice = dlg.m_nDevice;
        return bOk;
    };
}

void CQuillmarkDlg::SetSettings(std::unique_ptr<QSettings> pSettings)
{
    // The window owns the store and the logic gets a plain pointer, so the pointer must be handed
    // over again whenever the store is replaced. A null pSettings leaves the logic without a
    // store.
    m_pSettings = pSettings ? std::make_unique<CQtSettingsStore>(std::move(pSettings)) : nullptr;
    SetSettingsStore(m_pSettings.get());
}

void CQuillmarkDlg::SetTraceFeed(CTraceFeed& feed, bool bShowAtStart)
{
    // A second call replaces the earlier window. The new one is a child of this dialog, so Qt
    // deletes it along with the dialog.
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
    // A trace window already on screen stays where it is; a hidden one is placed anew.
    if (!m_pTraceWnd->isVisible())
        m_pTraceWnd->PlaceBeside(this);
    m_pTraceWnd->show();
    m_pTraceWnd->raise();
}

void CQuillmarkDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // Spontaneous show events come from the window system, as when a minimized window is restored.
    // Clearing the flag limits the automatic opening to the first show.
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
    // The logic lets go of the pages before they are deleted. As children of the tab control they
    // would otherwise live until the QWidget destructor, when members such as m_view are already
    // gone.
    SetPages(nullptr, nullptr);
    delete m_pParameterPage;
    delete m_pFirmwarePage;
}

bool CQuillmarkDlg::OnInitDialog()
{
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
    // The selection dialog runs before the window shows its pages.
    int nDevice = 0;
    // Without a runner the selection counts as cancelled, with device 0.
    const bool bOk = m_fnRunSelect ? m_fnRunSelect(nDevice) : false;
    CMainWindowLogic::OnInitDialog(bOk, nDevice);

    const int W = m_pTab->width();
    const int H = m_pTab->height();
    m_pFirmwarePage = new CFirmwareDlg(m_pTab);
    // Margins of 5 pixels at the left, right and bottom and 25 at the top, hence W - 10 and H -
    // 30.
    m_pFirmwarePage->setGeometry(5, 25, W - 10, H - 30);
    m_pFirmwarePage->show();
    m_pCurPage = m_pFirmwarePage;
    m_pParameterPage = new CParameterDlg(m_pTab);
    m_pParameterPage->setGeometry(5, 25, W - 10, H - 30);
    m_pParameterPage->hide();
    SetPages(m_pFirmwarePage, m_pParameterPage);

    // The item order must match the cases in OnSelchangeTab, and the item selected here must match
    // the page shown above.
    m_pTab->DeleteAllItems();
    m_pTab->InsertItem(0, QStringLiteral("Update F/W"));
    m_pTab->InsertItem(1, QStringLiteral("Parameter"));
    m_pTab->SetCurSel(0);

    InitLinkControls(DefaultDeviceIp());
}

void CQuillmarkDlg::OnPortsListed(const std::vector<std::string>& paths)
{
    // Pairs item i with paths[i] and stops at the shorter of the two lists.
    for (int i = 0; i < m_pComboPort->count() && static_cast<size_t>(i) < paths.size(); ++i)
        m_pComboPort->setItemData(i, QString::fromStdString(paths[static_cast<size_t>(i)]));
}

void CQuillmarkDlg::OnSelchangeTab()
{
    // The old page is hidden before the new one shows; a selection other than 0 or 1 leaves
    // m_pCurPage null and no page visible.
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
        // Set before the connect, so that giving the item its initial state does not itself show
        // the trace window.
        pTrace->setChecked(m_pTraceWnd->isVisible());
        connect(pTrace, &QAction::toggled, this, &CQuillmarkDlg::ShowTraceWindow);
    }
    if (m_pFirmwarePage) {
        QAction* pVerify = menu.addAction(QStringLiteral("Verify after download"));
        pVerify->setCheckable(true);
        // Also set before the connect, so that opening the menu changes no setting.
        pVerify->setChecked(m_pFirmwarePage->VerifyAfterDownload());
        connect(pVerify, &QAction::toggled, this, [this](bool bOn) { SetVerifyAfterDownload(bOn); });
    }
}

void CQuillmarkDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // Window managers give no system menu to extend; its items live here.
    QMenu menu(this);
    FillWindowMenu(menu);
    menu.exec(pEvent->globalPos());
}

void CQuillmarkDlg::closeEvent(QCloseEvent* pEvent)
{
    if (!CanClose()) {
        pEvent->ignore();
        return;
    }
    // Runs once the close is allowed and before the base handler, which rejects the dialog and so
    // ends the loop DoModal waits in.
    OnClose();
    QDialog::closeEvent(pEvent);
}
