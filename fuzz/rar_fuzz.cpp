// libFuzzer target for store-only RAR datafiles: the input is one archive,
// checked (rar_check), mounted (rar_mount) and every member it attached is
// opened and read to its end through the file module. A stop jumps back
// and is an accepted outcome; only crashes and sanitizer reports are
// findings. The member table is emptied after every input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_recover.h"
#include "fuzz/fuzz_stop.h"
#include "kernel/datafile.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/datafile_forget.h"

static std::string path;
static void quiet(const char *, ...) {}

static void read_members(void) {
  for (int i = 0; i < ifile_count; i++) {
    IFILE *f = iopen(ifile_table[i].name);
    char buffer[4096];
    int32_t length = ilength(f);
    for (int32_t done = 0; done < length;) {
      int got = iread(buffer, sizeof buffer, f);
      if (got <= 0) break;
      done += got;
    }
    iget32_le(f);
    iseek(f, length / 2, 0);
    iget8(f);
    iclose(f);
  }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ilog_hook = quiet;
  std::string dir = fuzz_private_dir("rar_fuzz");
  path = dir + "/data.rar";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_track_begin();
  fuzz_write_file(path.c_str(), data, size);
  fuzz_inside = true;
  bool stopped = setjmp(fuzz_stop_return) != 0;
  if (!stopped) {
    rar_check(path.c_str());
    rar_mount(path.c_str());
    read_members();
  }
  fuzz_inside = false;
  forget_datafiles();
  if (stopped) fuzz_track_release();
  fuzz_track_end();
  return 0;
}
