#pragma once
// What the command line asks of the system around its console: whether the
// standard streams are terminals, the user's stop request, an answer typed on
// standard input. The append-only file of its service record is in
// platform/AppendFile.h.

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

class CWakeUp;
// Also raised when the user's stop comes, for a caller that sleeps until
// something happens; null for none. The wake-up must outlive every stop that
// can still come (give one that lives as long as the process).
void SetStopWakeUp(CWakeUp* pWake);

// Waits at most nWaitMs for a byte on standard input and takes it: the
// byte (0..255), -1 when none came in time (or a signal broke the wait),
// -2 at the input's end or on an error. A negative nWaitMs has no limit.
// A console gives its bytes a line at a time, once Enter is pressed, with
// the system's echo and line editing.
int ReadStdinByte(int nWaitMs);
