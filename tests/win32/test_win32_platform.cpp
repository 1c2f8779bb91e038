// The Windows platform layer on Windows itself (Wine on our machines):
// Winsock sockets on 127.0.0.1 against a listener of the test's own, the
// wake-up that ends a link's wait, the millisecond tick, the registry's port
// list and the serial port's refusals.
#include "link/LANManager.h"
#include "platform/Clock.h"
#include "platform/PortList.h"
#include "platform/SerialPort.h"
#include "platform/TcpSocket.h"
#include "platform/WakeUp.h"
#include "RaiseDuringWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include <winsock2.h>
#include <windows.h>

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001;
constexpr int GENEROUS_MS = 10000;

// A listening socket on a free loopback port, made with Winsock directly so
// that it shares nothing with the code under test.
class CListener {
public:
    CListener()
    {
        SocketThreadInit();
        m_hListen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(LOOPBACK);
        bind(m_hListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_hListen, 4);
        int nLength = sizeof addr;
        getsockname(m_hListen, reinterpret_cast<sockaddr*>(&addr), &nLength);
        m_nPort = ntohs(addr.sin_port);
    }
    ~CListener()
    {
        DropPeer();
        closesocket(m_hListen);
    }
    int Port() const { return m_nPort; }
    // Blocks until the client's connection arrives (the listener is blocking).
    bool Accept()
    {
        m_hPeer = accept(m_hListen, nullptr, nullptr);
        return m_hPeer != INVALID_SOCKET;
    }
    bool SendToClient(const std::string& strBytes)
    {
        return send(m_hPeer, strBytes.data(), static_cast<int>(strBytes.size()), 0) ==
               static_cast<int>(strBytes.size());
    }
    // Reads until nCount bytes have come or the peer stops.
    std::string ReceiveFromClient(size_t nCount)
    {
        std::string strBytes;
        char buffer[256];
        while (strBytes.size() < nCount) {
            const int n = recv(m_hPeer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            strBytes.append(buffer, static_cast<size_t>(n));
        }
        return strBytes;
    }
    void DropPeer()
    {
        if (m_hPeer != INVALID_SOCKET) {
            shutdown(m_hPeer, SD_BOTH);
            closesocket(m_hPeer);
            m_hPeer = INVALID_SOCKET;
        }
    }

private:
    SOCKET m_hListen = INVALID_SOCKET;
    SOCKET m_hPeer = INVALID_SOCKET;
    int m_nPort = 0;
};

// Connects sock to the listener and waits, generously, for the connect to end.
void ConnectAndAccept(TcpSocket& sock, CListener& listener)
{
    const TcpSocket::ConnectResult result = sock.Connect(LOOPBACK, listener.Port());
    ASSERT_NE(result, TcpSocket::ConnectResult::Failed);
    ASSERT_TRUE(listener.Accept());
    int nError = -1;
    if (result == TcpSocket::ConnectResult::Started)
        ASSERT_TRUE(sock.FinishConnect(GENEROUS_MS, nError));
    else
        nError = 0;
    EXPECT_EQ(nError, 0);
}

std::string ReceiveAll(TcpSocket& sock, size_t nCount)
{
    std::string strBytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GENEROUS_MS);
    while (strBytes.size() < nCount && std::chrono::steady_clock::now() < deadline) {
        if (sock.Wait(nullptr, 100) != WaitResult::Input)
            continue;
        uint8_t buffer[64];
        size_t nGot = 0;
        if (sock.Receive(buffer, sizeof buffer, nGot) == TcpSocket::ReceiveResult::Data)
            strBytes.append(reinterpret_cast<const char*>(buffer), nGot);
    }
    return strBytes;
}

TEST(Win32Socket, ExchangesBytesBothWaysAndSeesThePeersClose)
{
    CListener listener;
    TcpSocket sock;
    ConnectAndAccept(sock, listener);
    ASSERT_TRUE(sock.IsOpen());

    // Nothing has come: a short wait ends by its time, and a receive has nothing.
    EXPECT_EQ(sock.Wait(nullptr, 20), WaitResult::TimedOut);
    uint8_t buffer[16];
    size_t nGot = 99;
    EXPECT_EQ(sock.Receive(buffer, sizeof buffer, nGot), TcpSocket::ReceiveResult::NothingYet);
    EXPECT_EQ(nGot, 0u);

    ASSERT_TRUE(listener.SendToClient(std::string("\x00\x01\x00\x00\x00\x03\x01\x04\x00", 9)));
    EXPECT_EQ(ReceiveAll(sock, 9), std::string("\x00\x01\x00\x00\x00\x03\x01\x04\x00", 9));

    const uint8_t request[] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x10, 0x00, 0x02};
    EXPECT_EQ(sock.Send(request, sizeof request), static_cast<long>(sizeof request));
    EXPECT_EQ(listener.ReceiveFromClient(sizeof request), std::string(reinterpret_cast<const char*>(request), sizeof request));

    // The board goes: the close is seen, with no bytes taken, and the stream ends.
    listener.DropPeer();
    int nError = -1;
    bool bClosed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GENEROUS_MS);
    while (!bClosed && std::chrono::steady_clock::now() < deadline)
        bClosed = sock.PeerHasClosed(100, nError);
    ASSERT_TRUE(bClosed);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(sock.Wait(nullptr, GENEROUS_MS), WaitResult::Input);
    EXPECT_EQ(sock.Receive(buffer, sizeof buffer, nGot), TcpSocket::ReceiveResult::Ended);
    sock.Close();
    EXPECT_FALSE(sock.IsOpen());
}

TEST(Win32Socket, BytesLeftAfterAPartialReceiveStillEndTheNextWait)
{
    CListener listener;
    TcpSocket sock;
    ConnectAndAccept(sock, listener);
    ASSERT_TRUE(listener.SendToClient("abcdef"));
    std::string strBytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GENEROUS_MS);
    // Two bytes at a time: every wait must end on the bytes still queued,
    // never sleep through them.
    while (strBytes.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(sock.Wait(nullptr, GENEROUS_MS), WaitResult::Input) << "after " << strBytes;
        uint8_t buffer[2];
        size_t nGot = 0;
        if (sock.Receive(buffer, sizeof buffer, nGot) == TcpSocket::ReceiveResult::Data)
            strBytes.append(reinterpret_cast<const char*>(buffer), nGot);
    }
    EXPECT_EQ(strBytes, "abcdef");
}

TEST(Win32Socket, RefusedConnectEndsWithItsError)
{
    int nPort = 0;
    {
        CListener gone; // a port that was free a moment ago, and is closed again
        nPort = gone.Port();
    }
    TcpSocket sock;
    const TcpSocket::ConnectResult result = sock.Connect(LOOPBACK, nPort);
    if (result == TcpSocket::ConnectResult::Started) {
        int nError = 0;
        ASSERT_TRUE(sock.FinishConnect(GENEROUS_MS, nError));
        EXPECT_NE(nError, 0);
    } else {
        EXPECT_EQ(result, TcpSocket::ConnectResult::Failed);
    }
}

TEST(Win32Socket, LanManagerConnectsSendsAndReceives)
{
    CListener listener;
    CLANManager lan;
    ASSERT_TRUE(lan.ConnectTo(LOOPBACK, listener.Port()));
    ASSERT_TRUE(listener.Accept());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GENEROUS_MS);
    while (!lan.IsConnected() && std::chrono::steady_clock::now() < deadline)
        lan.PumpEvents(100);
    ASSERT_TRUE(lan.IsConnected());
    LanPacket packet {};
    packet.nLength = 3;
    packet.data[0] = 1, packet.data[1] = 2, packet.data[2] = 3;
    ASSERT_TRUE(lan.SendData(&packet));
    EXPECT_EQ(listener.ReceiveFromClient(3), std::string("\x01\x02\x03", 3));
    ASSERT_TRUE(listener.SendToClient("xyz"));
    ASSERT_TRUE(lan.WaitReadable(GENEROUS_MS, nullptr));
    ASSERT_TRUE(lan.ReceiveData(&packet));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.data), packet.nLength), "xyz");
}

TEST(Win32WakeUp, RaiseEndsAWaitOnTheSocketAndIsConsumed)
{
    CListener listener;
    TcpSocket sock;
    ConnectAndAccept(sock, listener);
    CWakeUp wake;
    EXPECT_EQ(WaitWhileAnotherThreadRaises(wake, [&] { return sock.Wait(&wake, GENEROUS_MS); }), WaitResult::WokenUp);
    // Consumed: the next wait runs to its time.
    wake.BeginWait();
    EXPECT_EQ(WaitForWakeUp(&wake, 20), WaitResult::TimedOut);
    wake.EndWait();
}

TEST(Win32WakeUp, ARaiseWhileNobodyWaitsSignalsNothing)
{
    CWakeUp wake;
    wake.Raise(); // the worker is not waiting: it looks for work before it waits
    wake.BeginWait();
    EXPECT_EQ(WaitForWakeUp(&wake, 20), WaitResult::TimedOut);
    wake.Raise();
    EXPECT_EQ(WaitForWakeUp(&wake, GENEROUS_MS), WaitResult::WokenUp);
    wake.EndWait();
}

TEST(Win32Clock, TickCountsMillisecondsAcrossASleep)
{
    const uint32_t dwStart = TickMs();
    SleepMs(30);
    const uint32_t dwElapsed = TickMs() - dwStart;
    EXPECT_GE(dwElapsed, 29u); // a tick of one millisecond, never the system's 15.6 ms steps short
    EXPECT_LT(dwElapsed, 60000u);
}

// A key of the test's own under HKEY_CURRENT_USER, laid out as SERIALCOMM is.
class RegistryPorts : public ::testing::Test {
protected:
    static constexpr const char* KEY = "Software\\QuillmarkTest\\SERIALCOMM";
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuillmarkTest");
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &m_hKey, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(m_hKey);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuillmarkTest");
    }
    void SetText(const char* szName, const char* szValue)
    {
        RegSetValueExA(m_hKey, szName, 0, REG_SZ, reinterpret_cast<const BYTE*>(szValue),
                       static_cast<DWORD>(strlen(szValue) + 1));
    }
    HKEY m_hKey = nullptr;
};

TEST_F(RegistryPorts, EachTextValueIsAPortByItsComName)
{
    SetText("\\Device\\Serial0", "COM1");
    SetText("\\Device\\VCP0", "COM12");
    const DWORD dwNumber = 7;
    RegSetValueExA(m_hKey, "NotAPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwNumber), sizeof dwNumber);
    std::vector<std::string> ports = CRegistryPortSource(std::string("HKCU\\") + KEY).ListPorts();
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"COM1", "COM12"}));
    EXPECT_TRUE(CRegistryPortSource("HKCU\\Software\\QuillmarkTest\\Absent").ListPorts().empty());
}

TEST(Win32Serial, RefusalsNameThePortAndTheReason)
{
    SerialPort port;
    EXPECT_FALSE(port.Open("COM213"));
    EXPECT_FALSE(port.IsOpen());
    const std::string strText = port.FailureText();
    EXPECT_EQ(strText.rfind("cannot open COM213: no such usable port: ", 0), 0u) << strText;
    EXPECT_GT(strText.size(), std::string("cannot open COM213: no such usable port: ").size()) << strText;
    EXPECT_FALSE(port.Open(""));
    EXPECT_STREQ(port.FailureText(), "cannot open : no port named");
    // Closed: nothing to read or write, and the write says why.
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0u);
    EXPECT_EQ(port.WriteAll(&byte, 1), 0u);
    EXPECT_STRNE(port.LastWriteErrorText(), "");
}

} // namespace
