// The firmware page's decisions over the recording view: the enabling in
// each state, the file choice and load, RELOAD, START and STOP, and what the
// exchange's events show.
#include "PageTestFiles.h"
#include "RecordingView.h"

#include "firmware/FirmwareImage.h"
#include "pages/FirmwarePageLogic.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "pages/PageControls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace PageCtl;

namespace {

// The ten controls in template order, for masks written as "1" (enabled) or
// "0" per control.
constexpr int kPageControls[] = {EditPath,        ButtonBrowse,     ButtonReload, StaticLoadMessage, ButtonStart,
                                 RadioBootLoader, RadioApplication, Progress,     StaticStatus,      ButtonStop};

std::string EnabledMask(CRecordingView& view)
{
    std::string strMask;
    for (int nId : kPageControls)
        strMask += view.IsEnabled(nId) ? '1' : '0';
    return strMask;
}

void ResetStore()
{
    g_nWorkMode.store(WORK_NONE);
    g_bUseLan.store(0);
    g_dwImageSize = 0;
    g_wImageCrc = 0;
    g_dwImageBase = 0;
    g_bImageBaseSet = 0;
    g_nDeviceKind = 0;
    g_szDeviceName[0] = '\0';
}

class FirmwarePageLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStore();
        m_logic.OnInitDialog();
    }
    void TearDown() override
    {
        m_logic.EndPage();
        ResetStore();
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    // A K60 HEX image at 0x4000 named CORVANE1, chosen through "...".
    std::string WriteImage(const char* szName, uint32_t dwBase = 0x4000, int nBadChecksums = 0,
                           const char* szDevice = "CORVANE1")
    {
        const std::string strPath = (m_dir / szName).string();
        EXPECT_TRUE(WriteTestHex(strPath, dwBase, MakeTestImage(2000, szDevice, dwBase == 0x2000 ? 0x411 : 0x420),
                                 nBadChecksums));
        return strPath;
    }
    void ChooseAndLoad(const std::string& strPath)
    {
        m_view.ChooseNext(strPath);
        m_logic.OnClickedBrowse();
    }

    const std::filesystem::path m_dir = TestDirectory("firmware");
    CRecordingView m_view;
    CFirmwarePageLogic m_logic{m_view};
};

TEST_F(FirmwarePageLogicTest, FirstStateOffersOnlyTheFileControls)
{
    EXPECT_EQ(EnabledMask(m_view), "1111000000");
    EXPECT_FALSE(m_view.IsChecked(RadioBootLoader));
}

// RefreshControls by the work mode, the link and the boot-loader radio's check.
struct RefreshCase {
    const char* szName;
    WorkMode eMode;
    bool bLan;
    bool bBootChecked;
    const char* szMask;
    const char* szStartText; // "" when the text is left alone
    bool bBootCheckedAfter;
    bool bAppCheckedAfter;
};

class RefreshControlsTest : public FirmwarePageLogicTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshControlsTest, EnablesByWorkMode)
{
    const RefreshCase& c = GetParam();
    m_view.SetText(ButtonStart, "[ START ]");
    m_view.SetText(ButtonStop, "[ STOP ]");
    m_view.SetCheck(RadioBootLoader, c.bBootChecked);
    m_view.SetCheck(RadioApplication, !c.bBootChecked);
    g_bUseLan.store(c.bLan ? 1 : 0);
    g_nWorkMode.store(c.eMode);
    m_logic.RefreshControls();

    EXPECT_EQ(EnabledMask(m_view), c.szMask);
    EXPECT_EQ(m_view.Text(ButtonStart), *c.szStartText ? c.szStartText : "[ START ]");
    EXPECT_EQ(m_view.Text(ButtonStop), *c.szStartText ? "STOP" : "[ STOP ]");
    EXPECT_EQ(m_view.IsChecked(RadioBootLoader), c.bBootCheckedAfter);
    EXPECT_EQ(m_view.IsChecked(RadioApplication), c.bAppCheckedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RefreshControlsTest,
    ::testing::Values(
        RefreshCase{"IdleSerialBootLoader", WORK_NONE, false, true, "1111111110", "Wait for Firmware Request", true,
                    false},
        RefreshCase{"IdleSerialApplication", WORK_NONE, false, false, "1111111110", "START", false, true},
        // The boot-loader is reached over the serial link only.
        RefreshCase{"IdleLanBootLoader", WORK_NONE, true, true, "1111101110", "START", false, true},
        RefreshCase{"IdleLanApplication", WORK_NONE, true, false, "1111101110", "START", false, true},
        RefreshCase{"BootLoaderDownload", WORK_BOOT_LOADER_DOWNLOAD, false, true, "0000000111", "", true, false},
        RefreshCase{"ApplicationDownload", WORK_APPLICATION_DOWNLOAD, true, false, "0000000111", "", false, true},
        RefreshCase{"MonitorSerial", WORK_MONITOR_SERIAL, false, false, "0000000000", "", false, true},
        RefreshCase{"MonitorLan", WORK_MONITOR_LAN, true, true, "0000000000", "", true, false}),
    [](const auto& info) { return std::string(info.param.szName); });

// The enabling after a load through "...", by the device chosen at start.
struct AfterLoadCase {
    const char* szName;
    int nDevice; // the selection dialog's index
    uint32_t dwFileBase;
    bool bBootLoaderUsable;
};

class AfterLoadTest : public FirmwarePageLogicTest, public ::testing::WithParamInterface<AfterLoadCase> {};

TEST_P(AfterLoadTest, ReadyToStart)
{
    const AfterLoadCase& c = GetParam();
    ApplyDeviceSelection(true, c.nDevice);
    m_view.SetCheck(RadioBootLoader, true);
    ChooseAndLoad(WriteImage("image.hex", c.dwFileBase));

    ASSERT_NE(g_dwImageSize, 0u);
    EXPECT_EQ(EnabledMask(m_view), c.bBootLoaderUsable ? "1111111110" : "1111101110");
    EXPECT_TRUE(m_view.IsChecked(RadioApplication));
    // The boot-loader radio's check is left as it was.
    EXPECT_TRUE(m_view.IsChecked(RadioBootLoader));
    EXPECT_EQ(m_logic.ImagePath(), (m_dir / "image.hex").string());
    EXPECT_EQ(m_view.Text(EditPath), m_logic.ImagePath());
    // The device name's box, after the load.
    ASSERT_EQ(m_view.Boxes().size(), 1u);
    EXPECT_EQ(m_view.Boxes()[0].strText, "Your choice CPU Core is MK60DN512.");
    EXPECT_EQ(m_view.Text(StaticLoadMessage).rfind("HEX File load is ok!!.", 0), 0u) << m_view.Text(StaticLoadMessage);
}

INSTANTIATE_TEST_SUITE_P(Devices, AfterLoadTest,
                         ::testing::Values(AfterLoadCase{"K60Hex", 0, 0x4000, true},
                                           AfterLoadCase{"K10", 1, 0x2000, false}),
                         [](const auto& info) { return std::string(info.param.szName); });

TEST_F(FirmwarePageLogicTest, FileChoiceOffersTheKindsFilesAndACancelChangesNothing)
{
    const struct {
        int nDevice;
        const char* szFilter;
    } cases[] = {{0, "Intel HEX File (*.hex)|*.hex||"},
                 {1, "Intel HEX File (*.hex)|*.hex||"},
                 {2, "Binary File (*.bin)|*.bin||"}};
    for (const auto& c : cases) {
        ApplyDeviceSelection(true, c.nDevice);
        m_view.ChooseNext("");
        m_logic.OnClickedBrowse();
        EXPECT_EQ(m_view.Filters().back(), c.szFilter) << c.nDevice;
    }
    EXPECT_EQ(EnabledMask(m_view), "1111000000");
    EXPECT_EQ(g_dwImageSize, 0u);
    EXPECT_TRUE(m_view.Boxes().empty());
}

TEST_F(FirmwarePageLogicTest, ALoadWithProblemsIsTakenOnlyOnYes)
{
    ApplyDeviceSelection(true, 0);
    const std::string strGood = WriteImage("good.hex");
    ChooseAndLoad(strGood);
    const uint32_t dwGoodSize = g_dwImageSize;
    const uint16_t wGoodCrc = g_wImageCrc;
    const std::string strBad = WriteImage("bad.hex", 0x4000, 2, "CORVANE2");

    for (bool bYes : {false, true}) {
        SCOPED_TRACE(bYes ? "Yes" : "No");
        const size_t nBoxesBefore = m_view.Boxes().size();
        m_view.AnswerNextBox(bYes);
        ChooseAndLoad(strBad);
        ASSERT_GT(m_view.Boxes().size(), nBoxesBefore);
        const auto& question = m_view.Boxes()[nBoxesBefore];
        EXPECT_EQ(question.eKind, BoxKind::Question);
        EXPECT_NE(question.strText.find("wrong checksum"), std::string::npos) << question.strText;
        EXPECT_NE(question.strText.find("Load this file anyway?"), std::string::npos);
        if (!bYes) {
            // The page stays as it was: the image, its path and its name.
            EXPECT_EQ(m_view.Boxes().size(), nBoxesBefore + 1);
            EXPECT_EQ(g_dwImageSize, dwGoodSize);
            EXPECT_EQ(g_wImageCrc, wGoodCrc);
            EXPECT_EQ(m_view.Text(EditPath), strGood);
            EXPECT_EQ(m_logic.ImagePath(), strGood);
        } else {
            EXPECT_EQ(m_logic.ImagePath(), strBad);
            EXPECT_EQ(m_view.Text(EditPath), strBad);
            ASSERT_EQ(m_view.Boxes().size(), nBoxesBefore + 2);
            EXPECT_EQ(m_view.Boxes().back().strText, "Your choice CPU Core is MK60F1M.");
        }
    }
}

TEST_F(FirmwarePageLogicTest, RadioClickChecksOnlyTheClickedOneAndNamesStart)
{
    ApplyDeviceSelection(true, 0);
    m_view.SetCheck(RadioBootLoader, true);
    ChooseAndLoad(WriteImage("image.hex"));
    // The load checked the application radio beside the boot-loader's.
    ASSERT_TRUE(m_view.IsChecked(RadioBootLoader) && m_view.IsChecked(RadioApplication));
    const struct {
        int nClicked;
        bool bLan;
        bool bBootChecked;
        const char* szStart;
    } cases[] = {
        {RadioBootLoader, false, true, "Wait for Firmware Request"},
        {RadioApplication, false, false, "START"},
        // On Ethernet the refresh takes the boot-loader's check back at once.
        {RadioBootLoader, true, false, "START"},
    };
    for (const auto& c : cases) {
        g_bUseLan.store(c.bLan);
        m_logic.OnClickedRadio(c.nClicked);
        EXPECT_EQ(m_view.IsChecked(RadioBootLoader), c.bBootChecked) << c.nClicked << c.bLan;
        EXPECT_EQ(m_view.IsChecked(RadioApplication), !c.bBootChecked) << c.nClicked << c.bLan;
        EXPECT_EQ(m_view.Text(ButtonStart), c.szStart) << c.nClicked << c.bLan;
    }
}

TEST_F(FirmwarePageLogicTest, ReloadOfARememberedPathMakesThePageReady)
{
    ApplyDeviceSelection(true, 0);
    const std::string strPath = WriteImage("remembered.hex");
    m_logic.SetRememberedImagePath((m_dir / "missing.hex").string());
    m_logic.OnClickedReload();
    // A failed load leaves the first state and no image.
    EXPECT_EQ(EnabledMask(m_view), "1111000000");
    EXPECT_EQ(m_logic.ImagePath(), "");
    EXPECT_EQ(m_view.Text(EditPath), "");

    m_logic.SetRememberedImagePath(strPath);
    m_logic.OnClickedReload();
    EXPECT_EQ(m_logic.ImagePath(), strPath);
    EXPECT_EQ(EnabledMask(m_view), "1111111110");
    EXPECT_TRUE(m_view.IsChecked(RadioApplication));
    // RELOAD shows no device-name box.
    EXPECT_TRUE(m_view.Boxes().empty());
}

TEST_F(FirmwarePageLogicTest, StartWithoutAnImageOnlySaysSo)
{
    m_logic.OnClickedStart();
    ASSERT_EQ(m_view.Boxes().size(), 1u);
    EXPECT_EQ(m_view.Boxes()[0].strText, "Please!! First load the Firmware ");
    EXPECT_EQ(g_nWorkMode.load(), WORK_NONE);
    EXPECT_EQ(EnabledMask(m_view), "1111000000");
    EXPECT_FALSE(m_logic.IsDownloadRunning());
}

// A real run whose serial port cannot be opened: the worker's box comes to
// the UI thread, the page stays running until STOP brings it back to idle.
TEST_F(FirmwarePageLogicTest, RunThatCannotOpenItsPortStaysUntilStop)
{
    ApplyDeviceSelection(true, 0);
    ChooseAndLoad(WriteImage("image.hex"));
    const size_t nBoxesBefore = m_view.Boxes().size();
    SelectComPort((m_dir / "no-such-port").string().c_str());
    g_bUseLan.store(0);

    m_logic.OnClickedStart();
    EXPECT_EQ(g_nWorkMode.load(), WORK_APPLICATION_DOWNLOAD);
    ASSERT_TRUE(m_view.DrainUntil([&] { return m_view.Boxes().size() > nBoxesBefore; }));
    EXPECT_EQ(m_view.Boxes().back().strText, "Fail To Open The Serial Port.");
    EXPECT_EQ(EnabledMask(m_view), "0000000111");
    EXPECT_TRUE(m_logic.IsDownloadRunning());

    m_logic.OnClickedStop();
    EXPECT_EQ(g_nWorkMode.load(), WORK_NONE);
    EXPECT_EQ(EnabledMask(m_view), "1111111110");
    EXPECT_EQ(m_view.At(Progress).nPos, 0);
    EXPECT_FALSE(m_logic.IsDownloadRunning());
}

// The exchange's events from its worker reach the controls once the UI
// thread runs what they posted, in order.
TEST_F(FirmwarePageLogicTest, WorkerEventsShowOnTheUiThread)
{
    m_view.SetText(StaticStatus, "Firmware downloading... [ Size : 400 / 1000 Byte ]");
    std::thread worker([&] {
        m_logic.SetProgressRange(0, 1000);
        m_logic.SetProgressPos(1400); // the view clamps; the logic passes it on
        m_logic.OnBoardSilence(5, false);
        m_logic.OnBoardSilence(6, false);
    });
    worker.join();
    // Nothing changes before the UI thread drains.
    EXPECT_EQ(m_view.At(Progress).nUpper, 100);
    ASSERT_TRUE(m_view.DrainUntil([&] { return m_view.At(Progress).nUpper == 1000; }));
    EXPECT_EQ(m_view.At(Progress).nPos, 1400);
    EXPECT_EQ(m_view.Text(StaticStatus), "Waiting for the board's answer... 6 s");

    std::thread reply([&] {
        m_logic.OnBoardSilence(0, false);
        m_logic.SetProgressPos(0);
        m_logic.DisableStop();
    });
    reply.join();
    m_view.Enable(ButtonStop, true);
    m_view.SetText(Progress, "40 % · 3.1 KB/s");
    ASSERT_TRUE(m_view.DrainUntil([&] { return !m_view.IsEnabled(ButtonStop); }));
    // The notice gives way to the status it stood in for; back at 0 the bar
    // shows the share alone.
    EXPECT_EQ(m_view.Text(StaticStatus), "Firmware downloading... [ Size : 400 / 1000 Byte ]");
    EXPECT_EQ(m_view.At(Progress).nPos, 0);
    EXPECT_EQ(m_view.Text(Progress), "");
}

// A link faster than the screen: the blocks' status, bar and rate wait for
// the UI thread as one post holding the newest of each; any other event
// first posts what is held, so a stop's empty bar text is not overwritten by
// the block before it, nor hides the block after it, and the last block
// shows before what follows it.
TEST_F(FirmwarePageLogicTest, BlockProgressMergesUntilTheUiThreadTakesIt)
{
    constexpr uint32_t kTotal = 400 * 2500;
    std::thread worker([&] {
        m_logic.SetProgressRange(0, static_cast<int>(kTotal));
        for (uint32_t dwSent = 400; dwSent <= kTotal; dwSent += 400) {
            m_logic.OnDownloadProgress(dwSent, kTotal);
            m_logic.SetProgressPos(static_cast<int>(dwSent));
        }
        m_logic.DisableStop();
    });
    worker.join();
    EXPECT_EQ(m_view.Queued(), 3u); // the range, the merged blocks, the stop
    m_view.Enable(ButtonStop, true);
    m_view.DrainUntil([&] { return m_view.Queued() == 0; });
    EXPECT_EQ(m_view.At(Progress).nUpper, static_cast<int>(kTotal));
    EXPECT_EQ(m_view.At(Progress).nPos, static_cast<int>(kTotal));
    EXPECT_EQ(m_view.Text(StaticStatus), "Firmware downloading... [ Size : 1000000 / 1000000 Byte ]");
    EXPECT_EQ(m_view.Text(Progress), "100 %");
    EXPECT_FALSE(m_view.IsEnabled(ButtonStop));

    // Just after a show the next one is held until the interval has passed
    // or another event comes.
    std::thread restart([&] {
        m_logic.OnDownloadProgress(400, 1000);
        m_logic.SetProgressPos(400);
        m_logic.SetProgressPos(0);
        m_logic.OnDownloadProgress(800, 1000);
        m_logic.SetProgressPos(800);
        m_logic.SetStatusText("after");
        m_logic.OnDownloadProgress(1000, 1000);
        m_logic.OnBoardSilence(3, false);
    });
    restart.join();
    m_view.DrainUntil([&] { return m_view.Queued() == 0; });
    EXPECT_EQ(m_view.At(Progress).nPos, 800);
    EXPECT_EQ(m_view.Text(Progress), "100 %");
    EXPECT_EQ(m_view.Text(StaticStatus), "Waiting for the board's answer... 3 s");
    m_view.Enable(ButtonStop, true);
    std::thread reply([&] { m_logic.OnBoardSilence(0, false); });
    reply.join();
    m_view.DrainUntil([&] { return m_view.Queued() == 0; });
    // The notice stood in for the last block's status.
    EXPECT_EQ(m_view.Text(StaticStatus), "Firmware downloading... [ Size : 1000 / 1000 Byte ]");
}

TEST_F(FirmwarePageLogicTest, ExchangeBoxesByKind)
{
    const struct {
        FirmwareMessage eMessage;
        BoxKind eKind;
    } cases[] = {{FirmwareMessage::NoImage, BoxKind::Warning},
                 {FirmwareMessage::Completed, BoxKind::Information},
                 {FirmwareMessage::SerialPortFailed, BoxKind::Warning}};
    for (const auto& c : cases) {
        m_logic.ShowMessage(c.eMessage);
        ASSERT_FALSE(m_view.Boxes().empty());
        EXPECT_EQ(m_view.Boxes().back().strText, FirmwareMessageText(c.eMessage));
        EXPECT_EQ(m_view.Boxes().back().eKind, c.eKind);
    }
    m_view.AnswerNextBox(false);
    EXPECT_FALSE(m_logic.AskQuestion(FirmwareQuestion::SameFirmware));
    EXPECT_EQ(m_view.Boxes().back().eKind, BoxKind::Question);
    EXPECT_EQ(m_view.Boxes().back().strText, FirmwareQuestionText(FirmwareQuestion::SameFirmware));
}

} // namespace
