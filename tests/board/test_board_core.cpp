// The board's logic without a link: its request receivers, its model and its
// command line, fed bytes framed by the raw client's own helpers.
#include "RawClient.h"

#include "tools/board/BoardModel.h"
#include "tools/board/BoardOptions.h"
#include "tools/board/RequestParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace rawtest;
using board::BoardConfig;
using board::BoardModel;
using board::BoardStats;
using board::ReplyUnit;
using board::Request;
using board::RtuRequestParser;
using board::TcpRequestParser;

namespace {

// Joins frames and fragments without separators, as they would follow each other on a line.
Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the stream in chunks of the given size; collects the units that come out.
std::vector<Bytes> ParseRtu(RtuRequestParser& parser, const Bytes& stream, size_t chunk, bool quietAtEnd = false)
{
    std::vector<Bytes> units;
    Request request;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(chunk, stream.size() - at);
        size_t fed = 0;
        // Push may take fewer bytes than it is offered and returns the number taken. The rest is
        // offered again after Next has taken out the finished requests, and the units are copied
        // at once, before the parser is fed again.
        while (fed < n) {
            fed += parser.Push(stream.data() + at + fed, n - fed);
            while (parser.Next(request))
                units.emplace_back(request.pUnit, request.pUnit + request.nUnit);
        }
        at += n;
    }
    // Silence is signalled once, after the whole stream, so frames still waiting for bytes are
    // given up only when the caller asks for it.
    if (quietAtEnd)
        while (parser.NextAfterSilence(request))
            units.emplace_back(request.pUnit, request.pUnit + request.nUnit);
    return units;
}

// Built separately from RawLink::SendUnit because the parser tests have no link and choose the
// transaction identifier themselves.
Bytes TcpFrame(uint16_t tid, const Bytes& unit)
{
    Bytes frame{static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), 0, 0, static_cast<uint8_t>(unit.size() >> 8),
                static_cast<uint8_t>(unit.size())};
    frame.insert(frame.end(), unit.begin(), unit.end());
    return frame;
}

// 400 bytes is the longest block the parsers are given as valid; 401 is refused further down.
const Bytes kBlockData = MakeImage(400, 0, "");

// Lists units without framing, so the same set serves the RTU and the TCP parser. The second block
// starts at 0x4190, which is 0x4000 + 400, directly behind the first.
std::vector<Bytes> EveryKindOfRequest()
{
    return {
        {0x01, 0x13},
        {0x01, 0xA2, 0x01},
        StartUnit(1000, 0xABCD),
        BlockUnit(0x4000, kBlockData.data(), 400),
        BlockUnit(0x4190, kBlockData.data(), 8),
        {0x01, 0x18},
        {0x01, 0x19},
        ReadUnit(0x0005, 10),
        WriteUnit(0x0007, 0x0008),
        {0x01, 0x03, 0x00, 0x00, 0x00, 0x01},                   // not served: its end comes from its CRC
        {0x01, 0x10, 0x00, 0x01, 0x00, 0x01, 0x02, 0xAB, 0xCD}, // likewise
    };
}

} // namespace

// Compares with fixed bytes, so the reference CRC and its byte order are checked before the other
// tests rely on them.
TEST(RawClient, FramesTheKnownModbusVector)
{
    EXPECT_EQ(RtuFrame({0x01, 0x04, 0x00, 0x01, 0x00, 0x01}), Bytes({0x01, 0x04, 0x00, 0x01, 0x00, 0x01, 0x60, 0x0A}));
}

TEST(RtuRequestParser, FindsEveryRequestHoweverTheBytesArrive)
{
    std::vector<Bytes> frames;
    for (const Bytes& unit : EveryKindOfRequest())
        frames.push_back(RtuFrame(unit));
    const Bytes stream = Concat(frames);
    // Small odd sizes cut frames at changing places, in headers, data and CRC, while the last size
    // delivers everything at once. The result must be the same for each, with nothing counted as
    // bad and nothing left in the buffer.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, stream.size()}) {
        RtuRequestParser parser;
        EXPECT_EQ(ParseRtu(parser, stream, chunk), EveryKindOfRequest()) << "chunks of " << chunk;
        EXPECT_EQ(parser.nBadCrc, 0u);
        EXPECT_EQ(parser.Held(), 0u);
    }
}

TEST(RtuRequestParser, FindsTheRequestAfterWhatCannotBeOne)
{
    Bytes badCrc = RtuFrame(ReadUnit(0x0005, 1));
    // One flipped bit in the last byte is enough to make the CRC wrong while the length still
    // fits.
    badCrc.back() ^= 0x01;
    const struct {
        const char* what;
        Bytes before;
    } cases[] = {
        {"noise", {0x00, 0xFF, 0x7E, 0x55}},
        {"a frame with a bad CRC", badCrc},
        {"a block header announcing 401 bytes", {0x01, 0x17, 0x00, 0x00, 0x40, 0x00, 0x01, 0x91}},
        {"a frame for unit 2", RtuFrame({0x02, 0x04, 0x00, 0x00, 0x00, 0x01})},
        {"a lone address byte", {0x01}},
    };
    const Bytes wanted = ReadUnit(0x0100, 2);
    for (const auto& c : cases) {
        // Byte by byte, the parser has to decide on incomplete input; with 512 the rubbish and the
        // request arrive in one piece. Either way exactly one unit may come out, so the rubbish
        // must neither hide the request nor yield one itself.
        for (size_t chunk : {size_t{1}, size_t{512}}) {
            RtuRequestParser parser;
            const auto units = ParseRtu(parser, Concat({c.before, RtuFrame(wanted)}), chunk);
            ASSERT_EQ(units.size(), 1u) << c.what << ", chunks of " << chunk;
            EXPECT_EQ(units[0], wanted) << c.what;
        }
    }
}

TEST(RtuRequestParser, GivesUpAPartialFrameWhenTheLineGoesQuiet)
{
    // The header promises 400 data bytes, so the request behind it is held
    // back until silence shows that the promise will not be kept.
    const Bytes wanted = {0x01, 0x13};
    // The length field 01 90 is valid, so the parser cannot reject the header at once. The four
    // bytes of the real request look like the start of its data.
    const Bytes stream = Concat({{0x01, 0x17, 0x00, 0x00, 0x40, 0x00, 0x01, 0x90}, RtuFrame(wanted)});
    RtuRequestParser parser;
    EXPECT_TRUE(ParseRtu(parser, stream, stream.size()).empty());
    Request request;
    ASSERT_TRUE(parser.NextAfterSilence(request));
    EXPECT_EQ(Bytes(request.pUnit, request.pUnit + request.nUnit), wanted);
    // A second call finds nothing more: the dropped header and the request taken out leave the
    // buffer empty.
    EXPECT_FALSE(parser.NextAfterSilence(request));
    EXPECT_EQ(parser.Held(), 0u);

    // A lone piece of a frame leaves nothing behind to spoil the next one.
    const Bytes start = RtuFrame(StartUnit(1000, 0xABCD));
    // Five of the ten bytes of a start frame, followed by silence, must yield nothing. The same
    // parser is then used again to show that the remains were dropped.
    EXPECT_TRUE(ParseRtu(parser, Bytes(start.begin(), start.begin() + 5), 5, true).empty());
    EXPECT_EQ(ParseRtu(parser, RtuFrame(wanted), 64), std::vector<Bytes>{wanted});
}

TEST(TcpRequestParser, FramesRequestsByTheirHeaderLength)
{
    const std::vector<Bytes> units = EveryKindOfRequest();
    Bytes stream;
    for (size_t i = 0; i < units.size(); ++i) {
        // Identifiers from 0xFF00 upwards have different high and low bytes, so a swapped or
        // truncated identifier would be noticed.
        const Bytes frame = TcpFrame(static_cast<uint16_t>(0xFF00 + i), units[i]);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{13}, stream.size()}) {
        TcpRequestParser parser;
        std::vector<Bytes> got;
        std::vector<uint16_t> tids;
        Request request;
        // The step goes past the end on the last round; n is cut to what is left, so the short
        // last chunk is still fed.
        for (size_t at = 0; at < stream.size(); at += chunk) {
            const size_t n = std::min(chunk, stream.size() - at);
            for (size_t fed = 0; fed < n;) {
                fed += parser.Push(stream.data() + at + fed, n - fed);
                while (parser.Next(request)) {
                    got.emplace_back(request.pUnit, request.pUnit + request.nUnit);
                    tids.push_back(request.wTransactionId);
                }
            }
        }
        EXPECT_EQ(got, units) << "chunks of " << chunk;
        ASSERT_EQ(tids.size(), units.size());
        for (size_t i = 0; i < tids.size(); ++i)
            EXPECT_EQ(tids[i], 0xFF00 + i);
        EXPECT_FALSE(parser.Broken());
    }
}

TEST(TcpRequestParser, BreaksOnAHeaderNoRequestCanHave)
{
    // A unit has at least an address and a function code, so lengths 0 and 1 are too short. The
    // longest is a block of 8 header bytes and 400 data bytes, 408 in all, which makes 409 (01 99)
    // the first length too long.
    const struct {
        const char* what;
        Bytes header;
    } cases[] = {
        {"protocol 1", {0x00, 0x01, 0x00, 0x01, 0x00, 0x02}},
        {"length 0", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"length 1", {0x00, 0x01, 0x00, 0x00, 0x00, 0x01}},
        {"length 409", {0x00, 0x01, 0x00, 0x00, 0x01, 0x99}},
    };
    for (const auto& c : cases) {
        TcpRequestParser parser;
        // The 420 filler bytes would complete even the longest announced frame, so a missing
        // request comes from the header and not from a lack of bytes.
        const Bytes stream = Concat({c.header, Bytes(420, 0x01)});
        parser.Push(stream.data(), stream.size());
        Request request;
        EXPECT_FALSE(parser.Next(request)) << c.what;
        EXPECT_TRUE(parser.Broken()) << c.what;
    }
}

namespace {

// A board at a fixed time, asked one unit at a time.
struct Board {
    // The model is given the stats object next to it, which the tests read afterwards.
    explicit Board(BoardConfig config = {}) : model(config, stats, kStart) {}

    // An empty result means the board stayed silent, which is different from a refusal such as 01
    // AA. Without a time given, the clock stands still at kStart.
    Bytes Ask(const Bytes& unit, uint64_t now = kStart)
    {
        ReplyUnit reply;
        if (!model.Handle(unit.data(), unit.size(), now, reply))
            return {};
        return Bytes(reply.bytes, reply.bytes + reply.nLength);
    }

    // Returns a copy, so a snapshot taken before a request can be compared with the flash after
    // it.
    Bytes Flash(uint32_t address, size_t n) const
    {
        return Bytes(model.Flash() + address, model.Flash() + address + n);
    }

    // Start and every block; the reply to the last step.
    Bytes SendImage(const Bytes& image, uint32_t base)
    {
        // The announced CRC belongs to the image passed in, so the transfer is consistent unless a
        // test builds the start unit itself.
        Bytes reply = Ask(StartUnit(static_cast<uint32_t>(image.size()), ReferenceCrc16(image)));
        if (reply != Bytes({0x01, 0x16}))
            return reply;
        // An image of 1064 bytes goes out as 400, 400 and 264. The loop stops at the first block
        // that is not acknowledged and hands back that reply; the end request 01 18 is left to the
        // caller.
        for (size_t at = 0; at < image.size(); at += 400) {
            const size_t n = std::min<size_t>(400, image.size() - at);
            reply = Ask(BlockUnit(base + static_cast<uint32_t>(at), image.data() + at, n));
            if (reply != Bytes({0x01, 0x17}))
                break;
        }
        return reply;
    }

    static constexpr uint64_t kStart = 1'000'000;
    // Has to stay above model: members are constructed in order of declaration, and the model's
    // constructor receives stats.
    BoardStats stats;
    BoardModel model;
};

// The reply to 01 13: size and CRC of the firmware held. Tests expect size 0 and CRC 0xFFFF when
// no download has been completed.
Bytes InfoReply(uint32_t size, uint16_t crc)
{
    Bytes unit{0x01, 0x13};
    const Bytes s = Be32(size);
    unit.insert(unit.end(), s.begin(), s.end());
    unit.push_back(static_cast<uint8_t>(crc >> 8));
    unit.push_back(static_cast<uint8_t>(crc));
    return unit;
}

// The two replies most block tests look for: block taken, and request refused.
const Bytes kAck17 = {0x01, 0x17};
const Bytes kRejected = {0x01, 0xAA};

} // namespace

TEST(BoardModel, ChecksTheDeviceNameInTheWindowOfTheImagesBase)
{
    // The name is looked for at 0x411 in an image for 0x2000 and at 0x420 in one for 0x4000 or
    // 0x10000. The failing rows change one thing each: another name, a board name that is only the
    // beginning of the image's, the offset of another base, or base 0x8000, which has no match at
    // either status 0 row.
    const struct {
        uint32_t base;
        size_t nameOffset;
        const char* boardName;
        const char* imageName;
        uint8_t status;
    } cases[] = {
        {0x2000, 0x411, "CORVANE1", "CORVANE1", 0},  {0x4000, 0x420, "CORVANE1", "CORVANE1", 0},
        {0x10000, 0x420, "CORVANE1", "CORVANE1", 0}, {0x4000, 0x420, "CORV_TH2", "CORV_TH2", 0},
        {0x4000, 0x420, "CORVANE", "CORVANE", 0},    {0x4000, 0x420, "CORVANE1", "CORVANE2", 1},
        {0x4000, 0x420, "CORVANE", "CORVANE1", 1},   {0x2000, 0x420, "CORVANE1", "CORVANE1", 1},
        {0x4000, 0x411, "CORVANE1", "CORVANE1", 1},  {0x8000, 0x420, "CORVANE1", "CORVANE1", 1},
    };
    for (const auto& c : cases) {
        BoardConfig config;
        std::strcpy(config.szName, c.boardName);
        Board board(config);
        // 1064 is 0x428, so a name at 0x420 fills exactly the last eight bytes of the image.
        const Bytes image = MakeImage(1064, c.nameOffset, c.imageName);
        ASSERT_EQ(board.SendImage(image, c.base), kAck17);
        EXPECT_EQ(board.Ask({0x01, 0x18}), Bytes({0x01, 0x18, c.status}))
            << c.imageName << " at 0x" << std::hex << c.nameOffset << " of an image at 0x" << c.base;
        // The blocks are in flash whatever the verdict; status 1 only keeps the image from being
        // counted as the firmware held.
        EXPECT_EQ(board.Flash(c.base, image.size()), image);
        const Bytes held = c.status == 0 ? InfoReply(1064, ReferenceCrc16(image)) : InfoReply(0, 0xFFFF);
        EXPECT_EQ(board.Ask({0x01, 0x13}), held) << "only a completed download changes the firmware held";
    }
}

// The firmware held after a completed download is what the flash holds: the
// image as sent, or with its first byte flipped when the board is told to
// corrupt it, which the end reply does not show.
TEST(BoardModel, HoldsTheCrcOfWhatItsFlashHoldsAfterTheEnd)
{
    const Bytes image = MakeImage(1064, 0x420, "CORVANE1");
    Bytes flipped = image;
    flipped[0] ^= 0xFF;
    const struct {
        bool bCorrupt;
        // A reference to one of the two images above, which must outlive the table.
        const Bytes& held;
    } cases[] = {{false, image}, {true, flipped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bCorrupt ? "corrupted after the end" : "as sent");
        BoardConfig config;
        config.bCorruptAfterEnd = c.bCorrupt;
        Board board(config);
        ASSERT_EQ(board.SendImage(image, 0x4000), kAck17);
        EXPECT_EQ(board.Ask({0x01, 0x18}), Bytes({0x01, 0x18, 0x00}));
        // Flash, information reply and statistics are compared with the same expected image, so
        // none of them can keep the CRC announced at the start after the byte was flipped.
        EXPECT_EQ(board.Flash(0x4000, image.size()), c.held);
        EXPECT_EQ(board.Ask({0x01, 0x13}), InfoReply(1064, ReferenceCrc16(c.held)));
        EXPECT_EQ(board.stats.wFirmwareCrc, ReferenceCrc16(c.held));
        EXPECT_EQ(board.stats.faults.nFlashCorruptions, c.bCorrupt ? 1u : 0u);
    }
}

TEST(BoardModel, RefusesBlocksThatBreakTheDownload)
{
    const Bytes image = MakeImage(1064, 0x420, "CORVANE1");
    const Bytes start = StartUnit(1064, ReferenceCrc16(image));
    const Bytes first = BlockUnit(0x4000, image.data(), 400);
    // The units in before bring the board into the state in which the block is wrong. 0xFFF00 +
    // 400 runs past a flash of 0x100000 bytes, and 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a
    // check that simply adds in 32 bits would let that block through.
    const struct {
        const char* what;
        std::vector<Bytes> before;
        Bytes block;
    } cases[] = {
        {"a block before any start", {}, first},
        {"a zero-length block", {start}, BlockUnit(0x4000, image.data(), 0)},
        {"a block that does not follow the previous", {start, first}, BlockUnit(0x4000 + 408, image.data(), 400)},
        {"a block across the end of flash", {start}, BlockUnit(0xFFF00, image.data(), 400)},
        {"a block wholly past the flash", {start}, BlockUnit(0xFFFFFFF0, image.data(), 16)},
        {"a block beyond the announced size", {StartUnit(8, 0)}, BlockUnit(0x4000, image.data(), 16)},
        {"a block after the end", {start, first, {0x01, 0x18}}, BlockUnit(0x4000 + 400, image.data(), 8)},
    };
    for (const auto& c : cases) {
        Board board;
        for (const Bytes& unit : c.before)
            board.Ask(unit);
        // The whole flash is compared, since a refused block might have been written somewhere
        // other than at its address.
        const Bytes flashBefore = board.Flash(0, board::FLASH_SIZE);
        EXPECT_EQ(board.Ask(c.block), kRejected) << c.what;
        EXPECT_EQ(board.Flash(0, board::FLASH_SIZE), flashBefore) << c.what << " was written";
        // This block would be acceptable as the first one after a start, so its refusal shows that
        // the mistake ended the download and a new start is needed.
        EXPECT_EQ(board.Ask(BlockUnit(0x4000, image.data(), 8)), kRejected) << "the download is over after " << c.what;
    }
}

TEST(BoardModel, EndsOnlyAWholeImageWithItsAnnouncedCrc)
{
    const Bytes image = MakeImage(1064, 0x420, "CORVANE1");
    {
        Board board;
        // Only 400 of the 1064 announced bytes are sent before the end request.
        board.Ask(StartUnit(1064, ReferenceCrc16(image)));
        board.Ask(BlockUnit(0x4000, image.data(), 400));
        EXPECT_EQ(board.Ask({0x01, 0x18}), kRejected) << "bytes missing";
    }
    {
        Board board;
        // All blocks arrive intact and only the announced CRC is off by one bit, so the refusal
        // can come from nothing but the comparison at the end.
        board.Ask(StartUnit(1064, static_cast<uint16_t>(ReferenceCrc16(image) ^ 1)));
        for (size_t at = 0; at < image.size(); at += 400)
            board.Ask(BlockUnit(0x4000 + static_cast<uint32_t>(at), image.data() + at, std::min<size_t>(400, 1064 - at)));
        EXPECT_EQ(board.Ask({0x01, 0x18}), kRejected) << "CRC differs";
        EXPECT_EQ(board.Ask({0x01, 0x13}), InfoReply(0, 0xFFFF));
    }
    {
        Board board;
        EXPECT_EQ(board.Ask({0x01, 0x18}), kRejected) << "nothing started";
        EXPECT_EQ(board.Ask(StartUnit(0, 0xFFFF)), kRejected) << "empty image";
        // 0x100001 is one byte more than the flash holds.
        EXPECT_EQ(board.Ask(StartUnit(0x100001, 0)), kRejected) << "larger than the flash";
    }
    {
        // A block sent again, as after a lost acknowledgement, is taken again.
        Board board;
        board.Ask(StartUnit(1064, ReferenceCrc16(image)));
        for (size_t at = 0; at < image.size(); at += 400) {
            const Bytes block = BlockUnit(0x4000 + static_cast<uint32_t>(at), image.data() + at,
                                          std::min<size_t>(400, 1064 - at));
            // The repeat must be acknowledged without being counted again: if it added to the
            // bytes received, the total would pass 1064 and the end request would fail.
            EXPECT_EQ(board.Ask(block), kAck17);
            EXPECT_EQ(board.Ask(block), kAck17);
        }
        EXPECT_EQ(board.Ask({0x01, 0x18}), Bytes({0x01, 0x18, 0x00}));
    }
}

TEST(BoardModel, ServesRegistersAndRefusesWhatItCannot)
{
    Board board;
    // An untouched register reads as its own address, so 0x1230 returns 12 30. After the write
    // only 0x1231 has changed.
    EXPECT_EQ(board.Ask(ReadUnit(0x1230, 2)), Bytes({0x01, 0x04, 0x04, 0x12, 0x30, 0x12, 0x31}));
    EXPECT_EQ(board.Ask(WriteUnit(0x1231, 0xCAFE)), WriteUnit(0x1231, 0xCAFE));
    EXPECT_EQ(board.Ask(ReadUnit(0x1230, 2)), Bytes({0x01, 0x04, 0x04, 0x12, 0x30, 0xCA, 0xFE}));

    // An exception reply is the function code with its high bit set and a reason: 1 for an unknown
    // function, 2 for a bad address, 3 for a bad quantity or length. Three registers from 0xFFFE
    // would need address 0x10000, and 126 is one more than a read may ask for. An empty reply
    // means the board must say nothing.
    const struct {
        const char* what;
        Bytes request;
        Bytes reply;
    } cases[] = {
        {"past the end", ReadUnit(0xFFFE, 3), {0x01, 0x84, 0x02}},
        {"quantity 0", ReadUnit(0x0010, 0), {0x01, 0x84, 0x03}},
        {"quantity 126", ReadUnit(0x0010, 126), {0x01, 0x84, 0x03}},
        {"a write to a live register", WriteUnit(board::REG_SECONDS, 5), {0x01, 0x86, 0x02}},
        {"a short read", {0x01, 0x04, 0x00, 0x00, 0x00}, {0x01, 0x84, 0x03}},
        {"an unknown function", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, {0x01, 0x83, 0x01}},
        {"an exception code as request", {0x01, 0x84, 0x02}, {}},
        {"a code only the board sends", {0x01, 0x12}, {0x01, 0x92, 0x01}},
        {"a block too short for its header", {0x01, 0x17, 0x00}, {}},
        {"a boot-loader answer to the application", {0x01, 0xA2, 0x01}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(board.Ask(c.request), c.reply) << c.what;
}

TEST(BoardModel, LiveRegistersFollowReadsAndTime)
{
    Board board;
    const uint64_t t = Board::kStart + 150'250; // 150.25 s in: the wave is on its way down, at 2000 - 1502
    // Register 0 counts the reads, register 1 the full seconds, and register 2 follows the wave:
    // 2000 - 1502 = 498, which is 01 F2.
    EXPECT_EQ(board.Ask(ReadUnit(0, 3), t), Bytes({0x01, 0x04, 0x06, 0x00, 0x01, 0x00, 150, 0x01, 0xF2}));
    // One second and one read later, both counters have gone up by one.
    EXPECT_EQ(board.Ask(ReadUnit(0, 2), t + 1000), Bytes({0x01, 0x04, 0x04, 0x00, 0x02, 0x00, 151}));
}

TEST(BoardModel, BootLoaderAsksEvery500msUntilAnswered)
{
    BoardConfig config;
    config.bBootLoader = true;
    Board board(config);
    ReplyUnit request;
    const uint64_t t = Board::kStart;
    // The model does no waiting of its own: each call passes the time and learns whether a request
    // is due. A returned request also starts the next period.
    EXPECT_FALSE(board.model.BootRequestDue(t, request)) << "asks only once the link is open";
    board.model.OnLinkOpened(t);
    ASSERT_TRUE(board.model.BootRequestDue(t, request));
    // The request carries the size and CRC of the firmware held, here the values for none.
    EXPECT_EQ(Bytes(request.bytes, request.bytes + request.nLength), Bytes({0x01, 0x12, 0, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_FALSE(board.model.BootRequestDue(t + 499, request));
    EXPECT_EQ(board.model.MsUntilBootRequest(t + 499), 1);
    EXPECT_TRUE(board.model.BootRequestDue(t + 500, request));

    EXPECT_EQ(board.Ask(ReadUnit(0x10, 1), t + 600), Bytes()) << "the boot-loader serves no registers";
    EXPECT_EQ(board.Ask({0x01, 0x13}, t + 600), Bytes()) << "nor anything before its answer";

    EXPECT_EQ(board.Ask({0x01, 0xA2, 0x00}, t + 700), Bytes());
    // Counted from the request at 500, the next would be due at 1000. The answer at 700 moves it
    // to 1200.
    EXPECT_FALSE(board.model.BootRequestDue(t + 1000, request)) << "answer 0 restarts the period";
    EXPECT_TRUE(board.model.BootRequestDue(t + 1200, request));

    EXPECT_EQ(board.Ask({0x01, 0xA2, 0x01}, t + 1300), Bytes());
    EXPECT_FALSE(board.model.BootRequestDue(t + 5000, request));
    // -1 means that no request is planned, so a caller has no time to wait for.
    EXPECT_EQ(board.model.MsUntilBootRequest(t + 5000), -1);
    EXPECT_EQ(board.Ask({0x01, 0x13}, t + 5000), InfoReply(0, 0xFFFF));
    // After answer 1 the board serves the information request and a start, which it ignored
    // before.
    EXPECT_EQ(board.Ask(StartUnit(8, 0), t + 5000), Bytes({0x01, 0x16}));

    // 01 19 ends the download, and the period runs from that moment: 6000 + 500 = 6500.
    EXPECT_EQ(board.Ask({0x01, 0x19}, t + 6000), Bytes({0x01, 0x19}));
    EXPECT_FALSE(board.model.BootRequestDue(t + 6499, request)) << "asks again once the download is over";
    EXPECT_TRUE(board.model.BootRequestDue(t + 6500, request));

    board.model.OnLinkClosed();
    EXPECT_FALSE(board.model.BootRequestDue(t + 9000, request));
}

// A technician may take seconds to answer: the requests repeated meanwhile
// are no debt. The answer is taken whenever it comes, the asking stops, and
// the download is served as after a prompt answer.
TEST(BoardModel, BootLoaderTakesALateAnswer)
{
    BoardConfig config;
    config.bBootLoader = true;
    Board board(config);
    ReplyUnit request;
    const uint64_t t = Board::kStart;
    board.model.OnLinkOpened(t);
    int nAsked = 0;
    // Polls 101 times, every 100 ms from 0 to 10000. Requests fall on 0, 500 and so on up to
    // 10000, which makes 21.
    for (uint64_t ms = 0; ms <= 10'000; ms += 100)
        nAsked += board.model.BootRequestDue(t + ms, request) ? 1 : 0;
    EXPECT_EQ(nAsked, 21) << "every 500 ms for 10 s, the first at once";

    EXPECT_EQ(board.Ask({0x01, 0xA2, 0x01}, t + 10'050), Bytes());
    EXPECT_FALSE(board.model.BootRequestDue(t + 10'500, request));
    EXPECT_EQ(board.Ask(StartUnit(8, 0), t + 10'100), Bytes({0x01, 0x16}));
}

TEST(BoardModel, ExchangeFaultsReplaceTheirReplies)
{
    const Bytes image = MakeImage(1064, 0x420, "CORVANE1");
    {
        BoardConfig config;
        // Blocks are counted from 1, so 2 means the second block received, at offset 400.
        config.nResendBlock = 2;
        Board board(config);
        board.Ask(StartUnit(1064, ReferenceCrc16(image)));
        const Bytes second = BlockUnit(0x4000 + 400, image.data() + 400, 400);
        EXPECT_EQ(board.Ask(BlockUnit(0x4000, image.data(), 400)), kAck17);
        EXPECT_EQ(board.Ask(second), Bytes({0x01, 0x80}));
        EXPECT_EQ(board.Flash(0x4000 + 400, 400), Bytes(400, 0xFF)) << "a block asked for again is not written";
        // The request to resend is made once; the same block is then accepted and the download
        // goes on to a normal end.
        EXPECT_EQ(board.Ask(second), kAck17);
        EXPECT_EQ(board.Ask(BlockUnit(0x4000 + 800, image.data() + 800, 264)), kAck17);
        EXPECT_EQ(board.Ask({0x01, 0x18}), Bytes({0x01, 0x18, 0x00}));
        EXPECT_EQ(board.stats.faults.nResendRequests, 1u);
    }
    {
        BoardConfig config;
        config.bRejectDownload = true;
        Board board(config);
        // Asked twice, because this fault stays on for each start, unlike the verdict below, which
        // is used up by the first.
        EXPECT_EQ(board.Ask(StartUnit(1064, 0)), kRejected);
        EXPECT_EQ(board.Ask(StartUnit(1064, 0)), kRejected);
    }
    {
        BoardConfig config;
        config.nNameVerdict = 5;
        Board board(config);
        EXPECT_EQ(board.Ask(StartUnit(1064, 0)), Bytes({0x01, 0x20, 0x05, 0, 0, 0, 0}));
        // The first start was answered with the verdict and opened no download, so a block has
        // nothing to belong to. The start after it is served normally.
        EXPECT_EQ(board.Ask(BlockUnit(0x4000, image.data(), 8)), kRejected) << "the verdict started nothing";
        EXPECT_EQ(board.Ask(StartUnit(1064, 0)), Bytes({0x01, 0x16}));
    }
}

TEST(BoardOptions, RefusesCommandLinesItCannotServe)
{
    // Some lines are wrong by themselves, such as a name of nine characters or port 65536. Others
    // only fail in combination: two boards from port 65535 would need 65536, and faulty board 3
    // does not exist in a set of two.
    const std::vector<std::vector<const char*>> refused = {
        {"--tcp", "--boot-loader"},       {"--tcp", "--pace"},
        {"--serial", "--tcp"},            {"--close-after-frames", "2"},
        {"--wrong-tid-every", "2"},       {"--name", "CORVANE12"},
        {"--delay", "12ms"},              {"--delay"},
        {"--tcp", "1.2.3:80"},            {"--tcp", "127.0.0.1:65536"},
        {"--name-verdict", "256"},        {"--exit-after-seconds", "0"},
        {"--firmware-base", "0x4000"},    {"--bogus"},
        {"--stale-every", "2"},           {"--cut-every", "half"},
        {"--boards", "2"},                {"--serial", "--boards", "2"},
        {"--tcp", "--boards", "0"},       {"--tcp", "--boards", "1001"},
        {"--tcp", "127.0.0.1:65535", "--boards", "2"},
        {"--tcp", "--faulty-boards", "1"},
        {"--tcp", "--boards", "2", "--faulty-boards", "3"},
        {"--tcp", "--boards", "2", "--faulty-boards", "0"},
        {"--tcp", "--boards", "2", "--faulty-boards", "1,"},
    };
    for (const auto& args : refused) {
        // The first entry stands for the program name, which the parser expects as in main.
        std::vector<const char*> argv{"quillmark-board"};
        argv.insert(argv.end(), args.begin(), args.end());
        board::BoardOptions options;
        std::string error;
        EXPECT_FALSE(board::ParseBoardOptions(static_cast<int>(argv.size()), argv.data(), options, error))
            << args[0] << (args.size() > 1 ? std::string(" ") + args[1] : "");
        // A refusal must come with a message, or the user would not learn what was wrong.
        EXPECT_FALSE(error.empty());
    }
}

TEST(BoardOptions, ReadsLinksNumbersAndNames)
{
    // Adds the program name, requires the parse to succeed and returns the options, so each case
    // below states only its arguments.
    auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "quillmark-board");
        board::BoardOptions options;
        std::string error;
        EXPECT_TRUE(board::ParseBoardOptions(static_cast<int>(args.size()), args.data(), options, error)) << error;
        return options;
    };
    auto plain = parse({});
    EXPECT_EQ(plain.eLink, board::LinkKind::Pty);
    EXPECT_STREQ(plain.board.szName, "CORVANE1");

    // The value of --tcp is optional: the next word starts with dashes, so it is read as an option
    // and the address and port keep their defaults.
    auto tcp = parse({"--tcp", "--name", "CORV_TH2"});
    EXPECT_EQ(tcp.eLink, board::LinkKind::Tcp);
    EXPECT_EQ(tcp.sTcpAddress, "127.0.0.1");
    EXPECT_EQ(tcp.nTcpPort, 502);
    EXPECT_STREQ(tcp.board.szName, "CORV_TH2");

    // Covers both ways to give a value, after "=" or as the next word, and a number in
    // hexadecimal: 0x10 is 16. Zero is accepted for the port and for the split gap.
    auto any = parse({"--tcp=0.0.0.0:0", "--resend-block", "0x10", "--split-gap=0", "--stale-every", "3",
                      "--cut-every=2"});
    EXPECT_EQ(any.faults.nStaleEvery, 3u);
    EXPECT_EQ(any.faults.nCutEvery, 2u);
    EXPECT_EQ(any.sTcpAddress, "0.0.0.0");
    EXPECT_EQ(any.nTcpPort, 0);
    EXPECT_EQ(any.board.nResendBlock, 16u);
    EXPECT_EQ(any.faults.nSplitGapMs, 0u);

    // The faulty boards are named before the number of boards is known, so their range can be
    // checked only after all arguments are read. Their order is kept as given.
    auto set = parse({"--faulty-boards", "3,1", "--tcp", "127.0.0.1:65533", "--boards=3"});
    EXPECT_EQ(set.nBoards, 3u);
    EXPECT_EQ(set.nTcpPort, 65533) << "its boards on 65533 to 65535";
    EXPECT_EQ(set.faultyBoards, std::vector<uint32_t>({3, 1}));
    EXPECT_EQ(tcp.nBoards, 0u) << "one board of the plain server unless asked";

    auto device = parse({"--serial-device", "/dev/ttyUSB0", "--boot-loader", "--pace"});
    EXPECT_EQ(device.eLink, board::LinkKind::SerialDevice);
    EXPECT_EQ(device.sDevice, "/dev/ttyUSB0");
    EXPECT_TRUE(device.board.bBootLoader && device.bPace);
}

TEST(BoardOptions, NumbersEachFileOfASetBeforeItsExtension)
{
    // A single board keeps the path unchanged. Otherwise the number goes before the last dot of
    // the file name: a dot in a directory does not count, a leading dot is no extension, and of
    // "tar.gz" only "gz" is split off.
    const struct {
        const char* path;
        uint32_t board, boards;
        const char* expected;
    } cases[] = {
        {"/tmp/flash.bin", 1, 1, "/tmp/flash.bin"},   {"/tmp/flash.bin", 2, 3, "/tmp/flash-2.bin"},
        {"summary.json", 12, 32, "summary-12.json"},  {"/tmp/a.b/flash", 1, 2, "/tmp/a.b/flash-1"},
        {"/tmp/.flash", 3, 3, "/tmp/.flash-3"},       {"out.tar.gz", 1, 2, "out.tar-1.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(board::BoardFilePath(c.path, c.board, c.boards), c.expected) << c.path << " " << c.board;
}
