// The parameter page for a terminal: the fields come from the options, the
// list and the statistics line go to standard output, and READ START and
// READ STOP are called as the page's buttons call them.
#include "cli/MonitorCommand.h"

#include "monitor/LenientNumber.h"
#include "monitor/RegisterExchange.h"
#include "platform/Clock.h"

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace cli {

namespace {

enum class PageRole { Monitor, Write };

// A page that the exchange fills from its worker thread. Everything but the
// results read after the worker has been joined stays on that thread.
class CTerminalParameterPage final : public IParameterPageServices {
public:
    CTerminalParameterPage(PageRole eRole, std::string strAddress, std::string strQuantity, std::string strPeriod,
                           std::string strFormat, long nCount)
        : m_eRole(eRole), m_strAddress(std::move(strAddress)), m_strQuantity(std::move(strQuantity)),
          m_strPeriod(std::move(strPeriod)), m_strFormat(std::move(strFormat)), m_nCount(nCount)
    {
    }

    void Attach(CRegisterExchange* pExchange) { m_pExchange = pExchange; }
    // After the run: the statistics text no longer counts as an event.
    void Finish() { m_bFinished = true; }
    const std::string& StatisticsText() const { return m_strStatistics; }

    std::atomic<int32_t> m_nWriteResult{-1}; // EXIT_OK or EXIT_NO_REPLY once the write has ended

    void GetFieldText(int nControlId, char* szText, size_t nSize) override
    {
        const std::string* pText = &m_strPeriod;
        if (nControlId == IDC_READ_ADDRESS)
            pText = &m_strAddress;
        else if (nControlId == IDC_READ_QUANTITY)
            pText = &m_strQuantity;
        std::snprintf(szText, nSize, "%s", pText->c_str());
    }

    int GetRowCount() override
    {
        m_bReadReply = true; // only the read reply looks at the list
        return static_cast<int>(m_rows.size());
    }
    void InsertRow(int nRow) override { m_rows.insert(m_rows.begin() + nRow, Row{}); }
    void DeleteRow(int nRow) override { m_rows.erase(m_rows.begin() + nRow); }
    void SetCellText(int nRow, int nColumn, const char* szText) override
    {
        if (nRow >= 0 && nRow < static_cast<int>(m_rows.size()) && nColumn >= 0 && nColumn < 3)
            m_rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)] = szText;
    }

    // The exchange rewrites the statistics line after every reply and every
    // time-out, and only then: each call is one event.
    void SetStatisticsText(const char* szText) override
    {
        m_strStatistics = szText;
        if (m_bFinished || m_bDone)
            return;
        const int32_t nFail = m_pExchange->m_nFailCount.load();
        const bool bTimeout = nFail != m_nLastFail;
        m_nLastFail = nFail;
        const bool bReadReply = m_bReadReply;
        m_bReadReply = false;

        if (m_eRole == PageRole::Write) {
            m_nWriteResult.store(bTimeout ? EXIT_NO_REPLY : EXIT_OK);
            End();
            return;
        }
        if (bTimeout)
            PrintTimeout();
        else if (bReadReply)
            PrintRows();
        else
            return; // a write reply; this command queues none
        if (m_nCount > 0 && ++m_nEvents >= m_nCount)
            End();
    }

    void EnableReadStart(bool) override {}
    void EnableReadStop(bool) override {}

    // "crc Error." and the link messages: diagnostics, never mixed into rows.
    void MessageBoxOk(const char* szText) override { ErrLine(szText); }

private:
    using Row = std::array<std::string, 3>;

    // READ STOP from the worker's own thread: it raises the stop flag before
    // the scheduler can queue another request, so the statistics count
    // exactly the events printed.
    void End()
    {
        m_bDone = true;
        m_pExchange->ReadStop();
    }

    void PrintRows()
    {
        const std::string strTime = IsoTimeUtcMs();
        if (m_strFormat == "csv") {
            if (!m_bHeaderDone) {
                OutLine("time,address,hex,dec");
                m_bHeaderDone = true;
            }
            for (const Row& row : m_rows)
                OutLine(strTime + "," + row[0] + "," + row[1] + "," + row[2]);
        } else if (m_strFormat == "jsonl") {
            std::string strLine = "{\"time\":" + JsonString(strTime) + ",\"rows\":[";
            for (size_t i = 0; i < m_rows.size(); ++i) {
                if (i)
                    strLine += ",";
                strLine += "{\"address\":" + JsonString(m_rows[i][0]) + ",\"hex\":" + JsonString(m_rows[i][1]) +
                           ",\"dec\":" + m_rows[i][2] + "}";
            }
            OutLine(strLine + "]}");
        } else {
            std::string strBlock;
            for (const Row& row : m_rows) {
                char szLine[96];
                std::snprintf(szLine, sizeof szLine, "%-10s  %-6s  %s", row[0].c_str(), row[1].c_str(),
                              row[2].c_str());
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

    std::vector<Row> m_rows;
    std::string m_strStatistics;
    bool m_bReadReply = false;
    bool m_bHeaderDone = false;
    bool m_bDone = false;
    bool m_bFinished = false;
    int32_t m_nLastFail = 0;
    long m_nEvents = 0;
};

// Knows whether the link came up, which only the worker can tell.
class CTerminalRegisterExchange final : public CRegisterExchange {
public:
    using CRegisterExchange::CRegisterExchange;
    ~CTerminalRegisterExchange() override
    {
        m_bStop.store(1);
        JoinWorker(); // before this object's overrides go away
    }
    std::atomic<bool> m_bLinkFailed{false};

protected:
    void OnLinkFailure(LinkFailure eFailure) override
    {
        m_bLinkFailed.store(true);
        CRegisterExchange::OnLinkFailure(eFailure);
    }
};

// READ START, then wait for the worker to end: by the page's own End(), by
// a link failure, or by READ STOP on an interrupt.
bool RunExchange(CTerminalRegisterExchange& exchange, CTerminalParameterPage& page,
                 const std::function<void()>& afterStart)
{
    exchange.ReadStart();
    if (afterStart)
        afterStart();
    bool bInterrupted = false;
    while (exchange.IsWorkerAlive()) {
        if (Interrupted()) {
            bInterrupted = true;
            // Repeated: a stop raised while the LAN worker still connects is
            // lost when the link comes up.
            exchange.ReadStop();
        } else {
            SleepMs(5);
        }
    }
    exchange.JoinWorker();
    page.Finish();
    return bInterrupted;
}

} // namespace

uint32_t ParseWriteValue(const std::string& strValue)
{
    const size_t nStart = strValue.find_first_not_of(" \t");
    const bool bHex = nStart != std::string::npos && nStart + 1 < strValue.size() && strValue[nStart] == '0' &&
                      (strValue[nStart + 1] == 'x' || strValue[nStart + 1] == 'X');
    return ParseLenient(strValue.c_str(), bHex ? 16 : 10);
}

int RunMonitor(const MonitorOptions& options)
{
    ApplyLinkOptions(options.link);
    CTerminalParameterPage page(PageRole::Monitor, options.strAddress, options.strQuantity, options.strPeriod,
                                options.strFormat, options.nCount);
    CTerminalRegisterExchange exchange(page);
    page.Attach(&exchange);

    const bool bInterrupted = RunExchange(exchange, page, nullptr);
    EndTrace();
    if (exchange.m_bLinkFailed.load())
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
    ApplyLinkOptions(options.link);
    const uint32_t dwAddress = ParseLenient(options.strAddress.c_str(), 16);
    const uint32_t dwValue = ParseWriteValue(options.strValue);
    // A period no tick difference can exceed: the run carries the write alone.
    CTerminalParameterPage page(PageRole::Write, options.strAddress, "1", "4294967295", "table", 0);
    CTerminalRegisterExchange exchange(page);
    page.Attach(&exchange);

    // The dialog's OK comes while the monitor runs; a request made before
    // READ START would be discarded by it.
    const bool bInterrupted =
        RunExchange(exchange, page, [&] { exchange.RequestWrite(dwAddress, dwValue); });
    EndTrace();
    if (exchange.m_bLinkFailed.load())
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
