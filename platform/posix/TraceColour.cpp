/*
 * Goes by isatty alone: a pipe or file gets false.
 */
#include "platform/common/TraceColour.h"

#include <unistd.h>

bool StdoutTakesColour() { return isatty(STDOUT_FILENO) != 0; }
