#pragma once
// Where a timed wait ends: on the boundary at which the millisecond tick
// (TickMs, the steady clock's whole milliseconds) has advanced by the count
// asked for from where it stood when the wait began. A wait counted from the
// call instead ends up to a whole tick past that boundary, so a worker that
// sends once the tick has moved on would miss a tick in every few.
#include <chrono>
#include <cstdint>
#include <ctime>

constexpr int64_t NS_PER_TICK = 1'000'000;

// The steady clock that TickMs reads, in nanoseconds.
inline int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The steady-clock time at which the tick standing at nNowNs has advanced by
// nTicks (0: the boundary it stands on, already passed).
constexpr int64_t TickBoundaryNs(int64_t nNowNs, int nTicks)
{
    return (nNowNs / NS_PER_TICK + nTicks) * NS_PER_TICK;
}

// What is left from nNowNs to nDeadlineNs, as ppoll takes it; zero once it
// has passed.
constexpr timespec TimeLeft(int64_t nDeadlineNs, int64_t nNowNs)
{
    const int64_t nLeftNs = nDeadlineNs > nNowNs ? nDeadlineNs - nNowNs : 0;
    return timespec {static_cast<time_t>(nLeftNs / 1'000'000'000), static_cast<long>(nLeftNs % 1'000'000'000)};
}
