#include "monitor/LenientNumber.h"

#include <cctype>

namespace {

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
    if (nBase == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
        p += 2;
    uint64_t nValue = 0;
    bool bOverflow = false;
    for (; DigitValue(*p) < nBase; ++p) {
        nValue = nValue * static_cast<uint64_t>(nBase) + static_cast<uint64_t>(DigitValue(*p));
        if (nValue > 0xFFFFFFFFull)
            bOverflow = true, nValue = 0xFFFFFFFFull;
    }
    if (bOverflow)
        return 0xFFFFFFFFu;
    const uint32_t dwValue = static_cast<uint32_t>(nValue);
    return bNegative ? static_cast<uint32_t>(0u - dwValue) : dwValue;
}
