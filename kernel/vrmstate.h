// Which VRM script is running, for the fatal-error report. The VRM caller
// sets both; they point at names of the VRM table.
#pragma once

extern const char *current_vrm;  // the VRM now running; null while none runs
extern const char *calling_vrm;  // the VRM that called it; null when the engine did
