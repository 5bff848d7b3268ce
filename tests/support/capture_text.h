// An output hook (printf-style) that appends all it is given to a string of
// the test's: `ilog_hook = capture_text<&captured>;`.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

template <std::string *into>
void capture_text(const char *format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    size_t at = into->size();
    into->resize(at + static_cast<size_t>(length) + 1);
    vsnprintf(into->data() + at, static_cast<size_t>(length) + 1, format, again);
    into->resize(at + static_cast<size_t>(length));
  }
  va_end(again);
}
