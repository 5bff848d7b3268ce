// Files for the fuzz inputs: a directory of the target's own and a writer
// for the readers that take a file name.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A new directory under the current one, removed when the target exits. Not
// under /tmp: the engine's case-blind look-up of a missing file reads every
// directory on the way, and a shared /tmp holds thousands of entries.
inline std::string fuzz_private_dir(const char *name) {
  static std::string made;
  std::string pattern = std::string(name) + ".XXXXXX";
  if (!made.empty() || !mkdtemp(pattern.data())) abort();
  made = std::filesystem::absolute(pattern).string();
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return pattern;
}

inline void fuzz_write_file(const char *path, const void *data, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}
