// libFuzzer target for the resource file: the input is one resource.txt,
// compiled by compile_resources (the files it names mostly do not exist, so
// many inputs end in a missing-file stop). A stop jumps back and is an
// accepted outcome; only crashes and sanitizer reports are findings. Every
// table is freed after each input.
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_recover.h"
#include "fuzz/fuzz_stop.h"
#include "kernel/hooks.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"

static std::string path;
static void quiet(const char *, ...) {}
static int no_key(void) { return 0; }

static void compile(const uint8_t *data, size_t size) {
  fuzz_write_file(path.c_str(), data, size);
  fuzz_inside = true;
  bool stopped = setjmp(fuzz_stop_return) != 0;
  if (!stopped) compile_resources(path.c_str());
  fuzz_inside = false;
  free_resources();
  if (stopped) fuzz_track_release();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  ilog_hook = quiet;
  hook_wait_key_ascii = no_key;
  std::string dir = fuzz_private_dir("resource_fuzz");
  path = dir + "/resource.txt";
  // One untracked compile first, so that what the compiler keeps for the
  // whole run is made outside any input.
  static const char warm[] = "section: sprites\nsection: end\n";
  compile(reinterpret_cast<const uint8_t *>(warm), sizeof warm - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_track_begin();
  compile(data, size);
  fuzz_track_end();
  return 0;
}
