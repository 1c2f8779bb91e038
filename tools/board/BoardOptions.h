#pragma once
// The command line of quillmark-board.
#include "tools/board/BoardModel.h"
#include "tools/board/LinkFaults.h"

#include <cstdint>
#include <string>
#include <vector>

namespace board {

enum class LinkKind { Pty, SerialDevice, Tcp };

struct BoardOptions {
    LinkKind eLink = LinkKind::Pty;
    std::string sDevice;                 // --serial-device
    std::string sTcpAddress = "127.0.0.1";
    uint16_t nTcpPort = 502;             // 0: any free port, printed on the first line
    // --boards N: N boards from one process, each on a port of its own (TCP
    // only); 0 for the one board of the plain TCP server.
    uint32_t nBoards = 0;
    std::vector<uint32_t> faultyBoards;  // --faulty-boards: numbers from 1 of the boards the faults apply to; empty: all
    BoardConfig board;
    LinkFaultConfig faults;
    std::string sFirmware;               // held at start: Intel HEX when it ends in .hex, else binary
    uint32_t dwFirmwareBase = 0x10000;   // flash address of a binary firmware file
    bool bPace = false;                  // serial at the wire time of 115200 baud, 8N1
    uint64_t nExitAfterFrames = 0;
    double dExitAfterSeconds = 0;
    std::string sSummaryJson;
    std::string sDumpFlash;
    bool bHelp = false;
};

// The most boards one process serves: each takes a listening socket and a
// connection, and 1 MiB of flash.
constexpr uint32_t MAX_BOARDS = 1000;

// False with a message in error when the command line cannot be used.
bool ParseBoardOptions(int argc, const char* const* argv, BoardOptions& options, std::string& error);
const char* BoardUsage();

// Where board nBoard (from 1) of a set of nBoards writes a file asked for
// with sPath: sPath itself for a single board, else with "-N" before the
// extension of its name ("flash.bin" becomes "flash-2.bin").
std::string BoardFilePath(const std::string& sPath, uint32_t nBoard, uint32_t nBoards);

} // namespace board
