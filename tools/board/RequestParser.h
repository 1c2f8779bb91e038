#pragma once
// The board's request receivers. Bytes go in as they arrive, in pieces of any
// size; complete requests come out one at a time. Both work on one fixed
// buffer and never look past what they hold.
#include "tools/board/BoardProtocol.h"

#include <cstddef>
#include <cstdint>

namespace board {

// A complete request: the unit (address, function code, data), without the
// RTU CRC or the MBAP header. pUnit points into the receiver's buffer and
// stays valid until the receiver is next called.
struct Request {
    const uint8_t* pUnit = nullptr;
    size_t nUnit = 0;
    uint16_t wTransactionId = 0; // TCP only
};

// Length of the RTU request frame (address to CRC) that starts at pFrame,
// from its function code and, for a data block, its byte count.
enum : int {
    RTU_NEED_MORE = 0,     // not enough bytes yet to tell
    RTU_NOT_A_FRAME = -1,  // the header cannot start a request (block longer than 400 bytes)
    RTU_UNKNOWN = -2,      // a function the board does not know: its end is found by its CRC
};
int RtuRequestLength(const uint8_t* pFrame, size_t nHave);

// Modbus RTU requests to unit 1. The frame end comes from the length the
// header announces; a frame whose CRC fails is dropped and the bytes after its
// first are searched again, so a request that follows garbage is still found.
// A function the board does not know ends where its CRC first holds (within
// the 256 bytes of a Modbus RTU frame), unless a known request turns up whole
// behind it first.
class RtuRequestParser {
public:
    static constexpr size_t CAPACITY = 1024;

    // Copies as many bytes as fit and returns that count; call Next until it
    // returns false before pushing the rest.
    size_t Push(const uint8_t* pData, size_t nCount);
    // The next complete request, if one is held.
    bool Next(Request& request) { return Take(request, false); }
    // The line has been quiet: what is held will not grow, so a partial
    // frame is given up on. Returns requests found in what remains.
    bool NextAfterSilence(Request& request) { return Take(request, true); }
    void Reset();
    size_t Held() const { return m_nHeld - m_nConsumed; }

    uint64_t nBadCrc = 0;      // candidate frames dropped for their CRC
    uint64_t nSkippedBytes = 0; // bytes that started no request

private:
    bool Take(Request& request, bool bQuiet);
    void Compact();
    void DropFirst();

    uint8_t m_buff[CAPACITY] = {};
    size_t m_nHeld = 0;
    size_t m_nConsumed = 0; // bytes of the request handed out last, removed on the next call
    size_t m_nChecked = 0;  // bytes of an unknown function's frame already searched for its end
};

// Modbus TCP requests: an MBAP header, then as many unit bytes as its length
// says. A header with a protocol other than 0 or a length no request can have
// breaks the stream; the server then closes the connection, as nothing after
// it can be framed again.
class TcpRequestParser {
public:
    static constexpr size_t CAPACITY = 2048;

    size_t Push(const uint8_t* pData, size_t nCount);
    bool Next(Request& request);
    bool Broken() const { return m_bBroken; }
    void Reset();
    size_t Held() const { return m_nHeld - m_nConsumed; }

private:
    void Compact();

    uint8_t m_buff[CAPACITY] = {};
    size_t m_nHeld = 0;
    size_t m_nConsumed = 0;
    bool m_bBroken = false;
};

} // namespace board
