#pragma once
// The one wait of the POSIX sources: a descriptor and a wake-up together.
#include "platform/WakeUp.h"

// Waits until hInput has bytes to read (Input), pWake is raised (WokenUp, the
// raise consumed), the input reports a hang-up or an error (HungUp) or nWaitMs
// have passed (TimedOut); a negative nWaitMs has no limit. hInput < 0 waits
// for the wake-up alone; pWake may be null.
WaitResult WaitForInput(int hInput, const CWakeUp* pWake, int nWaitMs);
