// The serial link on a pseudo-terminal pair, with its trace.
#include "LinkTestSupport.h"
#include "link/SerialComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using linktest::Bytes;
using linktest::TraceLine;

namespace {

class SerialLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.IsValid());
        ASSERT_FALSE(m_pty.PortName().empty());
    }

    BOOL OpenLink(CSerialComm& link) { return link.Open(m_pty.PortName().c_str(), 115200, 0, 8, 0); }

    linktest::CPtyPair m_pty;
    linktest::CCaptureTraceSink m_sink;
    linktest::CScopedTraceSink m_scopedSink{&m_sink};
};

TEST_F(SerialLink, OpenFailsOnWhatIsNoUsablePortAndStaysClosed)
{
    char szDir[] = "/tmp/qm-serial-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string strFile = std::string(szDir) + "/plain-file";
    FILE* pFile = std::fopen(strFile.c_str(), "w");
    ASSERT_NE(pFile, nullptr);
    std::fclose(pFile);

    const std::string names[] = {"/dev/qm-no-such-port", "", strFile, szDir};
    for (const std::string& strName : names) {
        CSerialComm link;
        EXPECT_FALSE(link.Open(strName.c_str(), 115200, 0, 8, 0)) << strName;
        EXPECT_FALSE(link.IsOpen()) << strName;
    }
    CSerialComm link;
    EXPECT_FALSE(link.Open(nullptr, 115200, 0, 8, 0));
    EXPECT_FALSE(link.IsOpen());

    std::remove(strFile.c_str());
    rmdir(szDir);
}

// A port that another link holds is refused, without disturbing the holder;
// once the holder lets go it can be had.
TEST_F(SerialLink, PortHeldByAnotherLinkIsRefused)
{
    CSerialComm holder;
    ASSERT_TRUE(OpenLink(holder));
    const Bytes waiting{0x01, 0x06, 0x00};
    ASSERT_TRUE(m_pty.BoardSend(waiting));
    ASSERT_TRUE(m_pty.WaitQueuedForLink(3));

    CSerialComm other;
    EXPECT_FALSE(OpenLink(other));
    EXPECT_FALSE(other.IsOpen());

    EXPECT_TRUE(holder.IsOpen());
    uint8_t buffer[CSerialComm::READ_BUFFER_SIZE];
    ASSERT_EQ(holder.Read(buffer), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), waiting);

    holder.Close();
    EXPECT_TRUE(OpenLink(other));
}

TEST_F(SerialLink, ReadWithNothingWaitingReturnsZeroAndTracesNothing)
{
    CSerialComm link;
    uint8_t buffer[CSerialComm::READ_BUFFER_SIZE];
    EXPECT_EQ(link.Read(buffer), 0); // closed
    ASSERT_TRUE(OpenLink(link));
    EXPECT_EQ(link.Read(buffer), 0);
    EXPECT_TRUE(m_sink.Lines().empty());
}

TEST_F(SerialLink, SentBlockIsOneWhiteLineAndReachesTheBoard)
{
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    const Bytes frame{0x01, 0x04, 0x00, 0x01, 0x00, 0x01, 0x60, 0x0A};
    EXPECT_EQ(link.Write(frame.data(), static_cast<int>(frame.size())), 8);
    EXPECT_EQ(m_sink.Lines(), (std::vector<TraceLine>{{true, "010400010001600A\n"}}));
    EXPECT_EQ(m_pty.BoardReceive(frame.size()), frame);
}

struct ReplyPieces {
    const char* szName;
    std::vector<size_t> sizes;
    std::vector<std::string> lines;
};

class SerialReplyPieces : public SerialLink, public ::testing::WithParamInterface<ReplyPieces> {};

// Each block read is one red line: a reply read in two pieces gives two.
TEST_P(SerialReplyPieces, EachReadIsOneReceivedLine)
{
    const Bytes reply{0x01, 0x06, 0x00, 0x10, 0x00, 0x2A, 0x09, 0xD0};
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    Bytes received;
    size_t nOffset = 0;
    for (size_t nSize : GetParam().sizes) {
        ASSERT_TRUE(m_pty.BoardSend(Bytes(reply.begin() + nOffset, reply.begin() + nOffset + nSize)));
        ASSERT_TRUE(m_pty.WaitQueuedForLink(static_cast<int>(nSize)));
        uint8_t buffer[CSerialComm::READ_BUFFER_SIZE];
        ASSERT_EQ(link.Read(buffer), static_cast<int>(nSize));
        received.insert(received.end(), buffer, buffer + nSize);
        nOffset += nSize;
    }
    EXPECT_EQ(received, reply);
    std::vector<TraceLine> expected;
    for (const std::string& strLine : GetParam().lines)
        expected.push_back({false, strLine});
    EXPECT_EQ(m_sink.Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Pieces, SerialReplyPieces,
                         ::testing::Values(ReplyPieces{"Whole", {8}, {"01060010002A09D0\n"}},
                                           ReplyPieces{"ThreeThenFive", {3, 5}, {"010600\n", "10002A09D0\n"}}),
                         [](const auto& info) { return std::string(info.param.szName); });

// The line is raw both ways: no byte value is translated, swallowed or acted on
// (CR, LF, XON/XOFF, interrupt characters among them).
TEST_F(SerialLink, EveryByteValuePassesUnchangedBothWays)
{
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);

    ASSERT_TRUE(m_pty.BoardSend(all));
    ASSERT_TRUE(m_pty.WaitQueuedForLink(256));
    uint8_t buffer[CSerialComm::READ_BUFFER_SIZE];
    ASSERT_EQ(link.Read(buffer), 256);
    EXPECT_EQ(Bytes(buffer, buffer + 256), all);

    EXPECT_EQ(link.Write(all.data(), 256), 256);
    EXPECT_EQ(m_pty.BoardReceive(256), all);
}

// A read never fills more than the caller's 2048 bytes; the rest waits for
// the next read, in order.
TEST_F(SerialLink, ReadTakesAtMost2048BytesAndLeavesTheRest)
{
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    Bytes sent(3000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 13 + i / 256);
    ASSERT_TRUE(m_pty.BoardSend(sent));
    ASSERT_TRUE(m_pty.WaitQueuedForLink(3000));

    constexpr uint8_t kGuard = 0xC5;
    uint8_t buffer[CSerialComm::READ_BUFFER_SIZE + 64];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    ASSERT_EQ(link.Read(buffer), 2048);
    for (size_t i = CSerialComm::READ_BUFFER_SIZE; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], kGuard) << "written past the buffer at " << i;
    Bytes received(buffer, buffer + 2048);
    ASSERT_EQ(link.Read(buffer), 952);
    received.insert(received.end(), buffer, buffer + 952);
    EXPECT_EQ(received, sent);

    const auto lines = m_sink.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].strLine.size(), 2 * 2048 + 1);
    EXPECT_EQ(lines[1].strLine.size(), 2 * 952 + 1);
}

TEST_F(SerialLink, PurgeDropsWhatWasReceivedButNotRead)
{
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    ASSERT_TRUE(m_pty.BoardSend({0x01, 0x06, 0x00}));
    ASSERT_TRUE(m_pty.WaitQueuedForLink(3));
    link.Purge();
    uint8_t buffer[CSerialComm::READ_BUFFER_SIZE];
    EXPECT_EQ(link.Read(buffer), 0);
    EXPECT_TRUE(m_sink.Lines().empty());
}

TEST_F(SerialLink, CloseIsHarmlessTwiceAndWhenNeverOpened)
{
    CSerialComm never;
    never.Close();
    never.Close();
    never.Purge();
    EXPECT_FALSE(never.IsOpen());

    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    link.Close();
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    const uint8_t frame[] = {0x01, 0x04};
    EXPECT_EQ(link.Write(frame, sizeof frame), 0); // a closed link sends and traces nothing
    EXPECT_TRUE(m_sink.Lines().empty());
    EXPECT_TRUE(OpenLink(link)); // and the port is free again
}

} // namespace
