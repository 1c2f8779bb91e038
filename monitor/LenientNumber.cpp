/*
 * Turns typed text into numbers under two policies built on the same digit test. ParseLenient
 * makes a number of whatever it finds, stopping at the first foreign character and saturating,
 * while ParseRegisterValue accepts the whole text or nothing.
 */
#include "monitor/LenientNumber.h"

#include <algorithm>
#include <cctype>

namespace {

// The result is compared with the base, so one test serves every base: 'f' gives 15 and passes for
// 16, 'g' gives 16 and ends the number. 99 ends it too, as does the terminating zero.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

} // namespace

uint32_t ParseLenient(const char* szText, int nBase)
{
    if (!szText)
        return 0;
    const char* p = szText;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    // The prefix is skipped only when a hexadecimal digit follows; "0xg" is read as the single
    // digit 0.
    if (nBase == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
        p += 2;
    uint64_t nValue = 0;
    bool bOverflow = false;
    for (; DigitValue(*p) < nBase; ++p) {
        nValue = nValue * static_cast<uint64_t>(nBase) + static_cast<uint64_t>(DigitValue(*p));
        // Clamping at each digit keeps the next multiplication within 64 bits, however long the
        // text.
        if (nValue > 0xFFFFFFFFull)
            bOverflow = true, nValue = 0xFFFFFFFFull;
    }
    // Saturation ignores the sign: "-4294967296" gives 0xFFFFFFFF.
    if (bOverflow)
        return 0xFFFFFFFFu;
    const uint32_t dwValue = static_cast<uint32_t>(nValue);
    return bNegative ? static_cast<uint32_t>(0u - dwValue) : dwValue;
}

bool ParseRegisterValue(const char* szText, int nBase, uint16_t& wValue)
{
    if (!szText || (nBase != 16 && nBase != 10))
        return false;
    const char* p = szText;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool bNegative = false;
    size_t nMaxDigits = 0; // 0: any count, the range decides
    if (nBase == 16) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            p += 2;
        nMaxDigits = 4;
    } else if (*p == '+' || *p == '-') {
        bNegative = *p++ == '-';
    }
    // Held below 2^32 whatever the number of (leading zero) digits.
    uint32_t dwValue = 0;
    size_t nDigits = 0;
    // Capping at 0x10000 marks a value as too large without wrapping; further digits leave it
    // there.
    for (; DigitValue(*p) < nBase; ++p, ++nDigits)
        dwValue = std::min<uint32_t>(dwValue * static_cast<uint32_t>(nBase) + static_cast<uint32_t>(DigitValue(*p)),
                                     0x10000u);
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p || nDigits == 0 || (nMaxDigits && nDigits > nMaxDigits))
        return false;
    if (bNegative ? dwValue > 0x8000u : dwValue > 0xFFFFu)
        return false;
    // "-1" becomes 0x10000 - 1 = 0xFFFF, and "-0" is cut back to 0 by the cast.
    wValue = static_cast<uint16_t>(bNegative ? 0x10000u - dwValue : dwValue);
    return true;
}
