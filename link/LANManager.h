#pragma once
// The Ethernet link: one non-blocking TCP client connection to the board.
#include "link/SerialComm.h" // BOOL, TRUE, FALSE
#include "platform/TcpSocket.h" // TcpSocket, SocketAddressRecord, SocketThreadInit

#include <atomic>
#include <cstdint>

constexpr int LAN_PACKET_SIZE = 4096;

struct LanPacket {
    uint8_t data[LAN_PACKET_SIZE];
    int32_t nLength = 0; // valid bytes; after a receive: count, 0 closed by peer, -1 nothing/error
};

// SocketThreadInit(), which every LAN worker calls first, comes with
// platform/TcpSocket.h.

class CLANManager {
public:
    CLANManager() = default;
    virtual ~CLANManager() { CloseLink(); }
    CLANManager(const CLANManager&) = delete;
    CLANManager& operator=(const CLANManager&) = delete;

    // Starts connecting to dwIp (host byte order) and nPort. TRUE when the
    // attempt is under way or done.
    BOOL ConnectTo(uint32_t dwIp, int nPort);
    BOOL IsConnected() const { return m_bConnected.load(); }
    BOOL ReceiveData(LanPacket* pPacket);
    BOOL SendData(LanPacket* pPacket);
    // The same over the caller's bytes, so a worker reads into and writes
    // from its own buffers: Receive gives the count, 0 once the board has
    // closed, -1 for nothing yet or an error; Send takes 0 to
    // LAN_PACKET_SIZE bytes.
    int32_t Receive(uint8_t* pBuffer, int nCapacity);
    bool Send(const uint8_t* pData, int nCount);
    void CloseLink();

    // Learns what happened on the socket: the end of a connection attempt
    // (OnConnect) and the peer's close (OnClose). The worker calls it where a
    // Windows thread dispatches its socket notifications. Never blocks beyond
    // nWaitMs.
    void PumpEvents(int nWaitMs = 0);

    // Waits up to nWaitMs (negative: no limit) for bytes to read; true when
    // some (or a close) are there, false after the time or once pWake is raised.
    bool WaitReadable(int nWaitMs, const CWakeUp* pWake = nullptr) const;

    // The socket address the link connects to; see TcpSocket::MakeAddressRecord.
    static SocketAddressRecord MakeAddressRecord(uint32_t dwIp, int nPort);

protected:
    virtual void OnConnect(int nErrorCode);
    virtual void OnClose(int nErrorCode);

    std::atomic<int32_t> m_bConnected{0};

private:
    TcpSocket m_socket;
    bool m_bConnecting = false;
    bool m_bCloseReported = false;
};
