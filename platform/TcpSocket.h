#pragma once
// One non-blocking IPv4 TCP client socket; the link above decides what a
// connect, a close or an error means for the board.
#include "platform/WakeUp.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Makes the calling thread ready for sockets. Nothing is needed per thread on
// POSIX; on Windows the first call starts the socket library (WSAStartup),
// once for the process. Every LAN worker makes it before its first socket.
void SocketThreadInit();

// The IPv4 address a socket connects to, as the system's record holds it:
// its address family, and the port and address in network byte order.
struct SocketAddressRecord {
    uint16_t wFamily = 0;
    uint8_t abyPort[2] {};
    uint8_t abyAddress[4] {};
};

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    enum class ConnectResult { Started, Connected, Failed };

    // Starts connecting to dwIp (host byte order) and nPort. After Failed the
    // socket may stay open; Close ends it.
    ConnectResult Connect(uint32_t dwIp, int nPort);
    // Waits up to nWaitMs for a Started attempt to end. False while it still
    // runs; true once it has ended, nError then 0 for a connection, else why
    // it failed.
    bool FinishConnect(int nWaitMs, int& nError);
    bool IsOpen() const;

    enum class ReceiveResult { Data, Ended, NothingYet, Failed };
    // Takes what is waiting, at most nMax bytes, without blocking; nCount is
    // the byte count for Data and 0 otherwise. Ended: the peer has closed.
    ReceiveResult Receive(uint8_t* pBuffer, size_t nMax, size_t& nCount);
    // Hands the bytes to the stack; the count taken, or -1 on an error. A peer
    // that has gone is an error here, never a signal.
    long Send(const uint8_t* pData, size_t nCount);
    // Waits up to nWaitMs for the peer to close, without taking any bytes:
    // true once everything it sent has been read and the stream ends (nError
    // 0) or the socket fails (nError the reason).
    bool PeerHasClosed(int nWaitMs, int& nError);

    // Ends the sending side, so the peer sees the close, and the socket.
    void Close();

    // Waits until the socket has bytes to read (Input), pWake is raised (WokenUp,
    // the raise consumed), the socket reports a hang-up or an error (HungUp) or
    // nWaitMs have passed (TimedOut); a negative nWaitMs has no limit. A
    // closed socket waits for pWake alone.
    WaitResult Wait(const CWakeUp* pWake, int nWaitMs) const;

    // What Connect hands the system for dwIp (host byte order) and nPort.
    static SocketAddressRecord MakeAddressRecord(uint32_t dwIp, int nPort);

private:
    // The socket's handles, kept in the system's own source; made with the
    // object, so that no send or receive allocates.
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
