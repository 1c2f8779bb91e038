#pragma once
// What the firmware download exchange needs of the firmware page. The desktop
// page serves it on its widgets, the command line on a terminal, tests on a
// fake. Called from the worker thread (and from the UI thread during STOP).
class IFirmwarePageServices {
public:
    virtual ~IFirmwarePageServices() = default;
    // Modal, OK button; returns when dismissed.
    virtual void MessageBoxOk(const char* szText) = 0;
    // Modal question; true for Yes.
    virtual bool MessageBoxYesNo(const char* szText) = 0;
    virtual void SetProgressRange(int nLower, int nUpper) = 0; // progress bar 1011
    virtual void SetProgressPos(int nPos) = 0;
    virtual void SetStatusText(const char* szText) = 0;        // status line 1021
    virtual void DisableStop() = 0;                            // STOP button 1022
    // Enables the page's controls by g_nWorkMode.
    virtual void RefreshControls() = 0;
};
