#pragma once
// The trace window beside the main window: the serial trace the console
// shows (received bright red, sent bright white, on black, one line per
// block in hexadecimal), each line with its time since the run began and its
// direction, and on request a column that decodes the blocks and the
// Ethernet frames too. It keeps the last MAX_LINES lines.
#include "dialog/TraceFeed.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QWidget>

#include <deque>

class QAction;
class QTableView;
class QTimer;

class CTraceModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { COLUMN_TIME, COLUMN_DIRECTION, COLUMN_BLOCK, COLUMN_DECODED, COLUMN_COUNT };

    struct Line {
        uint32_t dwMs;
        TraceLineKind eKind;
        QByteArray data; // the block's bytes, or a failure's text
    };

    explicit CTraceModel(QObject* pParent = nullptr) : QAbstractTableModel(pParent) {}

    // Appends lines, then drops the oldest beyond nMaxLines.
    void Append(std::deque<Line>& lines, size_t nMaxLines);
    void Clear();
    const Line& LineAt(int nRow) const { return m_lines[static_cast<size_t>(nRow)]; }

    // The text of one cell as the view shows it.
    QString CellText(int nRow, int nColumn) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation eOrientation, int nRole) const override;

private:
    std::deque<Line> m_lines;
};

class CTraceWnd final : public QWidget {
    Q_OBJECT
public:
    static constexpr size_t MAX_LINES = 100000;
    static constexpr int BATCH_PERIOD_MS = 50;
    static constexpr int MIN_WIDTH = 360;

    // feed: where the lines come from; it must outlive the window.
    explicit CTraceWnd(CTraceFeed& feed, QWidget* pParent = nullptr);

    // Puts the window to the right of pMain, as high as it, narrowed to the
    // screen's edge.
    void PlaceBeside(const QWidget* pMain);

    CTraceModel& Model() { return m_model; }
    QTableView* View() const { return m_pView; }
    QAction* PauseAction() const { return m_pPause; }
    QAction* DecodedAction() const { return m_pDecoded; }
    QAction* EthernetAction() const { return m_pEthernet; }

    // Takes what the feed has collected now (the timer does it every
    // BATCH_PERIOD_MS); while paused the lines wait, bounded, until resumed.
    void TakeLines();
    // The lines as shown (the decoded column when it is shown), one per
    // line of text; rows -1 for all.
    QString Text(const QList<int>& rows = {}) const;
    // Writes Text() to strPath; false with the reason in strError.
    bool SaveAsText(const QString& strPath, QString& strError) const;
    void Clear();
    void CopySelection() const;
    // Lines the feed could not keep while no one took them.
    uint64_t LostLines() const { return m_nLost; }

private:
    void OnSave();
    void SetPaused(bool bPaused);
    void MoveHeldLines(TraceBatch& batch);

    CTraceFeed& m_feed;
    CTraceModel m_model;
    QTableView* m_pView = nullptr;
    QTimer* m_pTimer = nullptr;
    QAction* m_pPause = nullptr;
    QAction* m_pDecoded = nullptr;
    QAction* m_pEthernet = nullptr;
    TraceBatch m_batch;
    std::deque<CTraceModel::Line> m_held; // taken, not yet shown
    uint64_t m_nLost = 0;
};
