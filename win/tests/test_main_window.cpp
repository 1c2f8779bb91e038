// The main window in the test's own process, run modally as quillmark.exe
// runs it, driven from a second thread: the tab control's notifications as
// the window receives them, with and without an exchange under way.
#include "pages/LinkChoice.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/MainWindow.h"
#include "win/WideText.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

LRESULT NotifyFromTab(HWND hMain, HWND hTab, UINT nCode)
{
    NMHDR header {};
    header.hwndFrom = hTab;
    header.idFrom = IDC_TAB;
    header.code = nCode;
    return SendMessageW(hMain, WM_NOTIFY, IDC_TAB, reinterpret_cast<LPARAM>(&header));
}

// The main window of this process once it shows, the device selection
// answered on the way; nullptr when it has not come within the bound.
HWND WaitForMainWindow()
{
    const std::wstring strCaption = WideFromUtf8(FindDialogTemplate(IDD_QUILLMARK_DIALOG)->szCaption);
    const DWORD dwProcess = GetCurrentProcessId();
    const ULONGLONG qwEnd = GetTickCount64() + GENEROUS_MS;
    while (GetTickCount64() < qwEnd) {
        AnswerDeviceSelection(dwProcess);
        HWND hMain = FindWindowW(L"#32770", strCaption.c_str());
        DWORD dwOwner = 0;
        if (hMain && GetWindowThreadProcessId(hMain, &dwOwner) && dwOwner == dwProcess && IsWindowVisible(hMain))
            return hMain;
        Sleep(10); // polling for the window; the bound above is the limit
    }
    return nullptr;
}

// What the driving thread saw, checked on the test's thread afterwards.
struct Seen {
    bool bFound = false;
    bool bViewsOnPages = false;
    bool bFirmwareFirst = false;
    LRESULT nRefusedWhileRunning = 0;
    LRESULT nAllowedWhenIdle = 1;
    bool bParameterShown = false;
    bool bFirmwareHidden = false;
    bool bBackToFirmware = false;
};

TEST(MainWindow, TabNotificationsSwitchPagesOnlyWhenNoExchangeRuns)
{
    InitControlsOnce();
    CMainWindow window;
    Seen seen;
    std::thread driver([&] {
        HWND hMain = WaitForMainWindow();
        if (!hMain)
            return;
        seen.bFound = true;
        HWND hTab = GetDlgItem(hMain, IDC_TAB);
        // Read on the window's own thread: the views belong to it.
        HWND hFirmware = nullptr, hParameter = nullptr;
        SendMessageTimeoutW(hMain, WM_NULL, 0, 0, SMTO_BLOCK, GENEROUS_MS, nullptr);
        hFirmware = window.FirmwareView()->Dialog();
        hParameter = window.ParameterView()->Dialog();
        seen.bViewsOnPages = window.MainView()->Dialog() == hMain && GetParent(hFirmware) == hTab &&
                             GetParent(hParameter) == hTab && GetDlgItem(hFirmware, IDC_BUTTON_START) &&
                             GetDlgItem(hParameter, IDC_LIST_RESULT);
        seen.bFirmwareFirst = IsWindowVisible(hFirmware) && !IsWindowVisible(hParameter);

        g_nWorkMode = 2;
        seen.nRefusedWhileRunning = NotifyFromTab(hMain, hTab, TCN_SELCHANGING);
        g_nWorkMode = 0;
        seen.nAllowedWhenIdle = NotifyFromTab(hMain, hTab, TCN_SELCHANGING);

        SendMessageW(hTab, TCM_SETCURSEL, 1, 0);
        NotifyFromTab(hMain, hTab, TCN_SELCHANGE);
        seen.bParameterShown = IsWindowVisible(hParameter) != FALSE;
        seen.bFirmwareHidden = IsWindowVisible(hFirmware) == FALSE;
        SendMessageW(hTab, TCM_SETCURSEL, 0, 0);
        NotifyFromTab(hMain, hTab, TCN_SELCHANGE);
        seen.bBackToFirmware = IsWindowVisible(hFirmware) && !IsWindowVisible(hParameter);
        PostMessageW(hMain, WM_CLOSE, 0, 0);
    });
    window.Run(GetModuleHandleW(nullptr));
    driver.join();
    ASSERT_TRUE(seen.bFound) << "no main window";
    EXPECT_TRUE(seen.bViewsOnPages);
    EXPECT_TRUE(seen.bFirmwareFirst);
    EXPECT_NE(seen.nRefusedWhileRunning, 0);
    EXPECT_EQ(seen.nAllowedWhenIdle, 0);
    EXPECT_TRUE(seen.bParameterShown);
    EXPECT_TRUE(seen.bFirmwareHidden);
    EXPECT_TRUE(seen.bBackToFirmware);
    g_nWorkMode = 0;
}

// The system menu's "Verify after download" turns the read-back on and off,
// and its check mark follows when the menu opens.
TEST(MainWindow, SystemMenuTurnsTheReadBackOnAndOff)
{
    InitControlsOnce();
    CMainWindow window;
    struct Step {
        bool bVerify = false;
        UINT nMenuState = 0;
    };
    bool bFound = false;
    bool bItemNamed = false;
    Step before, on, off;
    std::thread driver([&] {
        HWND hMain = WaitForMainWindow();
        if (!hMain)
            return;
        bFound = true;
        HMENU hSysMenu = GetSystemMenu(hMain, FALSE);
        wchar_t szItem[64] = {};
        GetMenuStringW(hSysMenu, CMainWindow::VERIFY_COMMAND, szItem, 64, MF_BYCOMMAND);
        bItemNamed = std::wstring(szItem) == L"Verify after download";
        // Each step on the window's thread, then the menu opened as the
        // system opens it.
        auto look = [&](Step& step) {
            SendMessageW(hMain, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hSysMenu), MAKELPARAM(0, TRUE));
            step.bVerify = window.FirmwarePage()->Logic().VerifyAfterDownload();
            step.nMenuState = GetMenuState(hSysMenu, CMainWindow::VERIFY_COMMAND, MF_BYCOMMAND) & MF_CHECKED;
        };
        window.FirmwarePage()->Logic().SetVerifyAfterDownload(false);
        look(before);
        SendMessageW(hMain, WM_SYSCOMMAND, CMainWindow::VERIFY_COMMAND, 0);
        look(on);
        SendMessageW(hMain, WM_SYSCOMMAND, CMainWindow::VERIFY_COMMAND, 0);
        look(off);
        PostMessageW(hMain, WM_CLOSE, 0, 0);
    });
    window.Run(GetModuleHandleW(nullptr));
    driver.join();
    ASSERT_TRUE(bFound) << "no main window";
    EXPECT_TRUE(bItemNamed);
    EXPECT_FALSE(before.bVerify);
    EXPECT_EQ(before.nMenuState, 0u);
    EXPECT_TRUE(on.bVerify);
    EXPECT_EQ(on.nMenuState, static_cast<UINT>(MF_CHECKED));
    EXPECT_FALSE(off.bVerify);
    EXPECT_EQ(off.nMenuState, 0u);
}

} // namespace
