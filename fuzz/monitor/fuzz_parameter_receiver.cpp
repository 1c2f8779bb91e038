// Bytes from a board, in pieces of any size, into the parameter page's serial
// receiver with the reply handling behind it; also TCP bodies of any length.
#include "link/Crc16.h"
#include "monitor/RegisterExchange.h"
#include "pages/ParameterPageView.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class CQuietPage final : public CParameterPageView {
public:
    void GetFieldText(int, char* szText, size_t nSize) override { std::snprintf(szText, nSize, "0x10"); }
    int GetRowCount() override { return m_nRows; }
    void InsertRow(int) override { ++m_nRows; }
    void DeleteRow(int) override { --m_nRows; }
    void SetCellText(int nRow, int, const char* szText) override
    {
        if (nRow < 0 || nRow >= m_nRows)
            __builtin_trap();
        m_nChecksum += std::strlen(szText);
    }
    void SetStatisticsText(const char* szText) override { m_nChecksum += std::strlen(szText); }
    void EnableReadStart(bool) override {}
    void EnableReadStop(bool) override {}
    void MessageBoxOk(const char*) override {}

    int m_nRows = 0;
    size_t m_nChecksum = 0;
};

class CHarness final : public CRegisterExchange {
public:
    using CRegisterExchange::CRegisterExchange;
    using CRegisterExchange::BeginOffline;
    using CRegisterExchange::ReceiveOffline;
    using CRegisterExchange::TakeQueued;
    using CRegisterExchange::SendReadRequest;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CQuietPage page;
    static CHarness exchange(page);
    uint8_t queued[TX_RING_SIZE];
    if (nSize < 1)
        return 0;
    // First byte: which receiver, and the piece size for the serial one.
    const uint8_t byControl = pData[0];
    ++pData;
    --nSize;
    if (byControl & 0x80) {
        // One body behind the header of the one request the run has queued.
        exchange.BeginOffline(FRAME_MODE_TCP);
        exchange.TakeQueued(queued);
        exchange.SendReadRequest();
        const int nQueued = exchange.TakeQueued(queued);
        const size_t nBody = nSize < 2048 ? nSize : 2048;
        static uint8_t frame[6 + 2048];
        if (nQueued >= 2)
            std::memcpy(frame, queued, 2);
        PutBE16(frame + 2, 0);
        PutBE16(frame + 4, static_cast<uint32_t>(nBody));
        std::memcpy(frame + 6, pData, nBody);
        exchange.ReceiveOffline(frame, static_cast<int>(6 + nBody));
        return 0;
    }
    exchange.BeginOffline(FRAME_MODE_RTU);
    const size_t nPiece = (byControl & 0x3F) + 1;
    for (size_t nPos = 0; nPos < nSize; nPos += nPiece) {
        const size_t nCount = nPos + nPiece <= nSize ? nPiece : nSize - nPos;
        exchange.ReceiveOffline(pData + nPos, static_cast<int>(nCount));
    }
    exchange.TakeQueued(queued);
    return 0;
}
