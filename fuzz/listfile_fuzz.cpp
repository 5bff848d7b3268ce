// libFuzzer target for the option lines of list files: the input is one
// list file, read by read_listfile, whose lines set the options (and may
// name more list files or datafiles). A stop (a refused option, exit) jumps
// back and is an accepted outcome; only crashes and sanitizer reports are
// findings. The options start from their defaults for every input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_recover.h"
#include "fuzz/fuzz_stop.h"
#include "kernel/datafile.h"
#include "kernel/options.h"
#include "orvalib/mem.h"
#include "tests/support/datafile_forget.h"

static std::string path;

// A copy of every option variable as the program starts.
struct OptionState {
  char mapfile[sizeof ::mapfile], loadingpic[sizeof ::loadingpic], resdir[sizeof ::resdir];
  int ints[40];
  unsigned char flags[16];
  signed char video_mode;
};
static int *const int_options[] = {
    &loadingpic_console_x, &loadingpic_console_y, &loadingpic_console_h, &console_x, &console_y, &console_w,
    &console_h, &imap_x, &imap_y, &map_width, &map_height, &view_w, &view_h, &driftlevel, &destroy_hp,
    &MAX_SPRITES, &MAX_SEQUENCES, &MAX_VRMS, &MAX_CHARACTERS, &MAX_TILES, &MAX_WAVS, &MAX_MODS,
    &MAX_PE_FILES, &start_minute, &start_hour, &start_day, &start_month, &start_year, &minutes_per_hour,
    &hours_per_day, &days_per_week, &days_per_month, &months_per_year};
static unsigned char *const flag_options[] = {&gamefile_read, &probe_ivo, &nosound, &notimer, &debugvrm,
                                              &debugvm, &lighting_on, &blanking_on, &skipunknowns,
                                              &reset_stats, &reset_funcs, &censorware, &show_imap};
static OptionState defaults;

static void save(OptionState &s) {
  memcpy(s.mapfile, mapfile, sizeof mapfile);
  memcpy(s.loadingpic, loadingpic, sizeof loadingpic);
  memcpy(s.resdir, resdir, sizeof resdir);
  int n = 0;
  for (int *v : int_options) s.ints[n++] = *v;
  n = 0;
  for (unsigned char *v : flag_options) s.flags[n++] = *v;
  s.video_mode = VideoMode;
}

static void restore(const OptionState &s) {
  memcpy(mapfile, s.mapfile, sizeof mapfile);
  memcpy(loadingpic, s.loadingpic, sizeof loadingpic);
  memcpy(resdir, s.resdir, sizeof resdir);
  int n = 0;
  for (int *v : int_options) *v = s.ints[n++];
  n = 0;
  for (unsigned char *v : flag_options) *v = s.flags[n++];
  VideoMode = s.video_mode;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Help and licence texts go nowhere.
  if (!freopen("/dev/null", "w", stdout)) abort();
  std::string dir = fuzz_private_dir("listfile_fuzz");
  path = dir + "/game.ini";
  save(defaults);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_track_begin();
  fuzz_write_file(path.c_str(), data, size);
  restore(defaults);
  fuzz_inside = true;
  bool stopped = setjmp(fuzz_stop_return) != 0;
  if (!stopped) read_listfile(path.c_str());
  fuzz_inside = false;
  if (stopped) forget_listfiles();
  forget_datafiles();
  if (stopped) fuzz_track_release();
  fuzz_track_end();
  return 0;
}
