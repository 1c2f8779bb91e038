#pragma once
// The progress bar's own text during a download: the share sent, the rate
// and the time left ("37 % · 3.1 KB/s · 12 s left"). The rate is measured
// from the first block of the download, so the wait for the board's first
// answer does not dilute it.
#include <cstdint>
#include <string>

class CTransferMeter {
public:
    // A new download: the next progress is its first block.
    void Restart() { m_bStarted = false; }
    // dwSent of dwTotal bytes are on their way at dwNowMs, a millisecond
    // tick that may wrap (TickMs).
    std::string Text(uint32_t dwSent, uint32_t dwTotal, uint32_t dwNowMs);

    // Below this much measured time the rate is not shown yet.
    static constexpr uint32_t MIN_MEASURED_MS = 250;

private:
    bool m_bStarted = false;
    uint32_t m_dwFirstSent = 0;
    uint32_t m_dwFirstMs = 0;
};
