#include "platform/AppendFile.h"

#include "platform/win32/SystemText.h"

#include <windows.h>

CAppendFile::~CAppendFile()
{
    if (m_hFile != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_hFile));
}

bool CAppendFile::Open(const char* szPath)
{
    if (m_hFile != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_hFile));
    m_szError[0] = '\0';
    // Append access alone: every write goes to the end of the file as it is
    // at that write, whoever else has it open for reading or appending.
    const HANDLE hFile = CreateFileA(szPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_hFile = reinterpret_cast<intptr_t>(hFile);
    if (hFile == INVALID_HANDLE_VALUE)
        SystemErrorText(GetLastError(), m_szError, sizeof m_szError);
    return hFile != INVALID_HANDLE_VALUE;
}

bool CAppendFile::Append(const void* pData, size_t nCount)
{
    m_szError[0] = '\0';
    if (nCount > MAXDWORD) {
        SystemErrorText(ERROR_INVALID_PARAMETER, m_szError, sizeof m_szError);
        return false;
    }
    DWORD dwWritten = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(m_hFile), pData, static_cast<DWORD>(nCount), &dwWritten, nullptr)) {
        SystemErrorText(GetLastError(), m_szError, sizeof m_szError);
        return false;
    }
    return dwWritten == nCount;
}
