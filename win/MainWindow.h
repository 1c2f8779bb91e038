#pragma once
// The program's main window on Windows: dialog 102 with the link controls and
// the tab control holding the two pages (dialogs 129 and 131) as child
// dialogs, the About item in the system menu, the application icon. Each
// page has its control view, through which the page logic reaches its
// controls.
#include "win/FirmwarePage.h"
#include "win/ParameterPage.h"
#include "win/Win32ControlView.h"

#include "pages/MainWindowLogic.h"
#include "platform/PortList.h"
#include "win/RegistrySettingsStore.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class CMainWindow {
public:
    CMainWindow();
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    // The system menu's "Verify after download" item, which turns the
    // read-back after a completed download on or off.
    static constexpr UINT VERIFY_COMMAND = 0x0020;

    // Serial ports COM Find lists besides the system's.
    void SetExtraPorts(std::vector<std::string> ports) { m_ports.extra = std::move(ports); }

    // Runs the window modally until it is closed; the dialog's result.
    INT_PTR Run(HINSTANCE hInstance);

    // Valid while Run runs.
    CWin32ControlView* MainView() { return m_pMainView.get(); }
    CWin32ControlView* FirmwareView() { return m_pFirmwarePage ? &m_pFirmwarePage->View() : nullptr; }
    CWin32FirmwarePage* FirmwarePage() { return m_pFirmwarePage.get(); }
    CWin32ControlView* ParameterView() { return m_pParameterPage ? &m_pParameterPage->View() : nullptr; }
    CWin32ParameterPage* ParameterPage() { return m_pParameterPage.get(); }

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK PageProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void CreatePages();
    void ShowSelectedPage();
    void ShowAbout();
    // The device selection dialog (134), modal before the pages exist; false
    // when it was left without OK. nDevice: the device chosen.
    bool RunDeviceSelection(int& nDevice);
    void OnLinkCommand(int nId, int nCode);
    void OnClose();

    // The system's serial ports, then those given besides them.
    struct ListedPorts final : IPortSource {
        std::vector<std::string> extra;
        std::vector<std::string> ListPorts() override;
    };

    HINSTANCE m_hInstance = nullptr;
    HWND m_hWnd = nullptr;
    HWND m_hTab = nullptr;
    HWND m_hFirmwarePage = nullptr;
    HWND m_hParameterPage = nullptr;
    HWND m_hCurPage = nullptr;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;
    ListedPorts m_ports;
    CRegistrySettingsStore m_settings;
    std::unique_ptr<CMainWindowLogic> m_pLogic;
    std::vector<uint8_t> m_firmwareTemplate;
    std::vector<uint8_t> m_parameterTemplate;
    std::unique_ptr<CWin32ControlView> m_pMainView;
    std::unique_ptr<CWin32FirmwarePage> m_pFirmwarePage;
    std::unique_ptr<CWin32ParameterPage> m_pParameterPage;
};
