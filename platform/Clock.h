#pragma once
// Millisecond tick and sleep; the tick stands for the Windows multimedia
// tick: 32 bits that wrap, differences taken in unsigned arithmetic.
#include <cstdint>

uint32_t TickMs();
void SleepMs(uint32_t nMilliseconds);
