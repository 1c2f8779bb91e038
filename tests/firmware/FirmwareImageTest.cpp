// The loaders on files, the process-wide image, the page's load procedure
// with its texts, the device-name messages and the device-kind rule.
#include "ImageTestSupport.h"

#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "link/Crc16.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using imagetest::FixturePath;
using imagetest::TempDir;

namespace {

// Fixture for the tests that load images. The loaders work on process-wide globals, so a test
// would otherwise see the base, size, CRC and device name left by the one before it.
class FirmwareImageTest : public ::testing::Test {
protected:
    // The bytes of g_FirmwareImage are not reset here, so a test has to load an image before it
    // can rely on its contents.
    void SetUp() override
    {
        g_nDeviceKind = 0;
        g_dwImageBase = 0;
        g_bImageBaseSet = 0;
        g_dwImageSize = 0;
        g_wImageCrc = 0;
        std::memset(g_szDeviceName, 0, DEVICE_NAME_SIZE);
    }

    // Runs the whole load procedure, checks its result and returns the message it wrote, for
    // failures as well as successes. The counts go to m_stats, where the caller can compare them
    // afterwards.
    std::string LoadAndFormat(const std::string& path, LoadResult expected)
    {
        char szMessage[LOAD_MESSAGE_SIZE];
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and do not
        // compile in a function that returns a string.
        EXPECT_EQ(expected, LoadFirmwareFile(path.c_str(), szMessage, sizeof szMessage, &m_stats));
        return szMessage;
    }

    // The image a correct load leaves: 0xFF but for the placed bytes.
    static std::vector<uint8_t> Expected(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& placed)
    {
        // Offsets count from the image base, not from address 0: a record at 0x4420 in a file
        // based at 0x4000 is listed as 0x420. The copy has no bounds check, so offset plus length
        // must stay within IMAGE_CAPACITY.
        std::vector<uint8_t> image(IMAGE_CAPACITY, 0xFF);
        for (const auto& [dwOffset, bytes] : placed)
            std::copy(bytes.begin(), bytes.end(), image.begin() + dwOffset);
        return image;
    }

    // Compares the full capacity, not just dwSize bytes, so stale data beyond the end of a shorter
    // image is caught too. The CRC covers the first dwSize bytes, padding included, and is
    // recomputed with Crc16Bitwise instead of being taken from the loader.
    static void ExpectImage(const std::vector<uint8_t>& expected, uint32_t dwSize)
    {
        EXPECT_EQ(dwSize, g_dwImageSize);
        EXPECT_EQ(0, std::memcmp(expected.data(), g_FirmwareImage, IMAGE_CAPACITY)) << "image differs";
        EXPECT_EQ(Crc16Bitwise(expected.data(), dwSize), g_wImageCrc);
    }

    // The size appears twice, in hex and in decimal: 0x428 gives "[Size : 0x000428, 1064 Byte]".
    static std::string OkText(const char* szKind, uint32_t dwSize, uint16_t wCrc)
    {
        char szText[LOAD_MESSAGE_SIZE];
        std::snprintf(szText, sizeof szText, "%s File load is ok!!.[Size : 0x%06X, %u Byte][CRC : 0x%04X]", szKind,
                      dwSize, dwSize, wCrc);
        return szText;
    }

    LoadStats m_stats{};
    TempDir m_dir;
};

// One HEX file and what loading it must leave behind. The stats are compared as raw memory, so a
// count or line number omitted from an initializer is zero and must be zero in the result as well.
struct HexFixture {
    const char* szFile;
    uint32_t dwBase;
    uint32_t dwSize;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> placed;
    // outside, ignored, below base, after EOF, checksum, short; then per
    // problem kind (checksum, below base, beyond 1 MiB) its lines and first line numbers
    LoadStats stats;
};

const std::vector<HexFixture>& HexFixtures()
{
    // The size is the end of the last placed byte rounded up to a multiple of 8. In
    // short_lines.hex three bytes at 0x10 end at 0x13, giving 0x18; in warnings.hex ten bytes give
    // 0x10; in first_record_sets_base.hex 0x420 + 8 is already a multiple, 0x428.
    static const std::vector<HexFixture> fixtures = {
        {"first_record_sets_base.hex", 0x4000, 0x428,
         {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, {0x420, {'C', 'O', 'R', 'V', 'A', 'N', 'E', '2'}}},
         {}},
        // The record at 0xFFFC would reach into 0x10000..0x10003; dropped whole.
        {"record_below_base.hex", 0x10000, 8, {{0, {0xA1, 0xA2, 0xA3, 0xA4, 0xC1, 0xC2, 0xC3, 0xC4}}},
         {0, 0, 1, 0, 0, 0, {{}, {1, {4}}, {}}}},
        {"data_after_eof.hex", 0x100, 8, {{0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}}, {0, 0, 0, 1, 0, 0, {}}},
        // 5 bytes at 0x1000 end the image at 0x1008; the gap and the padding stay 0xFF; a later record overwrites.
        {"gap_and_padding.hex", 0x4000, 0x1008, {{0, {0xDE, 0xAD, 0xAA, 0xAA}}, {0x1000, {1, 2, 3, 4, 5}}}, {}},
        {"short_lines.hex", 0, 0x18, {{0, {1, 2, 3, 4}}, {0x10, {0x0A, 0x0B, 0x0C}}}, {0, 0, 0, 0, 0, 4, {}}},
        // Segment 0 moves nothing; types 03 and 05 are ignored; a bad checksum still loads; the
        // last record lies at offset 1 MiB.
        {"warnings.hex", 0x8000, 0x10, {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x10}}},
         {4, 2, 1, 2, 1, 0, {{1, {4}}, {1, {3}}, {1, {10}}}}},
    };
    return fixtures;
}

} // namespace

TEST_F(FirmwareImageTest, HexFixturesLoadByTheRulesWithLfAndCrLf)
{
    for (const HexFixture& fixture : HexFixtures()) {
        const std::string lf = FixturePath(fixture.szFile);
        // The CR LF copy is made from the LF fixture, so both passes share one expectation,
        // including the line numbers in the stats.
        const std::string crlf = m_dir.Write(fixture.szFile, imagetest::ToCrLf(imagetest::ReadWhole(lf)));
        for (const std::string& path : {lf, crlf}) {
            SCOPED_TRACE(path);
            // None of the fixtures has base 0x2000, so a base that the file failed to replace
            // would show in the check below.
            ApplyDeviceSelection(true, 1); // K10: default base 0x2000, replaced by the file's
            const std::string text = LoadAndFormat(path, LOAD_OK);
            EXPECT_EQ(fixture.dwBase, g_dwImageBase);
            // Checks g_wImageCrc against an independent calculation first; the message check that
            // follows uses that value.
            ExpectImage(Expected(fixture.placed), fixture.dwSize);
            EXPECT_EQ(OkText("HEX", fixture.dwSize, g_wImageCrc), text);
            EXPECT_EQ(0, std::memcmp(&fixture.stats, &m_stats, sizeof(LoadStats)));
        }
    }
}

TEST_F(FirmwareImageTest, HexDeviceNameGivesTheCpuCoreMessage)
{
    ApplyDeviceSelection(true, 1);
    // The name arrives through the record at offset 0x420. Its ninth byte stays zero from the
    // clearing before the load, which is what lets the name be compared as a string.
    LoadAndFormat(FixturePath("first_record_sets_base.hex"), LOAD_OK);
    EXPECT_STREQ("CORVANE2", g_szDeviceName); // window 0x420..0x428 of base 0x4000, byte 0x428 unwritten
    EXPECT_STREQ("Your choice CPU Core is MK60F1M.", DeviceNameMessage(g_szDeviceName));

    // Each load starts with an empty name and its own base.
    LoadAndFormat(FixturePath("gap_and_padding.hex"), LOAD_OK);
    EXPECT_EQ(0x4000u, g_dwImageBase);
    // This file places bytes at offsets 0 and 0x1000 but none in the name window, so the name
    // stays empty and there is no message for it.
    EXPECT_EQ(nullptr, DeviceNameMessage(g_szDeviceName));
    LoadAndFormat(FixturePath("data_after_eof.hex"), LOAD_OK);
    EXPECT_EQ(0x100u, g_dwImageBase);
}

// Calls LoadHexImage directly, so nothing clears the base flag between the two loads as
// LoadFirmwareFile would.
TEST_F(FirmwareImageTest, HexLoadWithoutClearingKeepsTheBaseOfTheLoadUnderWay)
{
    ASSERT_EQ(LOAD_OK, LoadHexImage(FixturePath("gap_and_padding.hex").c_str()));
    ASSERT_EQ(LOAD_OK, LoadHexImage(FixturePath("first_record_sets_base.hex").c_str()));
    EXPECT_EQ(0x4000u, g_dwImageBase);
    // The first file put the value 1 at offset 0x1000 and the second has nothing there, so 0xFF
    // shows that the image was refilled before the second load. The size likewise drops from
    // 0x1008 to 0x428.
    EXPECT_EQ(0xFF, g_FirmwareImage[0x1000]); // the previous image is gone
    EXPECT_EQ(0x428u, g_dwImageSize);
}

TEST_F(FirmwareImageTest, BinarySizeIsPaddedToEightAndTheBaseKept)
{
    ApplyDeviceSelection(true, 2); // K60(BIN): base 0x10000
    // Covers no data, less than one block, an exact multiple of 8, an odd length over 4 KiB and
    // the largest length accepted.
    for (uint32_t nLength : {0u, 1u, 13u, 16u, 0x1235u, IMAGE_CAPACITY}) {
        SCOPED_TRACE(nLength);
        std::string content(nLength, '\0');
        // Neighbouring bytes differ by 13, so content shifted by a few bytes would not match.
        for (uint32_t i = 0; i < nLength; ++i)
            content[i] = static_cast<char>(i * 13 + 1);
        const std::string text = LoadAndFormat(m_dir.Write("image.bin", content), LOAD_OK);

        // Rounds up to a multiple of 8 by integer division: 13 gives 20 / 8 * 8 = 16, 0x1235 gives
        // 0x1238, while 0 and 16 stay as they are.
        const uint32_t dwPadded = (nLength + 7) / 8 * 8;
        std::vector<uint8_t> expected(IMAGE_CAPACITY, 0xFF);
        std::copy(content.begin(), content.end(), expected.begin());
        ExpectImage(expected, dwPadded);
        EXPECT_EQ(0x10000u, g_dwImageBase);
        EXPECT_EQ(OkText("Binary", dwPadded, g_wImageCrc), text);
    }
    // Follows a load of full capacity, so the old size and CRC must really be replaced. With no
    // bytes to run over, the CRC is 0xFFFF.
    LoadAndFormat(m_dir.Write("empty.bin", ""), LOAD_OK);
    EXPECT_EQ(0u, g_dwImageSize);
    EXPECT_EQ(0xFFFF, g_wImageCrc);
}

TEST_F(FirmwareImageTest, BinaryDeviceNameWindowFollowsTheBase)
{
    // Each byte holds the low part of its own offset, so the first name byte tells which window
    // was read: 0x11 for 0x411, 0x20 for 0x420. The length of 0x440 reaches past both windows.
    std::string content(0x440, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i);
    const std::string path = m_dir.Write("named.bin", content);
    const struct {
        uint32_t dwBase;
        uint32_t dwStart; // 0: the name is left as it was
    } cases[] = {{0x2000, 0x411}, {0x4000, 0x420}, {0x10000, 0x420}, {0x8000, 0}, {0, 0}};
    for (const auto& c : cases) {
        // Set by hand because a binary file carries no address: the loader reads the base to
        // choose the window and must leave it unchanged.
        g_dwImageBase = c.dwBase;
        // A recognisable old name shows whether the loader wrote the field; for bases 0x8000 and 0
        // it has to survive.
        std::memcpy(g_szDeviceName, "previous!", DEVICE_NAME_SIZE);
        ASSERT_EQ(LOAD_OK, LoadBinImage(path.c_str()));
        char expected[DEVICE_NAME_SIZE];
        if (c.dwStart != 0)
            std::memcpy(expected, content.data() + c.dwStart, DEVICE_NAME_SIZE);
        else
            std::memcpy(expected, "previous!", DEVICE_NAME_SIZE);
        EXPECT_EQ(0, std::memcmp(expected, g_szDeviceName, DEVICE_NAME_SIZE)) << std::hex << c.dwBase;
        EXPECT_EQ(c.dwBase, g_dwImageBase);
    }
}

TEST_F(FirmwareImageTest, BinaryLongerThanTheImageIsRefusedAndTheImageKept)
{
    ApplyDeviceSelection(true, 2);
    LoadAndFormat(m_dir.Write("small.bin", "0123456789abc"), LOAD_OK);
    const std::vector<uint8_t> before(g_FirmwareImage, g_FirmwareImage + IMAGE_CAPACITY);

    // One byte over the capacity is the smallest length that must be refused. The 13 bytes loaded
    // before, padded to 16, must remain with their size and CRC.
    const std::string text = LoadAndFormat(m_dir.Write("big.bin", std::string(IMAGE_CAPACITY + 1, 'x')), LOAD_TOO_LARGE);
    EXPECT_EQ("[ ERROR ] : Binary file is too large.", text);
    ExpectImage(before, 16);
}

#ifndef _WIN32 // named pipes in the file system and file modes are POSIX's
TEST_F(FirmwareImageTest, BinaryStreamIsMeasuredByReadingIt)
{
    // A pipe cannot be measured before it is read: a short one loads, a long
    // one is refused and leaves no cut image behind.
    for (const size_t nLength : {size_t{13}, size_t{IMAGE_CAPACITY} + 1}) {
        SCOPED_TRACE(nLength);
        const std::string path = m_dir.Path() + "/pipe" + std::to_string(nLength);
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
        // Opening a named pipe blocks until the other end is opened too, so writer and loader need
        // separate threads. The lambda holds references to path and nLength, hence the join before
        // they go out of scope.
        std::thread writer([&] {
            const std::string content(nLength, '\x5A');
            std::ofstream(path, std::ios::binary) << content;
        });
        const LoadResult result = LoadBinImage(path.c_str());
        writer.join();
        if (nLength <= IMAGE_CAPACITY) {
            EXPECT_EQ(LOAD_OK, result);
            EXPECT_EQ(16u, g_dwImageSize);
            // Offset 12 is the last of the 13 bytes received and 13 the first byte of padding.
            EXPECT_EQ(0x5A, g_FirmwareImage[12]);
            EXPECT_EQ(0xFF, g_FirmwareImage[13]);
        } else {
            // Unlike an oversized regular file, which leaves the previous image alone, an
            // oversized stream ends with an empty one: size 0, CRC 0xFFFF and 0xFF in the first
            // byte.
            EXPECT_EQ(LOAD_TOO_LARGE, result);
            EXPECT_EQ(0u, g_dwImageSize);
            EXPECT_EQ(0xFFFF, g_wImageCrc);
            EXPECT_EQ(0xFF, g_FirmwareImage[0]);
        }
    }
}
#endif

TEST_F(FirmwareImageTest, FailedLoadsGiveTheirTextsAndKeepTheImage)
{
    const std::string missing = m_dir.Path() + "/missing.hex";
    // Device 0 selects HEX loading and device 2 binary loading. The temporary directory itself
    // serves as a path that exists but cannot be opened as a file.
    const struct {
        int32_t nDevice;
        std::string path;
        LoadResult result;
        const char* szText;
    } cases[] = {
        {0, "", LOAD_EMPTY_PATH, "[ ERROR ] : HEX file directory is Wrong."},
        {0, missing, LOAD_NO_FILE, "[ ERROR ] : HEX file does not exist ."},
        {0, m_dir.Path(), LOAD_CANNOT_OPEN, "[ ERROR ] : HEX file is not open."},
        {2, "", LOAD_EMPTY_PATH, "[ ERROR ] : Binary file directory is Wrong."},
        {2, missing, LOAD_NO_FILE, "[ ERROR ] : Binary file does not exist ."},
        {2, m_dir.Path(), LOAD_CANNOT_OPEN, "[ ERROR ] : Binary file is not open."},
    };
    ApplyDeviceSelection(true, 0);
    LoadAndFormat(FixturePath("first_record_sets_base.hex"), LOAD_OK);
    const std::vector<uint8_t> before(g_FirmwareImage, g_FirmwareImage + IMAGE_CAPACITY);
    const uint32_t dwSize = g_dwImageSize;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.szText);
        ApplyDeviceSelection(true, c.nDevice);
        // Nine bytes, so the terminator is copied too. The name is set again for each case because
        // a HEX case clears it.
        std::memcpy(g_szDeviceName, "CORVANE1", 9);
        EXPECT_EQ(c.szText, LoadAndFormat(c.path, c.result));
        ExpectImage(before, dwSize);
        // A HEX load clears the name before it starts, whatever becomes of it.
        EXPECT_STREQ(IsBinaryKind(g_nDeviceKind) ? "CORVANE1" : "", g_szDeviceName);
    }
}

#ifndef _WIN32
TEST_F(FirmwareImageTest, UnreadableFileCannotBeOpened)
{
    // Root can read a file whatever its mode, so the open would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    // The content is a complete HEX end record, so the refusal comes from the file mode and not
    // from bad data.
    const std::string path = m_dir.Write("locked.hex", ":00000001FF\n");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0));
    EXPECT_EQ(LOAD_CANNOT_OPEN, LoadHexImage(path.c_str()));
    EXPECT_EQ(LOAD_CANNOT_OPEN, LoadBinImage(path.c_str()));
}
#endif

namespace {

// What a load procedure leaves in the process-wide image.
struct GlobalImage {
    std::vector<uint8_t> image{g_FirmwareImage, g_FirmwareImage + IMAGE_CAPACITY};
    uint32_t dwSize = g_dwImageSize;
    uint16_t wCrc = g_wImageCrc;
    uint32_t dwBase = g_dwImageBase;
    int32_t bBaseSet = g_bImageBaseSet;
    // Built from a pointer range, so the whole field is compared, including bytes after a zero,
    // and no terminator is needed.
    std::string name{g_szDeviceName, g_szDeviceName + DEVICE_NAME_SIZE};
    bool operator==(const GlobalImage&) const = default;
};

} // namespace

// Runs each case twice from the same starting state, once staged and then taken, once loaded
// directly, and requires the same globals, message and stats. Failing cases are taken as well,
// since a failed load can still change something.
TEST_F(FirmwareImageTest, StagedLoadChangesNothingUntilTakenAndThenActsAsTheLoad)
{
    std::string named(0x430, '\x5A');
    named.replace(0x420, 8, "CORVANE1");
    const struct {
        int32_t nDevice;
        std::string path;
        LoadResult result;
    } cases[] = {
        {0, FixturePath("warnings.hex"), LOAD_OK},
        {1, FixturePath("gap_and_padding.hex"), LOAD_OK},
        {0, m_dir.Path() + "/missing.hex", LOAD_NO_FILE}, // a HEX failure still clears the name
        {2, m_dir.Write("named.bin", named), LOAD_OK},
        {2, m_dir.Write("big.bin", std::string(IMAGE_CAPACITY + 1, 'x')), LOAD_TOO_LARGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Loads a known image and then selects the case's device. The flag is set last because
        // ApplyDeviceSelection clears it. An ASSERT in here leaves the lambda, not the test.
        const auto startFrom = [&] {
            ApplyDeviceSelection(true, 0);
            ASSERT_EQ(LOAD_OK, LoadFirmwareFile(FixturePath("first_record_sets_base.hex").c_str()));
            ApplyDeviceSelection(true, c.nDevice);
            g_bImageBaseSet = 1; // the procedure clears it
        };
        startFrom();
        // Must be constructed before staging, so that the comparison after it shows any global
        // that staging touched.
        const GlobalImage before;
        StagedLoad staged;
        EXPECT_EQ(c.result, StageFirmwareFile(staged, c.path.c_str()));
        EXPECT_TRUE(before == GlobalImage()) << "staging changed the image";
        TakeStagedLoad(staged);
        const GlobalImage taken;

        // Taking has changed the globals, so the start state is rebuilt before the direct load;
        // otherwise the two results would not be comparable.
        startFrom();
        char szMessage[LOAD_MESSAGE_SIZE];
        LoadStats stats{};
        EXPECT_EQ(c.result, LoadFirmwareFile(c.path.c_str(), szMessage, sizeof szMessage, &stats));
        EXPECT_TRUE(GlobalImage() == taken) << "taking differs from loading";
        EXPECT_STREQ(szMessage, staged.szMessage);
        EXPECT_EQ(0, std::memcmp(&stats, &staged.stats, sizeof stats));
    }
}

TEST(DeviceName, MessagesComparedOverEightCharacters)
{
    const struct {
        const char* szName;
        const char* szMessage;
    } cases[] = {
        {"CORVANE1", "Your choice CPU Core is MK60DN512."},
        {"CORVANE2", "Your choice CPU Core is MK60F1M."},
        {"CORV_TH2", "CPU Core is MK60F1M. USB Type"},
        {"CORVANE2\xFF", "Your choice CPU Core is MK60F1M."}, // a ninth byte is not compared
        {"CORVANE", nullptr},
        {"corvane1", nullptr},
        {"CORVANE3", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        char szName[DEVICE_NAME_SIZE] = {};
        // Copies at most the size of the field, into a zero-filled buffer. A name that fills it
        // has no terminator, which is fine for a comparison over eight characters.
        std::memcpy(szName, c.szName, std::min(std::strlen(c.szName), sizeof szName));
        const char* szMessage = DeviceNameMessage(szName);
        if (c.szMessage == nullptr)
            EXPECT_EQ(nullptr, szMessage) << c.szName;
        else
            EXPECT_STREQ(c.szMessage, szMessage) << c.szName;
    }
}

TEST(DeviceKind, SelectionSetsKindBaseAndFileKind)
{
    // Selections 0 and 1 have kinds of their own; 2 and the out-of-range values 7 and -1 all end
    // up as kind 3, the binary one.
    const struct {
        int32_t nDevice;
        int32_t nKind;
        uint32_t dwBase;
        const char* szFilter;
    } cases[] = {
        {0, 1, 0x4000, "Intel HEX File (*.hex)|*.hex||"},
        {1, 2, 0x2000, "Intel HEX File (*.hex)|*.hex||"},
        {2, 3, 0x10000, "Binary File (*.bin)|*.bin||"},
        {7, 3, 0x10000, "Binary File (*.bin)|*.bin||"},
        {-1, 3, 0x10000, "Binary File (*.bin)|*.bin||"},
    };
    for (const auto& c : cases) {
        // Starts from values that no case expects, so kind, base and flag each have to be written
        // by the call.
        g_nDeviceKind = 0;
        g_dwImageBase = 0;
        g_bImageBaseSet = 1;
        ApplyDeviceSelection(true, c.nDevice);
        EXPECT_EQ(c.nKind, g_nDeviceKind);
        EXPECT_EQ(c.dwBase, g_dwImageBase);
        EXPECT_EQ(0, g_bImageBaseSet);
        EXPECT_EQ(c.nKind == 3, DeviceKindFor(c.nDevice).bBinaryFiles);
        EXPECT_STREQ(c.szFilter, ImageFileFilter(g_nDeviceKind));
    }

    // Closed without OK: kind 0 and base 0 stay, HEX files are offered.
    g_nDeviceKind = 0;
    g_dwImageBase = 0;
    g_bImageBaseSet = 1;
    // Device 2 is passed but must have no effect on kind or base; the base flag is cleared all the
    // same.
    ApplyDeviceSelection(false, 2);
    EXPECT_EQ(0, g_nDeviceKind);
    EXPECT_EQ(0u, g_dwImageBase);
    EXPECT_EQ(0, g_bImageBaseSet);
    EXPECT_STREQ("Intel HEX File (*.hex)|*.hex||", ImageFileFilter(g_nDeviceKind));
}
