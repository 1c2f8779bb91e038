#pragma once
// The registers over time: the samples of the registers plotted, the widget
// that draws them on QPainter (a time axis that scrolls, pans and zooms, a
// value axis in hex or decimal), and the window "Plot" the parameter page
// opens from its list.
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <vector>

class QCheckBox;
class QPushButton;

// Milliseconds of the steady clock: the time of the samples.
int64_t PlotClockMs();

// One pixel column of a line: the least and greatest value of its samples.
// A column without samples has wMin > wMax.
struct CMinMax {
    uint16_t wMin;
    uint16_t wMax;
    bool IsEmpty() const { return wMin > wMax; }
};

// Reduces the samples (times ascending) that fall in [nFromMs, nToMs) to
// nColumns equal columns of time, each to its min and max: a redraw then
// costs a few segments per column however many samples the view holds.
void DecimateMinMax(const int64_t* pTimes, const uint16_t* pValues, size_t nCount, int64_t nFromMs, int64_t nToMs,
                    int nColumns, CMinMax* pColumns);

// The samples of a fixed set of registers: one time column shared by all,
// one value column per register. Bounded by age (an hour) and by size.
class CRegisterSamples {
public:
    static constexpr int64_t KEEP_MS = 60 * 60 * 1000;
    // The size bound, for many registers read fast: 24 MiB of columns.
    static constexpr size_t MAX_BYTES = size_t(24) << 20;

    // nMaxSamples 0: as many as MAX_BYTES holds for these registers.
    explicit CRegisterSamples(std::vector<uint32_t> addresses, size_t nMaxSamples = 0);

    const std::vector<uint32_t>& Addresses() const { return m_addresses; }
    int SeriesCount() const { return static_cast<int>(m_addresses.size()); }
    size_t MaxSamples() const { return m_nMaxSamples; }

    size_t Size() const { return m_times.size() - m_nFirst; }
    const int64_t* Times() const { return m_times.data() + m_nFirst; }
    const uint16_t* Values(int nSeries) const { return m_values[nSeries].data() + m_nFirst; }
    // The first sample at or after nMs (Size() when none is).
    size_t LowerBound(int64_t nMs) const;

    // A read of nCount values from register dwAddress on, at nTimeMs (not
    // before the last sample). It becomes a sample when it holds every
    // register plotted (the page may read another block meanwhile); samples
    // older than KEEP_MS before it, or beyond the size bound, are dropped.
    // True when added.
    bool AddRead(int64_t nTimeMs, uint32_t dwAddress, const uint16_t* pValues, int nCount);
    // A sample of every register at once (values in the order of Addresses()).
    void Add(int64_t nTimeMs, const uint16_t* pValues);

    // Bytes the columns hold (their capacity).
    size_t BytesHeld() const;

private:
    void DropExpired(int64_t nNowMs);
    void DropBefore(size_t nIndex);

    std::vector<uint32_t> m_addresses;
    size_t m_nMaxSamples;
    // Dropped samples stay at the front until they are as many as the live
    // ones: erasing then costs nothing per sample on average.
    size_t m_nFirst = 0;
    std::vector<int64_t> m_times;
    std::vector<std::vector<uint16_t>> m_values;
};

class CRegisterPlotWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t DEFAULT_SPAN_MS = 10 * 60 * 1000;
    static constexpr int64_t MIN_SPAN_MS = 1000;

    explicit CRegisterPlotWidget(std::vector<uint32_t> addresses, QWidget* pParent = nullptr);

    CRegisterSamples& Samples() { return m_samples; }
    const CRegisterSamples& Samples() const { return m_samples; }

    // The time axis's labels count from here (the window's opening).
    void SetOriginMs(int64_t nOriginMs) { m_nOriginMs = nOriginMs; }
    void SetHex(bool bHex);
    bool IsHex() const { return m_bHex; }

    // The view: [ViewEndMs() - SpanMs(), ViewEndMs()). While it follows, its
    // end is the latest sample; held (paused, panned or zoomed), it stays.
    int64_t ViewEndMs() const;
    int64_t SpanMs() const { return m_nSpanMs; }
    bool IsFollowing() const { return m_bFollow; }
    void Hold();
    // Back to the latest DEFAULT_SPAN_MS, scrolling.
    void Follow();
    // Moves the view by nMs (later when positive); zooms by dFactor (< 1 in)
    // keeping the time at widget x where it is, or, while following, the
    // latest samples at the right edge.
    void Pan(int64_t nMs);
    void Zoom(double dFactor, int nX);

    // The colour of a series: distinct for the first ten, then around the hue circle.
    static QColor SeriesColor(int nSeries);

signals:
    // The view has started or stopped following the latest samples.
    void followingChanged(bool bFollowing);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    QRect PlotRect() const;
    void SetFollowing(bool bFollow);
    void DrawTimeAxis(QPainter& painter, const QRect& plot, int64_t nFromMs, int64_t nToMs) const;
    void DrawValueAxis(QPainter& painter, const QRect& plot, double dLow, double dHigh) const;
    void DrawLegend(QPainter& painter, const QRect& plot) const;

    CRegisterSamples m_samples;
    int64_t m_nOriginMs = 0;
    int64_t m_nSpanMs = DEFAULT_SPAN_MS;
    int64_t m_nHeldEndMs = 0;
    bool m_bFollow = true;
    bool m_bHex = false;
    // A drag: where it started and the view's end then.
    bool m_bDragging = false;
    int m_nDragX = 0;
    int64_t m_nDragEndMs = 0;
    // Reused by every redraw: the columns of all series, the line's points.
    std::vector<CMinMax> m_columns;
    std::vector<QPointF> m_points;
};

// The window "Plot": the widget under a row of controls (Hex, Pause, Follow).
// Non-modal, deleted when closed; the page feeds it every read.
class CRegisterPlotWnd : public QWidget {
    Q_OBJECT
public:
    CRegisterPlotWnd(std::vector<uint32_t> addresses, QWidget* pParent);

    CRegisterPlotWidget* Plot() const { return m_pPlot; }
    QCheckBox* HexBox() const { return m_pHex; }
    QPushButton* PauseButton() const { return m_pPause; }
    QPushButton* FollowButton() const { return m_pFollow; }

    // A read reply, on the UI thread; redrawn when it became a sample.
    void AddRead(int64_t nTimeMs, uint32_t dwAddress, const uint16_t* pValues, int nCount);

private:
    CRegisterPlotWidget* m_pPlot;
    QCheckBox* m_pHex;
    QPushButton* m_pPause;
    QPushButton* m_pFollow;
};
