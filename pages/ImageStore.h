#pragma once
// The main window's image store: the one image the firmware page loads and
// downloads, with the firmware page's load procedure on it. The fronts keep
// it; a run takes it as a value (ProcessImage), so the core never reads it.
#include "firmware/FirmwareImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// ---------------------------------------------------------------------------
// The store. Zero at program start.

extern uint8_t g_FirmwareImage[IMAGE_CAPACITY]; // every load first fills it with 0xFF
extern uint32_t g_dwImageSize;                 // bytes to download, a multiple of 8; 0 = nothing loaded
extern uint16_t g_wImageCrc;                   // CRC-16/MODBUS of bytes 0 .. g_dwImageSize - 1
extern uint32_t g_dwImageBase;                 // flash address of image byte 0
extern int32_t g_bImageBaseSet;                // the HEX load under way took its base from the file
extern char g_szDeviceName[DEVICE_NAME_SIZE];  // device name found in the image
extern int32_t g_nDeviceKind;                  // 1 K60 HEX, 2 K10 without OS, 3 K60 binary, 0 none

// The file loaders into the store.
LoadResult LoadHexImage(const char* szPath, LoadStats* pStats = nullptr);
LoadResult LoadBinImage(const char* szPath, LoadStats* pStats = nullptr);

// The store as a holder, for the run a page starts: the buffer is the
// store's, the facts are copied.
ImageTarget ProcessImage();

// ---------------------------------------------------------------------------
// The firmware page's load procedure on the store.

// The load procedure run after a file choice or RELOAD: clears
// g_bImageBaseSet; kind 3 loads binary, any other kind clears g_szDeviceName
// and loads HEX; the message line is written to szMessage when given.
LoadResult LoadFirmwareFile(const char* szPath, char* szMessage = nullptr, size_t nMessageSize = 0,
                            LoadStats* pStats = nullptr);

// The load procedure run into a holder of its own, so that the page can look
// at what the load met before the process-wide image changes. Taking it
// leaves the process-wide image exactly as LoadFirmwareFile would have,
// failures included; dropping it leaves everything as it was.
struct StagedLoad {
    StagedLoad();
    std::unique_ptr<uint8_t[]> image; // IMAGE_CAPACITY bytes
    ImageTarget target;
    LoadStats stats{};
    LoadResult result = LOAD_OK;
    char szMessage[LOAD_MESSAGE_SIZE] = "";
};
LoadResult StageFirmwareFile(StagedLoad& staged, const char* szPath);
void TakeStagedLoad(const StagedLoad& staged);

// The caller's rule after the selection dialog: on OK sets g_nDeviceKind and
// g_dwImageBase from nDevice; in every case clears g_bImageBaseSet.
void ApplyDeviceSelection(bool bAccepted, int32_t nDevice);
