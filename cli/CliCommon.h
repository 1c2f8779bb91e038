#pragma once
// What every command of the command line shares: exit statuses, the
// interrupt flag, line output that threads can share, the link options and
// small JSON and time helpers.
#include "link/LinkSettings.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// A serial port as this system names it, for the help texts.
#ifdef _WIN32
inline constexpr const char* SERIAL_PORT_EXAMPLE = "COM3";
#else
inline constexpr const char* SERIAL_PORT_EXAMPLE = "/dev/ttyUSB0";
#endif

enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_BOARD_ENDED = 1,  // the board ended the work otherwise, or a question was answered No
    EXIT_LINK_FAILED = 2,  // the link could not be opened or connected
    EXIT_USAGE = 3,        // usage or file error
    EXIT_NO_REPLY = 4,     // no reply within the time-out
    EXIT_INTERRUPTED = 130,
};

// Whole lines, so that the worker thread and the main thread never mix
// their output. The text carries no newline; one is added.
void OutLine(const std::string& strLine);
void ErrLine(const std::string& strLine);

// The reason a serial port could not be opened (held by another program,
// settings refused...), on standard error; nothing when there is none.
void ErrSerialOpenFailure();
// The same reason as text; empty when there is none. The process keeps only
// its last failure, whichever link it was.
std::string SerialOpenFailureText();
// Raw text on standard output under the same lock (progress bar redraws).
void OutRaw(const std::string& strText);

// --serial DEVICE or --lan ADDRESS[:PORT], as the main window's link choice.
struct LinkOptions {
    std::string strSerial;
    std::string strLan;
    bool bTrace = false;
};
// Checks an ADDRESS[:PORT] text (IPv4, port 1..65535, default 502); empty
// string when it is good, else why not.
std::string CheckLanAddress(const std::string& strText);
// Sets g_bUseLan, the port or the address and port, and the trace sink.
// The text was checked by CheckLanAddress.
void ApplyLinkOptions(const LinkOptions& options);
// The link the options name, as a value of its own, for one run among
// several; the text was checked by CheckLanAddress.
LinkSettings LinkSettingsOf(const LinkOptions& options);
// The trace on standard error, or none. The sink serves every link of the
// process.
void ApplyTraceOption(bool bTrace);
// Puts the colours of a coloured trace back at the end.
void EndTrace();

std::string JsonString(const std::string& strText);
// "2026-12-15T18:27:55.123Z"
std::string IsoTimeUtcMs();
// Text of a C string of at most nMax bytes, printable ASCII only.
std::string PrintableName(const char* szName, size_t nMax);

} // namespace cli
