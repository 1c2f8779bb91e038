#include "platform/Trace.h"

#include "platform/Console.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> g_bColourUsed{false};

void ResetColour()
{
    if (g_bColourUsed.load())
        std::fputs("\x1b[0m", stdout), std::fflush(stdout);
}

CStreamTraceSink* MakeStdoutSink()
{
    // A terminal that takes the sequences (on Windows a console switched to
    // them); a pipe or a file gets plain text.
    const bool bColour = StreamIsTerminal(StdStream::Out);
    if (bColour)
        std::atexit(ResetColour);
    return new CStreamTraceSink(stdout, bColour);
}

std::atomic<ITraceSink*> g_pTraceSink{StdoutTraceSink()};

} // namespace

void CStreamTraceSink::TraceLine(bool bSent, const char* szLine)
{
    if (m_bColour) {
        g_bColourUsed.store(true);
        std::fputs(bSent ? "\x1b[1;97m" : "\x1b[1;91m", m_pStream);
    }
    std::fputs(szLine, m_pStream);
    std::fflush(m_pStream);
}

void CStreamTraceSink::TraceNote(Note eNote, const char* szLine)
{
    if (eNote == Note::Failure) {
        // Failures are no traffic: standard error, whichever stream the
        // traffic goes to.
        std::fputs(szLine, stderr);
        std::fflush(stderr);
        return;
    }
    if (m_bColour) {
        g_bColourUsed.store(true);
        std::fputs("\x1b[0;31m", m_pStream);
    }
    std::fputs(szLine, m_pStream);
    std::fflush(m_pStream);
}

ITraceSink* StdoutTraceSink()
{
    static CStreamTraceSink* const pSink = MakeStdoutSink();
    return pSink;
}

void SetTraceSink(ITraceSink* pSink) { g_pTraceSink.store(pSink); }
ITraceSink* GetTraceSink() { return g_pTraceSink.load(); }
