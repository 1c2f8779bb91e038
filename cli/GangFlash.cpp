// Several boards at once, in this process: the image is loaded once and
// every board's run reads it from its own thread. Each board's events are
// shown as the user asked: text lines under the board's link, a progress bar
// per board on a terminal, or the JSON events with a "board" member; at the
// end, a table.
#include "cli/GangFlash.h"

#include "cli/ImageCommand.h"
#include "pages/ImageStore.h"
#include "platform/Console.h"
#include "platform/WakeUp.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cli {

void CBoardLinkOptions::Add(CLI::App& command, LinkOptions& link)
{
    CLI::Option_group* pGroup =
        command.add_option_group("link", "How to reach the boards (one or more; several are flashed at once)");
    // One value per occurrence: `--lan A --lan B`, never `--lan A B`.
    m_pSerial = pGroup->add_option("--serial", m_serial, std::string("Serial device, e.g. ") + SERIAL_PORT_EXAMPLE + "; once per board")
                    ->type_name("DEVICE")
                    ->allow_extra_args(false);
    m_pLan = pGroup->add_option("--lan", m_lan, "Board address, the port defaults to 502; once per board")
                 ->type_name("ADDRESS[:PORT]")
                 ->allow_extra_args(false);
    pGroup->require_option(1, 0);
    m_pGroup = pGroup;
    command.add_flag("--trace", link.bTrace, "Serial trace lines on standard error");
}

std::vector<BoardLink> CBoardLinkOptions::Boards() const
{
    // The group records which option took each value; each option keeps its
    // own values in order.
    std::vector<BoardLink> boards;
    size_t nSerial = 0, nLan = 0;
    for (const CLI::Option* pOption : m_pGroup->parse_order()) {
        if (pOption == m_pSerial && nSerial < m_serial.size())
            boards.push_back({false, m_serial[nSerial++]});
        else if (pOption == m_pLan && nLan < m_lan.size())
            boards.push_back({true, m_lan[nLan++]});
    }
    return boards;
}

std::string CheckBoards(const std::vector<BoardLink>& boards, bool bBootLoader)
{
    std::vector<std::string> seen;
    for (const BoardLink& board : boards) {
        std::string strKey = board.strAddress;
        if (board.bLan) {
            const std::string strProblem = CheckLanAddress(board.strAddress);
            if (!strProblem.empty())
                return strProblem;
            // The page offers only the application mode on Ethernet.
            if (bBootLoader)
                return "--boot-loader works over --serial only";
            if (strKey.find(':') == std::string::npos)
                strKey += ":502";
        }
        // Two runs on one board would take turns at its one connection and
        // each other's replies.
        strKey = (board.bLan ? "lan " : "serial ") + strKey;
        if (std::find(seen.begin(), seen.end(), strKey) != seen.end())
            return "the board " + board.strAddress + " is given more than once";
        seen.push_back(strKey);
    }
    return {};
}

void ApplyBoard(const BoardLink& board, LinkOptions& link)
{
    (board.bLan ? link.strLan : link.strSerial) = board.strAddress;
}

namespace {

using Clock = std::chrono::steady_clock;

// One board's run: its options (its own link), and what it leaves.
struct BoardRun {
    BoardLink board;
    std::string strPrefix; // "[link] "
    FlashOptions options;
    RunRecord record;
    int nStatus = -1;
    Clock::time_point start;
    Clock::time_point end;
    // The run sleeps on it; the command's thread raises it on the user's stop.
    std::unique_ptr<CWakeUp> pWake = std::make_unique<CWakeUp>();
};

// A board's progress, for its bar.
struct BarState {
    std::string strPrefix;
    uint32_t dwSent = 0;
    uint32_t dwTotal = 0;
    std::string strStatus;
};

size_t TerminalColumns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int nColumns = info.srWindow.Right - info.srWindow.Left + 1;
        if (nColumns > 1)
            return static_cast<size_t>(nColumns);
    }
#else
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
#endif
    return 80;
}

// Text lines with a block of progress bars, one per board, kept below them
// on a terminal: a line is written over the block, which is drawn again.
// Every board's thread writes through it; one lock keeps each line and
// each redraw whole.
class CGangScreen {
public:
    CGangScreen(const std::vector<BoardRun>& runs, bool bBars) : m_bBars(bBars)
    {
        m_bars.resize(runs.size());
        for (size_t i = 0; i < runs.size(); ++i)
            m_bars[i].strPrefix = runs[i].strPrefix;
    }

    void Line(const std::string& strLine, bool bError)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Clear();
        if (bError)
            ErrLine(strLine);
        else
            OutLine(strLine);
        if (m_bBarsUp)
            Draw();
    }

    // A board's progress: its bar on a terminal; elsewhere the line, at each
    // tenth as one board's command writes it.
    void Progress(size_t nBoard, const std::string& strStatus, uint32_t dwSent, uint32_t dwTotal)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        BarState& bar = m_bars[nBoard];
        if (!m_bBars) {
            OutLine(bar.strPrefix + strStatus);
            return;
        }
        bar.strStatus = strStatus;
        if (dwTotal > 0)
            bar.dwSent = dwSent, bar.dwTotal = dwTotal;
        Clear();
        Draw();
    }

private:
    void Clear()
    {
        if (m_bShown) {
            // To the start of the block's first line, and erase to the end of the screen.
            OutRaw("\x1b[" + std::to_string(m_bars.size()) + "F\x1b[J");
            m_bShown = false;
        }
    }

    void Draw()
    {
        const size_t nColumns = TerminalColumns();
        std::string strBlock;
        for (const BarState& bar : m_bars) {
            constexpr int BAR_WIDTH = 20;
            const long long nTotal = bar.dwTotal > 0 ? bar.dwTotal : 1;
            const long long nSent = std::clamp(static_cast<long long>(bar.dwSent), 0LL, nTotal);
            const int nFilled = static_cast<int>(BAR_WIDTH * nSent / nTotal);
            char szPercent[8];
            std::snprintf(szPercent, sizeof szPercent, "%3d%% ", static_cast<int>(100 * nSent / nTotal));
            // The bytes rather than the page's status line: several bars share one width.
            const std::string strStatus = bar.dwTotal > 0 ? std::to_string(bar.dwSent) + " / " +
                                                                std::to_string(bar.dwTotal) + " bytes"
                                                          : bar.strStatus;
            std::string strLine = bar.strPrefix + "[" + std::string(static_cast<size_t>(nFilled), '#') +
                                  std::string(static_cast<size_t>(BAR_WIDTH - nFilled), '.') + "] " + szPercent +
                                  strStatus;
            // A line that wrapped would throw the count of lines to go back off.
            if (strLine.size() > nColumns - 1)
                strLine.resize(nColumns - 1);
            strBlock += strLine + "\x1b[K\n";
        }
        OutRaw(strBlock);
        m_bShown = true;
        m_bBarsUp = true;
    }

    const bool m_bBars;
    std::mutex m_lock;
    std::vector<BarState> m_bars;
    bool m_bShown = false;  // the block is on the screen now
    bool m_bBarsUp = false; // the block has been drawn once: it comes back after each line
};

// One board's events under its link: text lines with its prefix, JSON
// events with its "board" member first. Nobody is asked: one terminal
// cannot take several boards' questions.
class CBoardOutput final : public IFlashOutput {
public:
    CBoardOutput(const BoardRun& run, size_t nBoard, CGangScreen& screen)
        : m_strPrefix(run.strPrefix), m_strBoardMember("\"board\":" + JsonString(run.board.strAddress) + ","),
          m_nBoard(nBoard), m_screen(screen)
    {
    }

    void Event(const std::string& strMembers) override { OutLine("{" + m_strBoardMember + strMembers + "}"); }

    void Text(const std::string& strText) override
    {
        // Every line of a message under the link, written as one.
        std::string strLines = m_strPrefix;
        for (const char c : strText) {
            strLines += c;
            if (c == '\n')
                strLines += m_strPrefix;
        }
        m_screen.Line(strLines, false);
    }

    void Error(const std::string& strLine) override { m_screen.Line(m_strPrefix + strLine, true); }

    void Progress(const std::string& strStatus, uint32_t dwSent, uint32_t dwTotal) override
    {
        m_screen.Progress(m_nBoard, strStatus, dwSent, dwTotal);
    }

    bool DrawsBar() const override { return false; }
    bool AsksTerminal() const override { return false; }

private:
    const std::string m_strPrefix;
    const std::string m_strBoardMember;
    const size_t m_nBoard;
    CGangScreen& m_screen;
};

std::string Seconds(const BoardRun& run)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.2f", std::chrono::duration<double>(run.end - run.start).count());
    return szText;
}

const char* VerifiedText(int nVerified) { return nVerified < 0 ? "-" : (nVerified ? "yes" : "no"); }

void PrintTable(const std::vector<BoardRun>& runs)
{
    std::vector<std::vector<std::string>> rows{{"board", "result", "status", "seconds", "verified"}};
    for (const BoardRun& run : runs)
        rows.push_back({run.board.strAddress, run.record.strResult, std::to_string(run.nStatus), Seconds(run),
                        VerifiedText(run.record.nVerified)});
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) {
        std::string strLine;
        for (size_t i = 0; i < row.size(); ++i)
            strLine += i + 1 < row.size() ? row[i] + std::string(widths[i] - row[i].size() + 2, ' ') : row[i];
        OutLine(strLine);
    }
}

void PrintSummaryJson(const std::vector<BoardRun>& runs, int nStatus)
{
    std::string strLine = "{\"event\":\"summary\",\"status\":" + std::to_string(nStatus) + ",\"boards\":[";
    for (size_t i = 0; i < runs.size(); ++i) {
        const BoardRun& run = runs[i];
        const int nVerified = run.record.nVerified;
        strLine += std::string(i ? "," : "") + "{\"board\":" + JsonString(run.board.strAddress) +
                   ",\"status\":" + std::to_string(run.nStatus) + ",\"text\":" + JsonString(run.record.strResult) +
                   ",\"seconds\":" + Seconds(run) + ",\"verified\":" +
                   (nVerified < 0 ? "null" : (nVerified ? "true" : "false")) + "}";
    }
    OutLine(strLine + "]}");
}

// Loads the image once for every board. A file that no board could take
// starts none: its reason is the same for all.
bool LoadForBoards(const FlashOptions& options, LoadReport& report)
{
    report = LoadImageFile(options.strFile, options.strDevice);
    const bool bLoaded = report.result == LOAD_OK;
    const bool bRefused = bLoaded && HasLoadProblems(report.stats) && !options.bForce;
    if (bLoaded && !bRefused) {
        if (!options.bJson) {
            OutLine(report.strText);
            PrintLoadWarnings(report.stats);
        }
        return true;
    }
    const std::string strText = bLoaded ? "not downloaded: the file has lines that cannot be loaded as written"
                                        : "the image could not be loaded";
    if (options.bJson)
        OutLine("{\"event\":\"load\"," + LoadFactsJson(report) + "}");
    else
        ErrLine(report.strText);
    for (int nKind = 0; bRefused && nKind < LOAD_PROBLEM_KINDS; ++nKind) {
        const std::string strProblem = DescribeLoadProblem(report.stats, static_cast<LoadProblem>(nKind));
        if (!strProblem.empty())
            ErrLine("not downloaded (--force to download anyway): " + strProblem);
    }
    if (options.bJson)
        OutLine("{\"event\":\"result\",\"status\":" + std::to_string(EXIT_USAGE) + ",\"text\":" + JsonString(strText) +
                "}");
    else
        ErrLine(strText);
    return false;
}

// One board's thread: its run, then its line in the service record.
void RunBoard(BoardRun& run, size_t nBoard, const ImageTarget& image, const std::string& strLoadFacts,
              CGangScreen& screen, CReportFile* pReport, std::atomic<size_t>& nEnded, CWakeUp& endWake)
{
    CBoardOutput output(run, nBoard, screen);
    run.record.strTime = IsoTimeUtcMs();
    // Every board's events begin with the load, as one board's do.
    if (run.options.bJson)
        output.Event("\"event\":\"load\"," + strLoadFacts);
    run.nStatus = FlashBoard(LinkSettingsOf(run.options.link), image, run.options, output, run.record, *run.pWake);
    run.end = Clock::now();
    if (pReport) {
        const std::chrono::duration<double> elapsed = run.end - run.start;
        pReport->Append(RecordJson(run.options, run.record, run.nStatus, elapsed.count()), output);
    }
    nEnded.fetch_add(1);
    endWake.Raise();
}

} // namespace

int RunGangFlash(const FlashOptions& options, const std::vector<BoardLink>& boards)
{
    CReportFile report;
    if (!options.strReport.empty() && !report.Open(options.strReport))
        return EXIT_USAGE;
    LoadReport load;
    if (!LoadForBoards(options, load))
        return EXIT_USAGE;
    // Read by every board's run, written by none.
    const ImageTarget image = ProcessImage();
    const std::string strLoadFacts = options.bJson ? LoadFactsJson(load) : std::string();
    ApplyTraceOption(options.link.bTrace);

    std::vector<BoardRun> runs(boards.size());
    for (size_t i = 0; i < boards.size(); ++i) {
        BoardRun& run = runs[i];
        run.board = boards[i];
        run.strPrefix = "[" + boards[i].strAddress + "] ";
        run.options = options;
        run.options.link = LinkOptions{};
        run.options.link.bTrace = options.link.bTrace;
        ApplyBoard(boards[i], run.options.link);
    }
    CGangScreen screen(runs, !options.bJson && StreamIsTerminal(StdStream::Out));
    // The process's own: a stop or a late board's end may still raise it.
    static CWakeUp wake;
    SetStopWakeUp(&wake);
    std::atomic<size_t> nEnded{0};
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        BoardRun& run = runs[i];
        run.start = Clock::now();
        try {
            threads.emplace_back(RunBoard, std::ref(run), i, std::cref(image), std::cref(strLoadFacts),
                                 std::ref(screen), report.IsOpen() ? &report : nullptr, std::ref(nEnded),
                                 std::ref(wake));
        } catch (const std::system_error& error) {
            run.end = run.start;
            run.nStatus = EXIT_LINK_FAILED;
            run.record.strResult = std::string("cannot start its run: ") + error.what();
            screen.Line(run.strPrefix + run.record.strResult, true);
        }
    }
    // Sleeps until every run has ended; the user's stop is passed on to every
    // run, each ending as one board's command does.
    bool bStopPassedOn = false;
    for (;;) {
        wake.BeginWait();
        const bool bAllEnded = nEnded.load() == threads.size();
        const bool bNewStop = !bStopPassedOn && StopRequested();
        if (!bAllEnded && !bNewStop)
            WaitForWakeUp(&wake, -1);
        wake.EndWait();
        if (bAllEnded)
            break;
        if (bNewStop) {
            bStopPassedOn = true;
            for (BoardRun& run : runs)
                run.pWake->Raise();
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    SetStopWakeUp(nullptr);

    int nStatus = EXIT_OK;
    for (const BoardRun& run : runs) {
        if (run.nStatus != EXIT_OK) {
            nStatus = run.nStatus;
            break;
        }
    }
    if (StopRequested())
        nStatus = EXIT_INTERRUPTED;
    if (options.bJson)
        PrintSummaryJson(runs, nStatus);
    else
        PrintTable(runs);
    return nStatus;
}

} // namespace cli
