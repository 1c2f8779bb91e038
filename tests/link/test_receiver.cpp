// The Modbus TCP reply receiver and the checks every reply handler makes.
#include "LinkTestSupport.h"
#include "ReferenceCrc.h"
#include "link/Crc16.h"
#include "link/Framing.h"
#include "link/ModbusReply.h"
#include "link/RtuReceiver.h"
#include "link/TxRing.h"

#include <gtest/gtest.h>

#include <optional>

using linktest::Bytes;

namespace {

constexpr uint16_t kLastId = 0x1234;

Bytes TcpReply(uint16_t wId, const Bytes& body, uint16_t wProtocol = 0)
{
    Bytes frame(6);
    PutBE16(frame.data(), wId);
    PutBE16(frame.data() + 2, wProtocol);
    PutBE16(frame.data() + 4, static_cast<uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TcpReceiver : public ::testing::Test {
protected:
    // One received block, fed as the LAN worker does: a completed reply ends
    // the block and the bytes after it are dropped.
    std::optional<Bytes> Feed(const Bytes& block)
    {
        for (uint8_t b : block) {
            if (m_rx.FeedByte(b)) {
                EXPECT_LE(m_rx.nBodyCount, RECV_BUFF_SIZE);
                return Bytes(m_rx.nRecvBuff, m_rx.nRecvBuff + m_rx.nBodyCount);
            }
        }
        return std::nullopt;
    }

    // The identifier of the last request, as the run's framing keeps it.
    std::atomic<int32_t> m_awaitedId{kLastId};
    TcpFrameReceiver m_rx{&m_awaitedId};
    const Bytes m_body{0x01, 0x04, 0x02, 0x00, 0x2A};
};

TEST_F(TcpReceiver, ReplySplitOverReceivesIsDeliveredOnce)
{
    const Bytes reply = TcpReply(kLastId, m_body);
    for (size_t nSplit = 1; nSplit < reply.size(); ++nSplit) {
        SCOPED_TRACE(nSplit);
        m_rx.Clear();
        EXPECT_EQ(Feed(Bytes(reply.begin(), reply.begin() + nSplit)), std::nullopt);
        EXPECT_EQ(Feed(Bytes(reply.begin() + nSplit, reply.end())), m_body);
    }

    // One byte per receive: the reply completes at its last byte, not before.
    m_rx.Clear();
    int nDelivered = 0;
    for (size_t i = 0; i < reply.size(); ++i) {
        const auto body = Feed(Bytes{reply[i]});
        if (body) {
            ++nDelivered;
            EXPECT_EQ(i, reply.size() - 1);
            EXPECT_EQ(*body, m_body);
        }
    }
    EXPECT_EQ(nDelivered, 1);
}

TEST_F(TcpReceiver, SecondReplyInOneBlockIsDropped)
{
    const Bytes first{0x01, 0x06, 0x00, 0x10, 0x00, 0x2A};
    const Bytes second{0x01, 0x04, 0x02, 0x11, 0x22};
    EXPECT_EQ(Feed(TcpReply(kLastId, first) + TcpReply(kLastId, second)), first);
    // Nothing of the dropped reply is left behind: the next block stands alone.
    const Bytes third{0x01, 0x04, 0x02, 0x33, 0x44};
    EXPECT_EQ(Feed(TcpReply(kLastId, third)), third);
}

// Bytes that form no header of a late reply are dropped two at a time; a good
// reply after them is still found when it starts on a pair boundary.
TEST_F(TcpReceiver, ResynchronisesAfterBadHeaders)
{
    struct Case {
        const char* szWhat;
        Bytes prefix;
        bool bFound;
        bool bNextFound;
    };
    const Case cases[] = {
        {"nothing before", {}, true, true},
        {"one wrong identifier", {0x00, 0x07}, true, true},
        {"several wrong pairs", {0xAB, 0xCD, 0x00, 0x00, 0x12, 0x00}, true, true},
        {"wrong protocol identifier", {0x12, 0x34, 0x00, 0x01}, true, true},
        {"length 0", {0x12, 0x34, 0x00, 0x00, 0x00, 0x00}, true, true},
        {"length 2049", {0x12, 0x34, 0x00, 0x00, 0x08, 0x01}, true, true},
        {"length 65535", {0x12, 0x34, 0x00, 0x00, 0xFF, 0xFF}, true, true},
        {"other identifier, length 1: no late reply", {0x00, 0x07, 0x00, 0x00, 0x00, 0x01}, true, true},
        {"other identifier, length 2049: no late reply", {0x00, 0x07, 0x00, 0x00, 0x08, 0x01}, true, true},
        // Out of step, 34 00 | 00 00 | 05 01 reads as the header of a late
        // reply of 1281 bytes, which takes the next reply with it.
        {"one stray byte: pairs no longer line up", {0x99}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        m_rx.Clear();
        const auto body = Feed(c.prefix + TcpReply(kLastId, m_body));
        if (c.bFound)
            EXPECT_EQ(body, m_body);
        else
            EXPECT_EQ(body, std::nullopt);
        const auto next = Feed(TcpReply(kLastId, m_body));
        if (c.bNextFound)
            EXPECT_EQ(next, m_body);
        else
            EXPECT_EQ(next, std::nullopt);
    }
}

// A reply that came after its time carries an older identifier: it is skipped
// whole by its length, whatever its length and however the blocks cut it, and
// the awaited reply behind it is taken.
TEST_F(TcpReceiver, LateReplyIsSkippedWhole)
{
    const Bytes oddBody{0x01, 0x04, 0x02, 0x00, 0x29};      // 5 bytes: pairs would slip by one
    const Bytes evenBody{0x01, 0x06, 0x00, 0x10, 0x00, 0x2A}; // 6 bytes
    const Bytes shortest{0x01, 0x84};                         // length 2
    const Bytes late = TcpReply(kLastId - 1, oddBody);
    struct Case {
        const char* szWhat;
        std::vector<Bytes> blocks;
    };
    const Case cases[] = {
        {"odd length, same block", {late + TcpReply(kLastId, m_body)}},
        {"even length, same block", {TcpReply(kLastId - 1, evenBody) + TcpReply(kLastId, m_body)}},
        {"length 2", {TcpReply(0xFFFF, shortest) + TcpReply(kLastId, m_body)}},
        {"late reply alone, then the reply", {late, TcpReply(kLastId, m_body)}},
        {"cut inside the header", {Bytes(late.begin(), late.begin() + 3), Bytes(late.begin() + 3, late.end()) + TcpReply(kLastId, m_body)}},
        {"cut inside the body", {Bytes(late.begin(), late.begin() + 8), Bytes(late.begin() + 8, late.end()) + TcpReply(kLastId, m_body)}},
        {"two late replies", {late + TcpReply(kLastId - 2, evenBody), TcpReply(kLastId, m_body)}},
        {"garbage pair, then a late reply", {Bytes{0xEE, 0xEE} + late + TcpReply(kLastId, m_body)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        m_rx.Clear();
        std::optional<Bytes> body;
        for (const Bytes& block : c.blocks) {
            EXPECT_EQ(body, std::nullopt) << "delivered before the last block";
            body = Feed(block);
        }
        EXPECT_EQ(body, m_body);
        EXPECT_GE(m_rx.nSkippedReplies, 1);
    }
}

// The run as the register exchange sees it: request after request, each
// reply but the first preceded by a stale copy of the one before (odd
// length), and every reply is still taken.
TEST_F(TcpReceiver, StaleCopyBeforeEveryReplyCostsNothing)
{
    const Bytes oddBody{0x01, 0x04, 0x02, 0x00, 0x29};
    int nDelivered = 0;
    for (uint16_t wId = 100; wId < 109; ++wId) {
        m_awaitedId.store(wId);
        const Bytes reply = TcpReply(wId, oddBody);
        const Bytes block = wId == 100 ? reply : TcpReply(wId - 1, oddBody) + reply;
        if (Feed(block) == oddBody)
            ++nDelivered;
    }
    EXPECT_EQ(nDelivered, 9);
    EXPECT_EQ(m_rx.nSkippedReplies, 8);
}

TEST_F(TcpReceiver, BodyOfExactlyTheBufferSizeIsDelivered)
{
    Bytes body(RECV_BUFF_SIZE);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i ^ (i >> 8));
    EXPECT_EQ(Feed(TcpReply(kLastId, body)), body);
}

// The reply to the frame just encoded carries its identifier and is taken,
// by the receiver of the same run's framing.
TEST_F(TcpReceiver, ReplyToTheFrameJustSentIsAccepted)
{
    CLinkFraming framing([](uint8_t) { return 0; });
    framing.Begin(FRAME_MODE_TCP);
    framing.SetNextTransactionId(700);
    TxRing ring;
    ring.Reset();
    const uint8_t unit[] = {0x01, 0x04, 0x00, 0x01, 0x00, 0x01};
    framing.Encode(ring, unit, sizeof unit);
    uint8_t sent[TX_RING_SIZE];
    ASSERT_EQ(DrainTxRing(ring, sent), 12);
    EXPECT_EQ(GetBE16(sent), 700);

    bool bReplied = false;
    for (uint8_t b : TcpReply(GetBE16(sent), m_body))
        bReplied = framing.FeedByte(b);
    ASSERT_TRUE(bReplied);
    const Bytes body(framing.Reply(), framing.Reply() + framing.ReplyLength());
    ASSERT_EQ(body, m_body);
    ReplyView view;
    ASSERT_EQ(framing.CheckReply(view), ReplyCheck::Accepted);
    EXPECT_EQ(view.byFunction, 0x04);
    EXPECT_EQ(Bytes(view.pData, view.pData + view.nData), (Bytes{0x02, 0x00, 0x2A}));
}

class ReplyChecks : public ::testing::Test {
protected:
    ReplyCheck Check(const Bytes& frame, ReplyView& view)
    {
        // An exact-size copy, so that a read past the frame is an error under ASan.
        Bytes copy(frame);
        const ReplyCheck result = CheckReply(m_byMode, copy.data(), static_cast<int>(copy.size()), view);
        if (result == ReplyCheck::Accepted) {
            EXPECT_GE(view.pData, copy.data());
            EXPECT_LE(view.pData + view.nData, copy.data() + copy.size());
            view.pData = frame.data() + (view.pData - copy.data());
        }
        return result;
    }

    const Bytes m_goodRtu{0x01, 0x06, 0x00, 0x10, 0x00, 0x2A, 0x09, 0xD0};
    uint8_t m_byMode = FRAME_MODE_NONE;
};

TEST_F(ReplyChecks, GoodRtuReplyGivesFunctionAndData)
{
    m_byMode = FRAME_MODE_RTU;
    ReplyView view;
    ASSERT_EQ(Check(m_goodRtu, view), ReplyCheck::Accepted);
    EXPECT_EQ(view.byFunction, 0x06);
    EXPECT_EQ(Bytes(view.pData, view.pData + view.nData), (Bytes{0x00, 0x10, 0x00, 0x2A}));
}

// Any one corrupted bit is a CRC error, reported for that frame alone; the
// next good reply is accepted as usual.
TEST_F(ReplyChecks, CorruptedRtuReplyIsCrcErrorThenNextGoodOneAccepted)
{
    m_byMode = FRAME_MODE_RTU;
    for (size_t nByte = 0; nByte < m_goodRtu.size(); ++nByte) {
        for (int nBit = 0; nBit < 8; ++nBit) {
            Bytes bad = m_goodRtu;
            bad[nByte] ^= static_cast<uint8_t>(1u << nBit);
            ReplyView view;
            ASSERT_EQ(Check(bad, view), ReplyCheck::CrcError) << "byte " << nByte << " bit " << nBit;
            ASSERT_EQ(Check(m_goodRtu, view), ReplyCheck::Accepted);
        }
    }
}

TEST_F(ReplyChecks, RtuReplyFromAnotherAddressIsIgnored)
{
    m_byMode = FRAME_MODE_RTU;
    for (uint8_t byAddress : {0x00, 0x02, 0x81, 0xFF}) {
        Bytes frame = m_goodRtu;
        frame[0] = byAddress;
        const uint16_t wCrc = Crc16Bitwise(frame.data(), frame.size() - 2);
        frame[6] = static_cast<uint8_t>(wCrc & 0xFF);
        frame[7] = static_cast<uint8_t>(wCrc >> 8);
        ReplyView view;
        EXPECT_EQ(Check(frame, view), ReplyCheck::Ignored) << "address " << int(byAddress);
    }
    // The CRC is looked at first: a bad frame from another address still shows the message.
    Bytes bad = m_goodRtu;
    bad[0] = 0x02;
    ReplyView view;
    EXPECT_EQ(Check(bad, view), ReplyCheck::CrcError);
}

TEST_F(ReplyChecks, TcpBodyIsTakenWithoutLookingAtTheUnit)
{
    m_byMode = FRAME_MODE_TCP;
    ReplyView view;
    const Bytes body{0xFF, 0x04, 0x02, 0x00, 0x2A};
    ASSERT_EQ(Check(body, view), ReplyCheck::Accepted);
    EXPECT_EQ(view.byFunction, 0x04);
    EXPECT_EQ(Bytes(view.pData, view.pData + view.nData), (Bytes{0x02, 0x00, 0x2A}));

    const Bytes noData{0x01, 0x06};
    ASSERT_EQ(Check(noData, view), ReplyCheck::Accepted);
    EXPECT_EQ(view.byFunction, 0x06);
    EXPECT_EQ(view.nData, 0);
}

TEST_F(ReplyChecks, TooShortOrUnframedRepliesAreIgnored)
{
    struct Case {
        uint8_t byMode;
        Bytes frame;
    };
    const Case cases[] = {
        {FRAME_MODE_RTU, {}},
        {FRAME_MODE_RTU, {0x01}},
        {FRAME_MODE_RTU, {0x01, 0x06, 0x00}},
        {FRAME_MODE_TCP, {}},
        {FRAME_MODE_TCP, {0x01}},
        {FRAME_MODE_NONE, {0x01, 0x06, 0x00, 0x10, 0x00, 0x2A, 0x09, 0xD0}},
        {3, {0x01, 0x06, 0x00, 0x10, 0x00, 0x2A, 0x09, 0xD0}},
    };
    for (const Case& c : cases) {
        m_byMode = c.byMode;
        ReplyView view;
        EXPECT_EQ(Check(c.frame, view), ReplyCheck::Ignored)
            << "mode " << int(c.byMode) << ", " << c.frame.size() << " bytes";
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The serial RTU receiver, with the two pages' length rules.

namespace {

// The firmware page: a data length per reply code, none for codes it does not know.
int FirmwareRule(uint8_t byFunction)
{
    switch (byFunction) {
    case 0x12:
    case 0x13: return 6;
    case 0x18: return 1;
    case 0x20: return 5;
    default: return 0;
    }
}

// The parameter page: a write echoes four bytes, an exception carries one,
// a read says how many in its next byte.
int RegisterRule(uint8_t byFunction)
{
    if (byFunction == 0x06)
        return 4;
    if (byFunction & 0x80)
        return 1;
    return CRtuReceiver::LENGTH_FROM_COUNT_BYTE;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes WithCrc(Bytes unit)
{
    const uint16_t wCrc = ReferenceCrc16(unit);
    unit.push_back(static_cast<uint8_t>(wCrc & 0xFF));
    unit.push_back(static_cast<uint8_t>(wCrc >> 8));
    return unit;
}

// Every frame completed while the bytes are fed one at a time.
std::vector<Bytes> FeedAll(CRtuReceiver& rx, const Bytes& bytes)
{
    std::vector<Bytes> frames;
    for (uint8_t b : bytes)
        if (rx.FeedByte(b))
            frames.emplace_back(rx.Frame(), rx.Frame() + rx.Count());
    return frames;
}

struct RtuCase {
    const char* szName;
    CRtuReceiver::LengthRule rule;
    Bytes stream;               // what arrives, in order
    std::vector<Bytes> frames;  // what the receiver hands on
};

} // namespace

class RtuReceiverCases : public ::testing::TestWithParam<RtuCase> {};

TEST_P(RtuReceiverCases, HandsOnExactlyTheWholeFrames)
{
    CRtuReceiver rx(GetParam().rule);
    EXPECT_EQ(FeedAll(rx, GetParam().stream), GetParam().frames);
    EXPECT_EQ(rx.State(), 0) << "the flags are clear after the last whole frame";
}

const Bytes kInfo = WithCrc({0x01, 0x13, 0x00, 0x00, 0x0B, 0xB8, 0x12, 0x34});
const Bytes kRejected = WithCrc({0x01, 0xAA});
const Bytes kRead = WithCrc({0x01, 0x04, 0x04, 0x00, 0x2A, 0xFF, 0xFF});
const Bytes kReadNone = WithCrc({0x01, 0x04, 0x00});
const Bytes kWrite = WithCrc({0x01, 0x06, 0x00, 0x10, 0x12, 0x34});
const Bytes kException = WithCrc({0x01, 0x84, 0x02});

INSTANTIATE_TEST_SUITE_P(
    Rules, RtuReceiverCases,
    ::testing::Values(
        RtuCase{"FirmwareInfoThenBareRejection", &FirmwareRule, Cat({kInfo, kRejected}), {kInfo, kRejected}},
        RtuCase{"FirmwareNoiseBeforeTheAddressIsDropped", &FirmwareRule, Cat({{0x00, 0x7F, 0x55}, kInfo}), {kInfo}},
        RtuCase{"ReadReplyByItsCount", &RegisterRule, kRead, {kRead}},
        RtuCase{"ReadReplyWithNoRegistersGoesStraightToTheCrc", &RegisterRule, Cat({kReadNone, kWrite}),
                {kReadNone, kWrite}},
        RtuCase{"ExceptionCarriesOneByteAndTheNextReplyFollows", &RegisterRule, Cat({kException, kRead}),
                {kException, kRead}},
        RtuCase{"WriteEchoHasNoCountByte", &RegisterRule, Cat({kWrite, kWrite}), {kWrite, kWrite}}),
    [](const auto& info) { return std::string(info.param.szName); });

// Each receiver keeps its own flag byte: two pages' (or two boards')
// receivers fed in turn, each in the middle of a frame, still hand on
// exactly their own whole frames.
TEST(RtuReceiver, TwoReceiversInTurnKeepTheirOwnFrames)
{
    CRtuReceiver firmware(&FirmwareRule);
    CRtuReceiver registers(&RegisterRule);
    std::vector<Bytes> firmwareFrames;
    std::vector<Bytes> registerFrames;
    for (size_t i = 0; i < std::max(kInfo.size(), kRead.size()); ++i) {
        if (i < kInfo.size() && firmware.FeedByte(kInfo[i]))
            firmwareFrames.emplace_back(firmware.Frame(), firmware.Frame() + firmware.Count());
        if (i < kRead.size() && registers.FeedByte(kRead[i]))
            registerFrames.emplace_back(registers.Frame(), registers.Frame() + registers.Count());
    }
    EXPECT_EQ(firmwareFrames, std::vector<Bytes>{kInfo});
    EXPECT_EQ(registerFrames, std::vector<Bytes>{kRead});
    EXPECT_EQ(firmware.State(), 0);
    EXPECT_EQ(registers.State(), 0);
}

// Before each request the worker writes, the receiver starts afresh: a reply
// cut off before its end is dropped, counted and traced as dropped, and the
// next reply is taken whole instead of being appended to it.
TEST(RtuReceiver, ResetDropsAnUnfinishedFrameOnly)
{
    struct Case {
        const char* szName;
        Bytes before;      // fed before the reset
        int nDropped;      // bytes the reset drops
        const char* szNote; // the trace note, or null
    };
    const Case cases[] = {
        {"HalfAReply", Bytes(kRead.begin(), kRead.begin() + 4), 4, "dropped 01040400\n"},
        {"AllButTheLastCrcByte", Bytes(kRead.begin(), kRead.end() - 1), 8, "dropped 010404002AFFFFDB\n"},
        {"AWholeReply", kRead, 0, nullptr},
        {"NoiseWithoutAnAddress", {0x00, 0x7F}, 0, nullptr},
        {"Nothing", {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        linktest::CCaptureTraceSink sink;
        linktest::CScopedTraceSink scoped(&sink);
        CRtuReceiver rx(&RegisterRule);
        (void)FeedAll(rx, c.before);
        rx.Reset(); // as the worker does just before a write
        EXPECT_EQ(rx.State(), 0);
        EXPECT_EQ(rx.DroppedBytes(), c.nDropped);
        std::vector<linktest::TraceNote> expected;
        if (c.szNote)
            expected.push_back({ITraceSink::Note::Dropped, c.szNote});
        EXPECT_EQ(sink.Notes(), expected);
        EXPECT_EQ(FeedAll(rx, kWrite), std::vector<Bytes>{kWrite});
    }
}

// A count byte of 255 gives the longest read reply: 260 bytes, handed on whole.
TEST(RtuReceiver, LongestReadReplyFitsAndIsHandedOnWhole)
{
    Bytes unit = {0x01, 0x04, 0xFF};
    for (int i = 0; i < 255; ++i)
        unit.push_back(static_cast<uint8_t>(i));
    const Bytes frame = WithCrc(unit);
    CRtuReceiver rx(&RegisterRule);
    ASSERT_EQ(frame.size(), 260u);
    EXPECT_EQ(FeedAll(rx, frame), std::vector<Bytes>{frame});
}

// ---------------------------------------------------------------------------
// The framing record of a run: every reply kind of both pages, framed as each
// link kind carries it, comes out of the run's framing as one reply with the
// same view (function code and data) on both links.

namespace {

struct ReplyKind {
    const char* szName;
    CRtuReceiver::LengthRule rule; // the page's
    Bytes unit;                    // address, function code, data
};

const ReplyKind kReplyKinds[] = {
    {"BootRequest", &FirmwareRule, {0x01, 0x12, 0x00, 0x00, 0x03, 0x20, 0xAB, 0xCD}},
    {"Info", &FirmwareRule, {0x01, 0x13, 0x00, 0x00, 0x03, 0x20, 0xAB, 0xCD}},
    {"StartAccepted", &FirmwareRule, {0x01, 0x16}},
    {"BlockAccepted", &FirmwareRule, {0x01, 0x17}},
    {"DownloadEnd", &FirmwareRule, {0x01, 0x18, 0x00}},
    {"Stopped", &FirmwareRule, {0x01, 0x19}},
    {"NameVerdict", &FirmwareRule, {0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {"Resend", &FirmwareRule, {0x01, 0x80}},
    {"Rejected", &FirmwareRule, {0x01, 0xAA}},
    {"ReadRegisters", &RegisterRule, {0x01, 0x04, 0x04, 0x00, 0x2A, 0xFF, 0xFF}},
    {"ReadNothing", &RegisterRule, {0x01, 0x04, 0x00}},
    {"WriteEcho", &RegisterRule, {0x01, 0x06, 0x00, 0x10, 0x12, 0x34}},
    {"Exception", &RegisterRule, {0x01, 0x84, 0x02}},
};

} // namespace

TEST(FramingRecord, EveryReplyKindGivesTheSameViewOnBothLinks)
{
    for (const uint8_t byMode : {FRAME_MODE_RTU, FRAME_MODE_TCP}) {
        const FramingRecord& record = FramingFor(byMode);
        EXPECT_EQ(record.byMode, byMode);
        for (const ReplyKind& kind : kReplyKinds) {
            SCOPED_TRACE(std::string(kind.szName) + (byMode == FRAME_MODE_RTU ? " RTU" : " TCP"));
            CLinkFraming framing(kind.rule);
            framing.Begin(byMode);
            // A request first: a TCP reply carries its identifier.
            TxRing ring;
            ring.Reset();
            const uint8_t request[] = {0x01, 0x13};
            framing.Encode(ring, request, sizeof request);
            uint8_t sent[TX_RING_SIZE];
            const int nSent = DrainTxRing(ring, sent);
            ASSERT_EQ(nSent, record.nHeaderLength - 1 + 2 + record.nCheckLength);

            const Bytes wire = byMode == FRAME_MODE_RTU ? WithCrc(kind.unit)
                                                        : TcpReply(GetBE16(sent), kind.unit);
            ASSERT_EQ(wire.size(), record.nHeaderLength - 1 + kind.unit.size() + record.nCheckLength);
            int nReplies = 0;
            for (size_t i = 0; i < wire.size(); ++i) {
                if (!framing.FeedByte(wire[i]))
                    continue;
                ++nReplies;
                EXPECT_EQ(i, wire.size() - 1) << "the reply ended early";
            }
            ASSERT_EQ(nReplies, 1);
            ReplyView view;
            ASSERT_EQ(framing.CheckReply(view), ReplyCheck::Accepted);
            EXPECT_EQ(view.byFunction, kind.unit[1]);
            EXPECT_EQ(Bytes(view.pData, view.pData + view.nData), Bytes(kind.unit.begin() + 2, kind.unit.end()));
        }
    }
}
