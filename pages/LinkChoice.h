#pragma once
// The main window's own store of the link choice and of the work mode, which
// both fronts' pages read when they start a run and the main window reads to
// lock its tabs and link radios. The core never reads them: a page hands the
// run its link as a value (ChosenLink). Each is written by one thread at a
// time; they are atomics so that a reader on another thread always sees a
// whole value.
#include "link/LinkSettings.h"
#include "link/Protocol.h"

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> g_bUseLan;       // 1 Ethernet, 0 serial
extern std::atomic<int32_t> g_nComPort;      // n of a port named COMn, else 0
extern char g_szComPort[256];                // the selected serial device, by name
extern std::atomic<uint32_t> g_dwDeviceIp;   // board address, host byte order
extern std::atomic<int32_t> g_nDevicePort;   // board TCP port, 502

// The activity code (WorkMode): 0 none, 1 boot-loader download, 2 application
// download, 4 register monitor on serial, 5 register monitor on Ethernet.
// The pages keep it from their exchanges' OnWorkMode.
extern std::atomic<int32_t> g_nWorkMode;

// Selects a serial device by name: sets g_szComPort and derives g_nComPort.
void SelectComPort(const char* szName);

// The link the choice names now, for the run a page starts.
LinkSettings ChosenLink();
