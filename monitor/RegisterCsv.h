#pragma once
// The CSV text of register reads, as `quillmark-cli monitor --format csv`
// prints it and the parameter page's log writes it: one header line, then a
// row per register of each read. Both take it from here so they cannot drift.
#include <cstddef>
#include <cstdint>

inline constexpr const char* CSV_HEADER = "time,address,hex,dec";

// Room for a stamp, and for a row: the stamp, an address of up to eight hex
// digits, the value twice, the commas and the terminator.
inline constexpr size_t UTC_STAMP_SIZE = 32;
inline constexpr size_t CSV_ROW_SIZE = 64;

// "2026-12-15T18:27:55.123Z" for nUnixMs (milliseconds since 1970, UTC).
void FormatUtcStamp(int64_t nUnixMs, char* szOut, size_t nSize);
// The same for the system clock's now.
void FormatUtcStampNow(char* szOut, size_t nSize);

// "2026-12-15T18:27:55.123Z,0x0014,0x00AB,171": register dwAddress holding
// wValue, read at szTime. No line end. Returns the length written (as
// snprintf: the length wanted when nSize is too small).
size_t FormatCsvRow(const char* szTime, uint32_t dwAddress, uint16_t wValue, char* szOut, size_t nSize);
