#pragma once
// The link of one run, as a value: the page (or the command line, or one
// board of several) fills it before it starts the run; the run's worker
// keeps its own copy, so nothing the caller changes later reaches it.
#include <cstdint>
#include <cstdio>

struct LinkSettings {
    bool bUseLan = false;         // Ethernet (Modbus TCP), else the serial port (RTU)
    char szSerialPort[256] = "";  // the serial device, by name
    uint32_t dwDeviceIp = 0;      // board address, host byte order
    int nDevicePort = 502;        // board TCP port

    static LinkSettings Serial(const char* szPort)
    {
        LinkSettings settings;
        std::snprintf(settings.szSerialPort, sizeof settings.szSerialPort, "%s", szPort ? szPort : "");
        return settings;
    }
    static LinkSettings Lan(uint32_t dwIp, int nPort)
    {
        LinkSettings settings;
        settings.bUseLan = true;
        settings.dwDeviceIp = dwIp;
        settings.nDevicePort = nPort;
        return settings;
    }
};
