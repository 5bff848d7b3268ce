// The bounded formatter of script format strings.
#include "game/vrm_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One directive: flags, width and precision (a "*" takes a word), length.
struct Directive {
  std::string spec;  // "%" and all of it, the length letters left out
  char conversion = 0;
  int words = 0;     // argument words it takes, "*" included
};

// Reads the directive at `p` (just past the "%"); false when it is none
// that this formatter honours.
bool read_directive(const char *&p, Directive &d) {
  d.spec = "%";
  while (*p && strchr("-+ #0", *p)) d.spec += *p++;
  auto number = [&]() {
    if (*p == '*') {
      d.spec += *p++;
      d.words++;
      return;
    }
    // A width or precision beyond the buffer is cut to it.
    long value = -1;
    while (*p >= '0' && *p <= '9') value = std::min<long>((value < 0 ? 0 : value) * 10 + (*p++ - '0'), VRM_PRINT_SIZE);
    if (value >= 0) d.spec += std::to_string(value);
  };
  number();
  if (*p == '.') {
    d.spec += *p++;
    number();
  }
  while (*p && strchr("hlLqjzt", *p)) p++;
  if (!*p || !strchr("diouxXcspeEfgG", *p)) return false;
  d.conversion = *p++;
  d.spec += d.conversion;
  d.words += strchr("eEfgG", d.conversion) ? 2 : 1;
  return true;
}

void append_directive(std::string &out, const Directive &d, const int32_t *w) {
  char piece[VRM_PRINT_SIZE + 64];
  piece[0] = '\0';
  int star[2] = {0, 0}, stars = d.words - (strchr("eEfgG", d.conversion) ? 2 : 1);
  for (int i = 0; i < stars; i++) star[i] = std::clamp(w[i], -VRM_PRINT_SIZE, VRM_PRINT_SIZE);
  const int32_t *v = w + stars;
  const char *spec = d.spec.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  auto put = [&](auto value) {
    if (stars == 2)
      snprintf(piece, sizeof piece, spec, star[0], star[1], value);
    else if (stars == 1)
      snprintf(piece, sizeof piece, spec, star[0], value);
    else
      snprintf(piece, sizeof piece, spec, value);
  };
  switch (d.conversion) {
    case 's': {
      const char *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(static_cast<uint32_t>(v[0])));
      put(text ? text : "(null)");
      break;
    }
    case 'p': put(reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(v[0])))); break;
    case 'c':
    case 'd':
    case 'i': put(static_cast<int>(v[0])); break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
      double value;
      memcpy(&value, v, sizeof value);
      put(value);
      break;
    }
    default: put(static_cast<unsigned>(v[0])); break;
  }
#pragma GCC diagnostic pop
  out += piece;
}

}  // namespace

void vrm_format(char *out, int size, const char *format, const int32_t *words, int count) {
  if (size <= 0) return;
  std::string text;
  int used = 0;
  for (const char *p = format; *p && static_cast<int>(text.size()) < size;) {
    if (*p != '%') {
      text += *p++;
      continue;
    }
    const char *start = p++;
    if (*p == '%') {
      text += '%';
      p++;
      continue;
    }
    Directive d;
    if (!read_directive(p, d) || used + d.words > count) {
      text.append(start, static_cast<size_t>(p - start));
      continue;
    }
    append_directive(text, d, words + used);
    used += d.words;
  }
  snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

