// The TCP link against a listening socket on 127.0.0.1 that plays the board.
#include "LinkTestSupport.h"
#include "link/LANManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using linktest::Bytes;
using linktest::WaitUntil;

namespace {

constexpr uint32_t kLoopback = 0x7F000001; // 127.0.0.1, host order as the main window gives it

// Records what the link learns, so that a test can tell "not yet" from "never".
class CObservedLink : public CLANManager {
public:
    // One entry for each OnConnect call, holding its error code. While it is empty no attempt has
    // been reported, which is what the refused-connection test waits on.
    std::vector<int> connects;
    int nCloses = 0;

protected:
    // Both overrides record first and then forward to the base class, so the link under test still
    // does its own handling of the event.
    void OnConnect(int nErrorCode) override
    {
        connects.push_back(nErrorCode);
        CLANManager::OnConnect(nErrorCode);
    }
    void OnClose(int nErrorCode) override
    {
        ++nCloses;
        CLANManager::OnClose(nErrorCode);
    }
};

// Returns a TCP socket bound to a loopback port that the kernel picks: sin_port stays 0 from the
// empty initialiser, and getsockname reads the chosen number back into nPort in host order. The
// caller owns the descriptor. On failure the result is -1 and nPort is left as it was.
int BoundSocket(bool bListen, uint16_t& nPort)
{
    const int nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(kLoopback);
    socklen_t nLen = sizeof addr;
    // The short-circuit order matters: bind is tried only on a valid descriptor, and getsockname
    // must follow bind to see the assigned port.
    if (nSocket < 0 || bind(nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (bListen && listen(nSocket, 4) != 0) || getsockname(nSocket, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
        if (nSocket >= 0)
            close(nSocket);
        return -1;
    }
    nPort = ntohs(addr.sin_port);
    return nSocket;
}

// Holds the board's side of a link. SetUp opens the listener, Connect joins a link to it and
// stores the accepted end in m_nPeer, and the Board helpers then act on that end. Call Connect
// once per test, since a second call would overwrite m_nPeer without closing it.
class LanLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        SocketThreadInit();
        m_nListener = BoundSocket(true, m_nPort);
        ASSERT_GE(m_nListener, 0);
    }
    void TearDown() override
    {
        if (m_nPeer >= 0)
            close(m_nPeer);
        if (m_nListener >= 0)
            close(m_nListener);
    }

    // Connects the link and takes the board's end of the connection.
    void Connect(CLANManager& link)
    {
        // A true result only means that the attempt has begun; the loop pumps events until the
        // link reports the connection. This works on one thread because the kernel completes the
        // handshake from the listen backlog, before accept4 is called.
        ASSERT_TRUE(link.ConnectTo(kLoopback, m_nPort));
        ASSERT_TRUE(WaitUntil([&] {
            link.PumpEvents(10);
            return link.IsConnected() != 0;
        }));
        pollfd pfd {m_nListener, POLLIN, 0};
        // Bounded at 10 seconds, so that a missing connection fails the test instead of blocking
        // in accept4.
        ASSERT_EQ(poll(&pfd, 1, 10000), 1);
        m_nPeer = accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(m_nPeer, 0);
    }

    void BoardSend(const Bytes& bytes)
    {
        // The send blocks and nothing reads meanwhile, so a test's bytes must fit in the socket
        // buffers.
        ASSERT_EQ(send(m_nPeer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    Bytes BoardReceive(size_t nCount)
    {
        Bytes bytes;
        uint8_t buffer[4096];
        WaitUntil([&] {
            // MSG_DONTWAIT leaves the waiting to WaitUntil, and the size limit keeps bytes beyond
            // nCount in the socket. If too few arrive, the short result fails the caller's
            // comparison.
            const ssize_t n = recv(m_nPeer, buffer, std::min(sizeof buffer, nCount - bytes.size()), MSG_DONTWAIT);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            return bytes.size() >= nCount;
        });
        return bytes;
    }

    void BoardClose()
    {
        close(m_nPeer);
        // Marks the end as gone, so that TearDown does not close the same descriptor number twice.
        m_nPeer = -1;
    }

    // Receives until nCount bytes came; every receive stays within its packet.
    static Bytes Receive(CLANManager& link, size_t nCount)
    {
        Bytes bytes;
        LanPacket packet;
        WaitUntil([&] {
            link.WaitReadable(10);
            // The whole packet is appended, so the result can exceed nCount; surplus bytes then
            // show up as a mismatch in the caller.
            if (link.ReceiveData(&packet)) {
                EXPECT_GT(packet.nLength, 0);
                EXPECT_LE(packet.nLength, LAN_PACKET_SIZE);
                bytes.insert(bytes.end(), packet.data, packet.data + packet.nLength);
            }
            return bytes.size() >= nCount;
        });
        return bytes;
    }

    int m_nListener = -1;
    int m_nPeer = -1;
    uint16_t m_nPort = 0;
};

TEST(LanAddress, RecordCarriesNetworkOrderBytes)
{
    // 502 is 0x01F6, so the port bytes must read 01 F6, high byte first, whatever the host's byte
    // order.
    const SocketAddressRecord addr = CLANManager::MakeAddressRecord(0xC0000201, 502); // 192.0.2.1
    EXPECT_EQ(addr.wFamily, AF_INET);
    EXPECT_EQ(Bytes(addr.abyAddress, addr.abyAddress + 4), (Bytes{0xC0, 0x00, 0x02, 0x01}));
    EXPECT_EQ(Bytes(addr.abyPort, addr.abyPort + 2), (Bytes{0x01, 0xF6}));
}

TEST_F(LanLink, ConnectsAndCarriesBytesBothWays)
{
    CLANManager link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));

    LanPacket packet;
    const Bytes request{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x01, 0x00, 0x01};
    std::memcpy(packet.data, request.data(), request.size());
    packet.nLength = static_cast<int32_t>(request.size());
    EXPECT_TRUE(link.SendData(&packet));
    EXPECT_EQ(BoardReceive(request.size()), request);

    const Bytes reply{0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01, 0x04, 0x02, 0x00, 0x2A};
    BoardSend(reply);
    EXPECT_EQ(Receive(link, reply.size()), reply);
}

// More than one packet's worth arrives in pieces of at most 4096 bytes, in order.
TEST_F(LanLink, ReceiveTakesAtMostOnePacket)
{
    CLANManager link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));
    Bytes sent(10000);
    // i * 11 alone repeats every 256 bytes; adding i / 256 shifts each block by one, so byte 0 is
    // 0 but byte 256 is 1. Lost or swapped blocks therefore change the comparison.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 11 + i / 256);
    BoardSend(sent);
    EXPECT_EQ(Receive(link, sent.size()), sent);
}

TEST_F(LanLink, ConnectToWhenConnectedIsRefusedAndKeepsTheConnection)
{
    CLANManager link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));
    EXPECT_FALSE(link.ConnectTo(kLoopback, m_nPort));
    EXPECT_TRUE(link.IsConnected());
    BoardSend({0xAB, 0xCD});
    EXPECT_EQ(Receive(link, 2), (Bytes{0xAB, 0xCD}));
}

TEST_F(LanLink, ReceiveWithNothingWaitingKeepsTheConnection)
{
    CLANManager link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));
    LanPacket packet;
    // A value that the call must overwrite: -1 stands for nothing waiting, while a receive after
    // the peer's close gives 0.
    packet.nLength = 77;
    EXPECT_FALSE(link.ReceiveData(&packet));
    EXPECT_EQ(packet.nLength, -1);
    EXPECT_TRUE(link.IsConnected());
    EXPECT_FALSE(link.ReceiveData(nullptr));
    BoardSend({0x01});
    EXPECT_EQ(Receive(link, 1), Bytes{0x01});
}

TEST_F(LanLink, PeerCloseTurnsIsConnectedOffAndReceivesFail)
{
    CObservedLink link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));
    BoardClose();
    ASSERT_TRUE(WaitUntil([&] {
        link.PumpEvents(10);
        return link.IsConnected() == 0;
    }));
    LanPacket packet;
    // Repeated receives and pumps must not report the same close again, so nCloses stays at 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(link.ReceiveData(&packet));
        EXPECT_EQ(packet.nLength, 0);
        link.PumpEvents(0);
    }
    EXPECT_EQ(link.nCloses, 1);
    EXPECT_FALSE(link.IsConnected());
}

// Bytes the board sent before it closed mid-frame are still received; the
// close is reported after them.
TEST_F(LanLink, BytesBeforeAPeerCloseAreStillReceived)
{
    CObservedLink link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));
    BoardSend({0x00, 0x00, 0x00});
    BoardClose();
    EXPECT_EQ(Receive(link, 3), (Bytes{0x00, 0x00, 0x00}));
    ASSERT_TRUE(WaitUntil([&] {
        link.PumpEvents(10);
        LanPacket packet;
        link.ReceiveData(&packet);
        return link.IsConnected() == 0;
    }));
    EXPECT_EQ(link.nCloses, 1);
}

TEST_F(LanLink, RefusedConnectionNeverSetsConnected)
{
    uint16_t nClosedPort = 0;
    // Kept open until the end of the test, so that no other process can take the port and start
    // listening on it.
    const int nBound = BoundSocket(false, nClosedPort); // bound, not listening: connections are refused
    ASSERT_GE(nBound, 0);
    CObservedLink link;
    bool bEverConnected = false;
    // The refusal may come from ConnectTo itself or later through OnConnect. Both are accepted,
    // and only the second has an error code to check.
    if (link.ConnectTo(kLoopback, nClosedPort)) {
        ASSERT_TRUE(WaitUntil([&] {
            link.PumpEvents(10);
            // Accumulated with |=, so a connected state seen after one pump still counts if a
            // later pump clears it.
            bEverConnected |= link.IsConnected() != 0;
            return !link.connects.empty();
        }));
        ASSERT_EQ(link.connects.size(), 1u);
        EXPECT_NE(link.connects[0], 0);
    }
    for (int i = 0; i < 20; ++i) {
        link.PumpEvents(1);
        bEverConnected |= link.IsConnected() != 0;
        LanPacket packet;
        EXPECT_FALSE(link.ReceiveData(&packet));
    }
    EXPECT_FALSE(bEverConnected);
    close(nBound);
}

TEST_F(LanLink, CloseLinkIsHarmlessOnANeverConnectedLink)
{
    CLANManager link;
    link.CloseLink();
    link.CloseLink();
    EXPECT_FALSE(link.IsConnected());
    LanPacket packet;
    EXPECT_FALSE(link.ReceiveData(&packet));
    EXPECT_EQ(packet.nLength, -1);
    // A valid length, so the refusal below comes from the missing connection and not from the
    // length check.
    packet.nLength = 1;
    EXPECT_FALSE(link.SendData(&packet));
    link.PumpEvents(0);
    // And it can still connect afterwards.
    ASSERT_NO_FATAL_FAILURE(Connect(link));
}

TEST_F(LanLink, SendDataRefusesLengthsOutsideThePacket)
{
    CLANManager link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));
    LanPacket packet {};
    // The nearest values outside each end of the range 0 to LAN_PACKET_SIZE.
    for (int32_t nLength : {-1, LAN_PACKET_SIZE + 1}) {
        packet.nLength = nLength;
        EXPECT_FALSE(link.SendData(&packet)) << nLength;
    }
    EXPECT_TRUE(link.IsConnected());
}

// Sending to a board that has gone away fails quietly: it must not end the
// program through SIGPIPE. Run in a child so that a signal shows as a failure.
TEST_F(LanLink, SendToAClosedPeerDoesNotKillTheProcess)
{
    // The child makes its own connection and leaves through _Exit: 0 once a send has failed, 2 if
    // none did. Death by SIGPIPE is not a normal exit, so it cannot match ExitedWithCode(0).
    // Sending is retried because a first send after the peer's close can still be accepted by the
    // kernel.
    EXPECT_EXIT(
        {
            // Whatever the runner left: SIGPIPE at its default action and not blocked.
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
            CLANManager link;
            ASSERT_NO_FATAL_FAILURE(Connect(link));
            BoardClose();
            WaitUntil([&] {
                link.PumpEvents(10);
                return link.IsConnected() == 0;
            });
            LanPacket packet {};
            packet.nLength = 64;
            const bool bFailed = WaitUntil([&] { return !link.SendData(&packet); });
            std::_Exit(bFailed ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
