#pragma once
// The command line of quillmark-board.
#include "tools/board/BoardModel.h"
#include "tools/board/LinkFaults.h"

#include <cstdint>
#include <string>

namespace board {

enum class LinkKind { Pty, SerialDevice, Tcp };

struct BoardOptions {
    LinkKind eLink = LinkKind::Pty;
    std::string sDevice;                 // --serial-device
    std::string sTcpAddress = "127.0.0.1";
    uint16_t nTcpPort = 502;             // 0: any free port, printed on the first line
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

// False with a message in error when the command line cannot be used.
bool ParseBoardOptions(int argc, const char* const* argv, BoardOptions& options, std::string& error);
const char* BoardUsage();

} // namespace board
