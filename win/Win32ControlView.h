#pragma once
// The control view of one Windows dialog: the page logic's calls
// (pages/ControlView.h) as messages to the system's own controls, found by
// their template ids with GetDlgItem. Texts cross as UTF-8 and become
// UTF-16 here.
#include <windows.h>
// windows.h names MessageBoxA or MessageBoxW by this macro; the interface's
// member keeps its name wherever windows.h came first.
#undef MessageBox

#include "pages/ControlView.h"
#include "win/Win32UiCaller.h"

// The open-file dialog's filter from its written form: each '|' becomes a
// NUL ("Binary File (*.bin)|*.bin||" ends in two).
std::wstring WindowsFileFilter(std::string_view szFilter);

class CWin32ControlView : public IControlView {
public:
    // On the UI thread that owns hDialog, after the dialog exists.
    explicit CWin32ControlView(HWND hDialog);

    HWND Dialog() const { return m_hDialog; }
    CWin32UiCaller& Caller() { return m_caller; }
    // The dialog is going away: a worker waiting in a box gets "No" and the
    // box closes, every later worker call gives up.
    void Shutdown() { m_caller.Release(); }

    void SetText(int nId, std::string_view szText) override;
    std::string Text(int nId) const override;
    void Enable(int nId, bool bEnable) override;
    bool IsEnabled(int nId) const override;
    void SetCheck(int nId, bool bChecked) override;
    bool IsChecked(int nId) const override;

    void SetProgressRange(int nId, int nLower, int nUpper) override;
    void SetProgressPos(int nId, int nPos) override;

    void SetComboItems(int nId, const std::vector<std::string>& items) override;
    void SetComboSelection(int nId, int nIndex) override;
    int ComboSelection(int nId) const override;

    void SetAddress(int nId, uint32_t dwAddress) override;
    bool Address(int nId, uint32_t& dwAddress) const override;

    int RowCount(int nId) const override;
    void InsertRow(int nId, int nRow) override;
    void DeleteRow(int nId, int nRow) override;
    void SetCell(int nId, int nRow, int nColumn, std::string_view szText) override;
    std::string Cell(int nId, int nRow, int nColumn) const override;

    bool MessageBox(std::string_view szText, BoxKind eKind) override;
    std::string ChooseFile(std::string_view szFilter) override;

    bool CallOnUi(const std::function<void()>& fn) override;
    void PostToUi(std::function<void()> fn) override;
    void BeginWorkerWait() override { m_caller.BeginUiWait(); }
    void EndWorkerWait() override { m_caller.EndUiWait(); }

private:
    HWND Item(int nId) const { return GetDlgItem(m_hDialog, nId); }
    LRESULT Send(int nId, UINT nMessage, WPARAM wParam, LPARAM lParam) const
    {
        return SendDlgItemMessageW(m_hDialog, nId, nMessage, wParam, lParam);
    }
    // The program's title: the caption of the top-level window the dialog
    // belongs to (the main window for a page).
    std::wstring ProgramTitle() const;
    // On the UI thread, modal there; MessageBoxW's answer.
    int ShowBox(const std::wstring& strText, BoxKind eKind) const;

    HWND m_hDialog;
    CWin32UiCaller m_caller;
};
