#pragma once
// A serial device held by this program alone: raw, non-blocking, nothing of
// the Modbus framing or the console trace (those stay with the link).
#include "platform/WakeUp.h"

#include <cstddef>
#include <cstdint>

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device at szPath for this program alone, non-blocking. False
    // when it cannot be opened, is no terminal or another program holds it;
    // the device is then left as it was (nothing purged).
    bool Open(const char* szPath);
    // Releases the device. Bytes still on their way out are left to go.
    void Close();
    bool IsOpen() const { return m_hDevice >= 0; }

    // Raw bytes at nBaudRate (9600 to 230400; anything else 115200), no flow
    // control. nParity 0 none, 1 odd, 2 even; nDataBits 7 or else 8;
    // nStopBits 2 or else one.
    bool SetLineFormat(int nBaudRate, int nParity, int nDataBits, int nStopBits);
    // Raises DTR; false when the device has no such line.
    bool RaiseDtr();
    // RTS up while sending, down after, done by the driver (RS-485 mode);
    // false when the driver does not offer it.
    bool RaiseRtsWhileSending();

    void PurgeReceived();
    void PurgeUnsent();
    void PurgeAll();

    // Takes at most nMax of the bytes already received; 0 when none.
    size_t Read(uint8_t* pBuffer, size_t nMax);
    // Hands every byte to the driver, waiting for room when it is full;
    // returns the count handed over (fewer only on an error).
    size_t WriteAll(const uint8_t* pData, size_t nCount);

    // WaitForInput on the device; a closed port waits for pWake alone.
    WaitResult Wait(const CWakeUp* pWake, int nWaitMs) const;

private:
    int m_hDevice = -1;
};
