#pragma once
// The parameter page on Windows: dialog 131 in the main window's tab, its
// controls served to CParameterPageLogic through a CWin32ControlView, READ
// START / READ STOP and the result list's double-click handed to the logic,
// and the register write dialog (132) run modally over CRegisterWriteLogic.
// First: the view's header keeps windows.h's MessageBox macro away from the
// page interface's member.
#include "win/Win32ControlView.h"

#include "pages/ParameterPageLogic.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class CWin32ParameterPage {
public:
    // On the UI thread, once the page's dialog exists (its list's columns
    // made); hInstance owns the write dialog.
    CWin32ParameterPage(HWND hPage, HINSTANCE hInstance);
    // Ends the page as Close does, if the window has not.
    ~CWin32ParameterPage();
    CWin32ParameterPage(const CWin32ParameterPage&) = delete;
    CWin32ParameterPage& operator=(const CWin32ParameterPage&) = delete;

    // The page dialog's WM_COMMAND; true when it was one of the page's.
    bool OnCommand(int nId, int nCode);
    // The page dialog's WM_NOTIFY; true when it was the list's double-click.
    bool OnNotify(const NMHDR& header);

    // The window is closing: a worker waiting in a box is let go and the
    // run ends while the controls still exist.
    void Close();
    // Ends the write dialog as CANCEL does, when it is open; false when it
    // is not. The dialog's loop ends once the message being handled returns.
    bool CancelWriteDialog();

    CParameterPageLogic& Logic() { return m_logic; }
    // The write dialog's own state, while it runs.
    struct WriteDialog;
    CWin32ControlView& View() { return m_view; }

private:
    // Modal on the page's window; true with the accepted value in dwNewValue.
    bool RunWriteDialog(uint32_t dwAddress, uint32_t dwValue, uint32_t& dwNewValue);

    HINSTANCE m_hInstance;
    std::vector<uint8_t> m_writeTemplate;
    CWin32ControlView m_view;
    CParameterPageLogic m_logic{m_view};
    bool m_bClosed = false;
    // The write dialog while it runs (its modal loop is inside a list
    // notification of this page).
    WriteDialog* m_pOpenWriteDialog = nullptr;
};
