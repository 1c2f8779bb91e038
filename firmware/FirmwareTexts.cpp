/*
 * Turns the exchange's message and question kinds into fixed English texts and formats the
 * download status line; it keeps no state, so the calls can come in any order.
 */
#include "firmware/FirmwareTexts.h"

#include <cstdio>

const char* FirmwareMessageText(FirmwareMessage eMessage)
{
    switch (eMessage) {
    case FirmwareMessage::NoImage: return "Please!! First load the Firmware ";
    case FirmwareMessage::ReplyCorrupt: return "Error Frame.";
    case FirmwareMessage::NameRefused:
        return "Fail to update.. Because the device name of the firmware is different from the device name of the "
               "target.";
    case FirmwareMessage::Completed: return "COMPLETE UPDATE.";
    case FirmwareMessage::Stopped: return "STOP UPDATE!";
    case FirmwareMessage::ImageMismatch: return "Mismatch Hex File!!!.";
    case FirmwareMessage::DeviceNameDiffers: return "Device Name is difference!!! Pleas Check the Target Firmware!!!";
    case FirmwareMessage::SocketFailed: return "Fail To Open The Socket.";
    case FirmwareMessage::ConnectionFailed: return "Cannot conneted Device.";
    case FirmwareMessage::SerialPortFailed: return "Fail To Open The Serial Port.";
    }
    // Reached only by a value outside the enumerators; the empty string still gives the caller a
    // valid pointer to print.
    return "";
}

// Stopped counts as no success, even though it answers the user's own request.
bool IsSuccessMessage(FirmwareMessage eMessage) { return eMessage == FirmwareMessage::Completed; }

const char* FirmwareQuestionText(FirmwareQuestion eQuestion)
{
    switch (eQuestion) {
    case FirmwareQuestion::SameFirmware: return "Existing firmware and Now is Same!!.\nDo you want to download?";
    case FirmwareQuestion::Download: return "Do you want to download?";
    }
    return "";
}

void FormatDownloadStatus(uint32_t dwSent, uint32_t dwTotal, char (&szText)[DOWNLOAD_STATUS_SIZE])
{
    // The array reference keeps its bound, so sizeof gives 96, not a pointer's size; even two
    // 11-character numbers need just 66 bytes with the terminator.
    std::snprintf(szText, sizeof szText, "Firmware downloading... [ Size : %d / %d Byte ]", static_cast<int>(dwSent),
                  static_cast<int>(dwTotal));
}
