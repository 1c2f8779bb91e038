#include "link/RunLink.h"

#include "link/Protocol.h"

#include <cstring>

const IRunLink::Steps& CSerialRunLink::LinkSteps() const
{
    static constexpr Steps kSerial{FRAME_MODE_RTU, false, true, true};
    return kSerial;
}

bool CSerialRunLink::Open(const LinkSettings& settings, LinkFailure& eFailure)
{
    if (m_serial.Open(settings.szSerialPort, 115200, 0, 8, 0))
        return true;
    eFailure = LinkFailure::SerialPort;
    return false;
}

int CSerialRunLink::Read(uint8_t* pBuffer, int nCapacity)
{
    if (nCapacity < CSerialComm::READ_BUFFER_SIZE)
        return 0;
    return m_serial.Read(pBuffer);
}

const IRunLink::Steps& CLanRunLink::LinkSteps() const
{
    static constexpr Steps kLan{FRAME_MODE_TCP, true, false, false};
    return kLan;
}

bool CLanRunLink::Open(const LinkSettings& settings, LinkFailure& eFailure)
{
    SocketThreadInit();
    if (m_lan.ConnectTo(settings.dwDeviceIp, settings.nDevicePort))
        return true;
    eFailure = LinkFailure::Socket;
    return false;
}

bool CLanRunLink::IsUp()
{
    if (!m_lan.IsConnected())
        m_lan.PumpEvents(0);
    return m_lan.IsConnected() != FALSE;
}

int CLanRunLink::Read(uint8_t* pBuffer, int nCapacity)
{
    if (!m_lan.ReceiveData(&m_packet) || m_packet.nLength <= 0)
        return 0;
    const int nCount = m_packet.nLength < nCapacity ? m_packet.nLength : nCapacity;
    std::memcpy(pBuffer, m_packet.data, static_cast<size_t>(nCount));
    return nCount;
}

void CLanRunLink::Write(const uint8_t* pData, int nCount)
{
    if (nCount < 0 || nCount > LAN_PACKET_SIZE)
        return;
    std::memcpy(m_packet.data, pData, static_cast<size_t>(nCount));
    m_packet.nLength = nCount;
    m_lan.SendData(&m_packet);
}
