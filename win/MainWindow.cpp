/*
 * Runs the main window as a modal dialog whose procedures find their CMainWindow through
 * DWLP_USER. WM_INITDIALOG builds the parts in order: view, logic, device selection, pages and at
 * last the link controls. From then on OnMessage serves the window's own controls and PageProc
 * those of the two pages, which are children of the tab control; both pass events to logic
 * objects. OnClose takes the parts down, pages before logic before view, while the windows still
 * exist.
 */
#include "win/MainWindow.h"

#include "pages/LinkChoice.h"
#include "pages/DeviceSelection.h"
#include "platform/PortList.h"
#include "res/Resource.h"
#include "win/AppIconGdi.h"
#include "win/DialogTemplateBuilder.h"
#include "win/WideText.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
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

// Declared here because OnInitDialog calls it above its definition.
uint32_t DefaultDeviceIp();

// An id without a template gives an empty vector.
std::vector<uint8_t> TemplateBytes(int nDialogId)
{
    const DialogTemplate* pTemplate = FindDialogTemplate(nDialogId);
    return pTemplate ? BuildDialogTemplate(*pTemplate) : std::vector<uint8_t>();
}

// The pointer leads into the vector's storage, so the vector must outlive the dialog call that
// reads it.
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
        // lParam carries the icon handle from ShowAbout. The control only displays it; CMainWindow
        // still owns it.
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

// WM_SETICON does not pass on ownership, so the two icons are destroyed here.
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
    // The page templates are built first because WM_INITDIALOG, and with it CreatePages, runs
    // inside the DialogBoxIndirectParamW call below.
    m_firmwareTemplate = TemplateBytes(IDD_FIRMWARE);
    m_parameterTemplate = TemplateBytes(IDD_PARAMETER);
    const std::vector<uint8_t> mainTemplate = TemplateBytes(IDD_QUILLMARK_DIALOG);
    return DialogBoxIndirectParamW(hInstance, AsTemplate(mainTemplate), nullptr, &CMainWindow::DialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CMainWindow::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    // Some messages, WM_SETFONT for one, come before WM_INITDIALOG. DWLP_USER is still 0 then and
    // they get the default handling.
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
    // CreatePages passes 0 as lParam and stores the window pointer itself later, so whatever a
    // page receives during its creation stops at the null test below.
    if (nMessage == WM_INITDIALOG) {
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        return TRUE;
    }
    auto* pWindow = reinterpret_cast<CMainWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    if (!pWindow)
        return FALSE;
    if (nMessage == WM_NOTIFY) {
        if (hWnd == pWindow->m_hParameterPage && pWindow->m_pParameterPage)
            return pWindow->m_pParameterPage->OnNotify(*reinterpret_cast<const NMHDR*>(lParam)) ? TRUE : FALSE;
        return FALSE;
    }
    if (nMessage != WM_COMMAND)
        return FALSE;
    // Enter and Escape in a page arrive as IDOK and IDCANCEL: nothing to do.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
        return TRUE;
    // The page object is null while its constructor runs and again after OnClose; clicks arriving
    // at those times are left unhandled.
    if (hWnd == pWindow->m_hFirmwarePage && pWindow->m_pFirmwarePage)
        return pWindow->m_pFirmwarePage->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    if (hWnd == pWindow->m_hParameterPage && pWindow->m_pParameterPage)
        return pWindow->m_pParameterPage->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    return FALSE;
}

INT_PTR CMainWindow::OnMessage(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    switch (nMessage) {
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off: 0x0013
        // counts as 0x0010, the About item.
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            ShowAbout();
            return TRUE;
        }
        if ((wParam & 0xFFF0) == VERIFY_COMMAND) {
            // The current setting is read from the firmware page's logic, but the change goes
            // through the main logic.
            if (m_pLogic && m_pFirmwarePage)
                m_pLogic->SetVerifyAfterDownload(!m_pFirmwarePage->Logic().VerifyAfterDownload());
            return TRUE;
        }
        // FALSE leaves the system's own commands to the default handling, which turns SC_CLOSE
        // into the WM_CLOSE below.
        return FALSE;
    // The high word of lParam is nonzero for the window menu. Setting the mark at each opening
    // means no other code has to keep it up to date.
    case WM_INITMENUPOPUP:
        // The system menu's check mark, from the page's own setting.
        if (HIWORD(lParam) && m_pFirmwarePage)
            CheckMenuItem(reinterpret_cast<HMENU>(wParam), VERIFY_COMMAND,
                          MF_BYCOMMAND | (m_pFirmwarePage->Logic().VerifyAfterDownload() ? MF_CHECKED : MF_UNCHECKED));
        return FALSE;
    case WM_NOTIFY: {
        const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
        // The address control also reports changes as EN_CHANGE, which OnLinkCommand takes to the
        // same handler.
        if (pHeader->idFrom == IDC_IPADDRESS && pHeader->code == IPN_FIELDCHANGED) {
            if (m_pLogic)
                m_pLogic->OnFieldchangedIpAddress();
            return TRUE;
        }
        if (pHeader->hwndFrom != m_hTab)
            return FALSE;
        if (pHeader->code == TCN_SELCHANGING) {
            // No change of page while a page's exchange runs.
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, m_pLogic && m_pLogic->OnSelchangingTab() ? TRUE : FALSE);
            // This TRUE only says that the message was handled. The tab control's answer is the
            // value in DWLP_MSGRESULT, where TRUE keeps the current page.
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
    // FALSE asks for this window's own copy of the system menu, which can be extended without
    // changing that of other windows.
    if (HMENU hSysMenu = GetSystemMenu(m_hWnd, FALSE)) {
        const std::wstring strAbout = WideFromUtf8(LoadResString(IDS_ABOUTBOX));
        if (!strAbout.empty()) {
            AppendMenuW(hSysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAbout.c_str());
        }
        // The read-back after a completed download, on or off as the Linux
        // program's window menu has it.
        AppendMenuW(hSysMenu, MF_STRING, VERIFY_COMMAND, L"Verify after download");
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIconBig));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIconSmall));
    g_nWorkMode = 0;
    m_hTab = GetDlgItem(m_hWnd, IDC_TAB);
    m_pMainView = std::make_unique<CWin32ControlView>(m_hWnd);
    m_pLogic = std::make_unique<CMainWindowLogic>(*m_pMainView, m_ports);
    m_pLogic->SetSettingsStore(&m_settings);
    // The selection dialog runs before the window shows its pages.
    int nDevice = 0;
    // This runs a nested modal loop inside WM_INITDIALOG. The page objects are still null
    // meanwhile, so handlers that use them must test for that.
    const bool bSelected = RunDeviceSelection(nDevice);
    m_pLogic->OnInitDialog(bSelected, nDevice);
    CreatePages();
    // The main logic gets plain pointers into the page objects. They can be set only once
    // CreatePages has made the pages, and OnClose clears them before it destroys the pages.
    m_pLogic->SetPages(&m_pFirmwarePage->Logic(), &m_pParameterPage->Logic());
    m_pLogic->InitLinkControls(DefaultDeviceIp());
}

std::vector<std::string> CMainWindow::ListedPorts::ListPorts()
{
    std::vector<std::string> ports = CSystemPortSource().ListPorts();
    // The search covers ports already appended, so an extra given twice is listed once. System
    // ports COM1 and COM3 with extras COM3 and COM12 give COM1, COM3, COM12.
    for (const std::string& strPort : extra)
        if (std::find(ports.begin(), ports.end(), strPort) == ports.end())
            ports.push_back(strPort);
    return ports;
}

namespace {

// Lives on RunDeviceSelection's stack for the length of the modal call; nDevice brings in the
// radio to check and takes out the choice.
struct SelectionDialog {
    int nDevice = 0;
    std::unique_ptr<CWin32ControlView> pView;
};

INT_PTR CALLBACK SelectionProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_INITDIALOG) {
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        auto* pDialog = reinterpret_cast<SelectionDialog*>(lParam);
        pDialog->pView = std::make_unique<CWin32ControlView>(hWnd);
        CheckDeviceRadio(*pDialog->pView, pDialog->nDevice);
        return TRUE;
    }
    auto* pDialog = reinterpret_cast<SelectionDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    if (!pDialog || nMessage != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_BUTTON_SELECT_OK:
        // The choice is copied out while the radios exist, since the caller looks at nDevice only
        // after the dialog has gone.
        pDialog->nDevice = CheckedDevice(*pDialog->pView);
        EndDialog(hWnd, IDOK);
        return TRUE;
    case IDCANCEL:
        // Escape: the window opens with the default device.
        EndDialog(hWnd, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// The board's address the window starts with, host byte order.
uint32_t DefaultDeviceIp()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Text that does not yield four numbers gives 0.
    if (std::sscanf(QM_DEFAULT_DEVICE_IP, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return 0;
    // The first number becomes the highest byte: 1, 2, 3 and 4 give 0x01020304. The masks keep a
    // larger number from spilling into its neighbour's byte.
    return ((a & 0xFF) << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF);
}

} // namespace

bool CMainWindow::RunDeviceSelection(int& nDevice)
{
    const std::vector<uint8_t> selectTemplate = TemplateBytes(IDD_SELECT);
    SelectionDialog dialog;
    const INT_PTR nResult = DialogBoxIndirectParamW(m_hInstance, AsTemplate(selectTemplate), m_hWnd, &SelectionProc,
                                                    reinterpret_cast<LPARAM>(&dialog));
    // Without OK, also when the dialog could not be created, nDevice is still the initial 0 and
    // the result is false.
    nDevice = dialog.nDevice;
    return nResult == IDOK;
}

// Each id is tested together with its notification code, because a control sends other codes too,
// such as a combo box when its list drops down.
void CMainWindow::OnLinkCommand(int nId, int nCode)
{
    if (!m_pLogic)
        return;
    if ((nId == IDC_RADIO_LAN || nId == IDC_RADIO_SERIAL) && nCode == BN_CLICKED)
        m_pLogic->OnClickedRadio(nId);
    else if (nId == IDC_BUTTON_COMFIND && nCode == BN_CLICKED)
        m_pLogic->OnClickedComFind();
    else if (nId == IDC_COMBO_PORT && nCode == CBN_SELCHANGE)
        m_pLogic->OnSelchangeComboPort();
    else if (nId == IDC_IPADDRESS && nCode == EN_CHANGE)
        // The address control tells its parent of each field's change so.
        m_pLogic->OnFieldchangedIpAddress();
}

void CMainWindow::OnClose()
{
    // The write dialog runs its own loop inside the parameter page: it ends
    // first, and the close comes again once that loop has returned, so the
    // page is not destroyed under it.
    if (m_pParameterPage && m_pParameterPage->CancelWriteDialog()) {
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return;
    }
    if (m_pLogic) {
        // A refusal leaves pages and logic untouched, and the window stays open.
        if (!m_pLogic->CanClose())
            return;
        m_pLogic->OnClose();
        // The logic lets go of the pages here, before the resets below destroy what it points to.
        m_pLogic->SetPages(nullptr, nullptr);
    }
    // The pages end while their controls still exist.
    if (m_pFirmwarePage)
        m_pFirmwarePage->Close();
    if (m_pParameterPage)
        m_pParameterPage->Close();
    // From here on a late message finds null pointers, which the handlers test for.
    m_pFirmwarePage.reset();
    m_pParameterPage.reset();
    m_pLogic.reset();
    m_pMainView.reset();
    // Ends the modal loop, so that Run returns IDCANCEL.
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
    // The page starts below the tab labels and leaves 5 pixels at the left, right and bottom. In a
    // tab control of 400 by 300 it is 390 by 270, reaching from 5 to 395 across and from 25 to 295
    // down.
    for (HWND hPage : {m_hFirmwarePage, m_hParameterPage})
        SetWindowPos(hPage, nullptr, 5, 25, W - 10, H - 30, SWP_NOZORDER | SWP_NOACTIVATE);

    HWND hList = GetDlgItem(m_hParameterPage, IDC_LIST_RESULT);
    SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int i = 0; i < static_cast<int>(std::size(RESULT_COLUMNS)); ++i) {
        LVCOLUMNW column {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        // The structure's text pointer is not const because it also serves for reading text back;
        // inserting a column does not write through it.
        column.pszText = const_cast<wchar_t*>(RESULT_COLUMNS[i].szTitle);
        column.cx = RESULT_COLUMNS[i].nWidth;
        column.iSubItem = i;
        SendMessageW(hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }

    // PageProc can find the window from here on, but passes nothing to a page until its
    // make_unique below has returned. Notifications a page's constructor causes in its own
    // controls are therefore ignored.
    SetWindowLongPtrW(m_hFirmwarePage, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_hParameterPage, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
    m_pFirmwarePage = std::make_unique<CWin32FirmwarePage>(m_hFirmwarePage);
    m_pParameterPage = std::make_unique<CWin32ParameterPage>(m_hParameterPage, m_hInstance);

    SendMessageW(m_hTab, TCM_DELETEALLITEMS, 0, 0);
    const wchar_t* const szTabs[] = {L"Update F/W", L"Parameter"};
    // The order of the labels must match the cases in ShowSelectedPage: 0 is the firmware page, 1
    // the parameter page.
    for (int i = 0; i < 2; ++i) {
        TCITEMW item {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(szTabs[i]);
        SendMessageW(m_hTab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(m_hTab, TCM_SETCURSEL, 0, 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the first page has to be shown by hand.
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
    // TCM_GETCURSEL gives -1 when no tab is selected; then no page is shown.
    default:
        m_hCurPage = nullptr;
        break;
    }
    if (m_hCurPage)
        ShowWindow(m_hCurPage, SW_SHOW);
}

// The call is modal, so the local template and the icon passed to AboutProc last as long as the
// box does.
void CMainWindow::ShowAbout()
{
    const std::vector<uint8_t> aboutTemplate = TemplateBytes(IDD_ABOUTBOX);
    DialogBoxIndirectParamW(m_hInstance, AsTemplate(aboutTemplate), m_hWnd, &AboutProc,
                            reinterpret_cast<LPARAM>(m_hIconBig));
}
