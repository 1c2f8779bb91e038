/*
 * Scans the arguments from left to right for --port and --serial, each accepted as "--port 80" or
 * "--port=80". Serial names accumulate, a later port replaces an earlier one, and other arguments
 * are skipped. The first bad value sets strError and ends the scan.
 */
#include "win/CommandLine.h"

namespace {

// Digits only, 1 to 65535: "+80", " 80" or "0x50" are refused, not guessed at.
int PortNumber(const std::string& strValue)
{
    // Five digits keep nPort at 99999 or less, so it cannot overflow; "00080" still gives 80.
    if (strValue.empty() || strValue.size() > 5)
        return 0;
    int nPort = 0;
    for (char ch : strValue) {
        if (ch < '0' || ch > '9')
            return 0;
        nPort = nPort * 10 + (ch - '0');
    }
    // Zero doubles as the failure value, so "0" is refused just like "65536".
    return nPort <= 65535 ? nPort : 0;
}

} // namespace

DesktopArguments ParseDesktopArguments(const std::vector<std::string>& args)
{
    DesktopArguments result;
    static const std::string kPort = "--port";
    static const std::string kSerial = "--serial";
    for (size_t i = 0; i < args.size(); ++i) {
        std::string strValue;
        if (args[i] == kSerial || args[i].rfind(kSerial + "=", 0) == 0) {
            // Advancing i consumes the name, so the loop does not read it as an option; with none
            // left, the empty string leads to the error below.
            if (args[i] == kSerial)
                strValue = i + 1 < args.size() ? args[++i] : std::string();
            else
                strValue = args[i].substr(kSerial.size() + 1);
            // An option where the name should be is a name forgotten.
            if (strValue.empty() || strValue[0] == '-') {
                result.strError = "--serial needs a port name";
                return result;
            }
            result.serialPorts.push_back(strValue);
            continue;
        }
        if (args[i] == kPort) {
            if (i + 1 >= args.size()) {
                result.strError = "--port needs a number";
                return result;
            }
            strValue = args[++i];
        } else if (args[i].rfind(kPort + "=", 0) == 0) {
            strValue = args[i].substr(kPort.size() + 1);
        } else {
            continue;
        }
        result.nPort = PortNumber(strValue);
        if (result.nPort == 0) {
            result.strError = "--port takes a TCP port from 1 to 65535, not '" + strValue + "'";
            return result;
        }
    }
    return result;
}
