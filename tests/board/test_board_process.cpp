// The real quillmark-board, driven through a raw client over a
// pseudo-terminal and over TCP.
#include "RawClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace rawtest;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

namespace {

// TcpSet: the second of two boards served by one process (--boards), which
// must answer exactly as a board alone does.
enum class Link { Pty, Tcp, TcpSet };
// This index counts from zero, while file names and summaries count from one, so it stands for
// board 2, the last of the two that WithLink asks for.
constexpr size_t SET_BOARD = 1;

// The list is taken by value because the link options are put in front of the test's own. TCP port
// 0 lets the system pick a free port, so tests can run side by side; the port in use has to be
// read back with TcpPort.
std::vector<std::string> WithLink(Link link, std::vector<std::string> args)
{
    if (link == Link::Pty)
        args.insert(args.begin(), "--serial");
    else if (link == Link::Tcp)
        args.insert(args.begin(), {"--tcp", "127.0.0.1:0"});
    else
        args.insert(args.begin(), {"--tcp", "127.0.0.1:0", "--boards", "2"});
    return args;
}

// The checks here are EXPECT because googletest allows ASSERT only in functions that return void.
// A board that gave no path or port is recorded as a failure together with its first output line,
// and the connection is tried all the same.
RawLink Connect(const BoardProcess& board, Link link)
{
    if (link == Link::Pty) {
        EXPECT_FALSE(board.PtyPath().empty()) << board.FirstLine();
        return RawLink::OpenPty(board.PtyPath());
    }
    const size_t index = link == Link::TcpSet ? SET_BOARD : 0;
    EXPECT_NE(board.TcpPort(index), 0) << board.FirstLine(index);
    return RawLink::ConnectTcp(board.TcpPort(index));
}

// The file a board writes when asked for path: in a set, its number goes before the extension.
std::string OwnFile(Link link, const std::string& path)
{
    if (link != Link::TcpSet)
        return path;
    // The name splits at its last dot, so "flash.bin" becomes "flash-2.bin". The path must contain
    // a dot: without one, the second substr would start at npos and throw.
    const size_t dot = path.rfind('.');
    return path.substr(0, dot) + "-" + std::to_string(SET_BOARD + 1) + path.substr(dot);
}

// The result becomes the end of each generated test name, such as
// Links/BoardOverLink.DelaysEveryReply/Pty. googletest needs these names to be unique and to hold
// nothing but letters, digits and underscores.
std::string LinkName(const ::testing::TestParamInfo<Link>& info)
{
    return info.param == Link::Pty ? "Pty" : info.param == Link::Tcp ? "Tcp" : "TcpSet";
}

// Joins two bytes, high byte first. There is no range check, so the caller must know that at + 1
// lies inside b. In a read reply such as 01 04 02 20 01, position 3 is the first register and
// gives 0x2001.
uint16_t Be16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Builds the reply unit expected for a register read: unit 1, function 4, the number of data
// bytes, then each value high byte first. Registers({0x2001}) is 01 04 02 20 01. The framing, a
// CRC or a TCP header, is not part of it.
Bytes Registers(std::initializer_list<uint16_t> values)
{
    Bytes unit{0x01, 0x04, static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
        unit.push_back(static_cast<uint8_t>(v >> 8));
        unit.push_back(static_cast<uint8_t>(v));
    }
    return unit;
}

// Carries the outcome out of Download, which returns a value and so cannot use ASSERT itself.
// Callers check failure first, because endReply stays empty when a step went wrong.
struct DownloadResult {
    Bytes endReply;
    int resendRequests = 0;
    std::string failure; // empty when every step got the reply it should
};

// The tool's side of an application-mode download, by hand.
DownloadResult Download(RawLink& link, const Bytes& image, uint32_t base)
{
    DownloadResult result;
    // The start announces the size and CRC of the whole image before any data goes out, so both
    // must come from the same bytes that the blocks carry.
    auto start = link.Transact(StartUnit(static_cast<uint32_t>(image.size()), ReferenceCrc16(image)));
    if (!start || start->unit != Bytes({0x01, 0x16})) {
        result.failure = "no start acknowledgement";
        return result;
    }
    // The loop header does not advance offset: it moves only after an acknowledgement, which makes
    // a repeated block start at the same place. An image of 1064 bytes is sent from offsets 0, 400
    // and 800.
    for (size_t offset = 0; offset < image.size();) {
        const size_t n = std::min<size_t>(400, image.size() - offset);
        auto reply = link.Transact(BlockUnit(base + static_cast<uint32_t>(offset), image.data() + offset, n));
        // The resend request has to be tested before the acknowledgement check below, which takes
        // any other unit for a failure.
        if (reply && reply->unit == Bytes({0x01, 0x80})) {
            ++result.resendRequests;
            continue; // the same block again
        }
        // A missing reply and a wrong one end the download alike; the offset in the message tells
        // which block it was.
        if (!reply || reply->unit != Bytes({0x01, 0x17})) {
            result.failure = "no acknowledgement for the block at offset " + std::to_string(offset);
            return result;
        }
        offset += n;
    }
    auto end = link.Transact({0x01, 0x18});
    if (!end) {
        result.failure = "no end reply";
        return result;
    }
    // The end reply is handed back unjudged, so that each test states the status it expects.
    result.endReply = end->unit;
    return result;
}

// Checks the whole dump and not just the image: the bytes at base must match, and every byte below
// and above must still be 0xFF. An empty image therefore asserts that the entire flash is erased.
// Stop the board before calling this, as the callers do, and keep base plus the image size within
// 0x100000.
void ExpectFlashHolds(const std::string& dumpPath, const Bytes& image, uint32_t base)
{
    const Bytes flash = ReadFile(dumpPath);
    // The size must be settled first, since the iterator arithmetic below relies on it. A failed
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(flash.size(), 0x100000u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + base)) << "image differs in flash";
    const auto erased = [](uint8_t b) { return b == 0xFF; };
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + base, erased)) << "bytes written below the image";
    EXPECT_TRUE(std::all_of(flash.begin() + base + image.size(), flash.end(), erased)) << "bytes written past it";
}

// Each TEST_P on this fixture runs three times, so its body must hold for RTU and TCP framing
// alike or branch on GetParam().
class BoardOverLink : public ::testing::TestWithParam<Link> {};

INSTANTIATE_TEST_SUITE_P(Links, BoardOverLink, ::testing::Values(Link::Pty, Link::Tcp, Link::TcpSet), LinkName);

// What only TCP has, from a board alone and from a board of a set.
class TcpBoard : public ::testing::TestWithParam<Link> {};

INSTANTIATE_TEST_SUITE_P(Servers, TcpBoard, ::testing::Values(Link::Tcp, Link::TcpSet), LinkName);

} // namespace

// The same request is checked for its data on every link and then for what its framing adds: a
// valid CRC on the pseudo-terminal, the echoed transaction identifier and protocol 0 on TCP.
TEST_P(BoardOverLink, ReadsInputRegistersInTheLinksFraming)
{
    BoardProcess board(WithLink(GetParam(), {}));
    RawLink link = Connect(board, GetParam());
    link.SetNextTid(0xBEEF);
    link.SendUnit(ReadUnit(0x1230, 5));
    auto reply = link.ReadReply();
    ASSERT_TRUE(reply);
    // An untouched register reads as its own address, which is why the expected values can be
    // written down without any setup.
    EXPECT_EQ(reply->unit, Registers({0x1230, 0x1231, 0x1232, 0x1233, 0x1234}));
    if (GetParam() == Link::Pty) {
        EXPECT_TRUE(reply->crcOk);
    } else {
        EXPECT_EQ(reply->tid, 0xBEEF);
        EXPECT_EQ(reply->protocol, 0);
    }
}

TEST_P(BoardOverLink, WriteChangesWhatTheNextReadShows)
{
    BoardProcess board(WithLink(GetParam(), {}));
    RawLink link = Connect(board, GetParam());
    auto echo = link.Transact(WriteUnit(0x2000, 0xBEEF));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->unit, WriteUnit(0x2000, 0xBEEF));
    // The read starts one register early and ends one late, so it also shows that the write left
    // both neighbours alone.
    auto read = link.Transact(ReadUnit(0x1FFF, 3));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->unit, Registers({0x1FFF, 0xBEEF, 0x2001}));
}

// An exception carries the function code with its top bit set, 0x04 becoming 0x84, and then a
// reason. The cases separate the two reasons: 0x02 for a range that runs past the last register,
// 0x03 for a quantity outside 1 to 125.
TEST_P(BoardOverLink, RefusedReadsAnswerAModbusException)
{
    BoardProcess board(WithLink(GetParam(), {}));
    RawLink link = Connect(board, GetParam());
    struct Case {
        uint16_t address, quantity;
        uint8_t code;
    };
    // 0xFF90 + 125 is 0x1000D, past the end at 0x10000, though the quantity itself is allowed. The
    // cases for 0x03 start at 0x0010, where the range would fit, so that the quantity alone can be
    // the cause.
    for (const Case& c : {Case{0xFFFF, 2, 0x02}, Case{0xFF90, 125, 0x02}, Case{0x0010, 0, 0x03},
                          Case{0x0010, 126, 0x03}}) {
        auto reply = link.Transact(ReadUnit(c.address, c.quantity));
        ASSERT_TRUE(reply) << c.address << "+" << c.quantity;
        EXPECT_EQ(reply->unit, Bytes({0x01, 0x84, c.code})) << c.address << "+" << c.quantity;
    }
    // This is the other side of the limit: 0xFFFF + 1 is exactly 0x10000, so the range still fits.
    // It also shows that the board goes on serving after its refusals.
    auto last = link.Transact(ReadUnit(0xFFFF, 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->unit, Registers({0xFFFF})) << "the last register is readable";
}

// Register 0 does not hold its address but counts reads. The test compares two readings, so the
// starting value does not matter.
TEST_P(BoardOverLink, ReadCounterRisesOnEveryRead)
{
    BoardProcess board(WithLink(GetParam(), {}));
    RawLink link = Connect(board, GetParam());
    auto first = link.Transact(ReadUnit(0, 1));
    link.Transact(ReadUnit(0x300, 2));
    auto third = link.Transact(ReadUnit(0, 1));
    ASSERT_TRUE(first && third);
    // The rise is 2: one for the read at 0x300, which counts once although it covers two
    // registers, and one for the third read itself.
    EXPECT_EQ(Be16At(third->unit, 3), Be16At(first->unit, 3) + 2);
}

// The download is checked from four sides: the replies on the link, the firmware information the
// board then reports, the flash dump and the summaries. The last two are looked at after Stop.
TEST_P(BoardOverLink, DownloadsAnImageAndHoldsItByteForByte)
{
    const std::string dump = TempPath("flash.bin");
    const std::string json = TempPath("summary.json");
    BoardProcess board(WithLink(GetParam(), {"--dump-flash", dump, "--summary-json", json}));
    RawLink link = Connect(board, GetParam());
    const Bytes image = MakeImage(1064, 0x420, "CORVANE1"); // blocks of 400, 400 and 264

    const DownloadResult result = Download(link, image, 0x4000);
    // This must come before the look at endReply, which says nothing if an earlier step failed.
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.endReply, Bytes({0x01, 0x18, 0x00}));

    auto info = link.Transact({0x01, 0x13});
    ASSERT_TRUE(info);
    // The information reply is 01 13, the size in four bytes and the CRC in two, both high byte
    // first. For 1064 bytes the size field is 00 00 04 28.
    Bytes expected{0x01, 0x13};
    const Bytes size = Be32(1064);
    expected.insert(expected.end(), size.begin(), size.end());
    expected.push_back(static_cast<uint8_t>(ReferenceCrc16(image) >> 8));
    expected.push_back(static_cast<uint8_t>(ReferenceCrc16(image)));
    EXPECT_EQ(info->unit, expected) << "the new firmware is the one it holds";

    // The board has to end, and end with code 0, before its dump and summary files are read.
    ASSERT_EQ(board.Stop(), 0);
    ExpectFlashHolds(OwnFile(GetParam(), dump), image, 0x4000);
    const Bytes summary = ReadFile(OwnFile(GetParam(), json));
    const std::string text(summary.begin(), summary.end());
    EXPECT_NE(text.find("\"completed\": 1"), std::string::npos) << text;
    // The count of 3 stands for the three blocks of this image; a block sent again would raise it.
    EXPECT_NE(text.find("\"0x17\": 3"), std::string::npos) << text;
    // The CRC is searched for in decimal, as std::to_string writes it, and next to the size, so
    // both must belong to the same entry.
    EXPECT_NE(text.find("\"size\": 1064, \"crc\": " + std::to_string(ReferenceCrc16(image))), std::string::npos) << text;
    EXPECT_NE(board.Output().find("completed 1"), std::string::npos) << board.Output();
}

// The requests go out without waiting for replies, because a Transact for the second would wait
// for a reply that never comes.
TEST_P(BoardOverLink, DropsEveryNthReply)
{
    BoardProcess board(WithLink(GetParam(), {"--drop-every", "2"}));
    RawLink link = Connect(board, GetParam());
    // Registers hold their own address, so each reply tells which read it answers.
    for (uint16_t address : {0x0100, 0x0200, 0x0300})
        link.SendUnit(ReadUnit(address, 1));
    auto first = link.ReadReply();
    auto second = link.ReadReply();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->unit, Registers({0x0100}));
    EXPECT_EQ(second->unit, Registers({0x0300})) << "the reply to the second read was not dropped";
}

// Each link is damaged where its framing allows. RTU has a CRC, so the client can notice the
// damage and the data stays whole; TCP has no checksum, so a byte of the unit itself differs while
// the length stays right and the stream can still be framed.
TEST_P(BoardOverLink, CorruptsOneByteOfEveryNthReply)
{
    BoardProcess board(WithLink(GetParam(), {"--corrupt-every", "2"}));
    RawLink link = Connect(board, GetParam());
    std::vector<Reply> replies;
    for (uint16_t address : {0x0100, 0x0200, 0x0300}) {
        // Transact has to hand over the damaged reply as well, with crcOk cleared on RTU, for the
        // checks below to see it.
        auto reply = link.Transact(ReadUnit(address, 1));
        ASSERT_TRUE(reply);
        replies.push_back(*reply);
    }
    EXPECT_EQ(replies[0].unit, Registers({0x0100}));
    EXPECT_EQ(replies[2].unit, Registers({0x0300}));
    EXPECT_TRUE(replies[0].crcOk && replies[2].crcOk);
    if (GetParam() == Link::Pty) {
        EXPECT_FALSE(replies[1].crcOk);
        EXPECT_EQ(replies[1].unit, Registers({0x0200})) << "only the CRC is hit";
    } else {
        EXPECT_NE(replies[1].unit, Registers({0x0200}));
        EXPECT_EQ(replies[1].unit.size(), Registers({0x0200}).size());
    }
}

TEST_P(BoardOverLink, DelaysEveryReply)
{
    BoardProcess board(WithLink(GetParam(), {"--delay", "300"}));
    RawLink link = Connect(board, GetParam());
    // A second round shows that the delay applies to later replies too and not just to the first.
    // The clock starts before the request is sent and there is no upper limit, so a slow machine
    // cannot fail the test.
    for (int i = 0; i < 2; ++i) {
        const auto sent = Clock::now();
        auto reply = link.Transact(ReadUnit(0x0100, 1));
        ASSERT_TRUE(reply);
        EXPECT_GE(Clock::now() - sent, 300ms);
    }
}

TEST_P(BoardOverLink, SplitsRepliesIntoPiecesWithGaps)
{
    BoardProcess board(WithLink(GetParam(), {"--split", "3", "--split-gap", "40"}));
    RawLink link = Connect(board, GetParam());
    const auto sent = Clock::now();
    auto reply = link.Transact(ReadUnit(0x0100, 4)); // 13 bytes on RTU, 17 on TCP: at least 4 gaps
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->unit, Registers({0x0100, 0x0101, 0x0102, 0x0103}));
    EXPECT_TRUE(reply->crcOk);
    // 13 bytes in pieces of 3 go out as 3, 3, 3, 3 and 1, with 4 gaps of 40 ms between them: 160
    // ms. The 17 bytes on TCP have one gap more, so the smaller bound serves both links.
    EXPECT_GE(Clock::now() - sent, 160ms);
}

// The cut reply stops half-way and its rest never comes: what follows on the
// line is the next reply, whole.
TEST_P(BoardOverLink, CutsEveryNthReplyInHalf)
{
    BoardProcess board(WithLink(GetParam(), {"--cut-every", "2"}));
    RawLink link = Connect(board, GetParam());
    auto first = link.Transact(ReadUnit(0x0100, 1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->unit, Registers({0x0100}));

    link.SendUnit(ReadUnit(0x0200, 1));
    // The identifier must be read before the next SendUnit, which gives LastTid a new value.
    const uint16_t wCutTid = link.LastTid();
    link.SendUnit(ReadUnit(0x0300, 1));
    const uint16_t wNextTid = link.LastTid();
    Bytes expected;
    if (GetParam() == Link::Pty) {
        const Bytes cut = RtuFrame(Registers({0x0200}));
        // The full RTU frame is 7 bytes: 5 of unit and 2 of CRC. Integer division keeps 3 of them,
        // 01 04 02.
        expected.assign(cut.begin(), cut.begin() + cut.size() / 2);
        const Bytes next = RtuFrame(Registers({0x0300}));
        expected.insert(expected.end(), next.begin(), next.end());
    } else {
        // A TCP header here is the identifier, protocol 0 and the length 5 of the unit that
        // follows. Dropping the last of these six bytes leaves the 5 that the cut reply consists
        // of.
        const Bytes cut = {static_cast<uint8_t>(wCutTid >> 8), static_cast<uint8_t>(wCutTid), 0, 0, 0, 5};
        expected.assign(cut.begin(), cut.end() - 1); // 11 bytes cut to 5
        const Bytes next = {static_cast<uint8_t>(wNextTid >> 8), static_cast<uint8_t>(wNextTid), 0, 0, 0, 5};
        expected.insert(expected.end(), next.begin(), next.end());
        const Bytes unit = Registers({0x0300});
        expected.insert(expected.end(), unit.begin(), unit.end());
    }
    // The bytes are compared raw. Reading by frames would take the start of the next reply for the
    // missing rest of the cut one.
    EXPECT_EQ(link.ReadBytes(expected.size(), 10s), expected);
}

// TCP: before every Nth reply the previous one comes again, with its old
// transaction identifier, as a reply come late would.
TEST_P(TcpBoard, SendsAStaleCopyOfThePreviousReplyBeforeEveryNth)
{
    BoardProcess board(WithLink(GetParam(), {"--stale-every", "2"}));
    RawLink link = Connect(board, GetParam());
    std::vector<Reply> replies;
    std::vector<uint16_t> tids;
    for (uint16_t address : {0x0100, 0x0200, 0x0300}) {
        link.SendUnit(ReadUnit(address, 1));
        tids.push_back(link.LastTid());
        // The second request brings two replies, the copy and then its own; the others bring one.
        // Reading exactly that many keeps requests and replies in step.
        for (int n = address == 0x0200 ? 2 : 1; n > 0; --n) {
            auto reply = link.ReadReply();
            ASSERT_TRUE(reply);
            replies.push_back(*reply);
        }
    }
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].tid, tids[0]);
    // The copy is told from a fresh reply by two things: the identifier of the first request and
    // the data of register 0x0100, although the request just sent was for 0x0200.
    EXPECT_EQ(replies[1].tid, tids[0]) << "the stale copy carries the old identifier";
    EXPECT_EQ(replies[1].unit, Registers({0x0100}));
    EXPECT_EQ(replies[2].tid, tids[1]);
    EXPECT_EQ(replies[2].unit, Registers({0x0200}));
    EXPECT_EQ(replies[3].tid, tids[2]);
    EXPECT_EQ(replies[3].unit, Registers({0x0300}));
    ASSERT_EQ(board.Stop(), 0);
    EXPECT_NE(board.Output().find("cut 0, stale copies 1"), std::string::npos) << board.Output();
}

// The start is answered with 0xAA where an unhindered board would send the acknowledgement 0x16.
TEST_P(BoardOverLink, RejectsTheDownloadWhenAsked)
{
    BoardProcess board(WithLink(GetParam(), {"--reject-download"}));
    RawLink link = Connect(board, GetParam());
    auto reply = link.Transact(StartUnit(1064, 0x1234));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->unit, Bytes({0x01, 0xAA}));
}

TEST_P(BoardOverLink, SendsTheNameVerdictForTheFirstStart)
{
    BoardProcess board(WithLink(GetParam(), {"--name-verdict", "2"}));
    RawLink link = Connect(board, GetParam());
    auto verdict = link.Transact(StartUnit(1064, 0x1234));
    ASSERT_TRUE(verdict);
    // The size is checked before the first three bytes are taken out. The third of those is the
    // number given to --name-verdict; the four bytes after it are left unexamined.
    ASSERT_EQ(verdict->unit.size(), 7u);
    EXPECT_EQ(Bytes(verdict->unit.begin(), verdict->unit.begin() + 3), Bytes({0x01, 0x20, 0x02}));
    auto again = link.Transact(StartUnit(1064, 0x1234));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->unit, Bytes({0x01, 0x16})) << "a start after the verdict goes ahead";
}

// The second block is asked for again and Download repeats it from the same offset. The count
// shows that this happened once, and the dump shows that the repeat left the flash as a plain
// download would.
TEST_P(BoardOverLink, AsksForTheNthBlockAgain)
{
    const std::string dump = TempPath("flash.bin");
    BoardProcess board(WithLink(GetParam(), {"--resend-block", "2", "--dump-flash", dump}));
    RawLink link = Connect(board, GetParam());
    const Bytes image = MakeImage(1064, 0x420, "CORVANE1");
    const DownloadResult result = Download(link, image, 0x4000);
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.resendRequests, 1);
    EXPECT_EQ(result.endReply, Bytes({0x01, 0x18, 0x00}));
    ASSERT_EQ(board.Stop(), 0);
    ExpectFlashHolds(OwnFile(GetParam(), dump), image, 0x4000);
}

TEST_P(BoardOverLink, ExitsAfterItsNumberOfFramesWithASummary)
{
    BoardProcess board(WithLink(GetParam(), {"--exit-after-frames", "2"}));
    // A set's process ends once each of its boards has.
    for (size_t other = 0; GetParam() == Link::TcpSet && other < SET_BOARD; ++other) {
        RawLink link = RawLink::ConnectTcp(board.TcpPort(other));
        ASSERT_TRUE(link.Transact(ReadUnit(0x10, 1)));
        ASSERT_TRUE(link.Transact(WriteUnit(0x10, 7)));
    }
    RawLink link = Connect(board, GetParam());
    ASSERT_TRUE(link.Transact(ReadUnit(0x10, 1)));
    ASSERT_TRUE(link.Transact(WriteUnit(0x10, 7)));
    EXPECT_EQ(board.WaitExit(30s), 0);
    // One read and one write are counted under their own function codes, which is why the two
    // frames sent are of different kinds.
    EXPECT_NE(board.Output().find("requests: 0x04 x1 0x06 x1"), std::string::npos) << board.Output();
}

// No client ever connects, so this covers a board whose time runs out while it has nobody to
// serve; it still prints its summary and ends with code 0.
TEST(BoardProcess, ExitsAfterItsNumberOfSeconds)
{
    BoardProcess board({"--tcp", "127.0.0.1:0", "--exit-after-seconds", "0.3"});
    EXPECT_EQ(board.WaitExit(30s), 0);
    EXPECT_NE(board.Output().find("summary:"), std::string::npos);
}

// A connected client that goes quiet must not hold the board in its wait
// for the next request: its exit time and SIGTERM still end it, with the
// requests it did answer in the summary.
TEST_P(TcpBoard, EndsWhileAConnectedClientIsQuiet)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool bSignal; // SIGTERM ends it, not its own exit time
    };
    const Case cases[] = {
        {"exit time", {"--exit-after-seconds", "0.5"}, false},
        {"SIGTERM", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh process, since the previous one has ended by then.
        BoardProcess board(WithLink(GetParam(), c.args));
        RawLink link = Connect(board, GetParam());
        // The answered request proves that the connection is being served before the client goes
        // quiet, and gives the summary something to count.
        ASSERT_TRUE(link.Transact(ReadUnit(0x10, 1)));
        EXPECT_EQ(c.bSignal ? board.Stop() : board.WaitExit(30s), 0);
        // The newline is part of the search text: nothing but the one read may be listed.
        EXPECT_NE(board.Output().find("requests: 0x04 x1\n"), std::string::npos) << board.Output();
        EXPECT_TRUE(link.WaitClosed(10s));
    }
}

TEST(BoardProcess, NamesAnotherPortWhenItCannotListen)
{
    // The test takes a port itself and keeps listening on it until the board has given up, which
    // makes the address certain to be in use.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    // The port was left at 0 for bind, so the system chose one; getsockname writes the real number
    // back into address.
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    BoardProcess board({"--tcp", "127.0.0.1:" + port});
    // Failing to listen ends with exit code 2, apart from the 0 of a normal end, and the message
    // goes to the error output.
    EXPECT_EQ(board.WaitExit(30s), 2);
    EXPECT_NE(board.Errors().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << board.Errors();
    EXPECT_NE(board.Errors().find("try another one"), std::string::npos) << board.Errors();
    ::close(holder);
}

TEST(BoardProcess, HoldsTheFirmwareFileItIsGiven)
{
    // Both file kinds go through the tool's loader: padded to 8 bytes with
    // 0xFF, a binary file at its base, a HEX file at its first record.
    const Bytes data{0x11, 0x22, 0x33, 0x44, 0x55};
    // A HEX record ends in the two's complement of the sum of its bytes. Here the length and
    // address give 0x45 and the data 0xFF, together 0x144, of which the low byte 0x44 is kept; its
    // negative is 0xBC, the checksum written.
    uint8_t sum = 0x05 + 0x40 + 0x00 + 0x00;
    for (uint8_t b : data)
        sum = static_cast<uint8_t>(sum + b);
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", static_cast<uint8_t>(-sum));
    // The first record sets the upper half of the address to 0, the second puts the five bytes at
    // 0x4000, and the last ends the file.
    const std::string hexText = ":020000040000FA\n:054000001122334455"s + checksum + "\n:00000001FF\n";

    // The cases cover where the address comes from: the default for a binary file, the
    // --firmware-base option, and the HEX file's own record.
    const struct {
        const char* file;
        Bytes content;
        std::vector<std::string> base;
        uint32_t flashAddress;
    } cases[] = {
        {"app.bin", data, {}, 0x10000},
        {"app.bin", data, {"--firmware-base", "0x2000"}, 0x2000},
        {"app.hex", Bytes(hexText.begin(), hexText.end()), {}, 0x4000},
    };
    // Five bytes are filled up to eight. Size, CRC and flash are all compared against this padded
    // form and not against the file's content.
    Bytes held = data;
    held.resize(8, 0xFF);
    for (const auto& c : cases) {
        const std::string file = TempPath(c.file);
        const std::string dump = TempPath("flash.bin");
        WriteFile(file, c.content);
        std::vector<std::string> args{"--serial", "--boot-loader", "--firmware", file, "--dump-flash", dump};
        args.insert(args.end(), c.base.begin(), c.base.end());
        BoardProcess board(args);
        {
            // The link lives in its own block so that it is gone before the board is stopped.
            RawLink link = RawLink::OpenPty(board.PtyPath());
            // Nothing is sent first: the boot loader speaks unasked, and its request names the
            // size and CRC of the firmware it holds.
            auto request = link.ReadReply();
            ASSERT_TRUE(request) << c.file;
            Bytes expected{0x01, 0x12, 0, 0, 0, 8};
            expected.push_back(static_cast<uint8_t>(ReferenceCrc16(held) >> 8));
            expected.push_back(static_cast<uint8_t>(ReferenceCrc16(held)));
            EXPECT_EQ(request->unit, expected) << c.file;
        }
        ASSERT_EQ(board.Stop(), 0);
        ExpectFlashHolds(dump, held, c.flashAddress);
    }
}

TEST(BootLoader, AsksEvery500msUntilAnswered)
{
    BoardProcess board({"--serial", "--boot-loader"});
    // The clock starts before the port is opened, so the time taken to open it can only lengthen
    // the measured span.
    const auto opened = Clock::now();
    RawLink link = RawLink::OpenPty(board.PtyPath());
    for (int i = 0; i < 3; ++i) {
        auto request = link.ReadReply();
        ASSERT_TRUE(request);
        // Without firmware the size field is 0 and the CRC field 0xFFFF.
        EXPECT_EQ(request->unit, Bytes({0x01, 0x12, 0, 0, 0, 0, 0xFF, 0xFF})) << "holds no firmware";
        EXPECT_TRUE(request->crcOk);
    }
    // The board keeps time in whole milliseconds, so each period may end up
    // to 1 ms early.
    EXPECT_GE(Clock::now() - opened, 998ms) << "three requests take two periods";

    // Answer 1: the download follows and the requests stop. A request sent
    // before the answer arrived may still come ahead of the acknowledgement.
    link.SendUnit({0x01, 0xA2, 0x01});
    link.SendUnit(StartUnit(1064, 0x1234));
    std::optional<Reply> reply;
    // The loop also ends when no reply comes, so the check after it tells silence from an
    // acknowledgement.
    do
        reply = link.ReadReply();
    while (reply && reply->unit[1] == 0x12);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->unit, Bytes({0x01, 0x16}));
    // 1500 ms is three periods, long enough for a board that still asked to give itself away.
    EXPECT_TRUE(link.ReadBytes(1, 1500ms).empty()) << "still asking after the answer";

    // Answer 0: it asks again.
    link.SendUnit({0x01, 0xA2, 0x00});
    auto again = link.ReadReply();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->unit[1], 0x12);
}

TEST(BootLoader, DownloadsThroughTheBootLoader)
{
    const std::string dump = TempPath("flash.bin");
    BoardProcess board({"--serial", "--boot-loader", "--dump-flash", dump});
    RawLink link = RawLink::OpenPty(board.PtyPath());
    // The answer below belongs to a request, so the test waits for one before it sends 01 A2 01.
    // After that the download takes the same steps as in application mode.
    auto request = link.ReadReply();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->unit[1], 0x12);
    link.SendUnit({0x01, 0xA2, 0x01});
    // 0x600 is 1536 bytes, sent as three blocks of 400 and one of 336.
    const Bytes image = MakeImage(0x600, 0x411, "CORVANE1");
    const DownloadResult result = Download(link, image, 0x2000);
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.endReply, Bytes({0x01, 0x18, 0x00}));
    ASSERT_EQ(board.Stop(), 0);
    ExpectFlashHolds(dump, image, 0x2000);
}

TEST(PtyBoard, AnswersOnlyWholeFramesWithTheirCrc)
{
    BoardProcess board({"--serial"});
    RawLink link = RawLink::OpenPty(board.PtyPath());
    Bytes badCrc = RtuFrame(ReadUnit(0x0100, 1));
    // XOR with a value other than 0 is certain to change the byte, so the CRC cannot match by
    // chance.
    badCrc.back() ^= 0x55;
    // The bytes include 01 17, a pair that also begins real units here, so the board has to find
    // its way back to a frame start from plausible data.
    Bytes garbage{0x00, 0x7F, 0x01, 0x17, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xFF};
    link.SendBytes(badCrc);
    link.SendBytes(garbage);
    link.SendUnit(ReadUnit(0x0200, 1));
    auto reply = link.ReadReply();
    ASSERT_TRUE(reply);
    // The two reads use different addresses, so a reply to the bad frame would show 0x0100 here.
    EXPECT_EQ(reply->unit, Registers({0x0200})) << "the bad frame got no reply; the good one after garbage did";

    auto unknown = link.Transact({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    ASSERT_TRUE(unknown);
    // Function 3 is not served: the reply is 0x83, the code with its top bit set, and reason 1.
    EXPECT_EQ(unknown->unit, Bytes({0x01, 0x83, 0x01}));
}

TEST(PtyBoard, PacesRepliesAtTheWireSpeed)
{
    BoardProcess board({"--serial", "--pace"});
    RawLink link = RawLink::OpenPty(board.PtyPath());
    const auto sent = Clock::now();
    auto reply = link.Transact(ReadUnit(0x0100, 125));
    ASSERT_TRUE(reply);
    // 125 registers make 250 data bytes, plus unit, function and byte count. It is the longest
    // read the board allows, which makes the pacing easiest to measure.
    EXPECT_EQ(reply->unit.size(), 253u);
    // 8 request bytes and 255 reply bytes at 10 bits each, 115200 bit/s.
    EXPECT_GE(Clock::now() - sent, std::chrono::microseconds(263LL * 10 * 1'000'000 / 115200));
}

TEST(PtyBoard, ServesOneClientAfterAnother)
{
    BoardProcess board({"--serial"});
    for (int i = 0; i < 2; ++i) {
        // The link goes out of scope at the end of each pass, so the second client opens the same
        // path after the first has left.
        RawLink link = RawLink::OpenPty(board.PtyPath());
        auto reply = link.Transact(ReadUnit(0x0100, 1));
        ASSERT_TRUE(reply) << "client " << i;
        EXPECT_EQ(reply->unit, Registers({0x0100}));
    }
}

TEST(PtyBoard, ReleasesTheExclusiveClaimOfAClientThatLeft)
{
    // The tool makes its port exclusive; a claim left behind would keep every
    // later client out (root alone gets past it, so the flag is read directly).
    BoardProcess board({"--serial"});
    {
        RawLink link = RawLink::OpenPty(board.PtyPath());
        ASSERT_TRUE(link.Transact(ReadUnit(0x0100, 1)));
        ASSERT_EQ(::ioctl(link.Fd(), TIOCEXCL), 0);
    }
    bool released = false;
    // The board may take a moment to notice that the client has gone, so the flag is polled every
    // 20 ms for up to 10 seconds rather than read once.
    for (auto end = Clock::now() + 10s; !released && Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        RawLink probe = RawLink::OpenPty(board.PtyPath());
        // Starting from 1 means that a claim counts as released only when the call has written a
        // 0.
        int exclusive = 1;
        ASSERT_EQ(::ioctl(probe.Fd(), TIOCGEXCL, &exclusive), 0);
        released = exclusive == 0;
    }
    EXPECT_TRUE(released);
}

TEST(PtyBoard, OpensTheSerialDeviceItIsGiven)
{
    std::string device;
    // The roles are turned round: the test makes the pseudo-terminal pair and the board opens the
    // device it is told to, as it would a real port.
    RawLink link = RawLink::CreatePtyPair(device);
    ASSERT_FALSE(device.empty());
    BoardProcess board({"--serial-device", device});
    EXPECT_EQ(board.FirstLine(), "serial: " + device);
    auto reply = link.Transact(ReadUnit(0x0100, 1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->unit, Registers({0x0100}));
    EXPECT_TRUE(reply->crcOk);
}

TEST_P(TcpBoard, ClosesTheConnectionAfterNFramesAndTakesTheNext)
{
    BoardProcess board(WithLink(GetParam(), {"--close-after-frames", "2"}));
    RawLink link = Connect(board, GetParam());
    ASSERT_TRUE(link.Transact(ReadUnit(0x0100, 1)));
    ASSERT_TRUE(link.Transact(ReadUnit(0x0100, 1)));
    // The closing is awaited before the next client connects, so the third read is certain to
    // travel over a new connection.
    EXPECT_TRUE(link.WaitClosed(10s));
    RawLink next = Connect(board, GetParam());
    auto reply = next.Transact(ReadUnit(0x0100, 1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->unit, Registers({0x0100}));
}

TEST_P(TcpBoard, SendsAWrongTransactionIdEveryNthReply)
{
    BoardProcess board(WithLink(GetParam(), {"--wrong-tid-every", "2"}));
    RawLink link = Connect(board, GetParam());
    for (int i = 1; i <= 4; ++i) {
        auto reply = link.Transact(ReadUnit(0x0100, 1));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->unit, Registers({0x0100}));
        // Counting from 1 matches the board's count of replies: 2 and 4 carry a foreign
        // identifier, 1 and 3 the right one. The data is right in all four, so the identifier is
        // the one sign of the fault.
        if (i % 2 == 0)
            EXPECT_NE(reply->tid, link.LastTid()) << "reply " << i;
        else
            EXPECT_EQ(reply->tid, link.LastTid()) << "reply " << i;
    }
}

TEST_P(TcpBoard, ClosesAStreamThatCannotBeFramedAndTakesTheNext)
{
    BoardProcess board(WithLink(GetParam(), {}));
    RawLink link = Connect(board, GetParam());
    link.SendBytes({0x00, 0x01, 0x00, 0x05, 0x00, 0x06, 0x01, 0x04, 0x00, 0x00, 0x00, 0x01}); // protocol 5
    // The header names a protocol other than 0, so the board drops the connection and does not
    // look for a later frame in the same stream.
    EXPECT_TRUE(link.WaitClosed(10s));
    RawLink next = Connect(board, GetParam());
    // A request in two pieces is one request.
    next.SendBytes({0x12, 0x34, 0x00, 0x00});
    // The first piece stops before the length field, so the board cannot yet know how much is to
    // come and has to keep the four bytes until the rest arrives.
    next.SendBytes({0x00, 0x06, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01});
    auto reply = next.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->tid, 0x1234);
    EXPECT_EQ(reply->unit, Registers({0x0100}));

    // The unit identifier is not examined on TCP, and comes back as sent.
    auto other = next.Transact({0xFF, 0x04, 0x01, 0x00, 0x00, 0x01});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->unit, Bytes({0xFF, 0x04, 0x02, 0x01, 0x00}));
}

// Boards of one set are as separate as boards in processes of their own:
// ports, registers, downloads, flash and summaries, served side by side.
TEST(BoardSet, EachBoardHasItsOwnPortStateFlashAndSummary)
{
    const std::string dump = TempPath("flash.bin");
    const std::string json = TempPath("summary.json");
    BoardProcess board({"--tcp", "127.0.0.1:0", "--boards", "3", "--dump-flash", dump, "--summary-json", json});
    ASSERT_EQ(board.Boards(), 3u);
    std::vector<RawLink> links;
    for (size_t i = 0; i < 3; ++i) {
        // rfind with position 0 can match at the start alone, which makes this a test for a
        // prefix.
        EXPECT_EQ(board.FirstLine(i).rfind("tcp: 127.0.0.1:", 0), 0u) << board.FirstLine(i);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(board.TcpPort(i), board.TcpPort(j));
        links.push_back(RawLink::ConnectTcp(board.TcpPort(i)));
    }
    // All boards are written before any is read. If they shared registers, every read below would
    // show the last value, 0xB002.
    for (uint16_t i = 0; i < 3; ++i)
        ASSERT_TRUE(links[i].Transact(WriteUnit(0x2000, static_cast<uint16_t>(0xB000 + i))));
    for (uint16_t i = 0; i < 3; ++i) {
        auto read = links[i].Transact(ReadUnit(0x2000, 1));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->unit, Registers({static_cast<uint16_t>(0xB000 + i)})) << "board " << i + 1;
    }

    // Boards 1 and 3 take different images, block by block in turn, both
    // connections open at once; board 2 takes none.
    const Bytes images[2] = {MakeImage(1064, 0x420, "CORVANE1"), MakeImage(1500, 0x420, "CORVANE1")};
    // Pointers pick boards 1 and 3 out of links, which no longer grows at this point, so they stay
    // valid.
    RawLink* downloading[2] = {&links[0], &links[2]};
    for (int k = 0; k < 2; ++k) {
        auto start = downloading[k]->Transact(
            StartUnit(static_cast<uint32_t>(images[k].size()), ReferenceCrc16(images[k])));
        ASSERT_TRUE(start && start->unit == Bytes({0x01, 0x16}));
    }
    // The longer image sets the number of rounds: offsets 0, 400, 800 and 1200. The 1064 bytes of
    // the first image are done after 800, so its board is skipped in the last round.
    for (size_t offset = 0; offset < images[1].size(); offset += 400)
        for (int k = 0; k < 2; ++k) {
            if (offset >= images[k].size())
                continue;
            const size_t n = std::min<size_t>(400, images[k].size() - offset);
            auto ack = downloading[k]->Transact(
                BlockUnit(0x4000 + static_cast<uint32_t>(offset), images[k].data() + offset, n));
            ASSERT_TRUE(ack && ack->unit == Bytes({0x01, 0x17})) << "board " << 2 * k + 1 << " at " << offset;
        }
    for (int k = 0; k < 2; ++k) {
        auto end = downloading[k]->Transact({0x01, 0x18});
        ASSERT_TRUE(end);
        EXPECT_EQ(end->unit, Bytes({0x01, 0x18, 0x00}));
    }

    ASSERT_EQ(board.Stop(), 0);
    ExpectFlashHolds(TempPath("flash-1.bin"), images[0], 0x4000);
    ExpectFlashHolds(TempPath("flash-3.bin"), images[1], 0x4000);
    // With an empty image this demands that the whole flash of board 2 is erased: nothing of its
    // neighbours' downloads may have reached it.
    ExpectFlashHolds(TempPath("flash-2.bin"), {}, 0x4000);
    const char* completed[] = {"\"completed\": 1", "\"completed\": 0", "\"completed\": 1"};
    for (int i = 0; i < 3; ++i) {
        const Bytes summary = ReadFile(TempPath("summary-" + std::to_string(i + 1) + ".json"));
        const std::string text(summary.begin(), summary.end());
        EXPECT_NE(text.find(completed[i]), std::string::npos) << "board " << i + 1 << ": " << text;
        // The single write from the start of the test is counted once for each board, including
        // the one without a download.
        EXPECT_NE(text.find("\"0x06\": 1"), std::string::npos) << "board " << i + 1 << ": " << text;
    }
    // Each summary on standard output under its board's link, in order.
    size_t at = 0;
    // Each search starts where the previous match was found, so the summaries must follow one
    // another in board order.
    for (size_t i = 0; i < 3; ++i) {
        at = board.Output().find("board " + std::to_string(i + 1) + ", tcp: 127.0.0.1:" +
                                     std::to_string(board.TcpPort(i)) + "\nsummary:\n",
                                 at);
        EXPECT_NE(at, std::string::npos) << board.Output();
    }
}

// One loop serves the set, yet a reply held back on one board holds up no
// other: the faults, here a delay, go to the boards --faulty-boards names.
TEST(BoardSet, ADelayedReplyHoldsUpOnlyItsOwnBoard)
{
    BoardProcess board({"--tcp", "127.0.0.1:0", "--boards", "2", "--delay", "5000", "--faulty-boards", "1"});
    // TcpPort counts from 0 while --faulty-boards counts from 1: index 0 is board 1, the delayed
    // one.
    RawLink slow = RawLink::ConnectTcp(board.TcpPort(0));
    RawLink quick = RawLink::ConnectTcp(board.TcpPort(1));
    slow.SendUnit(ReadUnit(0x0100, 1));
    // Two full exchanges on board 2 take place while the reply of board 1 is still held back.
    for (uint16_t address : {0x0200, 0x0300}) {
        auto reply = quick.Transact(ReadUnit(address, 1));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->unit, Registers({address}));
    }
    // A wait of 0 ms takes just what has already arrived, which must be nothing.
    EXPECT_TRUE(slow.ReadBytes(1, 0ms).empty()) << "board 1 answered before its delay";
    auto late = slow.ReadReply(30s);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->unit, Registers({0x0100}));
    ASSERT_EQ(board.Stop(), 0);
    const std::string& out = board.Output();
    const size_t second = out.find("board 2, tcp:");
    ASSERT_NE(second, std::string::npos) << out;
    // rfind finds a match at or before the heading of board 2, thus in the summary of board 1;
    // find, in the next check, looks from that heading on. The comma keeps "delayed 1" from
    // matching a longer number such as 10.
    EXPECT_NE(out.rfind("delayed 1,", second), std::string::npos) << out;
    EXPECT_NE(out.find("delayed 0,", second), std::string::npos) << out;
}

// --exit-after-frames ends each board as it would end a process of its
// own; the process ends when every board has.
TEST(BoardSet, EndsEachBoardAfterItsFramesAndExitsWhenAllHave)
{
    BoardProcess board({"--tcp", "127.0.0.1:0", "--boards", "2", "--exit-after-frames", "1"});
    RawLink first = RawLink::ConnectTcp(board.TcpPort(0));
    ASSERT_TRUE(first.Transact(ReadUnit(0x10, 1)));
    // Board 1 must have closed its connection before board 2 is used at all, which shows that its
    // end did not take the process with it.
    EXPECT_TRUE(first.WaitClosed(10s));
    RawLink second = RawLink::ConnectTcp(board.TcpPort(1));
    ASSERT_TRUE(second.Transact(ReadUnit(0x20, 1))) << "board 2 still serves";
    EXPECT_EQ(board.WaitExit(30s), 0);
    const std::string& out = board.Output();
    const size_t secondAt = out.find("board 2, tcp:");
    ASSERT_NE(secondAt, std::string::npos) << out;
    // The two searches go in opposite directions from the heading of board 2, so each board must
    // have its own count of one read.
    EXPECT_NE(out.rfind("requests: 0x04 x1\n", secondAt), std::string::npos) << out;
    EXPECT_NE(out.find("requests: 0x04 x1\n", secondAt), std::string::npos) << out;
}
