// Saving and restoring a game of 20,000 objects (10,000 chests on a 200x100
// map, each holding a stack of coins) with 1,000 named flags, user data on
// every tenth object and activities on every hundredth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/chest_map.h"
#include "game/game.h"
#include "game/mapfile.h"
#include "game/savegame.h"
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
#include "tests/support/map_wipe.h"
#include "tests/support/mapgen.h"
#include "tests/support/tempdir.h"
#include "tests/support/tiny_resources.h"

namespace {

void set_up_resources() {
  static bool done = false;
  if (done) return;
  done = true;
  tiny_quiet();
  const TinyKind kinds[] = {{"chest", IS_CONTAINER | IS_SOLID}, {"coins", 0}, {"player", 0}};
  const char *const functions[] = {"walk"};
  tiny_resources(kinds, 3, functions, 1);
  tiny_world_services();
}

// The world, loaded from its map files, with the savemisc state set.
void make_world(const TempDir &dir) {
  using namespace mapgen;
  std::vector<Object> objects;
  int id = 1;
  objects.push_back(obj("player", 0, 1, id++, 0));
  add_chests_with_coins(objects, 9999, id);
  write_layers(dir, "big", 200, 100, objects);
  strcpy(mapfile, "big");
  curmap = &world_map;
  load_world();
  player = curmap->objmap[square_index(0, 1)];
  party[0] = player;
  for (int i = 0; i < 1000; i++) Set_tFlag(("quest_flag_" + std::to_string(i)).c_str(), 1);
  int n = 0;
  for (ML_NODE *node = MasterList; node; node = node->next, n++) {
    OBJECT *o = node->object;
    if (n % 10 == 0) o->user->user0 = n;
    if (n % 100 == 0) set_activity(o, 0, player);
    if (n % 1000 == 0) NPC_BeenRead(o, "page", player);
  }
}

// Benchmark runs the functions more than once: each starts from nothing.
void free_world() {
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object->stats) NPC_FreeLists(n->object);
  for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
  player = nullptr;
  Clear_tFlags();
  map_wipe();
}

void BM_SaveGame20000(benchmark::State &state) {
  set_up_resources();
  TempDir dir;
  ScopedCwd cwd(dir.path);
  make_world(dir);
  std::string error;
  for (auto _ : state)
    if (!savegame_save(SAVEGAME_TITLE, &error)) state.SkipWithError(error.c_str());
  free_world();
}
BENCHMARK(BM_SaveGame20000)->Unit(benchmark::kMillisecond);

void BM_RestoreGame20000(benchmark::State &state) {
  set_up_resources();
  TempDir dir;
  ScopedCwd cwd(dir.path);
  make_world(dir);
  std::string error;
  if (!savegame_save(SAVEGAME_TITLE, &error)) state.SkipWithError(error.c_str());
  for (auto _ : state)
    if (!savegame_restore(&error)) state.SkipWithError(error.c_str());
  free_world();
}
BENCHMARK(BM_RestoreGame20000)->Unit(benchmark::kMillisecond);

}  // namespace
