// The firmware page for a terminal: messages become lines, questions are
// answered by the options or on the terminal, the progress bar is drawn on a
// terminal or reported at each tenth, and START and STOP are called as the
// page's buttons call them. The command adds a time-out of its own, which
// ends the run by STOP.
#include "cli/FlashCommand.h"
#include "pages/ImageStore.h"

#include "cli/ImageCommand.h"
#include "firmware/FirmwareExchange.h"
#include "firmware/ReadBack.h"
#include "pages/FirmwarePageView.h"
#include "pages/LinkChoice.h"
#include "platform/AppendFile.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/WakeUp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace cli {

namespace {

constexpr const char* COMPLETE_MESSAGE = "COMPLETE UPDATE.";

class CTerminalFirmwarePage final : public CFirmwarePageView {
public:
    CTerminalFirmwarePage(const FlashOptions& options, IFlashOutput& output)
        : m_output(output), m_eAnswer(options.eAnswer), m_bJson(options.bJson),
          m_bBar(!options.bJson && output.DrawsBar()), m_bBootLoader(options.bBootLoader)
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
    // The download has ended one way or another: no reply is awaited while
    // the worker goes through its loop end.
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bAnsweredNo{false};
    // The boot-loader's request answered No: the page would wait until STOP.
    std::atomic<bool> m_bWaitingAfterNo{false};
    std::atomic<bool> m_bDownloadStarted{false};
    std::atomic<uint32_t> m_dwSent{0};
    std::atomic<uint32_t> m_dwTotal{0};
    // The command has decided to stop: later questions are answered No.
    std::atomic<bool> m_bStopping{false};

    void Touch() { m_dwLastActivity.store(TickMs()); }

    // Raised when the command's wait has something new to look at: the link
    // up, a question answered, the download's end.
    void SetWakeUp(CWakeUp* pWake) { m_pWake = pWake; }

    void MessageBoxOk(const char* szText) override
    {
        Touch();
        std::lock_guard<std::mutex> guard(m_lock);
        EndBarLine();
        if (m_bJson)
            m_output.Event("\"event\":\"message\",\"text\":" + JsonString(szText));
        else
            m_output.Text(szText);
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
                m_output.Event("\"event\":\"question\",\"text\":" + JsonString(szText));
            else
                m_output.Text(szText);
        }
        std::string strBy;
        bool bYes = false;
        if (m_bStopping.load()) {
            strBy = "stopping"; // nobody is asked while STOP runs
        } else if (m_eAnswer != Answer::Ask) {
            bYes = m_eAnswer == Answer::Yes;
            strBy = bYes ? "--yes" : "--no";
        } else if (m_output.AsksTerminal() && StreamIsTerminal(StdStream::In)) {
            bYes = AskTerminal();
            strBy = "terminal";
        } else {
            strBy = "no terminal";
        }
        if (m_bJson)
            m_output.Event(std::string("\"event\":\"answer\",\"answer\":\"") + (bYes ? "yes" : "no") +
                           "\",\"by\":" + JsonString(strBy));
        else
            m_output.Error(std::string("answered ") + (bYes ? "Yes" : "No") + " (" + strBy + ")");
        if (!bYes) {
            m_bAnsweredNo.store(true);
            if (m_bBootLoader && bSameQuestion)
                m_bWaitingAfterNo.store(true);
        }
        Touch();
        m_bQuestionPending.store(false);
        Notify();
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
        Notify();
    }

    void OnLinkFailure(LinkFailure eFailure) override
    {
        if (eFailure == LinkFailure::SerialPort) {
            const std::string strReason = SerialOpenFailureText();
            if (!strReason.empty())
                m_output.Error(strReason);
        }
        m_bLinkFailed.store(true);
    }

    void OnFirmwareCompared(const FirmwareFacts&, const FirmwareFacts&, bool bSame) override
    {
        Touch();
        m_bCompared.store(true);
        m_bSameFirmware.store(bSame);
    }

    void OnDownloadProgressShown(uint32_t dwSent, uint32_t dwTotal) override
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
        // A lost link leaves the worker waiting: the time-out still ends it.
        if (eEnd != DownloadEnd::LinkLost)
            m_bEnded.store(true);
        Notify();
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
    void Notify()
    {
        if (m_pWake)
            m_pWake->Raise();
    }

    void ReportStatus()
    {
        m_bStatusReported = true;
        if (!m_bJson) {
            m_output.Progress(m_strStatus, m_dwSent.load(), m_dwTotal.load());
            return;
        }
        std::string strMembers = "\"event\":\"progress\",\"text\":" + JsonString(m_strStatus);
        if (m_dwTotal.load() > 0)
            strMembers += ",\"sent\":" + std::to_string(m_dwSent.load()) + ",\"total\":" + std::to_string(m_dwTotal.load());
        m_output.Event(strMembers);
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
        m_output.Error("Answer [y/N]:");
        std::string strLine;
        for (;;) {
            if (StopRequested())
                return false;
            const int nByte = ReadStdinByte(100);
            if (nByte == -1)
                continue;
            if (nByte < 0 || nByte == '\n')
                break;
            strLine += static_cast<char>(nByte);
        }
        const size_t nStart = strLine.find_first_not_of(" \t");
        return nStart != std::string::npos && (strLine[nStart] == 'y' || strLine[nStart] == 'Y');
    }

    IFlashOutput& m_output;
    const Answer m_eAnswer;
    const bool m_bJson;
    const bool m_bBar;
    const bool m_bBootLoader;
    CWakeUp* m_pWake = nullptr; // set before the run starts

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

void PrintResult(IFlashOutput& output, bool bJson, int nStatus, const std::string& strText)
{
    if (bJson)
        output.Event("\"event\":\"result\",\"status\":" + std::to_string(nStatus) + ",\"text\":" + JsonString(strText));
    else if (nStatus != EXIT_OK)
        output.Error(strText);
}

// After a completed download: the application mode's link-up again, until
// the board reports its firmware or the time-out passes (a board restarting
// into its new application refuses the link for a while). Returns the
// command's status and sets strText when it is not EXIT_OK.
int Verify(const LinkSettings& link, const ImageTarget& target, const FlashOptions& options, uint32_t dwTimeoutMs,
           IFlashOutput& output, RunRecord& record, CWakeUp& wake, std::string& strText)
{
    const FirmwareFacts image{target.dwSize, target.wCrc};
    // The link's messages are diagnostics here, said once each in a row, as
    // the read-back may open the link many times.
    std::string strLastMessage;
    CReadBack readBack(
        [&strLastMessage, &output](const char* szText) {
            if (strLastMessage != szText)
                output.Error(szText);
            strLastMessage = szText;
        },
        &StopRequested, {}, &wake);
    const ReadBackResult result = readBack.Run(link, target, dwTimeoutMs);
    EndTrace();
    if (result.eOutcome != ReadBackOutcome::Answered) {
        const bool bInterrupted = result.eOutcome == ReadBackOutcome::Interrupted;
        record.strVerifyJson = bInterrupted ? "\"interrupted\"" : "\"no reply\"";
        strText = bInterrupted ? "interrupted: the verify was stopped"
                               : "verify: no reply to the firmware information request within " +
                                     FormatSeconds(options.dTimeoutSeconds);
        return bInterrupted ? EXIT_INTERRUPTED : EXIT_NO_REPLY;
    }

    const FirmwareFacts board = result.board;
    char szLine[READ_BACK_LINE_SIZE];
    const bool bMatch = DescribeReadBack(board, image, szLine);
    const std::string strFacts = "{\"size\":" + std::to_string(board.dwSize) + ",\"crc\":" +
                                 std::to_string(board.wCrc) + ",\"match\":" + (bMatch ? "true" : "false") + "}";
    record.strVerifyJson = strFacts;
    record.nVerified = bMatch ? 1 : 0;
    if (options.bJson)
        output.Event("\"event\":\"verify\"," + strFacts.substr(1, strFacts.size() - 2));
    else
        output.Text(szLine);
    if (bMatch)
        return EXIT_OK;
    strText = "the board's firmware differs from the image after the download";
    return EXIT_BOARD_ENDED;
}

std::string LinkText(const LinkOptions& link)
{
    if (link.strLan.empty())
        return "serial:" + link.strSerial;
    return "lan:" + link.strLan + (link.strLan.find(':') == std::string::npos ? ":502" : "");
}

// One board's command: everything as it comes, its progress as a bar on a
// terminal.
class CConsoleOutput final : public IFlashOutput {
public:
    explicit CConsoleOutput(bool bJson) : m_bBar(!bJson && StreamIsTerminal(StdStream::Out)) {}
    void Event(const std::string& strMembers) override { OutLine("{" + strMembers + "}"); }
    void Text(const std::string& strText) override { OutLine(strText); }
    void Error(const std::string& strLine) override { ErrLine(strLine); }
    void Progress(const std::string& strStatus, uint32_t, uint32_t) override { OutLine(strStatus); }
    bool DrawsBar() const override { return m_bBar; }
    bool AsksTerminal() const override { return true; }

private:
    const bool m_bBar;
};

int LoadAndFlash(const FlashOptions& options, IFlashOutput& output, RunRecord& record);

} // namespace

bool CReportFile::Open(const std::string& strPath)
{
    m_strPath = strPath;
    if (!m_file.Open(strPath.c_str()))
        ErrLine("--report: cannot open " + strPath + ": " + m_file.ErrorText());
    return m_file.IsOpen();
}

void CReportFile::Append(const std::string& strLine, IFlashOutput& output)
{
    std::string strReason;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_file.Append(strLine.data(), strLine.size()))
            return;
        strReason = m_file.ErrorText();
    }
    output.Error("--report: the line for this run could not be written whole to " + m_strPath +
                 (strReason.empty() ? std::string() : ": " + strReason));
}

std::string RecordJson(const FlashOptions& options, const RunRecord& record, int nStatus, double dSeconds)
{
    std::error_code error;
    const std::filesystem::path image = std::filesystem::absolute(options.strFile, error);
    char szSeconds[32];
    std::snprintf(szSeconds, sizeof szSeconds, "%.3f", dSeconds);
    return "{\"time\":" + JsonString(record.strTime) + ",\"version\":" + JsonString(QM_VERSION) +
           ",\"link\":" + JsonString(LinkText(options.link)) +
           ",\"image\":" + JsonString(error ? options.strFile : image.string()) +
           ",\"size\":" + (record.bLoaded ? std::to_string(record.dwSize) : "null") +
           ",\"crc\":" + (record.bLoaded ? std::to_string(record.wCrc) : "null") +
           ",\"device_name\":" + (record.bLoaded ? JsonString(record.strDeviceName) : "null") +
           ",\"mode\":" + (options.bBootLoader ? "\"boot-loader\"" : "\"application\"") +
           ",\"result\":" + JsonString(record.strResult) + ",\"status\":" + std::to_string(nStatus) +
           ",\"verify\":" + record.strVerifyJson + ",\"seconds\":" + szSeconds + "}\n";
}

int RunFlash(const FlashOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    RunRecord record;
    record.strTime = IsoTimeUtcMs();
    CReportFile report;
    if (!options.strReport.empty() && !report.Open(options.strReport))
        return EXIT_USAGE;
    CConsoleOutput output(options.bJson);
    const int nStatus = LoadAndFlash(options, output, record);
    if (report.IsOpen()) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        report.Append(RecordJson(options, record, nStatus, elapsed.count()), output);
    }
    return nStatus;
}

namespace {

int LoadAndFlash(const FlashOptions& options, IFlashOutput& output, RunRecord& record)
{
    const LoadReport report = LoadImageFile(options.strFile, options.strDevice);
    // The image's CRC is computed over what was loaded, so the board cannot
    // tell a file that was not loaded as written: such a file is refused
    // before any link is opened, unless the user takes the image as loaded.
    const bool bRefused = report.result == LOAD_OK && HasLoadProblems(report.stats) && !options.bForce;
    if (options.bJson) {
        output.Event("\"event\":\"load\"," + LoadFactsJson(report));
    } else {
        output.Text(report.strText);
        PrintLoadWarnings(report.stats, !bRefused);
    }
    if (report.result != LOAD_OK) {
        record.strResult = "the image could not be loaded";
        PrintResult(output, options.bJson, EXIT_USAGE, record.strResult);
        return EXIT_USAGE;
    }
    const ImageTarget image = ProcessImage();
    record.bLoaded = true;
    record.dwSize = image.dwSize;
    record.wCrc = image.wCrc;
    record.strDeviceName = PrintableName(image.szDeviceName, 8);
    if (bRefused) {
        for (int nKind = 0; nKind < LOAD_PROBLEM_KINDS; ++nKind) {
            const std::string strProblem = DescribeLoadProblem(report.stats, static_cast<LoadProblem>(nKind));
            if (!strProblem.empty())
                output.Error("not downloaded (--force to download anyway): " + strProblem);
        }
        record.strResult = "not downloaded: the file has lines that cannot be loaded as written";
        if (options.bJson)
            PrintResult(output, true, EXIT_USAGE, record.strResult);
        return EXIT_USAGE;
    }

    ApplyLinkOptions(options.link);
    // The process's own: a stop may still raise it after the run.
    static CWakeUp wake;
    SetStopWakeUp(&wake);
    const int nStatus = FlashBoard(ChosenLink(), image, options, output, record, wake);
    SetStopWakeUp(nullptr);
    return nStatus;
}

} // namespace

int FlashBoard(const LinkSettings& link, const ImageTarget& image, const FlashOptions& options,
               IFlashOutput& output, RunRecord& record, CWakeUp& wake)
{
    record.bLoaded = true;
    record.dwSize = image.dwSize;
    record.wCrc = image.wCrc;
    record.strDeviceName = PrintableName(image.szDeviceName, 8);

    CTerminalFirmwarePage page(options, output);
    page.SetWakeUp(&wake);
    CFirmwareExchange exchange(page);
    exchange.SetEndWakeUp(&wake);
    if (!exchange.Start(link, image, options.bBootLoader)) {
        record.strResult = "the image is empty";
        PrintResult(output, options.bJson, EXIT_USAGE, record.strResult);
        return EXIT_USAGE;
    }

    // Tick differences are 32-bit: anything longer than 2^31 ms means never.
    const double dTimeoutMs = std::min(options.dTimeoutSeconds * 1000.0, 2147483647.0);
    const uint32_t dwTimeoutMs = static_cast<uint32_t>(std::lround(dTimeoutMs));
    enum class Ending { None, Interrupted, TimedOut, WaitingAfterNo } eEnding = Ending::None;
    std::string strWaitedFor;
    // Sleeps until the page, the worker's end or the user's stop raises the
    // wake-up, or until the board's silence would pass the time-out. The wait
    // is announced before the last look, so a raise after it ends the wait.
    for (;;) {
        wake.BeginWait();
        if (!exchange.IsWorkerAlive()) {
            wake.EndWait();
            break;
        }
        int nWaitMs = -1;
        if (eEnding == Ending::None) {
            const bool bAwaitingBoard =
                page.m_bLinkUp.load() && !page.m_bQuestionPending.load() && !page.m_bEnded.load();
            const uint32_t dwSilent = bAwaitingBoard ? SilentFor(page) : 0;
            if (StopRequested()) {
                eEnding = Ending::Interrupted;
            } else if (page.m_bWaitingAfterNo.load()) {
                eEnding = Ending::WaitingAfterNo;
            } else if (bAwaitingBoard && dwSilent > dwTimeoutMs) {
                strWaitedFor = WaitedFor(page, options.bBootLoader);
                eEnding = Ending::TimedOut;
            } else if (bAwaitingBoard) {
                // The first tick past the time-out; activity meanwhile only
                // moves the deadline, which the next look finds.
                nWaitMs = static_cast<int>(std::min<uint32_t>(dwTimeoutMs - dwSilent + 1, INT32_MAX));
            }
            if (eEnding != Ending::None) {
                wake.EndWait();
                page.m_bStopping.store(true);
                // As STOP: the stop request leaves before the link closes, and a
                // run still opening its link ends without starting.
                exchange.Stop();
                continue;
            }
        }
        WaitForWakeUp(&wake, nWaitMs);
        wake.EndWait();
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
    // Only a completed download is read back; the download's own text stays
    // the result when the read-back agrees.
    if (options.bVerify && nStatus == EXIT_OK) {
        std::string strVerifyText;
        nStatus = Verify(link, image, options, dwTimeoutMs, output, record, wake, strVerifyText);
        if (nStatus != EXIT_OK)
            strText = strVerifyText;
    }
    record.strResult = strText;
    PrintResult(output, options.bJson, nStatus, strText);
    return nStatus;
}

} // namespace cli
