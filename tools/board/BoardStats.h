#pragma once
// What the board saw during one run, for the summary it prints on exit.
#include <cstdint>
#include <string>

namespace board {

struct BoardStats {
    uint64_t requests[256] = {};  // well-formed requests, by function code
    uint64_t nReplies = 0;        // frames sent (dropped ones not counted)
    uint64_t nExceptions = 0;     // Modbus exception replies among them
    uint64_t nIgnored = 0;        // requests not acted on (unknown here, wrong length, wrong mode)
    uint64_t nBadCrc = 0;         // RTU frames dropped for their CRC
    uint64_t nSkippedBytes = 0;   // RTU bytes that started no request
    uint64_t nBrokenStreams = 0;  // TCP connections closed for a header no request can have
    uint64_t nConnections = 0;    // serial opens seen or TCP connections accepted

    struct {
        uint64_t nCorrupted = 0;
        uint64_t nDropped = 0;
        uint64_t nDelayed = 0;
        uint64_t nResendRequests = 0;
        uint64_t nRejectedStarts = 0;
        uint64_t nNameVerdicts = 0;
        uint64_t nTcpCloses = 0;
        uint64_t nWrongTransactionIds = 0;
        uint64_t nSplit = 0;
        uint64_t nCut = 0;
        uint64_t nStaleCopies = 0;
        uint64_t nFlashCorruptions = 0;
    } faults;

    struct {
        uint64_t nStarted = 0;
        uint64_t nCompleted = 0;
        uint64_t nNameMismatches = 0;
        uint64_t nRejected = 0;   // answered 0xAA for a fault in the exchange itself
        uint64_t nStopped = 0;
    } downloads;

    uint32_t dwFirmwareSize = 0;
    uint16_t wFirmwareCrc = 0xFFFF;
};

std::string FormatSummaryText(const BoardStats& stats);
std::string FormatSummaryJson(const BoardStats& stats);

} // namespace board
