// The firmware page for a terminal: messages become lines, questions are
// answered by the options or on the terminal, the progress bar is drawn on a
// terminal or reported at each tenth, and START and STOP are called as the
// page's buttons call them. The command adds a time-out of its own, which
// ends the run by STOP.
#include "cli/FlashCommand.h"

#include "cli/ImageCommand.h"
#include "firmware/FirmwareExchange.h"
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
    std::atomic<bool> m_bLinkUp{false};
    std::atomic<bool> m_bLinkFailed{false};
    std::atomic<bool> m_bCompared{false};  // the board's firmware has been compared with the image
    std::atomic<bool> m_bComplete{false};
    std::atomic<bool> m_bAnsweredNo{false};
    // The boot-loader's request answered No: the page would wait until STOP.
    std::atomic<bool> m_bWaitingAfterNo{false};
    std::atomic<bool> m_bDownloadStarted{false};
    std::atomic<uint32_t> m_dwSent{0};
    std::atomic<uint32_t> m_dwTotal{0};
    // The command has decided to stop: later questions are answered No.
    std::atomic<bool> m_bStopping{false};

    void Touch() { m_dwLastActivity.store(TickMs()); }

    void MessageBoxOk(const char* szText) override
    {
        Touch();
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
        // Asked right after a comparison that found the same firmware: the
        // same-firmware question.
        const bool bSameQuestion = m_bSameFirmware.exchange(false);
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
            if (m_bBootLoader && bSameQuestion)
                m_bWaitingAfterNo.store(true);
        }
        Touch();
        m_bQuestionPending.store(false);
        return bYes;
    }

    void SetProgressRange(int /*nLower*/, int nUpper) override
    {
        Touch();
        std::lock_guard<std::mutex> guard(m_lock);
        m_nUpper = nUpper;
    }

    void SetProgressPos(int nPos) override
    {
        Touch();
        std::lock_guard<std::mutex> guard(m_lock);
        // The progress event has just drawn this position; STOP's reset to 0 has not.
        const bool bChanged = nPos != m_nPos;
        m_nPos = nPos;
        if (m_bBar && m_bBarShown && bChanged)
            DrawBar();
    }

    // The text is shown with the progress that follows it.
    void SetStatusText(const char* szText) override
    {
        Touch();
        std::lock_guard<std::mutex> guard(m_lock);
        m_strStatus = szText;
    }

    void DisableStop() override {}
    void RefreshControls() override {}

    void OnLinkUp() override
    {
        Touch();
        m_bLinkUp.store(true);
    }

    void OnLinkFailure(LinkFailure eFailure) override
    {
        if (eFailure == LinkFailure::SerialPort)
            ErrSerialOpenFailure();
        m_bLinkFailed.store(true);
    }

    void OnFirmwareCompared(const FirmwareFacts&, const FirmwareFacts&, bool bSame) override
    {
        Touch();
        m_bCompared.store(true);
        m_bSameFirmware.store(bSame);
    }

    void OnDownloadProgress(uint32_t dwSent, uint32_t dwTotal) override
    {
        Touch();
        m_bDownloadStarted.store(true);
        m_dwSent.store(dwSent);
        m_dwTotal.store(dwTotal);
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStatusReported = false;
        const int nSent = static_cast<int>(dwSent);
        const int nTotal = static_cast<int>(dwTotal);
        if (m_bBar) {
            if (nTotal > 0)
                m_nPos = nSent, m_nUpper = nTotal;
            DrawBar();
            return;
        }
        // Off a terminal: a line at each tenth of the image and at its end.
        const int nTenth = nTotal > 0 ? static_cast<int>(10LL * nSent / nTotal) : -1;
        if (nTotal <= 0 || nTenth > m_nLastTenth || nSent >= nTotal) {
            m_nLastTenth = nTenth;
            ReportStatus();
        }
    }

    void OnDownloadEnd(DownloadEnd eEnd, int) override
    {
        Touch();
        if (eEnd == DownloadEnd::Completed)
            m_bComplete.store(true);
    }

    // After the run: the last status is shown once more if it was not.
    void Finish()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        EndBarLine();
        if (!m_bBar && !m_bStatusReported && !m_strStatus.empty())
            ReportStatus();
    }

private:
    void ReportStatus()
    {
        m_bStatusReported = true;
        if (!m_bJson) {
            OutLine(m_strStatus);
            return;
        }
        std::string strLine = "{\"event\":\"progress\",\"text\":" + JsonString(m_strStatus);
        if (m_dwTotal.load() > 0)
            strLine += ",\"sent\":" + std::to_string(m_dwSent.load()) + ",\"total\":" + std::to_string(m_dwTotal.load());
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

    std::atomic<bool> m_bSameFirmware{false};
    std::mutex m_lock; // services come from the worker and, in STOP, from the main thread
    int m_nUpper = 0;
    int m_nPos = 0;
    std::string m_strStatus;
    bool m_bStatusReported = true;
    int m_nLastTenth = 0;
    bool m_bBarShown = false;
};

std::string FormatSeconds(double dSeconds)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%g s", dSeconds);
    return szText;
}

// What the exchange is waiting for, from what the page has been told.
std::string WaitedFor(const CTerminalFirmwarePage& page, bool bBootLoader)
{
    if (bBootLoader && !page.m_bCompared.load())
        return "the boot-loader's request";
    if (!page.m_bDownloadStarted.load())
        return "a reply to the firmware information request or to the download start";
    const uint32_t dwSent = page.m_dwSent.load();
    const uint32_t dwTotal = page.m_dwTotal.load();
    if (dwSent < dwTotal)
        return "the acknowledgement of the block ending at byte " + std::to_string(dwSent) + " of " +
               std::to_string(dwTotal);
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
    // The image's CRC is computed over what was loaded, so the board cannot
    // tell a file that was not loaded as written: such a file is refused
    // before any link is opened, unless the user takes the image as loaded.
    const bool bRefused = report.result == LOAD_OK && HasLoadProblems(report.stats) && !options.bForce;
    if (options.bJson) {
        OutLine("{\"event\":\"load\"," + LoadFactsJson(report) + "}");
    } else {
        OutLine(report.strText);
        PrintLoadWarnings(report.stats, !bRefused);
    }
    if (report.result != LOAD_OK) {
        PrintResult(options.bJson, EXIT_USAGE, "the image could not be loaded");
        return EXIT_USAGE;
    }
    if (bRefused) {
        for (int nKind = 0; nKind < LOAD_PROBLEM_KINDS; ++nKind) {
            const std::string strProblem = DescribeLoadProblem(report.stats, static_cast<LoadProblem>(nKind));
            if (!strProblem.empty())
                ErrLine("not downloaded (--force to download anyway): " + strProblem);
        }
        if (options.bJson)
            PrintResult(true, EXIT_USAGE, "not downloaded: the file has lines that cannot be loaded as written");
        return EXIT_USAGE;
    }

    ApplyLinkOptions(options.link);
    CTerminalFirmwarePage page(options);
    CFirmwareExchange exchange(page);
    if (!exchange.Start(options.bBootLoader)) {
        PrintResult(options.bJson, EXIT_USAGE, "the image is empty");
        return EXIT_USAGE;
    }

    // Tick differences are 32-bit: anything longer than 2^31 ms means never.
    const double dTimeoutMs = std::min(options.dTimeoutSeconds * 1000.0, 2147483647.0);
    const uint32_t dwTimeoutMs = static_cast<uint32_t>(std::lround(dTimeoutMs));
    enum class Ending { None, Interrupted, TimedOut, WaitingAfterNo } eEnding = Ending::None;
    std::string strWaitedFor;
    while (exchange.IsWorkerAlive()) {
        if (eEnding == Ending::None) {
            if (Interrupted()) {
                eEnding = Ending::Interrupted;
            } else if (page.m_bWaitingAfterNo.load()) {
                eEnding = Ending::WaitingAfterNo;
            } else if (page.m_bLinkUp.load() && !page.m_bQuestionPending.load() && SilentFor(page) > dwTimeoutMs) {
                strWaitedFor = WaitedFor(page, options.bBootLoader);
                eEnding = Ending::TimedOut;
            }
            if (eEnding != Ending::None) {
                page.m_bStopping.store(true);
                // As STOP: the stop request leaves before the link closes, and a
                // run still opening its link ends without starting.
                exchange.Stop();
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
    } else if (page.m_bLinkFailed.load()) {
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
