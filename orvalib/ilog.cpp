// Boot log, output hook and the fatal stops.
#include "orvalib/ilog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

// Sends progress text to the console, the boot log and an optional printer, and stops the program
// on fatal errors. Callers write through ilog_hook, which starts as ilog_stdout and becomes
// ilog_text in ilog_start. ilog_text requires a started log, while ilog_quiet drops its text
// without one and never writes to the console. Both end in write_log_and_printer, which calls
// Panic when the log cannot be written; Panic itself logs through ilog_quiet, and panic_flag
// breaks that circle.
ILOG_HOOK ilog_hook = ilog_stdout;
void (*Panic_Shutdown_hook)(void) = nullptr;

static const char *log_name = nullptr;
static FILE *printer = nullptr;
static int panic_flag = 0;

// Formats once, so that every sink gets the same text.
static std::string format_text(const char *format, va_list args) {
  // Measuring uses up an argument list, so the first pass works on a copy and args stays fresh for
  // the second.
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

static void write_log_and_printer(const std::string &text) {
  // Opening and closing around each text hands it to the system at once, so a later crash of the
  // program does not lose it.
  FILE *f = fopen(log_name, "ab");
  bool ok = f != nullptr;
  if (ok && !text.empty()) ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) Panic("Could not append to log file", log_name);
  if (printer) {
    fwrite(text.data(), 1, text.size(), printer);
    fflush(printer);
  }
}

void ilog_start(const char *logname, const char *prevname) {
  if (log_name) Panic("Bootlog already started", nullptr);
  ilog_hook = ilog_text;
  // The old file goes first because rename onto an existing name fails on some systems. Both
  // results are ignored: a first run has nothing to move.
  remove(prevname);
  rename(logname, prevname);
  // Only the pointer is kept, so the caller's text must last until ilog_stop.
  log_name = logname;
  if (getenv("LPTDEBUG")) {
    printer = fopen(plat_printer_path(), "wb");
    if (!printer) Panic("Can't open LPT for debugging", nullptr);
  }
}

void ilog_stop(void) {
  log_name = nullptr;
  if (printer) fclose(printer);
  printer = nullptr;
}

void ilog_stdout(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}

void ilog_text(const char *format, ...) {
  if (!log_name) Panic("ilog_text() - Missing call to ilog_start", nullptr);
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  fwrite(text.data(), 1, text.size(), stdout);
  write_log_and_printer(text);
}

void ilog_quiet(const char *format, ...) {
  if (!log_name) return;
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  write_log_and_printer(text);
}

const char *orvalib_version(void) { return "V1.01 (built " __DATE__ " at " __TIME__ ")"; }

// The box is 79 columns of code page 437 single-line borders.
void ilog_draw_box(const char *title, const char *message, const char *detail) {
  std::string top = "\xDA\xC4";
  top += title;
  while (top.size() < 78) top += '\xC4';
  top += "\xBF\n";
  fputs(top.c_str(), stdout);
  // Draws both borders around 77 blanks (79 columns), then returns to the line start and writes
  // the text over the blanks, so no padding has to be worked out.
  auto line = [](const char *text) {
    fputs("\xB3", stdout);
    for (int i = 0; i < 77; i++) fputc(' ', stdout);
    fputs("\xB3\r\xB3 ", stdout);
    fputs(text, stdout);
    fputc('\n', stdout);
  };
  line(message ? message : "");
  if (detail) line(detail);
  std::string bottom = "\xC0";
  bottom.append(77, '\xC4');
  bottom += "\xD9\n\n\n";
  fputs(bottom.c_str(), stdout);
}

void SuperPanic(void) {
  fputs("Causing an exception...\n", stdout);
  plat_trap();
}

void Panic(const char *message, const char *detail) {
  if (panic_flag) {
    fputs("Panic Panic\n", stdout);
    fflush(stdout);
    exit(1);
  }
  panic_flag = 1;
  if (Panic_Shutdown_hook) Panic_Shutdown_hook();
  fputs("(!)\n", stdout);
  ilog_draw_box("PANIC:", message, detail);
  ilog_quiet("PANIC:\n\n%s\n%s\n", message ? message : "", detail ? detail : "");
  if (getenv("SUPERPANIC")) SuperPanic();
  fflush(stdout);
  exit(1);
}

// Unlike Panic, this runs no shutdown hook and writes nothing to the log.
void SafePanic(const char *message, const char *detail) {
  ilog_draw_box("SAFEPANIC:", message, detail);
  fflush(stdout);
  exit(1);
}
