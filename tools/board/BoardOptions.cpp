/*
 * Turns the command line of quillmark-board into a BoardOptions and supplies the usage text and
 * the per-board file names that go with it. ParseBoardOptions makes one pass over the arguments,
 * handing numbers, listen addresses and board lists to small helpers that check the whole text and
 * answer true or false. Rules that join several options wait until the pass is over, so the order
 * of options on the line does not matter. The first problem found ends the parse with a message,
 * and options may by then be partly filled.
 */
#include "tools/board/BoardOptions.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace board {

namespace {

// Decimal, or hexadecimal after 0x; the whole text must be the number.
bool ParseNumber(const std::string& sText, uint64_t nMax, uint64_t& nValue)
{
    // nValue is written only on success, so a caller's value survives a text that is turned down.
    const char* p = sText.c_str();
    int nBase = 10;
    // The size test leaves a bare "0x" to base 10, where the parse stops at the x and fails. A
    // leading zero alone does not mean octal: "010" is ten.
    if (sText.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        nBase = 16;
        p += 2;
    }
    // strtoull itself would skip leading blanks and take a sign, turning "-1" into a huge value.
    // Asking for a digit first rules out both, and the empty text too, whose first character is
    // the terminator.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!(nBase == 16 ? std::isxdigit(c) : std::isdigit(c)))
        return false;
    char* pEnd = nullptr;
    // strtoull reports overflow through errno and leaves it alone on success, so an old error must
    // be cleared first. The range test cannot replace this: with nMax at UINT64_MAX, the clamped
    // result of an overflow would pass it.
    errno = 0;
    const unsigned long long n = std::strtoull(p, &pEnd, nBase);
    if (errno != 0 || *pEnd != '\0' || n > nMax)
        return false;
    nValue = n;
    return true;
}

bool ParseTcp(const std::string& sListen, BoardOptions& options)
{
    std::string sPort = sListen;
    const size_t nColon = sListen.rfind(':');
    if (nColon != std::string::npos) {
        std::string sAddress = sListen.substr(0, nColon);
        // inet_pton reads dotted IPv4 only and looks up no names, so this one name is translated
        // by hand.
        if (sAddress == "localhost")
            sAddress = "127.0.0.1";
        in_addr address{};
        if (inet_pton(AF_INET, sAddress.c_str(), &address) != 1)
            return false;
        // The address is stored before the port has been checked, so a false return can leave it
        // changed; ParseBoardOptions gives up in that case.
        options.sTcpAddress = sAddress;
        sPort = sListen.substr(nColon + 1);
    }
    uint64_t nPort = 0;
    if (!ParseNumber(sPort, 65535, nPort))
        return false;
    options.nTcpPort = static_cast<uint16_t>(nPort);
    return true;
}

// "1,3,4": each a board number from 1.
bool ParseBoardList(const std::string& sList, std::vector<uint32_t>& boards)
{
    // A repeated --faulty-boards replaces the earlier list instead of adding to it.
    boards.clear();
    // The bound includes sList.size() so that an empty last item is still seen: for "1," the
    // second round starts at 2, finds an empty text and fails. For "1,3,4" the items start at 0, 2
    // and 4, then nAt becomes 6 and the loop ends. An empty list fails in its first round.
    for (size_t nAt = 0; nAt <= sList.size();) {
        size_t nComma = sList.find(',', nAt);
        if (nComma == std::string::npos)
            nComma = sList.size();
        uint64_t n = 0;
        // MAX_BOARDS is only the outer limit here. The number of boards really asked for may come
        // later on the line, so ParseBoardOptions compares against it at the end. Duplicates are
        // kept.
        if (!ParseNumber(sList.substr(nAt, nComma - nAt), MAX_BOARDS, n) || n == 0)
            return false;
        boards.push_back(static_cast<uint32_t>(n));
        nAt = nComma + 1;
    }
    return true;
}

} // namespace

std::string BoardFilePath(const std::string& sPath, uint32_t nBoard, uint32_t nBoards)
{
    // Zero boards, meaning no --boards was given, counts as a single board too.
    if (nBoards <= 1)
        return sPath;
    const size_t nNameAt = sPath.rfind('/') == std::string::npos ? 0 : sPath.rfind('/') + 1;
    // The last dot may belong to a directory: in "/tmp/out.d/flash" it stands at 8 while the name
    // starts at 11, so the number goes to the end, giving "/tmp/out.d/flash-2". With several dots
    // only the last part counts as extension: "a.tar.gz" becomes "a.tar-2.gz".
    size_t nDot = sPath.rfind('.');
    // A name's leading dot ("/tmp/.flash") starts no extension.
    if (nDot == std::string::npos || nDot <= nNameAt)
        nDot = sPath.size();
    return sPath.substr(0, nDot) + "-" + std::to_string(nBoard) + sPath.substr(nDot);
}

const char* BoardUsage()
{
    // One fixed string, with nothing filled in from the code. Defaults and limits quoted in it,
    // such as port 502, base 0x10000 and the 8 characters of a name, have to be changed here along
    // with the constants and BoardOptions.
    return "usage: quillmark-board [link] [board] [faults] [exit and reports]\n"
           "link (one of; a pseudo-terminal by default):\n"
           "  --serial                 create a pseudo-terminal pair; first line \"serial: /dev/pts/N\"\n"
           "  --serial-device PATH     open a serial device at 115200 8N1 (a loop-back cable)\n"
           "  --tcp [[ADDR:]PORT]      listen for Modbus TCP (127.0.0.1:502; port 0 picks a free one);\n"
           "                           first line \"tcp: ADDR:PORT\"; one connection after another\n"
           "  --boards N               with --tcp: N boards from this one process, each with its own port\n"
           "                           (PORT, PORT+1, ...; each a free one for port 0), flash, state and\n"
           "                           summary; one \"tcp: ADDR:PORT\" line each, in order\n"
           "board:\n"
           "  --name NAME              device name, at most 8 characters (CORVANE1)\n"
           "  --firmware FILE          firmware held at start: Intel HEX (*.hex) or binary\n"
           "  --firmware-base ADDR     flash address of a binary firmware file (0x10000)\n"
           "  --boot-loader            run the boot-loader: request 0x12 every 500 ms (serial only)\n"
           "  --pace                   send and take bytes at the wire time of 115200 baud 8N1 (serial)\n"
           "faults:\n"
           "  --corrupt-every N        flip the last byte of every Nth reply (bad CRC on serial)\n"
           "  --drop-every N           send no Nth reply\n"
           "  --delay MS               delay every reply by MS milliseconds\n"
           "  --resend-block N         answer the Nth data block of a download with 0x80\n"
           "  --reject-download        answer every download start with 0xAA\n"
           "  --name-verdict STATUS    answer the first download start with 0x20 STATUS\n"
           "  --corrupt-after-end      flip the first byte of each completed download in flash\n"
           "  --close-after-frames N   TCP: close the connection after answering N requests\n"
           "  --wrong-tid-every N      TCP: every Nth reply carries another transaction identifier\n"
           "  --cut-every N            send only the first half of every Nth reply\n"
           "  --stale-every N          TCP: send the previous reply again just before every Nth\n"
           "  --split BYTES            send replies in pieces of BYTES bytes\n"
           "  --split-gap MS           pause between pieces (10)\n"
           "  --faulty-boards LIST     with --boards: the faults above apply to these boards only\n"
           "                           (numbers from 1, comma-separated; every board by default)\n"
           "exit and reports:\n"
           "  --exit-after-frames N    exit after answering N requests\n"
           "  --exit-after-seconds S   exit after S seconds\n"
           "  --summary-json FILE      also write the exit summary as JSON\n"
           "  --dump-flash FILE        write the 1 MiB flash to FILE on exit\n"
           "                           (with --boards N above 1, each board to FILE with -1, -2, ...\n"
           "                           before its extension: flash-1.bin, flash-2.bin, ...)\n"
           "  --help\n"
           "SIGINT and SIGTERM end the board; it prints its summary on every exit.\n";
}

// Walks argv from 1, past the program name. Each option stores its value straight into options, so
// a repeated single-value option keeps the last one given. On false, error holds the message and
// options should not be used.
bool ParseBoardOptions(int argc, const char* const* argv, BoardOptions& options, std::string& error)
{
    // Counts link options as they come, since eLink remembers only the last one. Zero leaves the
    // pseudo-terminal default in place.
    int nLinks = 0;
    bool bFirmwareBase = false;
    for (int i = 1; i < argc; ++i) {
        std::string sName = argv[i];
        std::string sValue;
        bool bInlineValue = false;
        // The split is at the first equals sign, so "--name=A=B" gives the name "A=B". Only
        // arguments that begin with "--" are split.
        const size_t nEquals = sName.find('=');
        if (sName.rfind("--", 0) == 0 && nEquals != std::string::npos) {
            sValue = sName.substr(nEquals + 1);
            sName.resize(nEquals);
            bInlineValue = true;
        }
        // Fetches the option's value from behind the equals sign or else from the next argument.
        // In the second case it moves the loop's own i forward, so that the value is not read as
        // an option afterwards. It must therefore be called once per option at most.
        auto value = [&](std::string& sOut) {
            if (bInlineValue) {
                sOut = sValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = sName + " needs a value";
                return false;
            }
            sOut = argv[++i];
            return true;
        };
        // Builds on value and passes its message through when the value is missing; a bad number
        // gets a message that names the option and the limit.
        auto number = [&](uint64_t nMax, uint64_t& nOut) {
            std::string sText;
            if (!value(sText))
                return false;
            if (!ParseNumber(sText, nMax, nOut)) {
                error = sName + ": not a number up to " + std::to_string(nMax) + ": \"" + sText + "\"";
                return false;
            }
            return true;
        };
        // The limit handed to number makes the narrowing cast lossless. Zero is accepted, and the
        // checks after the loop treat it like an option that was not given.
        auto count32 = [&](uint32_t& nOut) {
            uint64_t n = 0;
            if (!number(UINT32_MAX, n))
                return false;
            nOut = static_cast<uint32_t>(n);
            return true;
        };

        if (sName == "--help" || sName == "-h") {
            // Parsing goes on after this, so a mistake elsewhere on the line still makes the
            // function return false.
            options.bHelp = true;
        } else if (sName == "--serial") {
            options.eLink = LinkKind::Pty;
            ++nLinks;
        } else if (sName == "--serial-device") {
            if (!value(options.sDevice))
                return false;
            options.eLink = LinkKind::SerialDevice;
            ++nLinks;
        } else if (sName == "--tcp") {
            options.eLink = LinkKind::Tcp;
            ++nLinks;
            std::string sListen;
            // The value of --tcp is optional. A next argument that begins with "--" is left for
            // the loop as an option of its own, so "--tcp --boards 4" listens at the default
            // address and port.
            if (bInlineValue)
                sListen = sValue;
            else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                sListen = argv[++i];
            if (!sListen.empty() && !ParseTcp(sListen, options)) {
                error = "--tcp: expected [ADDR:]PORT with an IPv4 address, got \"" + sListen + "\"";
                return false;
            }
        } else if (sName == "--name") {
            std::string sNameValue;
            if (!value(sNameValue))
                return false;
            if (sNameValue.empty() || sNameValue.size() > DEVICE_NAME_LENGTH) {
                error = "--name: 1 to 8 characters";
                return false;
            }
            // Clearing first removes the tail of a longer earlier name: "AB" copied over
            // "CORVANE1" would otherwise read "ABRVANE1".
            std::memset(options.board.szName, 0, sizeof options.board.szName);
            std::memcpy(options.board.szName, sNameValue.data(), sNameValue.size());
        } else if (sName == "--firmware") {
            if (!value(options.sFirmware))
                return false;
        } else if (sName == "--firmware-base") {
            uint64_t n = 0;
            // Keeps the base inside the flash, at most 0xFFFFF. Whether the image fits behind it
            // is not checked here.
            if (!number(FLASH_SIZE - 1, n))
                return false;
            options.dwFirmwareBase = static_cast<uint32_t>(n);
            // The value alone cannot show that the option was given, because 0x10000 may be typed
            // as well as defaulted. The last check needs to know.
            bFirmwareBase = true;
        } else if (sName == "--boot-loader") {
            options.board.bBootLoader = true;
        } else if (sName == "--pace") {
            options.bPace = true;
        } else if (sName == "--corrupt-every") {
            if (!count32(options.faults.nCorruptEvery))
                return false;
        } else if (sName == "--drop-every") {
            if (!count32(options.faults.nDropEvery))
                return false;
        } else if (sName == "--delay") {
            if (!count32(options.faults.nDelayMs))
                return false;
        } else if (sName == "--resend-block") {
            if (!count32(options.board.nResendBlock))
                return false;
        } else if (sName == "--reject-download") {
            options.board.bRejectDownload = true;
        } else if (sName == "--name-verdict") {
            uint64_t n = 0;
            // The status has to fit in one byte.
            if (!number(255, n))
                return false;
            options.board.nNameVerdict = static_cast<int>(n);
        } else if (sName == "--corrupt-after-end") {
            options.board.bCorruptAfterEnd = true;
        } else if (sName == "--close-after-frames") {
            if (!count32(options.faults.nCloseAfterFrames))
                return false;
        } else if (sName == "--wrong-tid-every") {
            if (!count32(options.faults.nWrongTidEvery))
                return false;
        } else if (sName == "--cut-every") {
            if (!count32(options.faults.nCutEvery))
                return false;
        } else if (sName == "--stale-every") {
            if (!count32(options.faults.nStaleEvery))
                return false;
        } else if (sName == "--split") {
            if (!count32(options.faults.nSplitBytes))
                return false;
        } else if (sName == "--split-gap") {
            if (!count32(options.faults.nSplitGapMs))
                return false;
        } else if (sName == "--boards") {
            uint64_t n = 0;
            if (!number(MAX_BOARDS, n))
                return false;
            // number sets only the upper limit. Zero is refused because nBoards uses it to mean
            // that --boards was not given.
            if (n == 0) {
                error = "--boards: 1 to " + std::to_string(MAX_BOARDS) + " boards";
                return false;
            }
            options.nBoards = static_cast<uint32_t>(n);
        } else if (sName == "--faulty-boards") {
            std::string sList;
            if (!value(sList))
                return false;
            if (!ParseBoardList(sList, options.faultyBoards)) {
                error = "--faulty-boards: board numbers from 1, separated by commas, got \"" + sList + "\"";
                return false;
            }
        } else if (sName == "--exit-after-frames") {
            if (!number(UINT64_MAX, options.nExitAfterFrames))
                return false;
        } else if (sName == "--exit-after-seconds") {
            std::string sText;
            if (!value(sText))
                return false;
            char* pEnd = nullptr;
            options.dExitAfterSeconds = std::strtod(sText.c_str(), &pEnd);
            // Text after the number fails on pEnd. The comparison is written as a negation so that
            // "nan", which strtod accepts, is refused together with zero and negative values.
            if (sText.empty() || *pEnd != '\0' || !(options.dExitAfterSeconds > 0)) {
                error = "--exit-after-seconds: a positive number of seconds";
                return false;
            }
        } else if (sName == "--summary-json") {
            if (!value(options.sSummaryJson))
                return false;
        } else if (sName == "--dump-flash") {
            if (!value(options.sDumpFlash))
                return false;
        } else {
            // Quotes the argument as typed, with any "=value" that was cut off sName. Stray
            // arguments that are not options end up here too.
            error = "unknown option \"" + std::string(argv[i]) + "\"";
            return false;
        }
    }

    // From here on the options are checked against each other; the first rule broken supplies the
    // message. Naming the same link twice also counts as two.
    if (nLinks > 1) {
        error = "choose one link: --serial, --serial-device PATH or --tcp [[ADDR:]PORT]";
        return false;
    }
    const bool bTcp = options.eLink == LinkKind::Tcp;
    if (bTcp && options.board.bBootLoader) {
        error = "--boot-loader runs on serial links only";
        return false;
    }
    if (bTcp && options.bPace) {
        error = "--pace applies to serial links only";
        return false;
    }
    if (!bTcp && (options.faults.nCloseAfterFrames || options.faults.nWrongTidEvery || options.faults.nStaleEvery)) {
        error = "--close-after-frames, --wrong-tid-every and --stale-every apply to --tcp only";
        return false;
    }
    if (options.nBoards && !bTcp) {
        error = "--boards serves its boards over --tcp only";
        return false;
    }
    // The last port used is the first plus nBoards minus 1: 6 boards from 65530 end at 65535 and
    // pass, while 7 would need 65536. Port 0 is exempt because there each board gets a free port
    // instead of the next in a row.
    if (options.nBoards && options.nTcpPort != 0 && options.nTcpPort + uint64_t{options.nBoards} - 1 > 65535) {
        error = "--boards " + std::to_string(options.nBoards) + " from port " + std::to_string(options.nTcpPort) +
                " would go past port 65535";
        return false;
    }
    // Stands before the loop below, which would otherwise complain of a missing board "of 0" when
    // --boards was simply left out.
    if (!options.faultyBoards.empty() && !options.nBoards) {
        error = "--faulty-boards needs --boards";
        return false;
    }
    // Zero was already refused by ParseBoardList, so only the upper end is left to test: the list
    // "1,5" with 4 boards fails at 5.
    for (uint32_t nBoard : options.faultyBoards)
        if (nBoard > options.nBoards) {
            error = "--faulty-boards: there is no board " + std::to_string(nBoard) + " of " +
                    std::to_string(options.nBoards);
            return false;
        }
    if (bFirmwareBase && options.sFirmware.empty()) {
        error = "--firmware-base needs --firmware";
        return false;
    }
    return true;
}

} // namespace board
