#include "link/LANManager.h"

#include "platform/Clock.h"
#include "platform/WakeUp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void SocketThreadInit() {}

sockaddr_in CLANManager::MakeAddressRecord(uint32_t dwIp, int nPort)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    addr.sin_addr.s_addr = htonl(dwIp);
    return addr;
}

BOOL CLANManager::ConnectTo(uint32_t dwIp, int nPort)
{
    if (m_bConnected.load())
        return FALSE;
    CloseLink();
    m_hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_hSocket < 0)
        return FALSE;
    const sockaddr_in addr = MakeAddressRecord(dwIp, nPort);
    if (::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        OnConnect(0);
        return TRUE;
    }
    if (errno == EINPROGRESS) {
        m_bConnecting = true;
        return TRUE;
    }
    return FALSE; // the socket stays until CloseLink
}

void CLANManager::PumpEvents(int nWaitMs)
{
    if (m_hSocket < 0)
        return;
    if (m_bConnecting) {
        pollfd pfd {m_hSocket, POLLOUT, 0};
        if (poll(&pfd, 1, nWaitMs) <= 0)
            return;
        m_bConnecting = false;
        int nError = 0;
        socklen_t nLen = sizeof nError;
        if (getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0)
            nError = errno;
        OnConnect(nError);
        return;
    }
    if (!m_bConnected.load() || m_bCloseReported)
        return;
    // A peer close is known once everything it sent has been read: a peek
    // that finds the end of the stream.
    pollfd pfd {m_hSocket, POLLIN | POLLRDHUP, 0};
    if (poll(&pfd, 1, nWaitMs) <= 0)
        return;
    uint8_t byPeek = 0;
    const ssize_t n = ::recv(m_hSocket, &byPeek, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        m_bCloseReported = true;
        OnClose(n == 0 ? 0 : errno);
    }
}

bool CLANManager::WaitReadable(int nWaitMs, const CWakeUp* pWake) const
{
    // A closed link or one whose peer has gone keeps a pace instead of
    // spinning on an end of stream that stays readable.
    constexpr int CLOSED_PACE_MS = 10;
    if (m_hSocket < 0 || m_bCloseReported) {
        WaitForInput(-1, pWake, nWaitMs < 0 || nWaitMs > CLOSED_PACE_MS ? CLOSED_PACE_MS : nWaitMs);
        return false;
    }
    return WaitForInput(m_hSocket, pWake, nWaitMs) == WaitResult::Input;
}

void CLANManager::OnConnect(int nErrorCode)
{
    // A refused or timed-out attempt is ignored: the worker's wait runs out.
    if (nErrorCode == 0)
        m_bConnected.store(1);
}

void CLANManager::OnClose(int /*nErrorCode*/) { m_bConnected.store(0); }

BOOL CLANManager::ReceiveData(LanPacket* pPacket)
{
    if (!pPacket)
        return FALSE;
    if (m_hSocket < 0) {
        pPacket->nLength = -1;
        return FALSE;
    }
    const ssize_t n = ::recv(m_hSocket, pPacket->data, LAN_PACKET_SIZE, MSG_DONTWAIT);
    pPacket->nLength = static_cast<int32_t>(n);
    if (n == 0) {
        // The board has closed; the socket stays open until CloseLink.
        if (!m_bCloseReported && m_bConnected.load()) {
            m_bCloseReported = true;
            OnClose(0);
        }
        return FALSE;
    }
    if (n > 0)
        return TRUE;
    pPacket->nLength = -1;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !m_bConnecting)
        CloseLink();
    return FALSE;
}

BOOL CLANManager::SendData(LanPacket* pPacket)
{
    if (!pPacket || m_hSocket < 0 || pPacket->nLength < 0 || pPacket->nLength > LAN_PACKET_SIZE)
        return FALSE;
    // MSG_NOSIGNAL: a board that has gone away must not end the program.
    const ssize_t n = ::send(m_hSocket, pPacket->data, static_cast<size_t>(pPacket->nLength), MSG_NOSIGNAL);
    return n < 0 ? FALSE : TRUE;
}

void CLANManager::CloseLink()
{
    if (m_hSocket >= 0) {
        ::shutdown(m_hSocket, SHUT_WR);
        ::close(m_hSocket);
        m_hSocket = -1;
    }
    m_bConnecting = false;
    m_bCloseReported = false;
    m_bConnected.store(0);
}
