#pragma once
// The main window's decisions, over any front's controls: the link radios
// and what each enables, the serial ports COM Find lists, the board's
// address, the tab change refused during a run, the question before closing
// during one, the device selection's answer, and the choices remembered
// between runs. The front builds the window, its tabs and pages, runs the
// selection dialog, hands the notifications here and serves IControlView.
#include "pages/ControlView.h"
#include "pages/SettingsStore.h"
#include "platform/PortList.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CFirmwarePageLogic;
class CParameterPageLogic;

// The last port search found at least one serial port.
extern std::atomic<int32_t> g_bComPortFound;

// How the port box names a listed device: a device in /dev itself (or a
// Windows COMn) by its own name, any other by its whole path ("5" would say
// nothing of /dev/pts/5).
std::string PortDisplayName(std::string_view szPath);

class CMainWindowLogic {
public:
    // view and ports must outlive the logic.
    CMainWindowLogic(IControlView& view, IPortSource& ports) : m_view(view), m_ports(ports) {}
    virtual ~CMainWindowLogic() = default;
    CMainWindowLogic(const CMainWindowLogic&) = delete;
    CMainWindowLogic& operator=(const CMainWindowLogic&) = delete;

    // Where the choices are kept between runs; null (as built): nowhere.
    // Given before InitLinkControls; it must outlive the logic.
    void SetSettingsStore(ISettingsStore* pSettings) { m_pSettings = pSettings; }
    // The window's pages, for the close question and the remembered image;
    // either may be null.
    void SetPages(CFirmwarePageLogic* pFirmware, CParameterPageLogic* pParameter)
    {
        m_pFirmwarePage = pFirmware;
        m_pParameterPage = pParameter;
    }

    // The window starts: no exchange under way, and the device selection
    // dialog's answer (OK or not, the radio index) applied to the image store.
    void OnInitDialog(bool bSelectionAccepted, int nDevice);
    // Once the pages are placed: Serial checked, dwDefaultIp in the address
    // control, the ports searched (serial when one is found, else LAN), the
    // remembered choices over these, and the controls' enabling.
    void InitLinkControls(uint32_t dwDefaultIp);

    // The link radio nRadioId (RadioSerial, RadioLan) was clicked.
    void OnClickedRadio(int nRadioId);
    // The technician chose a port in the box.
    void OnSelchangeComboPort();
    // A field of the address control changed.
    void OnFieldchangedIpAddress();
    void OnClickedComFind();
    // True refuses the change of tab: an exchange is under way.
    bool OnSelchangingTab() const;
    // The radios, the port box and the address control by the run, the ports
    // found and the radio checked; the link the next run takes.
    void UpdateTransportControls();

    // The window is asked to close: a download or a monitor run under way is
    // stopped first if the technician agrees. True when the window may close.
    bool CanClose();
    // The window closes: the image's path is kept and the store written.
    void OnClose();
    // The firmware page checks the board's firmware after each completed
    // download; remembered.
    void SetVerifyAfterDownload(bool bOn);

    // The device of the port box's item nIndex; "" for none.
    std::string PortPath(int nIndex) const;

    // The remembered values' keys.
    static constexpr const char* kKeyLink = "link";               // "serial" or "lan"
    static constexpr const char* kKeyPort = "serialPort";         // the device path
    static constexpr const char* kKeyDeviceIp = "deviceIp";       // dotted
    static constexpr const char* kKeyImagePath = "imagePath";
    static constexpr const char* kKeyVerify = "verifyAfterDownload"; // "1" or "0"

protected:
    // The port box has been filled with the names of these devices, in order
    // (for a front that keeps the paths with its items).
    virtual void OnPortsListed(const std::vector<std::string>& /*paths*/) {}

private:
    // Fills the port box from the system's list; true when a port was found.
    bool FindComPorts();
    // The link's store takes the device of the port box's selection.
    void SelectListedPort();
    // The choices kept from the last run, read before any control is set:
    // a control that reports its own setting (the IP address control's
    // field change) would otherwise overwrite them first. Applied over the
    // defaults; each one that does not pass is left at its default.
    struct RememberedChoices {
        bool bReadable = false;
        std::string strLink, strPort, strDeviceIp, strImagePath, strVerify;
    };
    RememberedChoices ReadRememberedChoices() const;
    void ApplyRememberedSettings(const RememberedChoices& remembered);
    void Remember(const char* szKey, std::string_view szValue);
    void CheckLink(bool bLan);

    IControlView& m_view;
    IPortSource& m_ports;
    ISettingsStore* m_pSettings = nullptr;
    CFirmwarePageLogic* m_pFirmwarePage = nullptr;
    CParameterPageLogic* m_pParameterPage = nullptr;
    // The devices behind the port box's items, in the box's order.
    std::vector<std::string> m_portPaths;
};
