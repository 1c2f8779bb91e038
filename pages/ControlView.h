#pragma once
// What the page logic asks of a toolkit: the controls of one dialog by their
// template ids (res/Resource.h), its message boxes, the file choice, and the
// hop from a worker thread to the UI thread. The Qt dialogs, the Windows
// dialogs and the tests' recording view implement it; the logic above it
// decides what the controls show and never sees a widget.
//
// Every call but CallOnUi, PostToUi and MessageBox is made on the UI thread.
// Texts are UTF-8.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of box the program shows: a warning with OK, a success report
// with OK, a question with Yes and No.
enum class BoxKind { Warning, Information, Question };

class IControlView {
public:
    virtual ~IControlView() = default;

    // Static texts, edit boxes, buttons' captions; a progress bar's own text
    // where the toolkit shows one ("" for the share alone).
    virtual void SetText(int nId, std::string_view szText) = 0;
    virtual std::string Text(int nId) const = 0;
    virtual void Enable(int nId, bool bEnable) = 0;
    virtual bool IsEnabled(int nId) const = 0;
    // Radio buttons and check boxes; a radio's check leaves the others of
    // its group alone, as on Windows.
    virtual void SetCheck(int nId, bool bChecked) = 0;
    virtual bool IsChecked(int nId) const = 0;

    // Progress bar.
    virtual void SetProgressRange(int nId, int nLower, int nUpper) = 0;
    virtual void SetProgressPos(int nId, int nPos) = 0;

    // Drop-down list: its items, and the selected index (-1 for none).
    virtual void SetComboItems(int nId, const std::vector<std::string>& items) = 0;
    virtual void SetComboSelection(int nId, int nIndex) = 0;
    virtual int ComboSelection(int nId) const = 0;

    // IPv4 address control, host byte order; false while a field is blank.
    virtual void SetAddress(int nId, uint32_t dwAddress) = 0;
    virtual bool Address(int nId, uint32_t& dwAddress) const = 0;

    // Report-view list: rows and cells.
    virtual int RowCount(int nId) const = 0;
    virtual void InsertRow(int nId, int nRow) = 0;
    virtual void DeleteRow(int nId, int nRow) = 0;
    virtual void SetCell(int nId, int nRow, int nColumn, std::string_view szText) = 0;
    virtual std::string Cell(int nId, int nRow, int nColumn) const = 0;

    // With the program's title and the kind's icon and buttons; true for OK
    // or Yes. From the UI thread, modal there. From a worker thread, opened
    // on the UI thread and only the worker waits for the answer; false when
    // the wait is given up (as for CallOnUi).
    virtual bool MessageBox(std::string_view szText, BoxKind eKind) = 0;
    // The open-file dialog; szFilter in its Windows form
    // ("Binary File (*.bin)|*.bin||"). The chosen path, "" when cancelled.
    virtual std::string ChooseFile(std::string_view szFilter) = 0;

    // From a worker thread: runs fn on the UI thread and waits for it. False
    // when the wait was given up (the UI thread is itself waiting for the
    // worker, or the page is going away) and fn did not run. On the UI
    // thread fn runs at once.
    virtual bool CallOnUi(const std::function<void()>& fn) = 0;
    // Runs fn on the UI thread later, in the order posted; no wait. On the
    // UI thread fn runs at once, after the work still posted.
    virtual void PostToUi(std::function<void()> fn) = 0;

    // The UI thread is about to wait for a worker (a run finishing, a page
    // going away): until the matching End, a worker's CallOnUi and boxes
    // give up instead of waiting for it. Nested pairs count.
    virtual void BeginWorkerWait() = 0;
    virtual void EndWorkerWait() = 0;
};

// Holds a BeginWorkerWait for the scope of the UI thread's wait.
class CWorkerWait {
public:
    explicit CWorkerWait(IControlView& view) : m_view(view) { m_view.BeginWorkerWait(); }
    ~CWorkerWait() { m_view.EndWorkerWait(); }
    CWorkerWait(const CWorkerWait&) = delete;
    CWorkerWait& operator=(const CWorkerWait&) = delete;

private:
    IControlView& m_view;
};
