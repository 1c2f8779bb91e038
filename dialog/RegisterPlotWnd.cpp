/*
 * Stores recent 16-bit register samples and draws them against time, one line per address. A read
 * enters through CRegisterPlotWnd::AddRead, goes into CRegisterSamples and requests a repaint;
 * paintEvent then reduces each series to one minimum and maximum per pixel column and draws axes,
 * lines and legend. The view either follows the latest sample or is held at a fixed end time:
 * dragging and Pause hold it, Follow releases it, and the wheel zooms in both states. Sample times
 * must never decrease, because the lookups are binary searches over them.
 */
#include "dialog/RegisterPlotWnd.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A steady clock, so a change of the system time cannot make sample times run backwards. Its start
// is arbitrary; only differences between values mean something.
int64_t PlotClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes times in ascending order and covers nFromMs up to, but not including, nToMs. For 0 to 1000
// ms in 3 columns the columns start at 0, 333 and 666, so a sample at 333 falls into the second
// one.
void DecimateMinMax(const int64_t* pTimes, const uint16_t* pValues, size_t nCount, int64_t nFromMs, int64_t nToMs,
                    int nColumns, CMinMax* pColumns)
{
    const int64_t nSpan = nToMs - nFromMs;
    const int64_t* pEnd = pTimes + nCount;
    const int64_t* p = std::lower_bound(pTimes, pEnd, nFromMs);
    // Column c holds the times from nFromMs + nSpan * c / nColumns (whole
    // milliseconds, rounded down) up to the next column's start; each
    // column's samples are found by a search, then scanned without a division.
    for (int c = 0; c < nColumns; ++c) {
        // Multiplying before dividing makes the last column end exactly at nToMs. A span of zero
        // or less ends each column at nFromMs, which leaves them all empty.
        const int64_t nColumnEnd = nFromMs + (nSpan > 0 ? nSpan * (c + 1) / nColumns : 0);
        const int64_t* pColumnEnd = std::lower_bound(p, pEnd, nColumnEnd);
        uint16_t wMin = 0xFFFF, wMax = 0;
        for (const uint16_t *pv = pValues + (p - pTimes), *pvEnd = pValues + (pColumnEnd - pTimes); pv < pvEnd; ++pv) {
            wMin = std::min(wMin, *pv);
            wMax = std::max(wMax, *pv);
        }
        // A minimum above the maximum cannot come from real samples, so it marks a column without
        // any.
        if (p == pColumnEnd)
            pColumns[c] = {1, 0};
        else
            pColumns[c] = {wMin, wMax};
        p = pColumnEnd;
    }
}

// With nMaxSamples 0 the limit follows from MAX_BYTES: a sample costs 8 bytes for its time and 2
// per series, so 14 bytes with three series. m_values is sized from the member, not the moved-from
// parameter, so m_addresses must be declared before it.
CRegisterSamples::CRegisterSamples(std::vector<uint32_t> addresses, size_t nMaxSamples)
    : m_addresses(std::move(addresses)), m_values(m_addresses.size())
{
    // The columns hold up to twice the live samples before the front is
    // erased, and grow by doubling: the live ones get a quarter.
    const size_t nSampleBytes = sizeof(int64_t) + sizeof(uint16_t) * m_addresses.size();
    m_nMaxSamples = nMaxSamples ? nMaxSamples : std::max<size_t>(1, MAX_BYTES / 4 / nSampleBytes);
}

// Index of the first sample at or after nMs, or Size() when all are earlier.
size_t CRegisterSamples::LowerBound(int64_t nMs) const
{
    return static_cast<size_t>(std::lower_bound(Times(), Times() + Size(), nMs) - Times());
}

// Takes a read only if it covers every plotted address, so that all series stay as long as
// m_times. With 0x10 and 0x12 plotted, a read of 2 registers from 0x10 is refused, while one of 3
// is taken and supplies pValues[0] and pValues[2].
bool CRegisterSamples::AddRead(int64_t nTimeMs, uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    // Comparing the difference with the count avoids dwAddress + nCount, which could wrap. A
    // negative count is treated as 0 and covers nothing.
    for (uint32_t dwPlotted : m_addresses)
        if (dwPlotted < dwAddress || dwPlotted - dwAddress >= static_cast<uint32_t>(std::max(nCount, 0)))
            return false;
    m_times.push_back(nTimeMs);
    for (size_t s = 0; s < m_addresses.size(); ++s)
        m_values[s].push_back(pValues[m_addresses[s] - dwAddress]);
    DropExpired(nTimeMs);
    return true;
}

// Expects one value per series, in the order of the addresses given to the constructor.
void CRegisterSamples::Add(int64_t nTimeMs, const uint16_t* pValues)
{
    m_times.push_back(nTimeMs);
    for (size_t s = 0; s < m_addresses.size(); ++s)
        m_values[s].push_back(pValues[s]);
    DropExpired(nTimeMs);
}

// The stricter of the two limits wins: with 120 samples, room for 100 and 5 too old, max(5, 20)
// drops 20. A sample exactly KEEP_MS old stays.
void CRegisterSamples::DropExpired(int64_t nNowMs)
{
    // Older than the hour kept, or beyond the count the memory bound allows.
    DropBefore(std::max(LowerBound(nNowMs - KEEP_MS), Size() > m_nMaxSamples ? Size() - m_nMaxSamples : 0));
}

// Dropping normally just moves the start index. The storage is compacted once at least 4096
// samples are dead and they are no fewer than the live ones, so an erase never moves more samples
// than it removes.
void CRegisterSamples::DropBefore(size_t nIndex)
{
    m_nFirst += nIndex;
    if (m_nFirst < 4096 || m_nFirst < Size())
        return;
    // The times and every series lose the same count, which keeps one index pointing at the same
    // sample in all of them.
    m_times.erase(m_times.begin(), m_times.begin() + static_cast<ptrdiff_t>(m_nFirst));
    for (auto& values : m_values)
        values.erase(values.begin(), values.begin() + static_cast<ptrdiff_t>(m_nFirst));
    m_nFirst = 0;
}

// Counts capacity rather than size, so room reserved by growth or left over after an erase is
// included.
size_t CRegisterSamples::BytesHeld() const
{
    size_t nBytes = m_times.capacity() * sizeof(int64_t);
    for (const auto& values : m_values)
        nBytes += values.capacity() * sizeof(uint16_t);
    return nBytes;
}

namespace {

// Grid steps: about one per kPixelsPerTick pixels, at a round value.
constexpr int kPixelsPerTimeTick = 90;
constexpr int kPixelsPerValueTick = 40;

// Picks the smallest listed step that fits the width. For 60000 ms over 900 pixels, 10 steps are
// allowed: 5000 would give 12, so the result is 10000. When none fits, the largest is used.
int64_t TimeStep(int64_t nSpanMs, int nWidth)
{
    static const int64_t kSteps[] = {100,    200,    500,    1000,    2000,    5000,    10000,   15000,
                                     30000,  60000,  120000, 300000,  600000,  900000,  1800000, 3600000};
    const int64_t nTicks = std::max(1, nWidth / kPixelsPerTimeTick);
    for (int64_t nStep : kSteps)
        if (nSpanMs / nStep <= nTicks)
            return nStep;
    return kSteps[std::size(kSteps) - 1];
}

// Whole registers at least: a power of two in hex (0x0100, 0x0200...), else
// 1, 2 or 5 times a power of ten.
double ValueStep(double dRange, int nHeight, bool bHex)
{
    // A range of 300 over 400 pixels gives 300 / 10 = 30, which becomes 32 (0x20) in hex and 50 in
    // decimal.
    const double dRaw = dRange / std::max(1, nHeight / kPixelsPerValueTick);
    if (bHex)
        return std::max(1.0, std::exp2(std::ceil(std::log2(std::max(dRaw, 1.0)))));
    const double dPower = std::pow(10.0, std::floor(std::log10(std::max(dRaw, 1.0))));
    for (double dMultiple : {1.0, 2.0, 5.0, 10.0})
        if (dPower * dMultiple >= dRaw)
            return std::max(1.0, dPower * dMultiple);
    return std::max(1.0, dPower * 10.0);
}

// "12:05" or "1:02:05", with tenths when the step is under a second.
QString TimeLabel(int64_t nMs, bool bTenths)
{
    // The sign is split off so that the divisions work on a positive number; -500 ms with tenths
    // reads "-0:00.5".
    const char* szSign = nMs < 0 ? "-" : "";
    const int64_t nAbs = std::llabs(nMs);
    const long long nSeconds = nAbs / 1000, nMinutes = nSeconds / 60, nHours = nMinutes / 60;
    char szText[40];
    if (nHours > 0)
        std::snprintf(szText, sizeof szText, "%s%lld:%02lld:%02lld", szSign, nHours, nMinutes % 60, nSeconds % 60);
    else
        std::snprintf(szText, sizeof szText, "%s%lld:%02lld", szSign, nMinutes, nSeconds % 60);
    // Tenths are cut off, not rounded: 1250 ms reads "0:01.2".
    if (bTenths)
        std::snprintf(szText + std::strlen(szText), sizeof szText - std::strlen(szText), ".%lld",
                      static_cast<long long>(nAbs % 1000 / 100));
    return QString::fromLatin1(szText);
}

QString ValueLabel(long long nValue, bool bHex)
{
    char szText[24];
    if (bHex)
        std::snprintf(szText, sizeof szText, "0x%04llX", nValue);
    else
        std::snprintf(szText, sizeof szText, "%lld", nValue);
    return QString::fromLatin1(szText);
}

QString AddressLabel(uint32_t dwAddress)
{
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%04X", dwAddress);
    return QString::fromLatin1(szText);
}

} // namespace

// The moment of construction is the zero of the time axis, so sample times must come from the same
// clock as PlotClockMs.
CRegisterPlotWidget::CRegisterPlotWidget(std::vector<uint32_t> addresses, QWidget* pParent)
    : QWidget(pParent), m_samples(std::move(addresses)), m_nOriginMs(PlotClockMs())
{
    setMinimumSize(400, 200);
    // Qt then no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
}

QColor CRegisterPlotWidget::SeriesColor(int nSeries)
{
    static const QRgb kColors[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd,
                                   0x8c564b, 0xe377c2, 0x17becf, 0x7f7f7f, 0xbcbd22};
    if (nSeries < static_cast<int>(std::size(kColors)))
        return QColor(kColors[nSeries]);
    // The golden angle spreads any number of further hues.
    return QColor::fromHsv((nSeries * 137) % 360, 200, 190);
}

void CRegisterPlotWidget::SetHex(bool bHex)
{
    m_bHex = bHex;
    update();
}

// While following, the end comes from the newest sample rather than the clock, so the view stands
// still when no reads arrive.
int64_t CRegisterPlotWidget::ViewEndMs() const
{
    if (!m_bFollow)
        return m_nHeldEndMs;
    // Just past the latest sample, so that it is in view.
    return m_samples.Size() ? m_samples.Times()[m_samples.Size() - 1] + 1 : m_nOriginMs;
}

void CRegisterPlotWidget::SetFollowing(bool bFollow)
{
    // The signal is sent on real changes only.
    if (m_bFollow == bFollow)
        return;
    m_bFollow = bFollow;
    emit followingChanged(bFollow);
}

void CRegisterPlotWidget::Hold()
{
    if (!m_bFollow)
        return;
    // Must be read before following ends, since ViewEndMs returns m_nHeldEndMs from then on.
    // Calling Hold again keeps the position already held.
    m_nHeldEndMs = ViewEndMs();
    SetFollowing(false);
}

// Also resets the zoom. It repaints even if the view was already following, because the span may
// have changed.
void CRegisterPlotWidget::Follow()
{
    m_nSpanMs = DEFAULT_SPAN_MS;
    SetFollowing(true);
    update();
}

// Positive values move towards later times; the position is not limited to where samples exist.
void CRegisterPlotWidget::Pan(int64_t nMs)
{
    Hold();
    m_nHeldEndMs += nMs;
    update();
}

// A factor below 1 zooms in. A held view keeps the time under the pointer nX in place, with the
// pointer clamped to the plot's edges.
void CRegisterPlotWidget::Zoom(double dFactor, int nX)
{
    const int64_t nSpanMs = std::clamp(static_cast<int64_t>(static_cast<double>(m_nSpanMs) * dFactor), MIN_SPAN_MS,
                                       CRegisterSamples::KEEP_MS);
    if (m_bFollow) {
        // Scrolling with the latest samples: they stay at the right edge,
        // wherever the pointer is, and the view goes on scrolling.
        m_nSpanMs = nSpanMs;
        update();
        return;
    }
    const QRect plot = PlotRect();
    const double dAt = std::clamp(static_cast<double>(nX - plot.left()) / std::max(1, plot.width()), 0.0, 1.0);
    const int64_t nFromMs = m_nHeldEndMs - m_nSpanMs;
    const int64_t nAtMs = nFromMs + static_cast<int64_t>(dAt * static_cast<double>(m_nSpanMs));
    m_nSpanMs = nSpanMs;
    // With a span of 60000 ending at 100000 and the pointer a quarter across, the fixed time is
    // 55000. Factor 0.8 makes the span 48000 and the end 55000 - 12000 + 48000 = 91000, so 55000
    // is again a quarter across.
    m_nHeldEndMs = nAtMs - static_cast<int64_t>(dAt * static_cast<double>(m_nSpanMs)) + m_nSpanMs;
    update();
}

QRect CRegisterPlotWidget::PlotRect() const
{
    // Room for the value labels on the left and the time labels below.
    return rect().adjusted(72, 8, -12, -26);
}

void CRegisterPlotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect plot = PlotRect();
    painter.fillRect(plot, Qt::white);

    const int64_t nToMs = ViewEndMs();
    const int64_t nFromMs = nToMs - m_nSpanMs;
    const int nColumns = std::max(1, plot.width());
    const int nSeries = m_samples.SeriesCount();
    const size_t nSize = m_samples.Size();
    const int64_t* pTimes = m_samples.Times();
    // The samples in view are nBegin up to, but not including, nEnd.
    const size_t nBegin = m_samples.LowerBound(nFromMs);
    const size_t nEnd = m_samples.LowerBound(nToMs);

    // The value axis spans what is in view, the samples just outside it too
    // (the lines run from them to the edges).
    m_columns.resize(static_cast<size_t>(nColumns) * static_cast<size_t>(nSeries));
    // Both start outside the 16-bit range, so the first value replaces them and a negative nHigh
    // means that nothing was found.
    int nLow = 0x10000, nHigh = -1;
    for (int s = 0; s < nSeries; ++s) {
        CMinMax* pColumns = m_columns.data() + static_cast<size_t>(s) * nColumns;
        DecimateMinMax(pTimes, m_samples.Values(s), nSize, nFromMs, nToMs, nColumns, pColumns);
        for (int c = 0; c < nColumns; ++c) {
            if (!pColumns[c].IsEmpty()) {
                nLow = std::min<int>(nLow, pColumns[c].wMin);
                nHigh = std::max<int>(nHigh, pColumns[c].wMax);
            }
        }
        // With nBegin at 0 the subtraction wraps to the largest size_t, so the single test against
        // nSize rejects both a missing left and a missing right neighbour.
        for (size_t i : {nBegin - 1, nEnd}) {
            if (i < nSize) {
                nLow = std::min<int>(nLow, m_samples.Values(s)[i]);
                nHigh = std::max<int>(nHigh, m_samples.Values(s)[i]);
            }
        }
    }
    if (nHigh < 0)
        nLow = 0, nHigh = 1;
    // At least 1 on each side, so a flat line at 500 gets an axis from 499 to 501 and the scale
    // below never divides by zero.
    const double dPad = std::max(1.0, (nHigh - nLow) * 0.05);
    const double dLow = nLow - dPad, dHigh = nHigh + dPad;

    DrawTimeAxis(painter, plot, nFromMs, nToMs);
    DrawValueAxis(painter, plot, dLow, dHigh);

    const double dXScale = static_cast<double>(nColumns) / static_cast<double>(std::max<int64_t>(1, m_nSpanMs));
    const double dYScale = plot.height() / (dHigh - dLow);
    auto xOfTime = [&](int64_t nMs) { return plot.left() + (nMs - nFromMs) * dXScale; };
    // QRect::bottom() is the last row inside the rectangle; adding 1 gives the lower edge, where
    // dLow lies.
    auto yOf = [&](int nValue) { return plot.bottom() + 1 - (nValue - dLow) * dYScale; };

    painter.save();
    painter.setClipRect(plot);
    // Room for two points per column and one neighbour on each side.
    m_points.reserve(2 * static_cast<size_t>(nColumns) + 2);
    for (int s = 0; s < nSeries; ++s) {
        const uint16_t* pValues = m_samples.Values(s);
        const CMinMax* pColumns = m_columns.data() + static_cast<size_t>(s) * nColumns;
        m_points.clear();
        int nLast = -1;
        // Starting at the last sample before the view lets the line come in from the left edge;
        // the clip cuts off what lies outside.
        if (nBegin > 0 && nBegin - 1 < nSize) {
            m_points.emplace_back(xOfTime(pTimes[nBegin - 1]), yOf(pValues[nBegin - 1]));
            nLast = pValues[nBegin - 1];
        }
        for (int c = 0; c < nColumns; ++c) {
            const CMinMax column = pColumns[c];
            if (column.IsEmpty())
                continue;
            const double x = plot.left() + c + 0.5;
            // Enter the column at the end nearer the line's last value.
            const bool bMinFirst = nLast < 0 || std::abs(nLast - column.wMin) <= std::abs(nLast - column.wMax);
            const int nFirst = bMinFirst ? column.wMin : column.wMax;
            // The line leaves at the opposite end. Coming from 10, a column spanning 5 to 40 is
            // entered at 5 and left at 40.
            nLast = bMinFirst ? column.wMax : column.wMin;
            m_points.emplace_back(x, yOf(nFirst));
            if (column.wMin != column.wMax)
                m_points.emplace_back(x, yOf(nLast));
        }
        if (nEnd < nSize)
            m_points.emplace_back(xOfTime(pTimes[nEnd]), yOf(pValues[nEnd]));
        painter.setPen(QPen(SeriesColor(s), 1));
        // A polyline needs two points to show anything, so a lone sample is drawn as a small
        // circle.
        if (m_points.size() == 1)
            painter.drawEllipse(m_points[0], 2.0, 2.0);
        else
            painter.drawPolyline(m_points.data(), static_cast<int>(m_points.size()));
    }
    painter.restore();

    painter.setPen(palette().color(QPalette::WindowText));
    // An outline drawn with a thin pen extends one pixel past the rectangle's size, hence the
    // reduction.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    DrawLegend(painter, plot);
}

void CRegisterPlotWidget::DrawTimeAxis(QPainter& painter, const QRect& plot, int64_t nFromMs, int64_t nToMs) const
{
    const int64_t nStep = TimeStep(nToMs - nFromMs, plot.width());
    const QFontMetrics metrics = painter.fontMetrics();
    // Ticks at round times counted from the origin.
    int64_t nTick = nFromMs - m_nOriginMs;
    // Rounds up to a multiple of the step for either sign, since integer division cuts towards
    // zero: with a step of 1000, 2500 becomes 3000 and -2500 becomes -2000.
    nTick = (nTick >= 0 ? (nTick + nStep - 1) / nStep : -(-nTick / nStep)) * nStep;
    for (; nTick + m_nOriginMs < nToMs; nTick += nStep) {
        const int x = plot.left() + static_cast<int>((nTick + m_nOriginMs - nFromMs) * plot.width() /
                                                     std::max<int64_t>(1, nToMs - nFromMs));
        painter.setPen(QColor(0xe0, 0xe0, 0xe0));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(palette().color(QPalette::WindowText));
        const QString strLabel = TimeLabel(nTick, nStep < 1000);
        const int nWidth = metrics.horizontalAdvance(strLabel);
        painter.drawText(x - nWidth / 2, plot.bottom() + 4 + metrics.ascent(), strLabel);
    }
}

void CRegisterPlotWidget::DrawValueAxis(QPainter& painter, const QRect& plot, double dLow, double dHigh) const
{
    const double dStep = ValueStep(dHigh - dLow, plot.height(), m_bHex);
    const QFontMetrics metrics = painter.fontMetrics();
    for (double dTick = std::ceil(dLow / dStep) * dStep; dTick <= dHigh; dTick += dStep) {
        // The padding can push the axis below 0 or above 0xFFFF, where no register value exists,
        // so those ticks are left out.
        if (dTick < 0 || dTick > 0xFFFF)
            continue;
        const int y = plot.bottom() + 1 - static_cast<int>((dTick - dLow) * plot.height() / (dHigh - dLow));
        painter.setPen(QColor(0xe0, 0xe0, 0xe0));
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString strLabel = ValueLabel(static_cast<long long>(dTick), m_bHex);
        painter.drawText(plot.left() - 6 - metrics.horizontalAdvance(strLabel), y + metrics.ascent() / 2, strLabel);
    }
}

void CRegisterPlotWidget::DrawLegend(QPainter& painter, const QRect& plot) const
{
    const QFontMetrics metrics = painter.fontMetrics();
    if (m_samples.SeriesCount() == 0) {
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("No registers to plot: the list is empty."));
        return;
    }
    // Entries flow left to right and wrap, on a light box over the plot.
    const int nEntryWidth = 22 + metrics.horizontalAdvance(QStringLiteral("0x00000")) + 12;
    const int nPerRow = std::max(1, (plot.width() - 16) / nEntryWidth);
    // Rounds up: 7 entries at 3 per row need 3 rows.
    const int nRows = (m_samples.SeriesCount() + nPerRow - 1) / nPerRow;
    const int nLine = metrics.height() + 2;
    const int nBoxWidth = std::min(m_samples.SeriesCount(), nPerRow) * nEntryWidth + 8;
    const QRect box(plot.left() + 8, plot.top() + 6, nBoxWidth, nRows * nLine + 6);
    painter.fillRect(box, QColor(255, 255, 255, 220));
    painter.setPen(QColor(0xb0, 0xb0, 0xb0));
    painter.drawRect(box);
    for (int s = 0; s < m_samples.SeriesCount(); ++s) {
        const int x = box.left() + 6 + (s % nPerRow) * nEntryWidth;
        const int y = box.top() + 3 + (s / nPerRow) * nLine;
        painter.setPen(QPen(SeriesColor(s), 3));
        painter.drawLine(x, y + nLine / 2, x + 16, y + nLine / 2);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(x + 22, y + metrics.ascent() + 1, AddressLabel(m_samples.Addresses()[s]));
    }
}

void CRegisterPlotWidget::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(pEvent);
    m_bDragging = true;
    m_nDragX = pEvent->position().toPoint().x();
    // The end at the moment of the press is the base for the whole drag, so rounding does not add
    // up over many moves. Pressing alone does not stop following.
    m_nDragEndMs = ViewEndMs();
    setCursor(Qt::ClosedHandCursor);
}

void CRegisterPlotWidget::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (!m_bDragging)
        return QWidget::mouseMoveEvent(pEvent);
    const int nDx = pEvent->position().toPoint().x() - m_nDragX;
    if (nDx == 0)
        return;
    // Dragging right brings earlier times into view.
    Hold();
    // With 60000 ms across 600 pixels, dragging 30 pixels right moves the end 3000 ms earlier.
    m_nHeldEndMs = m_nDragEndMs - nDx * m_nSpanMs / std::max(1, PlotRect().width());
    update();
}

void CRegisterPlotWidget::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(pEvent);
    m_bDragging = false;
    setCursor(Qt::OpenHandCursor);
}

void CRegisterPlotWidget::wheelEvent(QWheelEvent* pEvent)
{
    const int nDelta = pEvent->angleDelta().y();
    if (nDelta == 0)
        return QWidget::wheelEvent(pEvent);
    // A notch (120) away zooms in to 80 %, towards the user out.
    Zoom(std::pow(0.8, nDelta / 120.0), pEvent->position().toPoint().x());
    pEvent->accept();
}

CRegisterPlotWnd::CRegisterPlotWnd(std::vector<uint32_t> addresses, QWidget* pParent) : QWidget(pParent, Qt::Window)
{
    // Closing destroys the window, so a pointer kept elsewhere must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Plot"));

    m_pPlot = new CRegisterPlotWidget(std::move(addresses), this);
    m_pHex = new QCheckBox(QStringLiteral("Hex"), this);
    m_pPause = new QPushButton(QStringLiteral("Pause"), this);
    m_pPause->setCheckable(true);
    m_pFollow = new QPushButton(QStringLiteral("Follow"), this);

    auto* pControls = new QHBoxLayout;
    pControls->addWidget(m_pHex);
    pControls->addWidget(m_pPause);
    pControls->addWidget(m_pFollow);
    pControls->addStretch();
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pControls);
    pLayout->addWidget(m_pPlot, 1);

    connect(m_pHex, &QCheckBox::toggled, m_pPlot, &CRegisterPlotWidget::SetHex);
    // Releasing Pause goes through Follow, so it also restores the default span.
    connect(m_pPause, &QPushButton::toggled, m_pPlot, [this](bool bPause) {
        if (bPause)
            m_pPlot->Hold();
        else
            m_pPlot->Follow();
    });
    connect(m_pFollow, &QPushButton::clicked, m_pPlot, &CRegisterPlotWidget::Follow);
    // A drag or the wheel holds the view as Pause does; the button says so.
    connect(m_pPlot, &CRegisterPlotWidget::followingChanged, m_pPause, [this](bool bFollowing) {
        // Without the blocker, setChecked would emit toggled and run back into Hold or Follow.
        const QSignalBlocker block(m_pPause);
        m_pPause->setChecked(!bFollowing);
    });
    resize(900, 460);
}

// A read that does not cover all plotted registers is dropped without a repaint. Qt merges pending
// update() calls, so a burst of reads does not cost one paint each.
void CRegisterPlotWnd::AddRead(int64_t nTimeMs, uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    if (m_pPlot->Samples().AddRead(nTimeMs, dwAddress, pValues, nCount))
        m_pPlot->update();
}
