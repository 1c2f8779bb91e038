/*
 * Shows the collected trace as a table that a timer fills. Each tick takes the feed's batch,
 * unpacks it into the held lines and, unless paused, moves those into the model. Held lines and
 * model are each cut to the newest MAX_LINES, so memory is bounded by lines. The model keeps raw
 * bytes and makes the text of a cell when asked; saving and copying use that same text.
 */
#include "dialog/TraceWnd.h"

#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "link/FrameText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Dropped blocks count as not sent and not Ethernet, so they get the arrow of received serial
// data.
bool IsSent(TraceLineKind eKind) { return eKind == TraceLineKind::Sent || eKind == TraceLineKind::LanSent; }
bool IsEthernet(TraceLineKind eKind)
{
    return eKind == TraceLineKind::LanReceived || eKind == TraceLineKind::LanSent;
}

// "%02X" per byte, as the console writes a block.
QString HexText(const QByteArray& data) { return QString::fromLatin1(data.toHex().toUpper()); }

QColor LineColour(TraceLineKind eKind)
{
    switch (eKind) {
    case TraceLineKind::Received:
    case TraceLineKind::LanReceived: return QColor(255, 85, 85); // bright red
    case TraceLineKind::Sent:
    case TraceLineKind::LanSent: return QColor(255, 255, 255); // bright white
    case TraceLineKind::Dropped: return QColor(205, 0, 0);     // plain red, as the console's
    case TraceLineKind::Failure: return QColor(229, 229, 229); // standard error's plain text
    }
    return Qt::white;
}

} // namespace

// Moves the new lines behind the old ones and leaves the caller's queue empty. With a limit of
// 100, 90 lines present and 30 new, rows 0 to 19 are removed and the new ones become rows 70 to
// 99.
void CTraceModel::Append(std::deque<Line>& lines, size_t nMaxLines)
{
    // Without new lines the last row given to beginInsertRows would lie before the first, which Qt
    // does not allow.
    if (lines.empty())
        return;
    // Only the newest nMaxLines of the new ones can stay.
    while (lines.size() > nMaxLines)
        lines.pop_front();
    // The sizes are unsigned, so they are compared before subtracting. As the new lines are
    // already cut to nMaxLines, nDrop cannot exceed the lines present.
    const size_t nDrop = m_lines.size() + lines.size() > nMaxLines ? m_lines.size() + lines.size() - nMaxLines : 0;
    if (nDrop > 0) {
        // The view must hear of the removal before the lines go; row numbers here include the last
        // one.
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(nDrop) - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(nDrop));
        endRemoveRows();
    }
    const int nFirst = static_cast<int>(m_lines.size());
    beginInsertRows(QModelIndex(), nFirst, nFirst + static_cast<int>(lines.size()) - 1);
    for (Line& line : lines)
        m_lines.push_back(std::move(line));
    endInsertRows();
    lines.clear();
}

void CTraceModel::Clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

// Builds the text from the stored bytes at each call; nRow must be an existing row. data() checks
// that before it calls.
QString CTraceModel::CellText(int nRow, int nColumn) const
{
    const Line& line = LineAt(nRow);
    switch (nColumn) {
    case COLUMN_TIME: return QString::number(line.dwMs);
    case COLUMN_DIRECTION:
        if (line.eKind == TraceLineKind::Failure)
            return QStringLiteral("!");
        // The longest result, "TCP " and an arrow, has 5 characters, the width to which Text()
        // pads this column.
        return QString(IsEthernet(line.eKind) ? QStringLiteral("TCP ") : QString()) +
               (IsSent(line.eKind) ? QStringLiteral("\u2192") : QStringLiteral("\u2190"));
    case COLUMN_BLOCK:
        switch (line.eKind) {
        case TraceLineKind::Failure: return QString::fromUtf8(line.data);
        case TraceLineKind::Dropped: return QStringLiteral("dropped ") + HexText(line.data);
        default: return HexText(line.data);
        }
    case COLUMN_DECODED: {
        if (line.eKind == TraceLineKind::Failure)
            return QString();
        if (line.eKind == TraceLineKind::Dropped)
            return QStringLiteral("dropped: %1 bytes received and not read").arg(line.data.size());
        FrameTextContext context;
        // Read at each call: a line already listed is described with the image base of the moment
        // it is drawn or saved.
        context.dwImageBase = g_dwImageBase;
        context.bImageBaseKnown = true;
        char szText[1024];
        DescribeBlock(IsSent(line.eKind), IsEthernet(line.eKind) ? TraceLink::Ethernet : TraceLink::Serial,
                      reinterpret_cast<const uint8_t*>(line.data.constData()), static_cast<size_t>(line.data.size()),
                      context, szText, sizeof szText);
        return QString::fromUtf8(szText);
    }
    default: return QString();
    }
}

int CTraceModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0; columnCount() does the same.
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int CTraceModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant CTraceModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (nRole) {
    case Qt::DisplayRole: return CellText(index.row(), index.column());
    case Qt::ForegroundRole: return LineColour(LineAt(index.row()).eKind);
    case Qt::TextAlignmentRole:
        if (index.column() == COLUMN_TIME)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant CTraceModel::headerData(int nSection, Qt::Orientation eOrientation, int nRole) const
{
    if (eOrientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return {};
    switch (nSection) {
    case COLUMN_TIME: return QStringLiteral("ms");
    case COLUMN_DIRECTION: return QString();
    case COLUMN_BLOCK: return QStringLiteral("Block");
    case COLUMN_DECODED: return QStringLiteral("Decoded");
    default: return {};
    }
}

CTraceWnd::CTraceWnd(CTraceFeed& feed, QWidget* pParent) : QWidget(pParent, Qt::Window), m_feed(feed)
{
    setWindowTitle(QStringLiteral("Trace"));
    setObjectName(QStringLiteral("TraceWindow"));

    auto* pToolBar = new QToolBar(this);
    m_pPause = pToolBar->addAction(QStringLiteral("Pause"));
    m_pPause->setCheckable(true);
    connect(m_pPause, &QAction::toggled, this, &CTraceWnd::SetPaused);
    pToolBar->addAction(QStringLiteral("Clear"), this, &CTraceWnd::Clear);
    pToolBar->addAction(QStringLiteral("Save as text..."), this, &CTraceWnd::OnSave);
    pToolBar->addAction(QStringLiteral("Copy"), this, &CTraceWnd::CopySelection);
    pToolBar->addSeparator();
    m_pDecoded = pToolBar->addAction(QStringLiteral("Decoded"));
    m_pDecoded->setCheckable(true);
    m_pEthernet = pToolBar->addAction(QStringLiteral("Ethernet too"));
    m_pEthernet->setCheckable(true);
    // Set before the connection below, so that taking over the feed's state does not write it
    // back.
    m_pEthernet->setChecked(feed.EthernetToo());
    // The switch acts where frames are collected: turning it off leaves the listed ones, and
    // turning it on brings no earlier ones.
    connect(m_pEthernet, &QAction::toggled, this, [this](bool bOn) { m_feed.SetEthernetToo(bOn); });

    m_pView = new QTableView(this);
    m_pView->setModel(&m_model);
    m_pView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pView->setShowGrid(false);
    m_pView->setWordWrap(false);
    m_pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows of one fixed height: the view never measures the lines it holds.
    QHeaderView* pRows = m_pView->verticalHeader();
    pRows->hide();
    pRows->setSectionResizeMode(QHeaderView::Fixed);
    pRows->setDefaultSectionSize(QFontMetrics(m_pView->font()).height() + 2);
    QHeaderView* pColumns = m_pView->horizontalHeader();
    pColumns->setSectionResizeMode(QHeaderView::Interactive);
    // The last visible column takes the spare width: the block column while the decoded one is
    // hidden.
    pColumns->setStretchLastSection(true);
    // The font has a fixed pitch, so widths can be counted in digits: 44 digits hold about 22
    // bytes of hex.
    const int nDigit = QFontMetrics(m_pView->font()).horizontalAdvance(QLatin1Char('0'));
    m_pView->setColumnWidth(CTraceModel::COLUMN_TIME, nDigit * 9);
    m_pView->setColumnWidth(CTraceModel::COLUMN_DIRECTION, nDigit * 6);
    m_pView->setColumnWidth(CTraceModel::COLUMN_BLOCK, nDigit * 44);
    // Matches the unchecked action. A hidden column is not painted, so blocks are not decoded for
    // display until it is shown.
    m_pView->setColumnHidden(CTraceModel::COLUMN_DECODED, true);
    connect(m_pDecoded, &QAction::toggled, this, [this, nDigit](bool bOn) {
        m_pView->setColumnHidden(CTraceModel::COLUMN_DECODED, !bOn);
        // The blocks give half of what the window has to the words, so that
        // both show without scrolling; a data block's hex is cut short.
        const int nRoom = m_pView->viewport()->width() - m_pView->columnWidth(CTraceModel::COLUMN_TIME) -
                          m_pView->columnWidth(CTraceModel::COLUMN_DIRECTION);
        // With digits 8 wide and a viewport of 800, the room is 800 - 72 - 48 = 680 and the blocks
        // get 340. At 1000 the half, 440, is cut to 352, the width they also return to when
        // decoding is turned off.
        m_pView->setColumnWidth(CTraceModel::COLUMN_BLOCK,
                                bOn ? std::clamp(nRoom / 2, nDigit * 16, nDigit * 44) : nDigit * 44);
    });
    QPalette palette = m_pView->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(60, 60, 110));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    m_pView->setPalette(palette);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(pToolBar);
    pLayout->addWidget(m_pView);
    resize(nDigit * 80, 480);

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(BATCH_PERIOD_MS);
    connect(m_pTimer, &QTimer::timeout, this, &CTraceWnd::TakeLines);
    // Runs during a pause too: a batch left with the feed would fill up and further lines would be
    // lost.
    m_pTimer->start();
}

void CTraceWnd::PlaceBeside(const QWidget* pMain)
{
    // By client areas, which are known before the window manager has framed
    // either window: the same top and height give frames side by side.
    const QRect main = pMain->geometry();
    // The width of the left frame border, for instance 108 - 100 = 8, or 0 while the window has no
    // frame yet. The new window is assumed to get the same.
    const int nBorder = std::max(0, main.left() - pMain->frameGeometry().left());
    int nLeft = pMain->frameGeometry().right() + 1 + nBorder;
    int nWidth = width();
    if (const QScreen* pScreen = pMain->screen()) {
        // Narrower where the screen ends; moved left over the main window
        // only when even the narrowest would not fit.
        const QRect screen = pScreen->availableGeometry();
        // Main frame ending at 907, border 8, screen ending at 1919: nLeft is 916 and at most 1919
        // - 8 - 916 = 995 remain, so a window of 1200 becomes 995 wide if MIN_WIDTH allows. When
        // MIN_WIDTH is the larger, the next line moves the window left, but not past the screen's
        // left edge.
        nWidth = std::max(MIN_WIDTH, std::min(nWidth, screen.right() - nBorder - nLeft));
        nLeft = std::max(screen.left(), std::min(nLeft, screen.right() - nBorder - nWidth));
    }
    setGeometry(nLeft, main.top(), nWidth, main.height());
}

void CTraceWnd::MoveHeldLines(TraceBatch& batch)
{
    m_nLost += batch.nLost;
    for (const TraceRecord& record : batch.records) {
        // Each line gets its own copy of its bytes, because the batch's store is cleared and used
        // again at the next take.
        m_held.push_back({record.dwMs, record.eKind,
                          QByteArray(reinterpret_cast<const char*>(batch.bytes.data()) + record.dwOffset,
                                     static_cast<qsizetype>(record.nLength))});
    }
    // Matters during a long pause, when nothing empties the queue: the oldest lines go first.
    while (m_held.size() > MAX_LINES)
        m_held.pop_front();
}

void CTraceWnd::TakeLines()
{
    // Taken before the pause is looked at, so the feed is emptied either way. m_batch is a member
    // so that its storage goes back and forth with the feed's.
    m_feed.TakeBatch(m_batch);
    MoveHeldLines(m_batch);
    if (m_pPause->isChecked() || m_held.empty())
        return;
    // The bar must be read before the append, since new rows raise its maximum: at 500 of 500 the
    // view follows, at 480 it stays.
    QScrollBar* pBar = m_pView->verticalScrollBar();
    // Follows the newest line unless the technician has scrolled away from it.
    const bool bFollow = pBar->value() >= pBar->maximum();
    m_model.Append(m_held, MAX_LINES);
    if (bFollow)
        m_pView->scrollToBottom();
}

void CTraceWnd::SetPaused(bool bPaused)
{
    // The action is already unchecked when toggled arrives, so TakeLines() shows the held lines at
    // once. Pausing needs no step here, as TakeLines() asks the action itself.
    if (!bPaused)
        TakeLines();
}

// One line of text per row, in the order given; an empty list stands for all rows.
QString CTraceWnd::Text(const QList<int>& rows) const
{
    const bool bDecoded = m_pDecoded->isChecked();
    QString strText;
    auto addRow = [&](int nRow) {
        // The block goes in last: a failure text may contain "%1", which a later arg() would take
        // for a placeholder.
        strText += QStringLiteral("%1 ms  %2  %3")
                       .arg(m_model.CellText(nRow, CTraceModel::COLUMN_TIME), 8)
                       .arg(m_model.CellText(nRow, CTraceModel::COLUMN_DIRECTION), -5)
                       .arg(m_model.CellText(nRow, CTraceModel::COLUMN_BLOCK));
        if (bDecoded)
            strText += QStringLiteral("  ") + m_model.CellText(nRow, CTraceModel::COLUMN_DECODED);
        strText += QLatin1Char('\n');
    };
    if (rows.isEmpty()) {
        for (int nRow = 0; nRow < m_model.rowCount(); ++nRow)
            addRow(nRow);
    } else {
        for (int nRow : rows)
            addRow(nRow);
    }
    return strText;
}

bool CTraceWnd::SaveAsText(const QString& strPath, QString& strError) const
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        strError = file.errorString();
        return false;
    }
    const QByteArray text = Text().toUtf8();
    // The write may only reach the file's buffer, so a full disk can show up first in flush();
    // both are checked before success is reported.
    if (file.write(text) != text.size() || !file.flush()) {
        strError = file.errorString();
        return false;
    }
    return true;
}

void CTraceWnd::OnSave()
{
    const QString strPath = QFileDialog::getSaveFileName(this, QStringLiteral("Save the trace"), QString(),
                                                         QStringLiteral("Text files (*.txt);;All files (*)"));
    // The path is empty when the file dialog was cancelled.
    if (strPath.isEmpty())
        return;
    QString strError;
    if (!SaveAsText(strPath, strError))
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Cannot write %1: %2").arg(strPath, strError));
}

void CTraceWnd::Clear()
{
    // Held lines go too, or those gathered during a pause would appear on resuming. Lines still
    // with the feed come at the next tick.
    m_held.clear();
    m_model.Clear();
}

void CTraceWnd::CopySelection() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_pView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection does not promise row order; sorting puts the copied lines in the order of the
    // trace.
    std::sort(rows.begin(), rows.end());
    // Nothing selected: every line shown.
    QApplication::clipboard()->setText(Text(rows));
}
