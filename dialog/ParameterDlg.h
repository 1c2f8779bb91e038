#pragma once
// The parameter page, tab "Parameter" (template 131): the monitor's settings,
// READ START and READ STOP, the result list the register exchange fills from
// its worker thread, the statistics line, and the write dialog opened by a
// double-click on the list.
#include "dialog/DialogBuilder.h"
#include "dialog/PageSupport.h"
#include "dialog/UiCaller.h"
#include "monitor/ParameterPageServices.h"
#include "monitor/RegisterExchange.h"

#include <QWidget>

#include <memory>

class QTableWidget;

class CParameterDlg : public QWidget, public IParameterPageServices {
    Q_OBJECT
public:
    explicit CParameterDlg(QWidget* pParent = nullptr);
    // Stops the monitor, releases a worker waiting in a box, joins it.
    ~CParameterDlg() override;

    QWidget* Control(int nId) const { return m_controls.Item(nId); }
    QTableWidget* List() const;
    CRegisterExchange& Exchange() { return *m_pExchange; }

    void OnClickedReadStart();
    void OnClickedReadStop();

    // A monitor run is under way (its worker has not ended).
    bool IsMonitorRunning() const { return m_pExchange->IsWorkerAlive(); }
    // READ STOP, then waits until the run has ended. For the window closing.
    void StopAndWait();
    // The list's double-click: the write dialog for the row of the selection mark.
    void OnDblclkList();
    // The row last clicked or selected, -1 when none has been.
    int SelectionMark() const;

    // IParameterPageServices, from the worker or the UI thread.
    void GetFieldText(int nControlId, char* szText, size_t nSize) override;
    int GetRowCount() override;
    void InsertRow(int nRow) override;
    void DeleteRow(int nRow) override;
    void SetCellText(int nRow, int nColumn, const char* szText) override;
    void SetStatisticsText(const char* szText) override;
    void EnableReadStart(bool bEnable) override;
    void EnableReadStop(bool bEnable) override;
    void MessageBoxOk(const char* szText) override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void OnInitDialog();

    CDialogControls m_controls;
    CEnterEscapeFilter m_keys{this};
    CUiCaller m_caller;
    CPageBoxes m_boxes{this, m_caller};
    bool m_bMarkSet = false;
    // Last: destroyed first, so its worker ends while all above still exist.
    std::unique_ptr<CRegisterExchange> m_pExchange;
};
