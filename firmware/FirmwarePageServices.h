#pragma once
// What the firmware download exchange needs of the firmware page, and what it
// reports to it. The desktop page serves it on its widgets, the command line
// on a terminal, tests on a fake. Called from the worker thread (and from the
// UI thread during STOP).
//
// Everything goes as values: the boxes and questions by kind (their texts are
// the page's table, firmware/FirmwareTexts.h), the bar by position. The
// events after the first group have empty defaults, so a page overrides only
// what it needs.
#include "firmware/FirmwareTexts.h"
#include "link/LinkEvents.h"
#include "link/Protocol.h"

#include <cstdint>

// How a download ended.
enum class DownloadEnd {
    Completed,          // the end reply 0x18 with status 0: "COMPLETE UPDATE."
    BoardRefused,       // the end reply 0x18 with another status (1: the device name differs)
    ImageMismatch,      // 0xAA: the board refused the image
    DeviceNameVerdict,  // 0x20 ended the run: status 2, or a status whose question was answered No
    StoppedByTechnician, // STOP, or the same firmware was not to be downloaded again
    LinkLost,           // the board closed the connection during the run
};

// A firmware's size and CRC, as the board reports them or as the image has them.
struct FirmwareFacts {
    uint32_t dwSize = 0;
    uint16_t wCrc = 0;
};

class IFirmwarePageServices {
public:
    virtual ~IFirmwarePageServices() = default;
    // Modal box, OK button; returns when dismissed. Its text is the page's
    // (firmware/FirmwareTexts.h).
    virtual void ShowMessage(FirmwareMessage eMessage) = 0;
    // Modal question; true for Yes.
    virtual bool AskQuestion(FirmwareQuestion eQuestion) = 0;
    virtual void SetProgressRange(int nLower, int nUpper) = 0; // progress bar 1011
    virtual void SetProgressPos(int nPos) = 0;
    virtual void DisableStop() = 0;                            // STOP button 1022
    // Enables the page's controls by the work mode last given to OnWorkMode.
    virtual void RefreshControls() = 0;
    // The exchange's work mode has changed (any thread that changes it):
    // the page keeps it, for its controls and for the main window's tabs.
    virtual void OnWorkMode(WorkMode /*eMode*/) {}

    // Events, worker thread unless noted.
    virtual void OnLinkUp() {}
    virtual void OnLinkFailure(LinkFailure /*eFailure*/) {}
    // A block has been queued: dwSent bytes of the image are on their way
    // (the status line 1021 says so), just before the bar moves.
    virtual void OnDownloadProgress(uint32_t /*dwSent*/, uint32_t /*dwTotal*/) {}
    // nStatus: the status byte of 0x18 or 0x20, else 0. StoppedByTechnician
    // comes from the thread that pressed STOP.
    virtual void OnDownloadEnd(DownloadEnd /*eEnd*/, int /*nStatus*/) {}
    // The board's firmware (0x13 reply or boot-loader request 0x12) against
    // the image, before the same-firmware question is asked (or not).
    virtual void OnFirmwareCompared(const FirmwareFacts& /*board*/, const FirmwareFacts& /*image*/, bool /*bSame*/)
    {
    }
    // The board has not answered since the link came up: called at every
    // whole second from BOARD_SILENCE_NOTICE_MS on, with the seconds waited,
    // and once with 0 when its first reply comes after such a call.
    // bBootLoader: the run waits for the boot-loader's request, not for an
    // answer to a request of ours.
    virtual void OnBoardSilence(uint32_t /*dwSeconds*/, bool /*bBootLoader*/) {}
};

// How long a run waits for the board's first word before saying so.
constexpr uint32_t BOARD_SILENCE_NOTICE_MS = 5000;
