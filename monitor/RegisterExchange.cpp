/*
 * Schedules register reads and writes for a worker and reports their outcome to the page's
 * services. Other threads leave a write in atomics and wake the worker; OnIdle then lets
 * RunScheduler queue one request at a time. A matching reply through OnReply, or a time-out,
 * clears the pending flag and frees the way for the next request. ReadStart resets the shared
 * flags and counts before each run.
 */
#include "monitor/RegisterExchange.h"

#include "link/Crc16.h"
#include "link/Protocol.h"
#include "platform/Clock.h"

#include <cstring>

namespace {

// Data bytes after the function code of a serial reply: a write reply echoes
// four, an exception reply carries its code (read as a byte count it would
// swallow the CRC and the next reply), a read reply says in its next byte.
int RegisterDataLength(uint8_t byFunction)
{
    if (byFunction == FN_WRITE_SINGLE_REGISTER)
        return 4;
    if (byFunction & FN_EXCEPTION_BIT)
        return 1;
    return CRtuReceiver::LENGTH_FROM_COUNT_BYTE;
}

} // namespace

CRegisterExchange::CRegisterExchange(IParameterPageServices& services)
    : CPageExchange(&RegisterDataLength), m_services(services)
{
}

// This has to happen here rather than in a base destructor: by then this class's members and
// overrides, which the worker's calls rely on, would be gone.
CRegisterExchange::~CRegisterExchange()
{
    // The worker uses this object until it ends.
    EndWorker();
}

void CRegisterExchange::ReadStart(const LinkSettings& link)
{
    // A start during a run changes nothing, not even the counts. Otherwise all state is set before
    // Start, so the new worker finds it ready; a write requested before this point is discarded.
    if (m_worker.IsRunning())
        return;
    m_bRunOnLan = link.bUseLan;
    m_nSuccessCount.store(0);
    m_nFailCount.store(0);
    m_bWriteRequest.store(0);
    m_bReadPending.store(0);
    m_bWritePending.store(0);
    m_worker.Start(link);
}

void CRegisterExchange::ReadStop()
{
    m_worker.RequestStop();
    // A fixed pause, not a check that the worker has ended.
    SleepMs(50);
}

void CRegisterExchange::RequestWrite(uint32_t dwAddress, uint32_t dwValue)
{
    // Address and value are stored before the flag's release store, so the scheduler, which reads
    // the flag with acquire, sees both. There is one slot, not a queue: a second request made
    // before the first is sent replaces it.
    m_dwWriteAddress.store(dwAddress, std::memory_order_relaxed);
    m_dwWriteValue.store(dwValue, std::memory_order_relaxed);
    m_bWriteRequest.store(1, std::memory_order_release);
    m_worker.Wake();
}

void CRegisterExchange::SendReadRequest()
{
    const RegisterBlock block = m_services.ReadBlock();
    // Kept because a read reply carries no address; OnReadReply numbers its values from this one,
    // even if the page's block has changed since.
    m_dwReadAddress.store(block.dwAddress);
    m_nReadQuantity.store(static_cast<int32_t>(block.dwQuantity));
    uint8_t unit[6] = {UNIT_ADDRESS, FN_READ_INPUT_REGISTERS};
    // Both fields go out high byte first: address 0x0014 and quantity 2 become 00 14 00 02.
    PutBE16(unit + 2, m_dwReadAddress.load());
    PutBE16(unit + 4, static_cast<uint32_t>(m_nReadQuantity.load()));
    m_worker.QueueUnit(unit, sizeof unit);
    m_bReadPending.store(1);
    m_dwReadTime.store(TickMs());
    m_services.OnReadSent();
}

void CRegisterExchange::SendWriteRequest()
{
    const uint32_t dwAddress = m_dwWriteAddress.load(std::memory_order_relaxed);
    const uint32_t dwValue = m_dwWriteValue.load(std::memory_order_relaxed);
    uint8_t unit[6] = {UNIT_ADDRESS, FN_WRITE_SINGLE_REGISTER};
    PutBE16(unit + 2, dwAddress);
    PutBE16(unit + 4, dwValue);
    m_worker.QueueUnit(unit, sizeof unit);
    m_bWritePending.store(1);
    m_dwWriteTime.store(TickMs());
    m_services.OnWriteSent(dwAddress, dwValue);
}

// Takes at most one branch per call. Testing the pending flags first keeps a new request from
// being queued while one is outstanding, and a waiting write goes ahead of a due read. Unsigned
// subtraction keeps the times right when the tick count wraps: sent at 0xFFFFFFFB and now 5 gives
// 10 ms.
void CRegisterExchange::RunScheduler(uint32_t dwNow)
{
    if (m_bReadPending.load()) {
        if (dwNow - m_dwReadTime.load() > REPLY_TIMEOUT_MS) {
            m_bReadPending.store(0);
            m_nFailCount.fetch_add(1);
            ReportStatistics();
            m_services.OnReadTimedOut();
        }
    } else if (m_bWritePending.load()) {
        if (dwNow - m_dwWriteTime.load() > REPLY_TIMEOUT_MS) {
            m_bWritePending.store(0);
            m_nFailCount.fetch_add(1);
            ReportStatistics();
            m_services.OnWriteTimedOut();
        }
    } else if (m_bWriteRequest.load(std::memory_order_acquire) == 1) {
        // Cleared before the values are loaded, so a request made after this sets the flag again
        // and is sent in its turn.
        m_bWriteRequest.store(0);
        SendWriteRequest();
    } else if (dwNow - m_dwLastReadTick > m_dwPeriod) {
        m_dwPeriod = m_services.ReadPeriodMs();
        // Counted from now, not from when the read fell due, so reads delayed by a write or a slow
        // reply are not made up in a burst.
        m_dwLastReadTick = dwNow;
        SendReadRequest();
    }
}

// Must test the same conditions in the same order as RunScheduler, or the worker would wait for
// the wrong event. With a period of 1000 ms and 400 ms elapsed it returns 601.
int CRegisterExchange::MsUntilDue(uint32_t dwNow) const
{
    // The scheduler acts once more than the time has passed: one tick after.
    auto msUntilAfter = [dwNow](uint32_t dwSince, uint32_t dwSpan) -> int {
        const uint32_t dwElapsed = dwNow - dwSince;
        if (dwElapsed > dwSpan)
            return 0;
        // 64 bits: a span of 0xFFFFFFFF (the write command's period) must not wrap to 0.
        const uint64_t nLeft = static_cast<uint64_t>(dwSpan) - dwElapsed + 1;
        // Capped to stay a positive int, since the link's Wait takes a negative time as no limit.
        return nLeft > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(nLeft);
    };
    if (m_bReadPending.load())
        return msUntilAfter(m_dwReadTime.load(), REPLY_TIMEOUT_MS);
    if (m_bWritePending.load())
        return msUntilAfter(m_dwWriteTime.load(), REPLY_TIMEOUT_MS);
    if (m_bWriteRequest.load(std::memory_order_acquire) == 1)
        return 0;
    return msUntilAfter(m_dwLastReadTick, m_dwPeriod);
}

void CRegisterExchange::OnReply(ReplyCheck eCheck, const ReplyView& view)
{
    switch (eCheck) {
    case ReplyCheck::CrcError:
        // The pending flag stays set, so the request still ends through its time-out and is
        // counted as a failure there.
        m_services.OnReplyCorrupt();
        return;
    case ReplyCheck::Ignored:
        return;
    case ReplyCheck::Accepted:
        break;
    }
    // Any other function code changes nothing here, and the outstanding request runs on to its
    // time-out.
    if (view.byFunction == FN_READ_INPUT_REGISTERS)
        OnReadReply(view.pData, view.nData);
    else if (view.byFunction == FN_WRITE_SINGLE_REGISTER)
        OnWriteReply();
}

void CRegisterExchange::OnReadReply(const uint8_t* pData, int nData)
{
    // The byte count, then the values.
    int nPos = 1;
    // Without even a byte count the reply is not taken as an answer, and the read stays pending.
    if (nData < nPos)
        return;
    const int nByteCount = pData[0];
    // Only the values the reply really carries are taken (a TCP body may be
    // shorter than its byte count says).
    const int nAvailable = nData - nPos;
    // A byte count of 8 promises four values, but with only 5 bytes behind it two are taken and
    // the odd byte is left.
    int n = nByteCount / 2;
    if (n > nAvailable / 2)
        n = nAvailable / 2 > 0 ? nAvailable / 2 : 0;
    if (n > MAX_REGISTERS)
        n = MAX_REGISTERS;
    for (int i = 0; i < n; ++i, nPos += 2)
        m_data[i] = GetBE16(pData + nPos);

    m_bReadPending.store(0);
    m_nSuccessCount.fetch_add(1);
    m_services.OnRegistersRead(m_dwReadAddress.load(), m_data, n);
    ReportStatistics();
}

void CRegisterExchange::OnWriteReply()
{
    m_bWritePending.store(0);
    m_nSuccessCount.fetch_add(1);
    ReportStatistics();
    m_services.OnWriteAnswered();
}

void CRegisterExchange::ReportStatistics()
{
    m_services.OnStatistics(m_nSuccessCount.load(), m_nFailCount.load());
}

void CRegisterExchange::OnThreadProcStart()
{
    // m_bRunOnLan was set before the worker started, so it describes this run.
    m_services.OnWorkMode(m_bRunOnLan ? WORK_MONITOR_LAN : WORK_MONITOR_SERIAL);
}

void CRegisterExchange::OnThreadProcEnd()
{
    m_services.OnWorkMode(WORK_NONE);
}

void CRegisterExchange::OnBeforeOpen()
{
    m_services.OnRunControls(true);
}

void CRegisterExchange::OnLinkUp()
{
    m_dwPeriod = m_services.ReadPeriodMs();
    // Starting the period here means the first read goes out only after one full period, not as
    // soon as the link is up.
    m_dwLastReadTick = TickMs();
    m_services.OnLinkUp();
}

int CRegisterExchange::OnIdle()
{
    // A request the scheduler queues goes out before any wait.
    const uint32_t dwNow = TickMs();
    // Runs before the wait is worked out, because it may change the pending flags and times that
    // MsUntilDue looks at.
    RunScheduler(dwNow);
    return MsUntilDue(dwNow);
}

void CRegisterExchange::OnLoopEnd()
{
    m_services.OnRunControls(false);
}

void CRegisterExchange::OnLinkFailure(LinkFailure eFailure)
{
    m_services.OnLinkFailure(eFailure);
    m_services.OnRunControls(false);
}
