// Any bytes as an Intel HEX file: the load must stay inside the image, leave
// it padded with a matching CRC, and come out the same whether the file
// arrives whole or in pieces. The first byte chooses the piece size and the
// base the load starts with; the rest is the file.
#include "firmware/FirmwareImage.h"
#include "link/Crc16.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

uint8_t g_byWhole[IMAGE_CAPACITY];
uint8_t g_byPieces[IMAGE_CAPACITY];

void Check(bool bHolds)
{
    if (!bHolds)
        __builtin_trap();
}

ImageTarget StartTarget(uint8_t* pImage, uint8_t byControl)
{
    static const uint32_t kBases[] = {0, 0x2000, 0x4000, 0x10000};
    ImageTarget target;
    target.pImage = pImage;
    target.dwBase = kBases[(byControl >> 6) & 3];
    target.bBaseSet = (byControl >> 5) & 1; // a load that already holds its base
    return target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    const uint8_t byControl = pData[0];
    const size_t nPiece = 1 + (byControl & 0x1F) * 17;
    ++pData;
    --nSize;

    LoadStats wholeStats{};
    ImageTarget whole = StartTarget(g_byWhole, byControl);
    ParseHexImage(whole, pData, nSize, wholeStats);

    LoadStats pieceStats{};
    ImageTarget pieces = StartTarget(g_byPieces, byControl);
    HexImageParser parser(pieces, pieceStats);
    for (size_t i = 0; i < nSize; i += nPiece)
        parser.Feed(pData + i, std::min(nPiece, nSize - i));
    parser.Finish();

    Check(whole.dwSize <= IMAGE_CAPACITY && whole.dwSize % 8 == 0);
    Check(whole.wCrc == Crc16(g_byWhole, whole.dwSize));
    for (uint32_t i = whole.dwSize; i < IMAGE_CAPACITY && i < whole.dwSize + 64; ++i)
        Check(g_byWhole[i] == 0xFF); // nothing lies past the end of the highest record

    Check(whole.dwSize == pieces.dwSize && whole.wCrc == pieces.wCrc);
    Check(whole.dwBase == pieces.dwBase && whole.bBaseSet == pieces.bBaseSet);
    Check(std::memcmp(whole.szDeviceName, pieces.szDeviceName, DEVICE_NAME_SIZE) == 0);
    Check(std::memcmp(&wholeStats, &pieceStats, sizeof(LoadStats)) == 0);
    Check(std::memcmp(g_byWhole, g_byPieces, IMAGE_CAPACITY) == 0);
    return 0;
}
