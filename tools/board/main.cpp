// quillmark-board: a simulated board that speaks the board's side of the
// firmware download and the register exchange, over a pseudo-terminal, a
// serial device or TCP, with faults to order.
#include "tools/board/BoardModel.h"
#include "tools/board/BoardOptions.h"
#include "tools/board/BoardServer.h"
#include "tools/board/BoardSet.h"
#include "tools/board/BoardStats.h"
#include "tools/board/FirmwareFile.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::atomic<int> g_bStop{0};

// SIGINT and SIGTERM are taken by a thread of their own with sigwait rather
// than by a handler: a handler's signal can be lost between the serving
// loop's check and its wait (ThreadSanitizer's deferred delivery loses it
// outright), while every wait of the loops is short enough to see the flag.
void InstallSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts, so every thread inherits it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals] {
        int nSignal = 0;
        if (sigwait(&stopSignals, &nSignal) == 0)
            g_bStop.store(1);
    }).detach();
    std::signal(SIGPIPE, SIG_IGN);
}

bool WriteFile(const std::string& sPath, const void* pData, size_t nCount)
{
    std::FILE* pFile = std::fopen(sPath.c_str(), "wb");
    if (!pFile)
        return false;
    const bool bWritten = std::fwrite(pData, 1, nCount, pFile) == nCount;
    return std::fclose(pFile) == 0 && bWritten;
}

// The summary on standard output and the files asked for, of one board.
int Report(const board::BoardOptions& options, const board::BoardStats& stats, const board::BoardModel& model,
           uint32_t nBoard, uint32_t nBoards)
{
    std::fputs(board::FormatSummaryText(stats).c_str(), stdout);
    std::fflush(stdout);
    int nResult = 0;
    if (!options.sSummaryJson.empty()) {
        const std::string sPath = board::BoardFilePath(options.sSummaryJson, nBoard, nBoards);
        const std::string sJson = board::FormatSummaryJson(stats);
        if (!WriteFile(sPath, sJson.data(), sJson.size())) {
            std::fprintf(stderr, "quillmark-board: cannot write %s\n", sPath.c_str());
            nResult = 1;
        }
    }
    if (!options.sDumpFlash.empty()) {
        const std::string sPath = board::BoardFilePath(options.sDumpFlash, nBoard, nBoards);
        if (!WriteFile(sPath, model.Flash(), board::FLASH_SIZE)) {
            std::fprintf(stderr, "quillmark-board: cannot write %s\n", sPath.c_str());
            nResult = 1;
        }
    }
    return nResult;
}

// --boards: every board from one loop; each first line and each summary as
// the board would give it alone, a summary headed by its board when there
// are several.
int RunSet(const board::BoardOptions& options)
{
    board::BoardSet set(options);
    std::string sError;
    if (!set.Open(sError)) {
        std::fprintf(stderr, "quillmark-board: %s\n", sError.c_str());
        return 2;
    }
    std::string sLines;
    for (uint32_t i = 0; i < set.Count(); ++i)
        sLines += "tcp: " + set.Address(i) + "\n";
    std::fputs(sLines.c_str(), stdout);
    std::fflush(stdout);

    set.Run(g_bStop);

    int nResult = 0;
    for (uint32_t i = 0; i < set.Count(); ++i) {
        if (set.Count() > 1)
            std::printf("board %u, tcp: %s\n", i + 1, set.Address(i).c_str());
        nResult = std::max(nResult, Report(options, set.Stats(i), set.Model(i), i + 1, set.Count()));
    }
    return nResult;
}

} // namespace

int main(int argc, char** argv)
{
    board::BoardOptions options;
    std::string sError;
    if (!board::ParseBoardOptions(argc, argv, options, sError)) {
        std::fprintf(stderr, "quillmark-board: %s\n%s", sError.c_str(), board::BoardUsage());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(board::BoardUsage(), stdout);
        return 0;
    }
    InstallSignals();
    if (options.nBoards)
        return RunSet(options);

    board::BoardStats stats;
    auto model = std::make_unique<board::BoardModel>(options.board, stats, board::BoardNowMs());
    if (!options.sFirmware.empty() &&
        !board::LoadHeldFirmware(options.sFirmware, options.dwFirmwareBase, *model, sError)) {
        std::fprintf(stderr, "quillmark-board: %s\n", sError.c_str());
        return 2;
    }

    const int nExit = board::RunBoardServer(options, *model, stats, g_bStop);
    if (nExit != 0)
        return nExit;

    return Report(options, stats, *model, 1, 1);
}
