/*
 * Turns a board's counters into its closing summary, either as indented text for a reader or as
 * one JSON object for a program. Both formatters read the BoardStats they are given, change
 * nothing in it, and build the result front to back in a local string through Append. They report
 * the same counters in the same order, so a counter added to one belongs in the other too.
 */
#include "tools/board/BoardStats.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace board {

namespace {

// The attribute has the compiler check the arguments against the format, which matters because the
// counters mix 64-bit, 32-bit and smaller types.
void Append(std::string& out, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

// Formats into a fixed buffer, so one call adds at most 511 characters and silently drops the
// rest. The longest call, the JSON faults line, reaches about 460 with twelve 20-digit counters;
// split it before adding much more.
void Append(std::string& out, const char* szFormat, ...)
{
    char szLine[512];
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(szLine, sizeof szLine, szFormat, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what it stored, so it is
    // capped here; a negative result, an error, adds nothing.
    if (n > 0)
        out.append(szLine, static_cast<size_t>(n) < sizeof szLine ? static_cast<size_t>(n) : sizeof szLine - 1);
}

} // namespace

std::string FormatSummaryText(const BoardStats& s)
{
    std::string out = "summary:\n  requests:";
    bool bAny = false;
    // The index is the request's function byte, so 256 covers every value; function 3 seen five
    // times prints as " 0x03 x5".
    for (int fn = 0; fn < 256; ++fn)
        if (s.requests[fn]) {
            Append(out, " 0x%02X x%" PRIu64, fn, s.requests[fn]);
            bAny = true;
        }
    if (!bAny)
        out += " none";
    out += '\n';
    Append(out, "  replies: %" PRIu64 " (exceptions %" PRIu64 "), ignored requests: %" PRIu64 "\n", s.nReplies,
           s.nExceptions, s.nIgnored);
    Append(out, "  bad input: crc %" PRIu64 ", skipped bytes %" PRIu64 ", broken tcp streams %" PRIu64 "\n",
           s.nBadCrc, s.nSkippedBytes, s.nBrokenStreams);
    Append(out, "  connections: %" PRIu64 "\n", s.nConnections);
    const auto& f = s.faults;
    Append(out,
           "  faults: corrupted %" PRIu64 ", dropped %" PRIu64 ", delayed %" PRIu64 ", resend requests %" PRIu64
           ", rejected starts %" PRIu64 ", name verdicts %" PRIu64 ", tcp closes %" PRIu64
           ", wrong transaction ids %" PRIu64 ", split %" PRIu64 ", cut %" PRIu64 ", stale copies %" PRIu64
           ", flash corruptions %" PRIu64 "\n",
           f.nCorrupted, f.nDropped, f.nDelayed, f.nResendRequests, f.nRejectedStarts, f.nNameVerdicts, f.nTcpCloses,
           f.nWrongTransactionIds, f.nSplit, f.nCut, f.nStaleCopies, f.nFlashCorruptions);
    const auto& d = s.downloads;
    Append(out,
           "  downloads: started %" PRIu64 ", completed %" PRIu64 ", name mismatches %" PRIu64 ", rejected %" PRIu64
           ", stopped %" PRIu64 "\n",
           d.nStarted, d.nCompleted, d.nNameMismatches, d.nRejected, d.nStopped);
    Append(out, "  firmware: size %" PRIu32 " (0x%06" PRIX32 "), crc 0x%04X\n", s.dwFirmwareSize, s.dwFirmwareSize,
           s.wFirmwareCrc);
    return out;
}

std::string FormatSummaryJson(const BoardStats& s)
{
    std::string out = "{\n  \"requests\": {";
    // Empty before the first entry and a comma after it, so no trailing comma breaks the JSON;
    // without requests the object is {}.
    const char* szSep = "";
    for (int fn = 0; fn < 256; ++fn)
        if (s.requests[fn]) {
            Append(out, "%s\"0x%02X\": %" PRIu64, szSep, fn, s.requests[fn]);
            szSep = ", ";
        }
    out += "},\n";
    Append(out, "  \"replies\": %" PRIu64 ",\n  \"exceptions\": %" PRIu64 ",\n  \"ignored\": %" PRIu64 ",\n",
           s.nReplies, s.nExceptions, s.nIgnored);
    Append(out, "  \"bad_crc\": %" PRIu64 ",\n  \"skipped_bytes\": %" PRIu64 ",\n  \"broken_tcp_streams\": %" PRIu64
           ",\n  \"connections\": %" PRIu64 ",\n",
           s.nBadCrc, s.nSkippedBytes, s.nBrokenStreams, s.nConnections);
    const auto& f = s.faults;
    Append(out,
           "  \"faults\": {\"corrupted\": %" PRIu64 ", \"dropped\": %" PRIu64 ", \"delayed\": %" PRIu64
           ", \"resend_requests\": %" PRIu64 ", \"rejected_starts\": %" PRIu64 ", \"name_verdicts\": %" PRIu64
           ", \"tcp_closes\": %" PRIu64 ", \"wrong_transaction_ids\": %" PRIu64 ", \"split\": %" PRIu64
           ", \"cut\": %" PRIu64 ", \"stale_copies\": %" PRIu64 ", \"flash_corruptions\": %" PRIu64 "},\n",
           f.nCorrupted, f.nDropped, f.nDelayed, f.nResendRequests, f.nRejectedStarts, f.nNameVerdicts, f.nTcpCloses,
           f.nWrongTransactionIds, f.nSplit, f.nCut, f.nStaleCopies, f.nFlashCorruptions);
    const auto& d = s.downloads;
    Append(out,
           "  \"downloads\": {\"started\": %" PRIu64 ", \"completed\": %" PRIu64 ", \"name_mismatches\": %" PRIu64
           ", \"rejected\": %" PRIu64 ", \"stopped\": %" PRIu64 "},\n",
           d.nStarted, d.nCompleted, d.nNameMismatches, d.nRejected, d.nStopped);
    // JSON has no hexadecimal numbers, so a CRC of 0x1234 appears as 4660. This last member takes
    // no comma and closes the outer object.
    Append(out, "  \"firmware\": {\"size\": %" PRIu32 ", \"crc\": %u}\n}\n", s.dwFirmwareSize,
           static_cast<unsigned>(s.wFirmwareCrc));
    return out;
}

} // namespace board
