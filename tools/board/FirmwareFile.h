#pragma once
// The firmware the board holds at start, read with the tool's own loaders.
#include "tools/board/BoardModel.h"

#include <string>

namespace board {

// Intel HEX when the name ends in .hex (its base from its first data record),
// else binary at dwBinBase. False with a message when it cannot be held.
bool LoadHeldFirmware(const std::string& sPath, uint32_t dwBinBase, BoardModel& model, std::string& error);

} // namespace board
