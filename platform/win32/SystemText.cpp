/*
 * Writes an error code's system message, trimmed at its end, into the caller's buffer, or the bare
 * number when formatting fails.
 */
#include "platform/win32/SystemText.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

void SystemErrorText(unsigned long dwError, char* szOut, size_t nSize)
{
    if (!szOut || nSize == 0)
        return;
    // No arguments are passed, so inserts such as %1 must stay unexpanded.
    const DWORD dwLength = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                                          0, szOut, static_cast<DWORD>(nSize), nullptr);
    if (dwLength == 0) {
        std::snprintf(szOut, nSize, "error %lu", dwError);
        return;
    }
    size_t nEnd = std::strlen(szOut);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (nEnd > 0 && (szOut[nEnd - 1] == '\r' || szOut[nEnd - 1] == '\n' || szOut[nEnd - 1] == ' ' ||
                        szOut[nEnd - 1] == '.'))
        --nEnd;
    szOut[nEnd] = '\0';
}
