#pragma once
// What the command line asks of the system around its console: whether the
// standard streams are terminals, the user's stop request, an answer typed on
// standard input, and the append-only file of its service record.
#include <cstddef>
#include <cstdint>

enum class StdStream { In, Out, Err };

// Standard input: a terminal (a console on Windows), not a pipe or a file.
// Standard output and error: one that also takes the terminal sequences
// (\r, erase to the end of the line, colours) that the program writes to
// terminals; on Windows these are switched on for the console when it can
// take them, and a console that cannot is no terminal here.
bool StreamIsTerminal(StdStream eStream);

// From here on the user's stop (SIGINT or SIGTERM; on Windows Ctrl+C,
// Ctrl+Break or closing the console) only raises StopRequested(): the
// program stops its work on its own and ends. A closed console leaves the
// process a few seconds, the system's grace, to do so.
void InstallStopRequest();
bool StopRequested();

// Waits at most nWaitMs for a byte on standard input and takes it: the
// byte (0..255), -1 when none came in time (or a signal broke the wait),
// -2 at the input's end or on an error. A negative nWaitMs has no limit.
// A console gives its bytes a line at a time, once Enter is pressed, with
// the system's echo and line editing.
int ReadStdinByte(int nWaitMs);

// A file that is only ever added to at its end, created when missing
// (rw-r--r-- less the umask here). Each Append is one write at the end of
// the file as it is then, so the lines of several processes sharing the
// file never mix. Not inherited by child processes.
class CAppendFile {
public:
    CAppendFile() = default;
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;
    ~CAppendFile();

    bool Open(const char* szPath);
    bool IsOpen() const { return m_hFile != -1; }
    // True when all nCount bytes were written.
    bool Append(const void* pData, size_t nCount);
    // Why the last Open or Append failed, in the system's words; empty when
    // an Append wrote only part of the data without the system giving a
    // reason.
    const char* ErrorText() const { return m_szError; }

private:
    // A descriptor, or a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE there)
    // when closed.
    intptr_t m_hFile = -1;
    char m_szError[256] {};
};
