#pragma once
// Process-wide link values. Each is written by one thread at a time; they are
// atomics so that a reader on another thread always sees a whole value.
#include "link/Protocol.h"

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> g_byFrameMode;        // 1 RTU, 2 TCP, else nothing is framed
extern std::atomic<int32_t> g_nTransactionId;     // identifier of the next TCP frame, 0..65535
extern std::atomic<int32_t> g_nLastTransactionId; // identifier of the last TCP frame encoded
extern std::atomic<uint8_t> g_byRtuRxState;       // flag byte of the serial reply receivers

// The link choice, set by the main window (or the command line) before a run.
extern std::atomic<int32_t> g_bUseLan;       // 1 Ethernet, 0 serial
extern std::atomic<int32_t> g_nComPort;      // n of a port named COMn, else 0
extern char g_szComPort[256];                // the selected serial device, by name
extern std::atomic<uint32_t> g_dwDeviceIp;   // board address, host byte order
extern std::atomic<int32_t> g_nDevicePort;   // board TCP port, 502

// The activity code (WorkMode): 0 none, 1 boot-loader download, 2 application
// download, 4 register monitor on serial, 5 register monitor on Ethernet.
extern std::atomic<int32_t> g_nWorkMode;

// Selects a serial device by name: sets g_szComPort and derives g_nComPort.
void SelectComPort(const char* szName);
