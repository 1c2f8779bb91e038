// The program's dialog templates built into the system's extended in-memory
// form: read back field by field, and made into real dialogs whose controls
// have the template's classes, ids, styles and rectangles in dialog units.
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "win/DialogTemplateBuilder.h"
#include "win/WideText.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each id becomes one parameter of the DialogTemplates fixture, so both TEST_P bodies run once per
// id. SetUp finds the template and builds its bytes; one test parses those bytes, the other hands
// them to the system. A dialog left out here is covered by neither.
const int ALL_DIALOGS[] = {IDD_ABOUTBOX, IDD_QUILLMARK_DIALOG, IDD_FIRMWARE, IDD_PARAMETER, IDD_SETPARA, IDD_SELECT};

// Reads a template back as the system does, independently of the builder's
// writer.
class CTemplateReader {
public:
    // Only a reference is kept, so the vector must outlive the reader; a temporary would dangle
    // after this statement.
    explicit CTemplateReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    size_t Offset() const { return m_nOffset; }
    bool Overrun() const { return m_bOverrun; }
    // Low byte first: the bytes 34 12 give 0x1234. A read past the end returns 0, leaves the
    // offset where it is and sets a flag that is not cleared again, so a test can read on and
    // check Overrun() once at the end.
    uint16_t Word()
    {
        if (m_nOffset + 2 > m_bytes.size()) {
            m_bOverrun = true;
            return 0;
        }
        const uint16_t w = static_cast<uint16_t>(m_bytes[m_nOffset] | (m_bytes[m_nOffset + 1] << 8));
        m_nOffset += 2;
        return w;
    }
    uint32_t Dword()
    {
        // The low word gets a statement of its own because the two operands of | have no fixed
        // order of evaluation, and each Word() moves the offset.
        const uint32_t dwLow = Word();
        return dwLow | (static_cast<uint32_t>(Word()) << 16);
    }
    uint8_t Byte()
    {
        if (m_nOffset >= m_bytes.size()) {
            m_bOverrun = true;
            return 0;
        }
        return m_bytes[m_nOffset++];
    }
    std::wstring Text()
    {
        std::wstring strText;
        // The terminating zero is consumed but not stored. Word() also returns 0 at the end of the
        // data, so an unterminated string ends the loop too, with Overrun() set.
        while (uint16_t w = Word())
            strText.push_back(static_cast<wchar_t>(w));
        return strText;
    }
    // A class or title: an ordinal (0xFFFF, number) or a string.
    void NameOrOrdinal(std::wstring& strName, uint16_t& wOrdinal)
    {
        const size_t nStart = m_nOffset;
        if (Word() == 0xFFFF) {
            wOrdinal = Word();
            return;
        }
        // A first word other than 0xFFFF is already the first character of the string, or its
        // terminator when the string is empty, so the reader steps back before Text(). An ordinal
        // of 0 tells the caller that strName holds the result; in the ordinal case strName is left
        // as it was.
        m_nOffset = nStart;
        wOrdinal = 0;
        strName = Text();
    }
    void AlignDword()
    {
        // Rounds up to a multiple of four, counted from the start of the template: 5 becomes 8,
        // and 8 stays 8. The offset may land past the end; the next read then reports the overrun.
        m_nOffset = (m_nOffset + 3) & ~size_t(3);
    }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_nOffset = 0;
    bool m_bOverrun = false;
};

// The ordinals are those the dialog format reserves for the system's own classes. An ordinal not
// handled here gives "?", which matches no class name and so fails the comparison.
std::wstring ClassOfOrdinal(uint16_t wOrdinal)
{
    switch (wOrdinal) {
    case 0x80:
        return L"Button";
    case 0x81:
        return L"Edit";
    case 0x82:
        return L"Static";
    case 0x85:
        return L"ComboBox";
    }
    return L"?";
}

// Window class names are case-insensitive to the system, so a difference in case is no failure.
bool SameClass(const std::wstring& strA, const std::wstring& strB) { return _wcsicmp(strA.c_str(), strB.c_str()) == 0; }

class DialogTemplates : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        InitControlsOnce();
        m_pTemplate = FindDialogTemplate(GetParam());
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // dereference m_pTemplate without a check.
        ASSERT_NE(m_pTemplate, nullptr);
        m_bytes = BuildDialogTemplate(*m_pTemplate);
    }

    const DialogTemplate* m_pTemplate = nullptr;
    std::vector<uint8_t> m_bytes;
};

// TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for other messages leaves
// them to the dialog manager.
INT_PTR CALLBACK QuietProc(HWND, UINT nMessage, WPARAM, LPARAM) { return nMessage == WM_INITDIALOG; }

// A dialog made from the template, hidden; pages get a parent of their own.
class CMadeDialog {
public:
    CMadeDialog(const DialogTemplate& dlg, const std::vector<uint8_t>& bytes)
    {
        // A child dialog cannot be created without a parent. This one lacks WS_VISIBLE, so nothing
        // appears on the screen.
        if (dlg.nStyle & DS_CHILD)
            m_hParent = CreateWindowExW(0, L"Static", L"parent", WS_POPUP, 0, 0, 800, 800, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
        m_hDialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                               reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), m_hParent,
                                               &QuietProc, 0);
    }
    ~CMadeDialog()
    {
        // The dialog goes before its parent: destroying the parent first would destroy the dialog
        // with it and leave m_hDialog stale.
        if (m_hDialog)
            DestroyWindow(m_hDialog);
        if (m_hParent)
            DestroyWindow(m_hParent);
    }
    HWND Dialog() const { return m_hDialog; }

private:
    HWND m_hParent = nullptr;
    HWND m_hDialog = nullptr;
};

TEST_P(DialogTemplates, ReadBackGivesEveryFieldOfTheTemplate)
{
    const DialogTemplate& dlg = *m_pTemplate;
    // The reads follow the layout strictly in order. Fields whose value is not checked must still
    // be read, or every later field would be taken from the wrong offset.
    CTemplateReader reader(m_bytes);
    EXPECT_EQ(reader.Word(), 1u);      // dlgVer
    EXPECT_EQ(reader.Word(), 0xFFFFu); // extended
    EXPECT_EQ(reader.Dword(), 0u);     // help id
    EXPECT_EQ(reader.Dword(), DialogExtendedStyle(dlg));
    const uint32_t dwStyle = reader.Dword();
    EXPECT_EQ(dwStyle, DialogWindowStyle(dlg));
    // The point size, weight, italic, character set and face are in the template only when this
    // bit is set; the reads after the caption rely on it.
    EXPECT_TRUE(dwStyle & DS_SETFONT);
    EXPECT_EQ(reader.Word(), dlg.nControls);
    reader.Word(); // x
    reader.Word(); // y
    EXPECT_EQ(reader.Word(), dlg.cx);
    EXPECT_EQ(reader.Word(), dlg.cy);
    // A single zero word stands for "no menu", and the next one for the standard dialog class.
    EXPECT_EQ(reader.Word(), 0u); // menu
    EXPECT_EQ(reader.Word(), 0u); // class
    EXPECT_EQ(reader.Text(), WideFromUtf8(dlg.szCaption));
    EXPECT_EQ(reader.Word(), dlg.nPointSize);
    reader.Word(); // weight
    EXPECT_EQ(reader.Byte(), 0u); // italic
    reader.Byte();                // character set
    EXPECT_EQ(reader.Text(), WideFromUtf8(dlg.szFontFace));

    for (size_t i = 0; i < dlg.nControls; ++i) {
        const ControlTemplate& control = dlg.pControls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + control.szText + "\"");
        // Strings of varying length end the header and precede each record's end, so each control
        // record has to be brought back to a four-byte boundary.
        reader.AlignDword();
        EXPECT_EQ(reader.Offset() % 4, 0u);
        EXPECT_EQ(reader.Dword(), 0u); // help id
        EXPECT_EQ(reader.Dword(), ControlExtendedStyle(control));
        const uint32_t dwControlStyle = reader.Dword();
        EXPECT_EQ(dwControlStyle, ControlWindowStyle(control));
        EXPECT_TRUE(dwControlStyle & WS_CHILD);
        // Coordinates are stored as 16 bits; the cast restores the sign, so 0xFFFF compares as -1.
        EXPECT_EQ(static_cast<int16_t>(reader.Word()), control.x);
        EXPECT_EQ(static_cast<int16_t>(reader.Word()), control.y);
        EXPECT_EQ(static_cast<int16_t>(reader.Word()), control.cx);
        EXPECT_EQ(static_cast<int16_t>(reader.Word()), control.cy);
        EXPECT_EQ(static_cast<int32_t>(reader.Dword()), control.nId);
        std::wstring strClass;
        uint16_t wOrdinal = 0;
        reader.NameOrOrdinal(strClass, wOrdinal);
        // The builder may write a class as an ordinal or as a name; both are brought to a name
        // before comparing.
        if (wOrdinal)
            strClass = ClassOfOrdinal(wOrdinal);
        EXPECT_TRUE(SameClass(strClass, ControlClassName(control.eKind)));
        std::wstring strTitle;
        uint16_t wTitleOrdinal = 0;
        reader.NameOrOrdinal(strTitle, wTitleOrdinal);
        EXPECT_EQ(wTitleOrdinal, 0u);
        EXPECT_EQ(strTitle, WideFromUtf8(control.szText));
        EXPECT_EQ(reader.Word(), 0u); // creation data
    }
    EXPECT_FALSE(reader.Overrun());
    // With no overrun, an equal offset shows that the bytes end exactly after the last control,
    // without trailing padding.
    EXPECT_EQ(reader.Offset(), m_bytes.size());
}

TEST_P(DialogTemplates, MadeDialogHasTheTemplatesControlsInDialogUnits)
{
    const DialogTemplate& dlg = *m_pTemplate;
    CMadeDialog made(dlg, m_bytes);
    HWND hDialog = made.Dialog();
    ASSERT_NE(hDialog, nullptr) << "CreateDialogIndirectParamW failed: " << GetLastError();

    EXPECT_EQ(WindowTextOf(hDialog), WideFromUtf8(dlg.szCaption));
    const LONG dwStyle = GetWindowLongW(hDialog, GWL_STYLE);
    // The template's flags and the window's styles are different bits, so each side is reduced to
    // set or not set before comparing.
    EXPECT_EQ((dwStyle & WS_CHILD) != 0, (dlg.nStyle & DS_CHILD) != 0);
    EXPECT_EQ((dwStyle & WS_SYSMENU) != 0, (dlg.nStyle & DS_SYSMENU) != 0);
    EXPECT_EQ((dwStyle & WS_MINIMIZEBOX) != 0, (dlg.nStyle & DS_MINIMIZEBOX) != 0);

    // The template's face and size, as the dialog's font.
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageW(hDialog, WM_GETFONT, 0, 0));
    ASSERT_NE(hFont, nullptr);
    LOGFONTW font {};
    ASSERT_NE(GetObjectW(hFont, sizeof font, &font), 0);
    // rfind with position 0 can match only at the start, making this a prefix test: "MS Shell Dlg
    // 2" would pass for "MS Shell Dlg".
    EXPECT_EQ(std::wstring(font.lfFaceName).rfind(WideFromUtf8(dlg.szFontFace), 0), 0u)
        << "face " << Utf8FromWide(font.lfFaceName);

    // MapDialogRect uses the base units of the dialog's own font: with units of 6 by 13 pixels,
    // 100 across gives 100 * 6 / 4 = 150 and 80 down gives 80 * 13 / 8 = 130. The template's size
    // is that of the client area, without frame or caption.
    RECT rcUnits {0, 0, dlg.cx, dlg.cy};
    MapDialogRect(hDialog, &rcUnits);
    RECT rcClient {};
    GetClientRect(hDialog, &rcClient);
    EXPECT_EQ(rcClient.right, rcUnits.right);
    EXPECT_EQ(rcClient.bottom, rcUnits.bottom);

    // The controls in the template's order, which is the dialog's child
    // order; statics share an id, so they are found by position.
    HWND hChild = GetWindow(hDialog, GW_CHILD);
    for (size_t i = 0; i < dlg.nControls; ++i, hChild = GetWindow(hChild, GW_HWNDNEXT)) {
        const ControlTemplate& control = dlg.pControls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + control.szText + "\"");
        ASSERT_NE(hChild, nullptr);
        EXPECT_TRUE(SameClass(ClassNameOf(hChild), ControlClassName(control.eKind)))
            << Utf8FromWide(ClassNameOf(hChild));
        EXPECT_EQ(GetDlgCtrlID(hChild), control.nId);
        // GetDlgItem returns the first child with the id, so the lookup identifies a control only
        // where the id is not shared.
        if (control.nId != IDC_STATIC) {
            EXPECT_EQ(GetDlgItem(hDialog, control.nId), hChild);
        }
        // A control may move its border to an extended edge (edit box,
        // progress bar) and its scroll bar to its list (combo box); the
        // rest of the style it keeps.
        const DWORD dwExpected = ControlWindowStyle(control) & ~static_cast<DWORD>(WS_BORDER | WS_VSCROLL);
        // Only missing bits fail; styles the control adds itself are allowed.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hChild, GWL_STYLE)) & dwExpected, dwExpected);
        if (control.eKind == ControlKind::Label || control.eKind == ControlKind::PushButton ||
            control.eKind == ControlKind::RadioButton || control.eKind == ControlKind::GroupBox) {
            EXPECT_EQ(WindowTextOf(hChild), WideFromUtf8(control.szText));
        }

        // Position and size are converted each on its own, as the dialog
        // manager does.
        RECT rcExpected {control.x, control.y, control.cx, control.cy};
        // The right and bottom members hold a width and a height here, not edges. Converting edges
        // could differ by a pixel through rounding: at a base unit of 6, x 1 and width 1 each
        // become 2, but the edge 2 becomes 3, leaving a width of 1.
        MapDialogRect(hDialog, &rcExpected);
        RECT rcActual {};
        GetWindowRect(hChild, &rcActual);
        // GetWindowRect gives screen coordinates; the null source window means the screen, and the
        // RECT is passed as its two corner points.
        MapWindowPoints(nullptr, hDialog, reinterpret_cast<POINT*>(&rcActual), 2);
        EXPECT_EQ(rcActual.left, rcExpected.left);
        EXPECT_EQ(rcActual.top, rcExpected.top);
        EXPECT_EQ(rcActual.right - rcActual.left, rcExpected.right);
        if (control.eKind == ControlKind::ComboBox) {
            // A drop-down list's height in the template is that of its open
            // list; the closed box is one line high.
            EXPECT_GT(rcActual.bottom, rcActual.top);
            EXPECT_LT(rcActual.bottom - rcActual.top, rcExpected.bottom);
        } else {
            EXPECT_EQ(rcActual.bottom - rcActual.top, rcExpected.bottom);
        }
    }
    // After the last control the next sibling must be null; for a template without controls this
    // checks that the dialog has no child at all.
    EXPECT_EQ(hChild, nullptr) << "more controls than the template has";
}

// The generated name carries the id's number, so the ids in the list must differ: GoogleTest
// rejects duplicate test names.
INSTANTIATE_TEST_SUITE_P(EveryDialog, DialogTemplates, ::testing::ValuesIn(ALL_DIALOGS),
                         [](const ::testing::TestParamInfo<int>& info) { return "IDD_" + std::to_string(info.param); });

// The classes the kinds are made of, and the styles that make them what the
// program's windows show. The low bits of a button's, a static's, a combo
// box's and a list view's style are one kind value (dwTypeMask), not flags.
struct KindCase {
    ControlKind eKind;
    unsigned nStyle;
    const wchar_t* szClass;
    // Zero where the class has no kind value to compare; all its style bits are then treated as
    // flags.
    DWORD dwTypeMask;
    // Holds the kind value and the required flags together; the test separates them with
    // dwTypeMask.
    DWORD dwMustHave;
    DWORD dwMustNotHave;
};

// BS_PUSHBUTTON and SS_LEFT are zero, so only the comparison under the type mask can prove them.
const KindCase KIND_CASES[] = {
    {ControlKind::GroupBox, CS_NONE, L"Button", BS_TYPEMASK, BS_GROUPBOX, WS_TABSTOP},
    {ControlKind::PushButton, CS_NONE, L"Button", BS_TYPEMASK, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {ControlKind::PushButton, CS_DEFAULT, L"Button", BS_TYPEMASK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    {ControlKind::RadioButton, CS_NONE, L"Button", BS_TYPEMASK, BS_AUTORADIOBUTTON, WS_GROUP},
    {ControlKind::RadioButton, CS_GROUP, L"Button", BS_TYPEMASK, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0},
    {ControlKind::Label, CS_NONE, L"Static", SS_TYPEMASK, SS_LEFT, WS_TABSTOP},
    {ControlKind::Icon, CS_NONE, L"Static", SS_TYPEMASK, SS_ICON | SS_CENTERIMAGE, 0},
    {ControlKind::Edit, CS_READONLY | CS_AUTOHSCROLL, L"Edit", 0, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 0},
    {ControlKind::Edit, CS_AUTOHSCROLL, L"Edit", 0, ES_AUTOHSCROLL | WS_TABSTOP, ES_READONLY},
    {ControlKind::Edit, CS_NONE, L"Edit", 0, WS_TABSTOP, ES_READONLY | ES_AUTOHSCROLL},
    {ControlKind::ComboBox, CS_NONE, L"ComboBox", 0x3, CBS_DROPDOWNLIST | WS_VSCROLL, CBS_SORT},
    {ControlKind::IpAddress, CS_NONE, L"SysIPAddress32", 0, WS_TABSTOP, 0},
    {ControlKind::Tab, CS_NONE, L"SysTabControl32", 0, WS_TABSTOP, 0},
    {ControlKind::Progress, CS_NONE, L"msctls_progress32", 0, 0, WS_TABSTOP},
    {ControlKind::ListView, CS_NONE, L"SysListView32", LVS_TYPEMASK, LVS_REPORT, LVS_SORTASCENDING | LVS_SORTDESCENDING},
};

TEST(ControlKinds, EachKindHasItsClassAndStyle)
{
    for (const KindCase& c : KIND_CASES) {
        const ControlTemplate control {1, c.eKind, "", 0, 0, 10, 10, c.nStyle};
        SCOPED_TRACE(Utf8FromWide(c.szClass) + " style " + std::to_string(c.nStyle));
        EXPECT_TRUE(SameClass(ControlClassName(c.eKind), c.szClass));
        const DWORD dwStyle = ControlWindowStyle(control);
        EXPECT_EQ(dwStyle & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
        // Compared for equality, since a bit test would mistake one kind for another: BS_GROUPBOX
        // is 7 and contains the bit of BS_DEFPUSHBUTTON, 1.
        EXPECT_EQ(dwStyle & c.dwTypeMask, c.dwMustHave & c.dwTypeMask);
        const DWORD dwFlags = c.dwMustHave & ~c.dwTypeMask;
        EXPECT_EQ(dwStyle & dwFlags, dwFlags);
        // Bits under the type mask are left out, as the equality check above has already settled
        // them.
        EXPECT_EQ(dwStyle & c.dwMustNotHave & ~c.dwTypeMask, 0u);
    }
}

} // namespace
