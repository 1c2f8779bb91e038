/*
 * Builds the progress text from a baseline that the first call after Restart() records, so the
 * rate covers only bytes and time since then, while the percentage covers the whole transfer.
 */
#include "pages/TransferMeter.h"

#include <cmath>
#include <cstdio>

std::string CTransferMeter::Text(uint32_t dwSent, uint32_t dwTotal, uint32_t dwNowMs)
{
    if (!m_bStarted) {
        m_bStarted = true;
        m_dwFirstSent = dwSent;
        m_dwFirstMs = dwNowMs;
    }
    // Widened to 64 bits because bytes times 100 overflow 32 bits above about 42.9 million.
    const unsigned nPercent =
        dwTotal == 0 ? 0 : static_cast<unsigned>(static_cast<uint64_t>(dwSent < dwTotal ? dwSent : dwTotal) * 100 / dwTotal);
    char szText[96];
    const uint32_t dwMeasuredMs = dwNowMs - m_dwFirstMs;
    // The second test also keeps the divisor below above zero.
    if (dwMeasuredMs < MIN_MEASURED_MS || dwSent <= m_dwFirstSent) {
        std::snprintf(szText, sizeof szText, "%u %%", nPercent);
        return szText;
    }
    // From 1000 bytes at 0 ms to 5000 of 20000 at 2000 ms: 2000 bytes/s, 15000 left, 7.5 rounded
    // up to 8 s.
    const double dBytesPerSecond = static_cast<double>(dwSent - m_dwFirstSent) * 1000.0 / static_cast<double>(dwMeasuredMs);
    const uint32_t dwLeft = dwSent < dwTotal ? dwTotal - dwSent : 0;
    // Rounded up: "0 s left" only when nothing is left.
    const auto nSecondsLeft = static_cast<unsigned long long>(std::ceil(static_cast<double>(dwLeft) / dBytesPerSecond));
    std::snprintf(szText, sizeof szText, "%u %% \xC2\xB7 %.1f KB/s \xC2\xB7 %llu s left", nPercent,
                  dBytesPerSecond / 1000.0, nSecondsLeft);
    return szText;
}
