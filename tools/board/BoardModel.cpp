/*
 * Answers request units for a simulated board, working on an array of flash bytes and one of
 * 16-bit registers. Handle picks the path from the boot state and the function code: the download
 * steps, the register requests, or silence with a count in the shared stats. A true result means
 * the reply holds a unit to send, and refusals are replies too. A download runs as start, blocks
 * in address order and end; the open flag, the announced size and CRC and the running addresses
 * carry it from one request to the next.
 */
#include "tools/board/BoardModel.h"

#include "link/Crc16.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace board {

namespace {

// Sets the length back to 2, so a caller that adds data must set nLength after this call, not
// before.
void SetReply(ReplyUnit& reply, uint8_t byFunction)
{
    reply.bytes[0] = UNIT_ADDRESS;
    reply.bytes[1] = byFunction;
    reply.nLength = 2;
}

// The size goes out high half first: 0x00012345 puts 0x0001 at byte 2 and 0x2345 at byte 4.
void PutSizeAndCrc(ReplyUnit& reply, uint8_t byFunction, uint32_t dwSize, uint16_t wCrc)
{
    SetReply(reply, byFunction);
    PutBE16(reply.bytes + 2, dwSize >> 16);
    PutBE16(reply.bytes + 4, dwSize);
    PutBE16(reply.bytes + 6, wCrc);
    reply.nLength = 8;
}

// A code added here also needs a case in HandleDownload, whose default ignores it.
bool IsDownloadFunction(uint8_t byFunction)
{
    switch (byFunction) {
    case FN_INFO:
    case FN_DOWNLOAD_START:
    case FN_DATA_BLOCK:
    case FN_DOWNLOAD_END:
    case FN_STOP:
        return true;
    default:
        return false;
    }
}

} // namespace

bool NameWindowOffset(uint32_t dwBase, uint32_t& dwOffset)
{
    switch (dwBase) {
    case 0x2000:
        dwOffset = 0x411;
        return true;
    case 0x4000:
    case 0x10000:
        dwOffset = 0x420;
        return true;
    default:
        // dwOffset keeps its old value here, so a caller must test the result before using it.
        return false;
    }
}

BoardModel::BoardModel(const BoardConfig& config, BoardStats& stats, uint64_t nStartMs)
    : m_config(config), m_stats(stats), m_flash(new uint8_t[FLASH_SIZE]), m_registers(new uint16_t[REGISTER_COUNT])
{
    // The two arrays come from new without initial values, so Reset has to fill them before any
    // request is handled.
    Reset(nStartMs);
}

void BoardModel::Reset(uint64_t nStartMs)
{
    // Registers start out holding their own address; the pattern is built
    // once, as the fuzz target resets the board for every input.
    static const std::array<uint16_t, REGISTER_COUNT> kInitialRegisters = [] {
        std::array<uint16_t, REGISTER_COUNT> values{};
        for (uint32_t i = 0; i < REGISTER_COUNT; ++i)
            values[i] = static_cast<uint16_t>(i);
        return values;
    }();
    std::memset(m_flash.get(), 0xFF, FLASH_SIZE);
    std::memcpy(m_registers.get(), kInitialRegisters.data(), sizeof kInitialRegisters);
    m_nStartMs = nStartMs;
    m_dwFirmwareSize = 0;
    m_wFirmwareCrc = 0xFFFF;
    m_nReads = 0;
    m_bDownloadOpen = false;
    m_nBlocks = 0;
    // While this is 0 the image base and the last and next addresses are not consulted, so they
    // may keep old values.
    m_nReceived = 0;
    m_nLastLength = 0;
    m_bVerdictSent = false;
    m_eBoot = m_config.bBootLoader ? BootState::LinkDown : BootState::Off;
    m_nNextBootMs = 0;
    // Only the firmware fields of the stats go back; the counters run on across a reset.
    m_stats.dwFirmwareSize = m_dwFirmwareSize;
    m_stats.wFirmwareCrc = m_wFirmwareCrc;
}

bool BoardModel::HoldFirmware(const uint8_t* pImage, uint32_t dwSize, uint16_t wCrc, uint32_t dwBase)
{
    // Compared by subtraction because a sum could wrap: 0xFFFFFFF0 + 0x20 gives 0x10 and would
    // seem to fit.
    if (dwBase > FLASH_SIZE || dwSize > FLASH_SIZE - dwBase)
        return false;
    std::memcpy(m_flash.get() + dwBase, pImage, dwSize);
    m_dwFirmwareSize = dwSize;
    m_wFirmwareCrc = wCrc;
    m_stats.dwFirmwareSize = dwSize;
    m_stats.wFirmwareCrc = wCrc;
    return true;
}

// Returns false so that a handler can count the request and stay silent in one return statement.
bool BoardModel::Ignore()
{
    ++m_stats.nIgnored;
    return false;
}

bool BoardModel::Handle(const uint8_t* pUnit, size_t nUnit, uint64_t nNowMs, ReplyUnit& reply)
{
    if (nUnit < 2)
        return Ignore();
    const uint8_t byFunction = pUnit[1];
    const uint8_t* pData = pUnit + 2;
    const size_t nData = nUnit - 2;

    if (m_eBoot != BootState::Off) {
        // The boot-loader waits for its answer and then serves only the download.
        if (byFunction == FN_BOOT_ANSWER && nData == 1) {
            // Answer 1 opens the download functions. Any other value puts the next request off by
            // a full period: answered at 1000 ms, it is due at 1500.
            if (pData[0] == 1) {
                m_eBoot = BootState::Serving;
            } else {
                m_eBoot = BootState::Asking;
                m_nNextBootMs = nNowMs + BOOT_REQUEST_PERIOD_MS;
            }
            return false; // the answer itself gets no reply
        }
        // A boot answer without exactly one data byte also ends up here and is ignored.
        if (m_eBoot != BootState::Serving || !IsDownloadFunction(byFunction))
            return Ignore();
        return HandleDownload(byFunction, pData, nData, nNowMs, reply);
    }

    if (IsDownloadFunction(byFunction))
        return HandleDownload(byFunction, pData, nData, nNowMs, reply);
    if (byFunction == FN_BOOT_ANSWER)
        return Ignore(); // the application has no boot-loader to answer
    return HandleRegisters(byFunction, pData, nData, nNowMs, reply);
}

// A request of the wrong length is ignored without touching the download; one of the right length
// but unacceptable content gets a rejection from the step itself.
bool BoardModel::HandleDownload(uint8_t byFunction, const uint8_t* pData, size_t nData, uint64_t nNowMs,
                                ReplyUnit& reply)
{
    switch (byFunction) {
    case FN_INFO:
        if (nData != 0)
            return Ignore();
        PutSizeAndCrc(reply, FN_INFO, m_dwFirmwareSize, m_wFirmwareCrc);
        return true;
    case FN_DOWNLOAD_START: {
        if (nData != 6)
            return Ignore();
        const bool bReply = OnStart(pData, reply);
        // OnStart returns true for refusals as well, so the reply's function code tells them
        // apart. A name verdict is not a rejection and leaves the boot-loader serving, ready for
        // another start.
        if (reply.bytes[1] == FN_REJECTED)
            EndDownload(nNowMs);
        return bReply;
    }
    case FN_DATA_BLOCK: {
        // The order of the tests matters: the length field at pData + 4 is read only once the
        // header is known to be whole.
        if (nData < BLOCK_HEADER - 2 || nData != BLOCK_HEADER - 2 + GetBE16(pData + 4))
            return Ignore();
        const bool bWasOpen = m_bDownloadOpen;
        const bool bReply = OnBlock(pData, reply);
        // Only a block that breaks an open download ends it; a stray block is rejected but leaves
        // the boot-loader serving.
        if (bWasOpen && !m_bDownloadOpen)
            EndDownload(nNowMs);
        return bReply;
    }
    case FN_DOWNLOAD_END: {
        if (nData != 0)
            return Ignore();
        const bool bReply = OnEnd(reply);
        EndDownload(nNowMs);
        return bReply;
    }
    case FN_STOP:
        if (nData != 0)
            return Ignore();
        ++m_stats.downloads.nStopped;
        m_bDownloadOpen = false;
        EndDownload(nNowMs);
        SetReply(reply, FN_STOP);
        return true;
    default:
        return Ignore();
    }
}

// The callers do the counting, because a configured refusal and a genuine one go to different
// counters.
bool BoardModel::Reject(ReplyUnit& reply)
{
    m_bDownloadOpen = false;
    SetReply(reply, FN_REJECTED);
    return true;
}

bool BoardModel::OnStart(const uint8_t* pData, ReplyUnit& reply)
{
    // Dropped before any check, so a refused start also ends the download that was open.
    m_bDownloadOpen = false;
    if (m_config.bRejectDownload) {
        ++m_stats.faults.nRejectedStarts;
        return Reject(reply);
    }
    // Given once until the next Reset; the start after it is judged on its size as usual.
    if (m_config.nNameVerdict >= 0 && !m_bVerdictSent) {
        m_bVerdictSent = true;
        ++m_stats.faults.nNameVerdicts;
        SetReply(reply, FN_NAME_VERDICT);
        reply.bytes[2] = static_cast<uint8_t>(m_config.nNameVerdict);
        std::memset(reply.bytes + 3, 0, 4);
        reply.nLength = 7;
        return true;
    }
    const uint32_t dwSize = GetBE32(pData);
    if (dwSize == 0 || dwSize > FLASH_SIZE) {
        ++m_stats.downloads.nRejected;
        return Reject(reply);
    }
    ++m_stats.downloads.nStarted;
    // The flash is erased now, yet the size and CRC reported stay those of the earlier firmware
    // until OnEnd succeeds.
    std::memset(m_flash.get(), 0xFF, FLASH_SIZE);
    m_bDownloadOpen = true;
    m_dwAnnouncedSize = dwSize;
    m_wAnnouncedCrc = GetBE16(pData + 4);
    m_nBlocks = 0;
    m_nReceived = 0;
    m_nLastLength = 0;
    SetReply(reply, FN_DOWNLOAD_START);
    return true;
}

bool BoardModel::OnBlock(const uint8_t* pData, ReplyUnit& reply)
{
    const uint32_t dwAddress = GetBE32(pData);
    const uint32_t nLength = GetBE16(pData + 4);
    const uint8_t* pBytes = pData + 6;
    if (!m_bDownloadOpen || nLength == 0 || nLength > MAX_BLOCK_DATA || dwAddress > FLASH_SIZE ||
        nLength > FLASH_SIZE - dwAddress) {
        ++m_stats.downloads.nRejected;
        return Reject(reply);
    }
    // Counted before the comparison, so blocks number from 1 and a setting of 0 asks for no
    // resend. With 3, the third block is refused and its second sending, now number 4, is taken.
    ++m_nBlocks;
    if (m_nBlocks == m_config.nResendBlock) {
        // As if the block had arrived garbled: not written, asked for again.
        ++m_stats.faults.nResendRequests;
        SetReply(reply, FN_RESEND);
        return true;
    }
    // A repeat of the last block is written and acknowledged again but not added up. After 16
    // bytes each at 0x4000 and 0x4010, another 0x4010 leaves 32 received and 0x4020 next; another
    // 0x4000 is rejected.
    const bool bRepeat = m_nReceived != 0 && dwAddress == m_dwLastAddress && nLength == m_nLastLength;
    if (!bRepeat) {
        const bool bFollows = m_nReceived == 0 || dwAddress == m_dwNextAddress;
        // m_nReceived never passes the announced size, so the subtraction cannot wrap. With 100
        // announced and 96 received, a block of 8 is refused.
        if (!bFollows || nLength > m_dwAnnouncedSize - m_nReceived) {
            ++m_stats.downloads.nRejected;
            return Reject(reply);
        }
        if (m_nReceived == 0)
            m_dwImageBase = dwAddress;
        m_nReceived += nLength;
        m_dwNextAddress = dwAddress + nLength;
        m_dwLastAddress = dwAddress;
        m_nLastLength = nLength;
    }
    std::memcpy(m_flash.get() + dwAddress, pBytes, nLength);
    SetReply(reply, FN_DATA_BLOCK);
    return true;
}

bool BoardModel::OnEnd(ReplyUnit& reply)
{
    // The announced size is never 0, so equal counts mean that a block has set the image base
    // before the CRC uses it. The CRC runs over the flash itself.
    if (!m_bDownloadOpen || m_nReceived != m_dwAnnouncedSize ||
        Crc16(m_flash.get() + m_dwImageBase, m_nReceived) != m_wAnnouncedCrc) {
        ++m_stats.downloads.nRejected;
        return Reject(reply);
    }
    m_bDownloadOpen = false;
    char name[DEVICE_NAME_LENGTH] = {};
    std::memcpy(name, m_config.szName, strnlen(m_config.szName, DEVICE_NAME_LENGTH));
    uint32_t dwOffset = 0;
    // The whole name must lie inside the received image: at base 0x2000 that takes 0x411 + 8 =
    // 0x419 bytes. The length test comes before the compare, so older flash contents are not
    // matched.
    const bool bNameMatches = NameWindowOffset(m_dwImageBase, dwOffset) &&
                              dwOffset + DEVICE_NAME_LENGTH <= m_nReceived &&
                              std::memcmp(m_flash.get() + m_dwImageBase + dwOffset, name, DEVICE_NAME_LENGTH) == 0;
    SetReply(reply, FN_DOWNLOAD_END);
    reply.nLength = 3;
    // A wrong name still gets an end reply, with status 1. The new bytes stay in flash, but the
    // firmware size and CRC reported do not change.
    if (!bNameMatches) {
        ++m_stats.downloads.nNameMismatches;
        reply.bytes[2] = 1;
        return true;
    }
    ++m_stats.downloads.nCompleted;
    // What the board reports is what its flash holds, not what was announced:
    // the CRC just checked over it, unless a byte is flipped now.
    m_dwFirmwareSize = m_dwAnnouncedSize;
    m_wFirmwareCrc = m_wAnnouncedCrc;
    if (m_config.bCorruptAfterEnd) {
        m_flash[m_dwImageBase] ^= 0xFF;
        ++m_stats.faults.nFlashCorruptions;
        m_wFirmwareCrc = Crc16(m_flash.get() + m_dwImageBase, m_dwAnnouncedSize);
    }
    m_stats.dwFirmwareSize = m_dwFirmwareSize;
    m_stats.wFirmwareCrc = m_wFirmwareCrc;
    reply.bytes[2] = 0;
    return true;
}

void BoardModel::EndDownload(uint64_t nNowMs)
{
    m_bDownloadOpen = false;
    // The boot-loader goes back to asking once a download is over.
    if (m_eBoot == BootState::Serving) {
        m_eBoot = BootState::Asking;
        m_nNextBootMs = nNowMs + BOOT_REQUEST_PERIOD_MS;
    }
}

uint16_t BoardModel::RegisterValue(uint32_t dwAddress, uint64_t nNowMs) const
{
    // A time before the start counts as 0 elapsed instead of wrapping to a huge value.
    const uint64_t nElapsed = nNowMs >= m_nStartMs ? nNowMs - m_nStartMs : 0;
    switch (dwAddress) {
    case REG_READ_COUNTER:
        return static_cast<uint16_t>(m_nReads);
    case REG_SECONDS:
        return static_cast<uint16_t>(nElapsed / 1000);
    case REG_WAVE: {
        // One full wave takes 200 seconds. At 130000 ms the phase is 1300, past the top, so the
        // value is 2000 - 1300 = 700.
        const uint64_t nPhase = (nElapsed / 100) % 2000;
        return static_cast<uint16_t>(nPhase <= 1000 ? nPhase : 2000 - nPhase);
    }
    default:
        // No range check here: the caller must keep dwAddress below REGISTER_COUNT.
        return m_registers[dwAddress];
    }
}

bool BoardModel::HandleRegisters(uint8_t byFunction, const uint8_t* pData, size_t nData, uint64_t nNowMs,
                                 ReplyUnit& reply)
{
    auto exception = [&](uint8_t byCode) {
        ++m_stats.nExceptions;
        SetReply(reply, static_cast<uint8_t>(byFunction | 0x80));
        reply.bytes[2] = byCode;
        reply.nLength = 3;
        return true;
    };
    // Comes before any exception, which marks its reply by setting this same top bit; a code that
    // already has it would come back unchanged.
    if (byFunction >= 0x80)
        return Ignore(); // not a request code: nothing a board would answer
    if (byFunction != FN_READ_INPUT_REGISTERS && byFunction != FN_WRITE_SINGLE_REGISTER)
        return exception(EX_ILLEGAL_FUNCTION);
    if (nData != 4)
        return exception(EX_ILLEGAL_VALUE);
    const uint32_t dwAddress = GetBE16(pData);
    const uint32_t nValue = GetBE16(pData + 2);

    if (byFunction == FN_READ_INPUT_REGISTERS) {
        const uint32_t nQuantity = nValue;
        if (nQuantity == 0 || nQuantity > MAX_READ_QUANTITY)
            return exception(EX_ILLEGAL_VALUE);
        // Both values come from 16-bit fields and are added in 32 bits, so the sum cannot wrap
        // past the limit.
        if (dwAddress + nQuantity > REGISTER_COUNT)
            return exception(EX_ILLEGAL_ADDRESS);
        // Raised before the values are gathered, so a read of the counter register sees its own
        // request. Refused reads are not counted.
        ++m_nReads;
        SetReply(reply, FN_READ_INPUT_REGISTERS);
        reply.bytes[2] = static_cast<uint8_t>(2 * nQuantity);
        for (uint32_t i = 0; i < nQuantity; ++i)
            PutBE16(reply.bytes + 3 + 2 * i, RegisterValue(dwAddress + i, nNowMs));
        reply.nLength = 3 + 2 * nQuantity;
        return true;
    }

    // RegisterValue computes these, so a stored value would never be read back.
    if (dwAddress < LIVE_REGISTER_COUNT)
        return exception(EX_ILLEGAL_ADDRESS);
    m_registers[dwAddress] = static_cast<uint16_t>(nValue);
    SetReply(reply, FN_WRITE_SINGLE_REGISTER);
    std::memcpy(reply.bytes + 2, pData, 4);
    reply.nLength = 6;
    return true;
}

void BoardModel::OnLinkOpened(uint64_t nNowMs)
{
    m_bDownloadOpen = false;
    if (m_eBoot != BootState::Off) {
        m_eBoot = BootState::Asking;
        // Makes the first request due at once rather than after a period.
        m_nNextBootMs = nNowMs;
    }
}

void BoardModel::OnLinkClosed()
{
    m_bDownloadOpen = false;
    if (m_eBoot != BootState::Off)
        m_eBoot = BootState::LinkDown;
}

bool BoardModel::BootRequestDue(uint64_t nNowMs, ReplyUnit& reply)
{
    if (m_eBoot != BootState::Asking || nNowMs < m_nNextBootMs)
        return false;
    // Timed from now, not from the missed moment, so a late poll sends one request and no burst:
    // due at 1000 and polled at 1700, the next is due at 2200.
    m_nNextBootMs = nNowMs + BOOT_REQUEST_PERIOD_MS;
    PutSizeAndCrc(reply, FN_BOOT_REQUEST, m_dwFirmwareSize, m_wFirmwareCrc);
    return true;
}

int64_t BoardModel::MsUntilBootRequest(uint64_t nNowMs) const
{
    if (m_eBoot != BootState::Asking)
        return -1;
    // An overdue request gives 0, which also keeps the unsigned subtraction from wrapping.
    return nNowMs >= m_nNextBootMs ? 0 : static_cast<int64_t>(m_nNextBootMs - nNowMs);
}

} // namespace board
