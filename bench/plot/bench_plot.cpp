// The plot of the registers over time at its largest: 10 registers read every
// 100 ms for an hour (36,000 samples each). Times the widget's redraw into an
// image for the scrolling 10-minute view and the whole hour, and reports what
// the samples take. Goals: a redraw within 20 ms, samples within 30 MB.
//
// usage: bench_plot [--repeat N] [--save DIR]   (DIR gets the two images)
#include "dialog/RegisterPlotWnd.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRegisters = 10;
constexpr int kSamples = 36000;
constexpr int64_t kPeriodMs = 100;
constexpr double kRedrawGoalMs = 20.0;
constexpr double kMemoryGoalMb = 30.0;

// Resident set size in KiB, from /proc.
long RssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);)
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stol(strLine.substr(6));
    return -1;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Values that move as registers do: slow waves of different periods and
// heights, noise, a counter and a few steps.
void FillHour(CRegisterSamples& samples)
{
    uint32_t dwNoise = 12345;
    uint16_t values[kRegisters];
    for (int i = 0; i < kSamples; ++i) {
        for (int r = 0; r < kRegisters; ++r) {
            dwNoise = dwNoise * 1664525u + 1013904223u;
            const double dWave = std::sin(i * kPeriodMs / (20000.0 * (r + 1)));
            int nValue = 3000 * r + static_cast<int>(2500 * dWave) + static_cast<int>((dwNoise >> 24) % 200);
            if (r == 8)
                nValue = i % 65536;
            if (r == 9)
                nValue = (i / 3000) % 2 ? 40000 : 30000;
            values[r] = static_cast<uint16_t>(std::clamp(nValue, 0, 65535));
        }
        samples.Add(i * kPeriodMs, values);
    }
}

struct Timing {
    double dMedian;
    double dMax;
};

Timing TimeRedraws(QWidget& widget, QImage& image, int nRepeat)
{
    std::vector<double> times;
    for (int i = 0; i < nRepeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        widget.render(&image);
        times.push_back(Ms(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int nRepeat = 100;
    const char* szSaveDir = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repeat") == 0)
            nRepeat = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--save") == 0)
            szSaveDir = argv[i + 1];
    }
    QApplication app(argc, argv);

    std::vector<uint32_t> addresses;
    for (int r = 0; r < kRegisters; ++r)
        addresses.push_back(0x0100 + r);
    CRegisterPlotWidget widget(addresses);
    widget.resize(1000, 400);
    widget.SetOriginMs(0);

    const long nRssBefore = RssKb();
    const auto fillStart = std::chrono::steady_clock::now();
    FillHour(widget.Samples());
    const double dFillMs = Ms(std::chrono::steady_clock::now() - fillStart);
    const long nRssAfter = RssKb();
    const double dSamplesMb = widget.Samples().BytesHeld() / (1024.0 * 1024.0);

    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    std::printf("plot: %d registers x %zu samples (every %lld ms, an hour), widget %dx%d, %d redraws a view\n",
                kRegisters, widget.Samples().Size(), static_cast<long long>(kPeriodMs), widget.width(),
                widget.height(), nRepeat);
    std::printf("fill: %.1f ms (%.2f us a sample)\n", dFillMs, dFillMs * 1000.0 / kSamples);
    std::printf("samples: %.2f MB in the store's columns (goal <= %.0f MB); RSS %.1f MB before filling, %.1f MB after\n",
                dSamplesMb, kMemoryGoalMb, nRssBefore / 1024.0, nRssAfter / 1024.0);

    bool bMet = dSamplesMb <= kMemoryGoalMb;
    auto report = [&](const char* szView, const char* szFile) {
        widget.render(&image); // the first redraw sizes the reused buffers
        const Timing timing = TimeRedraws(widget, image, nRepeat);
        std::printf("redraw, %-22s median %6.2f ms, max %6.2f ms (goal <= %.0f ms)\n", szView, timing.dMedian,
                    timing.dMax, kRedrawGoalMs);
        bMet = bMet && timing.dMedian <= kRedrawGoalMs;
        if (szSaveDir)
            image.save(QString::fromLocal8Bit(szSaveDir) + QLatin1Char('/') + QLatin1String(szFile));
    };
    report("latest 10 minutes:", "plot_10min.png");
    // Zoomed out to the whole hour, around the right edge.
    widget.Zoom(static_cast<double>(CRegisterSamples::KEEP_MS) / CRegisterPlotWidget::DEFAULT_SPAN_MS,
                widget.width());
    report("the whole hour:", "plot_hour.png");
    std::printf("%s\n", bMet ? "goals met" : "GOALS MISSED");
    return bMet ? 0 : 1;
}
