#pragma once
// The system's own text for a Windows error code, without its line end or
// final full stop, so that it reads like strerror's in our messages.
#include <cstddef>

void SystemErrorText(unsigned long dwError, char* szOut, size_t nSize);
