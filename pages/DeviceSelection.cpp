/*
 * Converts between device numbers and dialog radios through one table, whose order is the
 * numbering.
 */
#include "pages/DeviceSelection.h"

#include "pages/PageControls.h"

namespace {
constexpr int kDeviceRadios[] = {PageCtl::RadioK60Hex, PageCtl::RadioK10, PageCtl::RadioK60Bin};
constexpr int kDevices = static_cast<int>(sizeof kDeviceRadios / sizeof kDeviceRadios[0]);
} // namespace

void CheckDeviceRadio(IControlView& view, int nDevice)
{
    const int nIndex = nDevice >= 0 && nDevice < kDevices ? nDevice : 0;
    // SetCheck leaves the group's other radios alone, so the loop clears them itself.
    for (int i = 0; i < kDevices; ++i)
        view.SetCheck(kDeviceRadios[i], i == nIndex);
}

int CheckedDevice(const IControlView& view)
{
    // If several are checked, the lowest index wins.
    for (int i = 0; i < kDevices; ++i)
        if (view.IsChecked(kDeviceRadios[i]))
            return i;
    return -1;
}
