// The Windows serial port on a line whose far end echoes every byte: the
// port named by QM_TEST_COM, a pseudo-terminal that test_windows_cli.py maps
// to a COM port and echoes on. Run by that test, not on its own.
#include "platform/SerialPort.h"
#include "platform/WakeUp.h"
#include "RaiseDuringWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int GENEROUS_MS = 10000;

class Win32SerialLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* szPort = std::getenv("QM_TEST_COM");
        ASSERT_TRUE(szPort && *szPort) << "QM_TEST_COM names no echoing port";
        ASSERT_TRUE(m_port.Open(szPort)) << m_port.FailureText();
        ASSERT_TRUE(m_port.SetLineFormat(115200, 0, 8, 1));
        m_port.PurgeReceived();
    }

    // Waits and reads until nCount bytes have come back or the bound passes.
    std::string ReadBack(size_t nCount)
    {
        std::string strBytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GENEROUS_MS);
        while (strBytes.size() < nCount && std::chrono::steady_clock::now() < deadline) {
            if (m_port.Wait(nullptr, 100) != WaitResult::Input)
                continue;
            uint8_t buffer[16]; // small, so that a read leaves bytes queued for the next wait
            const size_t nRead = m_port.Read(buffer, sizeof buffer);
            strBytes.append(reinterpret_cast<const char*>(buffer), nRead);
        }
        return strBytes;
    }

    bool WaitQueued(size_t nCount)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GENEROUS_MS);
        while (m_port.Waiting() < nCount) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool Send(const std::string& strBytes)
    {
        return m_port.WriteAll(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size()) == strBytes.size();
    }

    SerialPort m_port;
};

TEST_F(Win32SerialLine, EchoedBytesEndTheWaitsAndComeBackInOrder)
{
    std::string strFrame;
    for (int i = 0; i < 300; ++i)
        strFrame += static_cast<char>(i * 7 + 1);
    ASSERT_TRUE(Send(strFrame)) << m_port.LastWriteErrorText();
    EXPECT_EQ(ReadBack(strFrame.size()), strFrame);
}

TEST_F(Win32SerialLine, AWaitEndsWhenBytesComeDuringIt)
{
    // Sent from another thread once the wait is about to begin, so that the
    // echo comes while the port's event wait runs: it must end the wait long
    // before its bound.
    std::atomic<bool> bWaiting{false};
    std::thread sender([&] {
        while (!bWaiting.load())
            std::this_thread::yield();
        Send("ping");
    });
    bWaiting.store(true);
    const auto start = std::chrono::steady_clock::now();
    const WaitResult result = m_port.Wait(nullptr, GENEROUS_MS);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    sender.join();
    EXPECT_EQ(result, WaitResult::Input);
    EXPECT_LT(elapsed, std::chrono::milliseconds(GENEROUS_MS / 2));
    EXPECT_EQ(ReadBack(4), "ping");
}

TEST_F(Win32SerialLine, AWaitThatRanOutStillEndsOnBytesThatComeLater)
{
    // The first wait leaves its event wait behind; the echo that follows must
    // end the next one, not slip between them.
    EXPECT_EQ(m_port.Wait(nullptr, 30), WaitResult::TimedOut);
    ASSERT_TRUE(Send("late"));
    EXPECT_EQ(m_port.Wait(nullptr, GENEROUS_MS), WaitResult::Input);
    EXPECT_EQ(ReadBack(4), "late");
}

TEST_F(Win32SerialLine, BytesAlreadyQueuedEndAWaitAtOnceAndPurgeDropsThem)
{
    ASSERT_TRUE(Send("xyz"));
    ASSERT_TRUE(WaitQueued(3));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_port.Wait(nullptr, GENEROUS_MS), WaitResult::Input);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(GENEROUS_MS / 2));
    m_port.PurgeReceived();
    EXPECT_EQ(m_port.Waiting(), 0u);
    uint8_t byte = 0;
    EXPECT_EQ(m_port.Read(&byte, 1), 0u);
}

TEST_F(Win32SerialLine, ARaiseEndsAWaitOnAQuietLine)
{
    CWakeUp wake;
    EXPECT_EQ(WaitWhileAnotherThreadRaises(wake, [&] { return m_port.Wait(&wake, GENEROUS_MS); }), WaitResult::WokenUp);
    // Nothing came meanwhile: a short wait runs to its time.
    EXPECT_EQ(m_port.Wait(&wake, 30), WaitResult::TimedOut);
}

} // namespace
