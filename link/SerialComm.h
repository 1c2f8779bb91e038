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
    // nStopBits 0 = one stop bit. A port that another program holds is
    // refused; why, naming the port, goes to the trace as a failure and to
    // LastSerialOpenFailure.
    BOOL Open(const char* szPortName, int nBaudRate, int nParity, int nDataBits, int nStopBits);
    // Lets the output leave (at most its wire time), puts the port's settings
    // back and releases it. Harmless on a closed link.
    void Close();
    BOOL IsOpen() const { return m_port.IsOpen() ? TRUE : FALSE; }
    // Drops everything received and not yet read, traced as dropped and
    // counted. Output is left alone: what was written still leaves.
    void Purge();
    // Takes what is waiting, at most 2048 bytes into pBuffer; 0 when nothing.
    int Read(uint8_t* pBuffer);
    // Hands every byte to the driver; returns the count handed over. What
    // really left is traced as sent, after the write; a failure is traced as
    // such, never as sent.
    int Write(const uint8_t* pData, int nCount);
    // Waits up to nWaitMs (negative: no limit) for received bytes; true as
    // soon as some are there, false after the time or once pWake is raised.
    bool WaitReadable(int nWaitMs, const CWakeUp* pWake = nullptr) const;

    // Received bytes that Purge threw away since Open.
    int DroppedBytes() const { return m_nDroppedBytes; }

    static constexpr int READ_BUFFER_SIZE = 2048;

private:
    SerialPort m_port;
    int m_nDroppedBytes = 0;
    char m_szPortName[256] = "";
};

// Writes one block to the trace sink as "%02X" bytes and a newline.
void TraceBlock(bool bSent, const uint8_t* pData, size_t nCount);
// The same block as a note: "dropped " and the bytes.
void TraceDropped(const uint8_t* pData, size_t nCount);
// An Ethernet frame as bytes only: the console shows none, a sink that
// shows more may.
void TraceLanBlock(bool bSent, const uint8_t* pData, size_t nCount);
// A page's worker begins a run; a sink may count its time stamps from here.
void TraceRunStart();
// A failure note of one line.
void TraceFailure(const char* szText);

// Why the last serial Open of the process failed ("" after a success), for a
// front that reports more than the page's message. Copied into szOut.
void LastSerialOpenFailure(char* szOut, size_t nSize);
