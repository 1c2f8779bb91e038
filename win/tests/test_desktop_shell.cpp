// quillmark.exe as the technician meets it, driven from another process:
// its main window appears with its caption, the tab control switches the
// pages, Enter and Escape do not close it, the system menu's About item
// shows the About box, and the close box ends the program.
#include "DesktopDriver.h"

#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/WideText.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr UINT IDM_ABOUTBOX = 0x0010;

void PressKey(HWND hWnd, WPARAM vk)
{
    PostMessageW(hWnd, WM_KEYDOWN, vk, 1);
    PostMessageW(hWnd, WM_KEYUP, vk, 0xC0000001);
}

class DesktopShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring strPath = WindowsPathFromEnv("QM_QUILLMARK_EXE");
        ASSERT_FALSE(strPath.empty()) << "QM_QUILLMARK_EXE names no program";
        std::wstring strCommand = L"\"" + strPath + L"\"";
        STARTUPINFOW si {};
        si.cb = sizeof si;
        ASSERT_TRUE(CreateProcessW(strPath.c_str(), strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &si, &m_process))
            << "cannot start " << Utf8FromWide(strPath) << ": " << GetLastError();
        CloseHandle(m_process.hThread);
    }
    void TearDown() override
    {
        if (!m_process.hProcess)
            return;
        if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(m_process.hProcess, 99);
        CloseHandle(m_process.hProcess);
    }

    PROCESS_INFORMATION m_process {};
};

TEST_F(DesktopShell, OpensSwitchesPagesShowsAboutAndCloses)
{
    const std::wstring strCaption = WideFromUtf8(FindDialogTemplate(IDD_QUILLMARK_DIALOG)->szCaption);
    HWND hMain = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        AnswerDeviceSelection(m_process.dwProcessId);
        hMain = FindDialogOf(m_process.dwProcessId, strCaption);
        return hMain && IsWindowVisible(hMain);
    })) << "no visible main window";

    HWND hTab = GetDlgItem(hMain, IDC_TAB);
    ASSERT_NE(hTab, nullptr);
    EXPECT_EQ(SendMessageW(hTab, TCM_GETITEMCOUNT, 0, 0), 2);
    HWND hFirmware = PageHolding(hTab, IDC_BUTTON_START);
    HWND hParameter = PageHolding(hTab, IDC_LIST_RESULT);
    ASSERT_NE(hFirmware, nullptr);
    ASSERT_NE(hParameter, nullptr);
    EXPECT_NE(hFirmware, hParameter);
    // "Update F/W" first.
    EXPECT_EQ(SendMessageW(hTab, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(hFirmware));
    EXPECT_FALSE(IsWindowVisible(hParameter));
    // The pages fill the tab control below its tabs.
    RECT rcTab {}, rcPage {};
    GetClientRect(hTab, &rcTab);
    GetWindowRect(hFirmware, &rcPage);
    MapWindowPoints(nullptr, hTab, reinterpret_cast<POINT*>(&rcPage), 2);
    EXPECT_EQ(rcPage.left, 5);
    EXPECT_EQ(rcPage.top, 25);
    EXPECT_EQ(rcPage.right - rcPage.left, rcTab.right - 10);
    EXPECT_EQ(rcPage.bottom - rcPage.top, rcTab.bottom - 30);

    // The tab control changes its selection itself on the arrow keys and
    // tells the window, which shows the page. Escape and Enter go first:
    // once the page has switched, they have been handled, and the window
    // is still there.
    PressKey(hTab, VK_ESCAPE);
    PressKey(hTab, VK_RETURN);
    PressKey(hTab, VK_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(hParameter) != FALSE; })) << "parameter page not shown";
    EXPECT_TRUE(IsWindow(hMain));
    EXPECT_EQ(SendMessageW(hTab, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(IsWindowVisible(hFirmware));
    PressKey(hTab, VK_LEFT);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(hFirmware) != FALSE; })) << "firmware page not shown again";
    EXPECT_FALSE(IsWindowVisible(hParameter));
    EXPECT_EQ(SendMessageW(hTab, TCM_GETCURSEL, 0, 0), 0);

    // The About item of the system menu.
    PostMessageW(hMain, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    const std::wstring strAbout = WideFromUtf8(FindDialogTemplate(IDD_ABOUTBOX)->szCaption);
    HWND hAbout = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        hAbout = FindDialogOf(m_process.dwProcessId, strAbout);
        return hAbout && IsWindowVisible(hAbout);
    })) << "no About box";
    EXPECT_EQ(GetWindow(hAbout, GW_OWNER), hMain);
    EXPECT_NE(GetDlgItem(hAbout, IDOK), nullptr);
    EXPECT_FALSE(IsWindowEnabled(hMain)) << "the About box is modal";
    PostMessageW(hAbout, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hAbout); }));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(hMain) != FALSE; }));

    // The close box.
    PostMessageW(hMain, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(m_process.hProcess, GENEROUS_MS), WAIT_OBJECT_0) << "still running after close";
    DWORD dwExit = 1;
    GetExitCodeProcess(m_process.hProcess, &dwExit);
    EXPECT_EQ(dwExit, 0u);
}

} // namespace
