// The download exchange over a real pseudo-terminal and a real TCP connection
// on 127.0.0.1, with the test playing the board frame by frame: every request
// is checked byte for byte and every reply path is driven on purpose.
#include "ExchangeTestSupport.h"
#include "MonitorTestSupport.h"
#include "StalledListener.h"

#include "firmware/FirmwareExchange.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "monitor/RegisterExchange.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace fwtest;

namespace {

constexpr uint32_t BASE = 0x4000;
const char* const SAME_QUESTION = "Existing firmware and Now is Same!!.\nDo you want to download?";

enum class Link { Serial, Tcp };

std::string LinkName(const ::testing::TestParamInfo<Link>& info)
{
    return info.param == Link::Serial ? "Serial" : "Tcp";
}

Bytes Block(uint32_t dwOffset, uint16_t nCount)
{
    return BlockRequest(BASE + dwOffset, g_FirmwareImage + dwOffset, nCount);
}

Bytes FirmwareInfo(uint8_t byFunction, uint32_t dwSize, uint16_t wCrc)
{
    return Cat({{0x01, byFunction}, Be32(dwSize), {static_cast<uint8_t>(wCrc >> 8), static_cast<uint8_t>(wCrc)}});
}

// Keeps the sent lines of the serial link's trace: what the tool handed to
// the port, whatever the line did with it afterwards.
class CSentTrace final : public ITraceSink {
public:
    void TraceLine(bool bSent, const char* szLine) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (bSent)
            m_lines.emplace_back(szLine);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

std::string HexLine(const Bytes& bytes)
{
    std::string strLine;
    char szByte[3];
    for (uint8_t b : bytes) {
        std::snprintf(szByte, sizeof szByte, "%02X", b);
        strLine += szByte;
    }
    return strLine + "\n";
}

class ExchangeTestBase {
protected:
    ~ExchangeTestBase()
    {
        m_exchange.reset();
        SetTraceSink(nullptr);
    }

    void Prepare(Link eLink)
    {
        SetTraceSink(&m_trace);
        g_nWorkMode.store(0);
        if (eLink == Link::Serial)
            m_peer = std::make_unique<CPtyPeer>();
        else
            m_peer = std::make_unique<CTcpPeer>();
        m_peer->Select();
        m_exchange = std::make_unique<CFirmwareExchange>(m_page);
    }

    void ExpectRequest(const Bytes& expected)
    {
        const std::optional<Bytes> request = m_peer->ReadRequest();
        ASSERT_TRUE(request.has_value()) << "no request came";
        EXPECT_EQ(*request, expected);
    }

    // A boot-loader run on serial, up to where the board may speak first. The
    // tool empties the port's input when it opens it, so a request written
    // before then is lost; the page hears of the link only after the open.
    void StartBootLoaderRun()
    {
        ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), true));
        ASSERT_TRUE(WaitUntil([&] { return !m_page.Values(PageEvent::LinkUp).empty(); })) << "the port did not open";
    }

    // True when the tool sends nothing for a while.
    bool StaysQuiet(int nMs = 300) { return !m_peer->ReadRequest(nMs).has_value(); }

    // Waits until the worker thread has gone through its loop end.
    void WaitRunEnd()
    {
        ASSERT_TRUE(WaitUntil([&] { return !m_exchange->IsWorkerAlive(); }, 20000)) << "the run did not end";
        EXPECT_EQ(m_exchange->IsRunning(), 0);
        EXPECT_EQ(g_nWorkMode.load(), 0);
    }

    // From START to the first block request of the current image.
    void RunToFirstBlock()
    {
        ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
        ASSERT_NO_FATAL_FAILURE(ExpectRequest(InfoRequest()));
        m_peer->Reply(FirmwareInfo(0x13, g_dwImageSize + 8, 0x1234));
        ASSERT_NO_FATAL_FAILURE(ExpectRequest(StartRequest(g_dwImageSize, g_wImageCrc)));
        m_peer->Reply({0x01, 0x16});
        ExpectRequest(Block(0, static_cast<uint16_t>(std::min<uint32_t>(g_dwImageSize, 400))));
    }

    CSentTrace m_trace;
    CRecordingPage m_page;
    std::unique_ptr<IPeer> m_peer;
    std::unique_ptr<CFirmwareExchange> m_exchange; // destroyed first: joins its worker
};

class ExchangeTest : public ExchangeTestBase, public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override { Prepare(GetParam()); }
};

// ---------------------------------------------------------------------------

TEST_P(ExchangeTest, ImageGoesAsBlocksOf400ThenTheEndRequest)
{
    LoadPatternImage(1000, BASE);
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    ExpectRequest(InfoRequest());
    // Replies arrive in small pieces; the receivers assemble them.
    const auto reply = [&](const Bytes& unit) { m_peer->SendRaw(m_peer->Frame(unit), 3); };
    reply(FirmwareInfo(0x13, 1000, static_cast<uint16_t>(g_wImageCrc ^ 1)));
    ExpectRequest(StartRequest(1000, g_wImageCrc));
    reply({0x01, 0x16});
    ExpectRequest(Block(0, 400));
    reply({0x01, 0x17});
    ExpectRequest(Block(400, 400));
    reply({0x01, 0x17});
    ExpectRequest(Block(800, 200));
    reply({0x01, 0x17});
    ExpectRequest(EndRequest());
    reply({0x01, 0x18, 0x00});
    WaitRunEnd();

    EXPECT_EQ(m_page.Texts(PageEvent::Ok), std::vector<std::string>{"COMPLETE UPDATE."});
    EXPECT_TRUE(m_page.Texts(PageEvent::YesNo).empty());
    EXPECT_EQ(m_page.Texts(PageEvent::Status),
              (std::vector<std::string>{"Firmware downloading... [ Size : 400 / 1000 Byte ]",
                                        "Firmware downloading... [ Size : 800 / 1000 Byte ]",
                                        "Firmware downloading... [ Size : 1000 / 1000 Byte ]"}));
    EXPECT_EQ(m_page.Values(PageEvent::Range), std::vector<int>{1000});
    EXPECT_EQ(m_page.Values(PageEvent::Pos), (std::vector<int>{400, 800, 1000}));
    // START shows the running page, the loop end the idle one, STOP disabled once.
    EXPECT_EQ(m_page.Values(PageEvent::Refresh), (std::vector<int>{2, 0}));
    EXPECT_EQ(m_page.Values(PageEvent::DisableStop).size(), 1u);
    EXPECT_TRUE(m_peer->ReadRest(100).empty());
    // The same as values: the link, the comparison, each block, the end.
    EXPECT_EQ(m_page.Values(PageEvent::LinkUp).size(), 1u);
    char szCompared[64];
    std::snprintf(szCompared, sizeof szCompared, "board 1000/%04X image 1000/%04X", g_wImageCrc ^ 1u, g_wImageCrc);
    EXPECT_EQ(m_page.Texts(PageEvent::Compared), std::vector<std::string>{szCompared});
    EXPECT_EQ(m_page.Values(PageEvent::Compared), std::vector<int>{0});
    EXPECT_EQ(m_page.Texts(PageEvent::Progress), (std::vector<std::string>{"400/1000", "800/1000", "1000/1000"}));
    EXPECT_EQ(m_page.Values(PageEvent::End), std::vector<int>{EndValue(DownloadEnd::Completed)});
}

// How the exchange ends on each closing reply, sent after the end request of
// a one-block image (a block of exactly 400 bytes is acknowledged straight
// into the end request).
struct ClosingCase {
    const char* szName;
    Bytes reply;
    std::vector<std::string> messages;
    bool bProgressToZero;
    bool bStopPath; // the name verdict's own stop: STOP disabled and the page idle before the loop end
    int nEnd;       // the end event: EndValue(kind, status)
};

class ClosingReplyTest : public ExchangeTestBase,
                         public ::testing::TestWithParam<std::tuple<Link, ClosingCase>> {
protected:
    void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

TEST_P(ClosingReplyTest, EndsTheExchangeWithItsMessage)
{
    const ClosingCase& c = std::get<1>(GetParam());
    LoadPatternImage(400, BASE);
    RunToFirstBlock();
    m_peer->Reply({0x01, 0x17});
    ExpectRequest(EndRequest());
    m_peer->Reply(c.reply);
    WaitRunEnd();

    EXPECT_EQ(m_page.Texts(PageEvent::Ok), c.messages);
    const std::vector<int> positions = m_page.Values(PageEvent::Pos);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(LastOf(positions), c.bProgressToZero ? 0 : 400);
    EXPECT_EQ(m_page.Values(PageEvent::DisableStop).size(), c.bStopPath ? 2u : 1u);
    EXPECT_EQ(m_page.Values(PageEvent::Refresh), c.bStopPath ? (std::vector<int>{2, 0, 0}) : (std::vector<int>{2, 0}));
    EXPECT_TRUE(m_peer->ReadRest(100).empty());
    EXPECT_EQ(m_page.Values(PageEvent::End), std::vector<int>{c.nEnd});
}

const ClosingCase kClosingCases[] = {
    {"Complete", {0x01, 0x18, 0x00}, {"COMPLETE UPDATE."}, false, false, EndValue(DownloadEnd::Completed)},
    {"NameDiffers",
     {0x01, 0x18, 0x01},
     {"Fail to update.. Because the device name of the firmware is different from the device name of the target."},
     false,
     false,
     EndValue(DownloadEnd::BoardRefused, 1)},
    {"OtherStatus", {0x01, 0x18, 0x02}, {}, false, false, EndValue(DownloadEnd::BoardRefused, 2)},
    {"Stopped", {0x01, 0x19}, {"STOP UPDATE!"}, true, false, EndValue(DownloadEnd::StoppedByTechnician)},
    {"Rejected", {0x01, 0xAA}, {"Mismatch Hex File!!!."}, true, false, EndValue(DownloadEnd::ImageMismatch)},
    {"NameVerdict2",
     {0x01, 0x20, 0x02, 0x11, 0x22, 0x33, 0x44},
     {"Device Name is difference!!! Pleas Check the Target Firmware!!!"},
     true,
     true,
     EndValue(DownloadEnd::DeviceNameVerdict, 2)},
};

INSTANTIATE_TEST_SUITE_P(Replies, ClosingReplyTest,
                         ::testing::Combine(::testing::Values(Link::Serial, Link::Tcp), ::testing::ValuesIn(kClosingCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Link::Serial ? "Serial_" : "Tcp_") +
                                    std::get<1>(info.param).szName;
                         });

TEST_P(ExchangeTest, SameFirmwareAnsweredNoSendsTheStopRequestAndEnds)
{
    LoadPatternImage(800, BASE);
    m_page.ScriptAnswers({false});
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    ExpectRequest(InfoRequest());
    m_peer->Reply(FirmwareInfo(0x13, 800, g_wImageCrc));
    if (GetParam() == Link::Tcp) {
        ExpectRequest(StopRequest());
        WaitRunEnd();
    } else {
        // The stop flag follows the request by 5 ms, so the port is closed
        // right after the write, and the serial link's closing purge may
        // drop the bytes on their way through a pseudo-terminal. What the
        // exchange handed to the port is what is checked here.
        WaitRunEnd();
        EXPECT_EQ(LastOf(m_trace.Lines()), HexLine(Rtu(StopRequest())));
    }
    EXPECT_EQ(m_page.Texts(PageEvent::YesNo), std::vector<std::string>{SAME_QUESTION});
    EXPECT_TRUE(m_page.Texts(PageEvent::Ok).empty());
    EXPECT_TRUE(m_page.Values(PageEvent::Range).empty());
    // The answer's own refresh still shows the running page; the loop end the idle one.
    EXPECT_EQ(m_page.Values(PageEvent::Refresh), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(m_page.Values(PageEvent::Compared), std::vector<int>{1});
    EXPECT_EQ(m_page.Values(PageEvent::End), std::vector<int>{EndValue(DownloadEnd::StoppedByTechnician)});
}

TEST_P(ExchangeTest, SameFirmwareAnsweredYesDownloadsAsIfTheyDiffered)
{
    LoadPatternImage(800, BASE);
    m_page.ScriptAnswers({true});
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    ExpectRequest(InfoRequest());
    m_peer->Reply(FirmwareInfo(0x13, 800, g_wImageCrc));
    ExpectRequest(StartRequest(800, g_wImageCrc));
    m_peer->Reply({0x01, 0x16});
    ExpectRequest(Block(0, 400));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_EQ(m_page.Texts(PageEvent::YesNo), std::vector<std::string>{SAME_QUESTION});
}

// The firmware is the same only when the size and the CRC both agree: a board
// firmware of another size (800 in its low bytes) with the image's CRC is
// downloaded over without a question.
TEST_P(ExchangeTest, AnotherSizeWithTheSameCrcDownloadsWithoutAsking)
{
    LoadPatternImage(800, BASE);
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    ExpectRequest(InfoRequest());
    m_peer->Reply(FirmwareInfo(0x13, 0x01000000 | 800, g_wImageCrc));
    ExpectRequest(StartRequest(800, g_wImageCrc));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_TRUE(m_page.Texts(PageEvent::YesNo).empty());
    EXPECT_EQ(m_page.Values(PageEvent::Compared), std::vector<int>{0});
}

// A STOP holds for its own run only: the next START downloads the whole image.
TEST_P(ExchangeTest, DownloadAfterAStoppedOneRunsToItsEnd)
{
    LoadPatternImage(800, BASE);
    ASSERT_NO_FATAL_FAILURE(RunToFirstBlock());
    m_exchange->Stop();
    ExpectRequest(StopRequest());
    WaitRunEnd();

    ASSERT_NO_FATAL_FAILURE(RunToFirstBlock());
    m_peer->Reply({0x01, 0x17});
    ASSERT_NO_FATAL_FAILURE(ExpectRequest(Block(400, 400)));
    m_peer->Reply({0x01, 0x17});
    ASSERT_NO_FATAL_FAILURE(ExpectRequest(EndRequest()));
    m_peer->Reply({0x01, 0x18, 0x00});
    WaitRunEnd();
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), std::vector<std::string>{"COMPLETE UPDATE."});
    EXPECT_EQ(m_page.Values(PageEvent::End),
              (std::vector<int>{EndValue(DownloadEnd::StoppedByTechnician), EndValue(DownloadEnd::Completed)}));
}

// A device-name verdict with a status other than 2 asks; Yes goes back to the
// information request and the comparison, No takes the stop path.
TEST_P(ExchangeTest, NameVerdictAnsweredYesAsksForTheFirmwareAgain)
{
    LoadPatternImage(800, BASE);
    m_page.ScriptAnswers({true});
    RunToFirstBlock();
    m_peer->Reply({0x01, 0x20, 0x00, 0, 0, 0, 0});
    ExpectRequest(InfoRequest());
    m_peer->Reply(FirmwareInfo(0x13, 16, 0));
    ExpectRequest(StartRequest(800, g_wImageCrc));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_EQ(m_page.Texts(PageEvent::YesNo), std::vector<std::string>{"Do you want to download?"});
}

TEST_P(ExchangeTest, NameVerdictAnsweredNoTakesTheStopPath)
{
    LoadPatternImage(800, BASE);
    m_page.ScriptAnswers({false});
    RunToFirstBlock();
    m_peer->Reply({0x01, 0x20, 0x01, 0, 0, 0, 0});
    WaitRunEnd();
    EXPECT_EQ(m_page.Texts(PageEvent::YesNo), std::vector<std::string>{"Do you want to download?"});
    EXPECT_TRUE(m_page.Texts(PageEvent::Ok).empty());
    EXPECT_EQ(LastOf(m_page.Values(PageEvent::Pos)), 0);
    EXPECT_EQ(m_page.Values(PageEvent::DisableStop).size(), 2u);
    EXPECT_EQ(m_page.Values(PageEvent::Refresh), (std::vector<int>{2, 0, 0}));
    EXPECT_TRUE(m_peer->ReadRest(100).empty());
}

// The board's boot-loader request is only for a boot-loader download on the
// serial link: ignored in mode 2, and ignored on Ethernet whatever the mode.
TEST_P(ExchangeTest, BootLoaderRequestIgnoredOutsideSerialBootMode)
{
    LoadPatternImage(800, BASE);
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), GetParam() == Link::Tcp));
    ExpectRequest(InfoRequest()); // Ethernet always begins with it
    m_peer->Reply(FirmwareInfo(0x12, 16, 0));
    EXPECT_TRUE(StaysQuiet());
    m_peer->Reply(FirmwareInfo(0x13, 16, 0));
    ExpectRequest(StartRequest(800, g_wImageCrc));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_TRUE(m_page.Texts(PageEvent::YesNo).empty());
}

// On serial the board's 0x80 makes the tool send its last transmission again,
// unchanged; on Ethernet it is ignored.
TEST_P(ExchangeTest, ResendRequestRepeatsTheLastFrameOnSerialOnly)
{
    LoadPatternImage(1000, BASE);
    RunToFirstBlock();
    Bytes firstSent;
    if (auto* pPty = dynamic_cast<CPtyPeer*>(m_peer.get()))
        firstSent = pPty->LastFrame();
    m_peer->Reply({0x01, 0x80});
    if (GetParam() == Link::Serial) {
        ExpectRequest(Block(0, 400));
        EXPECT_EQ(static_cast<CPtyPeer*>(m_peer.get())->LastFrame(), firstSent);
    } else {
        EXPECT_TRUE(StaysQuiet());
    }
    m_peer->Reply({0x01, 0x17});
    ExpectRequest(Block(400, 400));
    // Honoured once: the block after it goes once, not again at the next idle pass.
    EXPECT_TRUE(StaysQuiet()) << "a frame went again without a resend request";
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_FALSE(m_exchange->ResendPending());
}

// STOP while blocks remain: the stop request leaves before the link closes,
// and a block acknowledgement that comes after STOP sends nothing more.
TEST_P(ExchangeTest, StopInTheMiddleSendsTheStopRequestAndNoFurtherBlock)
{
    LoadPatternImage(1000, BASE);
    RunToFirstBlock();
    std::thread stopper([&] { m_exchange->Stop(); });
    ExpectRequest(StopRequest());
    m_peer->Reply({0x01, 0x17});
    stopper.join();
    WaitRunEnd();
    EXPECT_TRUE(m_peer->ReadRest(100).empty());
    EXPECT_TRUE(m_exchange->StopPressed());
    EXPECT_EQ(LastOf(m_page.Values(PageEvent::Pos)), 0);
    EXPECT_EQ(m_page.Values(PageEvent::Refresh), (std::vector<int>{2, 0, 0})); // START, STOP, loop end
}

// The end test comes before the STOP test: the last block's acknowledgement
// after STOP still brings the end request.
TEST_P(ExchangeTest, LastBlockAcknowledgedAfterStopStillBringsTheEndRequest)
{
    LoadPatternImage(400, BASE);
    RunToFirstBlock();
    std::thread stopper([&] { m_exchange->Stop(); });
    ExpectRequest(StopRequest());
    m_peer->Reply({0x01, 0x17});
    ExpectRequest(EndRequest());
    stopper.join();
    WaitRunEnd();
}

// START while the last run is still in its loop end waits for it, so that
// the old loop end cannot put the page back to idle under the new run.
TEST_P(ExchangeTest, StartWaitsForThePreviousRunToEnd)
{
    LoadPatternImage(800, BASE);
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    ExpectRequest(InfoRequest());
    m_exchange->Stop();
    ExpectRequest(StopRequest());
    ASSERT_TRUE(m_exchange->IsWorkerAlive()); // in its loop end now
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    EXPECT_EQ(g_nWorkMode.load(), 2);
    EXPECT_EQ(LastOf(m_page.Values(PageEvent::Refresh)), 2);
    ExpectRequest(InfoRequest());
    EXPECT_EQ(m_exchange->IsRunning(), 1);
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
}

// The read-back after a download: the information request, asked again while
// no report comes; the first report ends the run with the board's facts, and
// neither a question, a start nor a stop request follows, even when they
// differ from the image's. On serial a boot-loader's request reports the
// same facts.
TEST_P(ExchangeTest, VerifyAsksUntilTheBoardReportsAndNeverDownloads)
{
    LoadPatternImage(800, BASE);
    ASSERT_TRUE(m_exchange->StartVerify(ChosenLink(), ProcessImage()));
    ExpectRequest(InfoRequest());
    ExpectRequest(InfoRequest()); // unanswered: asked again
    const uint16_t wBoardCrc = static_cast<uint16_t>(g_wImageCrc ^ 1);
    m_peer->Reply(FirmwareInfo(GetParam() == Link::Serial ? 0x12 : 0x13, 800, wBoardCrc));
    WaitRunEnd();
    EXPECT_TRUE(m_peer->ReadRest(100).empty());
    char szCompared[64];
    std::snprintf(szCompared, sizeof szCompared, "board 800/%04X image 800/%04X", wBoardCrc, g_wImageCrc);
    EXPECT_EQ(m_page.Texts(PageEvent::Compared), std::vector<std::string>{szCompared});
    EXPECT_TRUE(m_page.Texts(PageEvent::YesNo).empty());
    EXPECT_TRUE(m_page.Texts(PageEvent::Ok).empty());
    EXPECT_TRUE(m_page.Values(PageEvent::End).empty());
}

INSTANTIATE_TEST_SUITE_P(Links, ExchangeTest, ::testing::Values(Link::Serial, Link::Tcp), LinkName);

// ---------------------------------------------------------------------------
// Serial only.

class SerialExchangeTest : public ExchangeTestBase, public ::testing::Test {
protected:
    void SetUp() override { Prepare(Link::Serial); }
};

TEST_F(SerialExchangeTest, BootLoaderModeAnswersTheBoardsRequestAndStarts)
{
    LoadPatternImage(800, BASE);
    ASSERT_NO_FATAL_FAILURE(StartBootLoaderRun());
    EXPECT_EQ(g_nWorkMode.load(), 1);
    EXPECT_TRUE(StaysQuiet()); // the boot-loader speaks first
    m_peer->Reply(FirmwareInfo(0x12, 0, 0xFFFF));
    ExpectRequest({0x01, 0xA2, 0x01});
    ExpectRequest(StartRequest(800, g_wImageCrc));
    m_peer->Reply({0x01, 0x16});
    ExpectRequest(Block(0, 400));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_TRUE(m_page.Texts(PageEvent::YesNo).empty());
}

TEST_F(SerialExchangeTest, BootLoaderSameFirmwareAnsweredNoKeepsWaiting)
{
    LoadPatternImage(800, BASE);
    m_page.ScriptAnswers({false, true});
    ASSERT_NO_FATAL_FAILURE(StartBootLoaderRun());
    m_peer->Reply(FirmwareInfo(0x12, 800, g_wImageCrc));
    ExpectRequest({0x01, 0xA2, 0x00});
    EXPECT_TRUE(StaysQuiet());
    EXPECT_EQ(m_exchange->IsRunning(), 1);
    // The boot-loader asks again; this time the answer is Yes.
    m_peer->Reply(FirmwareInfo(0x12, 800, g_wImageCrc));
    ExpectRequest({0x01, 0xA2, 0x01});
    ExpectRequest(StartRequest(800, g_wImageCrc));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_EQ(m_page.Texts(PageEvent::YesNo), (std::vector<std::string>{SAME_QUESTION, SAME_QUESTION}));
}

// The boot-loader answer and the download start leave in one write; a resend
// asked for right after it repeats that whole write, the answer included.
TEST_F(SerialExchangeTest, ResendAfterTheBootLoaderAnswerRepeatsTheAnswerAndTheStart)
{
    LoadPatternImage(800, BASE);
    ASSERT_NO_FATAL_FAILURE(StartBootLoaderRun());
    m_peer->Reply(FirmwareInfo(0x12, 0, 0xFFFF));
    ExpectRequest({0x01, 0xA2, 0x01});
    ExpectRequest(StartRequest(800, g_wImageCrc));
    m_peer->Reply({0x01, 0x80});
    ASSERT_NO_FATAL_FAILURE(ExpectRequest({0x01, 0xA2, 0x01}));
    ASSERT_NO_FATAL_FAILURE(ExpectRequest(StartRequest(800, g_wImageCrc)));
    m_peer->Reply({0x01, 0x16});
    ExpectRequest(Block(0, 400));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    const std::string strCombined = HexLine(Cat({Rtu({0x01, 0xA2, 0x01}), Rtu(StartRequest(800, g_wImageCrc))}));
    const std::vector<std::string> sent = m_trace.Lines();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), strCombined), 2) << "the answer and the start, written twice";
}

// Bytes that arrive while a request waits for its write (the page's pause
// before a serial write) are dropped before it goes: a stale copy of a reply
// is never taken as the answer to the next request. The test aims its copy at
// that pause, once the next block has left the ring; a copy that lands only
// after the write is rightly taken, and the next block is tried.
TEST_F(SerialExchangeTest, StaleReplyBeforeAWriteIsNotTakenAsItsAnswer)
{
    LoadPatternImage(8000, BASE);
    ASSERT_NO_FATAL_FAILURE(RunToFirstBlock());
    uint32_t dwOffset = 0; // of the last block sent
    bool bDropped = false;
    for (int nTry = 0; nTry < 5 && !bDropped; ++nTry) {
        const uint32_t dwWritten = m_exchange->RequestsTaken();
        m_peer->Reply({0x01, 0x17});
        ASSERT_TRUE(WaitUntil([&] { return m_exchange->RequestsTaken() != dwWritten; }));
        m_peer->SendRaw(Rtu({0x01, 0x17}));
        dwOffset += 400;
        ASSERT_NO_FATAL_FAILURE(ExpectRequest(Block(dwOffset, 400)));
        const std::optional<Bytes> next = m_peer->ReadRequest(300);
        if (!next) {
            bDropped = true;
            break;
        }
        // The copy came after the write and answered it.
        dwOffset += 400;
        ASSERT_EQ(*next, Block(dwOffset, 400));
    }
    EXPECT_TRUE(bDropped) << "a stale reply that came before the write was taken as the answer, every time";
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
}

TEST_F(SerialExchangeTest, CorruptedReplyShowsErrorFrameOnceAndIsDropped)
{
    LoadPatternImage(1000, BASE);
    RunToFirstBlock();
    Bytes bad = Rtu({0x01, 0x17});
    bad[2] ^= 0x5A;
    m_peer->SendRaw(bad);
    EXPECT_TRUE(m_page.WaitForText(PageEvent::Ok, "Error Frame."));
    EXPECT_TRUE(StaysQuiet());
    m_peer->Reply({0x01, 0x17});
    ExpectRequest(Block(400, 400));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), (std::vector<std::string>{"Error Frame.", "STOP UPDATE!"}));
}

// Noise before a frame is skipped; a function code outside the reply table
// carries no data, so a bare rejection 01 AA CRC right behind it is read.
TEST_F(SerialExchangeTest, UnknownFunctionsTakeNoDataAndTheBareRejectionIsRead)
{
    LoadPatternImage(800, BASE);
    ASSERT_TRUE(m_exchange->Start(ChosenLink(), ProcessImage(), false));
    ExpectRequest(InfoRequest());
    m_peer->SendRaw(Cat({{0x00, 0x7E, 0xFF}, Rtu({0x01, 0x55}), Rtu({0x01, 0xAA})}));
    WaitRunEnd();
    EXPECT_EQ(m_page.Texts(PageEvent::Ok), std::vector<std::string>{"Mismatch Hex File!!!."});
}

// ---------------------------------------------------------------------------
// Ethernet only.

class TcpExchangeTest : public ExchangeTestBase, public ::testing::Test {
protected:
    void SetUp() override { Prepare(Link::Tcp); }
};

// The board answers one request with one reply: what follows a reply in the
// same received block is dropped, even a reply that carries the identifier of
// the request the first one brought.
TEST_F(TcpExchangeTest, RestOfABlockAfterAReplyIsDropped)
{
    LoadPatternImage(1200, BASE);
    ASSERT_NO_FATAL_FAILURE(RunToFirstBlock());
    const Bytes ack = m_peer->Frame({0x01, 0x17});
    const uint16_t wNextId = static_cast<uint16_t>(((ack[0] << 8) | ack[1]) + 1);
    m_peer->SendRaw(Cat({ack, Tcp(wNextId, {0x01, 0x17})}));
    ASSERT_NO_FATAL_FAILURE(ExpectRequest(Block(400, 400)));
    const Bytes nextAck = m_peer->Frame({0x01, 0x17});
    ASSERT_EQ((nextAck[0] << 8) | nextAck[1], wNextId) << "the second reply must match the block it could answer";
    EXPECT_TRUE(StaysQuiet()) << "the rest of the block answered the next block";
    m_peer->SendRaw(nextAck);
    ExpectRequest(Block(800, 400));
    m_peer->Reply({0x01, 0x19});
    WaitRunEnd();
}

// ---------------------------------------------------------------------------
// START without an image, and links that never come up.

TEST(FirmwareStart, RefusedWithoutAnImage)
{
    g_dwImageSize = 0;
    g_nWorkMode.store(0);
    CRecordingPage page;
    CFirmwareExchange exchange(page);
    EXPECT_FALSE(exchange.Start(ChosenLink(), ProcessImage(), false));
    EXPECT_EQ(page.Texts(PageEvent::Ok), std::vector<std::string>{"Please!! First load the Firmware "});
    EXPECT_EQ(page.EventCount(), 1u);
    EXPECT_EQ(g_nWorkMode.load(), 0);
    EXPECT_FALSE(exchange.IsWorkerAlive());
}

struct FailureCase {
    const char* szName;
    std::function<void()> select;
    const char* szMessage;
    LinkFailure eFailure;
};

class LinkFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The message, then the page stays in its running state (no loop end) until
// STOP brings it back to idle.
TEST_P(LinkFailureTest, ShowsItsMessageAndStaysRunningUntilStop)
{
    SetTraceSink(nullptr);
    LoadPatternImage(800, BASE);
    g_nWorkMode.store(0);
    GetParam().select();
    CRecordingPage page;
    CFirmwareExchange exchange(page);
    ASSERT_TRUE(exchange.Start(ChosenLink(), ProcessImage(), false));
    ASSERT_TRUE(WaitUntil([&] { return !exchange.IsWorkerAlive(); }, 20000));
    EXPECT_EQ(page.Texts(PageEvent::Ok), std::vector<std::string>{GetParam().szMessage});
    EXPECT_EQ(page.Values(PageEvent::LinkFailed), std::vector<int>{static_cast<int>(GetParam().eFailure)});
    EXPECT_TRUE(page.Values(PageEvent::LinkUp).empty());
    EXPECT_EQ(g_nWorkMode.load(), 2);
    EXPECT_EQ(exchange.IsRunning(), 0);
    EXPECT_TRUE(page.Values(PageEvent::DisableStop).empty());
    EXPECT_EQ(page.Values(PageEvent::Refresh), std::vector<int>{2});

    exchange.Stop();
    EXPECT_EQ(g_nWorkMode.load(), 0);
    EXPECT_EQ(page.Values(PageEvent::Refresh), (std::vector<int>{2, 0}));
    EXPECT_EQ(page.Values(PageEvent::Pos), std::vector<int>{0});
}

int ClosedLoopbackPort()
{
    const int nSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    bind(nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(nSocket, reinterpret_cast<sockaddr*>(&addr), &nLen);
    close(nSocket);
    return ntohs(addr.sin_port);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkFailureTest,
    ::testing::Values(
        FailureCase{"SerialPortMissing",
                    [] {
                        g_bUseLan.store(0);
                        SelectComPort("/dev/quillmark-no-such-port");
                    },
                    "Fail To Open The Serial Port.", LinkFailure::SerialPort},
        // Broadcast without permission: the connection cannot even be started.
        FailureCase{"SocketRefused",
                    [] {
                        g_bUseLan.store(1);
                        g_dwDeviceIp.store(INADDR_BROADCAST);
                        g_nDevicePort.store(502);
                    },
                    "Fail To Open The Socket.", LinkFailure::Socket},
        FailureCase{"NoBoardThere",
                    [] {
                        g_bUseLan.store(1);
                        g_dwDeviceIp.store(INADDR_LOOPBACK);
                        g_nDevicePort.store(ClosedLoopbackPort());
                    },
                    "Cannot conneted Device.", LinkFailure::Connection}),
    [](const auto& info) { return std::string(info.param.szName); });

// STOP while the link is still connecting ends the run: the connection never
// comes up for it, nothing but (at most) the stop request reaches the board,
// no connection message follows, and the page is idle again.
TEST(FirmwareStop, DuringTheConnectionWaitEndsTheRunWithNothingDownloaded)
{
    SetTraceSink(nullptr);
    LoadPatternImage(800, BASE);
    g_nWorkMode.store(0);
    CStalledListener listener;
    ASSERT_TRUE(listener.IsReady());
    g_bUseLan.store(1);
    g_dwDeviceIp.store(INADDR_LOOPBACK);
    g_nDevicePort.store(listener.Port());
    CRecordingPage page;
    CFirmwareExchange exchange(page);
    ASSERT_TRUE(exchange.Start(ChosenLink(), ProcessImage(), false));
    exchange.Stop();
    // An attempt still under way would now complete at its next retry.
    listener.Release();
    ASSERT_TRUE(WaitUntil([&] { return !exchange.IsWorkerAlive(); }, 20000)) << "the run did not end";
    for (uint8_t byFunction : TcpFunctionCodes(listener.ReceivedAfterRelease(5000)))
        EXPECT_EQ(byFunction, 0x19) << "only the stop request may leave";
    EXPECT_EQ(page.Texts(PageEvent::Ok), std::vector<std::string>{});
    EXPECT_TRUE(page.Values(PageEvent::LinkUp).empty());
    EXPECT_TRUE(page.Values(PageEvent::LinkFailed).empty());
    EXPECT_EQ(page.Values(PageEvent::End), std::vector<int>{EndValue(DownloadEnd::StoppedByTechnician)});
    EXPECT_EQ(g_nWorkMode.load(), 0);
    EXPECT_EQ(exchange.IsRunning(), 0);
    EXPECT_EQ(LastOf(page.Values(PageEvent::Refresh)), 0);
}

// The parameter page gives up on a board that never takes the connection
// after 100 tests, the firmware page after 300. Both pages wait side by side
// for the same stalled listener, so load slows both alike: only the order in
// which they give up is checked.
TEST(ConnectionWait, ParameterPageGivesUpWhileTheFirmwarePageStillWaits)
{
    SetTraceSink(nullptr);
    LoadPatternImage(800, BASE);
    g_nWorkMode.store(0);
    CStalledListener listener;
    ASSERT_TRUE(listener.IsReady());
    UseTcp(listener.Port());
    CRecordingPage firmwarePage;
    CFirmwareExchange firmware(firmwarePage);
    CRecordingParameterPage parameterPage;
    parameterPage.SetField(IDC_PERIOD, "0");
    parameterPage.SetField(IDC_READ_ADDRESS, "0x10");
    parameterPage.SetField(IDC_READ_QUANTITY, "1");
    CRegisterExchange monitor(parameterPage);

    ASSERT_TRUE(firmware.Start(ChosenLink(), ProcessImage(), false));
    monitor.ReadStart(ChosenLink());
    ASSERT_TRUE(WaitUntil([&] { return !parameterPage.Messages().empty(); }, 30000));
    EXPECT_TRUE(firmwarePage.Values(PageEvent::LinkFailed).empty()) << "the firmware page gave up first";
    ASSERT_TRUE(WaitUntil([&] { return !firmware.IsWorkerAlive(); }, 30000));
    EXPECT_EQ(parameterPage.Messages(), std::vector<std::string>{"Corvane에 접속하지 못하였습니다."});
    EXPECT_EQ(firmwarePage.Texts(PageEvent::Ok), std::vector<std::string>{"Cannot conneted Device."});
    EXPECT_EQ(firmwarePage.Values(PageEvent::LinkFailed), std::vector<int>{static_cast<int>(LinkFailure::Connection)});
    monitor.JoinWorker();
    g_nWorkMode.store(0);
}

// Destroying the exchange while a download waits for a reply stops and joins
// the worker: once the destructor returns, nothing touches the page again.
TEST(FirmwareDestroy, StopsAndJoinsTheWorker)
{
    SetTraceSink(nullptr);
    LoadPatternImage(800, BASE);
    g_nWorkMode.store(0);
    CTcpPeer peer;
    peer.Select();
    CRecordingPage page;
    auto exchange = std::make_unique<CFirmwareExchange>(page);
    ASSERT_TRUE(exchange->Start(ChosenLink(), ProcessImage(), false));
    ASSERT_TRUE(peer.ReadRequest().has_value());
    exchange->OnPageDestroy();
    exchange.reset();
    const size_t nEvents = page.EventCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(page.EventCount(), nEvents);
    EXPECT_EQ(LastOf(page.Values(PageEvent::Refresh)), 0); // the loop end ran to its end
}

} // namespace
