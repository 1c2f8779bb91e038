// quillmark-board: a simulated board that speaks the board's side of the
// firmware download and the register exchange, over a pseudo-terminal, a
// serial device or TCP, with faults to order.
#include "tools/board/BoardModel.h"
#include "tools/board/BoardOptions.h"
#include "tools/board/BoardServer.h"
#include "tools/board/BoardStats.h"
#include "tools/board/FirmwareFile.h"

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

    std::fputs(board::FormatSummaryText(stats).c_str(), stdout);
    std::fflush(stdout);
    int nResult = 0;
    if (!options.sSummaryJson.empty()) {
        const std::string sJson = board::FormatSummaryJson(stats);
        if (!WriteFile(options.sSummaryJson, sJson.data(), sJson.size())) {
            std::fprintf(stderr, "quillmark-board: cannot write %s\n", options.sSummaryJson.c_str());
            nResult = 1;
        }
    }
    if (!options.sDumpFlash.empty() && !WriteFile(options.sDumpFlash, model->Flash(), board::FLASH_SIZE)) {
        std::fprintf(stderr, "quillmark-board: cannot write %s\n", options.sDumpFlash.c_str());
        nResult = 1;
    }
    return nResult;
}
