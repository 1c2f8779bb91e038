/*
 * Reports an open regular file's size; otherwise returns false with nSize untouched.
 */
#include "platform/FileStatus.h"

#include <sys/stat.h>

bool RegularFileSize(FILE* pFile, uint64_t& nSize)
{
    struct stat st {};
    if (fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    nSize = static_cast<uint64_t>(st.st_size);
    return true;
}
