/*
 * Formats UTC stamps and CSV rows into buffers the caller owns. The stamp is made separately and
 * passed to FormatCsvRow as text, so one stamp can serve all rows of a read.
 */
#include "monitor/RegisterCsv.h"

#include <chrono>
#include <cstdio>

void FormatUtcStamp(int64_t nUnixMs, char* szOut, size_t nSize)
{
    // By the calendar in <chrono> rather than gmtime_r, which not every C
    // library has.
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(nUnixMs)};
    // floor rounds towards the past, so the time of day stays positive before 1970 too: -1 ms
    // gives 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{at - day};
    std::snprintf(szOut, nSize, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
}

void FormatUtcStampNow(char* szOut, size_t nSize)
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    FormatUtcStamp(now.time_since_epoch().count(), szOut, nSize);
}

size_t FormatCsvRow(const char* szTime, uint32_t dwAddress, uint16_t wValue, char* szOut, size_t nSize)
{
    const int n = std::snprintf(szOut, nSize, "%s,0x%04X,0x%04X,%d", szTime, dwAddress, wValue, wValue);
    // The count leaves out the terminator, and a formatting error is reported as length 0.
    return n < 0 ? 0 : static_cast<size_t>(n);
}
