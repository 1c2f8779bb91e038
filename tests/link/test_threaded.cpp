// The link under two threads: the UI thread queueing while the worker
// queues and drains, and a write the driver takes only in part.
#include "LinkTestSupport.h"
#include "link/Crc16.h"
#include "link/Framing.h"
#include "link/SerialComm.h"
#include "link/TxRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using linktest::Bytes;

namespace {

class RingRace : public ::testing::TestWithParam<int> {};

// The firmware page's STOP is framed on the UI thread while the worker frames
// and drains its own requests. Every drain must give whole frames, never the
// bytes of two frames mixed, and TCP identifiers must run on in ring order.
TEST_P(RingRace, UiFramesNeverInterleaveWithWorkerFrames)
{
    const uint8_t byMode = static_cast<uint8_t>(GetParam());
    CLinkFraming framing([](uint8_t) { return 0; });
    framing.Begin(byMode);
    framing.SetNextTransactionId(65000); // the identifiers wrap during the run
    TxRing ring;
    ring.Reset();

    const uint8_t uiUnit[] = {0x01, 0xA2, 0x55, 0x55, 0x55, 0x55};
    const uint8_t workerUnit[] = {0x01, 0x17, 0xAA, 0xAA, 0xAA, 0xAA};
    const size_t nFrameSize = byMode == FRAME_MODE_RTU ? sizeof uiUnit + 2 : sizeof uiUnit + 6;
    constexpr int kUiFrames = 20000;

    std::atomic<bool> bUiDone{false};
    std::atomic<bool> bAbort{false};
    std::thread ui([&] {
        for (int i = 0; i < kUiFrames && !bAbort.load(); ++i) {
            // Stay far below the ring's 2047 bytes, as a page must.
            while ((ring.nTxHead.load() - ring.nTxTail.load() + TX_RING_SIZE) % TX_RING_SIZE > 1024 && !bAbort.load())
                std::this_thread::yield();
            framing.Encode(ring, uiUnit, sizeof uiUnit);
        }
        bUiDone.store(true);
    });
    // A failed check leaves the loop early; the UI thread is stopped and joined either way.
    struct Joiner {
        std::atomic<bool>& bAbort;
        std::thread& thread;
        ~Joiner()
        {
            bAbort.store(true);
            thread.join();
        }
    } joiner{bAbort, ui};

    int nUiFrames = 0;
    int nWorkerFrames = 0;
    int nLastId = -1;
    uint8_t out[TX_RING_SIZE];
    bool bStop = false;
    while (!bStop) {
        bStop = bUiDone.load(); // one more pass after the UI thread is done
        framing.Encode(ring, workerUnit, sizeof workerUnit);
        const int nCount = DrainTxRing(ring, out);
        ASSERT_EQ(nCount % nFrameSize, 0u) << "a drain cut a frame";
        for (int nPos = 0; nPos < nCount; nPos += static_cast<int>(nFrameSize)) {
            const uint8_t* pFrame = out + nPos;
            const uint8_t* pUnit = byMode == FRAME_MODE_RTU ? pFrame : pFrame + 6;
            const bool bUi = std::equal(uiUnit, uiUnit + sizeof uiUnit, pUnit);
            const bool bWorker = std::equal(workerUnit, workerUnit + sizeof workerUnit, pUnit);
            ASSERT_TRUE(bUi || bWorker) << "mixed frame at " << nPos;
            if (byMode == FRAME_MODE_RTU) {
                const uint16_t wCrc = Crc16Bitwise(pUnit, sizeof uiUnit);
                ASSERT_EQ(pFrame[6], wCrc & 0xFF);
                ASSERT_EQ(pFrame[7], wCrc >> 8);
            } else {
                ASSERT_EQ(GetBE16(pFrame + 2), 0);
                ASSERT_EQ(GetBE16(pFrame + 4), sizeof uiUnit);
                const int nId = GetBE16(pFrame);
                if (nLastId >= 0) {
                    ASSERT_EQ(nId, (nLastId + 1) % 65536) << "identifiers out of ring order";
                }
                nLastId = nId;
            }
            (bUi ? nUiFrames : nWorkerFrames) += 1;
        }
    }
    EXPECT_EQ(nUiFrames, kUiFrames);
    EXPECT_GT(nWorkerFrames, 0);
    EXPECT_TRUE(ring.IsEmpty());
    if (byMode == FRAME_MODE_TCP) {
        EXPECT_EQ(nLastId, framing.LastTransactionId());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RingRace, ::testing::Values(int(FRAME_MODE_RTU), int(FRAME_MODE_TCP)),
                         [](const auto& info) { return info.param == FRAME_MODE_RTU ? "Rtu" : "Tcp"; });

// A block larger than the line's buffers is taken in parts; the write goes on
// until every byte is handed over, in order, while the board reads.
TEST(SerialLinkThreaded, WriteTakenInPartsHandsOverEveryByte)
{
    linktest::CPtyPair pty;
    ASSERT_TRUE(pty.IsValid());
    linktest::CScopedTraceSink noTrace(nullptr);
    CSerialComm link;
    ASSERT_TRUE(link.Open(pty.PortName().c_str(), 115200, 0, 8, 0));

    Bytes block(256 * 1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7 + i / 251);

    Bytes atBoard;
    std::thread board([&] {
        // Start late, so that the line fills up and the write has to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        atBoard = pty.BoardReceive(block.size(), 60000);
    });
    const int nWritten = link.Write(block.data(), static_cast<int>(block.size()));
    board.join();
    EXPECT_EQ(nWritten, static_cast<int>(block.size()));
    EXPECT_TRUE(atBoard == block) << atBoard.size() << " of " << block.size() << " bytes arrived in order";
}

} // namespace
