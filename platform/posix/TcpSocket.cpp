/*
 * Runs one non-blocking IPv4 TCP connection. Connect drops any earlier socket and begins a new
 * attempt; when it answers Started, FinishConnect polls for the outcome. Receive and Send then
 * move bytes without blocking, while Wait sleeps until input or a wake-up. They share the one
 * descriptor in Impl, where -1 means closed.
 */
#include "platform/TcpSocket.h"

#include "platform/posix/WaitForInput.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in AddressRecord(uint32_t dwIp, int nPort)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    // dwIp is in host order: 0x7F000001 goes out as the bytes 127, 0, 0, 1.
    addr.sin_addr.s_addr = htonl(dwIp);
    return addr;
}

} // namespace

struct TcpSocket::Impl {
    int m_hSocket = -1;
};

// POSIX sockets need no per-thread setup.
void SocketThreadInit() {}

TcpSocket::TcpSocket() : m_pImpl(std::make_unique<Impl>()) {}

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::IsOpen() const { return m_pImpl->m_hSocket >= 0; }

SocketAddressRecord TcpSocket::MakeAddressRecord(uint32_t dwIp, int nPort)
{
    const sockaddr_in addr = AddressRecord(dwIp, nPort);
    SocketAddressRecord record;
    record.wFamily = addr.sin_family;
    // Copied in network order: port 8080 is stored as 31, 144.
    std::memcpy(record.abyPort, &addr.sin_port, sizeof record.abyPort);
    std::memcpy(record.abyAddress, &addr.sin_addr.s_addr, sizeof record.abyAddress);
    return record;
}

TcpSocket::ConnectResult TcpSocket::Connect(uint32_t dwIp, int nPort)
{
    Close();
    m_pImpl->m_hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_pImpl->m_hSocket < 0)
        return ConnectResult::Failed;
    const sockaddr_in addr = AddressRecord(dwIp, nPort);
    if (::connect(m_pImpl->m_hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return ConnectResult::Connected;
    if (errno == EINPROGRESS)
        return ConnectResult::Started;
    // The descriptor stays held after a failed connect, so IsOpen remains true until Close or the
    // next Connect.
    return ConnectResult::Failed;
}

// True means the attempt is decided, not that it succeeded: nError is 0 once connected, otherwise
// an errno such as ECONNREFUSED. False with nError 0 means no decision within nWaitMs, or no
// socket.
bool TcpSocket::FinishConnect(int nWaitMs, int& nError)
{
    nError = 0;
    if (m_pImpl->m_hSocket < 0)
        return false;
    // A non-blocking connect is over once the socket turns writable; how it
    // went is in SO_ERROR.
    pollfd pfd {m_pImpl->m_hSocket, POLLOUT, 0};
    if (poll(&pfd, 1, nWaitMs) <= 0)
        return false;
    socklen_t nLen = sizeof nError;
    if (getsockopt(m_pImpl->m_hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0)
        nError = errno;
    return true;
}

TcpSocket::ReceiveResult TcpSocket::Receive(uint8_t* pBuffer, size_t nMax, size_t& nCount)
{
    nCount = 0;
    if (m_pImpl->m_hSocket < 0)
        return ReceiveResult::Failed;
    const ssize_t n = ::recv(m_pImpl->m_hSocket, pBuffer, nMax, MSG_DONTWAIT);
    if (n > 0) {
        nCount = static_cast<size_t>(n);
        return ReceiveResult::Data;
    }
    if (n == 0)
        return ReceiveResult::Ended;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return ReceiveResult::NothingYet;
    return ReceiveResult::Failed;
}

// May take fewer than nCount bytes, or return -1 with errno EAGAIN while the send buffer is full;
// carrying on is left to the caller.
long TcpSocket::Send(const uint8_t* pData, size_t nCount)
{
    if (m_pImpl->m_hSocket < 0)
        return -1;
    // MSG_NOSIGNAL: a board that has gone away must not end the program.
    return static_cast<long>(::send(m_pImpl->m_hSocket, pData, nCount, MSG_NOSIGNAL));
}

bool TcpSocket::PeerHasClosed(int nWaitMs, int& nError)
{
    nError = 0;
    if (m_pImpl->m_hSocket < 0)
        return false;
    // A peer close is known once everything it sent has been read: a peek
    // that finds the end of the stream.
    pollfd pfd {m_pImpl->m_hSocket, POLLIN | POLLRDHUP, 0};
    if (poll(&pfd, 1, nWaitMs) <= 0)
        return false;
    // The peeked byte stays queued for Receive, so unread data counts as not closed.
    uint8_t byPeek = 0;
    const ssize_t n = ::recv(m_pImpl->m_hSocket, &byPeek, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return true;
    // A broken connection also counts as closed, told from an orderly end by a non-zero nError.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        nError = errno;
        return true;
    }
    return false;
}

void TcpSocket::Close()
{
    if (m_pImpl->m_hSocket < 0)
        return;
    ::shutdown(m_pImpl->m_hSocket, SHUT_WR);
    ::close(m_pImpl->m_hSocket);
    m_pImpl->m_hSocket = -1;
}

WaitResult TcpSocket::Wait(const CWakeUp* pWake, int nWaitMs) const
{
    return WaitForInput(m_pImpl->m_hSocket, pWake, nWaitMs);
}
