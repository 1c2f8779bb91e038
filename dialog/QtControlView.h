#pragma once
// IControlView over a page's widgets built from its template: controls by
// template id, message boxes through CPageBoxes (from the worker: opened on
// the UI thread, only the worker waits), the worker-to-UI hop through
// CUiCaller (a waiting call gives up while the UI thread waits for the
// worker).
#include "dialog/DialogBuilder.h"
#include "dialog/PageSupport.h"
#include "dialog/UiCaller.h"
#include "pages/ControlView.h"

#include <QString>

#include <functional>

class CQtControlView : public IControlView {
public:
    // pPage and controls must outlive the view.
    CQtControlView(QWidget* pPage, const CDialogControls& controls);

    // The open-file dialog; given the filter in its Windows form ("Binary
    // File (*.bin)|*.bin||"), returns the chosen path or "" when cancelled.
    // By default QFileDialog.
    using FileChooser = std::function<QString(const QString& strFilter)>;
    void SetFileChooser(FileChooser fn) { m_fnChooseFile = std::move(fn); }
    // The page is going away: no more boxes, the open ones are closed, a
    // worker waiting in one gets "No" and every later worker call gives up.
    void Shutdown() { m_boxes.Shutdown(); }
    CUiCaller& Caller() { return m_caller; }

    // The Windows filter as Qt writes it: "Binary File (*.bin)".
    static QString QtFilter(const QString& strWindowsFilter);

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
    QWidget* m_pPage;
    const CDialogControls& m_controls;
    CUiCaller m_caller;
    CPageBoxes m_boxes{m_pPage, m_caller};
    FileChooser m_fnChooseFile;
};
