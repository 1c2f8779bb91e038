#include "link/TxRing.h"

#include <cstring>

void PutTxByte(TxRing& ring, uint8_t byValue)
{
    const int32_t nHead = ring.nTxHead.load(std::memory_order_relaxed);
    ring.nTxBuff[nHead] = byValue;
    ring.nTxHead.store((nHead + 1) % TX_RING_SIZE, std::memory_order_release);
}

void PutTxBytes(TxRing& ring, const uint8_t* pData, int nCount)
{
    if (nCount <= 0)
        return;
    const int32_t nHead = ring.nTxHead.load(std::memory_order_relaxed);
    // Up to the end of the buffer, then the rest from its start.
    const int nFirst = nCount < TX_RING_SIZE - nHead ? nCount : TX_RING_SIZE - nHead;
    std::memcpy(ring.nTxBuff + nHead, pData, static_cast<size_t>(nFirst));
    std::memcpy(ring.nTxBuff, pData + nFirst, static_cast<size_t>(nCount - nFirst));
    ring.nTxHead.store((nHead + nCount) % TX_RING_SIZE, std::memory_order_release);
}

int DrainTxRing(TxRing& ring, uint8_t* pOut)
{
    std::lock_guard<std::mutex> guard(ring.lock);
    int nCount = 0;
    int32_t nTail = ring.nTxTail.load(std::memory_order_relaxed);
    for (int32_t nHead = ring.nTxHead.load(std::memory_order_acquire); nTail != nHead;
         nHead = ring.nTxHead.load(std::memory_order_acquire)) {
        // The bytes up to the head or to the end of the buffer, whichever comes first.
        const int nRun = nHead > nTail ? nHead - nTail : TX_RING_SIZE - nTail;
        std::memcpy(pOut + nCount, ring.nTxBuff + nTail, static_cast<size_t>(nRun));
        nCount += nRun;
        nTail = (nTail + nRun) % TX_RING_SIZE;
        ring.nTxTail.store(nTail, std::memory_order_release);
    }
    return nCount;
}
