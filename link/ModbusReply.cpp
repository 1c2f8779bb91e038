/*
 * Cuts the byte stream of a TCP link into reply bodies, and checks a complete reply of either
 * link. FeedByte tries each byte as skipped, stale header, identifier, protocol, length and body,
 * in that order, and its state lasts across calls, so a reply may come in pieces. CheckReply keeps
 * no state.
 */
#include "link/ModbusReply.h"

#include "link/Crc16.h"
#include "link/Protocol.h"

void TcpFrameReceiver::FeedStaleHeader(uint8_t b)
{
    staleHeader[nStaleCount++] = b;
    bool bHeader = true;
    if (nStaleCount == 4) {
        bHeader = GetBE16(staleHeader + 2) == 0;
    } else if (nStaleCount == HEADER_SIZE) {
        const int nLength = static_cast<int>(GetBE16(staleHeader + 4));
        bHeader = nLength >= MIN_SKIPPED_LENGTH && nLength <= RECV_BUFF_SIZE;
        if (bHeader) {
            nStaleCount = 0;
            // With 7 awaited, 00 05 00 00 00 06 makes the next six bytes pass unread.
            nSkipCount = nLength;
            ++nSkippedReplies;
            return;
        }
    }
    if (bHeader)
        return;
    // No header after all: only its first pair is dropped, and the bytes
    // after it are tried again from the identifier on. At most four bytes
    // come back, which reach no body, so this ends at once.
    uint8_t rest[HEADER_SIZE - 2];
    // With 7 awaited, 00 05 00 07 fails at four bytes; 00 07 is fed again and matches, so a reply
    // starting there is not lost.
    const int nRest = nStaleCount - 2;
    for (int i = 0; i < nRest; ++i)
        rest[i] = staleHeader[2 + i];
    // Cleared before the feeding, or FeedByte would send these bytes straight back here.
    nStaleCount = 0;
    for (int i = 0; i < nRest; ++i)
        FeedByte(rest[i]);
}

bool TcpFrameReceiver::FeedByte(uint8_t b)
{
    if (nSkipCount > 0) {
        --nSkipCount;
        return false;
    }
    if (nStaleCount > 0) {
        FeedStaleHeader(b);
        return false;
    }
    if (!(rcvModbusTcpFlag & FLAG_ID)) {
        // Reset here and not at completion, so the caller can still read the finished body and its
        // count.
        nBodyCount = 0;
        rcvModbus.nLength = 0;
        dataBuff[nFieldCount++] = b;
        if (nFieldCount == 2) {
            nFieldCount = 0;
            rcvModbus.nTransactionId = GetBE16(dataBuff);
            if (pAwaitedId && rcvModbus.nTransactionId == pAwaitedId->load()) {
                rcvModbusTcpFlag |= FLAG_ID;
            } else {
                rcvModbusTcpFlag = 0;
                // Perhaps a late reply: its header decides.
                staleHeader[0] = dataBuff[0];
                staleHeader[1] = dataBuff[1];
                nStaleCount = 2;
            }
        }
        return false;
    }
    if (!(rcvModbusTcpFlag & FLAG_PROTOCOL)) {
        dataBuff[nFieldCount++] = b;
        if (nFieldCount == 2) {
            nFieldCount = 0;
            rcvModbus.nProtocolId = GetBE16(dataBuff);
            if (rcvModbus.nProtocolId == 0)
                rcvModbusTcpFlag |= FLAG_PROTOCOL;
            else
                rcvModbusTcpFlag = 0;
        }
        return false;
    }
    if (!(rcvModbusTcpFlag & FLAG_LENGTH)) {
        dataBuff[nFieldCount++] = b;
        if (nFieldCount == 2) {
            nFieldCount = 0;
            rcvModbus.nLength = GetBE16(dataBuff);
            // A length that can never complete (0) or would overrun the body
            // buffer drops the header; the next bytes are tried as a new one.
            if (rcvModbus.nLength == 0 || rcvModbus.nLength > RECV_BUFF_SIZE)
                rcvModbusTcpFlag = 0;
            else
                rcvModbusTcpFlag |= FLAG_LENGTH;
        }
        return false;
    }
    // The length was held to 1 to 2048 above, so the index stays inside the buffer.
    nRecvBuff[nBodyCount++] = b;
    if (nBodyCount < rcvModbus.nLength)
        return false;
    rcvModbusTcpFlag = 0;
    return true;
}

ReplyCheck CheckReply(uint8_t byFrameMode, const uint8_t* pFrame, int nLength, ReplyView& view)
{
    switch (byFrameMode) {
    case FRAME_MODE_RTU: {
        if (nLength < 4)
            return ReplyCheck::Ignored;
        const uint16_t wCrc = Crc16(pFrame, static_cast<size_t>(nLength - 2));
        if (pFrame[nLength - 2] != (wCrc & 0xFF) || pFrame[nLength - 1] != (wCrc >> 8))
            return ReplyCheck::CrcError;
        // Tested after the CRC, so a damaged address byte gives a CRC error and is not silently
        // ignored.
        if (pFrame[0] != 1)
            return ReplyCheck::Ignored;
        view.byFunction = pFrame[1];
        view.pData = pFrame + 2;
        // An 8-byte frame leaves 4 data bytes. The view points into the caller's frame and copies
        // nothing.
        view.nData = nLength - 4;
        return ReplyCheck::Accepted;
    }
    case FRAME_MODE_TCP:
        // A one-byte body passes the receiver but has no function code.
        if (nLength < 2)
            return ReplyCheck::Ignored;
        view.byFunction = pFrame[1];
        view.pData = pFrame + 2;
        view.nData = nLength - 2;
        return ReplyCheck::Accepted;
    default:
        return ReplyCheck::Ignored;
    }
}
