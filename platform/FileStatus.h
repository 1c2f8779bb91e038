#pragma once
// What the system knows of a file already open as a stream.
#include <cstdint>
#include <cstdio>

// The size of the regular file behind pFile, in nSize. False for a stream
// that is no regular file (a pipe, a terminal, a device), which cannot be
// measured without disturbing it, and when the system cannot say.
bool RegularFileSize(FILE* pFile, uint64_t& nSize);
