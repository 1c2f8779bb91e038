#include "tools/board/BoardServer.h"

#include "tools/board/LinkFaults.h"
#include "tools/board/ReplyFraming.h"
#include "tools/board/RequestParser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace board {

namespace {

using Clock = std::chrono::steady_clock;

// 10 bits a byte at 115200 baud: start, 8 data, stop.
constexpr auto BYTE_WIRE_TIME = std::chrono::nanoseconds(10'000'000'000LL / 115200);
// Pieces written at their wire time: about a millisecond each.
constexpr size_t PACED_CHUNK = 11;
// A partial RTU frame that sees no byte for this long will not be completed.
constexpr uint64_t RTU_SILENCE_MS = 50;
// Longest wait in one pass, so that signals and exit times are seen promptly.
constexpr int MAX_POLL_MS = 50;
// A peer that takes no bytes for this long loses the rest of the frame.
constexpr int WRITE_STALL_MS = 1000;
// On exit the board waits this long after its last reply, or until the
// client closes, before it closes the pseudo-terminal.
constexpr uint64_t PTY_LINGER_MS = 500;
// Closing a socket that still holds unread requests resets the connection
// and can take the last reply with it: the board half-closes and reads to
// the end first, for at most this long.
constexpr int TCP_CLOSE_DRAIN_MS = 200;

void SleepMs(uint32_t nMs, const std::atomic<int>& bStop)
{
    const auto end = Clock::now() + std::chrono::milliseconds(nMs);
    while (!bStop && Clock::now() < end)
        std::this_thread::sleep_for(std::min<Clock::duration>(end - Clock::now(), std::chrono::milliseconds(20)));
}

// Writes bytes to a serial end or a socket, pacing and cutting them as asked.
class WireWriter {
public:
    WireWriter(bool bSocket, bool bPace, const std::atomic<int>& bStop)
        : m_bSocket(bSocket), m_bPace(bPace), m_bStop(bStop)
    {
    }

    bool Send(int fd, const uint8_t* pFrame, size_t nFrame, const SendPlan& plan)
    {
        if (plan.nDelayMs)
            SleepMs(plan.nDelayMs, m_bStop);
        const size_t nPiece = plan.nPieceBytes ? plan.nPieceBytes : nFrame;
        for (size_t nSent = 0; nSent < nFrame; nSent += nPiece) {
            if (nSent > 0 && plan.nGapMs)
                SleepMs(plan.nGapMs, m_bStop);
            const size_t n = std::min(nPiece, nFrame - nSent);
            if (!(m_bPace ? WritePaced(fd, pFrame + nSent, n) : WriteAll(fd, pFrame + nSent, n)))
                return false;
        }
        return true;
    }

    // Holds received bytes back until the wire would have delivered them.
    void PaceReceived(size_t nCount)
    {
        if (!m_bPace)
            return;
        m_rxFreeAt = std::max(m_rxFreeAt, Clock::now()) + nCount * BYTE_WIRE_TIME;
        std::this_thread::sleep_until(m_rxFreeAt);
    }

private:
    bool WritePaced(int fd, const uint8_t* pData, size_t nCount)
    {
        auto due = Clock::now();
        for (size_t nDone = 0; nDone < nCount;) {
            const size_t n = std::min(PACED_CHUNK, nCount - nDone);
            due += n * BYTE_WIRE_TIME;
            std::this_thread::sleep_until(due);
            if (!WriteAll(fd, pData + nDone, n))
                return false;
            nDone += n;
        }
        return true;
    }

    bool WriteAll(int fd, const uint8_t* pData, size_t nCount)
    {
        while (nCount > 0) {
            // The socket blocks on receive only: a send never waits here but in the poll below.
            const ssize_t n =
                m_bSocket ? ::send(fd, pData, nCount, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, pData, nCount);
            if (n > 0) {
                pData += n;
                nCount -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, WRITE_STALL_MS) > 0 && (p.revents & POLLOUT))
                    continue;
            }
            return false;
        }
        return true;
    }

    bool m_bSocket;
    bool m_bPace;
    const std::atomic<int>& m_bStop;
    Clock::time_point m_rxFreeAt{};
};

// What both links share: handling one request and sending its reply.
class Session {
public:
    Session(const BoardOptions& options, BoardModel& model, BoardStats& stats, bool bTcp,
            const std::atomic<int>& bStop)
        : m_options(options), m_model(model), m_stats(stats), m_faults(options.faults, stats), m_bTcp(bTcp),
          m_writer(bTcp, options.bPace, bStop), m_bStop(bStop), m_startMs(BoardNowMs())
    {
    }

    bool ShouldExit() const
    {
        if (m_bStop)
            return true;
        if (m_options.nExitAfterFrames && m_nFrames >= m_options.nExitAfterFrames)
            return true;
        return m_options.dExitAfterSeconds > 0 &&
               static_cast<double>(BoardNowMs() - m_startMs) >= m_options.dExitAfterSeconds * 1000.0;
    }

    int PollTimeoutMs() const
    {
        int nTimeout = MAX_POLL_MS;
        if (m_options.dExitAfterSeconds > 0) {
            const double dLeft = m_options.dExitAfterSeconds * 1000.0 - static_cast<double>(BoardNowMs() - m_startMs);
            nTimeout = std::min(nTimeout, std::max(0, static_cast<int>(dLeft) + 1));
        }
        const int64_t nBoot = m_model.MsUntilBootRequest(BoardNowMs());
        if (nBoot >= 0)
            nTimeout = std::min<int64_t>(nTimeout, nBoot);
        return nTimeout;
    }

    // Handles one request; returns false when the reply could not be written.
    bool Serve(int fd, const Request& request)
    {
        ++m_stats.requests[request.pUnit[1]];
        ++m_nFrames;
        ++m_nFramesOnConnection;
        ReplyUnit reply;
        if (!m_model.Handle(request.pUnit, request.nUnit, BoardNowMs(), reply))
            return true;
        // The unit identifier goes back as it came (on serial only unit 1 gets here).
        reply.bytes[0] = request.pUnit[0];
        return SendUnit(fd, reply, request.wTransactionId);
    }

    bool SendBootRequestIfDue(int fd)
    {
        ReplyUnit reply;
        if (!m_model.BootRequestDue(BoardNowMs(), reply))
            return true;
        return SendUnit(fd, reply, 0);
    }

    bool CloseAfterThisRequest() { return m_bTcp && m_faults.CloseConnectionAfter(m_nFramesOnConnection); }
    bool FrameLimitReached() const { return m_options.nExitAfterFrames && m_nFrames >= m_options.nExitAfterFrames; }
    void OnConnection()
    {
        ++m_stats.nConnections;
        m_nFramesOnConnection = 0;
        m_model.OnLinkOpened(BoardNowMs());
    }
    void OnDisconnection() { m_model.OnLinkClosed(); }
    WireWriter& Writer() { return m_writer; }
    uint64_t LastSendMs() const { return m_nLastSendMs; }

private:
    bool SendUnit(int fd, const ReplyUnit& reply, uint16_t wTransactionId)
    {
        uint8_t frame[MAX_REPLY_UNIT + MBAP_HEADER];
        const size_t nFrame = m_bTcp ? FrameTcpReply(wTransactionId, reply.bytes, reply.nLength, frame)
                                     : FrameRtuReply(reply.bytes, reply.nLength, frame);
        const SendPlan plan = m_faults.NextReply(frame, nFrame, m_bTcp);
        if (plan.bDrop)
            return true;
        // A late reply comes as it went the first time, in one piece.
        if (plan.pStale && !m_writer.Send(fd, plan.pStale, plan.nStale, SendPlan{}))
            return false;
        if (!m_writer.Send(fd, frame, plan.nSendBytes, plan))
            return false;
        ++m_stats.nReplies;
        m_nLastSendMs = BoardNowMs();
        return true;
    }

    const BoardOptions& m_options;
    BoardModel& m_model;
    BoardStats& m_stats;
    LinkFaults m_faults;
    bool m_bTcp;
    WireWriter m_writer;
    const std::atomic<int>& m_bStop;
    uint64_t m_startMs;
    uint64_t m_nFrames = 0;
    uint64_t m_nFramesOnConnection = 0;
    uint64_t m_nLastSendMs = 0;
};

void PrintFirstLine(const std::string& sLine)
{
    std::fputs(sLine.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool SetRaw115200(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Who holds the other end of the board's pseudo-terminal. The board keeps
// that end open itself, so that it can undo what a client leaves behind (the
// tool makes the port exclusive, which would keep the next client out) and
// drop replies nobody read; inotify tells it when others open and close it.
class PtyPeerWatch {
public:
    ~PtyPeerWatch()
    {
        if (m_fdWatch >= 0)
            ::close(m_fdWatch);
        if (m_fdOwnEnd >= 0)
            ::close(m_fdOwnEnd);
    }

    bool Start(const char* szPath)
    {
        m_fdOwnEnd = ::open(szPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        m_fdWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_fdOwnEnd >= 0 && m_fdWatch >= 0 && ::inotify_add_watch(m_fdWatch, szPath, IN_OPEN | IN_CLOSE) >= 0;
    }

    int WatchFd() const { return m_fdWatch; }

    // Takes the pending events; true while someone else holds the end open.
    bool PeerPresent()
    {
        alignas(inotify_event) char buff[4096];
        for (;;) {
            const ssize_t n = ::read(m_fdWatch, buff, sizeof buff);
            if (n <= 0)
                break;
            for (ssize_t nAt = 0; nAt < n;) {
                const auto* pEvent = reinterpret_cast<const inotify_event*>(buff + nAt);
                if (pEvent->mask & IN_OPEN)
                    ++m_nOpen;
                if ((pEvent->mask & IN_CLOSE) && m_nOpen > 0) {
                    --m_nOpen;
                    m_bSomeoneLeft = true;
                }
                nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            }
        }
        return m_nOpen > 0;
    }

    // True once after a client closed the end, however briefly it held it.
    bool TakeDeparture() { return std::exchange(m_bSomeoneLeft, false); }

    // The last client has gone: its exclusive claim and the replies it did
    // not read go with it.
    void ClearAfterPeer(int fdMaster)
    {
        ::ioctl(m_fdOwnEnd, TIOCNXCL);
        tcflush(m_fdOwnEnd, TCIFLUSH);
        tcflush(fdMaster, TCIFLUSH);
    }

private:
    int m_fdOwnEnd = -1;
    int m_fdWatch = -1;
    int m_nOpen = 0;
    bool m_bSomeoneLeft = false;
};

int OpenSerialEnd(const BoardOptions& options, std::string& sPath, PtyPeerWatch& watch)
{
    if (options.eLink == LinkKind::SerialDevice) {
        sPath = options.sDevice;
        const int fd = ::open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "quillmark-board: cannot open %s: %s\n", sPath.c_str(), std::strerror(errno));
            return -1;
        }
        if (!SetRaw115200(fd)) {
            std::fprintf(stderr, "quillmark-board: %s is not a serial device: %s\n", sPath.c_str(),
                         std::strerror(errno));
            ::close(fd);
            return -1;
        }
        tcflush(fd, TCIOFLUSH);
        return fd;
    }
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const char* szName = fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0 ? ptsname(fd) : nullptr;
    // Settings made through the master apply to the other end.
    if (!szName || !SetRaw115200(fd) || !watch.Start(szName)) {
        std::fprintf(stderr, "quillmark-board: cannot set up a pseudo-terminal: %s\n", std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    sPath = szName;
    return fd;
}

int RunSerial(const BoardOptions& options, BoardModel& model, BoardStats& stats,
              const std::atomic<int>& bStop)
{
    std::string sPath;
    PtyPeerWatch watch;
    const int fd = OpenSerialEnd(options, sPath, watch);
    if (fd < 0)
        return 2;
    const bool bPty = options.eLink == LinkKind::Pty;
    PrintFirstLine("serial: " + sPath);

    Session session(options, model, stats, false, bStop);
    RtuRequestParser parser;
    bool bConnected = false;
    uint64_t nLastByteMs = 0;
    uint8_t buff[4096];

    auto serve = [&](const Request& request) {
        session.Serve(fd, request);
        return !session.FrameLimitReached();
    };

    while (!session.ShouldExit()) {
        const bool bPeer = !bPty || watch.PeerPresent();
        if (bPty && watch.TakeDeparture() && !bPeer)
            watch.ClearAfterPeer(fd);
        if (bPeer != bConnected) {
            bConnected = bPeer;
            parser.Reset();
            if (bConnected)
                session.OnConnection();
            else
                session.OnDisconnection();
        }
        if (bConnected)
            session.SendBootRequestIfDue(fd);

        int nTimeout = session.PollTimeoutMs();
        if (parser.Held() > 0) {
            const uint64_t nQuietFor = BoardNowMs() - nLastByteMs;
            nTimeout = std::min<int>(nTimeout, nQuietFor >= RTU_SILENCE_MS ? 0 : RTU_SILENCE_MS - nQuietFor);
        }
        // Without a client only the watch is of interest.
        pollfd p[2] = {{bConnected ? fd : -1, POLLIN, 0}, {bPty ? watch.WatchFd() : -1, POLLIN, 0}};
        const int nReady = ::poll(p, 2, nTimeout);
        if (nReady < 0 && errno != EINTR)
            break;
        if (nReady > 0 && (p[0].revents & POLLIN)) {
            const ssize_t n = ::read(fd, buff, sizeof buff);
            if (n > 0) {
                nLastByteMs = BoardNowMs();
                session.Writer().PaceReceived(static_cast<size_t>(n));
                bool bGoOn = true;
                for (size_t nFed = 0; nFed < static_cast<size_t>(n) && bGoOn;) {
                    nFed += parser.Push(buff + nFed, static_cast<size_t>(n) - nFed);
                    Request request;
                    while (bGoOn && parser.Next(request))
                        bGoOn = serve(request);
                }
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "quillmark-board: reading %s: %s\n", sPath.c_str(), std::strerror(errno));
                break;
            }
            continue;
        }
        if (parser.Held() > 0 && BoardNowMs() - nLastByteMs >= RTU_SILENCE_MS) {
            Request request;
            bool bGoOn = true;
            while (bGoOn && parser.NextAfterSilence(request))
                bGoOn = serve(request);
            parser.Reset(); // what is left can never complete
        }
    }
    // Closing the master throws away what the client has not read yet.
    while (bPty && watch.PeerPresent() && BoardNowMs() - session.LastSendMs() < PTY_LINGER_MS)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stats.nBadCrc = parser.nBadCrc;
    stats.nSkippedBytes = parser.nSkippedBytes;
    ::close(fd);
    return 0;
}

// Takes what a client has sent, waiting at most nTimeoutMs for it, in one
// call: the client's socket blocks on receive with the wait as its receive
// time-out, so a request that is already there costs no poll first. The
// time-out last set is kept in nSetMs (-1 before the first), so that it is
// set again only when the wait changes. Returns as recv does; a wait that
// ran out gives -1 with EAGAIN.
ssize_t ReceiveWithin(int fd, uint8_t* pBuffer, size_t nCapacity, int nTimeoutMs, int& nSetMs)
{
    // A zero time-out would mean no limit at all: that wait only looks.
    if (nTimeoutMs <= 0)
        return ::recv(fd, pBuffer, nCapacity, MSG_DONTWAIT);
    if (nTimeoutMs != nSetMs) {
        const timeval limit{nTimeoutMs / 1000, (nTimeoutMs % 1000) * 1000};
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
            // Without a limit the loop could not honour its exit times: poll instead.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, nTimeoutMs) <= 0) {
                errno = EAGAIN;
                return -1;
            }
            return ::recv(fd, pBuffer, nCapacity, MSG_DONTWAIT);
        }
        nSetMs = nTimeoutMs;
    }
    return ::recv(fd, pBuffer, nCapacity, 0);
}

std::string SuggestPort(uint16_t nPort)
{
    return std::to_string(nPort == 502 ? 1502 : nPort == 65535 ? 1502 : nPort + 1);
}

int RunTcp(const BoardOptions& options, BoardModel& model, BoardStats& stats, const std::atomic<int>& bStop)
{
    const std::string sWhere = options.sTcpAddress + ":" + std::to_string(options.nTcpPort);
    const int fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.nTcpPort);
    inet_pton(AF_INET, options.sTcpAddress.c_str(), &address.sin_addr);
    const int nOne = 1;
    if (fdListen < 0 || ::setsockopt(fdListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne) != 0 ||
        ::bind(fdListen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fdListen, 8) != 0) {
        const int nError = errno;
        std::fprintf(stderr,
                     "quillmark-board: cannot listen on %s: %s.\n"
                     "Another program may hold that port%s; try another one, for example --tcp %s:%s "
                     "(or port 0 for any free port).\n",
                     sWhere.c_str(), std::strerror(nError),
                     options.nTcpPort < 1024 ? ", or ports below 1024 may need privileges" : "",
                     options.sTcpAddress.c_str(), SuggestPort(options.nTcpPort).c_str());
        if (fdListen >= 0)
            ::close(fdListen);
        return 2;
    }
    socklen_t nLength = sizeof address;
    ::getsockname(fdListen, reinterpret_cast<sockaddr*>(&address), &nLength);
    PrintFirstLine("tcp: " + options.sTcpAddress + ":" + std::to_string(ntohs(address.sin_port)));

    Session session(options, model, stats, true, bStop);
    TcpRequestParser parser;
    int fdClient = -1;
    int nReceiveTimeoutMs = -1; // the client socket's receive time-out, as ReceiveWithin set it
    uint8_t buff[4096];

    auto closeClient = [&]() {
        ::shutdown(fdClient, SHUT_WR);
        const auto drainEnd = Clock::now() + std::chrono::milliseconds(TCP_CLOSE_DRAIN_MS);
        while (Clock::now() < drainEnd) {
            pollfd p{fdClient, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fdClient, buff, sizeof buff, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
        ::close(fdClient);
        fdClient = -1;
        session.OnDisconnection();
    };

    while (!session.ShouldExit()) {
        if (fdClient < 0) {
            pollfd p{fdListen, POLLIN, 0};
            if (::poll(&p, 1, session.PollTimeoutMs()) <= 0)
                continue;
            // Blocking, for ReceiveWithin; every other call on it says MSG_DONTWAIT.
            fdClient = ::accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fdClient < 0)
                continue;
            ::setsockopt(fdClient, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
            nReceiveTimeoutMs = -1;
            parser.Reset();
            session.OnConnection();
            continue;
        }
        const ssize_t n = ReceiveWithin(fdClient, buff, sizeof buff, session.PollTimeoutMs(), nReceiveTimeoutMs);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0) {
            closeClient();
            continue;
        }
        bool bOpen = true;
        for (size_t nFed = 0; nFed < static_cast<size_t>(n) && bOpen;) {
            nFed += parser.Push(buff + nFed, static_cast<size_t>(n) - nFed);
            Request request;
            while (bOpen && parser.Next(request)) {
                if (!session.Serve(fdClient, request) || session.CloseAfterThisRequest() ||
                    session.FrameLimitReached())
                    bOpen = false;
            }
            if (parser.Broken()) {
                ++stats.nBrokenStreams;
                bOpen = false;
            }
        }
        if (!bOpen)
            closeClient();
    }
    if (fdClient >= 0)
        closeClient();
    ::close(fdListen);
    return 0;
}

} // namespace

uint64_t BoardNowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

int RunBoardServer(const BoardOptions& options, BoardModel& model, BoardStats& stats,
                   const std::atomic<int>& bStop)
{
    return options.eLink == LinkKind::Tcp ? RunTcp(options, model, stats, bStop)
                                          : RunSerial(options, model, stats, bStop);
}

} // namespace board
