/*
 * Measures time on the steady clock, which wall-clock changes do not move; the 32-bit tick wraps
 * after about 49.7 days.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

uint32_t TickMs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SleepMs(uint32_t nMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}
