#pragma once
// The dialog templates of the program as data: each control with its id,
// kind, text, and position and size in dialog units. The dialogs build their
// widgets from these (dialog/DialogBuilder.h), so the layout lives here only.
#include <cstddef>

enum class ControlKind {
    GroupBox,
    Label,        // static text
    Icon,         // the application icon
    PushButton,
    RadioButton,  // automatic radio button
    Edit,
    ComboBox,     // drop-down list, unsorted
    IpAddress,
    Tab,
    Progress,
    ListView,     // report view
};

enum ControlStyle : unsigned {
    CS_NONE = 0,
    CS_DEFAULT = 1u << 0,     // the default push button
    CS_READONLY = 1u << 1,    // edit box the technician cannot change
    CS_AUTOHSCROLL = 1u << 2, // edit box that scrolls horizontally
    CS_GROUP = 1u << 3,       // first radio button of a group
};

struct ControlTemplate {
    int nId;
    ControlKind eKind;
    const char* szText; // UTF-8
    int x, y, cx, cy;   // dialog units
    unsigned nStyle;
};

enum DialogStyle : unsigned {
    DS_CHILD = 1u << 0,       // a page inside another window, no frame
    DS_SYSMENU = 1u << 1,     // has a system menu, so a close box
    DS_MINIMIZEBOX = 1u << 2,
};

struct DialogTemplate {
    int nId;
    const char* szCaption; // UTF-8
    const char* szFontFace;
    int nPointSize;
    int cx, cy; // dialog units
    unsigned nStyle;
    const ControlTemplate* pControls;
    size_t nControls;
};

// The template with the given id, or nullptr.
const DialogTemplate* FindDialogTemplate(int nId);

// The control of a template with the given id, or nullptr.
const ControlTemplate* FindControlTemplate(const DialogTemplate& dlg, int nId);

// The string table entry with the given id, "" when there is none.
const char* LoadResString(int nId);
