// Zeroed allocation that stops the program instead of failing.
#include "orvalib/mem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orvalib/ilog.h"

void M_init(void) { remove("fortify.out"); }

void M_term(void) {}

void M_panic(const char *message, long long size) {
  char detail[64];
  snprintf(detail, sizeof detail, "%lld bytes", size);
  Panic(message, detail);
}

void *M_get(int count, int size) {
  if (count == 0) M_panic("M_get() - Silly quantity requested: ", 0);
  if (size <= 0) M_panic("M_get() - Silly amount requested: ", size);
  // The spare element and the product are computed wide, so that a huge or
  // negative count is reported rather than wrapped into a small block.
  long long total = (static_cast<long long>(count) + 1) * size;
  if (count < 0 || total > static_cast<long long>(SIZE_MAX))
    M_panic("M_get() - Out of memory requesting: ", total);
  void *p = calloc(static_cast<size_t>(count) + 1, static_cast<size_t>(size));
  if (!p) M_panic("M_get() - Out of memory requesting: ", total);
  return p;
}

void M_free(void *pointer) {
  if (!pointer) Panic("Attempting to free a NULL pointer", nullptr);
  free(pointer);
}

void *M_get_logged(int count, int size, int line, const char *file) {
  void *p = M_get(count, size);
  ilog_quiet("Alloc %d [%x] at line %d in %s\n", count * size,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)), line, file);
  return p;
}

void M_free_logged(void *pointer, int line, const char *file) {
  ilog_quiet("Free [%x] at line %d in %s\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)), line, file);
  M_free(pointer);
}

int M_check(const void *) { return 1; }
