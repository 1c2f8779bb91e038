/*
 * Joins two pseudo-terminals with a copying thread and points a test run at TCP or serial. The
 * relay's thread runs from constructor to destructor. The link helpers write process-wide
 * settings, so call them before the link choice is read.
 */
#include "MonitorTestSupport.h"

#include <cstdio>

#include "pages/LinkChoice.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CPtyRelay::CPtyRelay()
{
    m_thread = std::thread([this] {
        const int fdA = m_ptyA.Master();
        const int fdB = m_ptyB.Master();
        char buffer[4096];
        while (!m_bQuit.load()) {
            pollfd pfds[2] = {{fdA, POLLIN, 0}, {fdB, POLLIN, 0}};
            // The 20 ms limit brings an idle loop back to m_bQuit, so the destructor's join ends
            // soon.
            if (poll(pfds, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(pfds[i].revents & POLLIN))
                    continue;
                const ssize_t n = read(pfds[i].fd, buffer, sizeof buffer);
                // 1 - i is the opposite master: bytes from A (0) go to B (1) and back.
                if (n > 0 && write(pfds[1 - i].fd, buffer, static_cast<size_t>(n)) < 0)
                    break;
            }
        }
    });
}

CPtyRelay::~CPtyRelay()
{
    m_bQuit.store(true);
    m_thread.join();
}

int FindFreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port makes the kernel pick one, which getsockname then reports.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t nLen = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    close(fd);
    return ntohs(addr.sin_port);
}

void UseTcp(int nPort)
{
    g_bUseLan.store(1);
    g_dwDeviceIp.store(0x7F000001);
    g_nDevicePort.store(nPort);
}

void UseSerial(const std::string& strDevice)
{
    g_bUseLan.store(0);
    SelectComPort(strDevice.c_str());
}
