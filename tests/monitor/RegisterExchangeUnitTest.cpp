// The register exchange's pieces on their own: number parsing, the serial
// receiver, the reply handling and the scheduler, driven without a link.
#include "RecordingParameterPage.h"

#include "link/Crc16.h"
#include "monitor/LenientNumber.h"
#include "monitor/RegisterExchange.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(LenientNumber, ParsesAsTheTechnicianTypes)
{
    struct Case {
        const char* szText;
        int nBase;
        uint32_t dwExpected;
    } cases[] = {
        {"1A2B", 16, 0x1A2B},     {"0x1A2B", 16, 0x1A2B},     {"  0X1a2b", 16, 0x1A2B},
        {"G12", 16, 0},           {"", 16, 0},                {"0x", 16, 0},
        {"12zz", 10, 12},         {"-1", 10, 0xFFFFFFFF},     {"+7", 10, 7},
        {"70000", 10, 70000},     {"99999999999", 10, 0xFFFFFFFF}, {"0x10", 10, 0},
        {"   42", 10, 42},        {"1FFFFFFFF", 16, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLenient(c.szText, c.nBase), c.dwExpected) << c.szText << " base " << c.nBase;
    EXPECT_EQ(ParseLenient("70000", 10) & 0xFFFF, 4464u);
}

TEST(RegisterValue, AcceptsOnlyWhatFitsARegister)
{
    constexpr int kRefused = -1;
    struct Case {
        const char* szText;
        int nBase;
        int nExpected; // kRefused, or the 16-bit value
    } cases[] = {
        // Base 16: an optional 0x, 1 to 4 digits, blanks around.
        {"1A2B", 16, 0x1A2B},      {"0x1A2B", 16, 0x1A2B},    {"0Xbeef", 16, 0xBEEF},
        {" \t0xffff ", 16, 0xFFFF}, {"0", 16, 0},              {"0x0", 16, 0},
        {"", 16, kRefused},        {"  ", 16, kRefused},      {"0x", 16, kRefused},
        {"G12", 16, kRefused},     {"1A2BZ", 16, kRefused},   {"0x1A 2B", 16, kRefused},
        {"12345", 16, kRefused},   {"0x00001", 16, kRefused}, {"-1", 16, kRefused},
        {"0x-1", 16, kRefused},    {"x12", 16, kRefused},
        // Base 10: an optional sign, -32768 to 65535, negatives as two's complement.
        {"4660", 10, 4660},        {"65535", 10, 0xFFFF},     {"-1", 10, 0xFFFF},
        {"-32768", 10, 0x8000},    {"+7", 10, 7},             {" 00012 ", 10, 12},
        {"-0", 10, 0},             {"0000000000065535", 10, 0xFFFF},
        {"65536", 10, kRefused},   {"70000", 10, kRefused},   {"-32769", 10, kRefused},
        {"99999999999", 10, kRefused}, {"", 10, kRefused},    {"abc", 10, kRefused},
        {"12abc", 10, kRefused},   {"1 2", 10, kRefused},     {"- 5", 10, kRefused},
        {"-", 10, kRefused},       {"0x10", 10, kRefused},    {"1.5", 10, kRefused},
    };
    for (const Case& c : cases) {
        uint16_t wValue = 0xABCD;
        const bool bAccepted = ParseRegisterValue(c.szText, c.nBase, wValue);
        EXPECT_EQ(bAccepted, c.nExpected != kRefused) << '"' << c.szText << "\" base " << c.nBase;
        // A refused text leaves the value as it was.
        EXPECT_EQ(wValue, bAccepted ? c.nExpected : 0xABCD) << '"' << c.szText << "\" base " << c.nBase;
    }
}

// Builds an RTU reply with its CRC.
std::vector<uint8_t> Rtu(std::vector<uint8_t> unit)
{
    const uint16_t wCrc = Crc16(unit.data(), unit.size());
    unit.push_back(static_cast<uint8_t>(wCrc & 0xFF));
    unit.push_back(static_cast<uint8_t>(wCrc >> 8));
    return unit;
}

// The exchange without a link: bytes in as a link would receive them, the
// requests it queued out.
class COfflineExchange : public CRegisterExchange {
public:
    using CRegisterExchange::CRegisterExchange;
    using CRegisterExchange::BeginOffline;
    using CRegisterExchange::ReceiveOffline;
    using CRegisterExchange::TakeQueued;
    using CRegisterExchange::MsUntilDue;
    using CRegisterExchange::RunScheduler;
    using CRegisterExchange::SendReadRequest;
    using CRegisterExchange::m_bReadPending;
    using CRegisterExchange::m_bWritePending;
    using CRegisterExchange::m_dwReadTime;
    using CRegisterExchange::m_dwWriteTime;
};

class ExchangeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_exchange.BeginOffline(FRAME_MODE_RTU);
        m_page.SetField(IDC_READ_ADDRESS, "0x10");
        m_page.SetField(IDC_READ_QUANTITY, "2");
        m_page.SetField(IDC_PERIOD, "100");
    }
    void Feed(const std::vector<uint8_t>& bytes)
    {
        // Byte by byte, so that a frame never depends on how a block is cut.
        for (uint8_t b : bytes)
            m_exchange.ReceiveOffline(&b, 1);
    }
    std::vector<uint8_t> Sent()
    {
        uint8_t buffer[TX_RING_SIZE];
        const int n = m_exchange.TakeQueued(buffer);
        return {buffer, buffer + n};
    }

    CRecordingParameterPage m_page;
    COfflineExchange m_exchange{m_page};
};

TEST_F(ExchangeFixture, SerialReadReplyFillsRowsFromTheTop)
{
    m_exchange.SendReadRequest();
    EXPECT_EQ(Sent(), Rtu({0x01, 0x04, 0x00, 0x10, 0x00, 0x02}));
    // Garbage before the address byte is dropped.
    Feed({0x55, 0x00});
    Feed(Rtu({0x01, 0x04, 0x04, 0x12, 0x34, 0xFF, 0xFF}));
    std::vector<std::array<std::string, 3>> expected = {{"0x0010", "0x1234", "4660"}, {"0x0011", "0xFFFF", "65535"}};
    EXPECT_EQ(m_page.Rows(), expected);
    EXPECT_EQ(m_page.Statistics(), "Total Request : 1,   Success Count : 1,   Fail Count : 0");
    EXPECT_EQ(m_exchange.m_bReadPending.load(), 0);
    EXPECT_EQ(m_page.Events(), std::vector<std::string>{"read 0x10: 4660 65535"});

    // Three values grow the list at the top; one shrinks it from the top.
    Feed(Rtu({0x01, 0x04, 0x06, 0, 1, 0, 2, 0, 3}));
    ASSERT_EQ(m_page.Rows().size(), 3u);
    EXPECT_EQ(m_page.Rows()[2][1], "0x0003");
    Feed(Rtu({0x01, 0x04, 0x03, 0xAB, 0xCD, 0xEE})); // odd count: last byte ignored
    ASSERT_EQ(m_page.Rows().size(), 1u);
    EXPECT_EQ(m_page.Rows()[0][1], "0xABCD");
}

TEST_F(ExchangeFixture, EmptyReplyAndExceptionAreFramedByTheirLength)
{
    Feed(Rtu({0x01, 0x04, 0x02, 0x00, 0x07}));
    ASSERT_EQ(m_page.Rows().size(), 1u);
    // A byte count of 0 goes straight to the CRC and empties the list.
    Feed(Rtu({0x01, 0x04, 0x00}));
    EXPECT_TRUE(m_page.Rows().empty());
    EXPECT_EQ(m_exchange.SuccessCount(), 2);
    // An exception reply is ignored, and the reply after it is whole.
    Feed(Rtu({0x01, 0x84, 0x02}));
    Feed(Rtu({0x01, 0x06, 0x00, 0x10, 0x00, 0x2A}));
    EXPECT_EQ(m_exchange.SuccessCount(), 3);
    EXPECT_TRUE(m_page.Messages().empty());
}

TEST_F(ExchangeFixture, CorruptedReplyShowsTheCrcMessageOnceAndTheNextIsHandled)
{
    std::vector<uint8_t> bad = Rtu({0x01, 0x04, 0x02, 0x00, 0x07});
    bad[3] ^= 0x40;
    Feed(bad);
    EXPECT_EQ(m_page.Messages(), std::vector<std::string>{"crc Error."});
    Feed(Rtu({0x01, 0x04, 0x02, 0x00, 0x07}));
    EXPECT_EQ(m_page.Rows().size(), 1u);
    EXPECT_EQ(m_page.Messages().size(), 1u);
    // A reply from another unit is dropped without a message.
    Feed(Rtu({0x02, 0x04, 0x02, 0x00, 0x08}));
    EXPECT_EQ(m_page.Rows()[0][1], "0x0007");
}

TEST_F(ExchangeFixture, TcpBodiesAreReadFromTheFunctionData)
{
    m_exchange.BeginOffline(FRAME_MODE_TCP);
    m_page.SetField(IDC_READ_ADDRESS, "0x1FFFF");
    m_exchange.SendReadRequest();
    const std::vector<uint8_t> sent = Sent();
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 6, sent.end()), (std::vector<uint8_t>{1, 4, 0xFF, 0xFF, 0, 2}));
    // A reply carries the request's identifier and its body's length.
    auto reply = [&](std::vector<uint8_t> body) {
        std::vector<uint8_t> frame = {sent[0], sent[1], 0, 0, 0, static_cast<uint8_t>(body.size())};
        frame.insert(frame.end(), body.begin(), body.end());
        return frame;
    };
    Feed(reply({0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02}));
    // Column 0 counts on from the whole address, past four digits.
    std::vector<std::array<std::string, 3>> expected = {{"0x1FFFF", "0x0001", "1"}, {"0x20000", "0x0002", "2"}};
    EXPECT_EQ(m_page.Rows(), expected);
    // A byte count beyond the body takes only the values that are there.
    Feed(reply({0x01, 0x04, 0xFE, 0x00, 0x05}));
    ASSERT_EQ(m_page.Rows().size(), 1u);
    EXPECT_EQ(m_page.Rows()[0][1], "0x0005");
}

TEST_F(ExchangeFixture, SchedulerTimesOutThenWritesBeforeTheNextRead)
{
    const uint32_t dwStart = 0xFFFFFF00; // the tick wraps during the test
    m_exchange.m_dwReadTime.store(dwStart);
    m_exchange.m_bReadPending.store(1);
    m_exchange.RequestWrite(0x0020, 0x12345);

    m_exchange.RunScheduler(dwStart + 1000);
    EXPECT_EQ(m_exchange.FailCount(), 0);
    m_exchange.RunScheduler(dwStart + 1001);
    EXPECT_EQ(m_exchange.FailCount(), 1);
    EXPECT_EQ(m_page.Statistics(), "Total Request : 1,   Success Count : 0,   Fail Count : 1");
    EXPECT_TRUE(Sent().empty());

    m_exchange.RunScheduler(dwStart + 1002);
    EXPECT_EQ(Sent(), Rtu({0x01, 0x06, 0x00, 0x20, 0x23, 0x45}));
    EXPECT_EQ(m_exchange.m_bWritePending.load(), 1);
    m_exchange.m_dwWriteTime.store(dwStart + 1002); // the test's own clock, not the tick's
    // Nothing else goes out while the write is outstanding.
    m_exchange.RunScheduler(dwStart + 1500);
    EXPECT_TRUE(Sent().empty());
    Feed(Rtu({0x01, 0x06, 0x00, 0x20, 0x23, 0x45}));
    EXPECT_EQ(m_exchange.m_bWritePending.load(), 0);
    EXPECT_EQ(m_exchange.SuccessCount(), 1);
    EXPECT_EQ(m_page.Events(),
              (std::vector<std::string>{"read timed out", "write 0x20 = 0x12345", "write answered"}));
}

// The write's own time is the start of its time-out: a read answered long
// before does not shorten it. The write goes out on the real tick, so the
// test takes the tick on both sides of it.
TEST_F(ExchangeFixture, WriteTimesOutFromItsOwnSendingNotFromTheLastRead)
{
    const uint32_t dwBefore = TickMs();
    m_exchange.m_dwReadTime.store(dwBefore - 5000); // the last read went out 5 s ago and was answered
    m_exchange.RequestWrite(0x20, 7);
    m_exchange.RunScheduler(dwBefore);
    const uint32_t dwAfter = TickMs();
    ASSERT_EQ(Sent(), Rtu({0x01, 0x06, 0x00, 0x20, 0x00, 0x07}));

    // 1000 ms after the earliest moment it can have gone out: not yet due.
    EXPECT_GE(m_exchange.MsUntilDue(dwBefore + 1000), 1);
    m_exchange.RunScheduler(dwBefore + 1000);
    EXPECT_EQ(m_exchange.m_bWritePending.load(), 1);
    EXPECT_EQ(m_exchange.FailCount(), 0);
    // More than 1000 ms after the latest: timed out.
    EXPECT_EQ(m_exchange.MsUntilDue(dwAfter + 1001), 0);
    m_exchange.RunScheduler(dwAfter + 1001);
    EXPECT_EQ(m_exchange.FailCount(), 1);
    EXPECT_EQ(m_page.Events(), (std::vector<std::string>{"write 0x20 = 0x7", "write timed out"}));
}

// The period field is read again each time a read is queued, so a period
// typed while the monitor runs counts from the read that is due next.
TEST_F(ExchangeFixture, PeriodTypedDuringARunTakesEffectAfterTheNextRead)
{
    const std::vector<uint8_t> read = Rtu({0x01, 0x04, 0x00, 0x10, 0x00, 0x02});
    const std::vector<uint8_t> reply = Rtu({0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02});
    m_page.SetField(IDC_PERIOD, "500");
    // Before any run the period is 0 from tick 0: the first read is due at tick 1.
    m_exchange.RunScheduler(1);
    ASSERT_EQ(Sent(), read);
    Feed(reply);
    m_exchange.RunScheduler(501);
    EXPECT_TRUE(Sent().empty());

    m_page.SetField(IDC_PERIOD, "50");
    m_exchange.RunScheduler(502); // due under the period in force when it was queued
    ASSERT_EQ(Sent(), read);
    Feed(reply);
    m_exchange.RunScheduler(552);
    EXPECT_TRUE(Sent().empty());
    m_exchange.RunScheduler(553);
    EXPECT_EQ(Sent(), read);
}

// How long the worker may sleep before the scheduler has work: it acts once
// MORE than the time has passed, so one tick after it; a write asked for
// is due at once. The tick wraps.
TEST_F(ExchangeFixture, SchedulerNamesItsNextDeadline)
{
    const uint32_t dwStart = 0xFFFFFFF0;
    m_exchange.m_dwReadTime.store(dwStart);
    m_exchange.m_bReadPending.store(1);
    EXPECT_EQ(m_exchange.MsUntilDue(dwStart), 1001);
    EXPECT_EQ(m_exchange.MsUntilDue(dwStart + 1000), 1);
    EXPECT_EQ(m_exchange.MsUntilDue(dwStart + 1001), 0);
    m_exchange.RunScheduler(dwStart + 1001);
    EXPECT_EQ(m_exchange.FailCount(), 1);

    m_exchange.RequestWrite(0x20, 1);
    EXPECT_EQ(m_exchange.MsUntilDue(dwStart + 1001), 0);
    m_exchange.RunScheduler(dwStart + 1001);
    m_exchange.m_dwWriteTime.store(dwStart + 1001);
    EXPECT_EQ(m_exchange.MsUntilDue(dwStart + 1500), 502);
    Feed(Rtu({0x01, 0x06, 0x00, 0x20, 0x00, 0x01}));
    ASSERT_EQ(m_exchange.m_bWritePending.load(), 0);
    // Only the period is left; before any run it is 0 from tick 0: reads
    // back to back, each at least one tick after the last.
    EXPECT_EQ(m_exchange.MsUntilDue(0), 1);
    EXPECT_EQ(m_exchange.MsUntilDue(1), 0);
}

} // namespace
