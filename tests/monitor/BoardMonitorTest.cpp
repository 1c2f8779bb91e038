// The register exchange end to end against the simulated board, over TCP on
// 127.0.0.1 and over a pseudo-terminal.
#include "LinkTestSupport.h"
#include "MonitorTestSupport.h"
#include "StalledListener.h"

#include "pages/LinkChoice.h"
#include "monitor/RegisterExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

struct Link {
    const char* szName;
    bool bTcp;
};

// Starts the board on the link and points the process's link choice at it.
std::unique_ptr<CChildProcess> StartBoard(bool bTcp, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {BOARD_PATH};
    if (bTcp)
        args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
    else
        args.push_back("--serial");
    args.insert(args.end(), extra.begin(), extra.end());
    auto pBoard = std::make_unique<CChildProcess>(args);
    const std::string strFirst = pBoard->ReadLine();
    const size_t nColon = strFirst.rfind(bTcp ? ':' : ' ');
    if (nColon == std::string::npos) {
        ADD_FAILURE() << "board said: " << strFirst;
        return pBoard;
    }
    if (bTcp)
        UseTcp(std::stoi(strFirst.substr(nColon + 1)));
    else
        UseSerial(strFirst.substr(nColon + 1));
    return pBoard;
}

class BoardMonitorTest : public ::testing::TestWithParam<Link> {
protected:
    void Start(std::vector<std::string> extra = {})
    {
        m_pBoard = StartBoard(GetParam().bTcp, std::move(extra));
        m_exchange.ReadStart(ChosenLink());
        ASSERT_TRUE(WaitUntil([&] { return m_exchange.IsRunning() == 1; }));
    }
    void TearDown() override
    {
        m_exchange.ReadStop();
        m_exchange.JoinWorker();
    }
    bool RowsAre(uint32_t dwFirst, size_t nCount)
    {
        const auto rows = m_page.Rows();
        if (rows.size() != nCount)
            return false;
        char szAddress[16], szValue[16];
        for (size_t i = 0; i < nCount; ++i) {
            std::snprintf(szAddress, sizeof szAddress, "0x%04X", dwFirst + static_cast<uint32_t>(i));
            std::snprintf(szValue, sizeof szValue, "0x%04X", (dwFirst + static_cast<uint32_t>(i)) & 0xFFFF);
            if (rows[i][0] != szAddress || rows[i][1] != szValue ||
                rows[i][2] != std::to_string((dwFirst + i) & 0xFFFF))
                return false;
        }
        return true;
    }

    std::unique_ptr<CChildProcess> m_pBoard;
    CRecordingParameterPage m_page;
    CRegisterExchange m_exchange{m_page};
};

TEST_P(BoardMonitorTest, ReadsBlocksOfOneTenAndOneHundredTwentyFive)
{
    m_page.SetField(IDC_PERIOD, "10");
    m_page.SetField(IDC_READ_ADDRESS, "0x0100");
    m_page.SetField(IDC_READ_QUANTITY, "1");
    Start();
    // The board's registers above the live ones hold their own address.
    for (int nQuantity : {1, 10, 125, 3}) {
        m_page.SetField(IDC_READ_QUANTITY, std::to_string(nQuantity));
        EXPECT_TRUE(WaitUntil([&] { return RowsAre(0x100, static_cast<size_t>(nQuantity)); })) << nQuantity;
    }
    // An address above 0xFFFF sends its low 16 bits; the rows count on from the whole value.
    m_page.SetField(IDC_READ_ADDRESS, "0x10100");
    EXPECT_TRUE(WaitUntil([&] { return RowsAre(0x10100, 3); }));
    EXPECT_TRUE(m_page.Messages().empty());
    EXPECT_FALSE(m_page.ReadStartEnabled());
    EXPECT_TRUE(m_page.ReadStopEnabled());
    EXPECT_EQ(g_nWorkMode.load(), GetParam().bTcp ? 5 : 4);
}

TEST_P(BoardMonitorTest, WriteReachesTheBoardAndTheNextReadShowsIt)
{
    m_page.SetField(IDC_PERIOD, "20");
    m_page.SetField(IDC_READ_ADDRESS, "0x0200");
    m_page.SetField(IDC_READ_QUANTITY, "2");
    Start();
    ASSERT_TRUE(WaitUntil([&] { return RowsAre(0x200, 2); }));
    m_exchange.RequestWrite(0x0201, static_cast<uint32_t>(-1)); // DEC OK with "-1"
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = m_page.Rows();
        return rows.size() == 2 && rows[1][1] == "0xFFFF" && rows[1][2] == "65535";
    }));
    EXPECT_EQ(m_page.Rows()[0][1], "0x0200");
    EXPECT_EQ(m_exchange.FailCount(), 0);
}

TEST_P(BoardMonitorTest, DroppedRepliesTimeOutAndTheRunGoesOn)
{
    m_page.SetField(IDC_PERIOD, "0");
    m_page.SetField(IDC_READ_ADDRESS, "0x0300");
    m_page.SetField(IDC_READ_QUANTITY, "4");
    Start({"--drop-every", "3"});
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.FailCount() >= 2; }, 10000));
    const int nSuccess = m_exchange.SuccessCount();
    const int nFail = m_exchange.FailCount();
    EXPECT_GE(nSuccess, 2 * nFail - 2);
    EXPECT_TRUE(RowsAre(0x300, 4));
    ASSERT_TRUE(WaitUntil([&] {
        return m_page.Statistics().find("Fail Count : " + std::to_string(m_exchange.FailCount())) !=
               std::string::npos;
    }));
    // The events say the same: the link came up, then reads and time-outs.
    // A time-out's event follows its count and statistics, so it is awaited too.
    std::vector<std::string> events;
    EXPECT_TRUE(WaitUntil([&] {
        events = m_page.Events();
        return std::count(events.begin(), events.end(), "read timed out") >= 2 &&
               std::count(events.begin(), events.end(), "read 0x300: 768 769 770 771") >= 2;
    })) << events.size() << " events";
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "link up");
}

TEST_P(BoardMonitorTest, PeriodZeroGivesBackToBackReadsOneAtATime)
{
    m_page.SetField(IDC_PERIOD, "0");
    m_page.SetField(IDC_READ_ADDRESS, "0x0400");
    m_page.SetField(IDC_READ_QUANTITY, "8");
    Start();
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.SuccessCount() >= 50; }, 10000));
    m_exchange.ReadStop();
    m_exchange.JoinWorker();
    const auto times = m_page.ReadRequestTimes();
    ASSERT_GE(times.size(), 50u);
    // One request at a time: every read but the last was answered.
    EXPECT_GE(m_exchange.SuccessCount() + m_exchange.FailCount(), static_cast<int>(times.size()) - 1);
    // The tick must advance between two reads: never two reads in the same millisecond.
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(times.back() - times.front());
    EXPECT_LE(static_cast<long>(times.size()) - 1, elapsed.count() / 1000 + 1);
}

TEST_P(BoardMonitorTest, ReadStopEndsTheRunAndRestoresTheButtons)
{
    m_page.SetField(IDC_PERIOD, "5");
    m_page.SetField(IDC_READ_ADDRESS, "0x10");
    m_page.SetField(IDC_READ_QUANTITY, "2");
    Start();
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.SuccessCount() >= 1; }));
    m_exchange.ReadStop();
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.IsRunning() == 0; }));
    EXPECT_TRUE(m_page.ReadStartEnabled());
    EXPECT_FALSE(m_page.ReadStopEnabled());
    EXPECT_EQ(g_nWorkMode.load(), 0);
    EXPECT_TRUE(m_exchange.IsRingEmpty());
    // The results stay after the stop; a new start runs again from zero.
    EXPECT_TRUE(RowsAre(0x10, 2));
    m_exchange.ReadStart(ChosenLink());
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.SuccessCount() >= 1 && m_exchange.IsRunning(); }));
}

INSTANTIATE_TEST_SUITE_P(Links, BoardMonitorTest, ::testing::Values(Link{"Tcp", true}, Link{"Pty", false}),
                         [](const auto& info) { return std::string(info.param.szName); });

// Forwards to a recording page, and makes the read it is told the last one:
// the period read for that read is the longest there is, so that the run
// sends exactly that many reads and its statistics end where they must.
class CCountedReadsPage final : public IParameterPageServices {
public:
    CCountedReadsPage(CRecordingParameterPage& page, int nReads) : m_page(page), m_nReads(nReads) {}

    // The exchange asks for the period, then the block, for every read.
    uint32_t ReadPeriodMs() override
    {
        if (m_nBuilt.load() >= m_nReads - 1)
            return 4294967295u;
        return m_page.ReadPeriodMs();
    }
    RegisterBlock ReadBlock() override
    {
        m_nBuilt.fetch_add(1);
        return m_page.ReadBlock();
    }
    void OnWorkMode(WorkMode eMode) override { m_page.OnWorkMode(eMode); }
    void OnRunControls(bool bRunning) override { m_page.OnRunControls(bRunning); }
    void OnLinkUp() override { m_page.OnLinkUp(); }
    void OnLinkFailure(LinkFailure eFailure) override { m_page.OnLinkFailure(eFailure); }
    void OnReplyCorrupt() override { m_page.OnReplyCorrupt(); }
    void OnRegistersRead(uint32_t dwAddress, const uint16_t* pValues, int nCount) override
    {
        m_page.OnRegistersRead(dwAddress, pValues, nCount);
    }
    void OnStatistics(int nSuccess, int nFail) override { m_page.OnStatistics(nSuccess, nFail); }
    void OnReadTimedOut() override { m_page.OnReadTimedOut(); }

private:
    CRecordingParameterPage& m_page;
    const int m_nReads;
    std::atomic<int> m_nBuilt{0};
};

struct FaultRun {
    const char* szName;
    bool bTcp;
    std::vector<std::string> faults; // the board's fault options
    const char* szOutcomes;          // one letter a read, in order: S answered, F timed out
    int nDroppedNotes;               // cut-off replies dropped (and shown) before a later request
};

void PrintTo(const FaultRun& run, std::ostream* pOut) { *pOut << run.szName; }

class BoardMonitorFaults : public ::testing::TestWithParam<FaultRun> {};

// A bad reply costs only its own read: the statistics line each run ends with
// counts exactly the reads that lost their reply.
TEST_P(BoardMonitorFaults, EachBadReplyCostsOnlyItsOwnRead)
{
    const FaultRun& run = GetParam();
    const int nReads = static_cast<int>(std::strlen(run.szOutcomes));
    const int nSuccess = static_cast<int>(std::count(run.szOutcomes, run.szOutcomes + nReads, 'S'));
    linktest::CCaptureTraceSink sink;
    linktest::CScopedTraceSink scopedSink(&sink);
    CRecordingParameterPage page;
    CCountedReadsPage counted(page, nReads);
    CRegisterExchange exchange(counted);
    page.SetField(IDC_PERIOD, "0");
    page.SetField(IDC_READ_ADDRESS, "0x0100");
    page.SetField(IDC_READ_QUANTITY, "1");
    auto pBoard = StartBoard(run.bTcp, run.faults);
    exchange.ReadStart(ChosenLink());
    ASSERT_TRUE(WaitUntil([&] { return exchange.SuccessCount() + exchange.FailCount() >= nReads; },
                          60000));
    exchange.ReadStop();
    exchange.JoinWorker();

    std::string strOutcomes;
    for (const std::string& strEvent : page.Events()) {
        if (strEvent == "read timed out")
            strOutcomes += 'F';
        else if (strEvent.rfind("read 0x100:", 0) == 0)
            strOutcomes += 'S';
    }
    EXPECT_EQ(strOutcomes, run.szOutcomes);
    char szExpected[128];
    std::snprintf(szExpected, sizeof szExpected, "Total Request : %d,   Success Count : %d,   Fail Count : %d",
                  nReads, nSuccess, nReads - nSuccess);
    EXPECT_EQ(page.Statistics(), szExpected);
    EXPECT_EQ(page.ReadRequestTimes().size(), static_cast<size_t>(nReads));
    EXPECT_TRUE(page.Messages().empty()) << page.Messages().front();
    // A cut-off reply's half is dropped before the next request, and shown.
    const std::vector<linktest::TraceNote> dropped(
        static_cast<size_t>(run.nDroppedNotes), {ITraceSink::Note::Dropped, "dropped 010402\n"});
    EXPECT_EQ(sink.Notes(), dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BoardMonitorFaults,
    ::testing::Values(FaultRun{"PtyThirdReplyCutInHalf", false, {"--cut-every", "3"}, "SSFS", 1},
                      FaultRun{"PtyEveryOtherReplyCut", false, {"--cut-every", "2"}, "SFSFSF", 2},
                      FaultRun{"PtySingleBytesWithGaps", false, {"--split", "1", "--split-gap", "3"}, "SSSS", 0},
                      FaultRun{"TcpStaleCopyBeforeEveryOther", true, {"--stale-every", "2"}, "SSSSSS", 0},
                      FaultRun{"TcpWrongIdEveryThird", true, {"--wrong-tid-every", "3"}, "SSFSSFSSF", 0},
                      FaultRun{"TcpSingleBytesWithGaps", true, {"--split", "1", "--split-gap", "3"}, "SSSS", 0}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST(BoardMonitorSerial, CorruptedReplyShowsCrcErrorOnceAndTheNextIsHandled)
{
    CRecordingParameterPage page;
    CRegisterExchange exchange(page);
    page.SetField(IDC_PERIOD, "200");
    page.SetField(IDC_READ_ADDRESS, "0x20");
    page.SetField(IDC_READ_QUANTITY, "1");
    auto pBoard = StartBoard(false, {"--corrupt-every", "4"});
    exchange.ReadStart(ChosenLink());
    // Replies 1 to 3 are good, the 4th is corrupted, the 5th is handled.
    ASSERT_TRUE(WaitUntil([&] { return exchange.SuccessCount() >= 4; }, 10000));
    EXPECT_EQ(page.Messages(), std::vector<std::string>{"crc Error."});
    EXPECT_EQ(exchange.FailCount(), 1); // the corrupted reply's read timed out
    EXPECT_EQ(page.Rows().size(), 1u);
    exchange.ReadStop();
    exchange.JoinWorker();
}

TEST(BoardMonitorFailures, NoBoardAndNoPortShowTheirMessages)
{
    {
        CRecordingParameterPage page;
        CRegisterExchange exchange(page);
        UseTcp(FindFreeTcpPort()); // nothing listens there
        const auto start = std::chrono::steady_clock::now();
        exchange.ReadStart(ChosenLink());
        ASSERT_TRUE(WaitUntil([&] { return !page.Messages().empty(); }, 5000));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(page.Messages(), std::vector<std::string>{"Corvane에 접속하지 못하였습니다."});
        EXPECT_GE(waited, std::chrono::milliseconds(900)); // 101 tests of 10 ms
        ASSERT_TRUE(WaitUntil([&] { return exchange.IsRunning() == 0; }));
        EXPECT_TRUE(page.ReadStartEnabled());
        EXPECT_FALSE(page.ReadStopEnabled());
    }
    {
        CRecordingParameterPage page;
        CRegisterExchange exchange(page);
        UseSerial("/dev/quillmark-no-such-port");
        exchange.ReadStart(ChosenLink());
        ASSERT_TRUE(WaitUntil([&] { return exchange.IsRunning() == 0 && !page.Messages().empty(); }));
        EXPECT_EQ(page.Messages(), std::vector<std::string>{"시리얼 포트를 열지 못하였습니다."});
        EXPECT_EQ(page.Events(), std::vector<std::string>{"link failed 2"});
        EXPECT_TRUE(page.ReadStartEnabled());
        EXPECT_EQ(g_nWorkMode.load(), 0);
    }
}

// READ STOP while the link is still connecting ends the run: no read goes
// out once the connection could come up, and no connection message follows.
TEST(BoardMonitorFailures, ReadStopDuringTheConnectionWaitEndsTheRun)
{
    CStalledListener listener;
    ASSERT_TRUE(listener.IsReady());
    CRecordingParameterPage page;
    page.SetField(IDC_PERIOD, "0");
    page.SetField(IDC_READ_ADDRESS, "0x10");
    page.SetField(IDC_READ_QUANTITY, "1");
    CRegisterExchange exchange(page);
    UseTcp(listener.Port());
    exchange.ReadStart(ChosenLink());
    exchange.ReadStop();
    listener.Release(); // an attempt still under way would complete now
    ASSERT_TRUE(WaitUntil([&] { return !exchange.IsWorkerAlive(); }, 10000));
    EXPECT_TRUE(listener.ReceivedAfterRelease(5000).empty());
    EXPECT_TRUE(page.Messages().empty());
    EXPECT_TRUE(page.Events().empty());
    EXPECT_TRUE(page.ReadStartEnabled());
    EXPECT_FALSE(page.ReadStopEnabled());
    EXPECT_EQ(g_nWorkMode.load(), 0);
}

} // namespace

namespace {

// A page that goes away mid-run takes its worker with it: the destructor
// stops the run and returns only once the worker has ended.
TEST(BoardMonitorFailures, DestroyingTheExchangeEndsItsRun)
{
    auto pBoard = StartBoard(true);
    CRecordingParameterPage page;
    page.SetField(IDC_PERIOD, "0");
    page.SetField(IDC_READ_ADDRESS, "0x10");
    page.SetField(IDC_READ_QUANTITY, "1");
    {
        CRegisterExchange exchange(page);
        exchange.ReadStart(ChosenLink());
        ASSERT_TRUE(WaitUntil([&] { return exchange.SuccessCount() >= 3; }));
    }
    EXPECT_EQ(g_nWorkMode.load(), 0);
    EXPECT_TRUE(page.ReadStartEnabled());
}

} // namespace
