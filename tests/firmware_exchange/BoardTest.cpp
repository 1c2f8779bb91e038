// The download exchange end to end against the simulated board, over a
// pseudo-terminal and over TCP on 127.0.0.1: the board's flash dump and its
// summary say what really arrived.
#include "ExchangeTestSupport.h"

#include "firmware/FirmwareExchange.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <netinet/in.h>

using namespace fwtest;

namespace {

enum class Link { Serial, Tcp };

const char* const COMPLETE = "COMPLETE UPDATE.";
const char* const SAME_QUESTION = "Existing firmware and Now is Same!!.\nDo you want to download?";

// The board's device name at image offset 0x420 (bases 0x4000 and 0x10000).
void PutBoardName()
{
    std::memcpy(g_FirmwareImage + 0x420, "CORVANE1", 8);
    g_wImageCrc = TestCrc(Bytes(g_FirmwareImage, g_FirmwareImage + g_dwImageSize));
}

class CBoard {
public:
    CBoard(Link eLink, const std::vector<std::string>& options)
        : m_eLink(eLink), m_strJson(TempPath("summary.json")), m_strFlash(TempPath("flash.bin"))
    {
        std::vector<std::string> args = {BOARD_PATH};
        if (eLink == Link::Serial) {
            args.push_back("--serial");
        } else {
            args.push_back("--tcp");
            args.push_back("127.0.0.1:0");
        }
        args.insert(args.end(), {"--summary-json", m_strJson, "--dump-flash", m_strFlash});
        args.insert(args.end(), options.begin(), options.end());
        m_child = std::make_unique<CChildProcess>(args);
        const std::string strLine = m_child->ReadLine();
        const std::string strPrefix = eLink == Link::Serial ? "serial: " : "tcp: 127.0.0.1:";
        if (strLine.rfind(strPrefix, 0) != 0) {
            ADD_FAILURE() << "the board said: " << strLine;
            return;
        }
        m_strWhere = strLine.substr(strPrefix.size());
    }

    // Points the link globals at the board.
    void Select() const
    {
        if (m_eLink == Link::Serial) {
            g_bUseLan.store(0);
            SelectComPort(m_strWhere.c_str());
        } else {
            g_bUseLan.store(1);
            g_dwDeviceIp.store(INADDR_LOOPBACK);
            g_nDevicePort.store(std::stoi(m_strWhere));
        }
    }

    // The board's link as a value, for a run of its own.
    LinkSettings Settings() const
    {
        if (m_eLink == Link::Serial)
            return LinkSettings::Serial(m_strWhere.c_str());
        return LinkSettings::Lan(INADDR_LOOPBACK, std::stoi(m_strWhere));
    }

    // Ends the board; its summary and flash dump are read afterwards.
    void Finish()
    {
        m_child->Signal(SIGTERM);
        EXPECT_EQ(m_child->Wait(), 0);
        const Bytes summary = ReadFileBytes(m_strJson);
        m_strSummary.assign(summary.begin(), summary.end());
        m_flash = ReadFileBytes(m_strFlash);
        ASSERT_EQ(m_flash.size(), IMAGE_CAPACITY);
    }

    // A number of the JSON summary by its key ("0x17", "completed", ...).
    // Functions never asked for are left out of the summary: 0. Any other
    // missing key: -1.
    long long Count(const std::string& strKey) const
    {
        const std::string strNeedle = "\"" + strKey + "\": ";
        const size_t nPos = m_strSummary.find(strNeedle);
        if (nPos == std::string::npos)
            return strKey.rfind("0x", 0) == 0 ? 0 : -1;
        return std::stoll(m_strSummary.substr(nPos + strNeedle.size()));
    }

    // The flash from dwAddress equals the image, byte for byte.
    bool FlashHoldsImage(uint32_t dwAddress) const
    {
        return m_flash.size() >= dwAddress + g_dwImageSize &&
               std::memcmp(m_flash.data() + dwAddress, g_FirmwareImage, g_dwImageSize) == 0;
    }

private:
    Link m_eLink;
    std::string m_strJson;
    std::string m_strFlash;
    std::unique_ptr<CChildProcess> m_child;
    std::string m_strWhere;
    std::string m_strSummary;
    Bytes m_flash;
};

class BoardTestBase {
protected:
    ~BoardTestBase() { m_exchange.reset(); }

    void StartBoard(Link eLink, const std::vector<std::string>& options)
    {
        SetTraceSink(nullptr);
        g_nWorkMode.store(0);
        m_board = std::make_unique<CBoard>(eLink, options);
        m_board->Select();
        m_exchange = std::make_unique<CFirmwareExchange>(m_page);
    }

    void RunToEnd(bool bBootLoader = false)
    {
        ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), bBootLoader));
        ASSERT_TRUE(WaitUntil([&] { return !m_exchange->IsWorkerAlive(); }, 60000)) << "the run did not end";
        EXPECT_EQ(g_nWorkMode.load(), 0);
        EXPECT_EQ(m_exchange->IsRunning(), 0);
        m_board->Finish();
    }

    CRecordingPage m_page;
    std::unique_ptr<CBoard> m_board;
    std::unique_ptr<CFirmwareExchange> m_exchange;
};

std::string LinkPrefix(Link eLink) { return eLink == Link::Serial ? "Serial" : "Tcp"; }

// ---------------------------------------------------------------------------

struct DownloadCase {
    Link eLink;
    std::vector<std::string> options;
    const char* szName;
};

class BoardDownloadTest : public BoardTestBase, public ::testing::TestWithParam<DownloadCase> {};

// Replies whole or in 3-byte pieces: the flash ends up holding the image.
TEST_P(BoardDownloadTest, ImageArrivesInTheBoardsFlash)
{
    LoadPatternImage(2000, 0x4000);
    PutBoardName();
    StartBoard(GetParam().eLink, GetParam().options);
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), std::vector<std::string>{COMPLETE});
    EXPECT_EQ(LastOf(m_page.Texts(PageEvent::Status)), "Firmware downloading... [ Size : 2000 / 2000 Byte ]");
    EXPECT_TRUE(m_board->FlashHoldsImage(0x4000));
    EXPECT_EQ(m_board->Count("0x17"), 5);
    EXPECT_EQ(m_board->Count("completed"), 1);
    EXPECT_EQ(m_board->Count("size"), 2000);
    EXPECT_EQ(m_board->Count("crc"), g_wImageCrc);
}

INSTANTIATE_TEST_SUITE_P(Board, BoardDownloadTest,
                         ::testing::Values(DownloadCase{Link::Serial, {}, "Serial"},
                                           DownloadCase{Link::Tcp, {}, "Tcp"},
                                           DownloadCase{Link::Serial, {"--split", "3", "--split-gap", "2"}, "SerialSplit"},
                                           DownloadCase{Link::Tcp, {"--split", "3", "--split-gap", "2"}, "TcpSplit"}),
                         [](const auto& info) { return std::string(info.param.szName); });

// Two exchanges in one process, each with its own link and page, download
// the same image to two boards at once, one over TCP and one over a
// pseudo-terminal: neither run disturbs the other, and both end complete.
TEST(TwoBoardsAtOnce, TcpAndSerialDownloadsRunSideBySide)
{
    SetTraceSink(nullptr);
    LoadPatternImage(6000, 0x4000);
    PutBoardName();
    CBoard tcpBoard(Link::Tcp, {});
    CBoard serialBoard(Link::Serial, {"--split", "3"});
    CRecordingPage tcpPage;
    CRecordingPage serialPage;
    {
        CFirmwareExchange tcp(tcpPage);
        CFirmwareExchange serial(serialPage);
        ASSERT_TRUE(tcp.Start(tcpBoard.Settings(), ProcessImage(), false));
        ASSERT_TRUE(serial.Start(serialBoard.Settings(), ProcessImage(), false));
        ASSERT_TRUE(WaitUntil([&] { return !tcp.IsWorkerAlive() && !serial.IsWorkerAlive(); }, 120000))
            << "a run did not end";
        EXPECT_EQ(tcp.CurrentWorkMode(), WORK_NONE);
        EXPECT_EQ(serial.CurrentWorkMode(), WORK_NONE);
    }
    tcpBoard.Finish();
    serialBoard.Finish();
    for (CRecordingPage* pPage : {&tcpPage, &serialPage}) {
        EXPECT_EQ(pPage->Texts(PageEvent::Ok), std::vector<std::string>{COMPLETE});
        EXPECT_EQ(LastOf(pPage->Texts(PageEvent::Status)), "Firmware downloading... [ Size : 6000 / 6000 Byte ]");
    }
    for (const CBoard* pBoard : {&tcpBoard, &serialBoard}) {
        EXPECT_TRUE(pBoard->FlashHoldsImage(0x4000));
        EXPECT_EQ(pBoard->Count("0x17"), 15);
        EXPECT_EQ(pBoard->Count("completed"), 1);
    }
}

class BoardTcpTest : public BoardTestBase, public ::testing::Test {};

// 2,622 blocks; the board has no name window for base 0, so it reports the
// name check failed, but the flash holds every byte.
TEST_F(BoardTcpTest, OneMebibyteImageArrivesWhole)
{
    LoadPatternImage(IMAGE_CAPACITY, 0);
    StartBoard(Link::Tcp, {});
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(m_page.Texts(PageEvent::Ok),
              std::vector<std::string>{
                  "Fail to update.. Because the device name of the firmware is different from the device name of the target."});
    EXPECT_TRUE(m_board->FlashHoldsImage(0));
    EXPECT_EQ(m_board->Count("0x17"), 2622);
    EXPECT_EQ(LastOf(m_page.Values(PageEvent::Pos)), static_cast<int>(IMAGE_CAPACITY));
}

// The board already holds the image: the question; No sends the stop request
// and no download starts, Yes downloads it again.
TEST_F(BoardTcpTest, SameFirmwareAnsweredNoOrYes)
{
    LoadPatternImage(2000, 0x4000);
    PutBoardName();
    const std::string strFile = WriteImageFile("held.bin");
    for (const bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        m_page.ScriptAnswers({bYes});
        StartBoard(Link::Tcp, {"--firmware", strFile, "--firmware-base", "0x4000"});
        ASSERT_NO_FATAL_FAILURE(RunToEnd());
        EXPECT_EQ(LastOf(m_page.Texts(PageEvent::YesNo)), SAME_QUESTION);
        EXPECT_EQ(m_board->Count("0x19"), bYes ? 0 : 1);
        EXPECT_EQ(m_board->Count("started"), bYes ? 1 : 0);
        EXPECT_EQ(m_board->Count("completed"), bYes ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Boot-loader mode and the serial faults.

class BoardSerialTest : public BoardTestBase, public ::testing::Test {};

TEST_F(BoardSerialTest, BootLoaderRequestLeadsIntoTheDownload)
{
    LoadPatternImage(2000, 0x4000);
    PutBoardName();
    StartBoard(Link::Serial, {"--boot-loader"});
    ASSERT_NO_FATAL_FAILURE(RunToEnd(true));
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), std::vector<std::string>{COMPLETE});
    EXPECT_EQ(m_board->Count("0xA2"), 1);
    EXPECT_EQ(m_board->Count("0x13"), 0);
    EXPECT_TRUE(m_board->FlashHoldsImage(0x4000));
}

// Answered No, the boot-loader gets 0xA2 0 and asks again half a second
// later; the page is still waiting and the second answer, Yes, downloads.
TEST_F(BoardSerialTest, BootLoaderSameFirmwareAnsweredNoKeepsWaiting)
{
    LoadPatternImage(2000, 0x4000);
    PutBoardName();
    const std::string strFile = WriteImageFile("held.bin");
    m_page.ScriptAnswers({false, true});
    StartBoard(Link::Serial, {"--boot-loader", "--firmware", strFile, "--firmware-base", "0x4000"});
    ASSERT_NO_FATAL_FAILURE(RunToEnd(true));
    EXPECT_EQ(m_page.Texts(PageEvent::YesNo), (std::vector<std::string>{SAME_QUESTION, SAME_QUESTION}));
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), std::vector<std::string>{COMPLETE});
    EXPECT_EQ(m_board->Count("0xA2"), 2);
    EXPECT_EQ(m_board->Count("completed"), 1);
}

// The board asks for the second block again with 0x80: the same frame goes
// again and the flash still holds the image.
TEST_F(BoardSerialTest, ResendRequestIsAnsweredWithTheSameBlock)
{
    LoadPatternImage(2000, 0x4000);
    PutBoardName();
    StartBoard(Link::Serial, {"--resend-block", "2"});
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), std::vector<std::string>{COMPLETE});
    EXPECT_EQ(m_board->Count("resend_requests"), 1);
    EXPECT_EQ(m_board->Count("0x17"), 6);
    EXPECT_TRUE(m_board->FlashHoldsImage(0x4000));
}

// The third reply (the first block's acknowledgement) arrives corrupted:
// "Error Frame." once, nothing is resent, and the exchange waits for STOP.
TEST_F(BoardSerialTest, CorruptedReplyShowsErrorFrameOnceThenWaitsForStop)
{
    LoadPatternImage(2000, 0x4000);
    PutBoardName();
    StartBoard(Link::Serial, {"--corrupt-every", "3"});
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    ASSERT_TRUE(m_page.WaitForText(PageEvent::Ok, "Error Frame."));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_exchange->IsRunning(), 1);
    m_exchange->Stop();
    ASSERT_TRUE(WaitUntil([&] { return !m_exchange->IsWorkerAlive(); }, 20000));
    m_board->Finish();
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), (std::vector<std::string>{"Error Frame.", "STOP UPDATE!"}));
    EXPECT_EQ(m_board->Count("0x17"), 1);
    EXPECT_EQ(m_board->Count("stopped"), 1);
}

// ---------------------------------------------------------------------------
// The board's verdicts on the download start.

struct VerdictCase {
    const char* szName;
    std::vector<std::string> options;
    std::vector<bool> answers;
    std::vector<std::string> messages;
    long long nCompleted;
};

class BoardVerdictTest : public BoardTestBase, public ::testing::TestWithParam<std::tuple<Link, VerdictCase>> {};

TEST_P(BoardVerdictTest, EndsAsTheVerdictSays)
{
    const VerdictCase& c = std::get<1>(GetParam());
    LoadPatternImage(2000, 0x4000);
    PutBoardName();
    if (!c.answers.empty())
        m_page.ScriptAnswers({c.answers[0]});
    StartBoard(std::get<0>(GetParam()), c.options);
    ASSERT_NO_FATAL_FAILURE(RunToEnd());
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), c.messages);
    EXPECT_EQ(m_board->Count("completed"), c.nCompleted);
}

const VerdictCase kVerdicts[] = {
    {"Rejected", {"--reject-download"}, {}, {"Mismatch Hex File!!!."}, 0},
    {"NameDiffers",
     {"--name-verdict", "2"},
     {},
     {"Device Name is difference!!! Pleas Check the Target Firmware!!!"},
     0},
    // Another status asks; Yes goes back to the information request, and the
    // board's verdict comes only once.
    {"AskedYes", {"--name-verdict", "0"}, {true}, {COMPLETE}, 1},
};

INSTANTIATE_TEST_SUITE_P(Board, BoardVerdictTest,
                         ::testing::Combine(::testing::Values(Link::Serial, Link::Tcp), ::testing::ValuesIn(kVerdicts)),
                         [](const auto& info) {
                             return LinkPrefix(std::get<0>(info.param)) + "_" + std::get<1>(info.param).szName;
                         });

} // namespace
