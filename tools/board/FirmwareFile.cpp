/*
 * Reads a firmware file into a temporary buffer and offers it to the board model. The path's
 * ending picks the loader, whose results in the ImageTarget (size, CRC, base) go on to
 * HoldFirmware; a refusal by either becomes an error text that names the path.
 */
#include "tools/board/FirmwareFile.h"

#include "firmware/FirmwareImage.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace board {

namespace {

bool EndsWithHex(const std::string& sPath)
{
    // Guards the subtraction below: for a 3-character path size() - 4 would wrap around and substr
    // would throw.
    if (sPath.size() < 4)
        return false;
    std::string sTail = sPath.substr(sPath.size() - 4);
    // tolower is undefined for negative values other than EOF, hence the cast; fw.HEX counts as
    // HEX too.
    for (char& c : sTail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return sTail == ".hex";
}

const char* LoadError(LoadResult result)
{
    switch (result) {
    case LOAD_EMPTY_PATH: return "the path is empty";
    case LOAD_NO_FILE: return "no such file";
    case LOAD_CANNOT_OPEN: return "cannot be opened for reading";
    case LOAD_TOO_LARGE: return "longer than 1 MiB";
    default: return "cannot be loaded";
    }
}

} // namespace

bool LoadHeldFirmware(const std::string& sPath, uint32_t dwBinBase, BoardModel& model, std::string& error)
{
    // Freed on return, whether or not the model took the image.
    std::unique_ptr<uint8_t[]> image(new uint8_t[IMAGE_CAPACITY]);
    ImageTarget target;
    target.pImage = image.get();
    const bool bHex = EndsWithHex(sPath);
    target.dwBase = bHex ? 0 : dwBinBase;
    target.bBaseSet = 0;
    const LoadResult result =
        bHex ? LoadHexImageInto(target, sPath.c_str()) : LoadBinImageInto(target, sPath.c_str());
    if (result != LOAD_OK) {
        error = "--firmware " + sPath + ": " + LoadError(result);
        return false;
    }
    if (!model.HoldFirmware(target.pImage, target.dwSize, target.wCrc, target.dwBase)) {
        char szWhere[96];
        std::snprintf(szWhere, sizeof szWhere, ": %u bytes at 0x%X do not fit in the 1 MiB flash",
                      static_cast<unsigned>(target.dwSize), static_cast<unsigned>(target.dwBase));
        error = "--firmware " + sPath + szWhere;
        return false;
    }
    return true;
}

} // namespace board
