/*
 * Connects the parameter page's widgets to CParameterPageLogic and passes each read on to the
 * plots and the CSV log. OnRegistersShown runs on the worker: it posts a copy of the values to the
 * UI thread for the plots, but writes the log itself. The plot list therefore belongs to the UI
 * thread, with m_bPlotsOpen as the worker's only view of it, while m_pLog is shared and guarded by
 * m_logLock.
 */
#include "dialog/ParameterDlg.h"

#include "dialog/RegisterPlotWnd.h"
#include "dialog/SetParaDlg.h"
#include "monitor/LenientNumber.h"
#include "monitor/RegisterCsv.h"
#include "res/Resource.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// The logic base receives m_view before that member is constructed, so its constructor may keep it
// but not call it.
CParameterDlg::CParameterDlg(QWidget* pParent) : QWidget(pParent), CParameterPageLogic(m_view)
{
    m_controls.Build(this, *FindDialogTemplate(IDD_PARAMETER));

    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_READSTART), &QPushButton::clicked, this,
            [this] { OnClickedReadStart(); });
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_READSTOP), &QPushButton::clicked, this,
            [this] { OnClickedReadStop(); });
    // The whole list area answers a double-click, on a row or not.
    List()->viewport()->installEventFilter(this);
    connect(List()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.isEmpty())
                    m_bMarkSet = true;
            });
    List()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        FillListMenu(menu);
        menu.exec(List()->viewport()->mapToGlobal(at));
    });
    m_fnChooseLogFile = [this] {
        // Appended to, never replaced: no question about an existing file.
        return QFileDialog::getSaveFileName(this, QStringLiteral("Log to file"), QString(),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    // A cancelled dialog returns false and leaves dwNewValue untouched.
    SetWriteDialogRunner([this](uint32_t dwAddress, uint32_t dwValue, uint32_t& dwNewValue) {
        CSetParaDlg dlg(this);
        dlg.SetAddress(dwAddress);
        dlg.SetValue(dwValue);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        dwNewValue = dlg.GetValue();
        return true;
    });
    // The columns must exist before the page logic starts: CQtControlView::InsertRow makes one
    // cell per column, and SetCell writes only to cells that exist.
    SetUpList();
    OnInitDialog();
}

CParameterDlg::~CParameterDlg()
{
    // A worker waiting in a box is let go first; the run then ends while the
    // widgets, the plots and the log still exist.
    m_view.Shutdown();
    EndPage();
    StopLogging();
}

QTableWidget* CParameterDlg::List() const { return m_controls.ItemAs<QTableWidget>(IDC_LIST_RESULT); }

void CParameterDlg::SetUpList()
{
    QTableWidget* pList = List();
    pList->setShowGrid(true);
    // PlotAddresses relies on whole rows being selected, as selectedRows reports only rows
    // selected in every column.
    pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    pList->setColumnCount(3);
    pList->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Value(HEX)"), QStringLiteral("Value(DEC)")});
    const int nWidths[] = {150, 150, 120};
    for (int i = 0; i < 3; ++i)
        pList->setColumnWidth(i, nWidths[i]);
}

// The table can gain a current row without a click, for instance by taking the focus, so the row
// counts only once something has been selected. The flag is not cleared afterwards.
int CParameterDlg::SelectionMark() const { return m_bMarkSet ? List()->currentRow() : -1; }

bool CParameterDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == List()->viewport() && pEvent->type() == QEvent::MouseButtonDblClick) {
        // The first click of the pair has already selected the row.
        OnDblclkList();
        // Consumed, so that the table does not open its cell editor, as it does by default on a
        // double-click.
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CParameterDlg::OnRegistersShown(uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    // The worker hands the plots a copy and goes on; it never waits for them.
    if (m_bPlotsOpen.load()) {
        // The posted call runs after this one has returned, so it needs values of its own. The
        // time is taken here too, so a plot shows when the read came in, not when the UI got round
        // to it. If the last plot closes in between, FeedPlots finds an empty list.
        std::vector<uint16_t> values(pValues, pValues + nCount);
        m_view.PostToUi([this, nTimeMs = PlotClockMs(), dwAddress, values = std::move(values)] {
            FeedPlots(nTimeMs, dwAddress, values);
        });
    }
    LogRead(dwAddress, pValues, nCount);
}

void CParameterDlg::FillListMenu(QMenu& menu)
{
    const bool bLogging = IsLogging();
    connect(menu.addAction(QStringLiteral("Plot")), &QAction::triggered, this, [this] { OpenPlot(); });
    QAction* pLog = menu.addAction(QStringLiteral("Log to file..."));
    pLog->setEnabled(!bLogging);
    connect(pLog, &QAction::triggered, this, &CParameterDlg::OnLogToFile);
    QAction* pStop = menu.addAction(QStringLiteral("Stop logging"));
    pStop->setEnabled(bLogging);
    connect(pStop, &QAction::triggered, this, &CParameterDlg::StopLogging);
}

std::vector<uint32_t> CParameterDlg::PlotAddresses() const
{
    QTableWidget* pList = List();
    std::vector<int> rows;
    for (const QModelIndex& index : pList->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty()) {
        for (int nRow = 0; nRow < pList->rowCount(); ++nRow)
            rows.push_back(nRow);
    }
    // The selection comes in no promised order; sorted, the registers follow the list from top to
    // bottom. An address in several rows is taken once, at its first row: 40, 41, 40 gives 40, 41.
    std::sort(rows.begin(), rows.end());
    std::vector<uint32_t> addresses;
    for (int nRow : rows) {
        const QTableWidgetItem* pItem = pList->item(nRow, 0);
        if (!pItem || pItem->text().isEmpty())
            continue; // a row inserted, not filled yet
        const uint32_t dwAddress = ParseLenient(pItem->text().toLatin1().constData(), 16);
        if (std::find(addresses.begin(), addresses.end(), dwAddress) == addresses.end())
            addresses.push_back(dwAddress);
    }
    return addresses;
}

CRegisterPlotWnd* CParameterDlg::OpenPlot()
{
    // The plot's parent is the top-level window, not this page. The destroyed signal takes it off
    // the list.
    auto* pPlot = new CRegisterPlotWnd(PlotAddresses(), window());
    connect(pPlot, &QObject::destroyed, this, &CParameterDlg::ForgetPlot);
    m_plots.emplace_back(pPlot);
    m_bPlotsOpen.store(true);
    pPlot->show();
    return pPlot;
}

void CParameterDlg::ForgetPlot(QObject* pPlot)
{
    // The plot is already being destroyed here, so its QPointer normally reads null and pPlot
    // serves only as an address to compare, not as a plot to call.
    std::erase_if(m_plots, [pPlot](const QPointer<CRegisterPlotWnd>& p) {
        return p.isNull() || static_cast<QObject*>(p.data()) == pPlot;
    });
    m_bPlotsOpen.store(!m_plots.empty());
}

void CParameterDlg::FeedPlots(int64_t nTimeMs, uint32_t dwAddress, const std::vector<uint16_t>& values)
{
    for (const QPointer<CRegisterPlotWnd>& pPlot : m_plots)
        if (pPlot)
            pPlot->AddRead(nTimeMs, dwAddress, values.data(), static_cast<int>(values.size()));
}

void CParameterDlg::OnLogToFile()
{
    // An empty path means the choice was cancelled, and a log already running goes on.
    const QString strPath = m_fnChooseLogFile ? m_fnChooseLogFile() : QString();
    if (!strPath.isEmpty())
        StartLogging(strPath);
}

// The new file is opened before the old one is closed, so a failure leaves a running log as it
// was.
bool CParameterDlg::StartLogging(const QString& strPath)
{
    // Bytes as they are: the rows end in \n on every system, as the command line's.
    FILE* pFile = std::fopen(QFile::encodeName(strPath).constData(), "ab");
    if (!pFile) {
        // Read at once, since later library calls may change errno.
        const QString strReason = QString::fromLocal8Bit(std::strerror(errno));
        ExecMessageBox(this, QStringLiteral("The log file cannot be opened:\n%1\n%2").arg(strPath, strReason),
                       BoxKind::Warning);
        return false;
    }
    // A file that already holds rows goes on without a second header.
    std::fseek(pFile, 0, SEEK_END);
    // The position of a stream just opened for appending is not fixed until the first write, hence
    // the seek to the end. Zero then means a new or empty file.
    if (std::ftell(pFile) == 0) {
        std::fprintf(pFile, "%s\n", CSV_HEADER);
        std::fflush(pFile);
    }
    // Locked only for the exchange: held during the opening or the warning box, it would stall the
    // worker in LogRead.
    std::lock_guard<std::mutex> lock(m_logLock);
    if (m_pLog)
        std::fclose(m_pLog);
    m_pLog = pFile;
    return true;
}

void CParameterDlg::StopLogging()
{
    // Closing and clearing under one lock means LogRead sees either an open file or null, never a
    // closed one.
    std::lock_guard<std::mutex> lock(m_logLock);
    if (m_pLog)
        std::fclose(m_pLog);
    m_pLog = nullptr;
}

bool CParameterDlg::IsLogging() const
{
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_pLog != nullptr;
}

void CParameterDlg::LogRead(uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    // Held for the whole read, so its rows stay together in one file and the file cannot be closed
    // between them.
    std::lock_guard<std::mutex> lock(m_logLock);
    if (!m_pLog)
        return;
    char szTime[UTC_STAMP_SIZE];
    // One stamp serves all rows of a read.
    FormatUtcStampNow(szTime, sizeof szTime);
    char szRow[CSV_ROW_SIZE + 1];
    for (int i = 0; i < nCount; ++i) {
        // Value i belongs to address dwAddress + i, so three values from 0x100 are logged as
        // 0x100, 0x101 and 0x102. The length is capped at CSV_ROW_SIZE - 1, so the newline, which
        // takes the place of the terminator, stays inside szRow even for a row that was cut.
        const size_t nLength = std::min(
            FormatCsvRow(szTime, dwAddress + static_cast<uint32_t>(i), pValues[i], szRow, CSV_ROW_SIZE),
            CSV_ROW_SIZE - 1);
        szRow[nLength] = '\n';
        std::fwrite(szRow, 1, nLength + 1, m_pLog);
    }
    // Each read reaches the file at once: a crash loses nothing written.
    std::fflush(m_pLog);
}
