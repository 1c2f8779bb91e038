#pragma once
// The serial trace in the process's console as the program has always shown
// it: received lines bright red (attribute 0x0C), sent lines bright white
// (0x0F), set with the console's own attributes rather than escape
// sequences, so that any console shows them. The colour stays until the
// next line; the console's first attribute comes back when the sink goes.
#include "platform/Trace.h"

#include <windows.h>

#include <mutex>

class CConsoleTraceSink final : public ITraceSink {
public:
    static constexpr WORD RECEIVED_ATTRIBUTE = FOREGROUND_RED | FOREGROUND_INTENSITY;
    static constexpr WORD SENT_ATTRIBUTE = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
    static constexpr WORD DROPPED_ATTRIBUTE = FOREGROUND_RED;

    // Null when standard output is no console (a pipe or a file, where the
    // default sink's plain text belongs).
    static CConsoleTraceSink* ForStdout();
    ~CConsoleTraceSink() override;

    void TraceLine(bool bSent, const char* szLine) override;
    void TraceNote(Note eNote, const char* szLine) override;

private:
    CConsoleTraceSink(HANDLE hConsole, WORD wFirstAttribute)
        : m_hConsole(hConsole), m_wFirstAttribute(wFirstAttribute)
    {
    }
    void Write(WORD wAttribute, const char* szLine);

    HANDLE m_hConsole;
    WORD m_wFirstAttribute;
    // The worker of either page may trace; a line and its colour go together.
    std::mutex m_lock;
};
