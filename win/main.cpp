// quillmark.exe: the desktop program on Windows, one dialog with the
// process's console beside it, where the serial trace is written.
// The socket library's header comes before windows.h, which would bring the
// old one.
#include <winsock2.h>

#include "pages/LinkChoice.h"
#include "win/CommandLine.h"
#include "win/ConsoleTraceSink.h"
#include "win/MainWindow.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const DesktopArguments arguments = ParseDesktopArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments.strError.empty()) {
        std::fprintf(stderr, "quillmark: %s\nusage: quillmark [--port N] [--serial COMn]...\n", arguments.strError.c_str());
        return 2;
    }
    if (arguments.nPort != 0)
        g_nDevicePort.store(arguments.nPort);

    // The serial trace in the console's own colours; through a pipe or into
    // a file, the default plain text.
    CConsoleTraceSink* pConsoleTrace = CConsoleTraceSink::ForStdout();
    if (pConsoleTrace)
        SetTraceSink(pConsoleTrace);

    // The socket library for the Ethernet link, for the process's life.
    WSADATA wsaData {};
    const bool bSockets = WSAStartup(MAKEWORD(2, 2), &wsaData) == 0;

    INITCOMMONCONTROLSEX icc {};
    icc.dwSize = sizeof icc;
    // The IP address control is not among the Windows 95 classes.
    icc.dwICC = ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES;
    InitCommonControlsEx(&icc);

    {
        CMainWindow window;
        window.SetExtraPorts(arguments.serialPorts);
        window.Run(GetModuleHandleW(nullptr));
    }
    if (bSockets)
        WSACleanup();
    if (pConsoleTrace) {
        SetTraceSink(nullptr);
        delete pConsoleTrace;
    }
    return 0;
}
