#pragma once
// A wake-up's handle as the Windows calls take it.
#include "platform/WakeUp.h"

#include <windows.h>

inline HANDLE AsHandle(WaitHandle hEvent) { return reinterpret_cast<HANDLE>(hEvent); }

// The wake-up's event, or null for no wake-up.
inline HANDLE WakeHandle(const CWakeUp* pWake) { return pWake ? AsHandle(pWake->Handle()) : nullptr; }
