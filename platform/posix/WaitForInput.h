#pragma once
// The one wait of the POSIX sources: a descriptor and a wake-up together.
#include "platform/WakeUp.h"

// Waits until hInput has bytes to read (Input), pWake is raised (WokenUp, the
// raise consumed), the input reports a hang-up or an error (HungUp) or the
// millisecond tick has advanced by nWaitMs from where it stood at the call
// (TimedOut, on that tick's boundary: from within a tick, a little less than
// nWaitMs); a negative nWaitMs has no limit, 0 only looks. hInput < 0 waits
// for the wake-up alone; pWake may be null.
WaitResult WaitForInput(int hInput, const CWakeUp* pWake, int nWaitMs);
