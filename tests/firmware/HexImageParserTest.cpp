// The Intel HEX parser on bytes in memory: digits, base, name windows, the
// image limit, short lines, and pieces of any size.
#include "ImageTestSupport.h"

#include "firmware/FirmwareImage.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

using imagetest::HexRecord;
using imagetest::OwnImage;
using imagetest::UpperAddress;

namespace {

void ExpectSameLoad(const OwnImage& expected, const OwnImage& actual)
{
    EXPECT_EQ(expected.target.dwSize, actual.target.dwSize);
    EXPECT_EQ(expected.target.wCrc, actual.target.wCrc);
    EXPECT_EQ(expected.target.dwBase, actual.target.dwBase);
    EXPECT_EQ(expected.target.bBaseSet, actual.target.bBaseSet);
    EXPECT_EQ(0, std::memcmp(expected.target.szDeviceName, actual.target.szDeviceName, DEVICE_NAME_SIZE));
    EXPECT_TRUE(expected.buffer == actual.buffer);
    EXPECT_EQ(0, std::memcmp(&expected.stats, &actual.stats, sizeof(LoadStats)));
}

} // namespace

TEST(HexImageParser, DigitsOutsideHexadecimalCountAsCharacterMinus55)
{
    const struct {
        const char* szDigits;
        uint8_t byExpected;
    } cases[] = {
        {"0A", 0x0A}, {"0a", 0x0A}, {"fF", 0xFF}, // both cases of a-f
        {"0G", 0x10}, {"G0", 0x00},               // 'G' is 16
        {"0g", 0x30}, {"0:", 0x03},               // 'g' is 48, ':' is 3
        {" 1", 0x91},                             // ' ' is -23: (-23 * 16 + 1) & 0xFF
    };
    for (const auto& c : cases) {
        OwnImage image;
        image.Parse(std::string(":01000000") + c.szDigits + "00\n");
        EXPECT_EQ(c.byExpected, image.buffer[0]) << c.szDigits;
    }
}

TEST(HexImageParser, FirstDataRecordSetsBaseUnlessTheLoadAlreadyHasOne)
{
    const std::string text = UpperAddress(0x0001) + HexRecord(0, 0x2000, {0x5A}) + HexRecord(0, 0x2010, {0xA5});

    OwnImage fresh;
    fresh.target.dwBase = 0x2000; // the device kind's default is replaced
    fresh.Parse(text);
    EXPECT_EQ(0x12000u, fresh.target.dwBase);
    EXPECT_EQ(1, fresh.target.bBaseSet);
    EXPECT_EQ(0x5A, fresh.buffer[0]);
    EXPECT_EQ(0xA5, fresh.buffer[0x10]);
    EXPECT_EQ(0x18u, fresh.target.dwSize);

    OwnImage based;
    based.target.dwBase = 0x2000;
    based.target.bBaseSet = 1;
    based.Parse(text);
    EXPECT_EQ(0x2000u, based.target.dwBase);
    EXPECT_EQ(0x5A, based.buffer[0x10000]);
    EXPECT_EQ(0x10018u, based.target.dwSize);
}

TEST(HexImageParser, DeviceNameWindowFollowsTheBase)
{
    const struct {
        uint32_t dwBase;
        uint32_t dwStart;
        uint32_t nLength;
    } cases[] = {{0x2000, 0x411, 8}, {0x4000, 0x420, 9}, {0x10000, 0x420, 9}, {0x8000, 0, 0}, {0x4010, 0, 0}};
    for (const auto& c : cases) {
        // Offsets 0x400..0x43F hold their own low byte, so the name shows where it came from.
        std::string text = UpperAddress(static_cast<uint16_t>(c.dwBase >> 16)) +
                           HexRecord(0, static_cast<uint16_t>(c.dwBase), {0x00});
        for (uint32_t dwOffset = 0x400; dwOffset < 0x440; dwOffset += 16) {
            std::vector<uint8_t> data;
            for (uint32_t i = 0; i < 16; ++i)
                data.push_back(static_cast<uint8_t>(dwOffset + i));
            text += UpperAddress(static_cast<uint16_t>((c.dwBase + dwOffset) >> 16)) +
                    HexRecord(0, static_cast<uint16_t>(c.dwBase + dwOffset), data);
        }
        OwnImage image;
        image.Parse(text);
        char expected[DEVICE_NAME_SIZE] = {};
        for (uint32_t i = 0; i < c.nLength; ++i)
            expected[i] = static_cast<char>(c.dwStart + i);
        EXPECT_EQ(0, std::memcmp(expected, image.target.szDeviceName, DEVICE_NAME_SIZE)) << std::hex << c.dwBase;
        EXPECT_EQ(c.nLength, HexNameWindow(c.dwBase).nLength);
    }
}

TEST(HexImageParser, BytesAtOrBeyondTheImageAreCountedAndNeverWritten)
{
    // The holder's buffer sits inside a larger block whose tail must stay as it was.
    constexpr size_t GUARD = 4096;
    std::vector<uint8_t> block(IMAGE_CAPACITY + GUARD, 0xA5);
    ImageTarget target;
    target.pImage = block.data();
    LoadStats stats{};

    std::vector<uint8_t> sixteen(16);
    for (size_t i = 0; i < sixteen.size(); ++i)
        sixteen[i] = static_cast<uint8_t>(0x10 + i);
    const std::string text = HexRecord(0, 0x0000, {0x01}) +             // base 0
                             UpperAddress(0x000F) + HexRecord(0, 0xFFF8, sixteen) + // 8 in, 8 out
                             UpperAddress(0x0020) + HexRecord(0, 0x0000, sixteen) + // all 16 out
                             UpperAddress(0xFFFF) + HexRecord(0, 0xFFFF, sixteen);  // all 16 out, offsets wrap 32 bits
    ParseHexImage(target, reinterpret_cast<const uint8_t*>(text.data()), text.size(), stats);

    EXPECT_EQ(40u, stats.nBytesOutsideImage);
    EXPECT_EQ(IMAGE_CAPACITY, target.dwSize);
    EXPECT_EQ(0x10, block[IMAGE_CAPACITY - 8]);
    EXPECT_EQ(0x17, block[IMAGE_CAPACITY - 1]);
    for (size_t i = IMAGE_CAPACITY; i < block.size(); ++i)
        ASSERT_EQ(0xA5, block[i]) << "written past the image at " << i;
}

TEST(HexImageParser, ShortLineIsReadOnlyAsFarAsItGoes)
{
    // The last line has no line end and sits at the very end of its own
    // allocation: a read past it is a fault under the address sanitizer.
    const std::string text = ":0400000001020304F2\n:10001000AABBC";
    std::unique_ptr<uint8_t[]> exact(new uint8_t[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    OwnImage image;
    ParseHexImage(image.target, exact.get(), text.size(), image.stats);

    EXPECT_EQ(0xAA, image.buffer[0x10]);
    EXPECT_EQ(0xBB, image.buffer[0x11]);
    EXPECT_EQ(0xFF, image.buffer[0x12]); // a lone digit makes no byte
    EXPECT_EQ(0x18u, image.target.dwSize);
    EXPECT_EQ(1u, image.stats.nShortLines);
    EXPECT_EQ(0u, image.stats.nChecksumMismatches);
}

TEST(HexImageParser, PiecesOfAnySizeLoadLikeTheWholeText)
{
    std::vector<uint8_t> full(255);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>(i * 7);
    std::string longLine = HexRecord(0, 0x0300, full);
    longLine.insert(longLine.size() - 1, std::string(300, 'Z')); // columns past the checksum are not read
    std::string crInLastColumn = HexRecord(0, 0x0600, full);     // a CR that ends no line, in the last column read
    crInLastColumn.replace(HexImageParser::MAX_LINE_COLUMNS - 1, 1, "\r5");
    const std::string lines[] = {
        imagetest::ReadWhole(imagetest::FixturePath("warnings.hex")),
        imagetest::ToCrLf(imagetest::ReadWhole(imagetest::FixturePath("short_lines.hex"))),
        HexRecord(0, 0x0100, {1, 2, 3}) + longLine + "\r\r\n" + ":02020000CAFE\r", // lone CRs, no final LF
        std::string(600, '\r') + "\n" + HexRecord(0, 0x0000, {9}),                  // a long line of CRs
        crInLastColumn,
    };
    for (const std::string& text : lines) {
        OwnImage whole;
        whole.Parse(text);
        for (size_t nPiece : {1, 2, 3, 7, 64, 520, 521, 522}) {
            OwnImage pieces;
            pieces.ParseInPieces(text, nPiece);
            SCOPED_TRACE(nPiece);
            ExpectSameLoad(whole, pieces);
        }
    }
}

TEST(HexImageParser, LongRecordLoadsWholeWithItsChecksum)
{
    std::vector<uint8_t> full(255);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>(255 - i);
    std::string line = HexRecord(0, 0x0000, full);
    line.insert(line.size() - 1, "0123456789");
    OwnImage image;
    image.ParseInPieces(line, 100);
    EXPECT_EQ(0, std::memcmp(full.data(), image.buffer.data(), full.size()));
    EXPECT_EQ(0xFF, image.buffer[255]);
    EXPECT_EQ(256u, image.target.dwSize);
    EXPECT_EQ(0u, image.stats.nShortLines);
    EXPECT_EQ(0u, image.stats.nChecksumMismatches);
}

TEST(HexImageParser, SegmentAndLinearOffsetsAddToTheRecordAddress)
{
    const auto segment = [](uint16_t wValue) {
        return HexRecord(0x02, 0, {static_cast<uint8_t>(wValue >> 8), static_cast<uint8_t>(wValue)});
    };
    const struct {
        std::string prefix; // address records before the data record
        uint16_t wAddress;  // of the one-byte data record
        uint32_t dwFull;    // where its byte lands (the base is 0)
    } cases[] = {
        {"", 0x1234, 0x1234},
        {segment(0x0000), 0x1234, 0x1234},
        {segment(0x1000), 0x0010, 0x10010},
        {segment(0x0123), 0xFFF0, 0x11220}, // 0x1230 + 0xFFF0: the two overlap, so OR would give 0xFFF0
        {segment(0xF000), 0xFFFF, 0xFFFFF},
        {UpperAddress(0x000F), 0xFFF0, 0xFFFF0},
        {UpperAddress(0x0001) + segment(0x2000), 0x0010, 0x20010}, // the last of the two applies
        {segment(0x2000) + UpperAddress(0x0001), 0x0010, 0x10010},
        {segment(0x2000) + UpperAddress(0x0001) + segment(0x0000), 0x0010, 0x0010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dwFull));
        OwnImage image;
        image.target.bBaseSet = 1; // base 0: image offset = full address
        image.Parse(c.prefix + HexRecord(0, c.wAddress, {0xA5}));
        EXPECT_EQ(0xA5, image.buffer[c.dwFull]);
        EXPECT_EQ((c.dwFull + 8) / 8 * 8, image.target.dwSize); // the only byte written
        EXPECT_EQ(0u, image.stats.nIgnoredRecords);
    }
    // Start addresses mean nothing to an image and move nothing.
    OwnImage start;
    start.Parse(HexRecord(0x03, 0, {0x10, 0, 0, 0}) + HexRecord(0x05, 0, {0, 0x10, 0, 0}) +
                HexRecord(0, 0x0010, {0xA5}));
    EXPECT_EQ(0x10u, start.target.dwBase);
    EXPECT_EQ(2u, start.stats.nIgnoredRecords);
}

TEST(HexImageParser, LinesNotLoadedAsWrittenAreNamedByKindAndLine)
{
    // The record with the last digit of its checksum changed.
    const auto spoiled = [](std::string line) {
        line[line.size() - 2] = line[line.size() - 2] == '0' ? '1' : '0';
        return line;
    };
    const auto badChecksum = [&](uint16_t wAddress) { return spoiled(HexRecord(0, wAddress, {1, 2, 3})); };
    const std::string first = HexRecord(0, 0x0100, {0x11}); // base 0x100
    const struct {
        std::string text;
        const char* szDescribed; // every kind's sentence, one a line
    } cases[] = {
        {first + HexRecord(0, 0x0200, {1}), ""},
        {first + badChecksum(0x0110), "1 line has a wrong checksum (line 2)."},
        {first + "\n" + HexRecord(0, 0x00FF, {1}), "1 line holds data below the image's start address (line 3)."},
        {first + UpperAddress(0x0010) + HexRecord(0, 0x00F8, std::vector<uint8_t>(16, 7)),
         "1 line holds data beyond 1 MiB (line 3)."},
        // More lines than are kept: the count goes on, the first number is named.
        {first + "\n" + badChecksum(0x0110) + badChecksum(0x0120) + HexRecord(0, 0x0000, {1}) +
             badChecksum(0x0130) + badChecksum(0x0140) + badChecksum(0x0150) + badChecksum(0x0000),
         "6 lines have a wrong checksum (first: line 3).\n"
         "2 lines hold data below the image's start address (first: line 5)."},
        // Records that place no data carry a checksum too: an address record
        // damaged on its way would move every data record after it.
        {first + spoiled(UpperAddress(0x0000)) + spoiled(HexRecord(0x02, 0, {0, 0})) +
             spoiled(HexRecord(0x03, 0, {0, 0, 0, 0})) + spoiled(HexRecord(0x01, 0, {})),
         "4 lines have a wrong checksum (first: line 2)."},
    };
    for (const auto& c : cases) {
        for (const std::string& text : {c.text, imagetest::ToCrLf(c.text)}) {
            SCOPED_TRACE(text);
            OwnImage image;
            image.Parse(text);
            EXPECT_EQ(c.szDescribed, DescribeLoadProblems(image.stats));
            EXPECT_EQ(c.szDescribed[0] != '\0', HasLoadProblems(image.stats));
        }
    }
    OwnImage many;
    many.Parse(cases[4].text);
    const ProblemLines& checksum = many.stats.problems[PROBLEM_WRONG_CHECKSUM];
    EXPECT_EQ(6u, checksum.nLines);
    EXPECT_EQ(6u, many.stats.nChecksumMismatches);
    const uint64_t expected[PROBLEM_LINES_KEPT] = {3, 4, 6, 7};
    EXPECT_EQ(0, std::memcmp(expected, checksum.anFirstLines, sizeof expected));
    const ProblemLines& below = many.stats.problems[PROBLEM_BELOW_BASE];
    EXPECT_EQ(2u, below.nLines);
    EXPECT_EQ(5u, below.anFirstLines[0]);
    EXPECT_EQ(9u, below.anFirstLines[1]); // also one of the checksum lines
}
