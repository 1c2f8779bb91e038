// The firmware page for a terminal: messages become lines, questions are
// answered by the options or on the terminal, the progress bar is drawn on a
// terminal or reported at each tenth, and START and STOP are called as the
// page's buttons call them. The command adds a time-out of its own, which
// ends the run by STOP.
#include "cli/FlashCommand.h"

#include "cli/ImageCommand.h"
#include "firmware/FirmwareExchange.h"
#include "link/LinkGlobals.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr const char* COMPLETE_MESSAGE = "COMPLETE UPDATE.";
constexpr const char* SAME_FIRMWARE_QUESTION = "Existing firmware and Now is Same!!.\nDo you want to download?";

class CTerminalFirmwarePage final : public IFirmwarePageServices {
public:
    CTerminalFirmwarePage(const FlashOptions& options)
        : m_eAnswer(options.eAnswer), m_bJson(options.bJson), m_bBar(!options.bJson && StdoutIsTerminal()),
          m_bBootLoader(options.bBootLoader)
    {
        Touch();
    }

    // Everything the board or the page did since this tick counts as a reply.
    std::atomic<uint32_t> m_dwLastActivity{0};
    std::atomic<bool> m_bQuestionPending{false};
    std::atomic<bool> m_bComplete{false};
    std::atomic<bool> m_bAnsweredNo{false};
    // The boot-loader's request answered No: the page would wait until STOP.
    std::atomic<bool> m_bWaitingAfterNo{false};
    std::atomic<bool> m_bRangeSet{false};
    // The command has decided to stop: later questions are answered No.
    std::atomic<bool> m_bStopping{false};

    void Touch() { m_dwLastActivity.store(TickMs()); }

    void MessageBoxOk(const char* szText) override
    {
        Touch();
        if (std::strcmp(szText, COMPLETE_MESSAGE) == 0)
            m_bComplete.store(true);
        std::lock_guard<std::mutex> guard(m_lock);
        EndBarLine();
        if (m_bJson)
            OutLine("{\"event\":\"message\",\"text\":" + JsonString(szText) + "}");
        else
            OutLine(szText);
    }

    bool MessageBoxYesNo(const char* szText) override
    {
        m_bQuestionPending.store(true);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            EndBarLine();
            if (m_bJson)
                OutLine("{\"event\":\"question\",\"text\":" + JsonString(szText) + "}");
            else
                OutLine(szText);
        }
        std::string strBy;
        bool bYes = false;
        if (m_bStopping.load()) {
            strBy = "stopping"; // nobody is asked while STOP runs
        } else if (m_eAnswer != Answer::Ask) {
            bYes = m_eAnswer == Answer::Yes;
            strBy = bYes ? "--yes" : "--no";
        } else if (StdinIsTerminal()) {
            bYes = AskTerminal();
            strBy = "terminal";
        } else {
            strBy = "no terminal";
        }
        if (m_bJson)
            OutLine(std::string("{\"event\":\"answer\",\"answer\":\"") + (bYes ? "yes" : "no") +
                    "\",\"by\":" + JsonString(strBy) + "}");
        else
            ErrLine(std::string("answered ") + (bYes ? "Yes" : "No") + " (" + strBy + ")");
        if (!bYes) {
            m_bAnsweredNo.store(true);
            if (m_bBootLoader && std::strcmp(szText, SAME_FIRMWARE_QUESTION) == 0)
                m_bWaitingAfterNo.store(true);
        }
        Touch();
        m_bQuestionPending.store(false);
        return bYes;
    }

    void SetProgressRange(int /*nLower*/, int nUpper) override
    {
        Touch();
        m_bRangeSet.store(true);
        std::lock_guard<std::mutex> guard(m_lock);
        m_nUpper = nUpper;
    }

    void SetProgressPos(int nPos) override
    {
        Touch();
        std::lock_guard<std::mutex> guard(m_lock);
        // The status text has just drawn this position; STOP's reset to 0 has not.
        const bool bChanged = nPos != m_nPos;
        m_nPos = nPos;
        if (m_bBar && m_bBarShown && bChanged)
            DrawBar();
    }

    void SetStatusText(const char* szText) override
    {
        Touch();
        std::lock_guard<std::mutex> guard(m_lock);
        m_strStatus = szText;
        m_bStatusReported = false;
        int nSent = 0, nTotal = 0;
        const bool bCounts =
            std::sscanf(szText, "Firmware downloading... [ Size : %d / %d Byte ]", &nSent, &nTotal) == 2 && nTotal > 0;
        if (m_bBar) {
            if (bCounts)
                m_nPos = nSent, m_nUpper = nTotal;
            DrawBar();
            return;
        }
        // Off a terminal: a line at each tenth of the image and at its end.
        const int nTenth = bCounts ? static_cast<int>(10LL * nSent / nTotal) : -1;
        if (!bCounts || nTenth > m_nLastTenth || nSent >= nTotal) {
            m_nLastTenth = nTenth;
            ReportStatus(bCounts, nSent, nTotal);
        }
    }

    void DisableStop() override {}
    void RefreshControls() override {}

    // After the run: the last status is shown once more if it was not.
    void Finish()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        EndBarLine();
        if (!m_bBar && !m_bStatusReported && !m_strStatus.empty()) {
            int nSent = 0, nTotal = 0;
            const bool bCounts = std::sscanf(m_strStatus.c_str(), "Firmware downloading... [ Size : %d / %d Byte ]",
                                             &nSent, &nTotal) == 2;
            ReportStatus(bCounts, nSent, nTotal);
        }
    }

private:
    void ReportStatus(bool bCounts, int nSent, int nTotal)
    {
        m_bStatusReported = true;
        if (!m_bJson) {
            OutLine(m_strStatus);
            return;
        }
        std::string strLine = "{\"event\":\"progress\",\"text\":" + JsonString(m_strStatus);
        if (bCounts)
            strLine += ",\"sent\":" + std::to_string(nSent) + ",\"total\":" + std::to_string(nTotal);
        OutLine(strLine + "}");
    }

    void DrawBar()
    {
        constexpr int BAR_WIDTH = 30;
        const int nUpper = m_nUpper > 0 ? m_nUpper : 1;
        const int nPos = m_nPos < 0 ? 0 : (m_nPos > nUpper ? nUpper : m_nPos);
        const int nFilled = static_cast<int>(static_cast<long long>(BAR_WIDTH) * nPos / nUpper);
        const int nPercent = static_cast<int>(100LL * nPos / nUpper);
        std::string strBar = "\r[" + std::string(static_cast<size_t>(nFilled), '#') +
                             std::string(static_cast<size_t>(BAR_WIDTH - nFilled), '.') + "] ";
        char szPercent[8];
        std::snprintf(szPercent, sizeof szPercent, "%3d%% ", nPercent);
        OutRaw(strBar + szPercent + m_strStatus + "\x1b[K");
        m_bBarShown = true;
    }

    // A line printed while the bar is shown goes below it.
    void EndBarLine()
    {
        if (m_bBarShown) {
            OutRaw("\n");
            m_bBarShown = false;
        }
    }

    // Waits for a line on the terminal; an interrupt answers No.
    bool AskTerminal()
    {
        ErrLine("Answer [y/N]:");
        std::string strLine;
        for (;;) {
            if (Interrupted())
                return false;
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(STDIN_FILENO, &c, 1) != 1)
                break;
            if (c == '\n')
                break;
            strLine += c;
        }
        const size_t nStart = strLine.find_first_not_of(" \t");
        return nStart != std::string::npos && (strLine[nStart] == 'y' || strLine[nStart] == 'Y');
    }

    const Answer m_eAnswer;
    const bool m_bJson;
    const bool m_bBar;
    const bool m_bBootLoader;

    std::mutex m_lock; // services come from the worker and, in STOP, from the main thread
    int m_nUpper = 0;
    int m_nPos = 0;
    std::string m_strStatus;
    bool m_bStatusReported = true;
    int m_nLastTenth = 0;
    bool m_bBarShown = false;
};

// Knows when the link came up and whether it failed, which only the worker
// can tell.
class CTerminalFirmwareExchange final : public CFirmwareExchange {
public:
    CTerminalFirmwareExchange(CTerminalFirmwarePage& page) : CFirmwareExchange(page), m_page(page) {}
    ~CTerminalFirmwareExchange() override
    {
        m_bStop.store(1);
        JoinWorker(); // before this object's overrides go away
    }
    std::atomic<bool> m_bLinkUp{false};
    std::atomic<bool> m_bLinkFailed{false};

protected:
    void OnLinkUp() override
    {
        m_page.Touch();
        m_bLinkUp.store(true);
        CFirmwareExchange::OnLinkUp();
    }
    void OnLinkFailure(LinkFailure eFailure) override
    {
        m_bLinkFailed.store(true);
        CFirmwareExchange::OnLinkFailure(eFailure);
    }

private:
    CTerminalFirmwarePage& m_page;
};

std::string FormatSeconds(double dSeconds)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%g s", dSeconds);
    return szText;
}

// What the exchange is waiting for, from the state the page can see.
std::string WaitedFor(const CTerminalFirmwareExchange& exchange, const CTerminalFirmwarePage& page,
                      bool bBootLoader, bool bRequestSinceLinkUp)
{
    if (bBootLoader && !bRequestSinceLinkUp)
        return "the boot-loader's request";
    if (!page.m_bRangeSet.load())
        return "a reply to the firmware information request or to the download start";
    const uint32_t dwSent = exchange.m_dwFlashAddr.load() - g_dwImageBase;
    if (dwSent < g_dwImageSize)
        return "the acknowledgement of the block ending at byte " + std::to_string(dwSent) + " of " +
               std::to_string(g_dwImageSize);
    return "the download result";
}

// Read in this order: a tick taken before the last activity would wrap.
uint32_t SilentFor(const CTerminalFirmwarePage& page)
{
    const uint32_t dwLast = page.m_dwLastActivity.load();
    return TickMs() - dwLast;
}

void PrintResult(bool bJson, int nStatus, const std::string& strText)
{
    if (bJson)
        OutLine("{\"event\":\"result\",\"status\":" + std::to_string(nStatus) + ",\"text\":" + JsonString(strText) +
                "}");
    else if (nStatus != EXIT_OK)
        ErrLine(strText);
}

} // namespace

int RunFlash(const FlashOptions& options)
{
    const LoadReport report = LoadImageFile(options.strFile, options.strDevice);
    if (options.bJson) {
        OutLine("{\"event\":\"load\"," + LoadFactsJson(report) + "}");
    } else {
        OutLine(report.strText);
        PrintLoadWarnings(report.stats);
    }
    if (report.result != LOAD_OK) {
        PrintResult(options.bJson, EXIT_USAGE, "the image could not be loaded");
        return EXIT_USAGE;
    }

    ApplyLinkOptions(options.link);
    CTerminalFirmwarePage page(options);
    CTerminalFirmwareExchange exchange(page);
    if (!exchange.Start(options.bBootLoader)) {
        PrintResult(options.bJson, EXIT_USAGE, "the image is empty");
        return EXIT_USAGE;
    }

    // Tick differences are 32-bit: anything longer than 2^31 ms means never.
    const double dTimeoutMs = std::min(options.dTimeoutSeconds * 1000.0, 2147483647.0);
    const uint32_t dwTimeoutMs = static_cast<uint32_t>(std::lround(dTimeoutMs));
    enum class Ending { None, Interrupted, TimedOut, WaitingAfterNo } eEnding = Ending::None;
    std::string strWaitedFor;
    int32_t nLastHead = -1;
    bool bRequestSinceLinkUp = false;
    while (exchange.IsWorkerAlive()) {
        // A link that came up after STOP cleared its stop flag: stop that run too.
        if (eEnding != Ending::None && exchange.m_bLinkUp.load() && !exchange.m_bStop.load())
            exchange.Stop();
        if (eEnding == Ending::None) {
            // A request queued means a reply came (or the link came up).
            const int32_t nHead = exchange.m_txRing.nTxHead.load();
            if (nHead != nLastHead) {
                if (nLastHead >= 0 && exchange.m_bLinkUp.load())
                    bRequestSinceLinkUp = true;
                nLastHead = nHead;
                page.Touch();
            }
            if (Interrupted()) {
                eEnding = Ending::Interrupted;
            } else if (page.m_bWaitingAfterNo.load()) {
                eEnding = Ending::WaitingAfterNo;
            } else if (exchange.m_bLinkUp.load() && !page.m_bQuestionPending.load() && SilentFor(page) > dwTimeoutMs) {
                strWaitedFor = WaitedFor(exchange, page, options.bBootLoader, bRequestSinceLinkUp);
                eEnding = Ending::TimedOut;
            }
            if (eEnding != Ending::None) {
                page.m_bStopping.store(true);
                exchange.Stop(); // the stop request leaves before the link closes
                continue;
            }
        }
        SleepMs(5);
    }
    exchange.JoinWorker();
    page.Finish();
    EndTrace();

    int nStatus = EXIT_BOARD_ENDED;
    std::string strText = "the board ended the download without completing it";
    if (eEnding == Ending::Interrupted) {
        nStatus = EXIT_INTERRUPTED;
        strText = "interrupted: the download was stopped";
    } else if (eEnding == Ending::TimedOut) {
        nStatus = EXIT_NO_REPLY;
        strText = "no reply within " + FormatSeconds(options.dTimeoutSeconds) + ": waited for " + strWaitedFor;
    } else if (exchange.m_bLinkFailed.load()) {
        nStatus = EXIT_LINK_FAILED;
        strText = "the link could not be opened";
    } else if (page.m_bComplete.load()) {
        nStatus = EXIT_OK;
        strText = COMPLETE_MESSAGE;
    } else if (page.m_bAnsweredNo.load()) {
        strText = "the question was answered No";
    }
    PrintResult(options.bJson, nStatus, strText);
    return nStatus;
}

} // namespace cli
