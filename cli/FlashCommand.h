#pragma once
// `flash`: the firmware page served on a terminal.
#include "cli/CliCommon.h"

#include <string>

namespace cli {

enum class Answer { Ask, Yes, No };

struct FlashOptions {
    LinkOptions link;
    std::string strFile;
    std::string strDevice = "k60-hex";
    bool bBootLoader = false;
    bool bForce = false; // download a HEX file whose lines could not all be loaded as written
    Answer eAnswer = Answer::Ask;
    double dTimeoutSeconds = 10.0;
    bool bJson = false;
    // After "COMPLETE UPDATE.": read the board's size and CRC back and
    // compare them with the image's.
    bool bVerify = false;
    // A file that gets one JSON line for this run, appended whole.
    std::string strReport;
};

int RunFlash(const FlashOptions& options);

} // namespace cli
