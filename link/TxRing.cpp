#include "link/TxRing.h"

void PutTxByte(TxRing& ring, uint8_t byValue)
{
    const int32_t nHead = ring.nTxHead.load(std::memory_order_relaxed);
    ring.nTxBuff[nHead] = byValue;
    ring.nTxHead.store((nHead + 1) % TX_RING_SIZE, std::memory_order_release);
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
