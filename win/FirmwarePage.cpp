/*
 * Hands button clicks to the page logic until the page is closed, and ends the page once, whether
 * Close or the destructor comes first.
 */
#include "win/FirmwarePage.h"

#include "pages/PageControls.h"

CWin32FirmwarePage::CWin32FirmwarePage(HWND hPage) : m_view(hPage) { m_logic.OnInitDialog(); }

CWin32FirmwarePage::~CWin32FirmwarePage() { Close(); }

bool CWin32FirmwarePage::OnCommand(int nId, int nCode)
{
    if (nCode != BN_CLICKED || m_bClosed)
        return false;
    switch (nId) {
    case PageCtl::RadioBootLoader:
    case PageCtl::RadioApplication:
        m_logic.OnClickedRadio(nId);
        return true;
    case PageCtl::ButtonBrowse:
        m_logic.OnClickedBrowse();
        return true;
    case PageCtl::ButtonReload:
        m_logic.OnClickedReload();
        return true;
    case PageCtl::ButtonStart:
        m_logic.OnClickedStart();
        return true;
    case PageCtl::ButtonStop:
        m_logic.OnClickedStop();
        return true;
    }
    return false;
}

void CWin32FirmwarePage::Close()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    // The view goes first: it lets go a worker waiting in a box, before EndPage ends the page's
    // runs.
    m_view.Shutdown();
    m_logic.EndPage();
}
