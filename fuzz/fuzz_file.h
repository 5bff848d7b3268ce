// Writes a fuzz input to a file, for the readers that take a file name.
#pragma once
#include <cstdio>
#include <cstdlib>

inline void fuzz_write_file(const char *path, const void *data, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}
