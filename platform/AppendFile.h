#pragma once
#include <cstddef>
#include <cstdint>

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
