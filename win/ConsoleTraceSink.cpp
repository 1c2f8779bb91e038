/*
 * Writes each trace line with the console attribute for its kind set just before it, both under
 * one lock, so that threads cannot mix their colours and text. Failure notes take neither the lock
 * nor the colour.
 */
#include "win/ConsoleTraceSink.h"

#include <cstdio>
#include <cstring>

CConsoleTraceSink* CConsoleTraceSink::ForStdout()
{
    const HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info {};
    // The buffer query fails on a pipe or a file, which tells a redirected output from a console;
    // on success it also yields the attribute the destructor puts back.
    if (hOut == INVALID_HANDLE_VALUE || hOut == nullptr || !GetConsoleScreenBufferInfo(hOut, &info))
        return nullptr;
    return new CConsoleTraceSink(hOut, info.wAttributes);
}

CConsoleTraceSink::~CConsoleTraceSink() { SetConsoleTextAttribute(m_hConsole, m_wFirstAttribute); }

void CConsoleTraceSink::Write(WORD wAttribute, const char* szLine)
{
    std::lock_guard<std::mutex> guard(m_lock);
    SetConsoleTextAttribute(m_hConsole, wAttribute);
    // The lines are hexadecimal digits and ASCII notes: the console's code
    // page does not matter.
    DWORD dwWritten = 0;
    WriteConsoleA(m_hConsole, szLine, static_cast<DWORD>(std::strlen(szLine)), &dwWritten, nullptr);
}

void CConsoleTraceSink::TraceLine(bool bSent, const char* szLine)
{
    Write(bSent ? SENT_ATTRIBUTE : RECEIVED_ATTRIBUTE, szLine);
}

void CConsoleTraceSink::TraceNote(Note eNote, const char* szLine)
{
    if (eNote == Note::Failure) {
        // Failures are no traffic: standard error, uncoloured.
        std::fputs(szLine, stderr);
        std::fflush(stderr);
        return;
    }
    Write(DROPPED_ATTRIBUTE, szLine);
}
