// quillmark.exe: the desktop program on Windows, one dialog with the
// process's console beside it, where the serial trace is written.
#include "win/MainWindow.h"

#include <windows.h>
#include <commctrl.h>

int main()
{
    INITCOMMONCONTROLSEX icc {};
    icc.dwSize = sizeof icc;
    // The IP address control is not among the Windows 95 classes.
    icc.dwICC = ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES;
    InitCommonControlsEx(&icc);

    CMainWindow window;
    window.Run(GetModuleHandleW(nullptr));
    return 0;
}
