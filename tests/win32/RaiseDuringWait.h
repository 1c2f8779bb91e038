#pragma once
// Runs a wait on this thread while another thread raises the wake-up once
// the wait has been announced, as a page thread does when it queues work.
#include "platform/WakeUp.h"

#include <atomic>
#include <thread>

template <class Wait> WaitResult WaitWhileAnotherThreadRaises(CWakeUp& wake, Wait wait)
{
    std::atomic<bool> bWaiting{false};
    std::thread raiser([&] {
        while (!bWaiting.load())
            std::this_thread::yield();
        wake.Raise();
    });
    wake.BeginWait();
    bWaiting.store(true);
    const WaitResult result = wait();
    wake.EndWait();
    raiser.join();
    return result;
}
