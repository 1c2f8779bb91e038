#pragma once
// Whether standard output is a terminal that shows the trace's ANSI colours;
// each system answers in its own folder.
bool StdoutTakesColour();
