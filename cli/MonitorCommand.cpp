// The parameter page for a terminal: the fields come from the options, the
// list and the statistics line go to standard output, and READ START and
// READ STOP are called as the page's buttons call them.
#include "cli/MonitorCommand.h"

#include "monitor/LenientNumber.h"
#include "monitor/ParameterTexts.h"
#include "monitor/RegisterCsv.h"
#include "monitor/RegisterExchange.h"
#include "pages/LinkChoice.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/WakeUp.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace cli {

namespace {

// Round-trip times of the reads. The counts sit in a fixed histogram, so a
// monitor that runs for days records each read without allocating, and p99
// comes from the bins: 0.01 ms wide up to 20 ms, 1 ms wide up to 2 s (a
// reply comes within the 1000 ms time-out or is no reply), then one last
// bin. Minimum, mean and maximum are exact.
class CRoundTrips {
public:
    void Add(double dMs)
    {
        ++m_bins[Bin(dMs)];
        m_dMin = m_nCount == 0 ? dMs : std::min(m_dMin, dMs);
        m_dMax = m_nCount == 0 ? dMs : std::max(m_dMax, dMs);
        m_dSum += dMs;
        ++m_nCount;
    }

    std::string Summary() const
    {
        if (m_nCount == 0)
            return "round trip (ms): no reply";
        char szText[160];
        std::snprintf(szText, sizeof szText, "round trip (ms): min %.2f mean %.2f p99 %.2f max %.2f (%llu replies)",
                      m_dMin, m_dSum / static_cast<double>(m_nCount), P99(), m_dMax,
                      static_cast<unsigned long long>(m_nCount));
        return szText;
    }

private:
    static constexpr int FINE_BINS = 2000;   // 0.01 ms each, up to 20 ms
    static constexpr int COARSE_BINS = 1980; // 1 ms each, 20 ms to 2 s

    static int Bin(double dMs)
    {
        if (dMs < 20.0)
            return std::max(0, static_cast<int>(dMs * 100.0));
        if (dMs < 2000.0)
            return FINE_BINS + static_cast<int>(dMs - 20.0);
        return FINE_BINS + COARSE_BINS;
    }
    static double UpperEdge(int nBin)
    {
        if (nBin < FINE_BINS)
            return (nBin + 1) / 100.0;
        return 20.0 + (nBin - FINE_BINS + 1);
    }

    // Nearest rank: the upper edge of the bin that holds the ceil(0.99 n)-th
    // time, kept within the exact extremes.
    double P99() const
    {
        const uint64_t nRank = static_cast<uint64_t>(std::ceil(0.99 * static_cast<double>(m_nCount)));
        uint64_t nSeen = 0;
        for (int i = 0; i < static_cast<int>(m_bins.size()); ++i) {
            nSeen += m_bins[i];
            if (nSeen >= nRank)
                return std::clamp(UpperEdge(i), m_dMin, m_dMax);
        }
        return m_dMax;
    }

    std::array<uint64_t, FINE_BINS + COARSE_BINS + 1> m_bins{};
    uint64_t m_nCount = 0;
    double m_dSum = 0, m_dMin = 0, m_dMax = 0;
};

enum class PageRole { Monitor, Write };

// A page that the exchange reports to from its worker thread; what it prints
// comes from the exchange's events, its texts from the page's table.
// Everything but the results read after the worker has been joined stays on
// that thread.
class CTerminalParameterPage final : public IParameterPageServices {
public:
    // The fields as the technician would type them, read by the page's rule.
    CTerminalParameterPage(PageRole eRole, const std::string& strAddress, const std::string& strQuantity,
                           const std::string& strPeriod, std::string strFormat, long nCount)
        : m_eRole(eRole), m_block{ParseLenient(strAddress.c_str(), 16), ParseLenient(strQuantity.c_str(), 10)},
          m_dwPeriodMs(ParseLenient(strPeriod.c_str(), 10)), m_strFormat(std::move(strFormat)), m_nCount(nCount)
    {
    }

    void Attach(CRegisterExchange* pExchange) { m_pExchange = pExchange; }
    // Raised once the run's worker has nothing more to do: the caller waits
    // on it (and on an interrupt) instead of looking again and again.
    void SetEndWakeUp(CWakeUp* pWake) { m_pEndWake = pWake; }
    bool RunEnded() const { return m_bRunEnded.load(); }

    std::atomic<int32_t> m_nWriteResult{-1}; // EXIT_OK or EXIT_NO_REPLY once the write has ended
    std::atomic<bool> m_bLinkFailed{false};

    const CRoundTrips& RoundTrips() const { return m_roundTrips; }

    uint32_t ReadPeriodMs() override { return m_dwPeriodMs; }
    RegisterBlock ReadBlock() override { return m_block; }

    void OnWorkMode(WorkMode eMode) override
    {
        // WORK_NONE is the worker's last word.
        if (eMode != WORK_NONE)
            return;
        m_bRunEnded.store(true);
        if (m_pEndWake)
            m_pEndWake->Raise();
    }

    // "crc Error." and the link messages: diagnostics, never mixed into rows.
    void OnReplyCorrupt() override { ErrLine(PARAMETER_CRC_TEXT); }

    void OnLinkFailure(LinkFailure eFailure) override
    {
        if (eFailure == LinkFailure::SerialPort)
            ErrSerialOpenFailure();
        m_bLinkFailed.store(true);
        ErrLine(ParameterLinkFailureText(eFailure));
    }

    void OnRegistersRead(uint32_t dwAddress, const uint16_t* pValues, int nCount) override
    {
        if (m_eRole != PageRole::Monitor || m_bDone)
            return;
        // A reply that comes after its read timed out, before the next read
        // is built, has no round trip: nothing tells which read it answers.
        double dRttMs = -1;
        if (m_bReadOutstanding) {
            const std::chrono::duration<double, std::milli> rtt = std::chrono::steady_clock::now() - m_readQueuedAt;
            dRttMs = rtt.count();
            m_roundTrips.Add(dRttMs);
            m_bReadOutstanding = false;
        }
        PrintRows(dwAddress, pValues, nCount, dRttMs);
        CountEvent();
    }

    // The round trip starts when the read request is queued.
    void OnReadSent() override
    {
        m_readQueuedAt = std::chrono::steady_clock::now();
        m_bReadOutstanding = true;
    }

    void OnReadTimedOut() override
    {
        m_bReadOutstanding = false;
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

    void PrintRows(uint32_t dwAddress, const uint16_t* pValues, int nCount, double dRttMs)
    {
        const std::string strTime = IsoTimeUtcMs();
        RegisterCells row;
        auto cells = [&](int i) { FormatRegisterCells(dwAddress + static_cast<uint32_t>(i), pValues[i], row); };
        if (m_strFormat == "csv") {
            if (!m_bHeaderDone) {
                OutLine(CSV_HEADER);
                m_bHeaderDone = true;
            }
            char szRow[CSV_ROW_SIZE];
            for (int i = 0; i < nCount; ++i) {
                FormatCsvRow(strTime.c_str(), dwAddress + static_cast<uint32_t>(i), pValues[i], szRow, sizeof szRow);
                OutLine(szRow);
            }
        } else if (m_strFormat == "jsonl") {
            std::string strLine = "{\"time\":" + JsonString(strTime) + ",\"rows\":[";
            for (int i = 0; i < nCount; ++i) {
                cells(i);
                if (i)
                    strLine += ",";
                strLine += std::string("{\"address\":") + JsonString(row.szAddress) + ",\"hex\":" + JsonString(row.szHex) +
                           ",\"dec\":" + row.szDecimal + "}";
            }
            strLine += "]";
            if (dRttMs >= 0) {
                char szRtt[32];
                std::snprintf(szRtt, sizeof szRtt, ",\"rtt_ms\":%.3f", dRttMs);
                strLine += szRtt;
            }
            OutLine(strLine + "}");
        } else {
            std::string strBlock;
            for (int i = 0; i < nCount; ++i) {
                cells(i);
                char szLine[96];
                std::snprintf(szLine, sizeof szLine, "%-10s  %-6s  %s", row.szAddress, row.szHex, row.szDecimal);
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
    const RegisterBlock m_block;
    const uint32_t m_dwPeriodMs;
    const std::string m_strFormat;
    const long m_nCount;
    CRegisterExchange* m_pExchange = nullptr;
    CWakeUp* m_pEndWake = nullptr;
    std::atomic<bool> m_bRunEnded{false};

    bool m_bHeaderDone = false;
    bool m_bDone = false;
    long m_nEvents = 0;
    CRoundTrips m_roundTrips;
    std::chrono::steady_clock::time_point m_readQueuedAt{};
    bool m_bReadOutstanding = false;
};

// READ START, then wait for the worker to end: by the page's own End(), by
// a link failure, or by READ STOP on an interrupt. The wait sleeps until one
// of them raises it.
bool RunExchange(CRegisterExchange& exchange, CTerminalParameterPage& page, const std::function<void()>& afterStart)
{
    // The process's own: a stop may still raise it after the run.
    static CWakeUp wake;
    page.SetEndWakeUp(&wake);
    SetStopWakeUp(&wake);
    exchange.ReadStart(ChosenLink());
    if (afterStart)
        afterStart();
    bool bInterrupted = false;
    for (;;) {
        // Announced before the last look: an end or an interrupt raised after
        // it ends the wait at once.
        wake.BeginWait();
        const bool bEnded = page.RunEnded();
        const bool bNewStop = !bInterrupted && StopRequested();
        if (!bEnded && !bNewStop)
            WaitForWakeUp(&wake, -1);
        wake.EndWait();
        if (bEnded)
            break;
        if (bNewStop) {
            bInterrupted = true;
            exchange.ReadStop(); // also ends a run still opening its link
        }
    }
    SetStopWakeUp(nullptr);
    exchange.JoinWorker();
    page.SetEndWakeUp(nullptr);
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

    const bool bInterrupted = RunExchange(exchange, page, nullptr);
    EndTrace();
    if (page.m_bLinkFailed.load())
        return EXIT_LINK_FAILED;

    // The line as the page shows it, also when nothing came.
    const int32_t nSuccess = exchange.SuccessCount();
    const int32_t nFail = exchange.FailCount();
    char szStatistics[STATISTICS_TEXT_SIZE];
    FormatStatistics(nSuccess, nFail, szStatistics);
    const std::string strStatistics = szStatistics;
    if (options.strFormat == "jsonl") {
        OutLine("{\"statistics\":" + JsonString(strStatistics) + ",\"total\":" + std::to_string(nSuccess + nFail) +
                ",\"success\":" + std::to_string(nSuccess) + ",\"fail\":" + std::to_string(nFail) + "}");
    } else if (options.strFormat == "csv") {
        ErrLine(strStatistics);
    } else {
        OutLine(strStatistics);
    }
    ErrLine(page.RoundTrips().Summary());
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
    const bool bInterrupted = RunExchange(exchange, page, [&] { exchange.RequestWrite(dwAddress, dwValue); });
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
