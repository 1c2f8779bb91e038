#include "monitor/RegisterExchange.h"

#include "link/Crc16.h"
#include "link/LinkGlobals.h"
#include "monitor/LenientNumber.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstring>

namespace {

enum : uint8_t {
    RX_STARTED = 0x01,
    RX_FUNCTION = 0x02,
    RX_DATA_DONE = 0x04,
    RX_CRC_DONE = 0x08,
    RX_LENGTH_KNOWN = 0x10,
};

} // namespace

CRegisterExchange::~CRegisterExchange()
{
    // The worker uses this object until it ends; the end flag keeps a run
    // that is still waiting for its link from clearing the stop when it comes up.
    m_bEndRun.store(1);
    m_bStop.store(1);
    JoinWorker();
}

void CRegisterExchange::ReadStart()
{
    if (m_bRunning.load())
        return;
    m_nSuccessCount.store(0);
    m_nFailCount.store(0);
    m_bWriteRequest.store(0);
    m_bReadPending.store(0);
    m_bWritePending.store(0);
    StartThreadProc();
}

void CRegisterExchange::ReadStop()
{
    m_bStop.store(1);
    SleepMs(50);
}

void CRegisterExchange::RequestWrite(uint32_t dwAddress, uint32_t dwValue)
{
    m_dwWriteAddress.store(dwAddress, std::memory_order_relaxed);
    m_dwWriteValue.store(dwValue, std::memory_order_relaxed);
    m_bWriteRequest.store(1, std::memory_order_release);
}

uint32_t CRegisterExchange::ParseField(int nControlId, int nBase)
{
    char szText[256] = "";
    m_services.GetFieldText(nControlId, szText, sizeof szText);
    szText[sizeof szText - 1] = '\0';
    return ParseLenient(szText, nBase);
}

void CRegisterExchange::SendReadRequest()
{
    m_dwReadAddress.store(ParseField(IDC_READ_ADDRESS, 16));
    m_nReadQuantity.store(static_cast<int32_t>(ParseField(IDC_READ_QUANTITY, 10)));
    uint8_t unit[6] = {0x01, 0x04};
    PutBE16(unit + 2, m_dwReadAddress.load());
    PutBE16(unit + 4, static_cast<uint32_t>(m_nReadQuantity.load()));
    MakeModbusFrame(m_txRing, unit, sizeof unit);
    m_bReadPending.store(1);
    m_dwReadTime.store(TickMs());
}

void CRegisterExchange::SendWriteRequest()
{
    uint8_t unit[6] = {0x01, 0x06};
    PutBE16(unit + 2, m_dwWriteAddress.load(std::memory_order_relaxed));
    PutBE16(unit + 4, m_dwWriteValue.load(std::memory_order_relaxed));
    MakeModbusFrame(m_txRing, unit, sizeof unit);
    m_bWritePending.store(1);
    m_dwWriteTime.store(TickMs());
}

void CRegisterExchange::RunScheduler(uint32_t dwNow)
{
    if (m_bReadPending.load()) {
        if (dwNow - m_dwReadTime.load() > REPLY_TIMEOUT_MS) {
            m_bReadPending.store(0);
            m_nFailCount.fetch_add(1);
            ShowStatistics();
        }
    } else if (m_bWritePending.load()) {
        if (dwNow - m_dwWriteTime.load() > REPLY_TIMEOUT_MS) {
            m_bWritePending.store(0);
            m_nFailCount.fetch_add(1);
            ShowStatistics();
        }
    } else if (m_bWriteRequest.load(std::memory_order_acquire) == 1) {
        m_bWriteRequest.store(0);
        SendWriteRequest();
    } else if (dwNow - m_dwLastReadTick > m_dwPeriod) {
        m_dwPeriod = ParseField(IDC_PERIOD, 10);
        m_dwLastReadTick = dwNow;
        SendReadRequest();
    }
}

void CRegisterExchange::ResetSerialReceiver()
{
    m_nRecvCount = 0;
    m_nDataCount = 0;
    m_nCrcCount = 0;
    m_nDataLength = 0;
}

void CRegisterExchange::RtuReceiveByte(uint8_t b)
{
    uint8_t byState = g_byRtuRxState.load();
    if (!(byState & RX_STARTED)) {
        if (b == 1) {
            m_nRecvCount = 0;
            m_nRecvBuff[m_nRecvCount++] = b;
            byState = RX_STARTED;
        } else {
            byState = 0;
        }
    } else if (!(byState & RX_FUNCTION)) {
        m_nRecvBuff[m_nRecvCount++] = b;
        byState |= RX_FUNCTION;
        m_nDataCount = 0;
        m_nCrcCount = 0;
        if (b == 6) {
            m_nDataLength = 4;
            byState |= RX_LENGTH_KNOWN;
        } else if (b & 0x80) {
            // An exception reply carries one byte, its exception code; read as
            // a byte count it would swallow the CRC and the next reply.
            m_nDataLength = 1;
            byState |= RX_LENGTH_KNOWN;
        }
    } else if (!(byState & RX_LENGTH_KNOWN)) {
        m_nRecvBuff[m_nRecvCount++] = b;
        m_nDataLength = b;
        byState |= RX_LENGTH_KNOWN;
        m_nDataCount = 0;
        // An empty read reply has no data bytes: go straight to the CRC.
        if (m_nDataLength == 0)
            byState |= RX_DATA_DONE;
    } else if (!(byState & RX_DATA_DONE)) {
        m_nRecvBuff[m_nRecvCount++] = b;
        if (++m_nDataCount >= m_nDataLength)
            byState |= RX_DATA_DONE;
    } else if (!(byState & RX_CRC_DONE)) {
        m_nRecvBuff[m_nRecvCount++] = b;
        if (++m_nCrcCount == 2) {
            g_byRtuRxState.store(0);
            OnModbusReply(m_nRecvBuff, m_nRecvCount);
            return;
        }
    }
    g_byRtuRxState.store(byState);
}

void CRegisterExchange::OnModbusReply(const uint8_t* pReply, int nLength)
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
    // The read reply handler takes the whole frame on serial and the function
    // data on Ethernet, as the two receivers deliver them.
    const bool bSerial = g_byFrameMode.load() == FRAME_MODE_RTU;
    if (view.byFunction == 4) {
        if (bSerial)
            OnReadReply(pReply, nLength);
        else
            OnReadReply(view.pData, view.nData);
    } else if (view.byFunction == 6) {
        if (bSerial)
            OnWriteReply(pReply, nLength);
        else
            OnWriteReply(view.pData, view.nData);
    }
}

void CRegisterExchange::OnReadReply(const uint8_t* pData, int nLength)
{
    const bool bSerial = g_byFrameMode.load() == FRAME_MODE_RTU;
    int nPos = bSerial ? 3 : 1;
    if (nLength < nPos)
        return;
    const int nByteCount = pData[nPos - 1];
    // Only the values the reply really carries are taken (a TCP body may be
    // shorter than its byte count says).
    const int nAvailable = bSerial ? nLength - 2 - nPos : nLength - nPos;
    int n = nByteCount / 2;
    if (n > nAvailable / 2)
        n = nAvailable / 2 > 0 ? nAvailable / 2 : 0;
    if (n > MAX_REGISTERS)
        n = MAX_REGISTERS;
    for (int i = 0; i < n; ++i, nPos += 2)
        m_data[i] = GetBE16(pData + nPos);

    int nRows = m_services.GetRowCount();
    for (; nRows < n; ++nRows)
        m_services.InsertRow(0);
    for (; nRows > n; --nRows)
        m_services.DeleteRow(0);

    const uint32_t dwAddress = m_dwReadAddress.load();
    char szText[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(szText, sizeof szText, "0x%04X", dwAddress + static_cast<uint32_t>(i));
        m_services.SetCellText(i, 0, szText);
        std::snprintf(szText, sizeof szText, "0x%04X", m_data[i]);
        m_services.SetCellText(i, 1, szText);
        std::snprintf(szText, sizeof szText, "%d", m_data[i]);
        m_services.SetCellText(i, 2, szText);
    }
    m_bReadPending.store(0);
    m_nSuccessCount.fetch_add(1);
    ShowStatistics();
}

void CRegisterExchange::OnWriteReply(const uint8_t* /*pData*/, int /*nLength*/)
{
    m_bWritePending.store(0);
    m_nSuccessCount.fetch_add(1);
    ShowStatistics();
}

void CRegisterExchange::ShowStatistics()
{
    const int nSuccess = m_nSuccessCount.load();
    const int nFail = m_nFailCount.load();
    char szText[128];
    std::snprintf(szText, sizeof szText, "Total Request : %d,   Success Count : %d,   Fail Count : %d",
                  nSuccess + nFail, nSuccess, nFail);
    m_services.SetStatisticsText(szText);
}

void CRegisterExchange::OnThreadProcStart()
{
    m_bRunning.store(1);
    g_nWorkMode.store(g_bUseLan.load() ? 5 : 4);
}

void CRegisterExchange::OnThreadProcEnd()
{
    m_bRunning.store(0);
    g_nWorkMode.store(0);
}

void CRegisterExchange::OnBeforeOpen()
{
    m_services.EnableReadStart(false);
    m_services.EnableReadStop(true);
}

void CRegisterExchange::OnLinkUp()
{
    m_dwPeriod = ParseField(IDC_PERIOD, 10);
    m_dwLastReadTick = TickMs();
    m_bStop.store(0);
    if (m_bEndRun.load())
        m_bStop.store(1);
}

bool CRegisterExchange::OnIdle(CSerialComm*, const uint8_t*, int)
{
    RunScheduler(TickMs());
    return true;
}

void CRegisterExchange::OnLoopEnd()
{
    m_services.EnableReadStart(true);
    m_services.EnableReadStop(false);
}

void CRegisterExchange::OnLinkFailure(LinkFailure eFailure)
{
    switch (eFailure) {
    case LinkFailure::Socket: m_services.MessageBoxOk("소켓을 열지 못하였습니다."); break;
    case LinkFailure::Connection: m_services.MessageBoxOk("Corvane에 접속하지 못하였습니다."); break;
    case LinkFailure::SerialPort: m_services.MessageBoxOk("시리얼 포트를 열지 못하였습니다."); break;
    }
    m_services.EnableReadStart(true);
    m_services.EnableReadStop(false);
}
