#pragma once
// The read-back after a completed download, for every front: the board's
// size and CRC are asked for again in the application mode until the board
// reports them, the caller stops the read-back or a time-out passes. A board
// restarting into its new application refuses or drops the link for a
// while, so a link that fails or goes is opened again after a short pause.
//
// Threads: Run blocks the calling thread (never a UI thread) while its
// exchange's worker runs; Stop may come from any thread.
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwarePageServices.h"
#include "link/LinkSettings.h"
#include "platform/WakeUp.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// The command line's default reply time-out (flash --timeout), which the
// desktop page's read-back takes as its own.
constexpr uint32_t READ_BACK_DEFAULT_TIMEOUT_MS = 10000;

enum class ReadBackOutcome {
    Answered,    // the board reported its firmware
    NoReply,     // the time-out passed first
    Interrupted, // the caller stopped the read-back
};

struct ReadBackResult {
    ReadBackOutcome eOutcome = ReadBackOutcome::NoReply;
    FirmwareFacts board; // when Answered
};

class CReadBack final : private IFirmwarePageServices {
public:
    // The link's messages (its boxes on a page), on the exchange's worker
    // and one at a time; a read-back may open the link many times.
    using MessageSink = std::function<void(const char* szText)>;
    // Asked each time Run wakes: a stop the caller cannot signal through
    // Stop() (a console interrupt). May be empty.
    using StopPoll = std::function<bool()>;

    // Told the work mode: WORK_APPLICATION_DOWNLOAD when Run begins, WORK_NONE
    // when it returns. May be empty.
    using ModeSink = std::function<void(WorkMode eMode)>;
    // pWake: the caller's wake-up, which Run then sleeps on and which the
    // caller raises when fnStopPoll turns true; without one Run sleeps on its
    // own and looks at fnStopPoll every WAIT_STEP_MS.
    explicit CReadBack(MessageSink fnMessage, StopPoll fnStopPoll = {}, ModeSink fnMode = {},
                       CWakeUp* pWake = nullptr);
    CReadBack(const CReadBack&) = delete;
    CReadBack& operator=(const CReadBack&) = delete;

    // One read-back of the image over the link. The work mode stays
    // WORK_APPLICATION_DOWNLOAD throughout, also between two openings of the
    // link, so the windows keep the link and the page as for a download.
    ReadBackResult Run(const LinkSettings& link, const ImageTarget& image, uint32_t dwTimeoutMs);
    // Any thread: Run ends as Interrupted, before or during its wait. An
    // object reads back once: a stop raised before Run counts.
    void Stop();

    static constexpr uint32_t RETRY_PAUSE_MS = 200;
    // Bound of one wait for a StopPoll that comes without its wake-up.
    static constexpr uint32_t WAIT_STEP_MS = 5;

private:
    void ShowMessage(FirmwareMessage eMessage) override;
    bool AskQuestion(FirmwareQuestion) override { return false; }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void DisableStop() override {}
    void RefreshControls() override {}
    void OnLinkFailure(LinkFailure) override;
    void OnDownloadEnd(DownloadEnd eEnd, int) override;
    void OnFirmwareCompared(const FirmwareFacts& board, const FirmwareFacts&, bool) override;

    bool StopRaised() const;
    void RaiseEvent();
    // Sleeps while keepSleeping() and msLeft() > 0, waking at each event (an
    // answer, a lost link, the worker's end, a stop) to look again.
    template <class Pred, class Left> void SleepWhile(Pred keepSleeping, Left msLeft);

    const MessageSink m_fnMessage;
    const StopPoll m_fnStopPoll;
    const ModeSink m_fnMode;
    std::mutex m_messageLock;

    CWakeUp m_ownWake;
    CWakeUp* const m_pWake; // the caller's or m_ownWake
    // How long one sleep may last: a StopPoll without its wake-up is looked
    // at every WAIT_STEP_MS.
    const uint32_t m_dwStopPollStepMs;
    std::mutex m_lock;
    FirmwareFacts m_board; // guarded by m_lock
    std::atomic<bool> m_bAnswered{false};
    std::atomic<bool> m_bLinkGone{false}; // failed to open, or lost: the link is opened again
    std::atomic<bool> m_bStop{false};
};

// Room for the longest result line and its terminator.
constexpr size_t READ_BACK_LINE_SIZE = 160;

// The result line of an answered read-back: "Verified: the board holds size
// 0x... CRC 0x..." or "Verify failed (size differs|CRC differs|size and CRC
// differ): the board holds ..., the image has ...". True when the board
// holds the image.
bool DescribeReadBack(const FirmwareFacts& board, const FirmwareFacts& image, char (&szLine)[READ_BACK_LINE_SIZE]);
