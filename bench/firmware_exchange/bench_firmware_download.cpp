// Download speed into the simulated board, the way the page runs it: the
// START of a real exchange, timed from the start reply (the first block
// queued) to the board's result, without the worker's fixed 2 s loop end.
//   1 MiB over TCP on 127.0.0.1: blocks per second (goal: at least 5,000).
//   64 KiB over a pseudo-terminal with the board pacing at 115200 baud 8N1:
//   time beside the floor of the wire time of each block frame and its
//   acknowledgement plus the 30 ms pause before every serial write.
#include "BenchBoard.h"
#include "firmware/FirmwareExchange.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "link/Crc16.h"
#include "pages/FirmwarePageView.h"
#include "pages/LinkChoice.h"
#include "platform/Trace.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class CTimingPage final : public CFirmwarePageView {
public:
    std::atomic<int64_t> nStartNs{0};  // the start reply came: the first block is queued
    std::atomic<int64_t> nResultNs{0}; // the board's result came
    // Written before nResultNs is published.
    DownloadEnd eEnd = DownloadEnd::LinkLost;
    int nEndStatus = 0;

    void MessageBoxOk(const char*) override {}
    bool MessageBoxYesNo(const char*) override { return true; }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void SetStatusText(const char*) override {}
    void DisableStop() override {}
    void RefreshControls() override {}

    void OnDownloadProgressShown(uint32_t, uint32_t) override
    {
        if (!nStartNs.load())
            nStartNs.store(Now());
    }
    void OnDownloadEnd(DownloadEnd eEnded, int nStatus) override
    {
        eEnd = eEnded;
        nEndStatus = nStatus;
        nResultNs.store(Now(), std::memory_order_release);
    }

    static int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
};

void LoadBenchImage(uint32_t dwSize, uint32_t dwBase)
{
    uint32_t x = 2463534242u;
    std::memset(g_FirmwareImage, 0xFF, IMAGE_CAPACITY);
    for (uint32_t i = 0; i < dwSize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        g_FirmwareImage[i] = static_cast<uint8_t>(x);
    }
    if (dwBase == 0x4000 && dwSize >= 0x428)
        std::memcpy(g_FirmwareImage + 0x420, "CORVANE1", 8); // the board's name: a complete update
    g_dwImageSize = dwSize;
    g_dwImageBase = dwBase;
    g_wImageCrc = Crc16(g_FirmwareImage, dwSize);
}

// One START to the board's result. Returns the timed seconds, or a negative
// value when the run went wrong (the reason goes to the state).
double TimedDownload(benchmark::State& state, bool bTcp)
{
    std::vector<std::string> args = {BOARD_PATH};
    if (bTcp)
        args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
    else
        args.insert(args.end(), {"--serial", "--pace"});
    CBenchBoard board(args);
    const std::string strLine = board.ReadLine(5000);
    if (bTcp) {
        const size_t nColon = strLine.rfind(':');
        if (strLine.rfind("tcp: ", 0) != 0 || nColon == std::string::npos) {
            state.SkipWithError("the board did not start");
            return -1;
        }
        g_bUseLan.store(1);
        g_dwDeviceIp.store(INADDR_LOOPBACK);
        g_nDevicePort.store(std::stoi(strLine.substr(nColon + 1)));
    } else {
        if (strLine.rfind("serial: ", 0) != 0) {
            state.SkipWithError("the board did not start");
            return -1;
        }
        g_bUseLan.store(0);
        SelectComPort(strLine.substr(8).c_str());
    }

    CTimingPage page;
    CFirmwareExchange exchange(page);
    exchange.Start(ChosenLink(), ProcessImage(), false);
    while (!page.nResultNs.load(std::memory_order_acquire) && exchange.IsWorkerAlive())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int64_t nResult = page.nResultNs.load(std::memory_order_acquire);
    exchange.JoinWorker(); // the exchange set its stop flag with the result
    // Status 1 is the board's name check, which images at other bases fail
    // once every byte has arrived.
    const bool bArrived = page.eEnd == DownloadEnd::Completed ||
                          (page.eEnd == DownloadEnd::BoardRefused && page.nEndStatus == 1);
    if (!nResult || !bArrived) {
        state.SkipWithError(("download failed: end " + std::to_string(static_cast<int>(page.eEnd)) + " status " +
                             std::to_string(page.nEndStatus)).c_str());
        return -1;
    }
    return static_cast<double>(nResult - page.nStartNs.load()) / 1e9;
}

uint32_t BlockCount(uint32_t dwSize) { return (dwSize + 399) / 400; }

void BM_DownloadTcp1MiB(benchmark::State& state)
{
    SetTraceSink(nullptr);
    LoadBenchImage(IMAGE_CAPACITY, 0);
    double dTotal = 0;
    for (auto _ : state) {
        const double dSeconds = TimedDownload(state, true);
        if (dSeconds < 0)
            return;
        state.SetIterationTime(dSeconds);
        dTotal += dSeconds;
    }
    const double dBlocks = static_cast<double>(BlockCount(IMAGE_CAPACITY)) * static_cast<double>(state.iterations());
    state.counters["blocks_per_s"] = dBlocks / dTotal;
    state.counters["goal_blocks_per_s"] = 5000;
}

void BM_DownloadPacedPty64KiB(benchmark::State& state)
{
    SetTraceSink(nullptr);
    const uint32_t dwSize = 64 * 1024;
    LoadBenchImage(dwSize, 0x4000);
    // The floor: per block its RTU frame (8 + n + 2 bytes) and the 4-byte
    // acknowledgement at 10 bits a byte, plus the 30 ms pause; then the end
    // request (4 bytes) and its 5-byte result, with its pause.
    double dFloor = 0;
    for (uint32_t dwOffset = 0; dwOffset < dwSize; dwOffset += 400) {
        const uint32_t n = dwSize - dwOffset < 400 ? dwSize - dwOffset : 400;
        dFloor += (8 + n + 2 + 4) * 10.0 / 115200 + 0.030;
    }
    dFloor += (4 + 5) * 10.0 / 115200 + 0.030;
    double dTotal = 0;
    for (auto _ : state) {
        const double dSeconds = TimedDownload(state, false);
        if (dSeconds < 0)
            return;
        state.SetIterationTime(dSeconds);
        dTotal += dSeconds;
    }
    const double dMean = dTotal / static_cast<double>(state.iterations());
    state.counters["time_s"] = dMean;
    state.counters["floor_s"] = dFloor;
    state.counters["over_floor_pct"] = (dMean / dFloor - 1) * 100;
    state.counters["blocks"] = BlockCount(dwSize);
}

BENCHMARK(BM_DownloadTcp1MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadPacedPty64KiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
