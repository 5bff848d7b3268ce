// The compile error report: every error found in a PE source ends the
// program through it.
#pragma once

// Shows the message, the faulty line and up to four lines after it, and the
// detail when there is one; waits for a key and exits with status 1.
[[noreturn]] void compiler_error(int line_index, const char *message, const char *detail);

// How the report waits for its key: the program that owns the keyboard
// installs its own wait; null means no wait. Until then it is a blocking
// read of standard input, which returns at once when that is no terminal.
extern void (*compiler_wait_key)(void);

// A message or detail for the report, built in a temporary word buffer.
const char *pe_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
