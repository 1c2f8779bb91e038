#pragma once
// A serial device held by this program alone: raw, non-blocking, nothing of
// the Modbus framing or the console trace (those stay with the link).
#include "platform/WakeUp.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device at szPath for this program alone, non-blocking: an
    // exclusive advisory lock, the terminal's exclusive mode (further opens
    // fail), and no other process of this user with the device open. False
    // when it cannot be opened, is no terminal or another program holds it;
    // the device is then left as it was (nothing purged) and FailureText()
    // says why, naming the device.
    //
    // What the holder check sees: every process whose descriptor table this
    // user may read (its own processes; all of them as root), through
    // /proc/PID/fd. A process of another user that holds the device without
    // a lock is not seen. A process that also holds the master of this
    // pseudo-terminal is the line's far end (a simulated board), no holder.
    // On Windows szPath is COMn (or a \\.\ device name), opened with no
    // sharing, which the system enforces itself.
    bool Open(const char* szPath);
    // Waits until the output has left (at most its wire time), puts back the
    // line settings and RS-485 mode that this object changed, gives up the
    // exclusive mode and the lock, and releases the device.
    void Close();
    bool IsOpen() const;
    const char* FailureText() const { return m_szFailure; }

    // Raw bytes at nBaudRate (9600 to 230400; anything else 115200), no flow
    // control, modem lines dropped at the last close (HUPCL). nParity 0 none,
    // 1 odd, 2 even; nDataBits 7 or else 8; nStopBits 2 or else one.
    bool SetLineFormat(int nBaudRate, int nParity, int nDataBits, int nStopBits);
    // Raises DTR; false when the device has no such line.
    bool RaiseDtr();
    // RTS up while sending, down after, done by the driver (RS-485 mode);
    // false when the driver does not offer it.
    bool RaiseRtsWhileSending();

    // Drops the bytes received and not yet read. Output is never purged: a
    // frame handed over must leave whole, whatever follows it.
    void PurgeReceived();
    // Bytes received and not yet read.
    size_t Waiting() const;

    // Takes at most nMax of the bytes already received; 0 when none.
    size_t Read(uint8_t* pBuffer, size_t nMax);
    // Hands every byte to the driver, waiting for room when it is full;
    // returns the count handed over. Fewer only on an error, which
    // LastWriteErrorText() then names.
    size_t WriteAll(const uint8_t* pData, size_t nCount);
    const char* LastWriteErrorText() const;
    // Waits until the driver's output queue is empty, at most the wire time
    // of what it holds now; true when it emptied.
    bool WaitUntilSent();

    // Waits until the device has bytes to read (Input), pWake is raised (WokenUp,
    // the raise consumed), the device reports a hang-up or an error (HungUp) or
    // nWaitMs have passed (TimedOut); a negative nWaitMs has no limit. A
    // closed port waits for pWake alone.
    WaitResult Wait(const CWakeUp* pWake, int nWaitMs) const;

private:
    bool Refuse(const char* szPath, const char* szReason, int nError);

    // The device's handle and what Close puts back, kept in the system's own
    // source; made with the object, so that no read or write allocates.
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
    // 10 bits a character at 115200 until SetLineFormat says otherwise.
    int m_nBaudRate = 115200;
    int m_nBitsPerCharacter = 10;
    char m_szFailure[512] = "";
};
