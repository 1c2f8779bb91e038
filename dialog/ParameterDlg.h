#pragma once
// The parameter page, tab "Parameter" (template 131): the monitor's settings,
// READ START and READ STOP, the result list the register exchange fills from
// its worker thread, the statistics line, and the write dialog opened by a
// double-click on the list, and the list's context menu: a plot of the
// registers over time and a CSV log of every read. The widgets and their
// signals, the plot and the log; what the controls show is
// CParameterPageLogic's.
#include "dialog/DialogBuilder.h"
#include "dialog/PageSupport.h"
#include "dialog/QtControlView.h"
#include "pages/ParameterPageLogic.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CRegisterPlotWnd;
class QMenu;
class QTableWidget;

class CParameterDlg : public QWidget, public CParameterPageLogic {
    Q_OBJECT
public:
    explicit CParameterDlg(QWidget* pParent = nullptr);
    // Stops the monitor, releases a worker waiting in a box, joins it.
    ~CParameterDlg() override;

    QWidget* Control(int nId) const { return m_controls.Item(nId); }
    QTableWidget* List() const;
    CQtControlView& View() { return m_view; }

    // The list's double-click: the write dialog for the row of the selection mark.
    void OnDblclkList() { CParameterPageLogic::OnDblclkList(SelectionMark()); }
    // The row last clicked or selected, -1 when none has been.
    int SelectionMark() const;

    // The list's context menu: Plot, Log to file..., Stop logging.
    void FillListMenu(QMenu& menu);
    // A plot window of the selected rows' registers (all rows' when none is
    // selected), fed by every read from now on.
    CRegisterPlotWnd* OpenPlot();
    // Appends every read to strPath as CSV (the command line's format) until
    // StopLogging; a warning box when the file cannot be opened.
    bool StartLogging(const QString& strPath);
    void StopLogging();
    bool IsLogging() const;
    // Where "Log to file..." asks for the file; "" for none.
    using LogFileChooser = std::function<QString()>;
    void SetLogFileChooser(LogFileChooser fn) { m_fnChooseLogFile = std::move(fn); }

    // From the worker, after each read has filled the list: the plots and the log.
    void OnRegistersShown(uint32_t dwAddress, const uint16_t* pValues, int nCount) override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    // The list's columns, which the control view does not name.
    void SetUpList();
    void OnLogToFile();
    // The registers of the rows to plot, by their address cells.
    std::vector<uint32_t> PlotAddresses() const;
    void FeedPlots(int64_t nTimeMs, uint32_t dwAddress, const std::vector<uint16_t>& values);
    void ForgetPlot(QObject* pPlot);
    void LogRead(uint32_t dwAddress, const uint16_t* pValues, int nCount);

    CDialogControls m_controls;
    CEnterEscapeFilter m_keys{this};
    CQtControlView m_view{this, m_controls};
    bool m_bMarkSet = false;
    LogFileChooser m_fnChooseLogFile;
    // The open plot windows (UI thread); the worker only reads the flag.
    std::vector<QPointer<CRegisterPlotWnd>> m_plots;
    std::atomic<bool> m_bPlotsOpen{false};
    // The log, written by the worker at each read, opened and closed by the UI.
    mutable std::mutex m_logLock;
    FILE* m_pLog = nullptr;
};
