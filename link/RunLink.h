#pragma once
// The two links a run can use behind one small interface, so that one
// worker loop drives both. What differs between them is said as data (the
// steps) or done inside the link's own calls.
#include "link/LANManager.h"
#include "link/LinkEvents.h"
#include "link/LinkSettings.h"
#include "link/SerialComm.h"

#include <cstdint>

class CWakeUp;

class IRunLink {
public:
    // What the worker does around this link's frames.
    struct Steps {
        uint8_t byFrameMode;       // how the link's frames are framed
        bool bWaitsForConnection;  // Open only starts it; the worker waits in 10 ms steps
        bool bWriteWithPause;      // the page's pause, then a purge, before every request
        bool bResends;             // the board may ask for the last request again
    };

    virtual ~IRunLink() = default;
    virtual const Steps& LinkSteps() const = 0;
    // Opens the link, or starts connecting it; false with the reason.
    virtual bool Open(const LinkSettings& settings, LinkFailure& eFailure) = 0;
    // Learns what happened on the link; true while it can carry frames.
    virtual bool IsUp() = 0;
    // Takes what has arrived, at most nCapacity bytes; 0 when nothing.
    virtual int Read(uint8_t* pBuffer, int nCapacity) = 0;
    virtual void Write(const uint8_t* pData, int nCount) = 0;
    // Drops what was received and not read.
    virtual void Purge() = 0;
    // Waits up to nWaitMs (negative: no limit) for bytes, or for pWake.
    virtual void Wait(int nWaitMs, const CWakeUp* pWake) = 0;
    virtual void Close() = 0;
};

// The serial port at 115200 8N1, RTU framing.
class CSerialRunLink final : public IRunLink {
public:
    const Steps& LinkSteps() const override;
    bool Open(const LinkSettings& settings, LinkFailure& eFailure) override;
    bool IsUp() override { return m_serial.IsOpen() != FALSE; }
    int Read(uint8_t* pBuffer, int nCapacity) override;
    void Write(const uint8_t* pData, int nCount) override { m_serial.Write(pData, nCount); }
    void Purge() override { m_serial.Purge(); }
    void Wait(int nWaitMs, const CWakeUp* pWake) override { m_serial.WaitReadable(nWaitMs, pWake); }
    void Close() override { m_serial.Close(); }

private:
    CSerialComm m_serial;
};

// A TCP client connection to the board, Modbus TCP framing.
class CLanRunLink final : public IRunLink {
public:
    const Steps& LinkSteps() const override;
    bool Open(const LinkSettings& settings, LinkFailure& eFailure) override;
    bool IsUp() override;
    int Read(uint8_t* pBuffer, int nCapacity) override;
    void Write(const uint8_t* pData, int nCount) override { m_lan.Send(pData, nCount); }
    void Purge() override {}
    void Wait(int nWaitMs, const CWakeUp* pWake) override { m_lan.WaitReadable(nWaitMs, pWake); }
    void Close() override { m_lan.CloseLink(); }

private:
    CLANManager m_lan;
};
