#pragma once
// The firmware page on Windows: dialog 129 in the main window's tab, its
// controls served to CFirmwarePageLogic through a CWin32ControlView, and the
// clicks of its buttons and radios handed to the logic's handlers.
// First: the view's header keeps windows.h's MessageBox macro away from the
// page interface's member.
#include "win/Win32ControlView.h"

#include "pages/FirmwarePageLogic.h"

#include <windows.h>

class CWin32FirmwarePage {
public:
    // On the UI thread, once the page's dialog exists.
    explicit CWin32FirmwarePage(HWND hPage);
    // Ends the page as Close does, if the window has not.
    ~CWin32FirmwarePage();
    CWin32FirmwarePage(const CWin32FirmwarePage&) = delete;
    CWin32FirmwarePage& operator=(const CWin32FirmwarePage&) = delete;

    // The page dialog's WM_COMMAND; true when it was one of the page's.
    bool OnCommand(int nId, int nCode);

    // The window is closing: a worker waiting in a box is let go and the
    // page's runs end while the controls still exist.
    void Close();

    CFirmwarePageLogic& Logic() { return m_logic; }
    CWin32ControlView& View() { return m_view; }

private:
    CWin32ControlView m_view;
    CFirmwarePageLogic m_logic{m_view};
    bool m_bClosed = false;
};
