#include "firmware/FirmwareExchange.h"

#include "firmware/FirmwareImage.h"
#include "link/Crc16.h"
#include "link/LinkGlobals.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstring>

namespace {

enum : uint8_t {
    RX_ADDRESS = 0x01,
    RX_FUNCTION = 0x02,
    RX_DATA_DONE = 0x04,
    RX_CRC_DONE = 0x08,
};

// Data bytes after the function code of a serial reply. Codes outside the
// reply table (0xAA among them) carry none, so that a bare 01 AA CRC frame is
// recognised and nothing unknown can swallow the next reply.
int SerialDataLength(uint8_t byFunction)
{
    switch (byFunction) {
    case 0x12:
    case 0x13: return 6;
    case 0x18: return 1;
    case 0x20: return 5;
    default: return 0;
    }
}

void PutBE32(uint8_t* p, uint32_t dwValue)
{
    p[0] = static_cast<uint8_t>(dwValue >> 24);
    p[1] = static_cast<uint8_t>(dwValue >> 16);
    p[2] = static_cast<uint8_t>(dwValue >> 8);
    p[3] = static_cast<uint8_t>(dwValue);
}

} // namespace

CFirmwareExchange::~CFirmwareExchange()
{
    // The worker calls into this object until it ends.
    m_bEndRun.store(1);
    m_bStop.store(1);
    JoinWorker();
}

void CFirmwareExchange::EndPreviousRun()
{
    // The page's START is enabled again while the last run still walks through
    // its loop end; its mode and ring must not mix with the new run's.
    if (!IsWorkerAlive())
        return;
    m_bEndRun.store(1);
    m_bStop.store(1);
    JoinWorker();
    m_bEndRun.store(0);
}

bool CFirmwareExchange::Start(bool bBootLoader)
{
    if (g_dwImageSize == 0) {
        m_services.MessageBoxOk("Please!! First load the Firmware ");
        return false;
    }
    EndPreviousRun();
    g_nWorkMode.store(bBootLoader ? 1 : 2);
    m_bUserStop.store(0);
    m_services.RefreshControls();
    StartThreadProc();
    return true;
}

void CFirmwareExchange::Stop()
{
    m_bUserStop.store(1);
    Pause(500);
    SendStopRequest();
    Pause(500);
    g_nWorkMode.store(0);
    m_services.RefreshControls();
    m_services.SetProgressPos(0);
    m_bStop.store(1);
}

void CFirmwareExchange::OnPageDestroy()
{
    m_bStop.store(1);
    for (int i = 0; i < 5; ++i)
        Pause(100);
}

void CFirmwareExchange::SendInfoRequest()
{
    const uint8_t unit[2] = {0x01, 0x13};
    MakeModbusFrame(m_txRing, unit, sizeof unit);
}

void CFirmwareExchange::SendBootAnswer(uint8_t byDownload)
{
    const uint8_t unit[3] = {0x01, 0xA2, byDownload};
    MakeModbusFrame(m_txRing, unit, sizeof unit);
}

void CFirmwareExchange::SendDownloadStart()
{
    uint8_t unit[8] = {0x01, 0x16};
    PutBE32(unit + 2, g_dwImageSize);
    PutBE16(unit + 6, g_wImageCrc);
    MakeModbusFrame(m_txRing, unit, sizeof unit);
}

void CFirmwareExchange::SendNextBlock()
{
    const uint32_t dwAddr = m_dwFlashAddr.load();
    const uint32_t dwOffset = dwAddr - g_dwImageBase;
    const uint32_t dwLeft = g_dwImageSize - dwOffset;
    uint32_t n = dwLeft <= BLOCK_SIZE ? dwLeft : BLOCK_SIZE;
    // Replies may arrive in any order; whatever they did to the address, no
    // byte is read from outside the image buffer.
    if (dwOffset >= IMAGE_CAPACITY)
        n = 0;
    else if (n > IMAGE_CAPACITY - dwOffset)
        n = IMAGE_CAPACITY - dwOffset;

    uint8_t unit[8 + BLOCK_SIZE] = {0x01, 0x17};
    PutBE32(unit + 2, dwAddr);
    PutBE16(unit + 6, n);
    if (n)
        std::memcpy(unit + 8, g_FirmwareImage + dwOffset, n);
    MakeModbusFrame(m_txRing, unit, static_cast<int>(8 + n));

    m_dwFlashAddr.store(dwAddr + n);
    const uint32_t dwSent = dwOffset + n;
    char szText[96];
    std::snprintf(szText, sizeof szText, "Firmware downloading... [ Size : %d / %d Byte ]", static_cast<int>(dwSent),
                  static_cast<int>(g_dwImageSize));
    m_services.SetStatusText(szText);
    m_services.SetProgressPos(static_cast<int>(dwSent));
}

void CFirmwareExchange::SendDownloadEnd()
{
    const uint8_t unit[2] = {0x01, 0x18};
    MakeModbusFrame(m_txRing, unit, sizeof unit);
}

void CFirmwareExchange::SendStopRequest()
{
    const uint8_t unit[2] = {0x01, 0x19};
    MakeModbusFrame(m_txRing, unit, sizeof unit);
}

void CFirmwareExchange::OnFirmwareReply(const uint8_t* pReply, int nLength)
{
    ReplyView view;
    switch (CheckReply(pReply, nLength, view)) {
    case ReplyCheck::CrcError:
        m_services.MessageBoxOk(CRC_MESSAGE);
        return;
    case ReplyCheck::Ignored:
        return;
    case ReplyCheck::Accepted:
        break;
    }
    const bool bSerial = g_byFrameMode.load() == FRAME_MODE_RTU;
    switch (view.byFunction) {
    case 0x12:
        if (bSerial)
            OnBootRequest(view.pData, view.nData);
        break;
    case 0x13:
        OnInfoReply(view.pData, view.nData);
        break;
    case 0x16:
        OnStartReply();
        break;
    case 0x17:
        OnBlockReply();
        break;
    case 0x18:
        // A TCP body too short to hold the status is no result.
        if (view.nData < 1)
            break;
        if (view.pData[0] == 1)
            m_services.MessageBoxOk("Fail to update.. Because the device name of the firmware is different from "
                                    "the device name of the target.");
        else if (view.pData[0] == 0)
            m_services.MessageBoxOk("COMPLETE UPDATE.");
        m_bStop.store(1);
        break;
    case 0x19:
        m_bStop.store(1);
        m_services.MessageBoxOk("STOP UPDATE!");
        m_services.SetProgressPos(0);
        break;
    case 0x20:
        OnNameReply(view.pData, view.nData);
        break;
    case 0x80:
        if (bSerial)
            m_bResend.store(1);
        break;
    case 0xAA:
        m_bStop.store(1);
        m_services.MessageBoxOk("Mismatch Hex File!!!.");
        m_services.SetProgressPos(0);
        break;
    default:
        break;
    }
}

bool CFirmwareExchange::IsSameFirmware(const uint8_t* pData) const
{
    return GetBE32(pData) == g_dwImageSize && GetBE16(pData + 4) == g_wImageCrc;
}

void CFirmwareExchange::OnBootRequest(const uint8_t* pData, int nData)
{
    if (g_nWorkMode.load() == 2 || nData < 6)
        return;
    if (!IsSameFirmware(pData) || m_services.MessageBoxYesNo("Existing firmware and Now is Same!!.\nDo you want to download?")) {
        SendBootAnswer(1);
        SendDownloadStart();
    } else {
        // The boot-loader asks again; the page keeps waiting until STOP.
        SendBootAnswer(0);
    }
}

void CFirmwareExchange::OnInfoReply(const uint8_t* pData, int nData)
{
    if (nData < 6)
        return;
    if (!IsSameFirmware(pData) || m_services.MessageBoxYesNo("Existing firmware and Now is Same!!.\nDo you want to download?")) {
        SendDownloadStart();
        return;
    }
    SendStopRequest();
    m_services.RefreshControls();
    Pause(5);
    m_bStop.store(1);
}

void CFirmwareExchange::OnStartReply()
{
    m_dwFlashAddr.store(g_dwImageBase);
    m_services.SetProgressRange(0, static_cast<int>(g_dwImageSize));
    SendNextBlock();
}

void CFirmwareExchange::OnBlockReply()
{
    // The end test comes first: the last block's acknowledgement still brings
    // the end request after STOP.
    if (m_dwFlashAddr.load() - g_dwImageBase >= g_dwImageSize)
        SendDownloadEnd();
    else if (!m_bUserStop.load())
        SendNextBlock();
}

void CFirmwareExchange::OnNameReply(const uint8_t* pData, int nData)
{
    if (nData < 1)
        return;
    if (pData[0] == 2) {
        m_services.MessageBoxOk("Device Name is difference!!! Pleas Check the Target Firmware!!!");
        StopPath();
    } else if (m_services.MessageBoxYesNo("Do you want to download?")) {
        SendInfoRequest();
    } else {
        StopPath();
    }
}

void CFirmwareExchange::StopPath()
{
    m_services.DisableStop();
    Pause(500);
    g_nWorkMode.store(0);
    m_services.RefreshControls();
    m_services.SetProgressPos(0);
    m_bStop.store(1);
}

void CFirmwareExchange::ResetRtuReceiver()
{
    m_nRecvCount = 0;
    m_nDataCount = 0;
    m_nCrcCount = 0;
    m_nDataLength = 0;
}

void CFirmwareExchange::RtuReceiveByte(uint8_t b)
{
    uint8_t byState = g_byRtuRxState.load();
    if (!(byState & RX_ADDRESS)) {
        if (b == 1) {
            m_nRecvCount = 0;
            m_nRecvBuff[m_nRecvCount++] = b;
            byState = RX_ADDRESS;
        } else {
            byState = 0;
        }
        g_byRtuRxState.store(byState);
        return;
    }
    // The flag byte is shared with the parameter page's receiver: flags that
    // do not match this frame's count start over rather than overrun it.
    if (m_nRecvCount <= 0 || m_nRecvCount >= static_cast<int>(sizeof m_nRecvBuff)) {
        ResetRtuReceiver();
        g_byRtuRxState.store(0);
        return;
    }
    if (!(byState & RX_FUNCTION)) {
        m_nRecvBuff[m_nRecvCount++] = b;
        byState |= RX_FUNCTION;
        m_nDataCount = 0;
        m_nCrcCount = 0;
        m_nDataLength = SerialDataLength(b);
        if (m_nDataLength == 0)
            byState |= RX_DATA_DONE;
    } else if (!(byState & RX_DATA_DONE)) {
        m_nRecvBuff[m_nRecvCount++] = b;
        if (++m_nDataCount >= m_nDataLength) {
            byState |= RX_DATA_DONE;
            m_nDataCount = 0;
        }
    } else if (!(byState & RX_CRC_DONE)) {
        m_nRecvBuff[m_nRecvCount++] = b;
        if (++m_nCrcCount >= 2) {
            g_byRtuRxState.store(byState | RX_CRC_DONE);
            OnFirmwareReply(m_nRecvBuff, m_nRecvCount);
            g_byRtuRxState.store(0);
            return;
        }
    } else {
        // All four flags and no frame handed on: only a foreign flag byte
        // gets here. Start over.
        byState = 0;
    }
    g_byRtuRxState.store(byState);
}

void CFirmwareExchange::OnLinkUp()
{
    m_bRunning.store(1);
    m_bResend.store(0);
    m_bStop.store(0);
    // A caller waiting for this worker to end raised its flag before the stop
    // flag; seen here it keeps the stop that was just cleared.
    if (m_bEndRun.load()) {
        m_bStop.store(1);
        return;
    }
    // In boot-loader mode on serial the board speaks first (0x12).
    if (g_byFrameMode.load() == FRAME_MODE_TCP || g_nWorkMode.load() == 2)
        SendInfoRequest();
}

bool CFirmwareExchange::OnIdle(CSerialComm* pSerial, const uint8_t* pLastSent, int nLastSent)
{
    if (pSerial && m_bResend.load()) {
        m_bResend.store(0);
        pSerial->Purge();
        pSerial->Write(pLastSent, nLastSent);
        return false;
    }
    return true;
}

void CFirmwareExchange::OnLoopEnd()
{
    m_services.DisableStop();
    Pause(500);
    Pause(1000);
    g_nWorkMode.store(0);
    m_services.RefreshControls();
    Pause(500);
    m_bRunning.store(0);
}

void CFirmwareExchange::Pause(uint32_t dwMs)
{
    SleepMs(dwMs);
}

void CFirmwareExchange::OnLinkFailure(LinkFailure eFailure)
{
    // The page stays in its running display until STOP.
    switch (eFailure) {
    case LinkFailure::Socket: m_services.MessageBoxOk("Fail To Open The Socket."); break;
    case LinkFailure::Connection: m_services.MessageBoxOk("Cannot conneted Device."); break;
    case LinkFailure::SerialPort: m_services.MessageBoxOk("Fail To Open The Serial Port."); break;
    }
}
