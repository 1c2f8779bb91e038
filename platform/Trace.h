#pragma once
// Where the serial link's console trace goes. The desktop program keeps the
// default (standard output); the command line may point it elsewhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>

class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    // One block as a finished line of hexadecimal digits ending in '\n'.
    virtual void TraceLine(bool bSent, const char* szLine) = 0;
    // A line about the traffic rather than of it, ending in '\n': received
    // bytes dropped unread, or a write that failed (never traced as sent).
    // Sinks that keep only the traffic may leave it.
    enum class Note { Dropped, Failure };
    virtual void TraceNote(Note /*eNote*/, const char* /*szLine*/) {}

    // The same traffic as bytes, for a sink that shows more than the lines
    // (a window that decodes them); also the Ethernet frames, which the
    // console never shows. Every block comes once as a line and once here.
    enum class Block : uint8_t { Received, Sent, Dropped, LanReceived, LanSent };
    virtual void TraceBytes(Block /*eBlock*/, const uint8_t* /*pData*/, size_t /*nCount*/) {}
    // A page's worker has begun a run.
    virtual void TraceRunStart() {}
};

// Writes lines to a stream; received lines bright red and sent lines bright
// white as ANSI colours when bColour is set. The colour stays until the next
// line, as on a console; the program resets it when it ends. Dropped bytes
// go to the stream in plain red; failures go to standard error, uncoloured.
class CStreamTraceSink final : public ITraceSink {
public:
    CStreamTraceSink(FILE* pStream, bool bColour) : m_pStream(pStream), m_bColour(bColour) {}
    void TraceLine(bool bSent, const char* szLine) override;
    void TraceNote(Note eNote, const char* szLine) override;

private:
    FILE* m_pStream;
    bool m_bColour;
};

// The sink used by every serial link; nullptr silences the trace.
void SetTraceSink(ITraceSink* pSink);
ITraceSink* GetTraceSink();

// Standard output, coloured when it is a terminal. The default sink.
ITraceSink* StdoutTraceSink();
