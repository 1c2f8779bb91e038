#include "platform/common/TraceColour.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

// Colour only on a console that takes the terminal sequences (Windows 10
// and later, once asked); a pipe, a file or an older console gets plain text.
bool StdoutTakesColour()
{
    if (!_isatty(_fileno(stdout)))
        return false;
    const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD dwMode = 0;
    if (hOut == INVALID_HANDLE_VALUE || !GetConsoleMode(hOut, &dwMode))
        return false;
    return SetConsoleMode(hOut, dwMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
