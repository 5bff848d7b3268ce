// What the DOS host gave the programs and Linux lacks, in small functions.
#pragma once
#include <cstddef>

// The printer device of the boot-log copy: a file path.
const char *plat_printer_path(void);

// Blocking key read without echo. Returns the key, or -1 at once when
// standard input is closed, at its end, or not a terminal.
int plat_getch(void);

// Flushes standard output, prints a stack trace and raises the trap signal.
void plat_trap(void);

// Finds a regular file by name. When the name does not exist as written on a
// case-sensitive file system, each component is matched without regard to
// case. Writes the path found into out and returns 1, or returns 0.
int plat_find_file(const char *name, char *out, size_t outsize);

// The one-second pause of the start-up banners.
void plat_sleep_seconds(unsigned seconds);
