// Bytes from the board, in any order and any amount, into the firmware page's
// serial receiver with the reply dispatch and its handlers behind it. The
// page's boxes answer at once (Yes/No from the input), pauses take no time.
// Whatever the exchange queues must be well-formed requests whose blocks
// carry the image's own bytes at their addresses.
#include "firmware/FirmwareExchange.h"
#include "firmware/FirmwareImage.h"
#include "pages/FirmwarePageView.h"
#include "link/Crc16.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CQuickPage final : public CFirmwarePageView {
public:
    uint8_t byAnswers = 0;
    int nAsked = 0;
    void MessageBoxOk(const char*) override {}
    bool MessageBoxYesNo(const char*) override { return (byAnswers >> (nAsked++ & 7)) & 1; }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void SetStatusText(const char* szText) override
    {
        if (std::strlen(szText) > 80)
            std::abort();
    }
    void DisableStop() override {}
    void RefreshControls() override {}
};

class CHarness final : public CFirmwareExchange {
public:
    using CFirmwareExchange::CFirmwareExchange;
    using CFirmwareExchange::BeginOffline;
    using CFirmwareExchange::ReceiveOffline;
    using CFirmwareExchange::TakeQueued;

protected:
    void Pause(uint32_t) override {}
};

uint8_t g_imageBytes[IMAGE_CAPACITY];
ImageTarget g_image;

// Request data lengths after the function code; 0x17 adds its count.
int RequestDataLength(uint8_t byFunction)
{
    switch (byFunction) {
    case 0x13:
    case 0x18:
    case 0x19: return 0;
    case 0xA2: return 1;
    case 0x16:
    case 0x17: return 6;
    default: return -1;
    }
}

// The queued bytes are whole RTU requests, back to back.
void CheckQueued(const uint8_t* p, int n)
{
    while (n > 0) {
        if (n < 4 || p[0] != 0x01)
            std::abort();
        const int nData = RequestDataLength(p[1]);
        if (nData < 0 || n < 2 + nData + 2)
            std::abort();
        int nUnit = 2 + nData;
        if (p[1] == 0x17) {
            const uint32_t dwAddr = GetBE32(p + 2);
            const uint32_t nCount = GetBE16(p + 6);
            const uint32_t dwOffset = dwAddr - g_image.dwBase;
            if (nCount > CFirmwareExchange::BLOCK_SIZE || n < 8 + static_cast<int>(nCount) + 2)
                std::abort();
            if (nCount && (dwOffset >= IMAGE_CAPACITY || nCount > IMAGE_CAPACITY - dwOffset ||
                           std::memcmp(p + 8, g_image.pImage + dwOffset, nCount) != 0))
                std::abort();
            nUnit = 8 + static_cast<int>(nCount);
        }
        const uint16_t wCrc = Crc16(p, static_cast<size_t>(nUnit));
        if (p[nUnit] != (wCrc & 0xFF) || p[nUnit + 1] != (wCrc >> 8))
            std::abort();
        p += nUnit + 2;
        n -= nUnit + 2;
    }
}

// The identifier of the last TCP request queued: the one a reply must carry.
uint16_t LastTcpId(const uint8_t* p, int n, uint16_t wLast)
{
    while (n >= 6) {
        wLast = static_cast<uint16_t>(GetBE16(p));
        const int nFrame = 6 + GetBE16(p + 4);
        p += nFrame;
        n -= nFrame;
    }
    return wLast;
}

uint16_t g_wAwaitedId = 0;
CQuickPage g_page;
CHarness g_exchange(g_page);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const bool bImageFilled = [] {
        for (uint32_t i = 0; i < IMAGE_CAPACITY; ++i)
            g_imageBytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        g_image.pImage = g_imageBytes;
        return true;
    }();
    (void)bImageFilled;
    if (nSize < 2)
        return 0;
    // Byte 0: image size, base, work mode and link; byte 1: the Yes/No answers.
    static const uint32_t kSizes[] = {8, 400, 1000, IMAGE_CAPACITY};
    g_image.dwSize = kSizes[pData[0] & 3];
    g_image.dwBase = (pData[0] & 4) ? 0x4000 : 0;
    g_image.wCrc = static_cast<uint16_t>(0x1234 + pData[0]);
    const WorkMode eMode = static_cast<WorkMode>(((pData[0] >> 3) & 3) % 3);
    const bool bTcp = pData[0] & 0x80;
    g_page.byAnswers = pData[1];
    g_page.nAsked = 0;
    g_exchange.BeginOffline(bTcp ? FRAME_MODE_TCP : FRAME_MODE_RTU, eMode, g_image);

    uint8_t queued[TX_RING_SIZE];
    g_exchange.TakeQueued(queued);
    if (!bTcp) {
        for (size_t i = 2; i < nSize; ++i) {
            g_exchange.ReceiveOffline(pData + i, 1);
            // The worker drains the ring after every read; one byte is the
            // smallest read.
            CheckQueued(queued, g_exchange.TakeQueued(queued));
        }
        return 0;
    }
    // Ethernet: bodies of any length as the TCP receiver delivers them, each
    // a length byte and that many bytes. The queued frames are not checked
    // here (TCP framing); the sanitizers watch the reads.
    for (size_t i = 2; i < nSize;) {
        const size_t nBody = pData[i++];
        if (nBody > nSize - i)
            break;
        // The body behind the header the receiver waits for.
        uint8_t frame[6 + 256];
        PutBE16(frame, g_wAwaitedId);
        PutBE16(frame + 2, 0);
        PutBE16(frame + 4, static_cast<uint32_t>(nBody));
        std::memcpy(frame + 6, pData + i, nBody);
        g_exchange.ReceiveOffline(frame, static_cast<int>(6 + nBody));
        i += nBody;
        g_wAwaitedId = LastTcpId(queued, g_exchange.TakeQueued(queued), g_wAwaitedId);
    }
    return 0;
}
