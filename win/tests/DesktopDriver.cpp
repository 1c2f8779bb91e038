/*
 * Drives the desktop program from another process by finding its windows and sending them
 * messages. Start launches it, gets past the device selection and stores the main window and page
 * handles that the later calls work on. Close asks the program to end and answers the boxes it
 * raises meanwhile; the destructor kills a program still running. Progress is seen by polling
 * through WaitFor, as nothing in the program reports back.
 */
#include "DesktopDriver.h"

#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/WideText.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

// A path starting with '/' is taken as a Unix one and put on drive Z:, where Wine shows the root
// by default: "/opt/a.exe" becomes "Z:\opt\a.exe". Other paths pass unchanged, and an unset
// variable gives an empty string.
std::wstring WindowsPathFromEnv(const char* szName)
{
    const char* szPath = std::getenv(szName);
    std::string strPath = szPath ? szPath : "";
    if (!strPath.empty() && strPath[0] == '/') {
        for (char& ch : strPath)
            if (ch == '/')
                ch = '\\';
        strPath = "Z:" + strPath;
    }
    return WideFromUtf8(strPath);
}

// fnEach runs before each check, so its effect counts at once. The check comes before the clock,
// so fnDone is asked at least once, even with a bound of 0. The bound cannot interrupt either
// callback.
bool WaitFor(const std::function<bool()>& fnDone, DWORD dwBoundMs, const std::function<void()>& fnEach)
{
    const ULONGLONG qwEnd = GetTickCount64() + dwBoundMs;
    for (;;) {
        if (fnEach)
            fnEach();
        if (fnDone())
            return true;
        if (GetTickCount64() >= qwEnd)
            return false;
        Sleep(20); // polling another process's windows; the bound above is the limit
    }
}

// #32770 is the system's class for dialogs. The caption alone could match another running copy, so
// the owning process decides.
HWND FindDialogOf(DWORD dwProcessId, const std::wstring& strCaption)
{
    for (HWND hWnd = FindWindowExW(nullptr, nullptr, L"#32770", strCaption.c_str()); hWnd;
         hWnd = FindWindowExW(nullptr, hWnd, L"#32770", strCaption.c_str())) {
        DWORD dwOwner = 0;
        GetWindowThreadProcessId(hWnd, &dwOwner);
        if (dwOwner == dwProcessId)
            return hWnd;
    }
    return nullptr;
}

HWND PageHolding(HWND hTab, int nControlId)
{
    for (HWND hChild = GetWindow(hTab, GW_CHILD); hChild; hChild = GetWindow(hChild, GW_HWNDNEXT))
        if (GetDlgItem(hChild, nControlId))
            return hChild;
    return nullptr;
}

CDesktopProgram::~CDesktopProgram()
{
    if (!m_process.hProcess)
        return;
    // A timeout of 0 only asks whether the process has ended.
    if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(m_process.hProcess, 99);
    CloseHandle(m_process.hProcess);
}

bool CDesktopProgram::Start(const std::wstring& strArguments, std::string& strError, bool bNewConsole)
{
    const std::wstring strPath = WindowsPathFromEnv("QM_QUILLMARK_EXE");
    if (strPath.empty()) {
        strError = "QM_QUILLMARK_EXE names no program";
        return false;
    }
    // The program's path is quoted because it may hold spaces, and it comes first as argv[0]. The
    // string is not const: CreateProcessW may write into it.
    std::wstring strCommand = L"\"" + strPath + L"\" " + strArguments;
    STARTUPINFOW si {};
    si.cb = sizeof si;
    HANDLE hConsoleOut = INVALID_HANDLE_VALUE;
    if (bNewConsole) {
        // A console of this process's own, shared with the program as its
        // standard output, for ReadConsoleRows to read back.
        FreeConsole();
        // A process can have only one console, so this would fail without the FreeConsole before
        // it.
        if (!AllocConsole()) {
            strError = "cannot make a console: " + std::to_string(GetLastError());
            return false;
        }
        // TRUE makes the handle inheritable; the program receives it only because CreateProcessW
        // is also told to inherit handles.
        SECURITY_ATTRIBUTES sa {sizeof sa, nullptr, TRUE};
        hConsoleOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, 0, nullptr);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = hConsoleOut;
        si.hStdError = hConsoleOut;
    }
    const BOOL bStarted = CreateProcessW(strPath.c_str(), strCommand.data(), nullptr, nullptr, bNewConsole ? TRUE : FALSE,
                                         0, nullptr, nullptr, &si, &m_process);
    // The program holds its own inherited copy, so this one can go whether or not the start
    // succeeded.
    if (hConsoleOut != INVALID_HANDLE_VALUE)
        CloseHandle(hConsoleOut);
    if (!bStarted) {
        strError = "cannot start " + Utf8FromWide(strPath) + ": " + std::to_string(GetLastError());
        return false;
    }
    // Only the process handle is needed later, for Close and the destructor.
    CloseHandle(m_process.hThread);
    const ULONGLONG qwStarted = GetTickCount64();
    bool bSelectionSeen = false;
    const std::wstring strCaption = WideFromUtf8(FindDialogTemplate(IDD_QUILLMARK_DIALOG)->szCaption);
    // One poll serves both windows. bSelectionSeen keeps the selection from being answered twice
    // and, on a timeout, tells which of the two was missing. The main window counts only once it
    // is visible.
    if (!WaitFor([&] {
            if (!bSelectionSeen && AnswerDeviceSelection(m_process.dwProcessId)) {
                bSelectionSeen = true;
                // For bench/windesk: how long the program took to open its
                // first dialog.
                std::printf("[ figure ] selection up %llu ms\n",
                            static_cast<unsigned long long>(GetTickCount64() - qwStarted));
            }
            m_hMain = FindDialogOf(m_process.dwProcessId, strCaption);
            return m_hMain && IsWindowVisible(m_hMain);
        })) {
        strError = bSelectionSeen ? "no visible main window" : "no device selection dialog, no main window";
        return false;
    }
    // For bench/windesk: how long the program took to show its window.
    std::printf("[ figure ] window up %llu ms\n", static_cast<unsigned long long>(GetTickCount64() - qwStarted));
    HWND hTab = GetDlgItem(m_hMain, IDC_TAB);
    m_hFirmware = PageHolding(hTab, IDC_BUTTON_START);
    m_hParameter = PageHolding(hTab, IDC_LIST_RESULT);
    if (!m_hFirmware || !m_hParameter) {
        strError = "the pages are missing";
        return false;
    }
    return true;
}

// Posted, not sent: a click that opens a modal box would hold a sent message until the box is
// answered, and this thread is the one to answer it.
void CDesktopProgram::Click(HWND hDialog, int nId) { PostMessageW(GetDlgItem(hDialog, nId), BM_CLICK, 0, 0); }

void CDesktopProgram::SetText(HWND hDialog, int nId, const std::string& strText)
{
    // The system carries WM_SETTEXT and WM_GETTEXT buffers across processes. SetWindowTextW and
    // GetWindowTextW do not reach another process's controls.
    SendDlgItemMessageW(hDialog, nId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideFromUtf8(strText).c_str()));
}

std::string CDesktopProgram::Text(HWND hDialog, int nId)
{
    // Holds 1023 characters and the terminator; longer text is cut.
    wchar_t szText[1024] = {};
    SendDlgItemMessageW(hDialog, nId, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(szText));
    return Utf8FromWide(szText);
}

void CDesktopProgram::SetAddress(int nId, BYTE b1, BYTE b2, BYTE b3, BYTE b4)
{
    HWND hAddress = GetDlgItem(m_hMain, nId);
    // The address travels inside lParam itself, so no pointer has to cross to the other process.
    SendMessageW(hAddress, IPM_SETADDRESS, 0, MAKEIPADDRESS(b1, b2, b3, b4));
    // The change is announced by hand as the control's parent would hear it. Being sent, it has
    // been handled when this returns.
    SendMessageW(m_hMain, WM_COMMAND, MAKEWPARAM(nId, EN_CHANGE), reinterpret_cast<LPARAM>(hAddress));
}

void CDesktopProgram::AnswerBoxes(const ButtonChoice& fnButton)
{
    const DWORD dwProcessId = m_process.dwProcessId;
    // Collected first and answered afterwards, because the walk continues from the last window
    // found and answering makes windows disappear.
    std::vector<HWND> open;
    for (HWND hWnd = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); hWnd;
         hWnd = FindWindowExW(nullptr, hWnd, L"#32770", nullptr)) {
        DWORD dwOwner = 0;
        GetWindowThreadProcessId(hWnd, &dwOwner);
        // A message box has its text in the static of id 0xFFFF.
        if (dwOwner == dwProcessId && hWnd != m_hMain && IsWindowVisible(hWnd) && GetDlgItem(hWnd, 0xFFFF))
            open.push_back(hWnd);
    }
    for (HWND hBox : open) {
        // A Yes button marks a question. Without fnButton a question gets Yes and anything else
        // OK.
        const bool bQuestion = GetDlgItem(hBox, IDYES) != nullptr;
        const std::string strText = Text(hBox, 0xFFFF);
        const int nButton = fnButton ? fnButton(strText, bQuestion) : bQuestion ? IDYES : IDOK;
        m_boxes.push_back({strText, nButton});
        PostMessageW(hBox, WM_COMMAND, MAKEWPARAM(nButton, BN_CLICKED), 0);
        // Answered once: the box is gone before the next look.
        WaitFor([&] { return !IsWindow(hBox) || !IsWindowVisible(hBox); });
    }
}

// Returns the program's exit code, or -1 when it has not ended within the bound; it is then left
// running for the destructor.
int CDesktopProgram::Close(const ButtonChoice& fnButton)
{
    // Posted so that this thread is free to answer boxes that closing brings up.
    PostMessageW(m_hMain, WM_CLOSE, 0, 0);
    if (!WaitFor([&] { return HasEnded(); }, GENEROUS_MS, [&] { AnswerBoxes(fnButton); }))
        return -1;
    DWORD dwExit = 1;
    GetExitCodeProcess(m_process.hProcess, &dwExit);
    return static_cast<int>(dwExit);
}

// Appends to rows without clearing them. CONOUT$ opens the active screen buffer of this process's
// console.
bool CDesktopProgram::ReadConsoleRows(std::vector<ConsoleRow>& rows, std::string& strError) const
{
    // The console Start made, which the program writes to.
    HANDLE hOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info {};
    bool bRead = hOut != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(hOut, &info);
    if (!bRead)
        strError = "cannot read the console: " + std::to_string(GetLastError());
    // The cursor's row is included: with the cursor on row 5, rows 0 to 5 are read.
    for (SHORT y = 0; bRead && y <= info.dwCursorPosition.Y; ++y) {
        ConsoleRow row;
        // Rows are read at full buffer width, so text ends in blanks and attributes[x] is the
        // colour of strText[x].
        const DWORD dwWidth = static_cast<DWORD>(info.dwSize.X);
        row.strText.assign(dwWidth, L' ');
        row.attributes.assign(dwWidth, 0);
        DWORD dwChars = 0;
        DWORD dwAttributes = 0;
        const COORD at {0, y};
        bRead = ReadConsoleOutputCharacterW(hOut, row.strText.data(), dwWidth, at, &dwChars) &&
                ReadConsoleOutputAttribute(hOut, row.attributes.data(), dwWidth, at, &dwAttributes);
        rows.push_back(std::move(row));
    }
    if (hOut != INVALID_HANDLE_VALUE)
        CloseHandle(hOut);
    return bRead;
}
