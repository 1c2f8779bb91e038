// The main window's decisions over the recording view: the link radios and
// what they enable, COM Find's lists, the address, the remembered choices,
// the device selection's answer, the tab refused during a run, and the
// question before closing during one.
#include "PageTestFiles.h"
#include "RecordingView.h"

#include "pages/DeviceSelection.h"
#include "pages/FirmwarePageLogic.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "pages/MainWindowLogic.h"
#include "pages/PageControls.h"
#include "pages/ParameterPageLogic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace PageCtl;

namespace {

class CListedPorts final : public IPortSource {
public:
    std::vector<std::string> ListPorts() override { return m_ports; }
    std::vector<std::string> m_ports;
};

class CMapSettings final : public ISettingsStore {
public:
    bool IsReadable() const override { return m_bReadable; }
    std::string Get(std::string_view szKey) const override
    {
        const auto it = m_values.find(std::string(szKey));
        return it == m_values.end() ? std::string() : it->second;
    }
    void Set(std::string_view szKey, std::string_view szValue) override
    {
        m_values[std::string(szKey)] = std::string(szValue);
    }
    void Flush() override { ++m_nFlushes; }

    bool m_bReadable = true;
    std::map<std::string, std::string> m_values;
    int m_nFlushes = 0;
};

void ResetStore()
{
    g_nWorkMode.store(WORK_NONE);
    g_bUseLan.store(0);
    g_bComPortFound.store(0);
    g_dwDeviceIp.store(0);
    SelectComPort("");
    g_dwImageSize = 0;
    g_dwImageBase = 0;
    g_bImageBaseSet = 0;
    g_nDeviceKind = 0;
    g_szDeviceName[0] = '\0';
}

constexpr uint32_t kDefaultIp = 0xC0A80064; // 192.168.0.100

class MainWindowLogicTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStore(); }
    void TearDown() override
    {
        m_firmware.EndPage();
        m_parameter.EndPage();
        ResetStore();
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    // The window as its front starts it: the selection's OK on K60(HEX), the
    // pages placed, the link controls set up.
    void Open(std::vector<std::string> ports, CMapSettings* pSettings = nullptr)
    {
        m_ports.m_ports = std::move(ports);
        m_logic.SetSettingsStore(pSettings);
        m_logic.OnInitDialog(true, 0);
        m_firmware.OnInitDialog();
        m_parameter.OnInitDialog();
        m_logic.SetPages(&m_firmware, &m_parameter);
        m_logic.InitLinkControls(kDefaultIp);
    }
    // Serial enabled, checked; LAN enabled, checked; port box, address enabled.
    std::string LinkState()
    {
        std::string strState;
        for (bool b : {m_view.IsEnabled(RadioSerial), m_view.IsChecked(RadioSerial), m_view.IsEnabled(RadioLan),
                       m_view.IsChecked(RadioLan), m_view.IsEnabled(ComboPort), m_view.IsEnabled(IpAddress)})
            strState += b ? '1' : '0';
        return strState;
    }
    // The technician's actions, by word.
    void Act(const std::string& strActions)
    {
        std::istringstream words(strActions);
        for (std::string strWord; words >> strWord;) {
            if (strWord == "lan" || strWord == "serial") {
                m_logic.OnClickedRadio(strWord == "lan" ? RadioLan : RadioSerial);
            } else if (strWord == "port2") {
                m_view.SetComboSelection(ComboPort, 1);
                m_logic.OnSelchangeComboPort();
            } else if (strWord == "ip") {
                m_view.SetAddress(IpAddress, 0x0A010203);
                m_logic.OnFieldchangedIpAddress();
            } else if (strWord == "mode2") {
                g_nWorkMode.store(WORK_APPLICATION_DOWNLOAD);
            } else if (strWord == "mode0") {
                g_nWorkMode.store(WORK_NONE);
            } else if (strWord == "find") {
                m_logic.OnClickedComFind();
            } else if (strWord == "noports") {
                m_ports.m_ports.clear();
            } else {
                ADD_FAILURE() << strWord;
            }
        }
    }

    const std::filesystem::path m_dir = TestDirectory("main-window");
    CListedPorts m_ports;
    CRecordingView m_view;
    CRecordingView m_firmwareView;
    CRecordingView m_parameterView;
    CFirmwarePageLogic m_firmware{m_firmwareView};
    CParameterPageLogic m_parameter{m_parameterView};
    CMainWindowLogic m_logic{m_view, m_ports};
};

struct LinkCase {
    const char* szName;
    std::vector<std::string> ports;
    const char* szActions;
    const char* szState; // LinkState()
    int nUseLan;
    int nComPort;
    const char* szComPort;
};

class LinkControlsTest : public MainWindowLogicTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkControlsTest, RadiosEnableTheirControls)
{
    const LinkCase& c = GetParam();
    Open(c.ports);
    Act(c.szActions);
    EXPECT_EQ(LinkState(), c.szState);
    EXPECT_EQ(g_bUseLan.load(), c.nUseLan);
    EXPECT_EQ(g_nComPort.load(), c.nComPort);
    EXPECT_STREQ(g_szComPort, c.szComPort);
    // Out of a run, the link checked is the link the next run takes.
    if (g_nWorkMode.load() == WORK_NONE) {
        EXPECT_EQ(m_view.IsChecked(RadioLan), g_bUseLan.load() == 1);
        EXPECT_EQ(m_view.IsChecked(RadioSerial), g_bUseLan.load() == 0);
    }
    EXPECT_EQ(g_dwDeviceIp.load(), std::string(c.szActions).find("ip") == std::string::npos ? kDefaultIp : 0x0A010203u);
}

const std::vector<std::string> kTwoPorts{"COM3", "COM7"};

INSTANTIATE_TEST_SUITE_P(
    Links, LinkControlsTest,
    ::testing::Values(
        LinkCase{"NoPorts", {}, "", "001101", 1, 0, ""},
        LinkCase{"TwoPorts", kTwoPorts, "", "111010", 0, 3, "COM3"},
        LinkCase{"LanClicked", kTwoPorts, "lan", "101101", 1, 3, "COM3"},
        LinkCase{"LanThenSerial", kTwoPorts, "lan serial", "111010", 0, 3, "COM3"},
        LinkCase{"SecondPortChosen", kTwoPorts, "port2", "111010", 0, 7, "COM7"},
        LinkCase{"AddressTypedOnLan", kTwoPorts, "lan ip", "101101", 1, 3, "COM3"},
        // A click during a run greys the four controls and leaves the check
        // on the run's link, also once the run has ended, until an update.
        LinkCase{"LanDuringARun", kTwoPorts, "mode2 lan", "010000", 0, 3, "COM3"},
        LinkCase{"LanDuringARunEnded", kTwoPorts, "mode2 lan mode0", "010000", 0, 3, "COM3"},
        LinkCase{"SerialDuringARunOnLan", kTwoPorts, "lan mode2 serial mode0", "000100", 1, 3, "COM3"},
        LinkCase{"ComFindAfterTheRun", kTwoPorts, "mode2 lan mode0 find", "111010", 0, 3, "COM3"},
        // Serial stays checked with no port left: the empty box usable.
        LinkCase{"ComFindAfterTheLastPortWent", kTwoPorts, "noports find", "011010", 0, 3, "COM3"},
        LinkCase{"ComFindOnLanAfterTheLastPortWent", kTwoPorts, "lan noports find", "001101", 1, 3, "COM3"},
        LinkCase{"DevicePaths", {"/dev/ttyUSB1", "/dev/ttyS0"}, "port2", "111010", 0, 0, "/dev/ttyS0"}),
    [](const auto& info) { return std::string(info.param.szName); });

// COM Find's list: the box's names, its selection, the port the link takes.
TEST_F(MainWindowLogicTest, ComFindListsThePortsInTheSystemsOrder)
{
    Open({});
    const struct {
        std::vector<std::string> ports;
        std::vector<std::string> items;
        const char* szComPort; // the port taken, the first listed
        int nComPort;
    } cases[] = {
        {{"COM3", "COM7"}, {"COM3", "COM7"}, "COM3", 3},
        {{"COM12"}, {"COM12"}, "COM12", 12},
        {{"/dev/ttyUSB1", "/dev/ttyS0"}, {"ttyUSB1", "ttyS0"}, "/dev/ttyUSB1", 0},
        // A device outside /dev itself by its whole path.
        {{"/dev/ttyS0", "/dev/pts/5", "/tmp/vport"}, {"ttyS0", "/dev/pts/5", "/tmp/vport"}, "/dev/ttyS0", 0},
        // None left: the last port taken stays the link's.
        {{}, {}, "/dev/ttyS0", 0},
    };
    for (const auto& c : cases) {
        m_ports.m_ports = c.ports;
        m_logic.OnClickedComFind();
        EXPECT_EQ(m_view.At(ComboPort).items, c.items) << c.szComPort;
        EXPECT_EQ(m_view.ComboSelection(ComboPort), c.items.empty() ? -1 : 0) << c.szComPort;
        EXPECT_STREQ(g_szComPort, c.szComPort);
        EXPECT_EQ(g_nComPort.load(), c.nComPort) << c.szComPort;
        EXPECT_EQ(g_bComPortFound.load(), c.items.empty() ? 0 : 1) << c.szComPort;
        for (size_t i = 0; i < c.ports.size(); ++i)
            EXPECT_EQ(m_logic.PortPath(static_cast<int>(i)), c.ports[i]);
        EXPECT_EQ(m_logic.PortPath(static_cast<int>(c.ports.size())), "");
    }
}

TEST(PortDisplayName, NamesByPlace)
{
    const struct {
        const char *szPath, *szName;
    } cases[] = {{"COM3", "COM3"},         {"/dev/ttyS0", "ttyS0"},     {"/dev/pts/5", "/dev/pts/5"},
                 {"/tmp/vport", "/tmp/vport"}, {"dev/ttyS0", "dev/ttyS0"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(PortDisplayName(c.szPath), c.szName) << c.szPath;
}

// The choices a run keeps, as the technician makes them.
TEST_F(MainWindowLogicTest, ChoicesAreRememberedAsTheyAreMade)
{
    CMapSettings settings;
    Open({"/dev/ttyS3", "/dev/ttyUSB7"}, &settings);
    EXPECT_TRUE(settings.m_values.count(CMainWindowLogic::kKeyImagePath) == 0);
    const struct {
        const char* szAction;
        const char* szKey;
        const char* szValue;
    } steps[] = {
        {"port2", CMainWindowLogic::kKeyPort, "/dev/ttyUSB7"},
        {"lan", CMainWindowLogic::kKeyLink, "lan"},
        {"ip", CMainWindowLogic::kKeyDeviceIp, "10.1.2.3"},
        {"serial", CMainWindowLogic::kKeyLink, "serial"},
        // A click during a run is not the next run's choice.
        {"mode2 lan mode0", CMainWindowLogic::kKeyLink, "serial"},
    };
    for (const auto& s : steps) {
        Act(s.szAction);
        EXPECT_EQ(settings.Get(s.szKey), s.szValue) << s.szAction;
    }
    m_logic.SetVerifyAfterDownload(true);
    EXPECT_EQ(settings.Get(CMainWindowLogic::kKeyVerify), "1");
    EXPECT_TRUE(m_firmware.VerifyAfterDownload());

    // Closing keeps the image's path once one is loaded, and writes the store.
    m_logic.OnClose();
    EXPECT_EQ(settings.Get(CMainWindowLogic::kKeyImagePath), "");
    EXPECT_EQ(settings.m_nFlushes, 1);
    const std::string strHex = (m_dir / "app.hex").string();
    ASSERT_TRUE(WriteTestHex(strHex, 0x4000, MakeTestImage(800, "CORVANE1")));
    m_firmwareView.ChooseNext(strHex);
    m_firmware.OnClickedBrowse();
    m_logic.OnClose();
    EXPECT_EQ(settings.Get(CMainWindowLogic::kKeyImagePath), strHex);
}

// A new run over values kept by an earlier one, on the ports listed now.
struct RememberedCase {
    const char* szName;
    std::map<std::string, std::string> stored;
    bool bReadable;
    std::vector<std::string> ports;
    bool bLan;
    const char* szPort; // the device selected; "": none
    uint32_t dwIp;
    const char* szImagePath; // in the firmware page's path box
    bool bVerify;
};

class RememberedSettingsTest : public MainWindowLogicTest, public ::testing::WithParamInterface<RememberedCase> {};

TEST_P(RememberedSettingsTest, AcceptedOrRefused)
{
    const RememberedCase& c = GetParam();
    CMapSettings settings;
    settings.m_values = c.stored;
    settings.m_bReadable = c.bReadable;
    Open(c.ports, &settings);

    EXPECT_EQ(m_view.IsChecked(RadioLan), c.bLan);
    EXPECT_EQ(m_view.IsChecked(RadioSerial), !c.bLan);
    EXPECT_EQ(g_bUseLan.load(), c.bLan ? 1 : 0);
    EXPECT_EQ(m_logic.PortPath(m_view.ComboSelection(ComboPort)), c.szPort);
    EXPECT_STREQ(g_szComPort, c.szPort);
    EXPECT_EQ(g_dwDeviceIp.load(), c.dwIp);
    uint32_t dwShown = 0;
    EXPECT_TRUE(m_view.Address(IpAddress, dwShown));
    EXPECT_EQ(dwShown, c.dwIp);
    EXPECT_EQ(m_firmwareView.Text(EditPath), c.szImagePath);
    EXPECT_EQ(m_firmware.VerifyAfterDownload(), c.bVerify);
    // Reading them writes nothing.
    EXPECT_EQ(settings.m_values, c.stored);
}

const std::vector<std::string> kTtys{"/dev/ttyS3", "/dev/ttyUSB7"};

// An address control that reports its own setting, as Windows' does: the
// default address set first does not overwrite the remembered one.
TEST_F(MainWindowLogicTest, RememberedAddressSurvivesAControlThatReportsItsSetting)
{
    CMapSettings settings;
    settings.m_values = {{"link", "lan"}, {"deviceIp", "127.0.0.1"}};
    m_view.OnAddressSet([this](int nId) {
        if (nId == IpAddress)
            m_logic.OnFieldchangedIpAddress();
    });
    Open(kTtys, &settings);
    uint32_t dwShown = 0;
    EXPECT_TRUE(m_view.Address(IpAddress, dwShown));
    EXPECT_EQ(dwShown, 0x7F000001u);
    EXPECT_EQ(g_dwDeviceIp.load(), 0x7F000001u);
    EXPECT_EQ(settings.m_values["deviceIp"], "127.0.0.1");
    EXPECT_TRUE(m_view.IsChecked(RadioLan));
}
const std::map<std::string, std::string> kAllChosen{{"link", "lan"},
                                                    {"serialPort", "/dev/ttyUSB7"},
                                                    {"deviceIp", "10.1.2.3"},
                                                    {"imagePath", "/data/app.hex"},
                                                    {"verifyAfterDownload", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Stores, RememberedSettingsTest,
    ::testing::Values(
        RememberedCase{"FirstRun", {}, true, kTtys, false, "/dev/ttyS3", kDefaultIp, "", false},
        RememberedCase{"FirstRunWithoutPorts", {}, true, {}, true, "", kDefaultIp, "", false},
        RememberedCase{"AllChosen", kAllChosen, true, kTtys, true, "/dev/ttyUSB7", 0x0A010203, "/data/app.hex", true},
        RememberedCase{"SerialOnTheSecondPort",
                       {{"link", "serial"}, {"serialPort", "/dev/ttyUSB7"}},
                       true, kTtys, false, "/dev/ttyUSB7", kDefaultIp, "", false},
        // Serial only on the port kept; else the choice by the ports found.
        RememberedCase{"SerialItsPortGone",
                       {{"link", "serial"}, {"serialPort", "/dev/ttyUSB7"}},
                       true, {"/dev/ttyS3"}, false, "/dev/ttyS3", kDefaultIp, "", false},
        RememberedCase{"SerialNoPortNow",
                       {{"link", "serial"}, {"serialPort", "/dev/ttyUSB7"}},
                       true, {}, true, "", kDefaultIp, "", false},
        RememberedCase{"LanWithPortsListed", {{"link", "lan"}}, true, kTtys, true, "/dev/ttyS3", kDefaultIp, "", false},
        // A store that does not read whole is none, every value in it.
        RememberedCase{"StoreNotReadable", kAllChosen, false, kTtys, false, "/dev/ttyS3", kDefaultIp, "", false},
        RememberedCase{"ValuesThatDoNotPass",
                       {{"link", "banana"}, {"serialPort", "/dev/ttyGONE"}, {"deviceIp", "300.1.2.3"},
                        {"verifyAfterDownload", "yes"}},
                       true, kTtys, false, "/dev/ttyS3", kDefaultIp, "", false},
        RememberedCase{"AddressOfThreeFields",
                       {{"link", "lan"}, {"deviceIp", "10.1.2"}},
                       true, kTtys, true, "/dev/ttyS3", kDefaultIp, "", false}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST_F(MainWindowLogicTest, DeviceSelectionSetsTheImageKind)
{
    const struct {
        bool bAccepted;
        int nDevice;
        int32_t nKind;
        uint32_t dwBase;
    } cases[] = {{true, 0, 1, 0x4000}, {true, 1, 2, 0x2000}, {true, 2, 3, 0x10000}, {false, 2, 0, 0}};
    for (const auto& c : cases) {
        ResetStore();
        g_bImageBaseSet = 1;
        g_nWorkMode.store(WORK_MONITOR_LAN);
        m_logic.OnInitDialog(c.bAccepted, c.nDevice);
        EXPECT_EQ(g_nDeviceKind, c.nKind) << c.nDevice << c.bAccepted;
        EXPECT_EQ(g_dwImageBase, c.dwBase) << c.nDevice << c.bAccepted;
        EXPECT_EQ(g_bImageBaseSet, 0);
        EXPECT_EQ(g_nWorkMode.load(), WORK_NONE);
    }
}

// The selection dialog's radios: the one of the device given checked as it
// opens, the others not; the device named by the radio checked.
TEST(DeviceSelection, RadiosAndTheDeviceTheyName)
{
    const struct {
        int nDevice;
        const char* szChecked; // K60(HEX), K10, K60(BIN)
        int nChecked;
    } cases[] = {{0, "100", 0}, {1, "010", 1}, {2, "001", 2}, {3, "100", 0}, {-1, "100", 0}};
    for (const auto& c : cases) {
        CRecordingView view;
        view.SetCheck(RadioK60Bin, true); // left from an earlier opening
        CheckDeviceRadio(view, c.nDevice);
        std::string strChecked;
        for (int nId : {RadioK60Hex, RadioK10, RadioK60Bin})
            strChecked += view.IsChecked(nId) ? '1' : '0';
        EXPECT_EQ(strChecked, c.szChecked) << c.nDevice;
        EXPECT_EQ(CheckedDevice(view), c.nChecked) << c.nDevice;
    }
    CRecordingView none;
    EXPECT_EQ(CheckedDevice(none), -1);
}

TEST_F(MainWindowLogicTest, TabChangeRefusedDuringARun)
{
    Open({});
    const struct {
        WorkMode eMode;
        bool bRefused;
    } cases[] = {{WORK_NONE, false},
                 {WORK_BOOT_LOADER_DOWNLOAD, true},
                 {WORK_APPLICATION_DOWNLOAD, true},
                 {WORK_MONITOR_SERIAL, true},
                 {WORK_MONITOR_LAN, true}};
    for (const auto& c : cases) {
        g_nWorkMode.store(c.eMode);
        EXPECT_EQ(m_logic.OnSelchangingTab(), c.bRefused) << c.eMode;
    }
}

// Closing during a run asks first: No keeps the window and the run, Yes
// stops the run and lets the window close once its worker has ended. The
// runs here cannot open their port: the monitor's worker waits in its box,
// the download stays in its running state after its box.
struct CloseCase {
    const char* szName;
    const char* szRun; // "", "monitor", "download"
    bool bYes;
    const char* szQuestion; // "": none asked
    bool bClosed;
};

class CloseQuestionTest : public MainWindowLogicTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestionTest, AskedDuringARun)
{
    const CloseCase& c = GetParam();
    const std::string strPort = (m_dir / "no-such-port").string();
    Open({strPort});
    const std::string strRun = c.szRun;
    if (strRun == "monitor") {
        m_parameter.OnClickedReadStart();
        ASSERT_TRUE(m_parameterView.WaitUntilWorkerWaits());
    } else if (strRun == "download") {
        const std::string strHex = (m_dir / "app.hex").string();
        ASSERT_TRUE(WriteTestHex(strHex, 0x4000, MakeTestImage(800, "CORVANE1")));
        m_firmwareView.ChooseNext(strHex);
        m_firmware.OnClickedBrowse();
        const size_t nBoxes = m_firmwareView.Boxes().size();
        m_firmware.OnClickedStart();
        ASSERT_TRUE(m_firmwareView.DrainUntil([&] { return m_firmwareView.Boxes().size() > nBoxes; }));
        ASSERT_TRUE(m_firmware.IsDownloadRunning());
    }

    m_view.AnswerNextBox(c.bYes);
    EXPECT_EQ(m_logic.CanClose(), c.bClosed);
    if (*c.szQuestion) {
        ASSERT_EQ(m_view.Boxes().size(), 1u);
        EXPECT_EQ(m_view.Boxes()[0].strText, c.szQuestion);
        EXPECT_EQ(m_view.Boxes()[0].eKind, BoxKind::Question);
    } else {
        EXPECT_TRUE(m_view.Boxes().empty());
    }
    if (c.bClosed) {
        EXPECT_FALSE(m_parameter.IsMonitorRunning());
        EXPECT_FALSE(m_firmware.IsDownloadRunning());
        EXPECT_EQ(g_nWorkMode.load(), WORK_NONE);
    } else {
        EXPECT_TRUE(strRun == "monitor" ? m_parameter.IsMonitorRunning() : m_firmware.IsDownloadRunning());
        EXPECT_NE(g_nWorkMode.load(), WORK_NONE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CloseQuestionTest,
    ::testing::Values(CloseCase{"NothingRunning", "", false, "", true},
                      CloseCase{"MonitorNo", "monitor", false, "The monitor is running. Stop it and close?", false},
                      CloseCase{"MonitorYes", "monitor", true, "The monitor is running. Stop it and close?", true},
                      CloseCase{"DownloadNo", "download", false, "A download is running. Stop it and close?", false},
                      CloseCase{"DownloadYes", "download", true, "A download is running. Stop it and close?", true}),
    [](const auto& info) { return std::string(info.param.szName); });

} // namespace
