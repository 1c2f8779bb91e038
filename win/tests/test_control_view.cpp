// The control view on the program's real dialogs (the main window and both
// pages, made from their templates): each call reaches the system's control
// and reads back what the control holds, Hangul included; message boxes
// carry the program's title and the kind's buttons; work from a worker
// thread runs on the UI thread, in order, and gives up where it must.
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/DialogTemplateBuilder.h"
#include "win/Win32ControlView.h"
#include "win/WideText.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

INT_PTR CALLBACK QuietProc(HWND, UINT nMessage, WPARAM, LPARAM) { return nMessage == WM_INITDIALOG; }

HWND MakeDialog(int nId, HWND hParent)
{
    const std::vector<uint8_t> bytes = BuildDialogTemplate(*FindDialogTemplate(nId));
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                      hParent, &QuietProc, 0);
}

// An event that a worker sets when it is done, for the UI thread's pump.
class CEvent {
public:
    CEvent() : m_h(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CEvent() { CloseHandle(m_h); }
    HANDLE Handle() const { return m_h; }
    void Set() { SetEvent(m_h); }
    bool IsSet() const { return WaitForSingleObject(m_h, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_h;
};

class ControlView : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitControlsOnce();
        m_hMain = MakeDialog(IDD_QUILLMARK_DIALOG, nullptr);
        ASSERT_NE(m_hMain, nullptr);
        HWND hTab = GetDlgItem(m_hMain, IDC_TAB);
        m_hFirmware = MakeDialog(IDD_FIRMWARE, hTab);
        m_hParameter = MakeDialog(IDD_PARAMETER, hTab);
        ASSERT_NE(m_hFirmware, nullptr);
        ASSERT_NE(m_hParameter, nullptr);
        m_pMain = std::make_unique<CWin32ControlView>(m_hMain);
        m_pFirmware = std::make_unique<CWin32ControlView>(m_hFirmware);
        m_pParameter = std::make_unique<CWin32ControlView>(m_hParameter);
    }
    void TearDown() override
    {
        m_pMain.reset();
        m_pFirmware.reset();
        m_pParameter.reset();
        if (m_hMain)
            DestroyWindow(m_hMain); // and the pages with it
    }

    void AddResultColumns()
    {
        HWND hList = GetDlgItem(m_hParameter, IDC_LIST_RESULT);
        for (int i = 0; i < 3; ++i) {
            wchar_t szTitle[] = L"col";
            LVCOLUMNW column {};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = szTitle;
            column.cx = 80;
            SendMessageW(hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        }
    }

    HWND m_hMain = nullptr;
    HWND m_hFirmware = nullptr;
    HWND m_hParameter = nullptr;
    std::unique_ptr<CWin32ControlView> m_pMain;
    std::unique_ptr<CWin32ControlView> m_pFirmware;
    std::unique_ptr<CWin32ControlView> m_pParameter;
};

struct TextCase {
    const char* szWhere;
    int nId;
    const char* szText;        // UTF-8, as the page logic hands it over
    const wchar_t* szWide;     // what the control must hold
};

const TextCase TEXT_CASES[] = {
    {"firmware", IDC_STATIC_STATUS, "COMPLETE UPDATE.", L"COMPLETE UPDATE."},
    {"firmware", IDC_STATIC_LOADMSG, "펌웨어 파일을 읽었습니다", L"\uD38C\uC6E8\uC5B4 \uD30C\uC77C\uC744 \uC77D\uC5C8\uC2B5\uB2C8\uB2E4"},
    {"firmware", IDC_EDIT_PATH, "C:\\펌웨어\\k60.bin", L"C:\\\uD38C\uC6E8\uC5B4\\k60.bin"},
    {"firmware", IDC_BUTTON_START, "[ START ]", L"[ START ]"},
    {"parameter", IDC_EDIT_PERIOD, "", L""},
    {"parameter", IDC_EDIT_STATISTICS, "Tx 12 Rx 11 오류 1", L"Tx 12 Rx 11 \uC624\uB958 1"},
    {"main", IDC_RADIO_LAN, "LAN", L"LAN"},
};

TEST_F(ControlView, TextReachesTheControlAndComesBackAsUtf8)
{
    for (const TextCase& c : TEXT_CASES) {
        SCOPED_TRACE(std::string(c.szWhere) + " " + std::to_string(c.nId));
        CWin32ControlView& view = std::string(c.szWhere) == "main" ? *m_pMain
                                  : std::string(c.szWhere) == "firmware" ? *m_pFirmware
                                                                          : *m_pParameter;
        view.SetText(c.nId, "something else first");
        view.SetText(c.nId, c.szText);
        EXPECT_EQ(WindowTextOf(GetDlgItem(view.Dialog(), c.nId)), std::wstring(c.szWide));
        EXPECT_EQ(view.Text(c.nId), c.szText);
    }
    // Longer than any fixed buffer a reader might have guessed.
    const std::string strLong = std::string(3000, 'x') + "끝";
    m_pFirmware->SetText(IDC_EDIT_PATH, strLong);
    EXPECT_EQ(m_pFirmware->Text(IDC_EDIT_PATH), strLong);
}

TEST_F(ControlView, EnableAndCheckReachTheControls)
{
    const int ids[] = {IDC_BUTTON_START, IDC_BUTTON_STOP, IDC_RADIO_BOOTLOADER, IDC_EDIT_PATH};
    for (int nId : ids) {
        SCOPED_TRACE(nId);
        m_pFirmware->Enable(nId, false);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(m_hFirmware, nId)));
        EXPECT_FALSE(m_pFirmware->IsEnabled(nId));
        m_pFirmware->Enable(nId, true);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(m_hFirmware, nId)));
        EXPECT_TRUE(m_pFirmware->IsEnabled(nId));
    }

    // A radio's check leaves the other of its group as it was.
    m_pMain->SetCheck(IDC_RADIO_SERIAL, true);
    m_pMain->SetCheck(IDC_RADIO_LAN, true);
    EXPECT_TRUE(m_pMain->IsChecked(IDC_RADIO_SERIAL));
    EXPECT_TRUE(m_pMain->IsChecked(IDC_RADIO_LAN));
    EXPECT_EQ(SendDlgItemMessageW(m_hMain, IDC_RADIO_LAN, BM_GETCHECK, 0, 0), BST_CHECKED);
    m_pMain->SetCheck(IDC_RADIO_SERIAL, false);
    EXPECT_FALSE(m_pMain->IsChecked(IDC_RADIO_SERIAL));
    EXPECT_EQ(SendDlgItemMessageW(m_hMain, IDC_RADIO_SERIAL, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(m_pMain->IsChecked(IDC_RADIO_LAN));
}

TEST_F(ControlView, ProgressTakesRangeAndPosition)
{
    struct {
        int nLower, nUpper, nPos;
    } const cases[] = {{0, 100, 37}, {0, 2621, 2000}, {0, 100000, 99999}};
    for (const auto& c : cases) {
        m_pFirmware->SetProgressRange(IDC_PROGRESS, c.nLower, c.nUpper);
        m_pFirmware->SetProgressPos(IDC_PROGRESS, c.nPos);
        PBRANGE range {};
        SendDlgItemMessageW(m_hFirmware, IDC_PROGRESS, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(range.iLow, c.nLower);
        EXPECT_EQ(range.iHigh, c.nUpper);
        EXPECT_EQ(SendDlgItemMessageW(m_hFirmware, IDC_PROGRESS, PBM_GETPOS, 0, 0), c.nPos);
    }
}

TEST_F(ControlView, ComboItemsReplaceTheListInOrder)
{
    const std::vector<std::string> first = {"COM7", "COM3", "포트 10"};
    m_pMain->SetComboItems(IDC_COMBO_PORT, first);
    HWND hCombo = GetDlgItem(m_hMain, IDC_COMBO_PORT);
    ASSERT_EQ(SendMessageW(hCombo, CB_GETCOUNT, 0, 0), 3);
    for (int i = 0; i < 3; ++i) {
        wchar_t szItem[64] = {};
        SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(szItem));
        EXPECT_EQ(Utf8FromWide(szItem), first[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(m_pMain->ComboSelection(IDC_COMBO_PORT), -1);
    m_pMain->SetComboSelection(IDC_COMBO_PORT, 2);
    EXPECT_EQ(m_pMain->ComboSelection(IDC_COMBO_PORT), 2);
    EXPECT_EQ(SendMessageW(hCombo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(m_pMain->Text(IDC_COMBO_PORT), "포트 10");

    m_pMain->SetComboItems(IDC_COMBO_PORT, {"COM1"});
    EXPECT_EQ(SendMessageW(hCombo, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(m_pMain->ComboSelection(IDC_COMBO_PORT), -1);
    m_pMain->SetComboSelection(IDC_COMBO_PORT, -1);
    EXPECT_EQ(m_pMain->ComboSelection(IDC_COMBO_PORT), -1);
    m_pMain->SetComboItems(IDC_COMBO_PORT, {});
    EXPECT_EQ(SendMessageW(hCombo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlView, AddressIsHostOrderAndBlankReadsAsNone)
{
    const uint32_t addresses[] = {0xC0A80064u /* 192.168.0.100 */, 0x0A000001u, 0xFFFFFFFFu, 0x00000000u};
    for (uint32_t dwAddress : addresses) {
        SCOPED_TRACE(dwAddress);
        m_pMain->SetAddress(IDC_IPADDRESS, dwAddress);
        uint32_t dwRead = 0x12345678u;
        EXPECT_TRUE(m_pMain->Address(IDC_IPADDRESS, dwRead));
        EXPECT_EQ(dwRead, dwAddress);
        DWORD dwRaw = 0;
        SendDlgItemMessageW(m_hMain, IDC_IPADDRESS, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&dwRaw));
        EXPECT_EQ(FIRST_IPADDRESS(dwRaw), static_cast<int>(dwAddress >> 24));
    }
    SendDlgItemMessageW(m_hMain, IDC_IPADDRESS, IPM_CLEARADDRESS, 0, 0);
    uint32_t dwRead = 0x12345678u;
    EXPECT_FALSE(m_pMain->Address(IDC_IPADDRESS, dwRead));
}

TEST_F(ControlView, ListRowsAndCells)
{
    AddResultColumns();
    const int nList = IDC_LIST_RESULT;
    EXPECT_EQ(m_pParameter->RowCount(nList), 0);
    m_pParameter->InsertRow(nList, 0);
    m_pParameter->InsertRow(nList, 1);
    m_pParameter->InsertRow(nList, 2);
    ASSERT_EQ(m_pParameter->RowCount(nList), 3);
    EXPECT_EQ(SendDlgItemMessageW(m_hParameter, nList, LVM_GETITEMCOUNT, 0, 0), 3);

    struct {
        int nRow, nColumn;
        std::string strText;
    } const cells[] = {
        {0, 0, "0x0000"}, {0, 1, "0x1A2B"}, {0, 2, "6699"}, {1, 0, "주소"}, {1, 2, "값 -1"},
        {2, 1, std::string(200, '7') + "끝"}, // longer than the first read buffer
    };
    for (const auto& c : cells)
        m_pParameter->SetCell(nList, c.nRow, c.nColumn, c.strText);
    for (const auto& c : cells) {
        SCOPED_TRACE(std::to_string(c.nRow) + "," + std::to_string(c.nColumn));
        EXPECT_EQ(m_pParameter->Cell(nList, c.nRow, c.nColumn), c.strText);
    }
    EXPECT_EQ(m_pParameter->Cell(nList, 1, 1), "");

    // Deleting the first row moves the others up.
    m_pParameter->DeleteRow(nList, 0);
    ASSERT_EQ(m_pParameter->RowCount(nList), 2);
    EXPECT_EQ(m_pParameter->Cell(nList, 0, 0), "주소");
    EXPECT_EQ(m_pParameter->Cell(nList, 1, 1), cells[5].strText);
    // A row inserted before others pushes them down.
    m_pParameter->InsertRow(nList, 0);
    EXPECT_EQ(m_pParameter->Cell(nList, 0, 0), "");
    EXPECT_EQ(m_pParameter->Cell(nList, 1, 0), "주소");
}

TEST(WindowsFileFilter, BarsBecomeNuls)
{
    struct {
        const char* szFilter;
        std::wstring strExpected;
    } const cases[] = {
        {"Binary File (*.bin)|*.bin||", std::wstring(L"Binary File (*.bin)\0*.bin\0\0", 27)},
        {"Hex File (*.hex)|*.hex|All (*.*)|*.*||", std::wstring(L"Hex File (*.hex)\0*.hex\0All (*.*)\0*.*\0\0", 38)},
        {"펌웨어|*.bin||", std::wstring(L"\uD38C\uC6E8\uC5B4\0*.bin\0\0", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFilter);
        EXPECT_EQ(WindowsFileFilter(c.szFilter), c.strExpected);
    }
}

// Answers the next message box the UI thread shows: the box's title and
// whether it has the buttons looked for, then a click on nAnswer.
struct BoxSeen {
    std::wstring strTitle;
    std::wstring strText;
    bool bHasAnswer = false;
    bool bHasOk = false;
    bool bHasYes = false;
    bool bHasNo = false;
};

HWND FindBox(DWORD dwUiThread, HWND hNotThis)
{
    struct Search {
        HWND hNotThis;
        HWND hFound;
    } search {hNotThis, nullptr};
    EnumThreadWindows(
        dwUiThread,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* pSearch = reinterpret_cast<Search*>(lParam);
            if (hWnd != pSearch->hNotThis && IsWindowVisible(hWnd) && ClassNameOf(hWnd) == L"#32770") {
                pSearch->hFound = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

TEST_F(ControlView, MessageBoxHasTheProgramsTitleAndTheKindsButtons)
{
    struct {
        BoxKind eKind;
        int nAnswer;
        bool bResult;
    } const cases[] = {
        {BoxKind::Question, IDYES, true},
        {BoxKind::Question, IDNO, false},
        {BoxKind::Warning, IDOK, true},
        {BoxKind::Information, IDOK, true},
    };
    const DWORD dwUiThread = GetCurrentThreadId();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nAnswer);
        BoxSeen seen;
        std::atomic<bool> bFound {false};
        std::thread answerer([&] {
            const ULONGLONG qwEnd = GetTickCount64() + GENEROUS_MS;
            HWND hBox = nullptr;
            while (!hBox && GetTickCount64() < qwEnd) {
                hBox = FindBox(dwUiThread, m_hMain);
                if (!hBox)
                    Sleep(10); // polling a window list; the bound above is the limit
            }
            if (!hBox)
                return;
            seen.strTitle = WindowTextOf(hBox);
            seen.bHasOk = GetDlgItem(hBox, IDOK) != nullptr;
            seen.bHasYes = GetDlgItem(hBox, IDYES) != nullptr;
            seen.bHasNo = GetDlgItem(hBox, IDNO) != nullptr;
            seen.strText = WindowTextOf(GetDlgItem(hBox, 0xFFFF));
            bFound = true;
            PostMessageW(hBox, WM_COMMAND, MAKEWPARAM(c.nAnswer, BN_CLICKED), 0);
        });
        const bool bResult = m_pFirmware->MessageBox("다운로드를 시작할까요?", c.eKind);
        answerer.join();
        ASSERT_TRUE(bFound) << "no message box appeared";
        EXPECT_EQ(bResult, c.bResult);
        // A page's box carries the main window's caption.
        EXPECT_EQ(seen.strTitle, WideFromUtf8(FindDialogTemplate(IDD_QUILLMARK_DIALOG)->szCaption));
        EXPECT_EQ(seen.strText, WideFromUtf8("다운로드를 시작할까요?"));
        const bool bQuestion = c.eKind == BoxKind::Question;
        EXPECT_EQ(seen.bHasYes, bQuestion);
        EXPECT_EQ(seen.bHasNo, bQuestion);
        EXPECT_EQ(seen.bHasOk, !bQuestion);
    }
}

TEST_F(ControlView, WorkFromAWorkerRunsOnTheUiThreadInOrder)
{
    const DWORD dwUiThread = GetCurrentThreadId();
    CEvent done;
    std::vector<int> order; // touched on the UI thread only
    std::atomic<bool> bCalled {false};
    std::atomic<bool> bAllOnUi {true};
    std::string strReadBack;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            m_pFirmware->PostToUi([&, i] {
                bAllOnUi = bAllOnUi && GetCurrentThreadId() == dwUiThread;
                order.push_back(i);
            });
        bCalled = m_pFirmware->CallOnUi([&] {
            bAllOnUi = bAllOnUi && GetCurrentThreadId() == dwUiThread;
            order.push_back(3);
            m_pFirmware->SetText(IDC_STATIC_STATUS, "블록 7 / 12");
            strReadBack = m_pFirmware->Text(IDC_STATIC_STATUS);
        });
        done.Set();
    });
    EXPECT_TRUE(PumpUntil([&] { return done.IsSet(); }, done.Handle()));
    worker.join();
    EXPECT_TRUE(bCalled);
    EXPECT_TRUE(bAllOnUi);
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3}));
    EXPECT_EQ(strReadBack, "블록 7 / 12");

    // On the UI thread itself the work runs at once.
    bool bRan = false;
    EXPECT_TRUE(m_pFirmware->CallOnUi([&] { bRan = true; }));
    EXPECT_TRUE(bRan);
}

TEST_F(ControlView, WorkerCallGivesUpWhileTheUiThreadWaitsForIt)
{
    std::atomic<bool> bRan {false};
    bool bCalled = true;
    {
        // The UI thread joins the worker without pumping, as START does
        // when it ends a finishing run.
        CWin32UiCaller::UiWait wait(m_pFirmware->Caller());
        std::thread worker([&] { bCalled = m_pFirmware->CallOnUi([&] { bRan = true; }); });
        worker.join();
    }
    EXPECT_FALSE(bCalled);
    // The abandoned work never runs later either.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_FALSE(bRan);
}

TEST_F(ControlView, WorkerCallGivesUpOnceTheViewIsReleased)
{
    // A worker already waiting when the page goes away, and one that calls
    // afterwards: both give up, neither's work runs.
    std::atomic<bool> bRan {false};
    std::atomic<int> nGaveUp {0};
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    std::thread waiting([&] {
        if (!m_pFirmware->CallOnUi([&] { bRan = true; }))
            ++nGaveUp;
    });
    // The worker's wake-up arriving in this thread's queue shows its work
    // handed over; the work is not run, the page goes away first.
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, GENEROUS_MS, QS_POSTMESSAGE), WAIT_OBJECT_0);
    m_pFirmware->Caller().Release();
    waiting.join();
    std::thread late([&] {
        if (!m_pFirmware->CallOnUi([&] { bRan = true; }))
            ++nGaveUp;
        m_pFirmware->PostToUi([&] { bRan = true; });
    });
    late.join();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(nGaveUp, 2);
    EXPECT_FALSE(bRan);
}

// The worker's box answered from a third thread; while it is open, work
// from yet another thread still runs on the UI thread (its modal loop
// dispatches it), and the box belongs to the UI thread.
TEST_F(ControlView, BoxFromAWorkerOpensOnTheUiThreadAndOnlyTheWorkerWaits)
{
    struct {
        BoxKind eKind;
        int nAnswer;
        bool bResult;
    } const cases[] = {
        {BoxKind::Question, IDYES, true},
        {BoxKind::Question, IDNO, false},
        {BoxKind::Warning, IDOK, true},
    };
    const DWORD dwUiThread = GetCurrentThreadId();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nAnswer);
        CEvent done;
        std::atomic<bool> bResult {!c.bResult};
        std::atomic<bool> bFound {false};
        std::atomic<bool> bCallRanMeanwhile {false};
        std::thread worker([&] {
            bResult = m_pFirmware->MessageBox("펌웨어를 지울까요?", c.eKind);
            done.Set();
        });
        std::thread answerer([&] {
            const ULONGLONG qwEnd = GetTickCount64() + GENEROUS_MS;
            HWND hBox = nullptr;
            while (!hBox && GetTickCount64() < qwEnd) {
                hBox = FindBox(dwUiThread, m_hMain);
                if (!hBox)
                    Sleep(10); // polling a window list; the bound above is the limit
            }
            if (!hBox)
                return;
            bFound = WindowTextOf(GetDlgItem(hBox, 0xFFFF)) == WideFromUtf8("펌웨어를 지울까요?");
            CEvent called;
            std::thread caller([&] {
                bCallRanMeanwhile = m_pFirmware->CallOnUi([] {});
                called.Set();
            });
            const bool bCallEnded = WaitForSingleObject(called.Handle(), GENEROUS_MS) == WAIT_OBJECT_0;
            PostMessageW(hBox, WM_COMMAND, MAKEWPARAM(c.nAnswer, BN_CLICKED), 0);
            caller.join();
            bCallRanMeanwhile = bCallRanMeanwhile && bCallEnded;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.IsSet(); }, done.Handle()));
        worker.join();
        answerer.join();
        ASSERT_TRUE(bFound) << "no box of the UI thread with the worker's text";
        EXPECT_TRUE(bCallRanMeanwhile) << "work from a worker waited for the box to close";
        EXPECT_EQ(bResult, c.bResult);
    }
}

// The UI thread, in the modal loop of a worker's box, begins a wait for the
// worker (as a page going away does): the worker's box gives up with No at
// once though the box is still open, and the view's shutdown closes it.
struct GiveUpScene {
    CWin32ControlView* pView = nullptr;
    std::thread* pWorker = nullptr;
    HWND hMain = nullptr;
    HWND hBoxOpenAtGiveUp = nullptr;
    bool bBoxStillOpenAfterJoin = false;
    bool bDone = false;
};
GiveUpScene* g_pScene = nullptr;

void CALLBACK GiveUpWhenTheBoxIsOpen(HWND, UINT, UINT_PTR nTimer, DWORD)
{
    GiveUpScene& scene = *g_pScene;
    HWND hBox = FindBox(GetCurrentThreadId(), scene.hMain);
    if (scene.bDone || !hBox)
        return;
    KillTimer(nullptr, nTimer);
    scene.bDone = true;
    scene.hBoxOpenAtGiveUp = hBox;
    {
        CWorkerWait wait(*scene.pView);
        scene.pWorker->join(); // without pumping, as the page's end does
    }
    scene.bBoxStillOpenAfterJoin = IsWindow(hBox) != FALSE;
    scene.pView->Shutdown();
}

TEST_F(ControlView, BoxFromAWorkerGivesUpWhileTheUiThreadWaitsAndClosesAtShutdown)
{
    std::atomic<bool> bResult {true};
    std::thread worker([&] { bResult = m_pFirmware->MessageBox("Stop the download?", BoxKind::Question); });
    GiveUpScene scene;
    scene.pView = m_pFirmware.get();
    scene.pWorker = &worker;
    scene.hMain = m_hMain;
    g_pScene = &scene;
    // A thread timer: its callback runs in whichever loop this thread is
    // in, the box's own included.
    const UINT_PTR nTimer = SetTimer(nullptr, 0, 10, &GiveUpWhenTheBoxIsOpen);
    const bool bEnded = PumpUntil([&] { return scene.bDone && !IsWindow(scene.hBoxOpenAtGiveUp); });
    if (!scene.bDone) {
        KillTimer(nullptr, nTimer);
        m_pFirmware->Shutdown();
        worker.join();
    }
    g_pScene = nullptr;
    ASSERT_TRUE(scene.bDone) << "the worker's box never opened";
    EXPECT_TRUE(bEnded) << "the box stayed open after the shutdown";
    EXPECT_TRUE(scene.bBoxStillOpenAfterJoin);
    EXPECT_FALSE(bResult);
    // Later boxes from a worker give up at once, none opens.
    std::thread late([&] { bResult = m_pFirmware->MessageBox("Again?", BoxKind::Warning); });
    late.join();
    EXPECT_FALSE(bResult);
    EXPECT_EQ(FindBox(GetCurrentThreadId(), m_hMain), nullptr);
}

} // namespace
