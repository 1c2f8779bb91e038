// The trace window fed 1,000 blocks a second, as a parameter page polling at
// period 0 gives it: a read request and its reply, alternately, through the
// serial link's own trace calls, with the console's line going to
// /dev/null. Reports how late a 10 ms timer on the user interface thread
// fires (its p99 and worst), the process's CPU over the measured time, and
// how much the resident memory grew once the window holds 100,000 lines and
// after it has dropped older ones for a while.
//
//   trace_window_bench [--seconds S]   (60: the CPU and the timer's figures)
#include "dialog/TraceFeed.h"
#include "dialog/TraceWnd.h"
#include "link/Crc16.h"
#include "link/SerialComm.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <sys/resource.h>
#include <vector>

namespace {

double ResidentMb()
{
    long nPages = 0, nResident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> nPages >> nResident;
    return double(nResident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An RTU frame: bytes then their CRC, low byte first.
std::vector<uint8_t> Rtu(std::vector<uint8_t> frame)
{
    const uint16_t wCrc = Crc16(frame.data(), frame.size());
    frame.push_back(uint8_t(wCrc & 0xFF));
    frame.push_back(uint8_t(wCrc >> 8));
    return frame;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    int nSeconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            nSeconds = std::max(1, std::atoi(argv[i + 1]));

    FILE* pNull = std::fopen("/dev/null", "w");
    CStreamTraceSink console(pNull, false);
    CTraceFeed feed(&console);
    SetTraceSink(&feed);
    CTraceWnd wnd(feed);
    wnd.DecodedAction()->setChecked(true);
    wnd.resize(900, 600);
    wnd.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const double dBaseMb = ResidentMb();

    // The feeder: 500 requests and 500 replies a second, on the steady clock.
    std::atomic<bool> bFeeding{true};
    std::atomic<uint64_t> nFed{0};
    std::thread feeder([&] {
        const std::vector<uint8_t> request = Rtu({0x01, 0x04, 0x00, 0x14, 0x00, 0x03});
        std::vector<uint8_t> reply = Rtu({0x01, 0x04, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03});
        auto next = std::chrono::steady_clock::now();
        while (bFeeding.load()) {
            const uint64_t n = nFed.load();
            if (n % 2 == 0) {
                TraceBlock(true, request.data(), request.size());
            } else {
                reply[4] = uint8_t(n >> 8); // values that change, as a board's do
                TraceBlock(false, reply.data(), reply.size());
            }
            nFed.store(n + 1);
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });

    // The probe: how late a 10 ms timer on the UI thread fires.
    std::vector<double> lateness;
    QElapsedTimer sinceLast;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (sinceLast.isValid())
            lateness.push_back(std::max(0.0, double(sinceLast.nsecsElapsed()) / 1e6 - 10.0));
        sinceLast.restart();
    });
    probe.start();

    const double dCpuStart = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    double dCpuPercent = 0, dMbAtFull = -1, dMbAfter = 0;
    qint64 nMeasuredMs = 0;
    bool bMeasured = false;
    QTimer check;
    check.setInterval(250);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!bMeasured && clock.elapsed() >= nSeconds * 1000) {
            bMeasured = true;
            nMeasuredMs = clock.elapsed();
            dCpuPercent = 100.0 * (CpuSeconds() - dCpuStart) / (double(nMeasuredMs) / 1000.0);
            probe.stop();
        }
        if (dMbAtFull < 0 && wnd.Model().rowCount() >= int(CTraceWnd::MAX_LINES))
            dMbAtFull = ResidentMb();
        // Twenty seconds of dropping the oldest lines after the window filled.
        if (bMeasured && dMbAtFull >= 0 && nFed.load() >= CTraceWnd::MAX_LINES + 20000) {
            dMbAfter = ResidentMb();
            app.quit();
        }
    });
    check.start();
    app.exec();
    bFeeding.store(false);
    feeder.join();
    SetTraceSink(StdoutTraceSink());

    std::sort(lateness.begin(), lateness.end());
    auto percentile = [&](double p) {
        return lateness.empty() ? 0.0 : lateness[std::min(lateness.size() - 1, size_t(p * double(lateness.size())))];
    };
    std::printf("blocks fed: %llu (%.0f a second), lines in the window: %d, lost: %llu\n",
                static_cast<unsigned long long>(nFed.load()),
                double(nFed.load()) / (double(clock.elapsed()) / 1000.0), wnd.Model().rowCount(),
                static_cast<unsigned long long>(wnd.LostLines()));
    std::printf("UI timer lateness over %.0f s: p50 %.2f ms, p99 %.2f ms, worst %.2f ms (goal: p99 <= 50 ms)\n",
                double(nMeasuredMs) / 1000.0, percentile(0.50), percentile(0.99),
                lateness.empty() ? 0.0 : lateness.back());
    std::printf("CPU over the same time: %.1f %% of a core (goal: <= 25 %%)\n", dCpuPercent);
    std::printf("resident memory: %.1f MB at start, +%.1f MB at 100,000 lines, +%.1f MB after 20,000 more "
                "(goal: <= 60 MB)\n",
                dBaseMb, dMbAtFull - dBaseMb, dMbAfter - dBaseMb);
    std::fclose(pNull);
    return 0;
}
