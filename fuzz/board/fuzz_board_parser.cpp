// Feeds arbitrary bytes to the board's request receivers, in pieces whose
// size the input chooses, and every request they find to the board model.
// Input: byte 0 picks the link (bit 0: TCP), the boot-loader (bit 1) and a
// quiet line at the end (bit 2); byte 1 the piece size; the rest the stream.
#include "link/Crc16.h"
#include "tools/board/BoardModel.h"
#include "tools/board/ReplyFraming.h"
#include "tools/board/RequestParser.h"

#include <cstdlib>

namespace {

void Check(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

// One model per configuration for the whole run, reset for every input:
// building a 1 MiB flash afresh each time would make the fuzzer crawl.
struct Harness {
    Harness(bool bTcp, bool bBootLoader) : m_bTcp(bTcp), model(Config(bBootLoader), stats, 0) {}

    void Begin()
    {
        stats = board::BoardStats();
        model.Reset(0);
        m_nNowMs = 0;
        model.OnLinkOpened(0);
    }

    static board::BoardConfig Config(bool bBootLoader)
    {
        board::BoardConfig config;
        config.bBootLoader = bBootLoader;
        config.nResendBlock = 3;
        return config;
    }

    void Serve(const board::Request& request)
    {
        Check(request.nUnit >= 2 && request.nUnit <= board::MAX_REQUEST_UNIT);
        if (!m_bTcp) {
            // What the receiver calls a frame carries its CRC, low byte first.
            const uint16_t wCrc = Crc16(request.pUnit, request.nUnit);
            Check(request.pUnit[request.nUnit] == static_cast<uint8_t>(wCrc));
            Check(request.pUnit[request.nUnit + 1] == static_cast<uint8_t>(wCrc >> 8));
        }
        m_nNowMs += 37;
        board::ReplyUnit reply;
        if (model.Handle(request.pUnit, request.nUnit, m_nNowMs, reply))
            Frame(reply);
        if (model.BootRequestDue(m_nNowMs, reply))
            Frame(reply);
    }

    void Frame(const board::ReplyUnit& reply)
    {
        Check(reply.nLength >= 2 && reply.nLength <= board::MAX_REPLY_UNIT);
        uint8_t frame[board::MAX_REPLY_UNIT + board::MBAP_HEADER];
        const size_t nFrame = m_bTcp ? board::FrameTcpReply(0x1234, reply.bytes, reply.nLength, frame)
                                     : board::FrameRtuReply(reply.bytes, reply.nLength, frame);
        Check(nFrame == reply.nLength + (m_bTcp ? 6 : 2));
    }

    bool m_bTcp;
    uint64_t m_nNowMs = 0;
    board::BoardStats stats;
    board::BoardModel model;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
        return 0;
    const bool bTcp = pData[0] & 1;
    const bool bBootLoader = pData[0] & 2;
    const bool bQuietAtEnd = pData[0] & 4;
    const size_t nPiece = pData[1] ? pData[1] : 1;
    pData += 2;
    nSize -= 2;

    static Harness harnesses[4] = {{false, false}, {true, false}, {false, true}, {true, true}};
    Harness& harness = harnesses[(bTcp ? 1 : 0) + (bBootLoader ? 2 : 0)];
    harness.Begin();
    board::RtuRequestParser rtu;
    board::TcpRequestParser tcp;
    board::Request request;
    for (size_t nAt = 0; nAt < nSize;) {
        const size_t n = nPiece < nSize - nAt ? nPiece : nSize - nAt;
        for (size_t nFed = 0; nFed < n;) {
            const size_t nTaken = bTcp ? tcp.Push(pData + nAt + nFed, n - nFed) : rtu.Push(pData + nAt + nFed, n - nFed);
            nFed += nTaken;
            if (bTcp) {
                while (tcp.Next(request))
                    harness.Serve(request);
            } else {
                while (rtu.Next(request))
                    harness.Serve(request);
            }
            // The receivers always make room once their requests are taken.
            Check(nTaken > 0 || nFed == n);
        }
        nAt += n;
    }
    if (!bTcp && bQuietAtEnd) {
        while (rtu.NextAfterSilence(request))
            harness.Serve(request);
        Check(rtu.Held() == 0);
    }
    return 0;
}
