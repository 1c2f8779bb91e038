#include "ReferenceCrc.h"

uint16_t ReferenceCrc16(const uint8_t* pData, size_t nCount)
{
    // Register preset to all ones; each byte enters at the low end and the
    // register shifts right, so the generator 0x8005 appears bit-reversed.
    uint16_t wCrc = 0xFFFF;
    for (size_t i = 0; i < nCount; ++i) {
        wCrc ^= pData[i];
        for (int nBit = 0; nBit < 8; ++nBit) {
            const bool bOut = wCrc & 1;
            wCrc >>= 1;
            if (bOut)
                wCrc ^= 0xA001;
        }
    }
    return wCrc;
}
