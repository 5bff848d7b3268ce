/*
 * Reports a compile error and ends the process: compiler_error prints the place, the message and
 * some source lines through ilog_hook, waits through compiler_wait_key if that is set, and exits,
 * so callers never get control back. pe_format builds the texts to pass to it.
 */
#include "pe/pe_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/console.h"
#include "kernel/hooks.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "pe/pe_symbols.h"
#include "pe/pe_syntax.h"

void (*compiler_wait_key)(void) = kernel_wait_key;

// The listing shows the faulty line and this many after it.
#define PE_LISTING_LINES 5

void compiler_error(int line_index, const char *message, const char *detail) {
  ilog_hook("\n\n");
  CON_SetColour(0, 200, 0);
  ilog_hook("Error in %s at line %ld:\n", current_file ? current_file : PE_NO_FILE,
            static_cast<long>(line_index) + 1);
  ilog_hook("%s\n", message ? message : "");

  CON_SetColour(200, 0, 0);
  for (int i = line_index; i >= 0 && i < line_index + PE_LISTING_LINES && i < pe_text.lines; i++) {
    std::string text = pe_text.line[i] ? pe_text.line[i] : "";
    for (char &c : text)
      if (c == '\t') c = ' ';
    ilog_hook("%6ld: %s\n", static_cast<long>(i) + 1, text.c_str());
  }

  CON_SetColour(0, 200, 0);
  if (detail) ilog_hook("\n%s\n", detail);
  ilog_hook("Press a key to exit\n");
  fflush(stdout);
  if (compiler_wait_key) compiler_wait_key();
  exit(1);
}

const char *pe_format(const char *format, ...) {
  char *text = strtemp();
  va_list args;
  va_start(args, format);
  // Text longer than the buffer is cut off, not overrun.
  vsnprintf(text, STRTEMP_SIZE, format, args);
  va_end(args);
  return text;
}
