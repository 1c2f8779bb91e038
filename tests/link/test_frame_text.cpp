// The trace window's decoded column: one traced block described frame by
// frame, on both links and in both directions.
#include "LinkTestSupport.h"
#include "link/Crc16.h"
#include "link/FrameText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using linktest::Bytes;

namespace {

// A serial frame: the unit with its CRC, low byte first.
Bytes Rtu(Bytes unit)
{
    // The CRC is taken before anything is appended, so it covers the unit alone. For 01 04 00 00
    // 00 0A it is 0x0D70, which goes out as 70 0D.
    const uint16_t wCrc = Crc16(unit.data(), unit.size());
    unit.push_back(static_cast<uint8_t>(wCrc & 0xFF));
    unit.push_back(static_cast<uint8_t>(wCrc >> 8));
    return unit;
}

// An Ethernet frame: MBAP header (transaction id, protocol 0, length of the
// unit) before the unit.
Bytes Tcp(uint16_t wTid, const Bytes& unit)
{
    // Both fields go high byte first, the reverse of the serial CRC: a tid of 0x1234 starts the
    // frame with 12 34, and a unit of 408 bytes gives the length bytes 01 98. The length counts
    // the unit only, not the six bytes in front of it.
    Bytes frame = {static_cast<uint8_t>(wTid >> 8), static_cast<uint8_t>(wTid), 0, 0,
                   static_cast<uint8_t>(unit.size() >> 8), static_cast<uint8_t>(unit.size())};
    frame.insert(frame.end(), unit.begin(), unit.end());
    return frame;
}

// The first block is taken by value and grows as a copy, so calls can be nested to join three
// frames and shared constants stay unchanged.
Bytes Cat(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// nCount must not exceed the size of bytes: the end iterator is formed without a check.
Bytes Head(const Bytes& bytes, size_t nCount) { return Bytes(bytes.begin(), bytes.begin() + nCount); }

// A data block request: flash address, n, then n bytes of image.
Bytes DataBlock(uint32_t dwAddress, uint16_t wCount)
{
    // Address and count go high byte first. DataBlock(0x00010320, 400) starts 01 17 00 01 03 20 01
    // 90 and is 408 bytes long, or 410 once Rtu has added the CRC.
    Bytes unit = {0x01,
                  0x17,
                  static_cast<uint8_t>(dwAddress >> 24),
                  static_cast<uint8_t>(dwAddress >> 16),
                  static_cast<uint8_t>(dwAddress >> 8),
                  static_cast<uint8_t>(dwAddress),
                  static_cast<uint8_t>(wCount >> 8),
                  static_cast<uint8_t>(wCount)};
    for (uint16_t i = 0; i < wCount; ++i)
        unit.push_back(static_cast<uint8_t>(i * 7));
    return unit;
}

// A read reply carrying the values 1, 2, ... nValues.
Bytes Registers(uint8_t nValues)
{
    // The third byte counts data bytes, two per register, so ten registers give 0x14. nValues must
    // stay at 127 or below for the doubled count to fit in the byte.
    Bytes unit = {0x01, 0x04, static_cast<uint8_t>(2 * nValues)};
    for (uint8_t i = 1; i <= nValues; ++i) {
        unit.push_back(0);
        unit.push_back(i);
    }
    return unit;
}

// The read request of the register monitor, as it goes over the wire.
const Bytes kReadRequestWire = {0x01, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x70, 0x0D};

// The direction is part of the input because one code can read differently each way: 06 is a write
// request when sent and its echo when received.
constexpr bool SENT = true;
constexpr bool RECEIVED = false;
constexpr TraceLink SERIAL = TraceLink::Serial;
constexpr TraceLink ETHERNET = TraceLink::Ethernet;

// Without a base a data block is described by address and length only, with no block number.
const FrameTextContext kNoBase{};
// Blocks count from 1 in steps of 400 bytes above this base: 0x00010320 lies 800 bytes past it and
// is block 3, 0x00010190 lies 400 past it and is block 2. An address below the base gets no
// number.
const FrameTextContext kBase10000{0x00010000, true};

// One table row: a traced block, the direction and link it is read with, and the exact text
// expected. szWhat names the row when it fails.
struct Case {
    const char* szWhat;
    bool bSent;
    TraceLink eLink;
    Bytes block;
    FrameTextContext context;
    std::string strExpected;
};

std::string Describe(const Case& c)
{
    char szText[2048];
    const size_t nLength =
        DescribeBlock(c.bSent, c.eLink, c.block.data(), c.block.size(), c.context, szText, sizeof szText);
    // The returned length must leave out the terminating NUL. This is an EXPECT because the ASSERT
    // macros can only be used in functions returning void.
    EXPECT_EQ(nLength, std::string(szText).size());
    return szText;
}

void ExpectTexts(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // The row's name is attached to failures inside Describe as well, and a failed row does
        // not keep the later ones from running.
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(Describe(c), c.strExpected);
    }
}

TEST(FrameText, SerialRequests)
{
    // A size takes four bytes on the wire but prints with at least six hex digits, so 00 01 23 40
    // reads 0x012340 (74560). A function the describer does not know has no length of its own; the
    // frame then runs to the end of the block, and its byte count leaves out the address, the code
    // and the CRC.
    ExpectTexts({
        {"read request as on the wire", SENT, SERIAL, kReadRequestWire, kNoBase,
         "04 read input registers: address 0x0000, quantity 10; CRC good"},
        {"write request", SENT, SERIAL, Rtu({0x01, 0x06, 0x00, 0x10, 0x12, 0x34}), kNoBase,
         "06 write single register: address 0x0010, value 0x1234 (4660); CRC good"},
        {"information request", SENT, SERIAL, Rtu({0x01, 0x13}), kNoBase,
         "13 firmware information request; CRC good"},
        {"boot answer, download", SENT, SERIAL, Rtu({0x01, 0xA2, 0x01}), kNoBase,
         "A2 boot-loader answer: 1 (download follows); CRC good"},
        {"boot answer, none", SENT, SERIAL, Rtu({0x01, 0xA2, 0x00}), kNoBase,
         "A2 boot-loader answer: 0 (no download); CRC good"},
        {"download start", SENT, SERIAL, Rtu({0x01, 0x16, 0x00, 0x01, 0x23, 0x40, 0xBE, 0xEF}), kNoBase,
         "16 download start: size 0x012340 (74560), CRC 0xBEEF; CRC good"},
        {"data block numbered from the base", SENT, SERIAL, Rtu(DataBlock(0x00010320, 400)), kBase10000,
         "17 data block 3: address 0x00010320, 400 bytes; CRC good"},
        {"first data block", SENT, SERIAL, Rtu(DataBlock(0x00010000, 400)), kBase10000,
         "17 data block 1: address 0x00010000, 400 bytes; CRC good"},
        {"data block, no base", SENT, SERIAL, Rtu(DataBlock(0x00010320, 400)), kNoBase,
         "17 data block: address 0x00010320, 400 bytes; CRC good"},
        {"data block below the base", SENT, SERIAL, Rtu(DataBlock(0x0000FFFF, 3)), kBase10000,
         "17 data block: address 0x0000FFFF, 3 bytes; CRC good"},
        {"download end", SENT, SERIAL, Rtu({0x01, 0x18}), kNoBase, "18 download end; CRC good"},
        {"stop", SENT, SERIAL, Rtu({0x01, 0x19}), kNoBase, "19 stop; CRC good"},
        {"unknown function takes the block", SENT, SERIAL, Rtu({0x01, 0x55, 1, 2, 3, 4, 5, 6}), kNoBase,
         "function 0x55, 6 bytes; CRC good"},
    });
}

TEST(FrameText, SerialReplies)
{
    // The list of values stops after eight, though the count still says 10. An odd byte count of 3
    // yields one whole value, 0x002A, and the spare 07 shows up only through the count. A2 is
    // known as a request only, so as a reply it gets the text for an unknown function. The four 9s
    // after a name verdict belong to the frame but are not printed.
    ExpectTexts({
        {"ten registers, eight shown", RECEIVED, SERIAL, Rtu(Registers(10)), kNoBase,
         "04 registers: 10 values 0x0001 0x0002 0x0003 0x0004 0x0005 0x0006 0x0007 0x0008 ...; CRC good"},
        {"one register", RECEIVED, SERIAL, Rtu({0x01, 0x04, 0x02, 0xAB, 0xCD}), kNoBase,
         "04 registers: 1 value 0xABCD; CRC good"},
        {"odd byte count", RECEIVED, SERIAL, Rtu({0x01, 0x04, 0x03, 0x00, 0x2A, 0x07}), kNoBase,
         "04 registers: 1 value 0x002A, odd byte count 3; CRC good"},
        {"read exception", RECEIVED, SERIAL, Rtu({0x01, 0x84, 0x02}), kNoBase,
         "84 exception 2 (illegal data address); CRC good"},
        {"write exception", RECEIVED, SERIAL, Rtu({0x01, 0x86, 0x04}), kNoBase,
         "86 exception 4 (server device failure); CRC good"},
        {"exception without a name", RECEIVED, SERIAL, Rtu({0x01, 0x84, 0x0B}), kNoBase,
         "84 exception 11; CRC good"},
        {"write echo", RECEIVED, SERIAL, Rtu({0x01, 0x06, 0x00, 0x10, 0x12, 0x34}), kNoBase,
         "06 written: address 0x0010, value 0x1234 (4660); CRC good"},
        {"boot-loader request", RECEIVED, SERIAL, Rtu({0x01, 0x12, 0x00, 0x00, 0x80, 0x00, 0x12, 0x34}), kNoBase,
         "12 boot-loader request: size 0x008000 (32768), CRC 0x1234; CRC good"},
        {"information, size over 24 bits", RECEIVED, SERIAL, Rtu({0x01, 0x13, 0x12, 0x34, 0x56, 0x78, 0xBE, 0xEF}),
         kNoBase, "13 firmware information: size 0x12345678 (305419896), CRC 0xBEEF; CRC good"},
        {"start accepted", RECEIVED, SERIAL, Rtu({0x01, 0x16}), kNoBase, "16 start accepted; CRC good"},
        {"block accepted", RECEIVED, SERIAL, Rtu({0x01, 0x17}), kNoBase, "17 block accepted; CRC good"},
        {"stopped", RECEIVED, SERIAL, Rtu({0x01, 0x19}), kNoBase, "19 stopped; CRC good"},
        {"resend", RECEIVED, SERIAL, Rtu({0x01, 0x80}), kNoBase, "80 resend request; CRC good"},
        {"download complete", RECEIVED, SERIAL, Rtu({0x01, 0x18, 0x00}), kNoBase,
         "18 download result: 0 (complete); CRC good"},
        {"download, name differs", RECEIVED, SERIAL, Rtu({0x01, 0x18, 0x01}), kNoBase,
         "18 download result: 1 (device name differs); CRC good"},
        {"download, other status", RECEIVED, SERIAL, Rtu({0x01, 0x18, 0x07}), kNoBase,
         "18 download result: 7; CRC good"},
        {"name verdict, differs", RECEIVED, SERIAL, Rtu({0x01, 0x20, 0x02, 9, 9, 9, 9}), kNoBase,
         "20 device-name verdict: 2 (name differs); CRC good"},
        {"name verdict, other", RECEIVED, SERIAL, Rtu({0x01, 0x20, 0x00, 9, 9, 9, 9}), kNoBase,
         "20 device-name verdict: 0; CRC good"},
        {"bare rejection", RECEIVED, SERIAL, Rtu({0x01, 0xAA}), kNoBase, "AA image rejected; CRC good"},
        {"rejection takes the block", RECEIVED, SERIAL, Rtu({0x01, 0xAA, 0x01, 0x13, 0x00}), kNoBase,
         "AA image rejected, 3 bytes; CRC good"},
        {"a request code as a reply", RECEIVED, SERIAL, Rtu({0x01, 0xA2, 0x01}), kNoBase,
         "function 0xA2, 1 byte; CRC good"},
    });
}

TEST(FrameText, SerialFaultsAndBlockShapes)
{
    Bytes badCrc = kReadRequestWire;
    // Only the last CRC byte changes, from 0D to 0E, so the fields still decode and the text then
    // gives both CRCs in wire order.
    badCrc.back() = 0x0E;
    // A whole frame of ten bytes; with a cut frame behind it, the good one must still be described
    // in full and only the rest called incomplete.
    const Bytes info = Rtu({0x01, 0x13, 0x00, 0x00, 0x01, 0x00, 0xAB, 0xCD});
    // Nothing on the serial line separates frames, so each one's length has to give the start of
    // the next. Registers(2) makes 3 + 4 + 2 = 9 bytes, so the exception starts at offset 9; a
    // data block of 5 makes 8 + 5 + 2 = 15. If the cut comes before the count field, the total is
    // unknown and only the bytes present are given; with the count there, the text can say 100 of
    // 410. An unknown code needs at least four bytes, for address, code and CRC.
    ExpectTexts({
        {"bad CRC", SENT, SERIAL, badCrc, kNoBase,
         "04 read input registers: address 0x0000, quantity 10; CRC bad: 70 0E, expected 70 0D"},
        {"other unit", SENT, SERIAL, Rtu({0x07, 0x13}), kNoBase,
         "unit 7 (not 1): 13 firmware information request; CRC good"},
        {"registers then exception: the count byte finds the next frame", RECEIVED, SERIAL,
         Cat(Rtu(Registers(2)), Rtu({0x01, 0x84, 0x03})), kNoBase,
         "04 registers: 2 values 0x0001 0x0002; CRC good | 84 exception 3 (illegal data value); CRC good"},
        {"three short frames", RECEIVED, SERIAL, Cat(Cat(Rtu({0x01, 0x16}), Rtu({0x01, 0x17})), Rtu({0x01, 0x80})),
         kNoBase, "16 start accepted; CRC good | 17 block accepted; CRC good | 80 resend request; CRC good"},
        {"data block then download end: n finds the next frame", SENT, SERIAL,
         Cat(Rtu(DataBlock(0x00010190, 5)), Rtu({0x01, 0x18})), kBase10000,
         "17 data block 2: address 0x00010190, 5 bytes; CRC good | 18 download end; CRC good"},
        {"cut inside the first frame", SENT, SERIAL, Head(kReadRequestWire, 5), kNoBase,
         "04 read input registers, incomplete: 5 of 8 bytes"},
        {"whole frame, then part of the next", RECEIVED, SERIAL, Cat(info, Head(Rtu({0x01, 0x12, 0, 0, 0, 1, 0, 0}), 3)),
         kNoBase,
         "13 firmware information: size 0x000100 (256), CRC 0xABCD; CRC good | 12 boot-loader request, incomplete: 3 "
         "of 10 bytes"},
        {"data block cut before its count", SENT, SERIAL, Head(Rtu(DataBlock(0x00010000, 400)), 5), kNoBase,
         "17 data block, incomplete: 5 bytes"},
        {"data block cut inside its data", SENT, SERIAL, Head(Rtu(DataBlock(0x00010000, 400)), 100), kNoBase,
         "17 data block, incomplete: 100 of 410 bytes"},
        {"read reply cut before its count", RECEIVED, SERIAL, {0x01, 0x04}, kNoBase,
         "04 registers, incomplete: 2 bytes"},
        {"one byte", RECEIVED, SERIAL, {0x01}, kNoBase, "incomplete: 1 byte"},
        {"unknown code too short for a CRC", RECEIVED, SERIAL, {0x01, 0x55, 0x00}, kNoBase,
         "function 0x55, incomplete: 3 bytes"},
        {"empty block", SENT, SERIAL, {}, kNoBase, ""},
    });
}

TEST(FrameText, Ethernet)
{
    Bytes otherProtocol = Tcp(4, {0x01, 0x13});
    // Offset 3 is the low byte of the protocol field. The frame is still decoded, with the odd
    // protocol noted at the end.
    otherProtocol[3] = 0x01;
    // Here the MBAP length, not the function's own, decides where the next frame starts: tid 3
    // claims 4 bytes where a read request needs 6, and tid 4 is still found right behind those 4.
    // A length reaching past the block is set against what is left, as when 10 of 12 bytes leave 4
    // for a length of 6. There is no CRC on this link, so the texts carry no CRC remark.
    ExpectTexts({
        {"read request", SENT, ETHERNET, Tcp(5, {0x01, 0x04, 0x00, 0x00, 0x00, 0x0A}), kNoBase,
         "tid 5: 04 read input registers: address 0x0000, quantity 10"},
        {"read reply", RECEIVED, ETHERNET, Tcp(0x1234, Registers(2)), kNoBase,
         "tid 4660: 04 registers: 2 values 0x0001 0x0002"},
        {"exception", RECEIVED, ETHERNET, Tcp(2, {0x01, 0x86, 0x03}), kNoBase,
         "tid 2: 86 exception 3 (illegal data value)"},
        {"numbered data block", SENT, ETHERNET, Tcp(65535, DataBlock(0x00010320, 400)), kBase10000,
         "tid 65535: 17 data block 3: address 0x00010320, 400 bytes"},
        {"rejection takes the MBAP length", RECEIVED, ETHERNET, Cat(Tcp(8, {0x01, 0xAA, 7}), Tcp(9, {0x01, 0x19})),
         kNoBase, "tid 8: AA image rejected, 1 byte | tid 9: 19 stopped"},
        {"two frames", RECEIVED, ETHERNET, Cat(Tcp(1, {0x01, 0x16}), Tcp(2, {0x01, 0x17})), kNoBase,
         "tid 1: 16 start accepted | tid 2: 17 block accepted"},
        {"other unit", SENT, ETHERNET, Tcp(3, {0x00, 0x13}), kNoBase,
         "tid 3: unit 0 (not 1): 13 firmware information request"},
        {"length past the block", SENT, ETHERNET, Head(Tcp(9, {0x01, 0x04, 0x00, 0x00, 0x00, 0x0A}), 10), kNoBase,
         "tid 9: 04 read input registers, too short; length 6 but 4 bytes left"},
        {"length longer than the function", SENT, ETHERNET, Tcp(9, {0x01, 0x06, 0x00, 0x10, 0x12, 0x34, 0xFF, 0xFF}),
         kNoBase, "tid 9: 06 write single register: address 0x0010, value 0x1234 (4660); length 8, 6 expected"},
        {"length shorter than the function, next frame still found", SENT, ETHERNET,
         Cat(Tcp(3, {0x01, 0x04, 0x00, 0x00}), Tcp(4, {0x01, 0x13})), kNoBase,
         "tid 3: 04 read input registers, too short; length 4, 6 expected | tid 4: 13 firmware information request"},
        {"length without a function", RECEIVED, ETHERNET, Tcp(6, {0x01}), kNoBase, "tid 6: no function code"},
        {"cut inside the header", RECEIVED, ETHERNET, Head(Tcp(6, {0x01, 0x16}), 5), kNoBase, "incomplete: 5 bytes"},
        {"other protocol", SENT, ETHERNET, otherProtocol, kNoBase,
         "tid 4: 13 firmware information request; protocol 1"},
    });
}

// Every output size from none to ample: the text is the full text's prefix,
// NUL-terminated, and nothing past the given size is written.
TEST(FrameText, SmallOutputIsCutSafely)
{
    // Two frames, so that the growing size cuts the text in the first description, in the
    // separator and in the second description.
    const Bytes block = Cat(Rtu(Registers(10)), Rtu({0x01, 0x84, 0x02}));
    const FrameTextContext context;
    char szFull[512];
    const size_t nFull = DescribeBlock(false, SERIAL, block.data(), block.size(), context, szFull, sizeof szFull);
    ASSERT_GT(nFull, 20u);
    // The loop below uses szFull as its reference, so it must not be cut itself. A text cut to 512
    // cells would return 511, and 511 + 1 fails this check.
    ASSERT_LT(nFull + 1, sizeof szFull);

    // With size 0 there is no room even for the NUL, so a null output has to be accepted and left
    // alone.
    EXPECT_EQ(DescribeBlock(false, SERIAL, block.data(), block.size(), context, nullptr, 0), 0u);
    // The last size, nFull + 1, is the first to hold the whole text and its NUL; each smaller one
    // must cut.
    for (size_t nSize = 0; nSize <= nFull + 1; ++nSize) {
        SCOPED_TRACE(nSize);
        // The eight extra cells are guards: DescribeBlock is told only nSize, so a changed '#'
        // among them shows a write past the end.
        std::vector<char> out(nSize + 8, '#');
        const size_t nLength = DescribeBlock(false, SERIAL, block.data(), block.size(), context, out.data(), nSize);
        // This comes before the early exit for size 0, where every cell is a guard and nothing at
        // all may be written.
        for (size_t i = nSize; i < out.size(); ++i)
            ASSERT_EQ(out[i], '#') << "written past the size at " << i;
        if (nSize == 0) {
            ASSERT_EQ(nLength, 0u);
            continue;
        }
        // One cell goes to the NUL. The subtraction is unsigned and would wrap at size 0, which
        // has already left the loop body.
        const size_t nExpected = nSize - 1 < nFull ? nSize - 1 : nFull;
        ASSERT_EQ(nLength, nExpected);
        ASSERT_EQ(out[nLength], '\0');
        // Building the string from out.data() stops at the first NUL, so a terminator placed too
        // early would fail here too.
        ASSERT_EQ(std::string(out.data()), std::string(szFull, nExpected));
    }

    // One cell also returns 0, but unlike size 0 it must receive the NUL.
    char szOne[1] = {'#'};
    EXPECT_EQ(DescribeBlock(false, SERIAL, block.data(), block.size(), context, szOne, sizeof szOne), 0u);
    EXPECT_EQ(szOne[0], '\0');
    char szTen[10];
    // A fixed case that does not lean on szFull: ten cells leave nine characters, and the cut may
    // fall inside a word.
    EXPECT_EQ(DescribeBlock(false, SERIAL, block.data(), block.size(), context, szTen, sizeof szTen), 9u);
    EXPECT_STREQ(szTen, "04 regist");
}

} // namespace
