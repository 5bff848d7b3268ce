// libFuzzer target for wendle's input: one conversation page file, checked
// by the tool's own main (built from tools/linkcheck/wendle.cpp with main
// renamed to wendle_main). Its report goes to /dev/null.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"

int wendle_main(int argc, char **argv);

static std::string path;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) abort();
  std::string dir = fuzz_private_dir("wendle_fuzz");
  path = dir + "/talk.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_write_file(path.c_str(), data, size);
  char name[] = "wendle";
  char *argv[] = {name, path.data(), nullptr};
  wendle_main(2, argv);
  return 0;
}
