// The platform services the link uses: the trace and the serial port list.
#include "LinkTestSupport.h"
#include "link/SerialComm.h"
#include "platform/PortList.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

} // namespace
