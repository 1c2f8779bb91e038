/*
 * Keeps the layout of each dialog as constant tables and finds entries in them by id. Each dialog
 * has its own array of controls, and a row of the dialog table points at that array and stores its
 * length. A caller first looks up the dialog by id, then passes the result on to look up one of
 * its controls; string texts come from a separate table. The lookups are linear scans that return
 * pointers into static storage, so results stay valid for the whole run and are not to be freed.
 */
#include "res/DialogTemplates.h"

#include "res/Resource.h"

#include <iterator>

namespace {

using K = ControlKind;

// About box (100).
const ControlTemplate kAbout[] = {
    {IDC_STATIC, K::Icon, "", 14, 14, 21, 20, CS_NONE},
    {IDC_STATIC, K::Label, "MODBUS/RTU, Version 3.02", 42, 14, 114, 8, CS_NONE},
    {IDC_STATIC, K::Label, "K60/K10 firmware and registers", 42, 26, 114, 8, CS_NONE},
    {IDOK, K::PushButton, "OK", 113, 41, 50, 14, CS_DEFAULT},
};

// Main window (102).
const ControlTemplate kMain[] = {
    {IDC_STATIC, K::GroupBox, "Select Comm", 7, 7, 335, 30, CS_NONE},
    {IDC_BUTTON_COMFIND, K::PushButton, "COM Find", 15, 18, 40, 12, CS_NONE},
    {IDC_RADIO_SERIAL, K::RadioButton, "Serial", 80, 18, 30, 12, CS_GROUP},
    {IDC_COMBO_PORT, K::ComboBox, "", 115, 18, 50, 85, CS_NONE},
    {IDC_RADIO_LAN, K::RadioButton, "LAN", 182, 18, 30, 12, CS_NONE},
    {IDC_IPADDRESS, K::IpAddress, "", 219, 18, 110, 12, CS_NONE},
    {IDC_TAB, K::Tab, "", 7, 43, 348, 300, CS_NONE},
};

// Firmware page (129).
const ControlTemplate kFirmware[] = {
    {IDC_STATIC, K::GroupBox, "Target File Select", 7, 2, 326, 54, CS_NONE},
    {IDC_EDIT_PATH, K::Edit, "", 16, 17, 243, 12, CS_READONLY | CS_AUTOHSCROLL},
    {IDC_BUTTON_BROWSE, K::PushButton, "...", 264, 17, 17, 12, CS_NONE},
    {IDC_BUTTON_RELOAD, K::PushButton, "RELOAD", 284, 17, 41, 12, CS_NONE},
    {IDC_STATIC_LOADMSG, K::Label, "[Message for loding Target file]", 16, 37, 264, 8, CS_NONE},
    {IDC_STATIC, K::GroupBox, "Firmware Download", 7, 64, 326, 91, CS_NONE},
    {IDC_RADIO_BOOTLOADER, K::RadioButton, "Request from the boot-loader (Case 1. There isn't appliction on MCU)", 16,
     79, 242, 8, CS_GROUP},
    {IDC_RADIO_APPLICATION, K::RadioButton, "download F/W on Application (Case2. Operating application on MCU)", 16, 93,
     236, 8, CS_NONE},
    {IDC_PROGRESS, K::Progress, "", 16, 111, 309, 19, CS_NONE},
    {IDC_STATIC_STATUS, K::Label, "[ Status for Frimware Downloading]", 18, 138, 306, 8, CS_NONE},
    {IDC_BUTTON_START, K::PushButton, "[ START ]", 61, 163, 102, 21, CS_NONE},
    {IDC_BUTTON_STOP, K::PushButton, "[ STOP ]", 178, 163, 102, 21, CS_NONE},
};

// Parameter page (131).
const ControlTemplate kParameter[] = {
    {IDC_STATIC, K::GroupBox, "Monitoring Setting", 7, 7, 326, 51, CS_NONE},
    {IDC_STATIC, K::Label, "Read Period (msec)", 17, 19, 73, 13, CS_NONE},
    {IDC_EDIT_PERIOD, K::Edit, "", 95, 19, 47, 13, CS_AUTOHSCROLL},
    {IDC_STATIC, K::Label, "Read Address (HEX)", 17, 37, 73, 13, CS_NONE},
    {IDC_EDIT_ADDRESS, K::Edit, "", 95, 37, 47, 13, CS_AUTOHSCROLL},
    {IDC_STATIC, K::Label, "Quantity", 162, 36, 28, 13, CS_NONE},
    {IDC_EDIT_QUANTITY, K::Edit, "", 190, 37, 47, 13, CS_AUTOHSCROLL},
    {IDC_BUTTON_READSTART, K::PushButton, "READ START", 258, 19, 64, 13, CS_NONE},
    {IDC_BUTTON_READSTOP, K::PushButton, "READ STOP", 258, 37, 64, 13, CS_NONE},
    {IDC_STATIC, K::GroupBox, "Result", 7, 64, 326, 209, CS_NONE},
    {IDC_LIST_RESULT, K::ListView, "", 17, 77, 305, 177, CS_NONE},
    {IDC_EDIT_STATISTICS, K::Edit, "", 17, 257, 305, 11, CS_READONLY | CS_AUTOHSCROLL},
};

// Register write dialog (132). No default push button.
const ControlTemplate kSetPara[] = {
    {IDC_STATIC_ADDRESS, K::Label, "ADDRESS", 5, 5, 40, 14, CS_NONE},
    {IDC_STATIC_HEX, K::Label, "VALUE (HEX)", 5, 25, 40, 14, CS_NONE},
    {IDC_STATIC_DEC, K::Label, "VALUE (DEC)", 5, 40, 40, 14, CS_NONE},
    {IDC_EDIT_SETADDRESS, K::Edit, "", 50, 5, 50, 14, CS_READONLY | CS_AUTOHSCROLL},
    {IDC_EDIT_SETHEX, K::Edit, "", 50, 25, 50, 14, CS_AUTOHSCROLL},
    {IDC_EDIT_SETDEC, K::Edit, "", 50, 40, 50, 14, CS_AUTOHSCROLL},
    {IDC_BUTTON_HEXOK, K::PushButton, "HEX OK", 105, 25, 40, 14, CS_NONE},
    {IDC_BUTTON_DECOK, K::PushButton, "DEC OK", 105, 40, 40, 14, CS_NONE},
    {IDC_BUTTON_CANCEL, K::PushButton, "CANCEL", 105, 55, 40, 14, CS_NONE},
};

// Device selection (134).
const ControlTemplate kSelect[] = {
    {IDC_STATIC, K::Label, "Select the device of your target", 41, 21, 103, 8, CS_NONE},
    {IDC_RADIO_K60HEX, K::RadioButton, "K60(HEX)", 35, 50, 50, 10, CS_GROUP},
    {IDC_RADIO_K10, K::RadioButton, "K10(non-OS)", 105, 50, 60, 10, CS_NONE},
    {IDC_RADIO_K60BIN, K::RadioButton, "K60(BIN)", 35, 65, 50, 10, CS_NONE},
    {IDC_BUTTON_SELECT_OK, K::PushButton, "OK", 134, 86, 50, 14, CS_DEFAULT},
};

// Each row takes its control count from std::size, so a control added to an array is counted
// without a second edit. This works only on the arrays themselves, so they must be defined above
// this table. Rows with DS_CHILD have an empty caption because a page has no frame to show one.
const DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "About MODBUS/TCP V3.02", "MS Shell Dlg", 8, 170, 62, DS_SYSMENU, kAbout, std::size(kAbout)},
    {IDD_QUILLMARK_DIALOG, "MODBUS/RTU, Version 3.02", "Microsoft Sans Serif", 8, 364, 350,
     DS_SYSMENU | DS_MINIMIZEBOX, kMain, std::size(kMain)},
    {IDD_FIRMWARE, "", "Microsoft Sans Serif", 8, 340, 280, DS_CHILD, kFirmware, std::size(kFirmware)},
    {IDD_PARAMETER, "", "Microsoft Sans Serif", 8, 340, 280, DS_CHILD, kParameter, std::size(kParameter)},
    {IDD_SETPARA, "데이터 쓰기", "MS Shell Dlg", 8, 165, 80, DS_SYSMENU, kSetPara, std::size(kSetPara)},
    {IDD_SELECT, "Select Device", "MS Shell Dlg", 8, 191, 107, 0u, kSelect, std::size(kSelect)},
};

// Pairs a string id with a literal, which lives as long as the program.
struct StringEntry {
    int nId;
    const char* szText;
};

// String ids are a number space apart from dialog ids: 102 is the sockets message here and the
// main window in kDialogs. The two tables must therefore stay separate.
const StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "&MODBUS/TCP Downloading..."},
    {IDP_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
};

} // namespace

// Returns the first row with the id, so ids in kDialogs have to be unique. Id 129, for example,
// passes over 100 and 102 and stops at the third row.
const DialogTemplate* FindDialogTemplate(int nId)
{
    // The loop variable must be a reference: the function returns its address, and the address of
    // a copy would dangle.
    for (const DialogTemplate& dlg : kDialogs)
        if (dlg.nId == nId)
            return &dlg;
    return nullptr;
}

// The id is searched within this dialog only. IDC_STATIC (-1) is shared by many labels and group
// boxes, so asking for it yields just the first of them; a control that must be found needs an id
// of its own.
const ControlTemplate* FindControlTemplate(const DialogTemplate& dlg, int nId)
{
    // pControls is a bare pointer without a length, so nControls is the only bound on the scan.
    for (size_t i = 0; i < dlg.nControls; ++i)
        if (dlg.pControls[i].nId == nId)
            return &dlg.pControls[i];
    return nullptr;
}

const char* LoadResString(int nId)
{
    for (const StringEntry& entry : kStrings)
        if (entry.nId == nId)
            return entry.szText;
    // An unknown id gives an empty string and not nullptr, so the result can be used as text
    // without a check.
    return "";
}
