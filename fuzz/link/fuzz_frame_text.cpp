// Arbitrary blocks through the trace window's decoder, in both directions on
// both links, into a small and a large output buffer.
//
// Input: one flag byte (bit 0: the image base is known), four bytes of image
// base, then the block.
#include "link/Crc16.h"
#include "link/FrameText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t SMALL_OUT = 24;
constexpr size_t LARGE_OUT = 8192;

// The text ends at the length returned, inside the buffer, and never runs
// past it (guard bytes after the given size stay untouched).
size_t DescribeChecked(bool bSent, TraceLink eLink, const uint8_t* pBlock, size_t nBlock,
                       const FrameTextContext& context, char* szOut, size_t nSize)
{
    std::memset(szOut, '#', nSize + 4);
    const size_t nLength = DescribeBlock(bSent, eLink, pBlock, nBlock, context, szOut, nSize);
    if (nLength >= nSize || szOut[nLength] != '\0' || std::strlen(szOut) != nLength)
        std::abort();
    for (size_t i = nSize; i < nSize + 4; ++i)
        if (szOut[i] != '#')
            std::abort();
    return nLength;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 5)
        return 0;
    FrameTextContext context;
    context.bImageBaseKnown = (pData[0] & 1) != 0;
    context.dwImageBase = GetBE32(pData + 1);
    pData += 5;
    nSize -= 5;

    // An exact-size copy, so that any read beyond the block is an error for ASan.
    std::unique_ptr<uint8_t[]> block(new uint8_t[nSize > 0 ? nSize : 1]);
    if (nSize)
        std::memcpy(block.get(), pData, nSize);

    static char szSmall[SMALL_OUT + 4];
    static char szLarge[LARGE_OUT + 4];
    for (int nCombination = 0; nCombination < 4; ++nCombination) {
        const bool bSent = (nCombination & 1) != 0;
        const TraceLink eLink = (nCombination & 2) ? TraceLink::Ethernet : TraceLink::Serial;
        const size_t nSmall = DescribeChecked(bSent, eLink, block.get(), nSize, context, szSmall, SMALL_OUT);
        const size_t nLarge = DescribeChecked(bSent, eLink, block.get(), nSize, context, szLarge, LARGE_OUT);
        // The small text is the large one cut short.
        if (nSmall > nLarge || std::memcmp(szSmall, szLarge, nSmall) != 0)
            std::abort();
        if (nLarge < SMALL_OUT - 1 && nSmall != nLarge)
            std::abort();
    }
    return 0;
}
