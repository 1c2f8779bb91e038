// The serial link on a pseudo-terminal pair, with its trace.
#include "ChildProcess.h"
#include "LinkTestSupport.h"
#include "link/SerialComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using linktest::Bytes;
using linktest::TraceLine;
using linktest::TraceNote;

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

TEST_F(SerialLink, PurgeDropsWhatWasReceivedButNotReadAndTracesItAsDropped)
{
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    ASSERT_TRUE(m_pty.BoardSend({0x01, 0x06, 0x00}));
    ASSERT_TRUE(m_pty.WaitQueuedForLink(3));
    link.Purge();
    uint8_t buffer[CSerialComm::READ_BUFFER_SIZE];
    EXPECT_EQ(link.Read(buffer), 0);
    EXPECT_TRUE(m_sink.Lines().empty()) << "dropped bytes are no received block";
    EXPECT_EQ(m_sink.Notes(), (std::vector<TraceNote>{{ITraceSink::Note::Dropped, "dropped 010600\n"}}));
    EXPECT_EQ(link.DroppedBytes(), 3);
}

// Output handed to the line is never purged: a purge before the next write
// (as the worker makes) must not cut what is still on its way. The board
// reads nothing at first, so the earlier frames are still queued in the line
// when the purge comes.
TEST_F(SerialLink, PurgeBeforeAWriteKeepsWhatIsStillBeingSent)
{
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    Bytes sent;
    for (int nFrame = 0; nFrame < 4; ++nFrame) {
        Bytes frame(2000);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(nFrame * 31 + i * 7 + i / 256);
        if (nFrame > 0)
            link.Purge();
        ASSERT_EQ(link.Write(frame.data(), static_cast<int>(frame.size())), static_cast<int>(frame.size()));
        sent.insert(sent.end(), frame.begin(), frame.end());
    }
    const Bytes atBoard = m_pty.BoardReceive(sent.size(), 5000);
    EXPECT_EQ(atBoard.size(), sent.size());
    EXPECT_TRUE(atBoard == sent) << "the bytes that arrived differ from those sent";
}

// A write the line refuses (the board's end is gone) is traced as a failure
// naming the port, never as a sent block.
TEST_F(SerialLink, FailedWriteIsTracedAsAFailureNotAsSent)
{
    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    m_pty.CloseBoardEnd();
    const uint8_t frame[] = {0x01, 0x04, 0x00, 0x01, 0x00, 0x01, 0x60, 0x0A};
    EXPECT_EQ(link.Write(frame, sizeof frame), 0);
    EXPECT_TRUE(m_sink.Lines().empty());
    const auto notes = m_sink.Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].eNote, ITraceSink::Note::Failure);
    EXPECT_NE(notes[0].strLine.find("write to " + m_pty.PortName() + " failed after 0 of 8 bytes"),
              std::string::npos)
        << notes[0].strLine;
}

// The line as Open leaves it, read back from the test's own descriptor:
// 115200 baud, 8 data bits, no parity, one stop bit, raw both ways, no flow
// control, reads that never wait, and the modem lines (DTR) dropped only at
// the last close. Close puts back what was there before.
TEST_F(SerialLink, OpenSetsTheLineAndCloseRestoresIt)
{
    termios before {};
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST;
    before.c_cflag &= ~static_cast<tcflag_t>(CSIZE | HUPCL);
    before.c_cflag |= CS7 | PARENB | CSTOPB;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(tcsetattr(m_pty.SlaveFd(), TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &before), 0);

    CSerialComm link;
    ASSERT_TRUE(OpenLink(link));
    termios tio {};
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | HUPCL), static_cast<tcflag_t>(CLOCAL | CREAD | HUPCL));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | BRKINT | PARMRK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    int nExclusive = 0;
    ASSERT_EQ(ioctl(m_pty.SlaveFd(), TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 1) << "the port is not exclusive while open";

    link.Close();
    termios after {};
    ASSERT_EQ(tcgetattr(m_pty.SlaveFd(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ASSERT_EQ(ioctl(m_pty.SlaveFd(), TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 0) << "the exclusive mode outlives the close";
}

// A program that opened the port with a plain open(), taking no lock, still
// holds it: the link refuses the port and says which, and takes it once that
// program has gone.
TEST_F(SerialLink, PortOpenedPlainlyByAnotherProgramIsRefused)
{
    auto pHolder = std::make_unique<CChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec 3<>\"$0\" && echo held && exec sleep 60", m_pty.PortName()});
    ASSERT_EQ(pHolder->ReadLine(), "held");

    CSerialComm link;
    EXPECT_FALSE(OpenLink(link));
    EXPECT_FALSE(link.IsOpen());
    const auto notes = m_sink.Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].eNote, ITraceSink::Note::Failure);
    EXPECT_NE(notes[0].strLine.find("cannot open " + m_pty.PortName() + ": another program holds it"),
              std::string::npos)
        << notes[0].strLine;
    char szFailure[512];
    LastSerialOpenFailure(szFailure, sizeof szFailure);
    EXPECT_EQ(std::string(szFailure) + "\n", notes[0].strLine);
    int nExclusive = 1;
    ASSERT_EQ(ioctl(m_pty.SlaveFd(), TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 0) << "a refused open leaves the port exclusive";

    pHolder.reset(); // the holder ends
    EXPECT_TRUE(linktest::WaitUntil([&] { return OpenLink(link) == TRUE; }));
    LastSerialOpenFailure(szFailure, sizeof szFailure);
    EXPECT_STREQ(szFailure, "");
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
