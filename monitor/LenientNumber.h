#pragma once
// Numbers typed by the technician: leading blanks skipped, an optional sign
// (minus negates modulo 2^32), an optional 0x in base 16, stop at the first
// non-digit, no digits give 0, beyond 32 bits gives 0xFFFFFFFF.
#include <cstdint>

uint32_t ParseLenient(const char* szText, int nBase);
