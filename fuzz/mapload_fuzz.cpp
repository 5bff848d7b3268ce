// libFuzzer target for the map loader. The first input byte picks the layer
// file that the rest of the input replaces (.mz1, .map, .mz2 or .mz3); the
// other layers stay a small valid map. Every load must end in a loaded map
// or a clean stop: Panic, SafePanic and exit are wrapped at link time
// (-Wl,--wrap=...) so that a stop jumps back here and counts as accepted;
// crashes and sanitizer reports are the findings. What a stopped load
// leaves open or allocated is released after the jump (fuzz_recover.h).
// The layers live in a directory of the target's own under the current one;
// the target never changes directory, so corpus and artifact paths may be
// relative.
// Built and run by fuzz/CMakeLists.txt; seeds come from
// tests/support/mapfuzz_seeds.cpp.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/mapfile.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_recover.h"
#include "fuzz/fuzz_stop.h"
#include "fuzz/fuzz_world.h"
#include "tests/support/map_wipe.h"
#include "tests/support/tiny_resources.h"

// Stand-ins for the device module, which the loader asks only for keys.
unsigned char media_started = 0;
int wait_key_ascii(void) { return 0; }

static int answer_yes(void) { return 'y'; }
static int no_line(char *, int) { return 0; }

static const TinyKind kinds[] = {{"player", 0}, {"chest", IS_CONTAINER}, {"bag", IS_CONTAINER},
                                  {"coins", 0},  {"door", IS_SOLID},      {"wagon", IS_SOLID}};
static std::string dir;

static void wipe(void) { map_wipe(); }

static void put(const std::string &name, const void *data, size_t size) {
  fuzz_write_file((dir + "/" + name).c_str(), data, size);
}

static std::string cookie(const char *text) { return std::string(text) + "\x1A" + std::string(1, '\0'); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dir = fuzz_private_dir("mapload_fuzz");
  tiny_quiet();
  map_read_key = answer_yes;
  map_read_line = no_line;
  if (dir.size() + 3 >= sizeof mapfile) abort();
  strcpy(mapfile, (dir + "/fz").c_str());
  map_width = map_height = 4;

  static const TinySprite sprites[] = {{"square", "square_seq", 32, 32}, {"wide", "wide_seq", 64, 32}};
  tiny_sequences(sprites, 2);
  tiny_characters(kinds, static_cast<int>(sizeof kinds / sizeof kinds[0]));
  // The wagon shows the wide sequence in every facing.
  for (int16_t &d : character_table[5].dirseq) d = 1;
  static const char *const functions[] = {"walk", "splash"};
  tiny_functions(functions, 2);
  tiny_tiles(2);
  Init_Lookups();
  fuzz_grow_live_set(4096);
  return 0;
}

// The four layers, the one picked replaced by the input. (A function of its
// own: its strings are gone before a release frees what is left.)
static void write_layers(const uint8_t *data, size_t size) {
  const char *files[] = {"fz.mz1", "fz.map", "fz.mz2", "fz.mz3"};
  std::string map = cookie("On 25 November '97 an F15 was murdered");
  const unsigned char header[] = {0xF1, 0x5E, 0x00, 0x05, 4, 0, 0, 0, 4, 0, 0, 0};
  map.append(reinterpret_cast<const char *>(header), sizeof header);
  map.append(140, '\0');
  map.append(32, '\0');
  std::string mz1 = cookie("On Wed 18 Feb 1998 a B-1B was murdered") + "PWAD" + std::string(8, '\0');
  std::string mz2 = cookie("Two F16s were murdered on 7,8 Jan 1998") + std::string(16, '\0');
  std::string mz3 = cookie("Weep for the MiG29s murdered in Kosovo") + std::string(16, '\0');
  put("fz.map", map.data(), map.size());
  put("fz.mz1", mz1.data(), mz1.size());
  put("fz.mz2", mz2.data(), mz2.size());
  put("fz.mz3", mz3.data(), mz3.size());
  put(files[data[0] & 3], data + 1, size - 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_track_begin();
  write_layers(data, size);

  reset_stats = (data[0] >> 2) & 1;
  reset_funcs = (data[0] >> 3) & 1;
  loading_savegame = (data[0] >> 4) & 1;
  curmap = &world_map;
  fuzz_inside = true;
  bool stopped = setjmp(fuzz_stop_return) != 0;
  if (!stopped) load_world();
  fuzz_inside = false;
  loading_savegame = 0;
  wipe();
  if (stopped) fuzz_track_release();
  fuzz_track_end();
  return 0;
}
