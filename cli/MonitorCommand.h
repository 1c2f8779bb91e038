#pragma once
// `monitor` and `write`: the register exchange served on a terminal.
#include "cli/CliCommon.h"

#include <string>

namespace cli {

struct MonitorOptions {
    LinkOptions link;
    std::string strAddress = "1"; // the page's fields as typed; the exchange parses them
    std::string strQuantity = "1";
    std::string strPeriod = "100";
    long nCount = 0;              // 0: until interrupted
    std::string strFormat = "table";
};

struct WriteOptions {
    LinkOptions link;
    std::string strAddress;
    std::string strValue;
};

int RunMonitor(const MonitorOptions& options);
int RunWrite(const WriteOptions& options);

// The write dialog's two OK buttons: a value starting with 0x as HEX OK
// reads its box, any other as DEC OK does, each refusing what is no register
// value. False when refused.
bool ParseWriteValue(const std::string& strValue, uint16_t& wValue);

} // namespace cli
