#include "platform/SerialPort.h"

#include "platform/win32/SystemText.h"
#include "platform/win32/WaitHandle.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

namespace {

int BaudValue(int nBaudRate)
{
    switch (nBaudRate) {
    case 9600: case 19200: case 38400: case 57600: case 230400: return nBaudRate;
    default: return 115200;
    }
}

// COMn is opened as \\.\COMn, which also reaches COM10 and above; a name
// already in the device namespace is taken as it is.
std::string DeviceName(const char* szPath)
{
    if (std::strncmp(szPath, "\\\\.\\", 4) == 0)
        return szPath;
    if ((szPath[0] == 'C' || szPath[0] == 'c') && (szPath[1] == 'O' || szPath[1] == 'o') &&
        (szPath[2] == 'M' || szPath[2] == 'm'))
        return std::string("\\\\.\\") + szPath;
    return szPath;
}

// The port's line settings as they stand.
bool ReadLineSettings(HANDLE hDevice, DCB& dcb)
{
    dcb = {};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(hDevice, &dcb) != 0;
}

// Reads and writes on an overlapped handle, waited for at once: the link's
// waiting is done in Wait, never in a read or a write.
bool FinishIo(HANDLE hDevice, OVERLAPPED& io, BOOL bStarted, DWORD& dwCount)
{
    if (bStarted)
        return GetOverlappedResult(hDevice, &io, &dwCount, FALSE) != 0;
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    return GetOverlappedResult(hDevice, &io, &dwCount, TRUE) != 0;
}

} // namespace

struct SerialPort::Impl {
    HANDLE m_hDevice = nullptr;       // overlapped, null when closed
    HANDLE m_hIoDone = nullptr;       // ends each read and write
    HANDLE m_hCommEvent = nullptr;    // ends a wait for received bytes
    bool m_bCommWaitPending = false;  // a wait for received bytes runs
    DWORD m_dwCommEvents = 0;
    OVERLAPPED m_commWait {};         // its record, in place while it runs
    char m_szWriteError[256] = "";
    // What Close puts back: the DCB and time-outs found at Open.
    DCB m_savedDcb {};
    COMMTIMEOUTS m_savedTimeouts {};
    bool m_bLineChanged = false;
    bool m_bTimeoutsChanged = false;

    void CancelCommWait();
};

SerialPort::SerialPort() : m_pImpl(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::IsOpen() const { return m_pImpl->m_hDevice != nullptr; }

const char* SerialPort::LastWriteErrorText() const { return m_pImpl->m_szWriteError; }

bool SerialPort::Refuse(const char* szPath, const char* szReason, int nError)
{
    if (nError) {
        char szSystem[256];
        SystemErrorText(static_cast<unsigned long>(nError), szSystem, sizeof szSystem);
        std::snprintf(m_szFailure, sizeof m_szFailure, "cannot open %s: %s: %s", szPath, szReason, szSystem);
    } else {
        std::snprintf(m_szFailure, sizeof m_szFailure, "cannot open %s: %s", szPath, szReason);
    }
    if (m_pImpl->m_hDevice) {
        CloseHandle(m_pImpl->m_hDevice);
        m_pImpl->m_hDevice = nullptr;
    }
    return false;
}

bool SerialPort::Open(const char* szPath)
{
    Close();
    m_szFailure[0] = '\0';
    if (!szPath || !*szPath)
        return Refuse("", "no port named", 0);
    const std::string strDevice = DeviceName(szPath);
    // No sharing: the system refuses every other open while this one lasts,
    // and this open while another program holds the port.
    const HANDLE hDevice = CreateFileA(strDevice.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED, nullptr);
    if (hDevice == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        return Refuse(szPath,
                      dwError == ERROR_ACCESS_DENIED || dwError == ERROR_SHARING_VIOLATION
                          ? "another program holds it"
                          : "no such usable port",
                      static_cast<int>(dwError));
    }
    m_pImpl->m_hDevice = hDevice;
    DCB dcb;
    if (!ReadLineSettings(hDevice, dcb))
        return Refuse(szPath, "not a serial port", static_cast<int>(GetLastError()));
    if (!m_pImpl->m_hIoDone)
        m_pImpl->m_hIoDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_pImpl->m_hCommEvent)
        m_pImpl->m_hCommEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_pImpl->m_hIoDone || !m_pImpl->m_hCommEvent)
        return Refuse(szPath, "no event for its input", static_cast<int>(GetLastError()));
    return true;
}

void SerialPort::Impl::CancelCommWait()
{
    if (!m_bCommWaitPending)
        return;
    // A new mask ends the pending wait at once; its record is then free.
    const HANDLE hDevice = m_hDevice;
    SetCommMask(hDevice, 0);
    DWORD dwIgnored = 0;
    if (!GetOverlappedResult(hDevice, &m_commWait, &dwIgnored, FALSE) &&
        GetLastError() == ERROR_IO_INCOMPLETE) {
        CancelIoEx(hDevice, &m_commWait);
        GetOverlappedResult(hDevice, &m_commWait, &dwIgnored, TRUE);
    }
    m_bCommWaitPending = false;
    SetCommMask(hDevice, EV_RXCHAR);
}

void SerialPort::Close()
{
    if (!m_pImpl->m_hDevice)
        return;
    m_pImpl->CancelCommWait();
    // The settings go back only once the output has left.
    WaitUntilSent();
    const HANDLE hDevice = m_pImpl->m_hDevice;
    if (m_pImpl->m_bTimeoutsChanged)
        SetCommTimeouts(hDevice, &m_pImpl->m_savedTimeouts);
    if (m_pImpl->m_bLineChanged)
        SetCommState(hDevice, &m_pImpl->m_savedDcb);
    m_pImpl->m_bLineChanged = m_pImpl->m_bTimeoutsChanged = false;
    CloseHandle(hDevice);
    m_pImpl->m_hDevice = nullptr;
    if (m_pImpl->m_hIoDone)
        CloseHandle(m_pImpl->m_hIoDone);
    if (m_pImpl->m_hCommEvent)
        CloseHandle(m_pImpl->m_hCommEvent);
    m_pImpl->m_hIoDone = m_pImpl->m_hCommEvent = nullptr;
}

bool SerialPort::SetLineFormat(int nBaudRate, int nParity, int nDataBits, int nStopBits)
{
    if (!m_pImpl->m_hDevice)
        return false;
    const HANDLE hDevice = m_pImpl->m_hDevice;
    DCB dcb;
    if (!ReadLineSettings(hDevice, dcb))
        return false;
    if (!m_pImpl->m_bLineChanged) {
        m_pImpl->m_savedDcb = dcb;
        m_pImpl->m_bLineChanged = true;
    }
    dcb.BaudRate = static_cast<DWORD>(BaudValue(nBaudRate));
    dcb.ByteSize = nDataBits == 7 ? 7 : 8;
    dcb.Parity = nParity == 1 ? ODDPARITY : (nParity == 2 ? EVENPARITY : NOPARITY);
    dcb.StopBits = nStopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = nParity == 1 || nParity == 2 ? TRUE : FALSE;
    // No flow control of any kind; DTR and RTS are set on their own below,
    // so that a port without modem lines still takes the format.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(hDevice, &dcb))
        return false;

    COMMTIMEOUTS timeouts {};
    if (!m_pImpl->m_bTimeoutsChanged && GetCommTimeouts(hDevice, &timeouts)) {
        m_pImpl->m_savedTimeouts = timeouts;
        m_pImpl->m_bTimeoutsChanged = true;
    }
    // Reads return at once with what has come; a write may take its wire
    // time and two seconds more, as the driver's room allows.
    timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = 2;
    timeouts.WriteTotalTimeoutConstant = 2000;
    if (!SetCommTimeouts(hDevice, &timeouts))
        return false;
    SetCommMask(hDevice, EV_RXCHAR);
    m_nBaudRate = BaudValue(nBaudRate);
    m_nBitsPerCharacter = 1 + (nDataBits == 7 ? 7 : 8) + (nParity == 1 || nParity == 2 ? 1 : 0) + (nStopBits == 2 ? 2 : 1);
    return true;
}

bool SerialPort::RaiseDtr()
{
    // A port without modem lines (a pseudo-terminal behind Wine) answers
    // ERROR_NOT_SUPPORTED; the caller takes that as no DTR, not a failure.
    return m_pImpl->m_hDevice && EscapeCommFunction(m_pImpl->m_hDevice, SETDTR) != 0;
}

bool SerialPort::RaiseRtsWhileSending()
{
    if (!m_pImpl->m_hDevice)
        return false;
    const HANDLE hDevice = m_pImpl->m_hDevice;
    DCB dcb;
    if (!ReadLineSettings(hDevice, dcb))
        return false;
    const DWORD dwBefore = dcb.fRtsControl;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    if (SetCommState(hDevice, &dcb))
        return true;
    // Not offered by this driver: the line stays as it was.
    dcb.fRtsControl = dwBefore;
    SetCommState(hDevice, &dcb);
    return false;
}

void SerialPort::PurgeReceived()
{
    if (m_pImpl->m_hDevice)
        PurgeComm(m_pImpl->m_hDevice, PURGE_RXCLEAR);
}

size_t SerialPort::Waiting() const
{
    COMSTAT status {};
    DWORD dwErrors = 0;
    if (!m_pImpl->m_hDevice || !ClearCommError(m_pImpl->m_hDevice, &dwErrors, &status))
        return 0;
    return status.cbInQue;
}

size_t SerialPort::Read(uint8_t* pBuffer, size_t nMax)
{
    if (!m_pImpl->m_hDevice || nMax == 0)
        return 0;
    const size_t nWaiting = Waiting();
    if (nWaiting == 0)
        return 0;
    // Whatever is beyond the caller's buffer stays queued for the next read.
    const DWORD dwWanted = static_cast<DWORD>(nWaiting < nMax ? nWaiting : nMax);
    const HANDLE hDevice = m_pImpl->m_hDevice;
    OVERLAPPED io {};
    io.hEvent = m_pImpl->m_hIoDone;
    ResetEvent(io.hEvent);
    DWORD dwRead = 0;
    const BOOL bStarted = ReadFile(hDevice, pBuffer, dwWanted, &dwRead, &io);
    if (!FinishIo(hDevice, io, bStarted, dwRead))
        return 0;
    return dwRead;
}

size_t SerialPort::WriteAll(const uint8_t* pData, size_t nCount)
{
    m_pImpl->m_szWriteError[0] = '\0';
    if (!m_pImpl->m_hDevice) {
        SystemErrorText(ERROR_INVALID_HANDLE, m_pImpl->m_szWriteError, sizeof m_pImpl->m_szWriteError);
        return 0;
    }
    const HANDLE hDevice = m_pImpl->m_hDevice;
    size_t nDone = 0;
    // A write the driver takes only in part goes on until every byte is
    // handed over: a frame is never cut silently.
    while (nDone < nCount) {
        OVERLAPPED io {};
        io.hEvent = m_pImpl->m_hIoDone;
        ResetEvent(io.hEvent);
        const size_t nLeft = nCount - nDone;
        const DWORD dwWanted = static_cast<DWORD>(nLeft > 0x10000 ? 0x10000 : nLeft);
        DWORD dwWritten = 0;
        const BOOL bStarted = WriteFile(hDevice, pData + nDone, dwWanted, &dwWritten, &io);
        if (!FinishIo(hDevice, io, bStarted, dwWritten)) {
            SystemErrorText(GetLastError(), m_pImpl->m_szWriteError, sizeof m_pImpl->m_szWriteError);
            break;
        }
        if (dwWritten == 0) {
            // The write time-out ran out with nothing taken.
            SystemErrorText(ERROR_TIMEOUT, m_pImpl->m_szWriteError, sizeof m_pImpl->m_szWriteError);
            break;
        }
        nDone += dwWritten;
    }
    return nDone;
}

bool SerialPort::WaitUntilSent()
{
    COMSTAT status {};
    DWORD dwErrors = 0;
    if (!m_pImpl->m_hDevice || !ClearCommError(m_pImpl->m_hDevice, &dwErrors, &status) || status.cbOutQue == 0)
        return true;
    // The wire time of what is queued, rounded up to the next millisecond.
    using Clock = std::chrono::steady_clock;
    const long long nBoundUs =
        static_cast<long long>(status.cbOutQue) * m_nBitsPerCharacter * 1'000'000LL / m_nBaudRate + 1000;
    const auto deadline = Clock::now() + std::chrono::microseconds(nBoundUs);
    for (;;) {
        if (!ClearCommError(m_pImpl->m_hDevice, &dwErrors, &status) || status.cbOutQue == 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        Sleep(1);
    }
}

WaitResult SerialPort::Wait(const CWakeUp* pWake, int nWaitMs) const
{
    if (!m_pImpl->m_hDevice)
        return WaitForWakeUp(pWake, nWaitMs);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(nWaitMs < 0 ? 0 : nWaitMs);
    const HANDLE hDevice = m_pImpl->m_hDevice;
    OVERLAPPED& commWait = m_pImpl->m_commWait;
    HANDLE handles[2] = {m_pImpl->m_hCommEvent, WakeHandle(pWake)};
    const DWORD dwCount = handles[1] ? 2 : 1;
    for (int nRound = 0;; ++nRound) {
        // A wait for received bytes that has ended is collected first.
        if (m_pImpl->m_bCommWaitPending && WaitForSingleObject(m_pImpl->m_hCommEvent, 0) == WAIT_OBJECT_0) {
            DWORD dwIgnored = 0;
            GetOverlappedResult(hDevice, &commWait, &dwIgnored, FALSE);
            m_pImpl->m_bCommWaitPending = false;
        }
        COMSTAT status {};
        DWORD dwErrors = 0;
        if (!ClearCommError(hDevice, &dwErrors, &status))
            return WaitResult::HungUp;
        if (status.cbInQue > 0)
            return WaitResult::Input;
        DWORD dwWait = INFINITE;
        if (nWaitMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            dwWait = left > 0 ? static_cast<DWORD>(left) : 0;
        }
        if (!m_pImpl->m_bCommWaitPending) {
            commWait = {};
            commWait.hEvent = handles[0];
            ResetEvent(handles[0]);
            m_pImpl->m_dwCommEvents = 0;
            if (WaitCommEvent(hDevice, &m_pImpl->m_dwCommEvents, &commWait)) {
                // Ended at once: look at the queue again, but a port that
                // keeps doing so is waited on in short steps instead.
                if (nRound < 2)
                    continue;
            } else if (GetLastError() == ERROR_IO_PENDING) {
                m_pImpl->m_bCommWaitPending = true;
            }
            if (!m_pImpl->m_bCommWaitPending) {
                // No event wait on this port: a short step on the wake-up
                // alone, then the queue once more.
                const DWORD dwStep = dwWait < 2 ? dwWait : 2;
                if (dwCount == 2 && WaitForSingleObject(handles[1], dwStep) == WAIT_OBJECT_0)
                    return WaitResult::WokenUp;
                if (dwCount == 1)
                    Sleep(dwStep);
                if (dwWait == 0)
                    return WaitResult::TimedOut;
                continue;
            }
        }
        const DWORD dwResult = WaitForMultipleObjects(dwCount, handles, FALSE, dwWait);
        if (dwResult == WAIT_OBJECT_0)
            continue;
        if (dwCount == 2 && dwResult == WAIT_OBJECT_0 + 1)
            return WaitResult::WokenUp;
        if (dwResult == WAIT_TIMEOUT) {
            if (dwWait == 0 || nWaitMs < 0)
                return WaitResult::TimedOut;
            continue;
        }
        return WaitResult::HungUp;
    }
}
