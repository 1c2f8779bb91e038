#include "win/ParameterPage.h"

#include "pages/PageControls.h"
#include "pages/RegisterWriteLogic.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/DialogTemplateBuilder.h"

#include <commctrl.h>
#undef MessageBox

#include <memory>

// One run of the write dialog: the register it opened on, its view and
// logic while it is up, the value its OK accepted.
struct CWin32ParameterPage::WriteDialog {
    HWND hWnd = nullptr; // once it is up
    uint32_t dwAddress = 0;
    uint32_t dwValue = 0;
    std::unique_ptr<CWin32ControlView> pView;
    std::unique_ptr<CRegisterWriteLogic> pLogic;
};

namespace {

using WriteDialog = CWin32ParameterPage::WriteDialog;

// An OK's box read; the dialog closes only when its value is accepted,
// otherwise the box is ready to be corrected.
void AcceptBox(HWND hWnd, WriteDialog& dialog, int nBoxId, RegisterValueBox eBox)
{
    if (dialog.pLogic->OnClickedOk(eBox)) {
        EndDialog(hWnd, IDOK);
        return;
    }
    HWND hBox = GetDlgItem(hWnd, nBoxId);
    SetFocus(hBox);
    SendMessageW(hBox, EM_SETSEL, 0, -1);
}

INT_PTR CALLBACK WriteDialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG) {
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        auto* pDialog = reinterpret_cast<WriteDialog*>(lParam);
        pDialog->hWnd = hWnd;
        pDialog->pView = std::make_unique<CWin32ControlView>(hWnd);
        pDialog->pLogic = std::make_unique<CRegisterWriteLogic>(*pDialog->pView);
        pDialog->pLogic->OnInitDialog(pDialog->dwAddress, pDialog->dwValue);
        HWND hHex = GetDlgItem(hWnd, IDC_EDIT_SETHEX);
        SetFocus(hHex);
        SendMessageW(hHex, EM_SETSEL, 0, -1);
        return FALSE; // the focus is set
    }
    auto* pDialog = reinterpret_cast<WriteDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    if (!pDialog || nMessage != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_BUTTON_HEXOK:
        AcceptBox(hWnd, *pDialog, IDC_EDIT_SETHEX, RegisterValueBox::Hex);
        return TRUE;
    case IDC_BUTTON_DECOK:
        AcceptBox(hWnd, *pDialog, IDC_EDIT_SETDEC, RegisterValueBox::Dec);
        return TRUE;
    case IDC_BUTTON_CANCEL:
    case IDCANCEL: // Escape or the close box
        EndDialog(hWnd, IDCANCEL);
        return TRUE;
    case IDOK: {
        // No button is the default: Enter in a value box is that box's OK;
        // elsewhere (the read-only address box) it writes nothing.
        HWND hFocus = GetFocus();
        if (hFocus == GetDlgItem(hWnd, IDC_EDIT_SETHEX))
            AcceptBox(hWnd, *pDialog, IDC_EDIT_SETHEX, RegisterValueBox::Hex);
        else if (hFocus == GetDlgItem(hWnd, IDC_EDIT_SETDEC))
            AcceptBox(hWnd, *pDialog, IDC_EDIT_SETDEC, RegisterValueBox::Dec);
        return TRUE;
    }
    }
    return FALSE;
}

} // namespace

CWin32ParameterPage::CWin32ParameterPage(HWND hPage, HINSTANCE hInstance) : m_hInstance(hInstance), m_view(hPage)
{
    if (const DialogTemplate* pTemplate = FindDialogTemplate(IDD_SETPARA))
        m_writeTemplate = BuildDialogTemplate(*pTemplate);
    m_logic.SetWriteDialogRunner([this](uint32_t dwAddress, uint32_t dwValue, uint32_t& dwNewValue) {
        return RunWriteDialog(dwAddress, dwValue, dwNewValue);
    });
    m_logic.OnInitDialog();
}

CWin32ParameterPage::~CWin32ParameterPage() { Close(); }

bool CWin32ParameterPage::OnCommand(int nId, int nCode)
{
    if (nCode != BN_CLICKED || m_bClosed)
        return false;
    switch (nId) {
    case PageCtl::ButtonReadStart:
        m_logic.OnClickedReadStart();
        return true;
    case PageCtl::ButtonReadStop:
        m_logic.OnClickedReadStop();
        return true;
    }
    return false;
}

bool CWin32ParameterPage::OnNotify(const NMHDR& header)
{
    if (m_bClosed || header.idFrom != static_cast<UINT_PTR>(PageCtl::ListResult) || header.code != NM_DBLCLK)
        return false;
    // The whole list answers, on a row or not: the row is the one last
    // clicked or selected (-1 when none has been).
    const int nRow = static_cast<int>(SendMessageW(header.hwndFrom, LVM_GETSELECTIONMARK, 0, 0));
    m_logic.OnDblclkList(nRow);
    return true;
}

bool CWin32ParameterPage::RunWriteDialog(uint32_t dwAddress, uint32_t dwValue, uint32_t& dwNewValue)
{
    if (m_writeTemplate.empty())
        return false;
    WriteDialog dialog;
    dialog.dwAddress = dwAddress;
    dialog.dwValue = dwValue;
    m_pOpenWriteDialog = &dialog;
    const INT_PTR nResult = DialogBoxIndirectParamW(
        m_hInstance, reinterpret_cast<const DLGTEMPLATE*>(m_writeTemplate.data()), GetAncestor(m_view.Dialog(), GA_ROOT),
        &WriteDialogProc, reinterpret_cast<LPARAM>(&dialog));
    m_pOpenWriteDialog = nullptr;
    if (nResult != IDOK)
        return false;
    dwNewValue = dialog.pLogic->Value();
    return true;
}

bool CWin32ParameterPage::CancelWriteDialog()
{
    if (!m_pOpenWriteDialog || !m_pOpenWriteDialog->hWnd)
        return false;
    EndDialog(m_pOpenWriteDialog->hWnd, IDCANCEL);
    return true;
}

void CWin32ParameterPage::Close()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_view.Shutdown();
    m_logic.EndPage();
}
