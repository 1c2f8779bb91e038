#include "platform/TcpSocket.h"

#include "platform/win32/WaitHandle.h"

#include <chrono>
#include <cstring>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace {

sockaddr_in AddressRecord(uint32_t dwIp, int nPort)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(nPort));
    addr.sin_addr.s_addr = htonl(dwIp);
    return addr;
}

// 1 ready, 0 not within nWaitMs (no limit when negative), -1 failed. bWrite asks for a finished
// connect (writable or failed) rather than for input.
int SelectReady(SOCKET hSocket, bool bWrite, int nWaitMs)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(hSocket, &ready);
    FD_SET(hSocket, &failed);
    timeval limit {nWaitMs / 1000, (nWaitMs % 1000) * 1000};
    const int nReady = select(0, bWrite ? nullptr : &ready, bWrite ? &ready : nullptr, &failed,
                              nWaitMs < 0 ? nullptr : &limit);
    return nReady == SOCKET_ERROR ? -1 : (nReady > 0 ? 1 : 0);
}

} // namespace

struct TcpSocket::Impl {
    SOCKET m_hSocket = INVALID_SOCKET;
    WSAEVENT m_hNetEvent = nullptr; // received bytes or the close, by WSAEventSelect
};

void SocketThreadInit()
{
    // Once for the process; the library stays started until it ends.
    static const bool bStarted = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)bStarted;
}

TcpSocket::TcpSocket() : m_pImpl(std::make_unique<Impl>()) {}

TcpSocket::~TcpSocket() { Close(); }

SocketAddressRecord TcpSocket::MakeAddressRecord(uint32_t dwIp, int nPort)
{
    const sockaddr_in addr = AddressRecord(dwIp, nPort);
    SocketAddressRecord record;
    record.wFamily = addr.sin_family;
    std::memcpy(record.abyPort, &addr.sin_port, sizeof record.abyPort);
    std::memcpy(record.abyAddress, &addr.sin_addr.s_addr, sizeof record.abyAddress);
    return record;
}

bool TcpSocket::IsOpen() const { return m_pImpl->m_hSocket != INVALID_SOCKET; }

TcpSocket::ConnectResult TcpSocket::Connect(uint32_t dwIp, int nPort)
{
    Close();
    SocketThreadInit();
    const SOCKET hSocket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (hSocket == INVALID_SOCKET)
        return ConnectResult::Failed;
    m_pImpl->m_hSocket = hSocket;
    // The event that ends a Wait: bytes to read or the peer's close. Asking
    // for it also makes the socket non-blocking.
    m_pImpl->m_hNetEvent = WSACreateEvent();
    if (m_pImpl->m_hNetEvent == WSA_INVALID_EVENT) {
        m_pImpl->m_hNetEvent = nullptr;
        return ConnectResult::Failed;
    }
    if (WSAEventSelect(hSocket, m_pImpl->m_hNetEvent, FD_READ | FD_CLOSE) != 0)
        return ConnectResult::Failed;
    const sockaddr_in addr = AddressRecord(dwIp, nPort);
    if (::connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return ConnectResult::Connected;
    if (WSAGetLastError() == WSAEWOULDBLOCK)
        return ConnectResult::Started;
    return ConnectResult::Failed;
}

bool TcpSocket::FinishConnect(int nWaitMs, int& nError)
{
    nError = 0;
    if (!IsOpen())
        return false;
    // A connect is over once the socket turns writable, or shows in the
    // failed set; how it went is in SO_ERROR either way.
    const int nReady = SelectReady(m_pImpl->m_hSocket, true, nWaitMs);
    if (nReady == 0)
        return false;
    if (nReady < 0) {
        nError = WSAGetLastError();
        return true;
    }
    int nLength = sizeof nError;
    if (getsockopt(m_pImpl->m_hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nLength) != 0)
        nError = WSAGetLastError();
    return true;
}

TcpSocket::ReceiveResult TcpSocket::Receive(uint8_t* pBuffer, size_t nMax, size_t& nCount)
{
    nCount = 0;
    if (!IsOpen())
        return ReceiveResult::Failed;
    const int nWanted = nMax > 0x7fffffff ? 0x7fffffff : static_cast<int>(nMax);
    const int n = ::recv(m_pImpl->m_hSocket, reinterpret_cast<char*>(pBuffer), nWanted, 0);
    if (n > 0) {
        nCount = static_cast<size_t>(n);
        return ReceiveResult::Data;
    }
    if (n == 0)
        return ReceiveResult::Ended;
    const int nError = WSAGetLastError();
    if (nError == WSAEWOULDBLOCK || nError == WSAEINTR)
        return ReceiveResult::NothingYet;
    return ReceiveResult::Failed;
}

long TcpSocket::Send(const uint8_t* pData, size_t nCount)
{
    if (!IsOpen())
        return -1;
    const int nLength = nCount > 0x7fffffff ? 0x7fffffff : static_cast<int>(nCount);
    const int n = ::send(m_pImpl->m_hSocket, reinterpret_cast<const char*>(pData), nLength, 0);
    return n == SOCKET_ERROR ? -1 : static_cast<long>(n);
}

bool TcpSocket::PeerHasClosed(int nWaitMs, int& nError)
{
    nError = 0;
    if (!IsOpen())
        return false;
    // A peer close is known once everything it sent has been read: a peek
    // that finds the end of the stream.
    if (SelectReady(m_pImpl->m_hSocket, false, nWaitMs) <= 0)
        return false;
    char byPeek = 0;
    const int n = ::recv(m_pImpl->m_hSocket, &byPeek, 1, MSG_PEEK);
    if (n == 0)
        return true;
    if (n == SOCKET_ERROR) {
        const int nPeekError = WSAGetLastError();
        if (nPeekError != WSAEWOULDBLOCK && nPeekError != WSAEINTR) {
            nError = nPeekError;
            return true;
        }
    }
    return false;
}

void TcpSocket::Close()
{
    if (IsOpen()) {
        ::shutdown(m_pImpl->m_hSocket, SD_SEND);
        ::closesocket(m_pImpl->m_hSocket);
        m_pImpl->m_hSocket = INVALID_SOCKET;
    }
    if (m_pImpl->m_hNetEvent) {
        WSACloseEvent(m_pImpl->m_hNetEvent);
        m_pImpl->m_hNetEvent = nullptr;
    }
}

WaitResult TcpSocket::Wait(const CWakeUp* pWake, int nWaitMs) const
{
    if (!IsOpen() || !m_pImpl->m_hNetEvent)
        return WaitForWakeUp(pWake, nWaitMs);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(nWaitMs < 0 ? 0 : nWaitMs);
    HANDLE handles[2] = {m_pImpl->m_hNetEvent, WakeHandle(pWake)};
    const DWORD dwCount = handles[1] ? 2 : 1;
    for (;;) {
        // The socket's state first: the event is only a hint (it may still be
        // set from bytes already taken, or reset while a close waits).
        const int nReady = SelectReady(m_pImpl->m_hSocket, false, 0);
        if (nReady != 0)
            return nReady > 0 ? WaitResult::Input : WaitResult::HungUp;
        DWORD dwWait = INFINITE;
        if (nWaitMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            dwWait = left > 0 ? static_cast<DWORD>(left) : 0;
        }
        const DWORD dwResult = WaitForMultipleObjects(dwCount, handles, FALSE, dwWait);
        if (dwResult == WAIT_OBJECT_0) {
            WSANETWORKEVENTS events {};
            WSAEnumNetworkEvents(m_pImpl->m_hSocket, m_pImpl->m_hNetEvent, &events); // resets the event
            if (events.lNetworkEvents & FD_CLOSE)
                return WaitResult::Input;
            continue;
        }
        if (dwCount == 2 && dwResult == WAIT_OBJECT_0 + 1)
            return WaitResult::WokenUp;
        if (dwResult == WAIT_TIMEOUT && dwWait == 0)
            return WaitResult::TimedOut;
        if (dwResult == WAIT_TIMEOUT)
            continue; // the deadline decides, on the next round
        return WaitResult::HungUp;
    }
}
