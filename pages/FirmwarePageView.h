#pragma once
// The firmware page as a front shows it: the download exchange's values
// turned into the page's boxes and status line through the page's text
// table. A front (the desktop dialog, the command line, a test's recorder)
// supplies the boxes and the line.
#include "firmware/FirmwarePageServices.h"

#include <cstdint>

class CFirmwarePageView : public IFirmwarePageServices {
public:
    void ShowMessage(FirmwareMessage eMessage) override;
    bool AskQuestion(FirmwareQuestion eQuestion) override;
    void OnDownloadProgress(uint32_t dwSent, uint32_t dwTotal) override;

protected:
    // Modal, OK button; returns when dismissed.
    virtual void MessageBoxOk(const char* szText) = 0;
    // The same for a box that reports success; a page may show it with
    // another icon.
    virtual void MessageBoxInfo(const char* szText) { MessageBoxOk(szText); }
    // Modal question; true for Yes.
    virtual bool MessageBoxYesNo(const char* szText) = 0;
    virtual void SetStatusText(const char* szText) = 0; // status line 1021
    // After the status line has said how far the download is.
    virtual void OnDownloadProgressShown(uint32_t /*dwSent*/, uint32_t /*dwTotal*/) {}
};
