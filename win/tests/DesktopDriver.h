#pragma once
// Drives quillmark.exe from another process through window messages, as a
// technician's clicks would reach it: the program started with arguments,
// its dialogs found by caption, buttons clicked, texts set and read, and the
// message boxes it opens answered and remembered.
#include "WinTestSupport.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The program's path from an environment variable, a Unix path made a
// Windows one on Wine's Z: drive.
std::wstring WindowsPathFromEnv(const char* szName);

// Polls for a condition on another process's windows, up to dwBoundMs; there
// is no event to wait on across the processes. Between polls fnEach runs
// (answering boxes, say).
bool WaitFor(const std::function<bool()>& fnDone, DWORD dwBoundMs = GENEROUS_MS,
             const std::function<void()>& fnEach = {});

// The top-level dialog of a process with the given caption.
HWND FindDialogOf(DWORD dwProcessId, const std::wstring& strCaption);
// The page among the tab control's children that holds the given control.
HWND PageHolding(HWND hTab, int nControlId);

// A message box seen and answered: its text and the button clicked.
struct AnsweredBox {
    std::string strText;
    int nButton;
};

class CDesktopProgram {
public:
    ~CDesktopProgram();

    // Starts the program with its arguments and waits for its main window;
    // when bNewConsole is set, with a new console of this process's as its
    // standard output and error.
    bool Start(const std::wstring& strArguments, std::string& strError, bool bNewConsole = false);
    DWORD ProcessId() const { return m_process.dwProcessId; }
    HWND Main() const { return m_hMain; }
    HWND FirmwarePage() const { return m_hFirmware; }
    HWND ParameterPage() const { return m_hParameter; }

    // Clicks a button as the mouse would; posted, so that a box it opens
    // does not hold the driver.
    static void Click(HWND hDialog, int nId);
    static void SetText(HWND hDialog, int nId, const std::string& strText);
    static std::string Text(HWND hDialog, int nId);
    static bool IsEnabled(HWND hDialog, int nId) { return IsWindowEnabled(GetDlgItem(hDialog, nId)) != FALSE; }
    // The IP address control set, and the change told to the main window as
    // the control itself tells it.
    void SetAddress(int nId, BYTE b1, BYTE b2, BYTE b3, BYTE b4);

    // Each open box of the program answered: by fnButton given its text
    // (IDYES, IDNO, IDOK), by default Yes where it asks, else OK.
    using ButtonChoice = std::function<int(const std::string& strText, bool bQuestion)>;
    void AnswerBoxes(const ButtonChoice& fnButton = {});
    const std::vector<AnsweredBox>& Boxes() const { return m_boxes; }

    // The rows of the console Start made, down to its cursor, each with the
    // attribute of every cell; false when the console cannot be read.
    struct ConsoleRow {
        std::wstring strText;
        std::vector<WORD> attributes;
    };
    bool ReadConsoleRows(std::vector<ConsoleRow>& rows, std::string& strError) const;

    // Closes the main window, answering the boxes closing brings; the
    // program's exit code, or -1 when it did not end within the bound.
    int Close(const ButtonChoice& fnButton = {});
    bool HasEnded() const { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION m_process {};
    HWND m_hMain = nullptr;
    HWND m_hFirmware = nullptr;
    HWND m_hParameter = nullptr;
    std::vector<AnsweredBox> m_boxes;
};
