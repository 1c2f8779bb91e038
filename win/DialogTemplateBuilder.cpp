#include "win/DialogTemplateBuilder.h"

#include "win/WideText.h"

#include <windows.h>
#include <commctrl.h>

#include <string_view>

namespace {

// The predefined classes a template may name by atom instead of by name.
constexpr uint16_t ATOM_BUTTON = 0x0080;
constexpr uint16_t ATOM_EDIT = 0x0081;
constexpr uint16_t ATOM_STATIC = 0x0082;
constexpr uint16_t ATOM_COMBOBOX = 0x0085;

uint16_t ControlClassAtom(ControlKind eKind)
{
    switch (eKind) {
    case ControlKind::GroupBox:
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
        return ATOM_BUTTON;
    case ControlKind::Label:
    case ControlKind::Icon:
        return ATOM_STATIC;
    case ControlKind::Edit:
        return ATOM_EDIT;
    case ControlKind::ComboBox:
        return ATOM_COMBOBOX;
    default:
        return 0; // by name
    }
}

// Appends little-endian words and strings to a template, as the system
// reads them.
class CTemplateWriter {
public:
    explicit CTemplateWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void Word(uint16_t w)
    {
        m_out.push_back(static_cast<uint8_t>(w));
        m_out.push_back(static_cast<uint8_t>(w >> 8));
    }
    void Dword(uint32_t dw)
    {
        Word(static_cast<uint16_t>(dw));
        Word(static_cast<uint16_t>(dw >> 16));
    }
    void Byte(uint8_t by) { m_out.push_back(by); }
    // A zero-terminated UTF-16 string.
    void Text(std::wstring_view szText)
    {
        for (wchar_t ch : szText)
            Word(static_cast<uint16_t>(ch));
        Word(0);
    }
    // The ordinal form of a name: 0xFFFF and the number.
    void Ordinal(uint16_t wOrdinal)
    {
        Word(0xFFFF);
        Word(wOrdinal);
    }
    void AlignDword()
    {
        while (m_out.size() % 4 != 0)
            m_out.push_back(0);
    }

private:
    std::vector<uint8_t>& m_out;
};

bool IsShellFont(const char* szFace) { return std::string_view(szFace) == "MS Shell Dlg"; }

} // namespace

const wchar_t* ControlClassName(ControlKind eKind)
{
    switch (eKind) {
    case ControlKind::GroupBox:
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
        return L"Button";
    case ControlKind::Label:
    case ControlKind::Icon:
        return L"Static";
    case ControlKind::Edit:
        return L"Edit";
    case ControlKind::ComboBox:
        return L"ComboBox";
    case ControlKind::IpAddress:
        return WC_IPADDRESSW;
    case ControlKind::Tab:
        return WC_TABCONTROLW;
    case ControlKind::Progress:
        return PROGRESS_CLASSW;
    case ControlKind::ListView:
        return WC_LISTVIEWW;
    }
    return L"Static";
}

uint32_t ControlWindowStyle(const ControlTemplate& control)
{
    uint32_t dwStyle = WS_CHILD | WS_VISIBLE;
    switch (control.eKind) {
    case ControlKind::GroupBox:
        dwStyle |= BS_GROUPBOX;
        break;
    case ControlKind::Label:
        dwStyle |= SS_LEFT;
        break;
    case ControlKind::Icon:
        // The icon is set after creation; centred, so the control keeps the
        // template's size whatever the icon's.
        dwStyle |= SS_ICON | SS_CENTERIMAGE;
        break;
    case ControlKind::PushButton:
        dwStyle |= ((control.nStyle & CS_DEFAULT) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
        break;
    case ControlKind::RadioButton:
        dwStyle |= BS_AUTORADIOBUTTON;
        break;
    case ControlKind::Edit:
        dwStyle |= ES_LEFT | WS_BORDER | WS_TABSTOP;
        if (control.nStyle & CS_READONLY)
            dwStyle |= ES_READONLY;
        if (control.nStyle & CS_AUTOHSCROLL)
            dwStyle |= ES_AUTOHSCROLL;
        break;
    case ControlKind::ComboBox:
        dwStyle |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
        break;
    case ControlKind::IpAddress:
    case ControlKind::Tab:
        dwStyle |= WS_TABSTOP;
        break;
    case ControlKind::Progress:
        dwStyle |= WS_BORDER;
        break;
    case ControlKind::ListView:
        dwStyle |= LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;
        break;
    }
    // The first radio button of a group starts the group and is the one the
    // Tab key stops at.
    if (control.nStyle & CS_GROUP)
        dwStyle |= WS_GROUP | WS_TABSTOP;
    return dwStyle;
}

uint32_t ControlExtendedStyle(const ControlTemplate& control)
{
    switch (control.eKind) {
    case ControlKind::Edit:
    case ControlKind::ListView:
        return WS_EX_CLIENTEDGE;
    default:
        return 0;
    }
}

uint32_t DialogWindowStyle(const DialogTemplate& dlg)
{
    uint32_t dwStyle = IsShellFont(dlg.szFontFace) ? DS_SHELLFONT : DS_SETFONT;
    if (dlg.nStyle & DS_CHILD)
        return dwStyle | DS_CONTROL | WS_CHILD;
    // Centred on the owner (the screen for the main window), where the
    // technician is looking.
    dwStyle |= DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION;
    if (dlg.nStyle & DS_SYSMENU)
        dwStyle |= WS_SYSMENU;
    if (dlg.nStyle & DS_MINIMIZEBOX)
        dwStyle |= WS_MINIMIZEBOX;
    return dwStyle;
}

uint32_t DialogExtendedStyle(const DialogTemplate& dlg)
{
    if (dlg.nStyle & DS_CHILD)
        return WS_EX_CONTROLPARENT;
    // A window with a minimize box is the program's main window, shown in
    // the taskbar.
    return (dlg.nStyle & DS_MINIMIZEBOX) ? WS_EX_APPWINDOW : 0;
}

std::vector<uint8_t> BuildDialogTemplate(const DialogTemplate& dlg)
{
    std::vector<uint8_t> out;
    out.reserve(256 + dlg.nControls * 96);
    CTemplateWriter writer(out);

    // DLGTEMPLATEEX
    writer.Word(1);      // dlgVer
    writer.Word(0xFFFF); // signature: extended
    writer.Dword(0);     // helpID
    writer.Dword(DialogExtendedStyle(dlg));
    writer.Dword(DialogWindowStyle(dlg));
    writer.Word(static_cast<uint16_t>(dlg.nControls));
    writer.Word(0); // x, y: the system places the window
    writer.Word(0);
    writer.Word(static_cast<uint16_t>(dlg.cx));
    writer.Word(static_cast<uint16_t>(dlg.cy));
    writer.Word(0); // no menu
    writer.Word(0); // the system's dialog class
    writer.Text(WideFromUtf8(dlg.szCaption));
    // DS_SETFONT: point size, weight, italic, character set, face.
    writer.Word(static_cast<uint16_t>(dlg.nPointSize));
    writer.Word(FW_NORMAL);
    writer.Byte(FALSE);
    writer.Byte(DEFAULT_CHARSET);
    writer.Text(WideFromUtf8(dlg.szFontFace));

    for (size_t i = 0; i < dlg.nControls; ++i) {
        const ControlTemplate& control = dlg.pControls[i];
        // DLGITEMTEMPLATEEX, each on a DWORD boundary.
        writer.AlignDword();
        writer.Dword(0); // helpID
        writer.Dword(ControlExtendedStyle(control));
        writer.Dword(ControlWindowStyle(control));
        writer.Word(static_cast<uint16_t>(control.x));
        writer.Word(static_cast<uint16_t>(control.y));
        writer.Word(static_cast<uint16_t>(control.cx));
        writer.Word(static_cast<uint16_t>(control.cy));
        writer.Dword(static_cast<uint32_t>(control.nId)); // IDC_STATIC is 0xFFFFFFFF
        if (const uint16_t wAtom = ControlClassAtom(control.eKind))
            writer.Ordinal(wAtom);
        else
            writer.Text(ControlClassName(control.eKind));
        writer.Text(WideFromUtf8(control.szText));
        writer.Word(0); // no creation data
    }
    return out;
}
