#pragma once
// What the Windows desktop tests share: the common controls started once, a
// message pump that runs until a condition holds or a generous bound has
// passed, and window texts.
#include <windows.h>
#include <commctrl.h>

#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/WideText.h"

#include <functional>
#include <string>

constexpr DWORD GENEROUS_MS = 20000;

inline void InitControlsOnce()
{
    static const bool bDone = [] {
        INITCOMMONCONTROLSEX icc {};
        icc.dwSize = sizeof icc;
        icc.dwICC = ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES;
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)bDone;
}

// Dispatches this thread's messages until fnDone holds; false when the bound
// passed first. Woken by every message and by hWake (an event another thread
// sets with its condition), so the condition is seen at once.
inline bool PumpUntil(const std::function<bool()>& fnDone, HANDLE hWake = nullptr, DWORD dwBoundMs = GENEROUS_MS)
{
    const ULONGLONG qwEnd = GetTickCount64() + dwBoundMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (fnDone())
            return true;
        const ULONGLONG qwNow = GetTickCount64();
        if (qwNow >= qwEnd)
            return false;
        MsgWaitForMultipleObjects(hWake ? 1 : 0, hWake ? &hWake : nullptr, FALSE, static_cast<DWORD>(qwEnd - qwNow), QS_ALLINPUT);
    }
}

inline std::wstring WindowTextOf(HWND hWnd)
{
    wchar_t szText[1024] = {};
    GetWindowTextW(hWnd, szText, 1024);
    return szText;
}

inline std::wstring ClassNameOf(HWND hWnd)
{
    wchar_t szClass[256] = {};
    GetClassNameW(hWnd, szClass, 256);
    return szClass;
}

// The device selection dialog the program opens before its main window,
// when one of process dwProcessId is up: OK clicked (the device checked as
// it opened, K60(HEX) on a first run). True when it was found.
inline bool AnswerDeviceSelection(DWORD dwProcessId)
{
    static const std::wstring strCaption = WideFromUtf8(FindDialogTemplate(IDD_SELECT)->szCaption);
    for (HWND hWnd = FindWindowExW(nullptr, nullptr, L"#32770", strCaption.c_str()); hWnd;
         hWnd = FindWindowExW(nullptr, hWnd, L"#32770", strCaption.c_str())) {
        DWORD dwOwner = 0;
        GetWindowThreadProcessId(hWnd, &dwOwner);
        if (dwOwner == dwProcessId && IsWindowVisible(hWnd)) {
            PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_SELECT_OK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hWnd, IDC_BUTTON_SELECT_OK)));
            return true;
        }
    }
    return false;
}
