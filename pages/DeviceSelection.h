#pragma once
// The device selection dialog's decisions (template 134): which radio is
// checked as it opens, and which device the checked radio names. The
// caller applies the answer with ApplyDeviceSelection (pages/ImageStore.h).
#include "pages/ControlView.h"

// Checks the radio of device nDevice (0 K60(HEX), 1 K10(non-OS), 2 K60(BIN));
// any other value checks the first.
void CheckDeviceRadio(IControlView& view, int nDevice);
// The index of the checked radio; -1 when none is.
int CheckedDevice(const IControlView& view);
