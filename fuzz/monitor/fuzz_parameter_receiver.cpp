// Bytes from a board, in pieces of any size, into the parameter page's serial
// receiver with the reply handling behind it; also TCP bodies of any length.
#include "link/LinkGlobals.h"
#include "monitor/RegisterExchange.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class CQuietPage final : public IParameterPageServices {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CQuietPage page;
    static CRegisterExchange exchange(page);
    if (nSize < 1)
        return 0;
    // First byte: which receiver, and the piece size for the serial one.
    const uint8_t byControl = pData[0];
    ++pData;
    --nSize;
    if (byControl & 0x80) {
        g_byFrameMode.store(FRAME_MODE_TCP);
        exchange.OnModbusReply(pData, static_cast<int>(nSize < 2048 ? nSize : 2048));
        return 0;
    }
    g_byFrameMode.store(FRAME_MODE_RTU);
    const size_t nPiece = (byControl & 0x3F) + 1;
    for (size_t nPos = 0; nPos < nSize; nPos += nPiece)
        for (size_t i = nPos; i < nPos + nPiece && i < nSize; ++i)
            exchange.RtuReceiveByte(pData[i]);
    return 0;
}
