// The parameter page's decisions over the recording view: the first state,
// what the exchange's worker shows (buttons, rows, statistics, boxes), the
// fields it reads during a run, the write dialog's request, and a run whose
// link cannot be opened.
#include "RecordingView.h"

#include "pages/LinkChoice.h"
#include "pages/PageControls.h"
#include "pages/ParameterPageLogic.h"
#include "pages/RegisterWriteLogic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace PageCtl;

namespace {

class ParameterPageLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nWorkMode.store(WORK_NONE);
        g_bUseLan.store(0);
        m_logic.OnInitDialog();
    }
    void TearDown() override
    {
        m_logic.EndPage();
        g_nWorkMode.store(WORK_NONE);
    }
    // Runs fn on a thread of its own, as the exchange's worker calls the
    // page, while this thread serves the view; false when it has not ended
    // within the bound.
    template <class Fn> bool OnWorker(Fn fn)
    {
        std::atomic<bool> bDone{false};
        std::thread worker([&] {
            fn();
            bDone.store(true);
            // Wakes the drain to see the end.
            m_view.PostToUi([] {});
        });
        const bool bEnded = m_view.DrainUntil([&] { return bDone.load(); });
        worker.join();
        m_view.DrainUntil([] { return true; });
        return bEnded;
    }
    std::vector<std::string> Row(int nRow)
    {
        return {m_view.Cell(ListResult, nRow, 0), m_view.Cell(ListResult, nRow, 1), m_view.Cell(ListResult, nRow, 2)};
    }

    CRecordingView m_view;
    CParameterPageLogic m_logic{m_view};
};

TEST_F(ParameterPageLogicTest, FirstStateIsReadyToStart)
{
    const struct {
        int nId;
        const char* szText;
    } texts[] = {{EditPeriod, "100"}, {EditAddress, "0x01"}, {EditQuantity, "1"}, {EditStatistics, ""}};
    for (const auto& t : texts)
        EXPECT_EQ(m_view.Text(t.nId), t.szText) << t.nId;
    EXPECT_TRUE(m_view.IsEnabled(EditPeriod));
    EXPECT_TRUE(m_view.IsEnabled(ButtonReadStart));
    EXPECT_FALSE(m_view.IsEnabled(ButtonReadStop));
    EXPECT_EQ(m_view.RowCount(ListResult), 0);
    EXPECT_FALSE(m_logic.IsMonitorRunning());
}

// The run's state from the worker: the buttons follow it once the UI thread
// has run what was posted, in order.
TEST_F(ParameterPageLogicTest, RunControlsFollowTheWorker)
{
    const struct {
        std::vector<bool> states; // OnRunControls calls in order
        bool bStartAfter, bStopAfter;
    } cases[] = {
        {{true}, false, true},
        {{true, false}, true, false},
        {{false, true}, false, true},
        {{true, false, true}, false, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(OnWorker([&] {
            for (bool bRunning : c.states)
                m_logic.OnRunControls(bRunning);
        }));
        EXPECT_EQ(m_view.IsEnabled(ButtonReadStart), c.bStartAfter) << c.states.size();
        EXPECT_EQ(m_view.IsEnabled(ButtonReadStop), c.bStopAfter) << c.states.size();
    }
}

// Reads of different sizes one after the other: rows are added or removed
// until there is one per value, and every cell is written anew.
TEST_F(ParameterPageLogicTest, ListFollowsEachRead)
{
    const struct {
        uint32_t dwAddress;
        std::vector<uint16_t> values;
    } reads[] = {
        {0x0100, {0x0001, 0x00FF, 0xFFFF}},
        {0x0010, {0x1234}},
        {0xFFFE, {7, 8, 9, 10, 11}},
        {0x0200, {}},
        {0x0001, {0x8000, 0}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.dwAddress);
        ASSERT_TRUE(OnWorker([&] {
            m_logic.OnRegistersRead(r.dwAddress, r.values.data(), static_cast<int>(r.values.size()));
        }));
        ASSERT_EQ(m_view.RowCount(ListResult), static_cast<int>(r.values.size()));
        for (size_t i = 0; i < r.values.size(); ++i) {
            char szAddress[16], szHex[8];
            std::snprintf(szAddress, sizeof szAddress, "0x%04X", static_cast<unsigned>(r.dwAddress + i));
            std::snprintf(szHex, sizeof szHex, "0x%04X", static_cast<unsigned>(r.values[i]));
            EXPECT_EQ(Row(static_cast<int>(i)),
                      (std::vector<std::string>{szAddress, szHex, std::to_string(r.values[i])}));
        }
    }
}

TEST_F(ParameterPageLogicTest, StatisticsAndExchangeBoxes)
{
    ASSERT_TRUE(OnWorker([&] {
        m_logic.OnStatistics(7, 2);
        m_logic.OnReplyCorrupt();
        m_logic.OnLinkFailure(LinkFailure::Connection);
    }));
    EXPECT_EQ(m_view.Text(EditStatistics), "Total Request : 9,   Success Count : 7,   Fail Count : 2");
    ASSERT_EQ(m_view.Boxes().size(), 2u);
    EXPECT_EQ(m_view.Boxes()[0].strText, "crc Error.");
    EXPECT_EQ(m_view.Boxes()[1].strText, ParameterLinkFailureText(LinkFailure::Connection));
    for (const auto& box : m_view.Boxes())
        EXPECT_EQ(box.eKind, BoxKind::Warning);
}

// What the worker reads from the fields, as typed, each time it asks.
TEST_F(ParameterPageLogicTest, FieldsAreReadAsTypedDuringARun)
{
    const struct {
        const char *szPeriod, *szAddress, *szQuantity;
        uint32_t dwPeriod, dwAddress, dwQuantity;
    } cases[] = {
        {"100", "0x01", "1", 100, 0x01, 1},
        {" 250", "1A2B", "12", 250, 0x1A2B, 12},
        {"75ms", "0x10zz", "3 rows", 75, 0x10, 3},
        {"", "", "", 0, 0, 0},
        {"abc", "G1", "-", 0, 0, 0},
    };
    for (const auto& c : cases) {
        m_view.SetText(EditPeriod, c.szPeriod);
        m_view.SetText(EditAddress, c.szAddress);
        m_view.SetText(EditQuantity, c.szQuantity);
        uint32_t dwPeriod = 1234;
        RegisterBlock block{1234, 1234};
        ASSERT_TRUE(OnWorker([&] {
            dwPeriod = m_logic.ReadPeriodMs();
            block = m_logic.ReadBlock();
        }));
        EXPECT_EQ(dwPeriod, c.dwPeriod) << c.szPeriod;
        EXPECT_EQ(block.dwAddress, c.dwAddress) << c.szAddress;
        EXPECT_EQ(block.dwQuantity, c.dwQuantity) << c.szQuantity;
    }
}

// A double-click opens the write dialog (the register write dialog's logic
// over a view of its own) on the row's register and value; what it accepts
// is the write the exchange is asked for.
struct WriteCase {
    const char* szName;
    int nRow;                       // the row double-clicked, -1: none selected
    RegisterValueBox eBox;
    const char* szTyped;            // "" leaves the box as it opened
    bool bCancel;
    const char* szShownAddress;
    const char* szShownHex;
    bool bWritten;
    uint32_t dwAddress, dwValue;
};

class ParameterWriteTest : public ParameterPageLogicTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ParameterWriteTest, AcceptedDialogRequestsTheWrite)
{
    const WriteCase& c = GetParam();
    const uint16_t values[] = {0x0100, 0x00FF, 0xBEEF};
    ASSERT_TRUE(OnWorker([&] { m_logic.OnRegistersRead(0x0100, values, 3); }));

    std::vector<std::string> shown;
    int nDialogs = 0;
    m_logic.SetWriteDialogRunner([&](uint32_t dwAddress, uint32_t dwValue, uint32_t& dwNewValue) {
        ++nDialogs;
        CRecordingView dialogView;
        CRegisterWriteLogic dialog(dialogView);
        dialog.OnInitDialog(dwAddress, dwValue);
        shown = {dialogView.Text(EditSetAddress), dialogView.Text(EditSetHex)};
        if (c.bCancel)
            return false;
        const int nBoxId = c.eBox == RegisterValueBox::Hex ? EditSetHex : EditSetDec;
        if (*c.szTyped)
            dialogView.SetText(nBoxId, c.szTyped);
        if (!dialog.OnClickedOk(c.eBox))
            return false; // refused, then closed
        dwNewValue = dialog.Value();
        return true;
    });
    m_logic.OnDblclkList(c.nRow);

    EXPECT_EQ(nDialogs, 1);
    EXPECT_EQ(shown, (std::vector<std::string>{c.szShownAddress, c.szShownHex}));
    const CRegisterExchange::WriteRequest write = m_logic.Exchange().PendingWrite();
    EXPECT_EQ(write.bPending, c.bWritten);
    if (c.bWritten) {
        EXPECT_EQ(write.dwAddress, c.dwAddress);
        EXPECT_EQ(write.dwValue, c.dwValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, ParameterWriteTest,
    ::testing::Values(
        WriteCase{"HexOnSecondRow", 1, RegisterValueBox::Hex, "0x1234", false, "0x0101", "0x00FF", true, 0x101, 0x1234},
        WriteCase{"DecNegative", 2, RegisterValueBox::Dec, "-2", false, "0x0102", "0xBEEF", true, 0x102, 0xFFFE},
        // OK on the box as it opened writes the value back.
        WriteCase{"UnchangedValue", 0, RegisterValueBox::Hex, "", false, "0x0100", "0x0100", true, 0x100, 0x100},
        WriteCase{"Cancelled", 1, RegisterValueBox::Hex, "0x1234", true, "0x0101", "0x00FF", false, 0, 0},
        WriteCase{"Refused", 1, RegisterValueBox::Dec, "70000", false, "0x0101", "0x00FF", false, 0, 0},
        // No row ever selected: register 0 holding 0.
        WriteCase{"NoRowSelected", -1, RegisterValueBox::Dec, "5", false, "0x0000", "0x0000", true, 0, 5}),
    [](const auto& info) { return std::string(info.param.szName); });

// A real run whose serial port cannot be opened: the worker's box reaches
// the UI thread, and the page is back to idle once the run has ended.
TEST_F(ParameterPageLogicTest, RunThatCannotOpenItsPortEndsIdle)
{
    const std::string strPort =
        (std::filesystem::temp_directory_path() / "quillmark-pages-no-such-port").string();
    SelectComPort(strPort.c_str());
    m_logic.OnClickedReadStart();
    ASSERT_TRUE(m_view.DrainUntil([&] { return !m_view.Boxes().empty(); }));
    EXPECT_EQ(m_view.Boxes()[0].strText, ParameterLinkFailureText(LinkFailure::SerialPort));
    ASSERT_TRUE(m_view.DrainUntil([&] { return !m_logic.IsMonitorRunning(); }));
    m_view.DrainUntil([] { return true; });
    EXPECT_EQ(m_view.Boxes().size(), 1u);
    EXPECT_TRUE(m_view.IsEnabled(ButtonReadStart));
    EXPECT_FALSE(m_view.IsEnabled(ButtonReadStop));
    EXPECT_EQ(g_nWorkMode.load(), WORK_NONE);
}

// Ending the page while the worker waits in its box on the UI thread: the
// box gives up instead of waiting for a UI thread that waits for the worker.
TEST_F(ParameterPageLogicTest, EndPageWhileTheWorkerWaitsInABox)
{
    for (bool bStopFirst : {false, true}) {
        SCOPED_TRACE(bStopFirst ? "StopAndWait" : "EndPage");
        CRecordingView view;
        CParameterPageLogic logic(view);
        logic.OnInitDialog();
        const std::string strPort =
            (std::filesystem::temp_directory_path() / "quillmark-pages-no-such-port").string();
        SelectComPort(strPort.c_str());
        logic.OnClickedReadStart();
        // The box waits for this thread, which does not serve it.
        ASSERT_TRUE(view.WaitUntilWorkerWaits());
        EXPECT_TRUE(logic.IsMonitorRunning());
        if (bStopFirst)
            logic.StopAndWait();
        logic.EndPage();
        EXPECT_FALSE(logic.IsMonitorRunning());
        EXPECT_EQ(g_nWorkMode.load(), WORK_NONE);
        EXPECT_TRUE(view.Boxes().empty());
    }
}

} // namespace
