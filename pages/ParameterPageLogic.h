#pragma once
// The parameter page's decisions, over any front's controls: the settings'
// first texts, READ START and READ STOP, the result list, the statistics
// line and the boxes as the register exchange reports them from its worker,
// the fields it reads while it runs, and the write asked for through the
// write dialog on a double-click. The front builds the controls (the list's
// columns among them), hands the clicks here and serves IControlView; what
// it adds to a read (a plot, a log) it takes from OnRegistersShown.
#include "monitor/RegisterExchange.h"
#include "pages/ControlView.h"
#include "pages/ParameterPageView.h"

#include <cstdint>
#include <functional>
#include <memory>

class CParameterPageLogic : public CParameterPageView {
public:
    // view must outlive the logic; nothing is asked of it before OnInitDialog.
    explicit CParameterPageLogic(IControlView& view);
    // Ends the page (EndPage) if its front has not.
    ~CParameterPageLogic() override;
    CParameterPageLogic(const CParameterPageLogic&) = delete;
    CParameterPageLogic& operator=(const CParameterPageLogic&) = delete;

    CRegisterExchange& Exchange() { return *m_pExchange; }

    // Runs the register write dialog modally on the register at dwAddress
    // that last read dwValue; true with the value accepted in dwNewValue, false
    // when it was cancelled. The fronts run CRegisterWriteLogic in it.
    using WriteDialogRunner = std::function<bool(uint32_t dwAddress, uint32_t dwValue, uint32_t& dwNewValue)>;
    void SetWriteDialogRunner(WriteDialogRunner fn) { m_fnRunWriteDialog = std::move(fn); }

    // The settings' first texts, READ START usable, READ STOP not, no statistics.
    void OnInitDialog();
    void OnClickedReadStart();
    void OnClickedReadStop();
    // The list's double-click on nRow, the row last clicked or selected (-1
    // when none has been): the write dialog opens on that row's register and
    // value; its OK asks the exchange for the write.
    void OnDblclkList(int nRow);

    // A monitor run is under way (its worker has not ended).
    bool IsMonitorRunning() const { return m_pExchange->IsWorkerAlive(); }
    // READ STOP, then waits until the run has ended. For the window closing.
    void StopAndWait();
    // The page is going away: the run is stopped (a stop holds even while the
    // link still opens) and its worker joined, its calls to the view giving
    // up meanwhile. Nothing is asked of the view afterwards.
    void EndPage();

    // The exchange's services and the page view's widgets, from the worker
    // or the UI thread. Reads wait for the UI thread; changes are posted to
    // it, in order, so a read sees every change made before it.
    void GetFieldText(int nControlId, char* szText, size_t nSize) override;
    int GetRowCount() override;
    void InsertRow(int nRow) override;
    void DeleteRow(int nRow) override;
    void SetCellText(int nRow, int nColumn, const char* szText) override;
    void SetStatisticsText(const char* szText) override;
    void EnableReadStart(bool bEnable) override;
    void EnableReadStop(bool bEnable) override;
    void MessageBoxOk(const char* szText) override;
    void OnWorkMode(WorkMode eMode) override;

private:
    IControlView& m_view;
    WriteDialogRunner m_fnRunWriteDialog;
    bool m_bEnded = false;
    // Last: destroyed first, so its worker ends while all above still exist.
    std::unique_ptr<CRegisterExchange> m_pExchange;
};
