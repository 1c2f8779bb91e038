// The main window's image store and the firmware page's load procedure on it.
#include "pages/ImageStore.h"

#include <cstring>

uint8_t g_FirmwareImage[IMAGE_CAPACITY];
uint32_t g_dwImageSize = 0;
uint16_t g_wImageCrc = 0;
uint32_t g_dwImageBase = 0;
int32_t g_bImageBaseSet = 0;
char g_szDeviceName[DEVICE_NAME_SIZE] = {};
int32_t g_nDeviceKind = 0;

namespace {

ImageTarget GlobalTarget()
{
    ImageTarget target;
    target.pImage = g_FirmwareImage;
    target.dwSize = g_dwImageSize;
    target.wCrc = g_wImageCrc;
    target.dwBase = g_dwImageBase;
    target.bBaseSet = g_bImageBaseSet;
    std::memcpy(target.szDeviceName, g_szDeviceName, DEVICE_NAME_SIZE);
    return target;
}

void StoreGlobal(const ImageTarget& target)
{
    g_dwImageSize = target.dwSize;
    g_wImageCrc = target.wCrc;
    g_dwImageBase = target.dwBase;
    g_bImageBaseSet = target.bBaseSet;
    std::memcpy(g_szDeviceName, target.szDeviceName, DEVICE_NAME_SIZE);
}

} // namespace

ImageTarget ProcessImage() { return GlobalTarget(); }

LoadResult LoadHexImage(const char* szPath, LoadStats* pStats)
{
    ImageTarget target = GlobalTarget();
    const LoadResult result = LoadHexImageInto(target, szPath, pStats);
    StoreGlobal(target);
    return result;
}

LoadResult LoadBinImage(const char* szPath, LoadStats* pStats)
{
    ImageTarget target = GlobalTarget();
    const LoadResult result = LoadBinImageInto(target, szPath, pStats);
    StoreGlobal(target);
    return result;
}

namespace {

// The load procedure's rules on any holder: the base is taken from the file
// again; a HEX load clears the device name first, a binary load keeps the
// previous one unless the file has its own.
LoadResult LoadByDeviceKind(ImageTarget& target, const char* szPath, LoadStats* pStats)
{
    target.bBaseSet = 0;
    if (IsBinaryKind(g_nDeviceKind))
        return LoadBinImageInto(target, szPath, pStats);
    std::memset(target.szDeviceName, 0, DEVICE_NAME_SIZE);
    return LoadHexImageInto(target, szPath, pStats);
}

} // namespace

LoadResult LoadFirmwareFile(const char* szPath, char* szMessage, size_t nMessageSize, LoadStats* pStats)
{
    ImageTarget target = GlobalTarget();
    const LoadResult result = LoadByDeviceKind(target, szPath, pStats);
    StoreGlobal(target);
    FormatLoadMessage(szMessage, nMessageSize, IsBinaryKind(g_nDeviceKind), result, g_dwImageSize, g_wImageCrc);
    return result;
}

StagedLoad::StagedLoad() : image(new uint8_t[IMAGE_CAPACITY]) {}

LoadResult StageFirmwareFile(StagedLoad& staged, const char* szPath)
{
    // A failed load may leave the buffer as it found it, so the staged
    // buffer starts as a copy of the image it may replace.
    std::memcpy(staged.image.get(), g_FirmwareImage, IMAGE_CAPACITY);
    staged.target = GlobalTarget();
    staged.target.pImage = staged.image.get();
    staged.result = LoadByDeviceKind(staged.target, szPath, &staged.stats);
    FormatLoadMessage(staged.szMessage, sizeof staged.szMessage, IsBinaryKind(g_nDeviceKind), staged.result,
                      staged.target.dwSize, staged.target.wCrc);
    return staged.result;
}

void TakeStagedLoad(const StagedLoad& staged)
{
    std::memcpy(g_FirmwareImage, staged.image.get(), IMAGE_CAPACITY);
    StoreGlobal(staged.target);
}

void ApplyDeviceSelection(bool bAccepted, int32_t nDevice)
{
    if (bAccepted) {
        const DeviceKind kind = DeviceKindFor(nDevice);
        g_nDeviceKind = kind.nDeviceKind;
        g_dwImageBase = kind.dwImageBase;
    }
    g_bImageBaseSet = 0;
}
