#pragma once
// The load procedure as `inspect` and `flash` run it: the device kind, the
// page's load text and the warnings.
#include "firmware/FirmwareImage.h"

#include <string>

namespace cli {

// --device names, in the order of the kinds they choose.
inline const char* const DEVICE_NAMES[] = {"k60-hex", "k10", "k60-bin", "none"};

struct LoadReport {
    LoadResult result = LOAD_EMPTY_PATH;
    std::string strText; // the page's message line
    LoadStats stats{};
};

// Chooses the kind and its default base as the device selection does
// (none: kind 0, base 0), then runs the load procedure on the file.
LoadReport LoadImageFile(const std::string& strPath, const std::string& strDevice);

// One line per thing the load went through, for standard error; the lines
// the load could not take as written are named by their first line number.
// bProblems false leaves out those lines' warnings, for a caller that
// reports them otherwise.
void PrintLoadWarnings(const LoadStats& stats, bool bProblems = true);
// The same facts as a JSON object.
std::string LoadWarningsJson(const LoadStats& stats);
// The problem kinds as a JSON object: per kind its count of lines and the
// first line numbers.
std::string LoadProblemsJson(const LoadStats& stats);
// The load's facts as JSON members (no braces): text, result, size, CRC,
// base, device name, CPU-core message, warnings and problems.
std::string LoadFactsJson(const LoadReport& report);

struct InspectOptions {
    std::string strFile;
    std::string strDevice = "k60-hex";
    std::string strDump;
    bool bJson = false;
};
int RunInspect(const InspectOptions& options);

} // namespace cli
