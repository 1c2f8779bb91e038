/*
 * Turns the page logic's calls into messages to the controls of one dialog, each found by its id.
 * Setters and getters go straight to the control on whichever thread calls them, with texts
 * converted on the way. Message boxes asked for by a worker, and work passed to CallOnUi or
 * PostToUi, go through m_caller to the UI thread instead.
 */
#include "win/Win32ControlView.h"

#include "win/WideText.h"

#include <commctrl.h>
#include <commdlg.h>
#undef MessageBox

#include <array>

namespace {

// A window's whole text, however long.
std::wstring WindowText(HWND hWnd)
{
    // The reported length leaves out the terminator, hence one more. It may also exceed the real
    // length, so the count actually copied decides the final size.
    std::wstring strText(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    const int nLength = GetWindowTextW(hWnd, strText.data(), static_cast<int>(strText.size()));
    strText.resize(static_cast<size_t>(nLength > 0 ? nLength : 0));
    return strText;
}

UINT BoxStyle(BoxKind eKind)
{
    switch (eKind) {
    case BoxKind::Warning:
        return MB_ICONWARNING | MB_OK;
    case BoxKind::Information:
        return MB_ICONINFORMATION | MB_OK;
    case BoxKind::Question:
        return MB_ICONQUESTION | MB_YESNO;
    }
    return MB_OK;
}

} // namespace

// The result holds NULs inside it, so its size must come from the string and not from a search for
// the first NUL. c_str adds one more at the end.
std::wstring WindowsFileFilter(std::string_view szFilter)
{
    std::wstring strFilter = WideFromUtf8(szFilter);
    for (wchar_t& ch : strFilter)
        if (ch == L'|')
            ch = L'\0';
    return strFilter;
}

CWin32ControlView::CWin32ControlView(HWND hDialog) : m_hDialog(hDialog) {}

void CWin32ControlView::SetText(int nId, std::string_view szText)
{
    SetDlgItemTextW(m_hDialog, nId, WideFromUtf8(szText).c_str());
}

std::string CWin32ControlView::Text(int nId) const { return Utf8FromWide(WindowText(Item(nId))); }

void CWin32ControlView::Enable(int nId, bool bEnable) { EnableWindow(Item(nId), bEnable ? TRUE : FALSE); }

bool CWin32ControlView::IsEnabled(int nId) const { return IsWindowEnabled(Item(nId)) != FALSE; }

void CWin32ControlView::SetCheck(int nId, bool bChecked)
{
    Send(nId, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A box in the third, indeterminate state reads as not checked.
bool CWin32ControlView::IsChecked(int nId) const { return Send(nId, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CWin32ControlView::SetProgressRange(int nId, int nLower, int nUpper)
{
    Send(nId, PBM_SETRANGE32, static_cast<WPARAM>(nLower), static_cast<LPARAM>(nUpper));
}

void CWin32ControlView::SetProgressPos(int nId, int nPos) { Send(nId, PBM_SETPOS, static_cast<WPARAM>(nPos), 0); }

void CWin32ControlView::SetComboItems(int nId, const std::vector<std::string>& items)
{
    // This drops the selection along with the old items, so SetComboSelection has to come after
    // the list is filled.
    Send(nId, CB_RESETCONTENT, 0, 0);
    // Unsorted: CB_ADDSTRING appends.
    for (const std::string& strItem : items)
        Send(nId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(strItem).c_str()));
}

// An index of -1 clears the selection, matching what ComboSelection returns for none.
void CWin32ControlView::SetComboSelection(int nId, int nIndex)
{
    Send(nId, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
}

int CWin32ControlView::ComboSelection(int nId) const
{
    const LRESULT nIndex = Send(nId, CB_GETCURSEL, 0, 0);
    return nIndex == CB_ERR ? -1 : static_cast<int>(nIndex);
}

void CWin32ControlView::SetAddress(int nId, uint32_t dwAddress)
{
    Send(nId, IPM_SETADDRESS, 0, static_cast<LPARAM>(dwAddress));
}

bool CWin32ControlView::Address(int nId, uint32_t& dwAddress) const
{
    DWORD dwRead = 0;
    // The count of fields that are not blank.
    const LRESULT nFields = Send(nId, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&dwRead));
    // With a blank field the address is incomplete, and the caller's dwAddress keeps its old
    // value.
    if (nFields != 4)
        return false;
    dwAddress = dwRead;
    return true;
}

int CWin32ControlView::RowCount(int nId) const { return static_cast<int>(Send(nId, LVM_GETITEMCOUNT, 0, 0)); }

void CWin32ControlView::InsertRow(int nId, int nRow)
{
    // The new row starts with an empty first column; SetCell fills it afterwards. An index beyond
    // the last row appends.
    wchar_t szEmpty[1] = {L'\0'};
    LVITEMW item {};
    item.mask = LVIF_TEXT;
    item.iItem = nRow;
    item.pszText = szEmpty;
    Send(nId, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void CWin32ControlView::DeleteRow(int nId, int nRow) { Send(nId, LVM_DELETEITEM, static_cast<WPARAM>(nRow), 0); }

void CWin32ControlView::SetCell(int nId, int nRow, int nColumn, std::string_view szText)
{
    // A named copy, because pszText wants a writable pointer that lasts until the message returns.
    std::wstring strText = WideFromUtf8(szText);
    LVITEMW item {};
    item.iSubItem = nColumn;
    item.pszText = strText.data();
    Send(nId, LVM_SETITEMTEXTW, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
}

std::string CWin32ControlView::Cell(int nId, int nRow, int nColumn) const
{
    // A register cell is a few characters; the buffer grows for anything
    // longer until the text fits with room to spare.
    std::wstring strText(64, L'\0');
    for (;;) {
        LVITEMW item {};
        item.iSubItem = nColumn;
        item.pszText = strText.data();
        item.cchTextMax = static_cast<int>(strText.size());
        const LRESULT nLength = Send(nId, LVM_GETITEMTEXTW, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
        // A filled buffer looks the same as a cut text, so it is not accepted: with 64 characters
        // a length of 62 passes, while 63 doubles the buffer to 128 and asks again.
        if (nLength + 1 < static_cast<LRESULT>(strText.size())) {
            strText.resize(static_cast<size_t>(nLength));
            return Utf8FromWide(strText);
        }
        strText.assign(strText.size() * 2, L'\0');
    }
}

std::wstring CWin32ControlView::ProgramTitle() const
{
    HWND hRoot = GetAncestor(m_hDialog, GA_ROOT);
    return WindowText(hRoot ? hRoot : m_hDialog);
}

// The owner is the top-level window, so the whole main window is disabled while the box is up, not
// just the page.
int CWin32ControlView::ShowBox(const std::wstring& strText, BoxKind eKind) const
{
    return MessageBoxW(GetAncestor(m_hDialog, GA_ROOT), strText.c_str(), ProgramTitle().c_str(), BoxStyle(eKind));
}

bool CWin32ControlView::MessageBox(std::string_view szText, BoxKind eKind)
{
    std::wstring strText = WideFromUtf8(szText);
    // A worker's box is the UI thread's: the owner and the title are read
    // there, where reading them sends no message to a thread that may be
    // waiting for the worker.
    const int nAnswer = m_caller.IsUiThread()
                            ? ShowBox(strText, eKind)
                            : m_caller.CallBox([this, strText = std::move(strText), eKind] { return ShowBox(strText, eKind); },
                                               IDNO);
    // A worker's wait that was given up yields IDNO and so false, even for a box that has only an
    // OK button.
    return nAnswer == IDOK || nAnswer == IDYES;
}

std::string CWin32ControlView::ChooseFile(std::string_view szFilter)
{
    const std::wstring strFilter = WindowsFileFilter(szFilter);
    // Zeroed because the dialog reads this buffer as the file name to start with; empty means
    // none.
    std::array<wchar_t, 32768> szPath {};
    OPENFILENAMEW ofn {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetAncestor(m_hDialog, GA_ROOT);
    ofn.lpstrFilter = strFilter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = szPath.data();
    ofn.nMaxFile = static_cast<DWORD>(szPath.size());
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    // Cancelling and failing both give an empty path.
    if (!GetOpenFileNameW(&ofn))
        return {};
    return Utf8FromWide(szPath.data());
}

// fn is taken by reference since the caller waits for it; PostToUi returns without waiting on a
// worker, so it takes over its own copy.
bool CWin32ControlView::CallOnUi(const std::function<void()>& fn) { return m_caller.Call(fn); }

void CWin32ControlView::PostToUi(std::function<void()> fn) { m_caller.Post(std::move(fn)); }
