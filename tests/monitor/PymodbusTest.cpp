// The register exchange against a Modbus server none of us wrote: Debian's
// python3-pymodbus, over TCP on 127.0.0.1 and over RTU on a pseudo-terminal.
#include "MonitorTestSupport.h"
#include "pages/LinkChoice.h"

#include "monitor/RegisterExchange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char* const kPython = "/usr/bin/python3";

struct Link {
    const char* szName;
    bool bTcp;
};

class PymodbusTest : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override
    {
        if (access(kPython, X_OK) != 0 ||
            system("/usr/bin/python3 -c 'import pymodbus.server' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Debian's python3-pymodbus is not installed (scripts/deps installs it)";
        std::vector<std::string> args = {kPython, PYMODBUS_SERVER};
        if (GetParam().bTcp) {
            args.insert(args.end(), {"tcp", "0"});
        } else {
            m_pRelay = std::make_unique<CPtyRelay>();
            args.insert(args.end(), {"rtu", m_pRelay->PathA()});
            UseSerial(m_pRelay->PathB());
        }
        // Registers 0..9 hold 0x1000, 0x1001, ... 0x1009.
        for (int i = 0; i < 10; ++i)
            args.push_back(std::to_string(0x1000 + i));
        m_pServer = std::make_unique<CChildProcess>(args);
        // The server says "ready" once it listens (with its port) or holds
        // its end of the relay.
        const std::string strReady = m_pServer->ReadLine(30000);
        if (GetParam().bTcp) {
            ASSERT_EQ(strReady.rfind("ready ", 0), 0u) << strReady;
            UseTcp(std::stoi(strReady.substr(6)));
        } else {
            ASSERT_EQ(strReady, "ready");
        }
        m_page.SetField(IDC_PERIOD, "20");
        m_page.SetField(IDC_READ_ADDRESS, "0x0002");
        m_page.SetField(IDC_READ_QUANTITY, "3");
    }

    void TearDown() override
    {
        m_exchange.ReadStop();
        m_exchange.JoinWorker();
    }

    std::unique_ptr<CPtyRelay> m_pRelay;
    std::unique_ptr<CChildProcess> m_pServer;
    CRecordingParameterPage m_page;
    CRegisterExchange m_exchange{m_page};
};

TEST_P(PymodbusTest, ReadsWritesAndCountsAnException)
{
    m_exchange.ReadStart(ChosenLink());
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.SuccessCount() >= 1; }));
    std::vector<std::array<std::string, 3>> expected = {
        {"0x0002", "0x1002", "4098"}, {"0x0003", "0x1003", "4099"}, {"0x0004", "0x1004", "4100"}};
    EXPECT_EQ(m_page.Rows(), expected);

    // A write with function 6 lands in the server and the next read shows it.
    m_exchange.RequestWrite(0x0003, 0x1FFFF); // only the low 16 bits go out
    ASSERT_TRUE(WaitUntil([&] { return m_page.Rows().size() == 3 && m_page.Rows()[1][1] == "0xFFFF"; }));
    EXPECT_EQ(m_page.Rows()[1][2], "65535");

    // Reading past the server's block gives an exception reply: it is not a
    // read reply, so the read times out and counts as a failure, and the
    // exchange goes on reading once the fields are right again.
    m_page.SetField(IDC_READ_ADDRESS, "0x0008");
    m_page.SetField(IDC_READ_QUANTITY, "5");
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.FailCount() >= 1; }, 8000));
    EXPECT_TRUE(m_page.Messages().empty()) << m_page.Messages().front();
    m_page.SetField(IDC_READ_ADDRESS, "0");
    m_page.SetField(IDC_READ_QUANTITY, "1");
    // The two fields change one after the other, so a read built between
    // them may take the new address with the old quantity, or the old
    // address with the new one: wait for the read of register 0 alone. Its
    // event comes once the list is whole (the cells are written one after
    // another).
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> events = m_page.Events();
        return std::find(events.begin(), events.end(), "read 0x0: 4096") != events.end();
    }, 8000));
    ASSERT_EQ(m_page.Rows().size(), 1u);
    EXPECT_EQ(m_page.Rows()[0][0], "0x0000");
    EXPECT_EQ(m_page.Rows()[0][1], "0x1000");
    EXPECT_TRUE(m_page.Messages().empty());
}

// A write asked for while the monitor is stopped (the dialog's OK after
// READ STOP) is stale by the next READ START, which discards it: the board
// sees reads only.
TEST_P(PymodbusTest, ReadStartDiscardsAWriteAskedForWhileStopped)
{
    m_exchange.RequestWrite(0x0003, 0xBEEF);
    m_exchange.ReadStart(ChosenLink());
    // A write still asked for would go out before the first read.
    ASSERT_TRUE(WaitUntil([&] { return m_exchange.SuccessCount() >= 2; }));
    std::vector<std::array<std::string, 3>> expected = {
        {"0x0002", "0x1002", "4098"}, {"0x0003", "0x1003", "4099"}, {"0x0004", "0x1004", "4100"}};
    EXPECT_EQ(m_page.Rows(), expected);
    for (const std::string& strEvent : m_page.Events())
        EXPECT_EQ(strEvent.rfind("write", 0), std::string::npos) << strEvent;
}

INSTANTIATE_TEST_SUITE_P(Links, PymodbusTest, ::testing::Values(Link{"Tcp", true}, Link{"Rtu", false}),
                         [](const auto& info) { return std::string(info.param.szName); });

} // namespace
