/*
 * Fits the serial port and the TCP connection to the one interface the worker's loop drives, each
 * with its own fixed record of steps.
 */
#include "link/RunLink.h"

#include "link/Protocol.h"

const IRunLink::Steps& CSerialRunLink::LinkSteps() const
{
    // Static, because the worker holds the returned reference for the whole run.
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
    // The port's Read is given no capacity, so a smaller buffer is refused.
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
    // Pumping is what completes a connection attempt that Open only started.
    if (!m_lan.IsConnected())
        m_lan.PumpEvents(0);
    return m_lan.IsConnected() != FALSE;
}

int CLanRunLink::Read(uint8_t* pBuffer, int nCapacity)
{
    const int32_t nCount = m_lan.Receive(pBuffer, nCapacity);
    // Closed and nothing yet both become 0; the worker learns of a loss from IsUp.
    return nCount > 0 ? nCount : 0;
}
