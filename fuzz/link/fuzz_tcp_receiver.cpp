// Arbitrary bytes from a board, in arbitrary receive sizes, through the TCP
// reply receiver and the reply checks behind it; RTU checks on slices too.
//
// Input: two bytes of the last transaction identifier sent, then records of
// one size byte followed by that many bytes of one received block.
#include "link/Protocol.h"
#include "link/ModbusReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

volatile uint32_t g_dwSink; // keeps the reads of the reply data alive

// Runs the checks on an exact-size copy, so that any read beyond the frame
// is an error for ASan, and reads every byte handed on.
void CheckAndTouch(uint8_t byMode, const uint8_t* pFrame, int nLength)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[nLength > 0 ? nLength : 1]);
    for (int i = 0; i < nLength; ++i)
        copy[i] = pFrame[i];
    ReplyView view;
    uint32_t dwSum = 0;
    if (CheckReply(byMode, copy.get(), nLength, view) == ReplyCheck::Accepted) {
        if (view.nData < 0 || view.pData < copy.get() || view.pData + view.nData > copy.get() + nLength)
            std::abort();
        dwSum += view.byFunction;
        for (int i = 0; i < view.nData; ++i)
            dwSum += view.pData[i];
    }
    g_dwSink = g_dwSink + dwSum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
        return 0;
    const std::atomic<int32_t> awaitedId{(pData[0] << 8) | pData[1]};
    pData += 2;
    nSize -= 2;

    TcpFrameReceiver rx(&awaitedId);
    while (nSize > 0) {
        // A size byte of 0 stands for a large block: most of what is left.
        size_t nBlock = pData[0] ? pData[0] : 4096;
        ++pData;
        --nSize;
        if (nBlock > nSize)
            nBlock = nSize;
        const uint8_t* pBlock = pData;
        pData += nBlock;
        nSize -= nBlock;

        for (size_t i = 0; i < nBlock; ++i) {
            if (!rx.FeedByte(pBlock[i]))
                continue;
            // A completed body lies within the buffer and matches its header.
            if (rx.nBodyCount < 1 || rx.nBodyCount > RECV_BUFF_SIZE || rx.nBodyCount != rx.rcvModbus.nLength)
                std::abort();
            CheckAndTouch(FRAME_MODE_TCP, rx.nRecvBuff, rx.nBodyCount);
            break; // the rest of the block is dropped
        }
        if (rx.nBodyCount < 0 || rx.nBodyCount > RECV_BUFF_SIZE || rx.nFieldCount < 0 || rx.nFieldCount > 1 ||
            rx.nStaleCount < 0 || rx.nStaleCount >= TcpFrameReceiver::HEADER_SIZE || rx.nSkipCount < 0 ||
            rx.nSkipCount > RECV_BUFF_SIZE)
            std::abort();

        // The same block as an RTU frame, and every suffix of a short one.
        CheckAndTouch(FRAME_MODE_RTU, pBlock, static_cast<int>(nBlock));
        for (size_t nStart = 1; nStart < nBlock && nBlock <= 64; ++nStart)
            CheckAndTouch(FRAME_MODE_RTU, pBlock + nStart, static_cast<int>(nBlock - nStart));
    }
    return 0;
}
