// Runs the register monitor headless against the simulated board over TCP on
// loopback and prints the achieved read period, the reply rate and the CPU
// time the process spent per second of run.
//   monitor_period BOARD_PATH SECONDS PERIOD_MS
#include "MonitorBenchSupport.h"
#include "pages/LinkChoice.h"

#include "monitor/RegisterExchange.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// User plus system time of this process alone. The board runs as a child process, so its work
// stays out of the figure.
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BOARD_PATH SECONDS PERIOD_MS\n", argv[0]);
        return 2;
    }
    const int nSeconds = std::atoi(argv[2]);
    CBenchBoard board({argv[1], "--tcp", "127.0.0.1:0"});
    const std::string strFirst = board.ReadLine();
    const size_t nColon = strFirst.rfind(':');
    if (nColon == std::string::npos) {
        std::fprintf(stderr, "board did not start: %s\n", strFirst.c_str());
        return 1;
    }
    UseTcp(std::stoi(strFirst.substr(nColon + 1)));
    SetTraceSink(nullptr);

    CBenchPage page;
    // The fields have to be filled before ReadStart, since the exchange takes its settings from
    // the page.
    page.SetField(IDC_PERIOD, argv[3]);
    page.SetField(IDC_READ_ADDRESS, "0x0000");
    page.SetField(IDC_READ_QUANTITY, "10");
    CRegisterExchange exchange(page);
    exchange.ReadStart(ChosenLink());
    // Both clocks start after ReadStart, so launching the board and setting up the page are not
    // charged to the run.
    const double dCpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    const double dCpu = CpuSeconds() - dCpuStart;
    const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The counts are taken before stopping, so they belong to the measured time and not to the
    // shutdown.
    const int nReplies = exchange.SuccessCount();
    const int nFails = exchange.FailCount();
    exchange.ReadStop();
    // Once the worker has been joined, the list of request times is final.
    exchange.JoinWorker();

    const auto times = page.ReadRequestTimes();
    std::vector<double> intervals;
    // N requests give N - 1 intervals, so fewer than two reads leave nothing to report.
    for (size_t i = 1; i < times.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    if (intervals.empty()) {
        std::fprintf(stderr, "no reads\n");
        return 1;
    }
    std::sort(intervals.begin(), intervals.end());
    double dSum = 0;
    for (double d : intervals)
        dSum += d;
    // Truncates to an index in the sorted list: with 50 intervals, 0.99 * 49 = 48.51 picks index
    // 48, the second largest.
    const double dP99 = intervals[static_cast<size_t>(0.99 * static_cast<double>(intervals.size() - 1))];
    std::printf("quillmark period %s ms: reads %zu, interval mean %.3f ms, p99 %.3f ms, max %.3f ms, "
                "replies/s %.1f, timeouts %d, CPU %.2f%% of a core\n",
                argv[3], times.size(), dSum / static_cast<double>(intervals.size()), dP99, intervals.back(),
                nReplies / dWall, nFails, 100.0 * dCpu / dWall);
    return 0;
}
