// libFuzzer target for the savegame reader. The first input byte picks what
// the rest replaces in a valid savegame of a small world: 0 the savemisc
// file, 1 the object file, 2 both (a 16-bit length of the object file, then
// the two). Whatever the check accepts must then restore without a stop:
// Panic and exit abort, so a stop after a passing check is a finding, as
// are crashes and sanitizer reports. With SAVEGAME_FUZZ_SEEDS set to a
// directory, the start writes the valid savegame there as seeds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/mapfile.h"
#include "game/savegame.h"
#include "game/savemisc.h"
#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/mapgen.h"
#include "tests/support/tiny_resources.h"

static bool inside = false;

extern "C" {
[[noreturn]] void __real_exit(int status);
// libFuzzer's own exit at the end of the run goes through.
[[noreturn]] void __wrap_exit(int status) {
  if (inside) abort();
  __real_exit(status);
}
[[noreturn]] void __wrap_Panic(const char *message, const char *detail) {
  fprintf(stderr, "Panic after a passing check: %s %s\n", message ? message : "", detail ? detail : "");
  abort();
}
[[noreturn]] void __wrap_SafePanic(const char *, const char *) { abort(); }
}

// Stand-ins for the device module and the turn loop, which the loaders and
// the savegame module reach only for keys, the clock and the storage area.
unsigned char media_started = 0;
int wait_key_ascii(void) { return 0; }
int days_passed = 0, day_of_week = 0;
int storage[STORAGE_SIZE];
const char *savegame_file = nullptr;
int ConfirmYN(const char *) { return 1; }

static int answer_yes(void) { return 'y'; }
static int no_line(char *, int) { return 0; }

static std::vector<unsigned char> base_map, base_misc;

static std::vector<unsigned char> slurp(const char *name) {
  std::vector<unsigned char> bytes;
  if (!savemisc_read_file(name, &bytes)) abort();
  return bytes;
}

static void put(const std::string &name, const unsigned char *data, size_t size) {
  FILE *f = fopen(name.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

static void put(const std::string &name, const std::string &bytes) {
  put(name, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

// A world with something in every section of savemisc.
static void make_world(void) {
  using namespace mapgen;
  std::vector<Object> objects = {obj("player", 1, 1, 1, 0), obj("chest", 2, 2, 2, 0), obj("bag", 2, 2, 3, 2),
                                 obj("coins", 2, 2, 4, 3), obj("door", 3, 1, 5, 0)};
  put("fz.map", map_file(6, 4, std::vector<uint16_t>(24, 0)));
  put("fz.mz1", z1_file(objects));
  put("fz.mz2", layer_file(Z2_COOKIE, std::vector<uint8_t>(24, 0)));
  put("fz.mz3", layer_file(Z3_COOKIE, std::vector<uint8_t>(24, 0)));
  curmap = &world_map;
  load_world();
  OBJECT *hero = curmap->objmap[square_index(1, 1)], *chest = curmap->objmap[square_index(2, 2)];
  OBJECT *door = curmap->objmap[square_index(3, 1)];
  player = hero;
  party[0] = hero;
  party[1] = door;
  Set_tFlag("fuzzed", 1);
  set_activity(hero, 0, chest);
  hero->user->user1 = 3;
  NPC_BeenRead(door, "page", hero);
  NPC_set_lFlag(door, "flag", chest, 1);
  hero->wield->head = chest->pocket;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char pattern[] = "/tmp/savegame_fuzz.XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  tiny_quiet();
  map_read_key = answer_yes;
  map_read_line = no_line;
  strcpy(mapfile, "fz");
  MasterList = ActiveList = nullptr;
  tiny_world_services();
  const TinyKind kinds[] = {{"player", 0}, {"chest", IS_CONTAINER}, {"bag", IS_CONTAINER}, {"coins", 0}, {"door", 0}};
  const char *const functions[] = {"walk", "splash"};
  tiny_resources(kinds, 5, functions, 2);
  make_world();
  std::string error;
  if (!savegame_save(SAVEGAME_TITLE, &error)) abort();
  base_map = slurp(SAVEGAME_MAP);
  base_misc = slurp(SAVEGAME_MISC);
  if (const char *seeds = getenv("SAVEGAME_FUZZ_SEEDS")) {
    std::string dir = seeds;
    std::string misc(1, '\0'), map(1, '\1'), both(1, '\2');
    misc.append(base_misc.begin(), base_misc.end());
    map.append(base_map.begin(), base_map.end());
    both += static_cast<char>(base_map.size() & 0xFF);
    both += static_cast<char>(base_map.size() >> 8);
    both.append(base_map.begin(), base_map.end());
    both.append(base_misc.begin(), base_misc.end());
    put(dir + "/misc", misc);
    put(dir + "/map", map);
    put(dir + "/both", both);
  }
  return 0;
}

static void restore_or_abort(const std::vector<unsigned char> &map, const std::vector<unsigned char> &misc) {
  put(SAVEGAME_MAP, map.data(), map.size());
  put(SAVEGAME_MISC, misc.data(), misc.size());
  remove(SAVEGAME_MAP_BACKUP);
  std::string error;
  // The check of the files must agree with the check of the bytes.
  if (!savegame_restore(&error)) {
    fprintf(stderr, "A savegame that passed the check was refused: %s\n", error.c_str());
    abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::vector<unsigned char> map = base_map, misc = base_misc;
  const unsigned char *rest = data + 1;
  size_t left = size - 1;
  switch (data[0] % 3) {
    case 0: misc.assign(rest, rest + left); break;
    case 1: map.assign(rest, rest + left); break;
    default: {
      if (left < 2) return 0;
      size_t length = std::min<size_t>(rest[0] | rest[1] << 8, left - 2);
      map.assign(rest + 2, rest + 2 + length);
      misc.assign(rest + 2 + length, rest + left);
    }
  }
  // A savemisc that ends in a pairing mark claims the object file tried.
  size_t mark = misc.size() - SAVEMISC_PAIR_SIZE;
  if (data[0] % 3 != 0 && misc.size() >= SAVEMISC_PAIR_SIZE && memcmp(&misc[mark], "PAIR", 4) == 0) {
    SAVEMISC_STAMP stamp = savemisc_stamp_of(map.data(), map.size());
    uint32_t words[3] = {stamp.map_length, static_cast<uint32_t>(stamp.map_hash),
                         static_cast<uint32_t>(stamp.map_hash >> 32)};
    for (int w = 0; w < 3; w++)
      for (int b = 0; b < 4; b++) misc[mark + 4 + 4 * w + b] = static_cast<unsigned char>(words[w] >> (8 * b));
  }
  std::string error;
  inside = true;
  if (savegame_check_bytes(map, misc, &error)) {
    restore_or_abort(map, misc);
    restore_or_abort(base_map, base_misc);
  }
  inside = false;
  return 0;
}
