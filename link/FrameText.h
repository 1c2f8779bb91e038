#pragma once
// Words for the trace window's decoded column: one traced block of link
// traffic, frame by frame, with each frame's fields, its CRC verdict and what
// is left when the block ends inside a frame. Pure: no allocation, no state.
#include <cstddef>
#include <cstdint>

enum class TraceLink : uint8_t { Serial, Ethernet };

struct FrameTextContext {
    uint32_t dwImageBase = 0;     // flash address of the loaded image's first byte
    bool bImageBaseKnown = false; // when set, data blocks are numbered from it
};

// Describes one traced block in words into szOut (always NUL-terminated when
// nSize > 0, cut short safely when too small); returns the length written.
// bSent: the tool wrote it (requests); otherwise the board's (replies).
size_t DescribeBlock(bool bSent, TraceLink eLink, const uint8_t* pData, size_t nCount,
                     const FrameTextContext& context, char* szOut, size_t nSize);
