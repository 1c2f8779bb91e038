#pragma once
// The serial link's reply receiver: assembles one Modbus RTU frame (address
// 1, function code, data, CRC) from bytes as they come, with the data length
// given by the page's rule. The flag byte and the counters are the
// receiver's own, so two pages (or two boards) never disturb each other's
// frames. There is no time-out between bytes: a frame may arrive in pieces.
#include <cstdint>

class CRtuReceiver {
public:
    // Data bytes that follow a function code, or LENGTH_FROM_COUNT_BYTE when
    // the next byte gives their number.
    using LengthRule = int (*)(uint8_t byFunction);
    static constexpr int LENGTH_FROM_COUNT_BYTE = -1;
    static constexpr int CAPACITY = 2048;

    explicit CRtuReceiver(LengthRule rule) : m_rule(rule) {}

    // Starts afresh, as before every request the worker writes: the bytes of
    // a frame left unfinished (its reply cut off) are dropped, counted and
    // traced as dropped, so that they cannot spoil the next reply. The flag
    // byte is cleared too.
    void Reset();
    // Bytes of unfinished frames that Reset dropped, over the receiver's life.
    int DroppedBytes() const { return m_nDroppedBytes; }
    // Takes one byte; true when it completed a frame, which Frame() and
    // Count() then hold until the next byte. The flags are clear again by then.
    bool FeedByte(uint8_t b);

    const uint8_t* Frame() const { return m_nRecvBuff; }
    int Count() const { return m_nRecvCount; }
    // The flag byte: which parts of the frame under way are stored.
    uint8_t State() const { return m_byState; }

private:

    LengthRule m_rule;
    uint8_t m_nRecvBuff[CAPACITY] = {};
    int m_nRecvCount = 0;
    int m_nDataCount = 0;
    int m_nCrcCount = 0;
    int m_nDataLength = 0;
    int m_nDroppedBytes = 0;
    uint8_t m_byState = 0;
};
