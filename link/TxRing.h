#pragma once
// A page's transmit ring; the run's framing (link/Framing.h) fills it.
#include "platform/WakeUp.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int TX_RING_SIZE = 2048;

struct TxRing {
    uint8_t nTxBuff[TX_RING_SIZE];
    std::atomic<int32_t> nTxTail{0}; // next byte to send; advanced by the drain only
    std::atomic<int32_t> nTxHead{0}; // where the next byte goes; advanced by PutTxByte only
    // Held while a whole frame is put and while the ring is drained, so that a
    // frame queued from the UI thread never interleaves with the worker's.
    std::mutex lock;
    // Raised after each whole frame, so that a worker waiting for its link
    // sends the frame at once; none for a ring no worker drains.
    CWakeUp* pWake = nullptr;

    bool IsEmpty() const { return nTxHead.load(std::memory_order_acquire) == nTxTail.load(std::memory_order_acquire); }
    void Reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        nTxTail.store(0);
        nTxHead.store(0);
    }
};

// Stores one byte at nTxHead and advances it modulo 2048. Never checks for a
// full ring: a page must never queue more than 2047 bytes between drains.
void PutTxByte(TxRing& ring, uint8_t byValue);

// Stores nCount bytes from nTxHead on, as PutTxByte would one by one, and
// advances nTxHead once, past all of them: a frame costs one copy and one
// publication instead of one per byte. Never checks for a full ring either.
void PutTxBytes(TxRing& ring, const uint8_t* pData, int nCount);

// Moves every queued byte, oldest first, into pOut (at least 2047 bytes) and
// returns their number. Bytes put while it drains are taken too: it copies
// up to the head it read, then reads the head again, until it stays put.
int DrainTxRing(TxRing& ring, uint8_t* pOut);
