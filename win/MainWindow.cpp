#include "win/MainWindow.h"

#include "pages/LinkChoice.h"
#include "platform/PortList.h"
#include "res/Resource.h"
#include "win/AppIconGdi.h"
#include "win/DialogTemplateBuilder.h"
#include "win/WideText.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The About item of the system menu (its low four bits clear, as the
// system's own commands have theirs).
constexpr UINT IDM_ABOUTBOX = 0x0010;

// The parameter page's result list: register address, value in hex and in
// decimal.
struct ListColumn {
    const wchar_t* szTitle;
    int nWidth; // pixels
};
constexpr ListColumn RESULT_COLUMNS[] = {{L"Address", 150}, {L"Value(HEX)", 150}, {L"Value(DEC)", 120}};

std::vector<uint8_t> TemplateBytes(int nDialogId)
{
    const DialogTemplate* pTemplate = FindDialogTemplate(nDialogId);
    return pTemplate ? BuildDialogTemplate(*pTemplate) : std::vector<uint8_t>();
}

const DLGTEMPLATE* AsTemplate(const std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
}

INT_PTR CALLBACK AboutProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_INITDIALOG: {
        // The icon control is the template's first; it has no id of its own.
        HWND hIconControl = FindWindowExW(hWnd, nullptr, L"Static", nullptr);
        if (hIconControl)
            SendMessageW(hIconControl, STM_SETICON, static_cast<WPARAM>(lParam), 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hWnd, LOWORD(wParam));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(hWnd, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

CMainWindow::CMainWindow()
{
    m_hIconBig = CreateAppIcon(GetSystemMetrics(SM_CXICON));
    m_hIconSmall = CreateAppIcon(GetSystemMetrics(SM_CXSMICON));
}

CMainWindow::~CMainWindow()
{
    if (m_hIconBig)
        DestroyIcon(m_hIconBig);
    if (m_hIconSmall)
        DestroyIcon(m_hIconSmall);
}

INT_PTR CMainWindow::Run(HINSTANCE hInstance)
{
    m_hInstance = hInstance;
    m_firmwareTemplate = TemplateBytes(IDD_FIRMWARE);
    m_parameterTemplate = TemplateBytes(IDD_PARAMETER);
    const std::vector<uint8_t> mainTemplate = TemplateBytes(IDD_QUILLMARK_DIALOG);
    return DialogBoxIndirectParamW(hInstance, AsTemplate(mainTemplate), nullptr, &CMainWindow::DialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CMainWindow::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG) {
        auto* pWindow = reinterpret_cast<CMainWindow*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        pWindow->m_hWnd = hWnd;
    }
    auto* pWindow = reinterpret_cast<CMainWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    return pWindow ? pWindow->OnMessage(nMessage, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK CMainWindow::PageProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG) {
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        return TRUE;
    }
    auto* pWindow = reinterpret_cast<CMainWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    if (!pWindow || nMessage != WM_COMMAND)
        return FALSE;
    // Enter and Escape in a page arrive as IDOK and IDCANCEL: nothing to do.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
        return TRUE;
    if (hWnd == pWindow->m_hFirmwarePage && pWindow->m_pFirmwarePage)
        return pWindow->m_pFirmwarePage->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    return FALSE;
}

INT_PTR CMainWindow::OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            ShowAbout();
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
        if (pHeader->hwndFrom != m_hTab)
            return FALSE;
        if (pHeader->code == TCN_SELCHANGING) {
            // No change of page while a page's exchange runs.
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, g_nWorkMode.load() != 0 ? TRUE : FALSE);
            return TRUE;
        }
        if (pHeader->code == TCN_SELCHANGE) {
            ShowSelectedPage();
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        // Enter and Escape arrive as IDOK and IDCANCEL; neither closes the
        // window, only its close box does.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            return TRUE;
        OnLinkCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    }
    return FALSE;
}

void CMainWindow::OnInitDialog()
{
    if (HMENU hSysMenu = GetSystemMenu(m_hWnd, FALSE)) {
        const std::wstring strAbout = WideFromUtf8(LoadResString(IDS_ABOUTBOX));
        if (!strAbout.empty()) {
            AppendMenuW(hSysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAbout.c_str());
        }
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIconBig));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIconSmall));
    g_nWorkMode = 0;
    m_hTab = GetDlgItem(m_hWnd, IDC_TAB);
    m_pMainView = std::make_unique<CWin32ControlView>(m_hWnd);
    CreatePages();
    ShowLinkChoice();
}

void CMainWindow::ShowLinkChoice()
{
    const bool bLan = g_bUseLan.load() != 0;
    m_pMainView->SetCheck(IDC_RADIO_LAN, bLan);
    m_pMainView->SetCheck(IDC_RADIO_SERIAL, !bLan);
    if (g_dwDeviceIp.load() != 0)
        m_pMainView->SetAddress(IDC_IPADDRESS, g_dwDeviceIp.load());
    FindPorts();
}

void CMainWindow::FindPorts()
{
    std::vector<std::string> ports = CSystemPortSource().ListPorts();
    for (const std::string& strPort : m_extraPorts)
        if (std::find(ports.begin(), ports.end(), strPort) == ports.end())
            ports.push_back(strPort);
    m_pMainView->SetComboItems(IDC_COMBO_PORT, ports);
    const auto it = std::find(ports.begin(), ports.end(), std::string(g_szComPort));
    const int nIndex = it != ports.end() ? static_cast<int>(it - ports.begin()) : (ports.empty() ? -1 : 0);
    m_pMainView->SetComboSelection(IDC_COMBO_PORT, nIndex);
    SelectComPort(nIndex >= 0 ? ports[static_cast<size_t>(nIndex)].c_str() : "");
}

void CMainWindow::OnLinkCommand(int nId, int nCode)
{
    // No change of link while a page's exchange runs on it.
    if (g_nWorkMode.load() != 0)
        return;
    if (nId == IDC_BUTTON_COMFIND && nCode == BN_CLICKED) {
        FindPorts();
    } else if ((nId == IDC_RADIO_LAN || nId == IDC_RADIO_SERIAL) && nCode == BN_CLICKED) {
        g_bUseLan = m_pMainView->IsChecked(IDC_RADIO_LAN) ? 1 : 0;
    } else if (nId == IDC_IPADDRESS && nCode == EN_CHANGE) {
        uint32_t dwAddress = 0;
        g_dwDeviceIp = m_pMainView->Address(IDC_IPADDRESS, dwAddress) ? dwAddress : 0;
    } else if (nId == IDC_COMBO_PORT && nCode == CBN_SELCHANGE) {
        const int nIndex = m_pMainView->ComboSelection(IDC_COMBO_PORT);
        wchar_t szPort[256] = {};
        if (nIndex >= 0 &&
            SendDlgItemMessageW(m_hWnd, IDC_COMBO_PORT, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0) < 256) {
            SendDlgItemMessageW(m_hWnd, IDC_COMBO_PORT, CB_GETLBTEXT, static_cast<WPARAM>(nIndex),
                                reinterpret_cast<LPARAM>(szPort));
            SelectComPort(Utf8FromWide(szPort).c_str());
        }
    }
}

void CMainWindow::OnClose()
{
    if (m_pFirmwarePage && !m_pFirmwarePage->CanClose())
        return;
    // The pages end while their controls still exist.
    if (m_pFirmwarePage)
        m_pFirmwarePage->Close();
    m_pFirmwarePage.reset();
    m_pParameterView.reset();
    m_pMainView.reset();
    EndDialog(m_hWnd, IDCANCEL);
}

void CMainWindow::CreatePages()
{
    RECT rcTab {};
    GetClientRect(m_hTab, &rcTab);
    const int W = rcTab.right - rcTab.left;
    const int H = rcTab.bottom - rcTab.top;

    m_hFirmwarePage =
        CreateDialogIndirectParamW(m_hInstance, AsTemplate(m_firmwareTemplate), m_hTab, &CMainWindow::PageProc, 0);
    m_hParameterPage =
        CreateDialogIndirectParamW(m_hInstance, AsTemplate(m_parameterTemplate), m_hTab, &CMainWindow::PageProc, 0);
    for (HWND hPage : {m_hFirmwarePage, m_hParameterPage})
        SetWindowPos(hPage, nullptr, 5, 25, W - 10, H - 30, SWP_NOZORDER | SWP_NOACTIVATE);

    HWND hList = GetDlgItem(m_hParameterPage, IDC_LIST_RESULT);
    SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int i = 0; i < static_cast<int>(std::size(RESULT_COLUMNS)); ++i) {
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<wchar_t*>(RESULT_COLUMNS[i].szTitle);
        column.cx = RESULT_COLUMNS[i].nWidth;
        column.iSubItem = i;
        SendMessageW(hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }

    SetWindowLongPtrW(m_hFirmwarePage, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
    m_pFirmwarePage = std::make_unique<CWin32FirmwarePage>(m_hFirmwarePage);
    m_pParameterView = std::make_unique<CWin32ControlView>(m_hParameterPage);

    SendMessageW(m_hTab, TCM_DELETEALLITEMS, 0, 0);
    const wchar_t* const szTabs[] = {L"Update F/W", L"Parameter"};
    for (int i = 0; i < 2; ++i) {
        TCITEMW item {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(szTabs[i]);
        SendMessageW(m_hTab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(m_hTab, TCM_SETCURSEL, 0, 0);
    ShowSelectedPage();
}

void CMainWindow::ShowSelectedPage()
{
    if (m_hCurPage)
        ShowWindow(m_hCurPage, SW_HIDE);
    switch (SendMessageW(m_hTab, TCM_GETCURSEL, 0, 0)) {
    case 0:
        m_hCurPage = m_hFirmwarePage;
        break;
    case 1:
        m_hCurPage = m_hParameterPage;
        break;
    default:
        m_hCurPage = nullptr;
        break;
    }
    if (m_hCurPage)
        ShowWindow(m_hCurPage, SW_SHOW);
}

void CMainWindow::ShowAbout()
{
    const std::vector<uint8_t> aboutTemplate = TemplateBytes(IDD_ABOUTBOX);
    DialogBoxIndirectParamW(m_hInstance, AsTemplate(aboutTemplate), m_hWnd, &AboutProc,
                            reinterpret_cast<LPARAM>(m_hIconBig));
}
