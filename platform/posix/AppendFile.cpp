/*
 * Appends blocks to one descriptor: opening creates the file if needed and first closes any held
 * before, and a failed open or write leaves its errno text in m_szError.
 */
#include "platform/AppendFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CAppendFile::~CAppendFile()
{
    if (m_hFile != -1)
        close(static_cast<int>(m_hFile));
}

bool CAppendFile::Open(const char* szPath)
{
    if (m_hFile != -1)
        close(static_cast<int>(m_hFile));
    m_szError[0] = '\0';
    m_hFile = open(szPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_hFile == -1)
        std::snprintf(m_szError, sizeof m_szError, "%s", std::strerror(errno));
    return m_hFile != -1;
}

bool CAppendFile::Append(const void* pData, size_t nCount)
{
    m_szError[0] = '\0';
    ssize_t nWritten;
    do
        nWritten = write(static_cast<int>(m_hFile), pData, nCount);
    while (nWritten < 0 && errno == EINTR);
    if (nWritten < 0)
        std::snprintf(m_szError, sizeof m_szError, "%s", std::strerror(errno));
    // A partial write, say 60 of 100 bytes, returns false with m_szError empty.
    return nWritten == static_cast<ssize_t>(nCount);
}
