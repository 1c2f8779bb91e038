#include "pages/MainWindowLogic.h"

#include "link/DottedQuad.h"
#include "pages/FirmwarePageLogic.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "pages/PageControls.h"
#include "pages/ParameterPageLogic.h"

#include <algorithm>

using namespace PageCtl;

std::atomic<int32_t> g_bComPortFound{0};

std::string PortDisplayName(std::string_view szPath)
{
    const size_t nSlash = szPath.rfind('/');
    if (nSlash == std::string_view::npos || szPath.substr(0, nSlash) != "/dev")
        return std::string(szPath);
    return std::string(szPath.substr(nSlash + 1));
}

void CMainWindowLogic::OnInitDialog(bool bSelectionAccepted, int nDevice)
{
    g_nWorkMode.store(0);
    ApplyDeviceSelection(bSelectionAccepted, nDevice);
}

void CMainWindowLogic::CheckLink(bool bLan)
{
    m_view.SetCheck(RadioLan, bLan);
    m_view.SetCheck(RadioSerial, !bLan);
}

void CMainWindowLogic::InitLinkControls(uint32_t dwDefaultIp)
{
    const RememberedChoices remembered = ReadRememberedChoices();
    m_view.SetCheck(RadioSerial, true);
    m_view.SetAddress(IpAddress, dwDefaultIp);
    uint32_t dwAddress = 0;
    m_view.Address(IpAddress, dwAddress);
    g_dwDeviceIp.store(dwAddress);

    if (FindComPorts()) {
        SelectListedPort();
        CheckLink(false);
    } else {
        CheckLink(true);
    }
    ApplyRememberedSettings(remembered);
    UpdateTransportControls();
}

bool CMainWindowLogic::FindComPorts()
{
    m_portPaths = m_ports.ListPorts();
    std::vector<std::string> names;
    names.reserve(m_portPaths.size());
    for (const std::string& strPath : m_portPaths)
        names.push_back(PortDisplayName(strPath));
    m_view.SetComboItems(ComboPort, names);
    OnPortsListed(m_portPaths);
    if (!names.empty())
        m_view.SetComboSelection(ComboPort, 0);
    g_bComPortFound.store(names.empty() ? 0 : 1);
    return !names.empty();
}

std::string CMainWindowLogic::PortPath(int nIndex) const
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_portPaths.size())
        return {};
    return m_portPaths[static_cast<size_t>(nIndex)];
}

void CMainWindowLogic::SelectListedPort()
{
    const int nIndex = m_view.ComboSelection(ComboPort);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_portPaths.size())
        return;
    // COMn names give n in g_nComPort; the link opens the device by its path.
    SelectComPort(m_portPaths[static_cast<size_t>(nIndex)].c_str());
}

CMainWindowLogic::RememberedChoices CMainWindowLogic::ReadRememberedChoices() const
{
    RememberedChoices remembered;
    if (!m_pSettings)
        return remembered;
    remembered.strLink = m_pSettings->Get(kKeyLink);
    remembered.strPort = m_pSettings->Get(kKeyPort);
    remembered.strDeviceIp = m_pSettings->Get(kKeyDeviceIp);
    remembered.strImagePath = m_pSettings->Get(kKeyImagePath);
    remembered.strVerify = m_pSettings->Get(kKeyVerify);
    // A store that does not read whole is taken as none: the defaults stay,
    // and the next choice writes it anew.
    remembered.bReadable = m_pSettings->IsReadable();
    return remembered;
}

void CMainWindowLogic::ApplyRememberedSettings(const RememberedChoices& remembered)
{
    if (!remembered.bReadable)
        return;
    const std::string& strLink = remembered.strLink;
    const std::string& strPort = remembered.strPort;
    const std::string& strDeviceIp = remembered.strDeviceIp;
    const std::string& strImagePath = remembered.strImagePath;

    // The port, where the system still lists it.
    const auto it = strPort.empty() ? m_portPaths.end() : std::find(m_portPaths.begin(), m_portPaths.end(), strPort);
    const bool bPortListed = it != m_portPaths.end();
    if (bPortListed) {
        m_view.SetComboSelection(ComboPort, static_cast<int>(it - m_portPaths.begin()));
        SelectListedPort();
    }
    // Serial only on that port; else the default's choice by the ports found.
    if (strLink == "lan" || (strLink == "serial" && bPortListed))
        CheckLink(strLink == "lan");
    uint32_t dwAddress = 0;
    if (ParseDottedQuad(strDeviceIp, dwAddress)) {
        m_view.SetAddress(IpAddress, dwAddress);
        g_dwDeviceIp.store(dwAddress);
    }
    if (m_pFirmwarePage) {
        if (!strImagePath.empty())
            m_pFirmwarePage->SetRememberedImagePath(strImagePath);
        m_pFirmwarePage->SetVerifyAfterDownload(remembered.strVerify == "1");
    }
}

void CMainWindowLogic::Remember(const char* szKey, std::string_view szValue)
{
    // Kept as they are made, so that a crash loses none of them.
    if (m_pSettings)
        m_pSettings->Set(szKey, szValue);
}

void CMainWindowLogic::UpdateTransportControls()
{
    if (g_nWorkMode.load() != 0) {
        for (int nId : {RadioSerial, RadioLan, ComboPort, IpAddress})
            m_view.Enable(nId, false);
        // The run keeps its link: a radio clicked meanwhile gets its check
        // mark back on that link, which the next run uses too.
        CheckLink(g_bUseLan.load() != 0);
        return;
    }
    const bool bFound = g_bComPortFound.load() == 1;
    m_view.Enable(RadioSerial, bFound);
    m_view.Enable(ComboPort, bFound);
    m_view.Enable(RadioLan, true);
    const bool bSerial = m_view.IsChecked(RadioSerial);
    m_view.Enable(ComboPort, bSerial);
    m_view.Enable(IpAddress, !bSerial);
    g_bUseLan.store(bSerial ? 0 : 1);
}

void CMainWindowLogic::OnClickedRadio(int nRadioId)
{
    // A click leaves only the clicked radio checked, as the toolkits' own
    // radio groups do.
    CheckLink(nRadioId == RadioLan);
    UpdateTransportControls();
    if (g_nWorkMode.load() == 0)
        Remember(kKeyLink, g_bUseLan.load() ? "lan" : "serial");
}

void CMainWindowLogic::OnSelchangeComboPort()
{
    SelectListedPort();
    const std::string strPath = PortPath(m_view.ComboSelection(ComboPort));
    if (!strPath.empty())
        Remember(kKeyPort, strPath);
}

void CMainWindowLogic::OnFieldchangedIpAddress()
{
    // A blank field reads as 0, as the control gives it.
    uint32_t dwAddress = 0;
    m_view.Address(IpAddress, dwAddress);
    g_dwDeviceIp.store(dwAddress);
    Remember(kKeyDeviceIp, FormatDottedQuad(dwAddress));
}

void CMainWindowLogic::OnClickedComFind()
{
    // The radios' checks stay as they are.
    if (FindComPorts())
        SelectListedPort();
    else
        m_view.Enable(ComboPort, false);
    UpdateTransportControls();
}

bool CMainWindowLogic::OnSelchangingTab() const { return g_nWorkMode.load() != 0; }

bool CMainWindowLogic::CanClose()
{
    // A download cut off unseen leaves the board erased and half written:
    // the stop request must reach it before the link closes.
    if (m_pFirmwarePage && m_pFirmwarePage->IsDownloadRunning()) {
        if (!m_view.MessageBox("A download is running. Stop it and close?", BoxKind::Question))
            return false;
        m_pFirmwarePage->StopAndWait();
    }
    if (m_pParameterPage && m_pParameterPage->IsMonitorRunning()) {
        if (!m_view.MessageBox("The monitor is running. Stop it and close?", BoxKind::Question))
            return false;
        m_pParameterPage->StopAndWait();
    }
    return true;
}

void CMainWindowLogic::OnClose()
{
    // The image's path is known to the page only; a run that loaded none
    // keeps the one remembered before.
    if (m_pFirmwarePage && !m_pFirmwarePage->ImagePath().empty())
        Remember(kKeyImagePath, m_pFirmwarePage->ImagePath());
    if (m_pSettings)
        m_pSettings->Flush();
}

void CMainWindowLogic::SetVerifyAfterDownload(bool bOn)
{
    if (m_pFirmwarePage)
        m_pFirmwarePage->SetVerifyAfterDownload(bOn);
    Remember(kKeyVerify, bOn ? "1" : "0");
}
