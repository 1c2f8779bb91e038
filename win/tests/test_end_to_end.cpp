// quillmark.exe end to end, driven from this process through window
// messages against the simulated board that test_windesk_end_to_end.py
// starts: the board's TCP port in QM_E2E_PORT, the image's file in
// QM_E2E_IMAGE. The board's flash is checked by the script afterwards.
#include "DesktopDriver.h"

#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/WideText.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A download of 64 KiB under Wine on a loaded machine: far above its
// seconds.
constexpr DWORD DOWNLOAD_BOUND_MS = 180000;

std::string Env(const char* szName)
{
    const char* szValue = std::getenv(szName);
    return szValue ? szValue : "";
}

bool SawBox(const CDesktopProgram& program, const std::string& strText)
{
    const auto& boxes = program.Boxes();
    return std::any_of(boxes.begin(), boxes.end(), [&](const AnsweredBox& box) { return box.strText == strText; });
}

std::string BoxTexts(const CDesktopProgram& program)
{
    std::string strAll;
    for (const AnsweredBox& box : program.Boxes())
        strAll += "[" + box.strText + "] ";
    return strAll;
}

// The image loaded by its path in the path box and RELOAD, as after a
// remembered path; the page is then ready to start.
void LoadImage(CDesktopProgram& program)
{
    HWND hPage = program.FirmwarePage();
    CDesktopProgram::SetText(hPage, IDC_EDIT_PATH, Utf8FromWide(WindowsPathFromEnv("QM_E2E_IMAGE")));
    CDesktopProgram::Click(hPage, IDC_BUTTON_RELOAD);
    ASSERT_TRUE(WaitFor([&] { return CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_START); }, GENEROUS_MS,
                        [&] { program.AnswerBoxes(); }))
        << "START never usable; load message: " << CDesktopProgram::Text(hPage, IDC_STATIC_LOADMSG)
        << "; boxes: " << BoxTexts(program);
}

// The program on the board's TCP port, the link set to LAN at 127.0.0.1.
void StartOnLanLink(CDesktopProgram& program)
{
    const std::string strPort = Env("QM_E2E_PORT");
    ASSERT_FALSE(strPort.empty()) << "QM_E2E_PORT names no board";
    std::string strError;
    ASSERT_TRUE(program.Start(L"--port " + WideFromUtf8(strPort), strError)) << strError;
    HWND hMain = program.Main();
    CDesktopProgram::Click(hMain, IDC_RADIO_LAN);
    ASSERT_TRUE(WaitFor([&] { return SendDlgItemMessageW(hMain, IDC_RADIO_LAN, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    program.SetAddress(IDC_IPADDRESS, 127, 0, 0, 1);
}

// The same with the image loaded.
void StartOnLan(CDesktopProgram& program)
{
    ASSERT_NO_FATAL_FAILURE(StartOnLanLink(program));
    LoadImage(program);
}

// Runs START to "COMPLETE UPDATE.", every box answered Yes or OK.
void DownloadToCompletion(CDesktopProgram& program)
{
    HWND hPage = program.FirmwarePage();
    const ULONGLONG qwStart = GetTickCount64();
    CDesktopProgram::Click(hPage, IDC_BUTTON_START);
    ASSERT_TRUE(WaitFor([&] { return SawBox(program, "COMPLETE UPDATE."); }, DOWNLOAD_BOUND_MS,
                        [&] { program.AnswerBoxes(); }))
        << "status: " << CDesktopProgram::Text(hPage, IDC_STATIC_STATUS) << "; boxes: " << BoxTexts(program);
    // For bench/windesk: START to the box that says it is done.
    std::printf("[ figure ] download %llu ms\n", static_cast<unsigned long long>(GetTickCount64() - qwStart));
    EXPECT_TRUE(WaitFor([&] { return CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_START); }));
}

TEST(DesktopEndToEnd, LanDownloadCompletes)
{
    CDesktopProgram program;
    ASSERT_NO_FATAL_FAILURE(StartOnLan(program));
    ASSERT_NO_FATAL_FAILURE(DownloadToCompletion(program));
    // The run over, the page is ready for another (DownloadToCompletion
    // waits for START) and the window closes without a question.
    EXPECT_EQ(program.Close(), 0) << "boxes: " << BoxTexts(program);
}

// Closing during a download asks first: No leaves the download running,
// Yes stops it (the board is told) and the program ends.
TEST(DesktopEndToEnd, CloseDuringADownloadAsksThenStopsIt)
{
    CDesktopProgram program;
    ASSERT_NO_FATAL_FAILURE(StartOnLan(program));
    HWND hPage = program.FirmwarePage();
    CDesktopProgram::Click(hPage, IDC_BUTTON_START);
    // STOP usable: the blocks are going out (the board answers slowly).
    ASSERT_TRUE(WaitFor([&] { return CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_STOP); }, GENEROUS_MS,
                        [&] { program.AnswerBoxes(); }))
        << "status: " << CDesktopProgram::Text(hPage, IDC_STATIC_STATUS) << "; boxes: " << BoxTexts(program);

    const std::string kQuestion = "A download is running. Stop it and close?";
    PostMessageW(program.Main(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SawBox(program, kQuestion); }, GENEROUS_MS,
                        [&] { program.AnswerBoxes([](const std::string&, bool) { return IDNO; }); }))
        << "boxes: " << BoxTexts(program);
    EXPECT_FALSE(program.HasEnded());
    const std::string strBefore = CDesktopProgram::Text(hPage, IDC_STATIC_STATUS);
    EXPECT_TRUE(WaitFor([&] { return CDesktopProgram::Text(hPage, IDC_STATIC_STATUS) != strBefore; }))
        << "the download did not go on after No: " << strBefore;
    EXPECT_TRUE(CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_STOP));

    EXPECT_EQ(program.Close(), 0) << "boxes: " << BoxTexts(program);
    EXPECT_EQ(std::count_if(program.Boxes().begin(), program.Boxes().end(),
                            [&](const AnsweredBox& box) { return box.strText == kQuestion; }),
              2);
}

// The register write dialog of the program, once it is up.
HWND WriteDialogOf(const CDesktopProgram& program)
{
    static const std::wstring strCaption = WideFromUtf8(FindDialogTemplate(IDD_SETPARA)->szCaption);
    HWND hDialog = FindDialogOf(program.ProcessId(), strCaption);
    return hDialog && IsWindowVisible(hDialog) ? hDialog : nullptr;
}

// The list double-clicked below its rows, as the technician does on the
// row selected last (nRow): the page opens the write dialog on that row.
// The dialog's boxes, address first, once it is up (none when it did not
// come up).
std::vector<std::string> OpenWriteDialog(CDesktopProgram& program, int nRow, HWND& hDialog)
{
    HWND hList = GetDlgItem(program.ParameterPage(), IDC_LIST_RESULT);
    SendMessageW(hList, LVM_SETSELECTIONMARK, 0, nRow);
    RECT rc {};
    GetClientRect(hList, &rc);
    // Posted: the dialog runs modally inside the list's handler.
    PostMessageW(hList, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, rc.bottom - 5));
    hDialog = nullptr;
    if (!WaitFor([&] { return (hDialog = WriteDialogOf(program)) != nullptr; }))
        return {};
    return {CDesktopProgram::Text(hDialog, IDC_EDIT_SETADDRESS), CDesktopProgram::Text(hDialog, IDC_EDIT_SETHEX),
            CDesktopProgram::Text(hDialog, IDC_EDIT_SETDEC)};
}

bool ClickAndWaitGone(HWND hDialog, int nId)
{
    CDesktopProgram::Click(hDialog, nId);
    return WaitFor([&] { return !IsWindow(hDialog) || !IsWindowVisible(hDialog); });
}

// READ START fills the list from the board (registers other than 0..2 hold
// their own address), a double-click on a row opens the write dialog on its
// register and value, HEX OK writes the typed value, the next reads show it
// in the list (read back through the dialog, then cancelled), READ STOP ends
// the run. The script checks that the board saw the one write.
TEST(DesktopEndToEnd, ParameterReadWriteThroughTheDialog)
{
    CDesktopProgram program;
    ASSERT_NO_FATAL_FAILURE(StartOnLanLink(program));
    HWND hPage = program.ParameterPage();
    HWND hTab = GetDlgItem(program.Main(), IDC_TAB);
    // The tab moves its focus and selection and tells the window, as a click on it does.
    SendMessageW(hTab, TCM_SETCURFOCUS, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(hPage) != FALSE; })) << "the parameter page is not shown";

    CDesktopProgram::SetText(hPage, IDC_EDIT_ADDRESS, "0x10");
    CDesktopProgram::SetText(hPage, IDC_EDIT_QUANTITY, "3");
    CDesktopProgram::Click(hPage, IDC_BUTTON_READSTART);
    HWND hList = GetDlgItem(hPage, IDC_LIST_RESULT);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0) == 3; }, GENEROUS_MS,
                        [&] { program.AnswerBoxes(); }))
        << "rows: " << SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0) << "; boxes: " << BoxTexts(program);
    EXPECT_TRUE(CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_READSTOP));
    EXPECT_FALSE(CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_READSTART));

    HWND hDialog = nullptr;
    const std::vector<std::string> opened = OpenWriteDialog(program, 1, hDialog);
    ASSERT_TRUE(hDialog) << "no write dialog; boxes: " << BoxTexts(program);
    EXPECT_EQ(opened, (std::vector<std::string> {"0x0011", "0x0011", "17"}));
    CDesktopProgram::SetText(hDialog, IDC_EDIT_SETHEX, "BEEF");
    ASSERT_TRUE(ClickAndWaitGone(hDialog, IDC_BUTTON_HEXOK)) << "HEX OK left the dialog open";

    std::vector<std::string> seen;
    EXPECT_TRUE(WaitFor([&] {
        seen = OpenWriteDialog(program, 1, hDialog);
        return hDialog && ClickAndWaitGone(hDialog, IDC_BUTTON_CANCEL) && seen.size() == 3 && seen[1] == "0xBEEF";
    })) << "the list never showed the value written; last seen: "
        << (seen.size() == 3 ? seen[0] + " " + seen[1] + " " + seen[2] : std::string("no dialog"));
    EXPECT_EQ(seen, (std::vector<std::string> {"0x0011", "0xBEEF", "48879"}));
    EXPECT_NE(CDesktopProgram::Text(hPage, IDC_EDIT_STATISTICS), "");

    CDesktopProgram::Click(hPage, IDC_BUTTON_READSTOP);
    EXPECT_TRUE(WaitFor([&] {
        return CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_READSTART) && !CDesktopProgram::IsEnabled(hPage, IDC_BUTTON_READSTOP);
    })) << "READ STOP did not end the run";
    EXPECT_EQ(program.Close(), 0) << "boxes: " << BoxTexts(program);
    EXPECT_TRUE(program.Boxes().empty()) << BoxTexts(program);
}

// The window closed (by the system, say: it is disabled under the dialog)
// while the write dialog is open during a run: the dialog goes first, then
// the usual question, and the program ends cleanly.
TEST(DesktopEndToEnd, CloseWithTheWriteDialogOpen)
{
    CDesktopProgram program;
    ASSERT_NO_FATAL_FAILURE(StartOnLanLink(program));
    HWND hPage = program.ParameterPage();
    SendMessageW(GetDlgItem(program.Main(), IDC_TAB), TCM_SETCURFOCUS, 1, 0);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(hPage) != FALSE; })) << "the parameter page is not shown";
    CDesktopProgram::Click(hPage, IDC_BUTTON_READSTART);
    HWND hList = GetDlgItem(hPage, IDC_LIST_RESULT);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0) > 0; }, GENEROUS_MS,
                        [&] { program.AnswerBoxes(); }))
        << "boxes: " << BoxTexts(program);
    HWND hDialog = nullptr;
    ASSERT_FALSE(OpenWriteDialog(program, 0, hDialog).empty()) << "no write dialog; boxes: " << BoxTexts(program);

    EXPECT_EQ(program.Close(), 0) << "boxes: " << BoxTexts(program);
    EXPECT_FALSE(IsWindow(hDialog));
    EXPECT_TRUE(SawBox(program, "The monitor is running. Stop it and close?")) << BoxTexts(program);
}

// The program on a COM port that is the board's pseudo-terminal (QM_E2E_COM),
// listed by COM Find through the program's --serial, the link set to serial
// and the image loaded.
void StartOnCom(CDesktopProgram& program, bool bNewConsole)
{
    const std::string strCom = Env("QM_E2E_COM");
    ASSERT_FALSE(strCom.empty()) << "QM_E2E_COM names no port";
    std::string strError;
    ASSERT_TRUE(program.Start(L"--serial " + WideFromUtf8(strCom), strError, bNewConsole)) << strError;
    HWND hMain = program.Main();
    CDesktopProgram::Click(hMain, IDC_RADIO_SERIAL);
    ASSERT_TRUE(WaitFor([&] { return SendDlgItemMessageW(hMain, IDC_RADIO_SERIAL, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    // COM Find opens no box: its click is waited for, so that its new list
    // is there before the port is chosen from it.
    SendDlgItemMessageW(hMain, IDC_BUTTON_COMFIND, BM_CLICK, 0, 0);
    HWND hCombo = GetDlgItem(hMain, IDC_COMBO_PORT);
    const LRESULT nIndex = SendMessageW(hCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(WideFromUtf8(strCom).c_str()));
    ASSERT_NE(nIndex, CB_ERR) << strCom << " not listed by COM Find";
    SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
    SendMessageW(hMain, WM_COMMAND, MAKEWPARAM(IDC_COMBO_PORT, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hCombo));
    wchar_t szChosen[64] = {};
    if (SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0) < 64)
        SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(szChosen));
    ASSERT_EQ(Utf8FromWide(szChosen), strCom);
    LoadImage(program);
}

// The boot-loader asks for the download itself; the page's boot-loader
// choice answers it over the COM port.
TEST(DesktopEndToEnd, BootLoaderDownloadOverComCompletes)
{
    CDesktopProgram program;
    ASSERT_NO_FATAL_FAILURE(StartOnCom(program, false));
    HWND hPage = program.FirmwarePage();
    CDesktopProgram::Click(hPage, IDC_RADIO_BOOTLOADER);
    ASSERT_TRUE(WaitFor([&] { return SendDlgItemMessageW(hPage, IDC_RADIO_BOOTLOADER, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    ASSERT_NO_FATAL_FAILURE(DownloadToCompletion(program));
    EXPECT_EQ(program.Close(), 0) << "boxes: " << BoxTexts(program);
}

// A serial run's trace in the program's console: every line of hex digits
// in one colour, bright red (0x0C) for what came in, bright white (0x0F)
// for what went out, and both present.
TEST(DesktopEndToEnd, SerialTraceIsInTheConsoleInItsColours)
{
    CDesktopProgram program;
    ASSERT_NO_FATAL_FAILURE(StartOnCom(program, true));
    ASSERT_NO_FATAL_FAILURE(DownloadToCompletion(program));

    std::vector<CDesktopProgram::ConsoleRow> rows;
    std::string strError;
    ASSERT_TRUE(program.ReadConsoleRows(rows, strError)) << strError;
    int nReceivedRows = 0;
    int nSentRows = 0;
    for (const auto& row : rows) {
        const size_t nEnd = row.strText.find_last_not_of(L' ');
        if (nEnd == std::wstring::npos)
            continue;
        const std::wstring strText = row.strText.substr(0, nEnd + 1);
        SCOPED_TRACE(Utf8FromWide(strText));
        ASSERT_EQ(strText.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos) << "not a trace row";
        const WORD wAttribute = row.attributes[0];
        for (size_t i = 0; i <= nEnd; ++i)
            ASSERT_EQ(row.attributes[i], wAttribute) << "a row of two colours, at column " << i;
        if (wAttribute == 0x0C)
            ++nReceivedRows;
        else if (wAttribute == 0x0F)
            ++nSentRows;
        else
            ADD_FAILURE() << "attribute " << wAttribute;
    }
    EXPECT_GT(nReceivedRows, 0);
    EXPECT_GT(nSentRows, 0);
    EXPECT_EQ(program.Close(), 0) << "boxes: " << BoxTexts(program);
}

} // namespace
