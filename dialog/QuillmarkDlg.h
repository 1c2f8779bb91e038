#pragma once
// The main window (template 102): the choice of link (a serial port or the
// board's IPv4 address) and the tab control with the firmware page and the
// parameter page. The widgets, the tabs, the trace window and the window
// menu; what the link controls show and when the window may close is
// CMainWindowLogic's.
#include "dialog/DialogBuilder.h"
#include "dialog/PageSupport.h"
#include "dialog/QtControlView.h"
#include "pages/MainWindowLogic.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CFirmwareDlg;
class CParameterDlg;
class CTabCtrl;
class CTraceFeed;
class CTraceWnd;
class ISettingsStore;
class QComboBox;
class QMenu;
class QSettings;

// The board address the IP address control starts with, host byte order.
uint32_t DefaultDeviceIp();

class CQuillmarkDlg : public QDialog, public CMainWindowLogic {
    Q_OBJECT
public:
    // Runs the device selection dialog; true when it closed with OK, with
    // the chosen radio index in nDevice.
    using SelectRunner = std::function<bool(int& nDevice)>;

    explicit CQuillmarkDlg(IPortSource& ports, QWidget* pParent = nullptr);
    ~CQuillmarkDlg() override;

    void SetSelectRunner(SelectRunner fn) { m_fnRunSelect = std::move(fn); }
    // Where the window keeps, between runs, the link chosen, the serial port,
    // the board's address and the last image's path. Without one (as built)
    // it remembers nothing. Given before OnInitDialog.
    void SetSettings(std::unique_ptr<QSettings> pSettings);

    // The trace window beside this one, fed by feed (which outlives the
    // window); shown with the main window when bShowAtStart, else from the
    // window menu. Given before OnInitDialog.
    void SetTraceFeed(CTraceFeed& feed, bool bShowAtStart);
    CTraceWnd* TraceWindow() const { return m_pTraceWnd; }
    void ShowTraceWindow(bool bShow);

    // Sets up the window before it is shown: selection dialog, pages, ports.
    bool OnInitDialog();
    using CMainWindowLogic::OnInitDialog;
    // OnInitDialog, then modal until the window is closed.
    int DoModal();

    QWidget* Control(int nId) const { return m_controls.Item(nId); }
    CFirmwareDlg* FirmwarePage() const { return m_pFirmwarePage; }
    CParameterDlg* ParameterPage() const { return m_pParameterPage; }
    QWidget* CurrentPage() const { return m_pCurPage; }

    // Handlers of the window's own.
    void OnSelchangeTab();
    void OnAbout();

    // The window menu (where About is): About, "Trace", "Verify after download".
    void FillWindowMenu(QMenu& menu);

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    // The port box keeps each item's device with it.
    void OnPortsListed(const std::vector<std::string>& paths) override;

private:
    void InitControls();

    SelectRunner m_fnRunSelect;
    CDialogControls m_controls;
    CEnterEscapeFilter m_keys{this};
    CQtControlView m_view{this, m_controls};
    QComboBox* m_pComboPort = nullptr;
    CTabCtrl* m_pTab = nullptr;
    CFirmwareDlg* m_pFirmwarePage = nullptr;
    CParameterDlg* m_pParameterPage = nullptr;
    QPointer<QWidget> m_pCurPage;
    std::unique_ptr<ISettingsStore> m_pSettings;
    // A child window, so that this modal window does not block it.
    CTraceWnd* m_pTraceWnd = nullptr;
    bool m_bTraceAtStart = false;
};
