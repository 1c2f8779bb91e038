#pragma once
// The board's links: a pseudo-terminal or serial device carrying Modbus RTU,
// or a TCP listener carrying Modbus TCP, one connection after another. One
// thread runs the whole board; replies go out whole before the next request
// is read, as on a half-duplex line.
#include "tools/board/BoardModel.h"
#include "tools/board/BoardOptions.h"
#include "tools/board/BoardStats.h"

#include <atomic>
#include <csignal>
#include <cstdint>

namespace board {

// Milliseconds of the monotonic clock the board runs on.
uint64_t BoardNowMs();

// Serves until bStop is set, the exit count or time of the options is
// reached, or the link fails. The first line of standard output names the
// link. Returns the process exit code: 0, or 2 when the link cannot be set up
// (the reason on standard error).
int RunBoardServer(const BoardOptions& options, BoardModel& model, BoardStats& stats,
                   const std::atomic<int>& bStop);

} // namespace board
