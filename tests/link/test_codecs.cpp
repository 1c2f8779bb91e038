// CRC, byte fields, the transmit ring and the frame encoder.
#include "LinkTestSupport.h"
#include "ReferenceCrc.h"
#include "link/Crc16.h"
#include "pages/LinkChoice.h"
#include "link/Framing.h"
#include "link/TxRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using linktest::Bytes;

namespace {

// CRC-16/MODBUS bit by bit, written out here from its definition so that a
// fault shared by both forms in the library cannot hide.
Bytes Drain(TxRing& ring)
{
    uint8_t out[TX_RING_SIZE];
    const int nCount = DrainTxRing(ring, out);
    return Bytes(out, out + nCount);
}

TEST(Crc16, WorkedExamples)
{
    struct Case {
        Bytes unit;
        uint16_t wCrc;
    };
    const Case cases[] = {
        {{0x01, 0x04, 0x00, 0x01, 0x00, 0x01}, 0x0A60}, // sent as 60 0A
        {{0x01, 0x06, 0x00, 0x10, 0x00, 0x2A}, 0xD009}, // sent as 09 D0
        {{}, 0xFFFF},                                   // nothing folded into the initial value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc16(c.unit.data(), c.unit.size()), c.wCrc);
        EXPECT_EQ(Crc16Bitwise(c.unit.data(), c.unit.size()), c.wCrc);
    }
}

TEST(Crc16, MatchesBitwiseDefinitionOnRandomData)
{
    std::mt19937 rng(20261215);
    Bytes buffer(4096 + 8);
    for (uint8_t& b : buffer)
        b = static_cast<uint8_t>(rng());

    // Every single byte value: each entry of the first table.
    for (int n = 0; n < 256; ++n) {
        const uint8_t by = static_cast<uint8_t>(n);
        ASSERT_EQ(Crc16(&by, 1), ReferenceCrc16(&by, 1)) << "byte " << n;
    }
    // Every short length at every alignment: the 8-byte loop and its tail.
    for (size_t nOffset = 0; nOffset < 8; ++nOffset)
        for (size_t nLen = 0; nLen <= 80; ++nLen)
            ASSERT_EQ(Crc16(buffer.data() + nOffset, nLen), ReferenceCrc16(buffer.data() + nOffset, nLen))
                << "offset " << nOffset << " length " << nLen;
    // Random lengths up to 4096 on fresh data.
    for (int nRound = 0; nRound < 500; ++nRound) {
        for (uint8_t& b : buffer)
            b = static_cast<uint8_t>(rng());
        const size_t nOffset = rng() % 8;
        const size_t nLen = rng() % 4097;
        ASSERT_EQ(Crc16(buffer.data() + nOffset, nLen), ReferenceCrc16(buffer.data() + nOffset, nLen))
            << "offset " << nOffset << " length " << nLen;
        ASSERT_EQ(Crc16Bitwise(buffer.data() + nOffset, nLen), ReferenceCrc16(buffer.data() + nOffset, nLen));
    }
}

TEST(ByteFields, BigEndianReadsAndWrites)
{
    const uint8_t byFFFE[] = {0xFF, 0xFE};
    const int nValue = GetBE16(byFFFE); // as an int: never negative
    EXPECT_EQ(nValue, 65534);
    const uint8_t by0102[] = {0x01, 0x02};
    EXPECT_EQ(GetBE16(by0102), 0x0102);

    const uint8_t by32[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(GetBE32(by32), 0x12345678u);
    const uint8_t byHigh32[] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(GetBE32(byHigh32), 0xFFFFFFFEu);

    uint8_t out[3] = {0xAA, 0xAA, 0xAA};
    PutBE16(out, 0x12345); // only the low 16 bits, more significant first
    EXPECT_EQ(out[0], 0x23);
    EXPECT_EQ(out[1], 0x45);
    EXPECT_EQ(out[2], 0xAA);
}

class TxRingWrap : public ::testing::TestWithParam<int> {};

// The ring holds 2047 bytes from any starting index and gives them back in
// order, the head passing from 2047 to 0 on the way.
TEST_P(TxRingWrap, Holds2047BytesFromAnyStart)
{
    const int nStart = GetParam();
    TxRing ring;
    ring.Reset();
    for (int i = 0; i < nStart; ++i)
        PutTxByte(ring, 0);
    ASSERT_EQ(Drain(ring).size(), static_cast<size_t>(nStart));
    ASSERT_EQ(ring.nTxTail.load(), nStart);

    Bytes queued;
    for (int i = 0; i < TX_RING_SIZE - 1; ++i) {
        queued.push_back(static_cast<uint8_t>(i * 7 + i / 256));
        PutTxByte(ring, queued.back());
    }
    EXPECT_EQ(ring.nTxHead.load(), (nStart + TX_RING_SIZE - 1) % TX_RING_SIZE);
    EXPECT_FALSE(ring.IsEmpty());
    EXPECT_EQ(Drain(ring), queued);
    EXPECT_TRUE(ring.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Starts, TxRingWrap, ::testing::Values(0, 1, 1500, 2047));

TEST(TxRing, HeadWrapsFrom2047ToZero)
{
    TxRing ring;
    ring.Reset();
    for (int i = 0; i < TX_RING_SIZE - 1; ++i)
        PutTxByte(ring, static_cast<uint8_t>(i));
    ASSERT_EQ(ring.nTxHead.load(), 2047);
    ASSERT_EQ(Drain(ring).size(), 2047u);
    PutTxByte(ring, 0x5A);
    EXPECT_EQ(ring.nTxHead.load(), 0);
    EXPECT_EQ(Drain(ring), Bytes{0x5A});
    EXPECT_EQ(ring.nTxTail.load(), 0);
}

// Several bytes put at once land as they would one by one: in order, across
// the end of the buffer, with the head advanced past all of them, and a
// drain gives back every piece, byte-wise puts between them included.
TEST(TxRing, PutsOfSeveralBytesWrapAndDrainInOrder)
{
    struct Case {
        int nStart;                // where head and tail stand first
        std::vector<int> pieces;   // bytes put at once; 1 goes through PutTxByte
    };
    const Case cases[] = {
        {0, {0}},                    // nothing put: nothing moves
        {0, {2047}},                 // the whole ring in one piece
        {2040, {8}},                 // ends exactly at the end of the buffer
        {2040, {9}},                 // one byte past it
        {2047, {5, 1, 300}},         // starts on the last cell
        {1000, {1047, 1, 999}},      // fills the ring to its last free cell
        {1500, {420, 420, 420, 6}},  // frames of the download's largest size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.nStart));
        TxRing ring;
        ring.Reset();
        for (int i = 0; i < c.nStart; ++i)
            PutTxByte(ring, 0);
        ASSERT_EQ(Drain(ring).size(), static_cast<size_t>(c.nStart));
        Bytes queued;
        for (int nPiece : c.pieces) {
            Bytes piece;
            for (int i = 0; i < nPiece; ++i)
                piece.push_back(static_cast<uint8_t>(queued.size() + piece.size() * 13 + 1));
            if (nPiece == 1)
                PutTxByte(ring, piece[0]);
            else
                PutTxBytes(ring, piece.data(), nPiece);
            queued.insert(queued.end(), piece.begin(), piece.end());
            EXPECT_EQ(ring.nTxHead.load(), static_cast<int>((c.nStart + queued.size()) % TX_RING_SIZE));
        }
        EXPECT_EQ(ring.IsEmpty(), queued.empty());
        EXPECT_EQ(Drain(ring), queued);
        EXPECT_TRUE(ring.IsEmpty());
        EXPECT_EQ(ring.nTxTail.load(), ring.nTxHead.load());
    }
}

class FrameEncoder : public ::testing::Test {
protected:
    void SetUp() override { m_ring.Reset(); }

    Bytes Frame(const Bytes& unit)
    {
        m_framing.Encode(m_ring, unit.data(), static_cast<int>(unit.size()));
        return Drain(m_ring);
    }

    TxRing m_ring;
    // A fresh run's framing, as after start-up: the first identifier is 0.
    CLinkFraming m_framing{[](uint8_t) { return 0; }};
    const Bytes m_unit{0x01, 0x04, 0x00, 0x01, 0x00, 0x01};
};

TEST_F(FrameEncoder, RtuWorkedExample)
{
    m_framing.Begin(FRAME_MODE_RTU);
    EXPECT_EQ(Frame(m_unit), (Bytes{0x01, 0x04, 0x00, 0x01, 0x00, 0x01, 0x60, 0x0A}));
    EXPECT_EQ(m_framing.NextTransactionId(), 0); // RTU takes no identifier
}

TEST_F(FrameEncoder, TcpFirstFrameAndNext)
{
    m_framing.Begin(FRAME_MODE_TCP);
    EXPECT_EQ(Frame(m_unit), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x01, 0x00, 0x01}));
    EXPECT_EQ(m_framing.LastTransactionId(), 0);
    EXPECT_EQ(Frame(m_unit), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x01, 0x00, 0x01}));
    EXPECT_EQ(m_framing.LastTransactionId(), 1);
    EXPECT_EQ(m_framing.NextTransactionId(), 2);
}

TEST_F(FrameEncoder, IdentifierWrapsAfter65535)
{
    m_framing.Begin(FRAME_MODE_TCP);
    m_framing.SetNextTransactionId(65534);
    const uint16_t expected[] = {65534, 65535, 0, 1};
    for (uint16_t wId : expected) {
        const Bytes frame = Frame(m_unit);
        ASSERT_EQ(frame.size(), 12u);
        EXPECT_EQ(GetBE16(frame.data()), wId);
        EXPECT_EQ(m_framing.LastTransactionId(), wId);
    }
    EXPECT_EQ(m_framing.NextTransactionId(), 2);
}

TEST_F(FrameEncoder, OtherModesQueueNothing)
{
    for (uint8_t byMode : {0, 3, 255}) {
        m_framing.Begin(byMode);
        EXPECT_TRUE(Frame(m_unit).empty()) << "mode " << int(byMode);
        EXPECT_EQ(m_framing.NextTransactionId(), 0) << "mode " << int(byMode);
    }
}

// The largest unit of the system (a firmware block of 408 bytes) in both
// framings: the length field needs both bytes, the CRC covers every byte.
TEST_F(FrameEncoder, LargestUnitInBothModes)
{
    Bytes unit(408);
    for (size_t i = 0; i < unit.size(); ++i)
        unit[i] = static_cast<uint8_t>(i * 31 + 1);

    m_framing.Begin(FRAME_MODE_RTU);
    const Bytes rtu = Frame(unit);
    ASSERT_EQ(rtu.size(), 410u);
    EXPECT_TRUE(std::equal(unit.begin(), unit.end(), rtu.begin()));
    const uint16_t wCrc = ReferenceCrc16(unit.data(), unit.size());
    EXPECT_EQ(rtu[408], wCrc & 0xFF);
    EXPECT_EQ(rtu[409], wCrc >> 8);

    m_framing.Begin(FRAME_MODE_TCP);
    const Bytes tcp = Frame(unit);
    ASSERT_EQ(tcp.size(), 414u);
    EXPECT_EQ(Bytes(tcp.begin(), tcp.begin() + 6), (Bytes{0x00, 0x00, 0x00, 0x00, 0x01, 0x98}));
    EXPECT_TRUE(std::equal(unit.begin(), unit.end(), tcp.begin() + 6));
}

TEST(ComPortSelection, PortNumberFollowsTheComRule)
{
    struct Case {
        const char* szName;
        const char* szStored;
        int nPort;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 0},
        {"COM12", "COM12", 12},
        {"/dev/COM3", "/dev/COM3", 3},
        {"", "", 0},
        {nullptr, "", 0},
    };
    for (const Case& c : cases) {
        SelectComPort(c.szName);
        EXPECT_STREQ(g_szComPort, c.szStored);
        EXPECT_EQ(g_nComPort.load(), c.nPort) << c.szStored;
    }
    const std::string strLong(400, 'x'); // kept within the name's storage
    SelectComPort(strLong.c_str());
    EXPECT_EQ(std::string(g_szComPort), strLong.substr(0, sizeof g_szComPort - 1));
}

} // namespace
