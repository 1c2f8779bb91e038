#pragma once
// The firmware page's texts for what the download exchange reports: one
// table that both fronts use, the desktop page for its boxes and status
// line, the command line for its lines.
#include <cstddef>
#include <cstdint>

// The boxes of the firmware page (OK button).
enum class FirmwareMessage {
    NoImage,           // START before an image was loaded
    ReplyCorrupt,      // a reply whose CRC does not add up
    NameRefused,       // the end reply's status 1: the board's device name differs
    Completed,         // the end reply's status 0
    Stopped,           // the board confirmed the stop request
    ImageMismatch,     // 0xAA: the board refused the image
    DeviceNameDiffers, // the verdict 0x20 with status 2
    SocketFailed,      // the link's failures
    ConnectionFailed,
    SerialPortFailed,
};

// The page's questions (Yes/No).
enum class FirmwareQuestion {
    SameFirmware, // the board already holds this image: download again?
    Download,     // the verdict 0x20 with another status: download anyway?
};

const char* FirmwareMessageText(FirmwareMessage eMessage);
// The boxes that report success (a page may show them with another icon).
bool IsSuccessMessage(FirmwareMessage eMessage);
const char* FirmwareQuestionText(FirmwareQuestion eQuestion);

// "Firmware downloading... [ Size : SENT / TOTAL Byte ]"
constexpr size_t DOWNLOAD_STATUS_SIZE = 96;
void FormatDownloadStatus(uint32_t dwSent, uint32_t dwTotal, char (&szText)[DOWNLOAD_STATUS_SIZE]);
