// Boot log, output hook and the fatal stops.
#pragma once

#define ORVA_PRINTF(f, a) __attribute__((format(printf, f, a)))

// The routine through which the whole program writes progress text. Before
// ilog_start it writes to standard output; ilog_start makes it ilog_text and
// the console swaps in its own routine while it exists.
typedef void (*ILOG_HOOK)(const char *format, ...);
extern ILOG_HOOK ilog_hook;

// Called by Panic before it prints its box: the program that owns a screen
// installs its shut-down routine here (console closed, text mode, the
// running script logged). Null means there is nothing to shut down.
extern void (*Panic_Shutdown_hook)(void);

void ilog_start(const char *logname, const char *prevname);
void ilog_stop(void);
void ilog_text(const char *format, ...) ORVA_PRINTF(1, 2);
void ilog_quiet(const char *format, ...) ORVA_PRINTF(1, 2);
const char *orvalib_version(void);

// Writes to standard output only: the hook's target before the log starts.
void ilog_stdout(const char *format, ...) ORVA_PRINTF(1, 2);

[[noreturn]] void Panic(const char *message, const char *detail);
[[noreturn]] void SafePanic(const char *message, const char *detail);
void SuperPanic(void);

// The boxed message of Panic and SafePanic, without the exit: the box title,
// then the lines. Exposed so that the box can be drawn and tested alone.
void ilog_draw_box(const char *title, const char *message, const char *detail);
