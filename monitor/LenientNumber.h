#pragma once
// Numbers typed by the technician.
#include <cstdint>

// The page's setting boxes: leading blanks skipped, an optional sign (minus
// negates modulo 2^32), an optional 0x in base 16, stop at the first
// non-digit, no digits give 0, beyond 32 bits gives 0xFFFFFFFF.
uint32_t ParseLenient(const char* szText, int nBase);

// A value to write into a register, checked whole, since a wrong text would
// otherwise reach the board as some other value. Blanks around the text are
// allowed. Base 16: an optional 0x, then 1 to 4 hexadecimal digits. Base 10:
// an optional sign, then digits, from -32768 to 65535; a negative value gives
// its 16-bit two's complement. False, with wValue unchanged, for anything else.
bool ParseRegisterValue(const char* szText, int nBase, uint16_t& wValue);
