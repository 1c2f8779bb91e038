#pragma once
// The main window (template 102): the choice of link (a serial port or the
// board's IPv4 address) and the tab control with the firmware page and the
// parameter page.
#include "dialog/DialogBuilder.h"
#include "dialog/PageSupport.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CFirmwareDlg;
class CParameterDlg;
class CIpAddressCtrl;
class CTabCtrl;
class CTraceFeed;
class CTraceWnd;
class IPortSource;
class QComboBox;
class QMenu;
class QSettings;

// The last port search found at least one serial port.
extern std::atomic<int32_t> g_bComPortFound;

// The board address the IP address control starts with, host byte order.
uint32_t DefaultDeviceIp();

class CQuillmarkDlg : public QDialog {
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
    // The firmware page checks the board's firmware after each completed
    // download; remembered between runs.
    void SetVerifyAfterDownload(bool bOn);

    // Sets up the window before it is shown: selection dialog, pages, ports.
    bool OnInitDialog();
    // OnInitDialog, then modal until the window is closed.
    int DoModal();

    QWidget* Control(int nId) const { return m_controls.Item(nId); }
    CFirmwareDlg* FirmwarePage() const { return m_pFirmwarePage; }
    CParameterDlg* ParameterPage() const { return m_pParameterPage; }
    QWidget* CurrentPage() const { return m_pCurPage; }

    // Handlers.
    void OnClickedRadioSerial();
    void OnClickedRadioLan();
    void OnSelchangeComboPort();
    void OnFieldchangedIpAddress();
    void OnClickedComFind();
    bool OnSelchangingTab(); // true refuses the change
    void OnSelchangeTab();
    void OnAbout();

    void UpdateTransportControls();
    // The window menu (where About is): About, "Trace", "Verify after download".
    void FillWindowMenu(QMenu& menu);

    // The window is asked to close: a download or a monitor run under way is
    // stopped first if the technician agrees. True when the window may close.
    bool CanClose();

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void InitControls();
    bool FindComPorts();
    // The values remembered from an earlier run, over the defaults; each one
    // that does not pass is left at its default.
    void ApplyRememberedSettings();
    // Keeps a value chosen by the technician for the next run.
    void Remember(const char* szKey, const QString& strValue);

    IPortSource& m_ports;
    SelectRunner m_fnRunSelect;
    CDialogControls m_controls;
    CEnterEscapeFilter m_keys{this};
    QComboBox* m_pComboPort = nullptr;
    CIpAddressCtrl* m_pIpAddress = nullptr;
    CTabCtrl* m_pTab = nullptr;
    CFirmwareDlg* m_pFirmwarePage = nullptr;
    CParameterDlg* m_pParameterPage = nullptr;
    QPointer<QWidget> m_pCurPage;
    std::unique_ptr<QSettings> m_pSettings;
    // A child window, so that this modal window does not block it.
    CTraceWnd* m_pTraceWnd = nullptr;
    bool m_bTraceAtStart = false;
};
