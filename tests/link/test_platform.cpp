// The platform services the link uses: the trace, the serial port list and
// the timed waits.
#include "LinkTestSupport.h"
#include "link/SerialComm.h"
#include "platform/Clock.h"
#include "platform/PortList.h"
#include "platform/SerialPort.h"
#include "platform/TcpSocket.h"
#include "platform/Trace.h"
#include "platform/WakeUp.h"
#include "platform/posix/TickBoundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using linktest::TraceLine;

namespace {

TEST(Trace, BlockIsUpperCaseHexWithNothingBetween)
{
    linktest::CCaptureTraceSink sink;
    linktest::CScopedTraceSink scoped(&sink);
    const uint8_t block[] = {0x00, 0x0A, 0xFF, 0xA5, 0x3C};
    TraceBlock(true, block, sizeof block);
    TraceBlock(false, block, 1);
    EXPECT_EQ(sink.Lines(), (std::vector<TraceLine>{{true, "000AFFA53C\n"}, {false, "00\n"}}));
}

// Sent lines bright white and received lines bright red, as ANSI colours only
// when asked for; the line itself is unchanged.
TEST(Trace, StreamSinkColoursOnlyWhenAsked)
{
    struct Case {
        bool bColour;
        bool bSent;
        const char* szExpected;
    };
    const Case cases[] = {
        {false, true, "0104\n"},
        {false, false, "0104\n"},
        {true, true, "\x1b[1;97m0104\n"},
        {true, false, "\x1b[1;91m0104\n"},
    };
    for (const Case& c : cases) {
        char* pText = nullptr;
        size_t nSize = 0;
        FILE* pStream = open_memstream(&pText, &nSize);
        ASSERT_NE(pStream, nullptr);
        CStreamTraceSink sink(pStream, c.bColour);
        sink.TraceLine(c.bSent, "0104\n");
        std::fclose(pStream);
        EXPECT_EQ(std::string(pText, nSize), c.szExpected) << "colour " << c.bColour << " sent " << c.bSent;
        std::free(pText);
    }
}

// A fake /sys/class/tty: only devices with a driver behind them are listed,
// and legacy UART slots only when they report a port type.
class PortList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mkdtemp(m_szRoot), nullptr); }
    void TearDown() override { std::filesystem::remove_all(m_szRoot); }

    void AddTty(const std::string& strName, bool bDriver, const char* szType = nullptr)
    {
        const std::string strDir = std::string(m_szRoot) + "/" + strName;
        ASSERT_EQ(mkdir(strDir.c_str(), 0755), 0);
        if (bDriver) {
            ASSERT_EQ(mkdir((strDir + "/device").c_str(), 0755), 0);
            ASSERT_EQ(mkdir((strDir + "/device/driver").c_str(), 0755), 0);
        }
        if (szType)
            std::ofstream(strDir + "/type") << szType << "\n";
    }

    char m_szRoot[32] = "/tmp/qm-sysfs-XXXXXX";
};

TEST_F(PortList, ListsOnlyPortsWithHardwareBehindThem)
{
    AddTty("ttyUSB0", true);
    AddTty("ttyACM1", true);
    AddTty("tty0", false);            // virtual console
    AddTty("ttyS0", true, "0");       // legacy slot, no UART
    AddTty("ttyS1", true, "4");       // a real 16550A
    AddTty("ttyS2", true);            // no type to read
    AddTty("ttyS3", false, "4");      // no driver
    AddTty("ttyS4", true, "garbage"); // unreadable type

    std::vector<std::string> ports = CSysfsPortSource(m_szRoot).ListPorts();
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS1", "/dev/ttyUSB0"}));
}

TEST_F(PortList, MissingOrEmptyTreeListsNothing)
{
    EXPECT_TRUE(CSysfsPortSource(m_szRoot).ListPorts().empty());
    EXPECT_TRUE(CSysfsPortSource(std::string(m_szRoot) + "/absent").ListPorts().empty());
}

// A timed wait ends on the tick boundary, counted from the tick the wait
// starts in, never n ms after the call.
TEST(TickBoundary, IsTheBoundaryTheTickReachesAfterTheCount)
{
    struct Case {
        int64_t nNowNs;
        int nTicks;
        int64_t nBoundaryNs;
    };
    const Case cases[] = {
        {5'000'300'000, 1, 5'001'000'000},  // within a tick: less than 1 ms away
        {5'000'000'000, 1, 5'001'000'000},  // on a boundary: a whole tick
        {5'000'999'999, 2, 5'002'000'000},  // a nanosecond short of a boundary
        {5'000'300'000, 5, 5'005'000'000},
        {5'000'300'000, 0, 5'000'000'000},  // no wait: already passed
        {5'000'300'000, 0x7FFFFFFF, (5'000 + 0x7FFFFFFFLL) * 1'000'000},  // the longest, no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(TickBoundaryNs(c.nNowNs, c.nTicks), c.nBoundaryNs) << c.nNowNs << " + " << c.nTicks;
}

TEST(TickBoundary, TimeLeftSplitsSecondsAndIsNeverNegative)
{
    struct Case {
        int64_t nDeadlineNs;
        int64_t nNowNs;
        time_t nSeconds;
        long nNanoseconds;
    };
    const Case cases[] = {
        {5'001'000'000, 5'000'300'000, 0, 700'000},
        {7'000'000'001, 5'000'000'000, 2, 1},
        {5'000'000'000, 5'000'000'000, 0, 0},
        {5'000'000'000, 5'000'300'000, 0, 0},  // passed
    };
    for (const Case& c : cases) {
        const timespec left = TimeLeft(c.nDeadlineNs, c.nNowNs);
        EXPECT_EQ(left.tv_sec, c.nSeconds) << c.nDeadlineNs << " - " << c.nNowNs;
        EXPECT_EQ(left.tv_nsec, c.nNanoseconds) << c.nDeadlineNs << " - " << c.nNowNs;
    }
}

// Every timed wait the link makes times out only once the tick has advanced
// by the count: one that ends early would have the worker's scheduler find
// nothing due and wait again, spinning. How late it ends is the benchmark's
// to measure, not a test's (a loaded machine).
TEST(TimedWait, NeverEndsBeforeTheTickHasAdvancedByTheCount)
{
    linktest::CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    SerialPort openPort;
    ASSERT_TRUE(openPort.Open(pty.PortName().c_str())) << openPort.FailureText();
    const SerialPort closedPort;
    const TcpSocket closedSocket;
    CWakeUp wake;

    struct Waiter {
        const char* szName;
        std::function<WaitResult(int)> wait;
    };
    const Waiter waiters[] = {
        {"sleep alone", [](int n) { return WaitForWakeUp(nullptr, n); }},
        {"wake-up not raised", [&](int n) { return WaitForWakeUp(&wake, n); }},
        {"closed socket", [&](int n) { return closedSocket.Wait(&wake, n); }},
        {"closed port", [&](int n) { return closedPort.Wait(&wake, n); }},
        {"open port, nothing received", [&](int n) { return openPort.Wait(&wake, n); }},
    };
    // Several rounds each: the waits start at different points within a tick.
    constexpr int ROUNDS = 10;
    for (const Waiter& waiter : waiters)
        for (const int nWaitMs : {0, 1, 2, 5})
            for (int nRound = 0; nRound < ROUNDS; ++nRound) {
                const uint32_t dwBefore = TickMs();
                const WaitResult result = waiter.wait(nWaitMs);
                const uint32_t dwAdvanced = TickMs() - dwBefore;
                EXPECT_EQ(result, WaitResult::TimedOut) << waiter.szName << ", " << nWaitMs << " ms";
                EXPECT_GE(dwAdvanced, static_cast<uint32_t>(nWaitMs)) << waiter.szName << ", " << nWaitMs << " ms";
            }
}

// A raise ends any wait, a limited one, one with no limit or a mere look, and
// is consumed by it: the next look finds nothing.
TEST(TimedWait, RaisedWakeUpEndsTheWaitAndIsConsumed)
{
    CWakeUp wake;
    for (const int nWaitMs : {-1, 0, 5}) {
        wake.BeginWait();
        wake.Raise();
        EXPECT_EQ(WaitForWakeUp(&wake, nWaitMs), WaitResult::WokenUp) << nWaitMs << " ms";
        wake.EndWait();
        EXPECT_EQ(WaitForWakeUp(&wake, 0), WaitResult::TimedOut) << nWaitMs << " ms";
    }
}

// Bytes received end a wait at once, with or without a limit.
TEST(TimedWait, InputEndsTheWait)
{
    linktest::CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.PortName().c_str())) << port.FailureText();
    ASSERT_TRUE(port.SetLineFormat(115200, 0, 8, 1)); // raw: a byte is input without a line end
    ASSERT_TRUE(pty.BoardSend({0x01}));
    ASSERT_TRUE(pty.WaitQueuedForLink(1));
    CWakeUp wake;
    for (const int nWaitMs : {-1, 0, 5})
        EXPECT_EQ(port.Wait(&wake, nWaitMs), WaitResult::Input) << nWaitMs << " ms";
}

} // namespace
