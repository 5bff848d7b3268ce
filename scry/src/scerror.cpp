// The error state that the compiler and the runtime fill and the engine
// reads: a number, a message that collects one operation's reports joined by
// ",\n", and the source line of the last compile error. Every append is
// bounded by the buffers.
#include <cstdio>
#include <cstring>

#include "scry/scry.h"
#include "scry/src/scinternal.h"

int scError_Number;
char scError_Message[scERROR_TEXT];
char scError_Line[scERROR_TEXT];
const char *scError_Formats[5] = {"Parse error at %s", "Invalid operand%s to %s", "Illegal cast %s",
                                  "Internal compiler error%s (%d)", "Illegal type conversion %s"};
void (*scerr_Trap)(void);

static void vappend(const char *format, va_list values) {
  size_t used = strlen(scError_Message);
  if (used + 1 >= sizeof scError_Message) return;
  vsnprintf(scError_Message + used, sizeof scError_Message - used, format, values);
}

static void append(const char *format, ...) {
  va_list values;
  va_start(values, format);
  vappend(format, values);
  va_end(values);
}

void scerrReset(void) {
  scError_Number = 0;
  scError_Message[0] = 0;
  scError_Line[0] = 0;
}

void scerrVRuntime(const char *format, va_list values) {
  if (scError_Number != 0) {
    append(",\nRuntime error ");
  } else {
    scError_Message[0] = 0;
    append("Runtime error ");
  }
  scInstance *running = scvcpu_current;
  const char *title = running ? scGet_Instance_Title(running) : nullptr;
  if (!title) title = "";
  if (!running)
    append(" in :");
  else if (running->root)
    append(" in `%s'(%d):", title, running->fork_number);
  else
    append(" in `%s':", title);
  if (scError_Number != scerrPRIORITY) scError_Number = scerrRUNTIME;
  vappend(format, values);
}

void scerrRuntime(const char *format, ...) {
  va_list values;
  va_start(values, format);
  scerrVRuntime(format, values);
  va_end(values);
}

void scerrCompilePlace(const char *file_name, int line_number, const char *line_text, int error_class,
                       const char *format, va_list values) {
  if (!file_name) file_name = "";
  if (scError_Number != 0) {
    append(",\n%s(%3d) Error", file_name, line_number);
  } else {
    scError_Message[0] = 0;
    append("%s(%3d) Error", file_name, line_number);
  }
  append("%s :", "");
  scError_Number = error_class;
  vappend(format, values);
  if (line_text)
    snprintf(scError_Line, sizeof scError_Line, "%.255s", line_text);
  else
    snprintf(scError_Line, sizeof scError_Line, "<unknown line>");
}

void scerrSet(int number, const char *format, ...) {
  scError_Message[0] = 0;
  va_list values;
  va_start(values, format);
  vappend(format, values);
  va_end(values);
  scError_Number = number;
}
