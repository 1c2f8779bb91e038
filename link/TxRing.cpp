#include "link/TxRing.h"

#include "link/Crc16.h"
#include "link/LinkGlobals.h"

void PutTxByte(TxRing& ring, uint8_t byValue)
{
    const int32_t nHead = ring.nTxHead.load(std::memory_order_relaxed);
    ring.nTxBuff[nHead] = byValue;
    ring.nTxHead.store((nHead + 1) % TX_RING_SIZE, std::memory_order_release);
}

namespace {

void PutFrame(TxRing& ring, uint8_t byMode, const uint8_t* pUnit, int nLength)
{
    if (byMode == FRAME_MODE_RTU) {
        for (int i = 0; i < nLength; ++i)
            PutTxByte(ring, pUnit[i]);
        const uint16_t wCrc = Crc16(pUnit, static_cast<size_t>(nLength));
        PutTxByte(ring, static_cast<uint8_t>(wCrc & 0xFF));
        PutTxByte(ring, static_cast<uint8_t>(wCrc >> 8));
        return;
    }
    // Take this frame's identifier and advance the counter, wrapping after 65535.
    int32_t nId = g_nTransactionId.load();
    while (!g_nTransactionId.compare_exchange_weak(nId, nId + 1 > 65535 ? 0 : nId + 1)) {
    }
    g_nLastTransactionId.store(nId);
    uint8_t header[6];
    PutBE16(header, static_cast<uint32_t>(nId));
    PutBE16(header + 2, 0);
    PutBE16(header + 4, static_cast<uint32_t>(nLength));
    for (uint8_t byValue : header)
        PutTxByte(ring, byValue);
    for (int i = 0; i < nLength; ++i)
        PutTxByte(ring, pUnit[i]);
}

} // namespace

void MakeModbusFrame(TxRing& ring, const uint8_t* pUnit, int nLength)
{
    const uint8_t byMode = g_byFrameMode.load();
    if ((byMode != FRAME_MODE_RTU && byMode != FRAME_MODE_TCP) || nLength < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(ring.lock);
        PutFrame(ring, byMode, pUnit, nLength);
    }
    if (ring.pWake)
        ring.pWake->Raise();
}

int DrainTxRing(TxRing& ring, uint8_t* pOut)
{
    std::lock_guard<std::mutex> guard(ring.lock);
    int nCount = 0;
    int32_t nTail = ring.nTxTail.load(std::memory_order_relaxed);
    while (nTail != ring.nTxHead.load(std::memory_order_acquire)) {
        pOut[nCount++] = ring.nTxBuff[nTail];
        nTail = (nTail + 1) % TX_RING_SIZE;
        ring.nTxTail.store(nTail, std::memory_order_release);
    }
    return nCount;
}
