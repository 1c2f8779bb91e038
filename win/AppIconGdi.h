#pragma once
// The application icon (resource 128) drawn with GDI at the size asked for:
// the board and the quill of the Qt program's icon, in its colours.
#include <windows.h>

HICON CreateAppIcon(int nSize);
