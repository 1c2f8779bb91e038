#include "link/LANManager.h"

#include "platform/Clock.h"
#include "platform/WakeUp.h"

SocketAddressRecord CLANManager::MakeAddressRecord(uint32_t dwIp, int nPort)
{
    return TcpSocket::MakeAddressRecord(dwIp, nPort);
}

BOOL CLANManager::ConnectTo(uint32_t dwIp, int nPort)
{
    if (m_bConnected.load())
        return FALSE;
    CloseLink();
    switch (m_socket.Connect(dwIp, nPort)) {
    case TcpSocket::ConnectResult::Connected:
        OnConnect(0);
        return TRUE;
    case TcpSocket::ConnectResult::Started:
        m_bConnecting = true;
        return TRUE;
    default:
        return FALSE; // the socket stays until CloseLink
    }
}

void CLANManager::PumpEvents(int nWaitMs)
{
    if (!m_socket.IsOpen())
        return;
    int nError = 0;
    if (m_bConnecting) {
        if (!m_socket.FinishConnect(nWaitMs, nError))
            return;
        m_bConnecting = false;
        OnConnect(nError);
        return;
    }
    if (!m_bConnected.load() || m_bCloseReported)
        return;
    if (m_socket.PeerHasClosed(nWaitMs, nError)) {
        m_bCloseReported = true;
        OnClose(nError);
    }
}

bool CLANManager::WaitReadable(int nWaitMs, const CWakeUp* pWake) const
{
    // A closed link or one whose peer has gone keeps a pace instead of
    // spinning on an end of stream that stays readable.
    constexpr int CLOSED_PACE_MS = 10;
    if (!m_socket.IsOpen() || m_bCloseReported) {
        WaitForWakeUp(pWake, nWaitMs < 0 || nWaitMs > CLOSED_PACE_MS ? CLOSED_PACE_MS : nWaitMs);
        return false;
    }
    return m_socket.Wait(pWake, nWaitMs) == WaitResult::Input;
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
    pPacket->nLength = Receive(pPacket->data, LAN_PACKET_SIZE);
    return pPacket->nLength > 0 ? TRUE : FALSE;
}

BOOL CLANManager::SendData(LanPacket* pPacket)
{
    return pPacket && Send(pPacket->data, pPacket->nLength) ? TRUE : FALSE;
}

int32_t CLANManager::Receive(uint8_t* pBuffer, int nCapacity)
{
    if (!pBuffer || nCapacity <= 0 || !m_socket.IsOpen())
        return -1;
    size_t nCount = 0;
    switch (m_socket.Receive(pBuffer, static_cast<size_t>(nCapacity), nCount)) {
    case TcpSocket::ReceiveResult::Data:
        TraceLanBlock(false, pBuffer, nCount);
        return static_cast<int32_t>(nCount);
    case TcpSocket::ReceiveResult::Ended:
        // The board has closed; the socket stays open until CloseLink.
        if (!m_bCloseReported && m_bConnected.load()) {
            m_bCloseReported = true;
            OnClose(0);
        }
        return 0;
    case TcpSocket::ReceiveResult::Failed:
        // A socket still connecting has nothing to give yet; that is no failure.
        if (!m_bConnecting)
            CloseLink();
        return -1;
    case TcpSocket::ReceiveResult::NothingYet:
        break;
    }
    return -1;
}

bool CLANManager::Send(const uint8_t* pData, int nCount)
{
    if (!pData || !m_socket.IsOpen() || nCount < 0 || nCount > LAN_PACKET_SIZE)
        return false;
    const long nSent = m_socket.Send(pData, static_cast<size_t>(nCount));
    if (nSent < 0)
        return false;
    TraceLanBlock(true, pData, static_cast<size_t>(nSent));
    return true;
}

void CLANManager::CloseLink()
{
    m_socket.Close();
    m_bConnecting = false;
    m_bCloseReported = false;
    m_bConnected.store(0);
}
