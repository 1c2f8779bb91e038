// The parameter page for a terminal: the fields come from the options, the
// list and the statistics line go to standard output, and READ START and
// READ STOP are called as the page's buttons call them.
#include "cli/MonitorCommand.h"

#include "monitor/LenientNumber.h"
#include "monitor/RegisterExchange.h"
#include "platform/Clock.h"

#include <cstring>
#include <functional>
#include <vector>

namespace cli {

namespace {

enum class PageRole { Monitor, Write };

// A page that the exchange fills from its worker thread; what it prints comes
// from the exchange's events. Everything but the results read after the
// worker has been joined stays on that thread.
class CTerminalParameterPage final : public IParameterPageServices {
public:
    CTerminalParameterPage(PageRole eRole, std::string strAddress, std::string strQuantity, std::string strPeriod,
                           std::string strFormat, long nCount)
        : m_eRole(eRole), m_strAddress(std::move(strAddress)), m_strQuantity(std::move(strQuantity)),
          m_strPeriod(std::move(strPeriod)), m_strFormat(std::move(strFormat)), m_nCount(nCount)
    {
    }

    void Attach(CRegisterExchange* pExchange) { m_pExchange = pExchange; }
    const std::string& StatisticsText() const { return m_strStatistics; }

    std::atomic<int32_t> m_nWriteResult{-1}; // EXIT_OK or EXIT_NO_REPLY once the write has ended
    std::atomic<bool> m_bLinkFailed{false};

    void GetFieldText(int nControlId, char* szText, size_t nSize) override
    {
        const std::string* pText = &m_strPeriod;
        if (nControlId == IDC_READ_ADDRESS)
            pText = &m_strAddress;
        else if (nControlId == IDC_READ_QUANTITY)
            pText = &m_strQuantity;
        std::snprintf(szText, nSize, "%s", pText->c_str());
    }

    // The list is the read event's values; only its size is kept here.
    int GetRowCount() override { return m_nRows; }
    void InsertRow(int) override { ++m_nRows; }
    void DeleteRow(int) override { --m_nRows; }
    void SetCellText(int, int, const char*) override {}
    void SetStatisticsText(const char* szText) override { m_strStatistics = szText; }
    void EnableReadStart(bool) override {}
    void EnableReadStop(bool) override {}

    // "crc Error." and the link messages: diagnostics, never mixed into rows.
    void MessageBoxOk(const char* szText) override { ErrLine(szText); }

    void OnLinkFailure(LinkFailure eFailure) override
    {
        if (eFailure == LinkFailure::SerialPort)
            ErrSerialOpenFailure();
        m_bLinkFailed.store(true);
    }

    void OnRegistersRead(uint32_t dwAddress, const uint16_t* pValues, int nCount) override
    {
        if (m_eRole != PageRole::Monitor || m_bDone)
            return;
        PrintRows(dwAddress, pValues, nCount);
        CountEvent();
    }

    void OnReadTimedOut() override
    {
        if (m_eRole != PageRole::Monitor || m_bDone)
            return;
        PrintTimeout();
        CountEvent();
    }

    void OnWriteAnswered() override { EndWrite(EXIT_OK); }
    void OnWriteTimedOut() override { EndWrite(EXIT_NO_REPLY); }

private:
    void CountEvent()
    {
        if (m_nCount > 0 && ++m_nEvents >= m_nCount)
            End();
    }

    void EndWrite(int nResult)
    {
        if (m_eRole != PageRole::Write || m_bDone)
            return;
        m_nWriteResult.store(nResult);
        End();
    }

    // The stop is raised on the worker's own thread, before the scheduler
    // can queue another request, so the statistics count exactly the events
    // printed.
    void End()
    {
        m_bDone = true;
        m_pExchange->RequestStop();
    }

    void PrintRows(uint32_t dwAddress, const uint16_t* pValues, int nCount)
    {
        const std::string strTime = IsoTimeUtcMs();
        char szAddress[16], szHex[8], szDec[8];
        auto cells = [&](int i) {
            std::snprintf(szAddress, sizeof szAddress, "0x%04X", dwAddress + static_cast<uint32_t>(i));
            std::snprintf(szHex, sizeof szHex, "0x%04X", pValues[i]);
            std::snprintf(szDec, sizeof szDec, "%d", pValues[i]);
        };
        if (m_strFormat == "csv") {
            if (!m_bHeaderDone) {
                OutLine("time,address,hex,dec");
                m_bHeaderDone = true;
            }
            for (int i = 0; i < nCount; ++i) {
                cells(i);
                OutLine(strTime + "," + szAddress + "," + szHex + "," + szDec);
            }
        } else if (m_strFormat == "jsonl") {
            std::string strLine = "{\"time\":" + JsonString(strTime) + ",\"rows\":[";
            for (int i = 0; i < nCount; ++i) {
                cells(i);
                if (i)
                    strLine += ",";
                strLine += std::string("{\"address\":") + JsonString(szAddress) + ",\"hex\":" + JsonString(szHex) +
                           ",\"dec\":" + szDec + "}";
            }
            OutLine(strLine + "]}");
        } else {
            std::string strBlock;
            for (int i = 0; i < nCount; ++i) {
                cells(i);
                char szLine[96];
                std::snprintf(szLine, sizeof szLine, "%-10s  %-6s  %s", szAddress, szHex, szDec);
                strBlock += strBlock.empty() ? szLine : std::string("\n") + szLine;
            }
            if (!strBlock.empty())
                OutLine(strBlock);
        }
    }

    void PrintTimeout()
    {
        char szText[64];
        std::snprintf(szText, sizeof szText, "no reply within %u ms", CRegisterExchange::REPLY_TIMEOUT_MS);
        if (m_strFormat == "jsonl")
            OutLine("{\"time\":" + JsonString(IsoTimeUtcMs()) + ",\"timeout\":" + JsonString(szText) + "}");
        else if (m_strFormat == "csv")
            ErrLine(std::string("time-out: ") + szText); // the CSV stays rows only
        else
            OutLine(std::string("time-out: ") + szText);
    }

    const PageRole m_eRole;
    const std::string m_strAddress, m_strQuantity, m_strPeriod, m_strFormat;
    const long m_nCount;
    CRegisterExchange* m_pExchange = nullptr;

    int m_nRows = 0;
    std::string m_strStatistics;
    bool m_bHeaderDone = false;
    bool m_bDone = false;
    long m_nEvents = 0;
};

// READ START, then wait for the worker to end: by the page's own End(), by
// a link failure, or by READ STOP on an interrupt.
bool RunExchange(CRegisterExchange& exchange, const std::function<void()>& afterStart)
{
    exchange.ReadStart();
    if (afterStart)
        afterStart();
    bool bInterrupted = false;
    while (exchange.IsWorkerAlive()) {
        if (!bInterrupted && Interrupted()) {
            bInterrupted = true;
            exchange.ReadStop(); // also ends a run still opening its link
        } else {
            SleepMs(5);
        }
    }
    exchange.JoinWorker();
    return bInterrupted;
}

} // namespace

bool ParseWriteValue(const std::string& strValue, uint16_t& wValue)
{
    const size_t nStart = strValue.find_first_not_of(" \t");
    const bool bHex = nStart != std::string::npos && nStart + 1 < strValue.size() && strValue[nStart] == '0' &&
                      (strValue[nStart + 1] == 'x' || strValue[nStart + 1] == 'X');
    return ParseRegisterValue(strValue.c_str(), bHex ? 16 : 10, wValue);
}

int RunMonitor(const MonitorOptions& options)
{
    ApplyLinkOptions(options.link);
    CTerminalParameterPage page(PageRole::Monitor, options.strAddress, options.strQuantity, options.strPeriod,
                                options.strFormat, options.nCount);
    CRegisterExchange exchange(page);
    page.Attach(&exchange);

    const bool bInterrupted = RunExchange(exchange, nullptr);
    EndTrace();
    if (page.m_bLinkFailed.load())
        return EXIT_LINK_FAILED;

    exchange.ShowStatistics(); // the line as the page shows it, also when nothing came
    const std::string& strStatistics = page.StatisticsText();
    const int32_t nSuccess = exchange.m_nSuccessCount.load();
    const int32_t nFail = exchange.m_nFailCount.load();
    if (options.strFormat == "jsonl") {
        OutLine("{\"statistics\":" + JsonString(strStatistics) + ",\"total\":" + std::to_string(nSuccess + nFail) +
                ",\"success\":" + std::to_string(nSuccess) + ",\"fail\":" + std::to_string(nFail) + "}");
    } else if (options.strFormat == "csv") {
        ErrLine(strStatistics);
    } else {
        OutLine(strStatistics);
    }
    if (bInterrupted)
        return EXIT_INTERRUPTED;
    return nSuccess == 0 && nFail > 0 ? EXIT_BOARD_ENDED : EXIT_OK;
}

int RunWrite(const WriteOptions& options)
{
    // Checked before the link is opened: a refused value sends nothing.
    uint16_t wValue = 0;
    if (!ParseWriteValue(options.strValue, wValue)) {
        ErrLine("--value \"" + options.strValue +
                "\" is not accepted: give a decimal value from -32768 to 65535, or 0x and 1 to 4 hexadecimal "
                "digits (0x0000 to 0xFFFF)");
        return EXIT_USAGE;
    }
    const uint32_t dwValue = wValue;
    ApplyLinkOptions(options.link);
    const uint32_t dwAddress = ParseLenient(options.strAddress.c_str(), 16);
    // A period no tick difference can exceed: the run carries the write alone.
    CTerminalParameterPage page(PageRole::Write, options.strAddress, "1", "4294967295", "table", 0);
    CRegisterExchange exchange(page);
    page.Attach(&exchange);

    // The dialog's OK comes while the monitor runs; a request made before
    // READ START would be discarded by it.
    const bool bInterrupted = RunExchange(exchange, [&] { exchange.RequestWrite(dwAddress, dwValue); });
    EndTrace();
    if (page.m_bLinkFailed.load())
        return EXIT_LINK_FAILED;
    if (bInterrupted)
        return EXIT_INTERRUPTED;

    char szWrite[96];
    std::snprintf(szWrite, sizeof szWrite, "register 0x%04X value 0x%04X (%u)", dwAddress & 0xFFFF,
                  dwValue & 0xFFFF, dwValue & 0xFFFF);
    if (page.m_nWriteResult.load() == EXIT_OK) {
        OutLine(std::string("written: ") + szWrite);
        return EXIT_OK;
    }
    char szTimeout[64];
    std::snprintf(szTimeout, sizeof szTimeout, "no reply to the write within %u ms",
                  CRegisterExchange::REPLY_TIMEOUT_MS);
    ErrLine(std::string(szTimeout) + ": " + szWrite);
    return EXIT_NO_REPLY;
}

} // namespace cli
