#pragma once
// The simulated board: its flash, the firmware it holds, the download
// exchange in application and boot-loader mode, and its input registers. It
// knows nothing of links or time sources: requests come in as units, time as
// a millisecond count, and replies go out as units for the link to frame.
#include "tools/board/BoardProtocol.h"
#include "tools/board/BoardStats.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace board {

struct BoardConfig {
    char szName[DEVICE_NAME_LENGTH + 1] = "CORVANE1"; // compared NUL-padded to 8 bytes
    bool bBootLoader = false;    // runs its boot-loader (serial only)
    // Faults of the exchange itself.
    uint32_t nResendBlock = 0;   // the Nth block of each download gets 0x80 instead of its acknowledgement
    bool bRejectDownload = false; // every download start gets 0xAA
    int nNameVerdict = -1;       // 0..255: the first download start gets 0x20 with this status instead
    // After a completed download the first byte of the new firmware is
    // flipped, as a flash cell that did not take its write: the end reply
    // still says complete, and only a read-back of the size and CRC shows it.
    bool bCorruptAfterEnd = false;
};

struct ReplyUnit {
    uint8_t bytes[MAX_REPLY_UNIT] = {};
    size_t nLength = 0;
};

// Input registers that change by themselves; writes to them are refused.
constexpr uint16_t REG_READ_COUNTER = 0;  // read requests served, this one included
constexpr uint16_t REG_SECONDS = 1;       // seconds since the board started
constexpr uint16_t REG_WAVE = 2;          // rises 0..1000 and falls back, one step per 100 ms
constexpr uint16_t LIVE_REGISTER_COUNT = 3;
// The others start out holding their own address.

// Image offset of the device name for an image whose first byte lies at
// dwBase; false when that base has no name window.
bool NameWindowOffset(uint32_t dwBase, uint32_t& dwOffset);

class BoardModel {
public:
    static constexpr uint32_t BOOT_REQUEST_PERIOD_MS = 500;

    BoardModel(const BoardConfig& config, BoardStats& stats, uint64_t nStartMs);
    // Back to the state it starts in: erased flash, no firmware, registers
    // holding their addresses, no download, boot-loader waiting for a link.
    void Reset(uint64_t nStartMs);

    // Puts an image into flash at dwBase and makes it the firmware held.
    // False when it does not fit.
    bool HoldFirmware(const uint8_t* pImage, uint32_t dwSize, uint16_t wCrc, uint32_t dwBase);

    // One request unit (address, function, data). True when a reply is to be sent.
    bool Handle(const uint8_t* pUnit, size_t nUnit, uint64_t nNowMs, ReplyUnit& reply);

    // The link came up or went away. In boot-loader mode an opened link starts
    // the requests 0x12; a closed one silences them.
    void OnLinkOpened(uint64_t nNowMs);
    void OnLinkClosed();
    // True, with the 0x12 request in reply, when one is due.
    bool BootRequestDue(uint64_t nNowMs, ReplyUnit& reply);
    // Milliseconds until the next 0x12 is due, or -1 when none is pending.
    int64_t MsUntilBootRequest(uint64_t nNowMs) const;

    const uint8_t* Flash() const { return m_flash.get(); }
    uint32_t FirmwareSize() const { return m_dwFirmwareSize; }
    uint16_t FirmwareCrc() const { return m_wFirmwareCrc; }
    bool DownloadOpen() const { return m_bDownloadOpen; }

private:
    enum class BootState { Off, Asking, Serving, LinkDown };

    bool HandleDownload(uint8_t byFunction, const uint8_t* pData, size_t nData, uint64_t nNowMs, ReplyUnit& reply);
    bool HandleRegisters(uint8_t byFunction, const uint8_t* pData, size_t nData, uint64_t nNowMs, ReplyUnit& reply);
    bool OnStart(const uint8_t* pData, ReplyUnit& reply);
    bool OnBlock(const uint8_t* pData, ReplyUnit& reply);
    bool OnEnd(ReplyUnit& reply);
    bool Reject(ReplyUnit& reply);
    void EndDownload(uint64_t nNowMs);
    uint16_t RegisterValue(uint32_t dwAddress, uint64_t nNowMs) const;
    bool Ignore();

    BoardConfig m_config;
    BoardStats& m_stats;
    uint64_t m_nStartMs;
    std::unique_ptr<uint8_t[]> m_flash;      // FLASH_SIZE bytes
    std::unique_ptr<uint16_t[]> m_registers; // REGISTER_COUNT values

    uint32_t m_dwFirmwareSize = 0;
    uint16_t m_wFirmwareCrc = 0xFFFF; // CRC of no bytes
    uint64_t m_nReads = 0;

    // The download under way.
    bool m_bDownloadOpen = false;
    uint32_t m_dwAnnouncedSize = 0;
    uint16_t m_wAnnouncedCrc = 0;
    uint32_t m_nBlocks = 0;        // blocks received since the start, refused ones included
    uint32_t m_dwImageBase = 0;    // flash address of the first block
    uint32_t m_dwNextAddress = 0;  // where the next block must start; 0 blocks written while m_nReceived is 0
    uint32_t m_dwLastAddress = 0;  // the last block written, so that a repeat of it is taken again
    uint32_t m_nLastLength = 0;
    uint32_t m_nReceived = 0;
    bool m_bVerdictSent = false;

    BootState m_eBoot = BootState::Off;
    uint64_t m_nNextBootMs = 0;
};

} // namespace board
