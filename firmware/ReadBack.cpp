/*
 * Repeats a verify over one exchange until the board answers, a stop is raised or time runs out.
 * The exchange's callbacks only record what happened in atomic flags and raise the wake-up; Run
 * sleeps on that same wake-up and looks at the flags again each time it wakes. The facts it
 * returns can then be compared with the image's and worded by DescribeReadBack.
 */
#include "firmware/ReadBack.h"

#include "firmware/FirmwareExchange.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

// The poll step is short only when there is a poll and no wake-up from the caller; otherwise
// UINT32_MAX leaves sleeps bounded by the time left.
CReadBack::CReadBack(MessageSink fnMessage, StopPoll fnStopPoll, ModeSink fnMode, CWakeUp* pWake)
    : m_fnMessage(std::move(fnMessage)), m_fnStopPoll(std::move(fnStopPoll)), m_fnMode(std::move(fnMode)),
      m_pWake(pWake ? pWake : &m_ownWake), m_dwStopPollStepMs(m_fnStopPoll && !pWake ? WAIT_STEP_MS : UINT32_MAX)
{
}

void CReadBack::ShowMessage(FirmwareMessage eMessage)
{
    // Held while the sink runs, so the sink must not lead back here on the same thread.
    std::lock_guard<std::mutex> guard(m_messageLock);
    if (m_fnMessage)
        m_fnMessage(FirmwareMessageText(eMessage));
}

void CReadBack::OnLinkFailure(LinkFailure)
{
    m_bLinkGone.store(true);
    RaiseEvent();
}

void CReadBack::OnDownloadEnd(DownloadEnd eEnd, int)
{
    if (eEnd != DownloadEnd::LinkLost)
        return;
    m_bLinkGone.store(true);
    RaiseEvent();
}

void CReadBack::OnFirmwareCompared(const FirmwareFacts& board, const FirmwareFacts&, bool)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_board = board;
    }
    // Set after the facts are stored, so whoever sees the flag finds m_board filled.
    m_bAnswered.store(true);
    RaiseEvent();
}

void CReadBack::Stop()
{
    m_bStop.store(true);
    RaiseEvent();
}

bool CReadBack::StopRaised() const { return m_bStop.load() || (m_fnStopPoll && m_fnStopPoll()); }

void CReadBack::RaiseEvent() { m_pWake->Raise(); }

template <class Pred, class Left> void CReadBack::SleepWhile(Pred keepSleeping, Left msLeft)
{
    for (;;) {
        // Announced before the look: an event raised after it ends the wait.
        m_pWake->BeginWait();
        const int64_t nLeftMs = msLeft();
        if (nLeftMs <= 0 || !keepSleeping()) {
            m_pWake->EndWait();
            return;
        }
        // The INT32_MAX bound keeps the cast to int in range. With 10001 ms left, a step of 5
        // waits 5 ms, a step of UINT32_MAX the full 10001.
        const int64_t nWaitMs = std::min<int64_t>({nLeftMs, m_dwStopPollStepMs, INT32_MAX});
        WaitForWakeUp(m_pWake, static_cast<int>(nWaitMs));
        m_pWake->EndWait();
    }
}

ReadBackResult CReadBack::Run(const LinkSettings& link, const ImageTarget& image, uint32_t dwTimeoutMs)
{
    CFirmwareExchange exchange(*this);
    exchange.SetEndWakeUp(m_pWake);
    if (m_fnMode)
        m_fnMode(WORK_APPLICATION_DOWNLOAD);
    const uint32_t dwStart = TickMs();
    // Unsigned subtraction survives a tick wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    auto timedOut = [&] { return TickMs() - dwStart > dwTimeoutMs; };
    // Until the first tick past the time-out.
    auto timeLeft = [&] { return int64_t{dwTimeoutMs} - int64_t{TickMs() - dwStart} + 1; };
    bool bInterrupted = false;
    // The time-out is tested first, so a stop seen only after it still yields NoReply.
    auto mustEnd = [&] { return timedOut() || (bInterrupted = StopRaised()); };
    while (!mustEnd()) {
        // Left set from the previous attempt, this would end the next wait at once.
        m_bLinkGone.store(false);
        exchange.StartVerify(link, image);
        SleepWhile([&] { return exchange.IsWorkerAlive() && !m_bAnswered.load() && !m_bLinkGone.load() && !StopRaised(); },
                   timeLeft);
        exchange.EndRun();
        if (m_bAnswered.load() || mustEnd())
            break;
        // A refused or lost link is tried again, not at once.
        const uint32_t dwGoneAt = TickMs();
        // The pause is cut to the time left: with 80 ms remaining it lasts 80, not 200.
        SleepWhile([&] { return !StopRaised(); },
                   [&] { return std::min<int64_t>(timeLeft(), int64_t{RETRY_PAUSE_MS} - int64_t{TickMs() - dwGoneAt}); });
    }
    if (m_fnMode)
        m_fnMode(WORK_NONE);

    ReadBackResult result;
    // An answer wins over a stop or time-out that came with it.
    if (m_bAnswered.load()) {
        std::lock_guard<std::mutex> guard(m_lock);
        result.eOutcome = ReadBackOutcome::Answered;
        result.board = m_board;
    } else {
        result.eOutcome = bInterrupted ? ReadBackOutcome::Interrupted : ReadBackOutcome::NoReply;
    }
    return result;
}

bool DescribeReadBack(const FirmwareFacts& board, const FirmwareFacts& image, char (&szLine)[READ_BACK_LINE_SIZE])
{
    const bool bSizeSame = board.dwSize == image.dwSize;
    const bool bCrcSame = board.wCrc == image.wCrc;
    if (bSizeSame && bCrcSame) {
        std::snprintf(szLine, sizeof szLine, "Verified: the board holds size 0x%06X CRC 0x%04X",
                      static_cast<unsigned>(board.dwSize), static_cast<unsigned>(board.wCrc));
        return true;
    }
    // Equal sizes here mean the CRCs differ, since a full match has already returned.
    const char* szWhat = !bSizeSame && !bCrcSame ? "size and CRC differ" : (bSizeSame ? "CRC differs" : "size differs");
    std::snprintf(szLine, sizeof szLine,
                  "Verify failed (%s): the board holds size 0x%06X CRC 0x%04X, the image has size 0x%06X CRC 0x%04X",
                  szWhat, static_cast<unsigned>(board.dwSize), static_cast<unsigned>(board.wCrc),
                  static_cast<unsigned>(image.dwSize), static_cast<unsigned>(image.wCrc));
    return false;
}
