// Several boards at once. The parent re-runs its own program once per board
// as `flash ... --json` with that board's link, reads every child's events
// from a pipe (one poll over all of them) and shows them as the user asked:
// text lines under the board's link, a progress bar per board on a terminal,
// or the same JSON events with a "board" member; at the end, a table.
#include "cli/GangFlash.h"

#include "cli/ImageCommand.h"
#include "platform/Console.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// The children are started and watched with POSIX calls (fork, pipes,
// poll, waitpid, the parent-death signal); on Windows only the options
// are read, and more than one board is refused.
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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

std::vector<std::string> ChildArguments(int argc, char** argv, const BoardLink& board)
{
    std::vector<std::string> args{argv[0]};
    int i = 1;
    // Only --help and --version come before the command, and they end the
    // program; the link goes right after "flash", ahead of any "--".
    for (; i < argc && std::strcmp(argv[i], "flash") != 0; ++i)
        args.push_back(argv[i]);
    if (i < argc)
        args.push_back(argv[i++]);
    args.push_back(board.bLan ? "--lan" : "--serial");
    args.push_back(board.strAddress);
    const size_t nJsonAt = args.size();
    bool bJson = false;
    bool bPositional = false;
    for (; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (!bPositional) {
            if (strArg == "--") {
                bPositional = true;
            } else if (strArg == "--serial" || strArg == "--lan") {
                ++i;
                continue;
            } else if (strArg.rfind("--serial=", 0) == 0 || strArg.rfind("--lan=", 0) == 0) {
                continue;
            } else if (strArg == "--json") {
                bJson = true;
            }
        }
        args.push_back(strArg);
    }
    if (!bJson)
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(nJsonAt), "--json");
    return args;
}

#ifndef _WIN32

namespace {

using Clock = std::chrono::steady_clock;

// One event line of a child: the members of a JSON object, each value kept
// as its raw text. Nested values are skipped whole, so that events may grow.
class CEvent {
public:
    bool Parse(const std::string& strLine)
    {
        m_members.clear();
        size_t n = SkipSpace(strLine, 0);
        if (n >= strLine.size() || strLine[n] != '{')
            return false;
        n = SkipSpace(strLine, n + 1);
        if (n < strLine.size() && strLine[n] == '}')
            return SkipSpace(strLine, n + 1) == strLine.size();
        for (;;) {
            const size_t nKey = n;
            n = SkipValue(strLine, n);
            if (n == std::string::npos || strLine[nKey] != '"')
                return false;
            const std::string strKey = Decode(strLine.substr(nKey, n - nKey));
            n = SkipSpace(strLine, n);
            if (n >= strLine.size() || strLine[n] != ':')
                return false;
            const size_t nValue = SkipSpace(strLine, n + 1);
            n = SkipValue(strLine, nValue);
            if (n == std::string::npos)
                return false;
            m_members.emplace_back(strKey, strLine.substr(nValue, n - nValue));
            n = SkipSpace(strLine, n);
            if (n >= strLine.size())
                return false;
            if (strLine[n] == '}')
                return SkipSpace(strLine, n + 1) == strLine.size();
            if (strLine[n] != ',')
                return false;
            n = SkipSpace(strLine, n + 1);
        }
    }

    const std::string* Raw(const char* szKey) const
    {
        for (const auto& member : m_members)
            if (member.first == szKey)
                return &member.second;
        return nullptr;
    }

    // The decoded string; "" when absent or not a string.
    std::string Text(const char* szKey) const
    {
        const std::string* pRaw = Raw(szKey);
        return pRaw && !pRaw->empty() && (*pRaw)[0] == '"' ? Decode(*pRaw) : std::string();
    }

    long long Number(const char* szKey, long long nDefault) const
    {
        const std::string* pRaw = Raw(szKey);
        if (!pRaw || pRaw->empty() || !(std::isdigit(static_cast<unsigned char>((*pRaw)[0])) || (*pRaw)[0] == '-'))
            return nDefault;
        return std::strtoll(pRaw->c_str(), nullptr, 10);
    }

    // 1 true, 0 false, -1 absent or not a truth value.
    int Truth(const char* szKey) const
    {
        const std::string* pRaw = Raw(szKey);
        return !pRaw ? -1 : (*pRaw == "true" ? 1 : (*pRaw == "false" ? 0 : -1));
    }

private:
    static size_t SkipSpace(const std::string& s, size_t n)
    {
        while (n < s.size() && (s[n] == ' ' || s[n] == '\t' || s[n] == '\r' || s[n] == '\n'))
            ++n;
        return n;
    }

    // The end of the value starting at n, or npos when it is not one.
    static size_t SkipValue(const std::string& s, size_t n)
    {
        if (n >= s.size())
            return std::string::npos;
        if (s[n] == '"') {
            for (++n; n < s.size(); ++n) {
                if (s[n] == '\\')
                    ++n;
                else if (s[n] == '"')
                    return n + 1;
            }
            return std::string::npos;
        }
        if (s[n] == '{' || s[n] == '[') {
            int nDepth = 0;
            for (; n < s.size(); ++n) {
                if (s[n] == '"') {
                    n = SkipValue(s, n);
                    if (n == std::string::npos)
                        return n;
                    --n;
                } else if (s[n] == '{' || s[n] == '[') {
                    ++nDepth;
                } else if ((s[n] == '}' || s[n] == ']') && --nDepth == 0) {
                    return n + 1;
                }
            }
            return std::string::npos;
        }
        const size_t nStart = n;
        while (n < s.size() && std::strchr(",}] \t\r\n", s[n]) == nullptr)
            ++n;
        return n > nStart ? n : std::string::npos;
    }

    // A quoted JSON string's text, UTF-8.
    static std::string Decode(const std::string& strRaw)
    {
        std::string strOut;
        for (size_t n = 1; n + 1 < strRaw.size(); ++n) {
            char c = strRaw[n];
            if (c != '\\' || n + 2 >= strRaw.size()) {
                strOut += c;
                continue;
            }
            c = strRaw[++n];
            switch (c) {
            case 'n': strOut += '\n'; break;
            case 'r': strOut += '\r'; break;
            case 't': strOut += '\t'; break;
            case 'b': strOut += '\b'; break;
            case 'f': strOut += '\f'; break;
            case 'u': {
                const unsigned nCode =
                    n + 4 < strRaw.size() ? static_cast<unsigned>(std::strtoul(strRaw.substr(n + 1, 4).c_str(), nullptr, 16))
                                          : 0xFFFDu;
                n += 4;
                if (nCode < 0x80) {
                    strOut += static_cast<char>(nCode);
                } else if (nCode < 0x800) {
                    strOut += static_cast<char>(0xC0 | (nCode >> 6));
                    strOut += static_cast<char>(0x80 | (nCode & 0x3F));
                } else {
                    strOut += static_cast<char>(0xE0 | (nCode >> 12));
                    strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
                    strOut += static_cast<char>(0x80 | (nCode & 0x3F));
                }
                break;
            }
            default: strOut += c; // \" \\ \/
            }
        }
        return strOut;
    }

    std::vector<std::pair<std::string, std::string>> m_members;
};

struct Child {
    BoardLink board;
    std::string strPrefix; // "[link] "
    pid_t pid = -1;
    int fdOut = -1;
    int fdErr = -1;
    std::string strOutPending;
    std::string strErrPending;
    bool bReady = false; // it has written a line: its stop signal handler is in place
    bool bSignalled = false; // the interrupt has been passed on
    bool bReaped = false;
    int nStatus = -1;
    std::string strResult;
    int nVerified = -1; // from its verify event: 1 same, 0 differs, -1 none
    Clock::time_point start;
    Clock::time_point end;
    // Progress, for its bar.
    long long nSent = 0;
    long long nTotal = 0;
    std::string strStatus;
};

// Text lines with a block of progress bars, one per board, kept below them
// on a terminal: a line is written over the block, which is drawn again.
class CGangScreen {
public:
    CGangScreen(std::vector<Child>& children, bool bBars) : m_children(children), m_bBars(bBars) {}

    void Line(const std::string& strLine, bool bError)
    {
        Clear();
        if (bError)
            ErrLine(strLine);
        else
            OutLine(strLine);
        if (m_bBarsUp)
            Draw();
    }

    // A board's progress: its bar on a terminal; elsewhere the line, which
    // the child writes at each tenth as one board's command does.
    void Progress(const std::string& strLine)
    {
        if (!m_bBars) {
            Line(strLine, false);
            return;
        }
        Clear();
        Draw();
    }

private:
    void Clear()
    {
        if (m_bShown) {
            // To the start of the block's first line, and erase to the end of the screen.
            OutRaw("\x1b[" + std::to_string(m_children.size()) + "F\x1b[J");
            m_bShown = false;
        }
    }

    void Draw()
    {
        winsize size{};
        const size_t nColumns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
        std::string strBlock;
        for (const Child& child : m_children) {
            constexpr int BAR_WIDTH = 20;
            const long long nTotal = child.nTotal > 0 ? child.nTotal : 1;
            const long long nSent = std::clamp(child.nSent, 0LL, nTotal);
            const int nFilled = static_cast<int>(BAR_WIDTH * nSent / nTotal);
            char szPercent[8];
            std::snprintf(szPercent, sizeof szPercent, "%3d%% ", static_cast<int>(100 * nSent / nTotal));
            // The bytes rather than the page's status line: several bars share one width.
            const std::string strStatus = child.nTotal > 0 ? std::to_string(child.nSent) + " / " +
                                                                 std::to_string(child.nTotal) + " bytes"
                                                           : child.strStatus;
            std::string strLine = child.strPrefix + "[" + std::string(static_cast<size_t>(nFilled), '#') +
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

    std::vector<Child>& m_children;
    const bool m_bBars;
    bool m_bShown = false;  // the block is on the screen now
    bool m_bBarsUp = false; // the block has been drawn once: it comes back after each line
};

// What a child's stdout line means here.
void OnChildEvent(Child& child, const std::string& strLine, bool bJson, CGangScreen& screen)
{
    child.bReady = true;
    CEvent event;
    if (!event.Parse(strLine)) {
        // Not one of its events: shown as it came.
        if (bJson)
            OutLine("{\"board\":" + JsonString(child.board.strAddress) + ",\"event\":\"output\",\"text\":" +
                    JsonString(strLine) + "}");
        else
            screen.Line(child.strPrefix + strLine, false);
        return;
    }
    const std::string strEvent = event.Text("event");
    const std::string strText = event.Text("text");
    if (strEvent == "result") {
        child.strResult = strText;
    } else if (strEvent == "verify") {
        child.nVerified = event.Truth("match");
    } else if (strEvent == "progress") {
        child.strStatus = strText;
        child.nSent = event.Number("sent", child.nSent);
        child.nTotal = event.Number("total", child.nTotal);
    }

    if (bJson) {
        const size_t nBrace = strLine.find('{');
        const std::string strRest = strLine.substr(nBrace + 1);
        const bool bEmpty = strRest.find_first_not_of(" \t}") == std::string::npos;
        OutLine("{\"board\":" + JsonString(child.board.strAddress) + (bEmpty ? "" : ",") + strRest);
        return;
    }

    if (strEvent == "load") {
        return; // the parent has shown the load once for all boards
    } else if (strEvent == "progress") {
        screen.Progress(child.strPrefix + strText);
        return;
    } else if (strEvent == "answer") {
        const std::string strBy = event.Text("by");
        screen.Line(child.strPrefix + "answered " + (event.Text("answer") == "yes" ? "Yes" : "No") +
                        (strBy.empty() ? "" : " (" + strBy + ")"),
                    true);
        return;
    } else if (strEvent == "result") {
        // As one board: a failure's reason on standard error; success has
        // been shown by the board's message.
        if (event.Number("status", 0) != EXIT_OK)
            screen.Line(child.strPrefix + strText, true);
        return;
    } else if (strEvent == "verify" && strText.empty()) {
        const int nMatch = event.Truth("match");
        if (nMatch < 0)
            return;
        char szFacts[64];
        std::snprintf(szFacts, sizeof szFacts, "size 0x%06llX CRC 0x%04llX",
                      static_cast<unsigned long long>(event.Number("size", 0)),
                      static_cast<unsigned long long>(event.Number("crc", 0)));
        screen.Line(child.strPrefix + (nMatch ? "Verified" : "Verify failed") + ": the board holds " + szFacts, false);
        return;
    }
    // Messages, questions and any other event with a text: a line each.
    size_t nStart = 0;
    while (!strText.empty() && nStart <= strText.size()) {
        const size_t nEnd = std::min(strText.find('\n', nStart), strText.size());
        screen.Line(child.strPrefix + strText.substr(nStart, nEnd - nStart), false);
        nStart = nEnd + 1;
    }
}

bool StartChild(Child& child, const std::vector<std::string>& args)
{
    int anOut[2], anErr[2];
    if (pipe2(anOut, O_CLOEXEC) != 0)
        return false;
    if (pipe2(anErr, O_CLOEXEC) != 0) {
        close(anOut[0]), close(anOut[1]);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    std::fflush(stdout);
    std::fflush(stderr);
    child.start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // A parent that dies, however it dies, stops its boards: the child's
        // SIGTERM does what STOP does.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(EXIT_INTERRUPTED);
        // Ctrl-C on the terminal reaches the parent alone, which passes it
        // on once each child can take it as a stop.
        setpgid(0, 0);
        const int fdNull = open("/dev/null", O_RDONLY);
        if (fdNull >= 0)
            dup2(fdNull, STDIN_FILENO);
        dup2(anOut[1], STDOUT_FILENO);
        dup2(anErr[1], STDERR_FILENO);
        execv("/proc/self/exe", argv.data());
        const char szText[] = "cannot run /proc/self/exe\n";
        [[maybe_unused]] const ssize_t nWritten = write(STDERR_FILENO, szText, sizeof szText - 1);
        _exit(127);
    }
    close(anOut[1]);
    close(anErr[1]);
    if (pid < 0) {
        close(anOut[0]), close(anErr[0]);
        return false;
    }
    child.pid = pid;
    child.fdOut = anOut[0];
    child.fdErr = anErr[0];
    return true;
}

// Reads what a pipe holds; complete lines go to onLine. False at its end.
template <typename OnLine> bool ReadLines(int fd, std::string& strPending, OnLine onLine)
{
    char buffer[65536];
    const ssize_t nRead = read(fd, buffer, sizeof buffer);
    if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (nRead <= 0) {
        if (!strPending.empty())
            onLine(std::exchange(strPending, std::string()));
        return false;
    }
    strPending.append(buffer, static_cast<size_t>(nRead));
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = strPending.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
        onLine(strPending.substr(nStart, nEnd - nStart));
    strPending.erase(0, nStart);
    return true;
}

std::string Seconds(const Child& child)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.2f", std::chrono::duration<double>(child.end - child.start).count());
    return szText;
}

const char* VerifiedText(int nVerified) { return nVerified < 0 ? "-" : (nVerified ? "yes" : "no"); }

void PrintTable(const std::vector<Child>& children)
{
    std::vector<std::vector<std::string>> rows{{"board", "result", "status", "seconds", "verified"}};
    for (const Child& child : children)
        rows.push_back({child.board.strAddress, child.strResult, std::to_string(child.nStatus), Seconds(child),
                        VerifiedText(child.nVerified)});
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

void PrintSummaryJson(const std::vector<Child>& children, int nStatus)
{
    std::string strLine = "{\"event\":\"summary\",\"status\":" + std::to_string(nStatus) + ",\"boards\":[";
    for (size_t i = 0; i < children.size(); ++i) {
        const Child& child = children[i];
        strLine += std::string(i ? "," : "") + "{\"board\":" + JsonString(child.board.strAddress) +
                   ",\"status\":" + std::to_string(child.nStatus) + ",\"text\":" + JsonString(child.strResult) +
                   ",\"seconds\":" + Seconds(child) + ",\"verified\":" +
                   (child.nVerified < 0 ? "null" : (child.nVerified ? "true" : "false")) + "}";
    }
    OutLine(strLine + "]}");
}

// A file that no board could take starts none: its reason is the same for all.
bool ImageRefused(const FlashOptions& options)
{
    const LoadReport report = LoadImageFile(options.strFile, options.strDevice);
    const bool bLoaded = report.result == LOAD_OK;
    const bool bRefused = bLoaded && HasLoadProblems(report.stats) && !options.bForce;
    if (bLoaded && !bRefused) {
        if (!options.bJson) {
            OutLine(report.strText);
            PrintLoadWarnings(report.stats);
        }
        return false;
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
    return true;
}

} // namespace

int RunGangFlash(const FlashOptions& options, const std::vector<BoardLink>& boards, int argc, char** argv)
{
    if (ImageRefused(options))
        return EXIT_USAGE;

    std::vector<Child> children(boards.size());
    for (size_t i = 0; i < boards.size(); ++i) {
        children[i].board = boards[i];
        children[i].strPrefix = "[" + boards[i].strAddress + "] ";
    }
    CGangScreen screen(children, !options.bJson && StreamIsTerminal(StdStream::Out));
    for (Child& child : children) {
        if (!StartChild(child, ChildArguments(argc, argv, child.board))) {
            child.bReaped = true;
            child.nStatus = EXIT_LINK_FAILED;
            child.strResult = std::string("cannot start its run: ") + std::strerror(errno);
            child.end = child.start;
            screen.Line(child.strPrefix + child.strResult, true);
        }
    }

    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<Child*, bool>> owners; // the child, and whether the pipe is its stdout
        for (Child& child : children) {
            if (StopRequested() && child.bReady && !child.bSignalled && !child.bReaped) {
                kill(child.pid, SIGINT);
                child.bSignalled = true;
            }
            if (child.fdOut >= 0)
                fds.push_back({child.fdOut, POLLIN, 0}), owners.emplace_back(&child, true);
            if (child.fdErr >= 0)
                fds.push_back({child.fdErr, POLLIN, 0}), owners.emplace_back(&child, false);
        }
        // Each child whose pipes have both ended has ended, or is about to.
        for (Child& child : children) {
            if (child.bReaped || child.fdOut >= 0 || child.fdErr >= 0)
                continue;
            int nWait = 0;
            while (waitpid(child.pid, &nWait, 0) < 0 && errno == EINTR) {
            }
            child.end = Clock::now();
            child.bReaped = true;
            child.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : 128 + WTERMSIG(nWait);
            if (child.strResult.empty())
                child.strResult = WIFSIGNALED(nWait) ? "ended by signal " + std::to_string(WTERMSIG(nWait))
                                                     : "ended without a result";
        }
        if (fds.empty())
            break;
        // The bound only lets an interrupt be passed on to a child that has
        // just become able to take it.
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Child& child = *owners[i].first;
            const bool bOut = owners[i].second;
            const bool bOpen =
                bOut ? ReadLines(fds[i].fd, child.strOutPending,
                                 [&](const std::string& strLine) { OnChildEvent(child, strLine, options.bJson, screen); })
                     : ReadLines(fds[i].fd, child.strErrPending,
                                 [&](const std::string& strLine) { screen.Line(child.strPrefix + strLine, true); });
            if (!bOpen) {
                close(fds[i].fd);
                (bOut ? child.fdOut : child.fdErr) = -1;
            }
        }
    }

    int nStatus = EXIT_OK;
    for (const Child& child : children) {
        if (child.nStatus != EXIT_OK) {
            nStatus = child.nStatus;
            break;
        }
    }
    if (StopRequested())
        nStatus = EXIT_INTERRUPTED;
    if (options.bJson)
        PrintSummaryJson(children, nStatus);
    else
        PrintTable(children);
    return nStatus;
}

#else

int RunGangFlash(const FlashOptions&, const std::vector<BoardLink>&, int, char**)
{
    ErrLine("several boards in one flash are not available on Windows yet; flash one board a command");
    return EXIT_USAGE;
}

#endif

} // namespace cli
