/*
 * SelectComPort fills the serial globals; ChosenLink reads the name or the LAN address and port,
 * as g_bUseLan says when called.
 */
#include "pages/LinkChoice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::atomic<int32_t> g_bUseLan{0};
std::atomic<int32_t> g_nComPort{0};
char g_szComPort[256] = "";
std::atomic<uint32_t> g_dwDeviceIp{0};
std::atomic<int32_t> g_nDevicePort{502};
std::atomic<int32_t> g_nWorkMode{0};

void SelectComPort(const char* szName)
{
    // Null becomes an empty name; one over 255 bytes is cut.
    std::snprintf(g_szComPort, sizeof g_szComPort, "%s", szName ? szName : "");
    // The port number rule of COMn names; device paths carry no number.
    const char* szBase = std::strrchr(g_szComPort, '/');
    szBase = szBase ? szBase + 1 : g_szComPort;
    int nPort = 0;
    // "COM12" gives 12; "/dev/ttyUSB0" is cut to "ttyUSB0" and stays 0.
    if (std::strncmp(szBase, "COM", 3) == 0)
        nPort = std::atoi(szBase + 3);
    g_nComPort.store(nPort);
}

LinkSettings ChosenLink()
{
    if (g_bUseLan.load())
        return LinkSettings::Lan(g_dwDeviceIp.load(), g_nDevicePort.load());
    return LinkSettings::Serial(g_szComPort);
}
