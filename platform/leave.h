// Leaving at once when the program's X server goes away or a stop signal
// (SIGTERM, SIGINT, SIGHUP) comes.
#pragma once

// Replaces the graphics library's handlers for these; call it after the
// library has started.
void plat_leave_promptly(void);
