#pragma once
// The trace sink of the desktop program: every line still goes to the
// console's sink (standard output) as before, and the traffic is also
// collected, as bytes with a time stamp, for the trace window to take in
// batches. The workers only append under a short lock; they never wait for
// the window.
#include "platform/Trace.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// What one collected line is.
enum class TraceLineKind : uint8_t {
    Received,    // a block read from the serial port
    Sent,        // a block written to it
    Dropped,     // received bytes thrown away unread
    Failure,     // a failure note: its text, not bytes
    LanReceived, // an Ethernet frame received
    LanSent,     // an Ethernet frame sent
};

struct TraceRecord {
    uint32_t dwMs;     // milliseconds since the run began (since the start before any run)
    uint32_t dwOffset; // of its bytes in the batch's byte store
    uint32_t nLength;
    TraceLineKind eKind;
};

// One batch: the records and the bytes they point into.
struct TraceBatch {
    std::vector<TraceRecord> records;
    std::vector<uint8_t> bytes;
    // Lines that came while a full batch waited, and were not kept.
    uint64_t nLost = 0;

    void Clear()
    {
        records.clear();
        bytes.clear();
        nLost = 0;
    }
};

class CTraceFeed final : public ITraceSink {
public:
    // pConsole: where the lines go on as before (may be null).
    explicit CTraceFeed(ITraceSink* pConsole);
    ITraceSink* Console() const { return m_pConsole; }

    // The Ethernet frames are collected too (off: only the serial trace).
    void SetEthernetToo(bool bOn) { m_bEthernet.store(bOn); }
    bool EthernetToo() const { return m_bEthernet.load(); }

    // Swaps what has been collected since the last call into batch (whose
    // old contents are cleared and its storage reused).
    void TakeBatch(TraceBatch& batch);

    // A batch no one has taken keeps at most this many lines; later ones
    // are counted as lost until it is taken.
    static constexpr size_t MAX_PENDING_LINES = 100000;

    // ITraceSink, from any thread.
    void TraceLine(bool bSent, const char* szLine) override;
    void TraceNote(Note eNote, const char* szLine) override;
    void TraceBytes(Block eBlock, const uint8_t* pData, size_t nCount) override;
    void TraceRunStart() override;

private:
    void Append(TraceLineKind eKind, const uint8_t* pData, size_t nCount);

    ITraceSink* m_pConsole;
    std::atomic<bool> m_bEthernet{false};
    std::atomic<uint32_t> m_dwRunStart;
    std::mutex m_lock;
    TraceBatch m_pending; // guarded by m_lock
};
