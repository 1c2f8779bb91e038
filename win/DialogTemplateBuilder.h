#pragma once
// The program's dialog templates (res/DialogTemplates.h) as the system's
// extended in-memory templates (DLGTEMPLATEEX, DLGITEMTEMPLATEEX), for
// CreateDialogIndirectParamW and DialogBoxIndirectParamW: the same layout in
// dialog units, the same font, the system's own controls.
#include "res/DialogTemplates.h"

#include <cstdint>
#include <vector>

// The window class each kind of control is made of ("Button", "Static",
// "Edit", "ComboBox", "SysIPAddress32", ...).
const wchar_t* ControlClassName(ControlKind eKind);

// The window style and extended style of one control of a template.
uint32_t ControlWindowStyle(const ControlTemplate& control);
uint32_t ControlExtendedStyle(const ControlTemplate& control);

// The window style and extended style of the dialog itself: a page
// (DS_CHILD) is a child control-parent without frame, the others are popups
// with a caption and a modal frame.
uint32_t DialogWindowStyle(const DialogTemplate& dlg);
uint32_t DialogExtendedStyle(const DialogTemplate& dlg);

// The whole template, DWORD-aligned from its first byte; the caller keeps it
// aligned in memory (a vector's storage is).
std::vector<uint8_t> BuildDialogTemplate(const DialogTemplate& dlg);
