#include "platform/Clock.h"

#include <windows.h>
#include <timeapi.h>

namespace {

// One millisecond for the tick and for sleeps, for the life of the process:
// the link's pauses and time-outs are counted in single milliseconds, and
// the system's default of about 15.6 ms would stretch them.
struct CTimerResolution {
    CTimerResolution() { timeBeginPeriod(1); }
    ~CTimerResolution() { timeEndPeriod(1); }
};

const CTimerResolution& TimerResolution()
{
    static const CTimerResolution resolution;
    return resolution;
}

} // namespace

uint32_t TickMs()
{
    (void)TimerResolution();
    return static_cast<uint32_t>(timeGetTime());
}

void SleepMs(uint32_t nMilliseconds)
{
    (void)TimerResolution();
    Sleep(static_cast<DWORD>(nMilliseconds));
}
