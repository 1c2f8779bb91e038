#include "platform/FileStatus.h"

#include <sys/stat.h>

bool RegularFileSize(FILE* pFile, uint64_t& nSize)
{
    // The C runtime's status, 64-bit so that no size is cut.
    struct _stat64 st {};
    if (_fstat64(_fileno(pFile), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    nSize = static_cast<uint64_t>(st.st_size);
    return true;
}
