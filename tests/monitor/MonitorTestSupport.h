#pragma once
// Shared pieces of the register exchange's tests: the recording parameter
// page, child processes (the simulated board, the pymodbus server) and a
// relay that joins two pseudo-terminals the way a null-modem cable joins two
// ports.
#include "ChildProcess.h"
#include "Pty.h"
#include "RecordingParameterPage.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Two pseudo-terminal pairs whose master sides are copied to each other by a
// thread: whatever is written to one slave arrives at the other.
class CPtyRelay {
public:
    CPtyRelay();
    ~CPtyRelay();
    const std::string& PathA() const { return m_ptyA.SlavePath(); }
    const std::string& PathB() const { return m_ptyB.SlavePath(); }

private:
    // The slaves stay open here so that a side that closes and reopens its
    // end never makes the other master see a hang-up; raw, so no byte is
    // taken as a line-discipline control character.
    CPty m_ptyA {CPty::HoldSlave | CPty::Raw};
    CPty m_ptyB {CPty::HoldSlave | CPty::Raw};
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int FindFreeTcpPort();

// Resets the process-wide link choice for a run over TCP or serial.
void UseTcp(int nPort);
void UseSerial(const std::string& strDevice);
