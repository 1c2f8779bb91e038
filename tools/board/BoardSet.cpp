#include "tools/board/BoardSet.h"

#include "tools/board/BoardServer.h"
#include "tools/board/FirmwareFile.h"
#include "tools/board/LinkFaults.h"
#include "tools/board/ReplyFraming.h"
#include "tools/board/RequestParser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace board {

namespace {

// The same limits as the single board's server, so that a board of a set
// behaves as one alone.
constexpr int MAX_WAIT_MS = 50;                     // longest wait, so that signals and exit times are seen
constexpr int64_t WRITE_STALL_NS = 1'000'000'000;   // a peer that takes no bytes this long loses the reply
constexpr int64_t CLOSE_DRAIN_NS = 200'000'000;     // reading to the end of a closing connection
constexpr int64_t NS_PER_MS = 1'000'000;
constexpr size_t MAX_TCP_REPLY = MAX_REPLY_UNIT + MBAP_HEADER;
constexpr int MAX_EVENTS = 64;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The exchange's own faults, which --faulty-boards keeps off the other boards.
BoardConfig WithoutFaults(BoardConfig config)
{
    config.nResendBlock = 0;
    config.bRejectDownload = false;
    config.nNameVerdict = -1;
    config.bCorruptAfterEnd = false;
    return config;
}

bool TakesFaults(const BoardOptions& options, uint32_t nIndex)
{
    const auto& list = options.faultyBoards;
    return list.empty() || std::find(list.begin(), list.end(), nIndex + 1) != list.end();
}

uint64_t EventData(uint32_t nIndex, bool bClient) { return uint64_t{nIndex} << 1 | (bClient ? 1 : 0); }

} // namespace

// One board of the set and the one connection it serves at a time.
struct SetBoard {
    SetBoard(uint32_t nBoardIndex, const BoardConfig& config, const LinkFaultConfig& faultConfig)
        : nIndex(nBoardIndex), model(config, stats, BoardNowMs()), faults(faultConfig, stats)
    {
    }

    enum class State { Listening, Open, Draining, Ended };

    uint32_t nIndex;
    BoardStats stats;
    BoardModel model;
    LinkFaults faults;
    TcpRequestParser parser;
    State eState = State::Listening;
    int fdListen = -1;
    int fdClient = -1;
    uint16_t nPort = 0;
    uint32_t nInterest = 0; // what the client socket is registered for
    uint64_t nFrames = 0;
    uint64_t nFramesOnConnection = 0;

    // Bytes received and not yet given to the parser: they wait while a reply does.
    uint8_t in[4096];
    size_t nIn = 0;
    size_t nInAt = 0;

    // The reply on its way: a stale copy of the previous one, if any, then
    // the part of this one that goes out, in pieces when it is split.
    uint8_t out[2 * MAX_TCP_REPLY];
    size_t nOut = 0;       // 0: none on its way
    size_t nOutSent = 0;
    size_t nStale = 0;     // bytes of the stale copy at the start
    size_t nPiece = 0;     // bytes of one piece of the reply
    size_t nPieceEnd = 0;  // where the piece being sent ends
    int64_t nDelayNs = 0;
    int64_t nGapNs = 0;
    int64_t nDueNs = 0;    // the next piece goes no earlier
    bool bWaitingWritable = false;

    bool bTimer = false;
    int64_t nTimerNs = 0;  // the next piece's time, a write's stall limit or a close's drain limit
};

BoardSet::BoardSet(const BoardOptions& options) : m_options(options) {}

BoardSet::~BoardSet()
{
    for (auto& b : m_boards) {
        if (b->fdClient >= 0)
            ::close(b->fdClient);
        if (b->fdListen >= 0)
            ::close(b->fdListen);
    }
    if (m_fdEpoll >= 0)
        ::close(m_fdEpoll);
}

std::string BoardSet::Address(uint32_t nIndex) const
{
    return m_options.sTcpAddress + ":" + std::to_string(m_boards[nIndex]->nPort);
}

const BoardStats& BoardSet::Stats(uint32_t nIndex) const { return m_boards[nIndex]->stats; }
const BoardModel& BoardSet::Model(uint32_t nIndex) const { return m_boards[nIndex]->model; }

bool BoardSet::Open(std::string& error)
{
    m_fdEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_fdEpoll < 0) {
        error = std::string("cannot create the event loop: ") + std::strerror(errno);
        return false;
    }
    const int nOne = 1;
    for (uint32_t i = 0; i < m_options.nBoards; ++i) {
        const bool bFaulty = TakesFaults(m_options, i);
        m_boards.push_back(std::make_unique<SetBoard>(i, bFaulty ? m_options.board : WithoutFaults(m_options.board),
                                                      bFaulty ? m_options.faults : LinkFaultConfig{}));
        SetBoard& b = *m_boards.back();
        if (!m_options.sFirmware.empty() &&
            !LoadHeldFirmware(m_options.sFirmware, m_options.dwFirmwareBase, b.model, error))
            return false;

        const uint16_t nPort = m_options.nTcpPort ? static_cast<uint16_t>(m_options.nTcpPort + i) : 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        inet_pton(AF_INET, m_options.sTcpAddress.c_str(), &address.sin_addr);
        // Non-blocking: a connection that went away before it was taken must not hold up the others.
        b.fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (b.fdListen < 0 || ::setsockopt(b.fdListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne) != 0 ||
            ::bind(b.fdListen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(b.fdListen, 8) != 0) {
            error = "cannot listen on " + m_options.sTcpAddress + ":" + std::to_string(nPort) + " for board " +
                    std::to_string(i + 1) + ": " + std::strerror(errno) +
                    ".\nAnother program may hold that port; try other ones (or port 0 for free ones).";
            return false;
        }
        socklen_t nLength = sizeof address;
        ::getsockname(b.fdListen, reinterpret_cast<sockaddr*>(&address), &nLength);
        b.nPort = ntohs(address.sin_port);
        epoll_event event{EPOLLIN, {}};
        event.data.u64 = EventData(i, false);
        if (::epoll_ctl(m_fdEpoll, EPOLL_CTL_ADD, b.fdListen, &event) != 0) {
            error = std::string("cannot watch a listening socket: ") + std::strerror(errno);
            return false;
        }
    }
    m_nLive = Count();
    return true;
}

void BoardSet::Run(const std::atomic<int>& bStop)
{
    const int64_t nStartNs = NowNs();
    const int64_t nEndNs = m_options.dExitAfterSeconds > 0
                               ? nStartNs + static_cast<int64_t>(m_options.dExitAfterSeconds * 1e9)
                               : INT64_MAX;
    epoll_event events[MAX_EVENTS];
    auto serveOnce = [&](int64_t nLimitNs) {
        const int nReady = ::epoll_wait(m_fdEpoll, events, MAX_EVENTS, WaitMs(NowNs(), nLimitNs));
        for (int i = 0; i < nReady; ++i)
            OnEvent(static_cast<uint32_t>(events[i].data.u64 >> 1), (events[i].data.u64 & 1) != 0,
                    events[i].events);
        if (m_nTimers == 0)
            return;
        const int64_t nNowNs = NowNs();
        for (auto& b : m_boards)
            if (b->bTimer && b->nTimerNs <= nNowNs) {
                ClearTimer(*b);
                OnTimer(*b);
            }
    };

    while (!bStop && m_nLive > 0 && NowNs() < nEndNs)
        serveOnce(nEndNs);

    // Ending: what is left of a reply goes at once, as the single board's
    // interrupted wait lets it; then each connection is read to its end.
    m_bEnding = true;
    for (auto& b : m_boards) {
        // A connection waiting to be taken would wake every wait of the drain below.
        if (b->eState == SetBoard::State::Listening)
            ::epoll_ctl(m_fdEpoll, EPOLL_CTL_DEL, b->fdListen, nullptr);
        if (b->eState == SetBoard::State::Open && b->nOut) {
            b->nDueNs = 0;
            b->nDelayNs = b->nGapNs = 0;
            if (PumpReply(*b) == Pump::Done) {
                ++b->stats.nReplies;
                b->nOut = 0;
            }
        }
        if (b->eState == SetBoard::State::Open)
            Close(*b, false);
    }
    const int64_t nDrainEndNs = NowNs() + CLOSE_DRAIN_NS;
    while (m_nDraining > 0 && NowNs() < nDrainEndNs)
        serveOnce(nDrainEndNs);
    for (auto& b : m_boards) {
        if (b->eState == SetBoard::State::Draining)
            FinishClose(*b);
        if (b->fdListen >= 0) {
            ::close(b->fdListen);
            b->fdListen = -1;
        }
    }
}

int BoardSet::WaitMs(int64_t nNowNs, int64_t nLimitNs) const
{
    int64_t nUntilNs = std::min(nLimitNs, nNowNs + MAX_WAIT_MS * NS_PER_MS);
    if (m_nTimers > 0)
        for (const auto& b : m_boards)
            if (b->bTimer)
                nUntilNs = std::min(nUntilNs, b->nTimerNs);
    // Rounded up: a wait that ends early would only come round again.
    return nUntilNs <= nNowNs ? 0 : static_cast<int>((nUntilNs - nNowNs + NS_PER_MS - 1) / NS_PER_MS);
}

void BoardSet::OnEvent(uint32_t nIndex, bool bClient, uint32_t nEvents)
{
    SetBoard& b = *m_boards[nIndex];
    if (!bClient) {
        if (b.eState == SetBoard::State::Listening && !m_bEnding)
            Accept(b);
        return;
    }
    if (b.fdClient < 0)
        return;
    if (b.eState == SetBoard::State::Draining) {
        // What still comes is read and thrown away until the peer's end.
        for (;;) {
            const ssize_t n = ::recv(b.fdClient, b.in, sizeof b.in, MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                FinishClose(b);
            return;
        }
    }
    if (b.nOut) {
        if (nEvents & (EPOLLERR | EPOLLHUP))
            Close(b, true); // the reply can no longer go
        else if ((nEvents & EPOLLOUT) && FinishReply(b))
            ServeInput(b);
        return;
    }
    if (nEvents & (EPOLLIN | EPOLLERR | EPOLLHUP))
        Receive(b);
}

void BoardSet::OnTimer(SetBoard& b)
{
    if (b.eState == SetBoard::State::Draining) {
        FinishClose(b);
        return;
    }
    if (b.eState != SetBoard::State::Open || !b.nOut)
        return;
    if (b.bWaitingWritable) {
        Close(b, false); // the peer took nothing for too long: the rest of the reply is lost
        return;
    }
    if (FinishReply(b))
        ServeInput(b);
}

void BoardSet::Accept(SetBoard& b)
{
    const int fd = ::accept4(b.fdListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    const int nOne = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    // One connection after another, as the single board: the next waits in the backlog.
    ::epoll_ctl(m_fdEpoll, EPOLL_CTL_DEL, b.fdListen, nullptr);
    epoll_event event{EPOLLIN, {}};
    event.data.u64 = EventData(b.nIndex, true);
    if (::epoll_ctl(m_fdEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        event.data.u64 = EventData(b.nIndex, false);
        ::epoll_ctl(m_fdEpoll, EPOLL_CTL_ADD, b.fdListen, &event);
        return;
    }
    b.fdClient = fd;
    b.nInterest = EPOLLIN;
    b.eState = SetBoard::State::Open;
    b.nIn = b.nInAt = 0;
    b.nOut = 0;
    b.parser.Reset();
    ++b.stats.nConnections;
    b.nFramesOnConnection = 0;
    b.model.OnLinkOpened(BoardNowMs());
}

void BoardSet::Receive(SetBoard& b)
{
    const ssize_t n = ::recv(b.fdClient, b.in, sizeof b.in, MSG_DONTWAIT);
    if (n > 0) {
        b.nIn = static_cast<size_t>(n);
        b.nInAt = 0;
        ServeInput(b);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        Close(b, true);
    }
}

void BoardSet::ServeInput(SetBoard& b)
{
    for (;;) {
        Request request;
        while (b.parser.Next(request))
            if (!Serve(b, request.pUnit, request.nUnit, request.wTransactionId))
                return; // a reply waits, or the connection is closing
        if (b.parser.Broken()) {
            ++b.stats.nBrokenStreams;
            Close(b, false);
            return;
        }
        if (b.nInAt == b.nIn) {
            b.nIn = b.nInAt = 0;
            SetInterest(b, EPOLLIN);
            return;
        }
        b.nInAt += b.parser.Push(b.in + b.nInAt, b.nIn - b.nInAt);
    }
}

bool BoardSet::Serve(SetBoard& b, const uint8_t* pUnit, size_t nUnit, uint16_t wTransactionId)
{
    ++b.stats.requests[pUnit[1]];
    ++b.nFrames;
    ++b.nFramesOnConnection;
    ReplyUnit reply;
    if (b.model.Handle(pUnit, nUnit, BoardNowMs(), reply)) {
        // The unit identifier goes back as it came.
        reply.bytes[0] = pUnit[0];
        uint8_t frame[MAX_TCP_REPLY];
        const size_t nFrame = FrameTcpReply(wTransactionId, reply.bytes, reply.nLength, frame);
        const SendPlan plan = b.faults.NextReply(frame, nFrame, true);
        if (!plan.bDrop) {
            b.nStale = plan.pStale ? plan.nStale : 0;
            if (b.nStale)
                std::memcpy(b.out, plan.pStale, b.nStale);
            std::memcpy(b.out + b.nStale, frame, plan.nSendBytes);
            b.nOut = b.nStale + plan.nSendBytes;
            b.nOutSent = 0;
            // The stale copy goes first, whole and at once; the reply's first
            // piece after the delay.
            b.nPieceEnd = b.nStale;
            b.nPiece = plan.nPieceBytes ? plan.nPieceBytes : plan.nSendBytes;
            b.nDelayNs = int64_t{plan.nDelayMs} * NS_PER_MS;
            b.nGapNs = int64_t{plan.nGapMs} * NS_PER_MS;
            b.nDueNs = 0;
        }
    }
    return FinishReply(b);
}

bool BoardSet::FinishReply(SetBoard& b)
{
    if (b.nOut) {
        switch (PumpReply(b)) {
        case Pump::Waiting:
            return false;
        case Pump::Failed:
            Close(b, false);
            return false;
        case Pump::Done:
            ++b.stats.nReplies;
            b.nOut = 0;
            break;
        }
    }
    const bool bFrameLimit = m_options.nExitAfterFrames && b.nFrames >= m_options.nExitAfterFrames;
    if (b.faults.CloseConnectionAfter(b.nFramesOnConnection) || bFrameLimit) {
        Close(b, false);
        return false;
    }
    return true;
}

BoardSet::Pump BoardSet::PumpReply(SetBoard& b)
{
    for (;;) {
        if (b.nDueNs > 0) {
            const int64_t nNowNs = NowNs();
            if (nNowNs < b.nDueNs) {
                b.bWaitingWritable = false;
                SetInterest(b, 0);
                SetTimer(b, b.nDueNs);
                return Pump::Waiting;
            }
        }
        while (b.nOutSent < b.nPieceEnd) {
            const ssize_t n = ::send(b.fdClient, b.out + b.nOutSent, b.nPieceEnd - b.nOutSent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                b.nOutSent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                b.bWaitingWritable = true;
                SetInterest(b, EPOLLOUT);
                SetTimer(b, NowNs() + WRITE_STALL_NS);
                return Pump::Waiting;
            }
            return Pump::Failed;
        }
        b.bWaitingWritable = false;
        if (b.bTimer)
            ClearTimer(b);
        if (b.nOutSent == b.nOut)
            return Pump::Done;
        if (b.nPieceEnd == b.nStale) {
            // The reply itself begins, after its delay.
            b.nPieceEnd = std::min(b.nOut, b.nStale + b.nPiece);
            b.nDueNs = b.nDelayNs ? NowNs() + b.nDelayNs : 0;
        } else {
            b.nPieceEnd = std::min(b.nOut, b.nPieceEnd + b.nPiece);
            b.nDueNs = b.nGapNs ? NowNs() + b.nGapNs : 0;
        }
    }
}

void BoardSet::Close(SetBoard& b, bool bPeerGone)
{
    // Closing a socket that still holds unread requests resets the
    // connection and can take the last reply with it: the board half-closes
    // and reads to the end first, unless the peer has gone already.
    ::shutdown(b.fdClient, SHUT_WR);
    b.nOut = 0;
    b.nIn = b.nInAt = 0;
    if (b.bTimer)
        ClearTimer(b);
    b.eState = SetBoard::State::Draining;
    ++m_nDraining;
    if (bPeerGone) {
        FinishClose(b);
        return;
    }
    SetInterest(b, EPOLLIN);
    SetTimer(b, NowNs() + CLOSE_DRAIN_NS);
}

void BoardSet::FinishClose(SetBoard& b)
{
    if (b.bTimer)
        ClearTimer(b);
    ::close(b.fdClient); // which takes it out of the loop's interest
    b.fdClient = -1;
    b.nInterest = 0;
    --m_nDraining;
    b.model.OnLinkClosed();
    const bool bFrameLimit = m_options.nExitAfterFrames && b.nFrames >= m_options.nExitAfterFrames;
    if (bFrameLimit) {
        // As a single board exits: it takes no connection any more.
        ::close(b.fdListen);
        b.fdListen = -1;
        b.eState = SetBoard::State::Ended;
        --m_nLive;
        return;
    }
    b.eState = SetBoard::State::Listening;
    if (m_bEnding)
        return;
    epoll_event event{EPOLLIN, {}};
    event.data.u64 = EventData(b.nIndex, false);
    ::epoll_ctl(m_fdEpoll, EPOLL_CTL_ADD, b.fdListen, &event);
}

void BoardSet::SetInterest(SetBoard& b, uint32_t nEvents)
{
    if (b.nInterest == nEvents)
        return;
    epoll_event event{nEvents, {}};
    event.data.u64 = EventData(b.nIndex, true);
    ::epoll_ctl(m_fdEpoll, EPOLL_CTL_MOD, b.fdClient, &event);
    b.nInterest = nEvents;
}

void BoardSet::SetTimer(SetBoard& b, int64_t nDueNs)
{
    if (!b.bTimer)
        ++m_nTimers;
    b.bTimer = true;
    b.nTimerNs = nDueNs;
}

void BoardSet::ClearTimer(SetBoard& b)
{
    if (b.bTimer)
        --m_nTimers;
    b.bTimer = false;
}

} // namespace board
