#pragma once
// The serial link: a non-blocking port at 115200 8N1 with the console trace.
#include "platform/SerialPort.h"

#include <cstddef>
#include <cstdint>

class CWakeUp;

using BOOL = int;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

class CSerialComm {
public:
    CSerialComm() = default;
    ~CSerialComm() { Close(); }
    CSerialComm(const CSerialComm&) = delete;
    CSerialComm& operator=(const CSerialComm&) = delete;

    // Opens the device by name (a path here) exclusively, raw, with DTR on and
    // RTS raised while sending where the driver offers it. nParity 0 = none,
    // nStopBits 0 = one stop bit.
    BOOL Open(const char* szPortName, int nBaudRate, int nParity, int nDataBits, int nStopBits);
    void Close();
    BOOL IsOpen() const { return m_port.IsOpen() ? TRUE : FALSE; }
    // Drops everything received and not yet read, and anything not yet sent.
    void Purge();
    // Takes what is waiting, at most 2048 bytes into pBuffer; 0 when nothing.
    int Read(uint8_t* pBuffer);
    // Hands every byte to the driver; returns the count handed over.
    int Write(const uint8_t* pData, int nCount);
    // Waits up to nWaitMs (negative: no limit) for received bytes; true as
    // soon as some are there, false after the time or once pWake is raised.
    bool WaitReadable(int nWaitMs, const CWakeUp* pWake = nullptr) const;

    static constexpr int READ_BUFFER_SIZE = 2048;

private:
    SerialPort m_port;
};

// Writes one block to the trace sink as "%02X" bytes and a newline.
void TraceBlock(bool bSent, const uint8_t* pData, size_t nCount);
