// Loading and saving a map of 20,000 objects, half of them inside
// containers, loading 40,000 objects on one square or spread out, and
// random square queries on a 512x512 map.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "benchmarks/chest_map.h"
#include "game/mapfile.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/map_wipe.h"
#include "tests/support/mapgen.h"
#include "tests/support/tempdir.h"
#include "tests/support/tiny_resources.h"

namespace {

// The library may call a benchmark function several times, so the guard keeps the tables and list
// registrations to a single set-up that the benchmarks here share.
void set_up_resources() {
  static bool done = false;
  if (done) return;
  done = true;
  tiny_quiet();
  static const TinySprite square = {"square", "square_seq", 32, 32};
  tiny_sequences(&square, 1);
  const TinyKind kinds[] = {{"chest", IS_CONTAINER | IS_SOLID}, {"coins", 0}};
  tiny_characters(kinds, 2);
  const char *const functions[] = {"walk"};
  tiny_functions(functions, 1);
  tiny_tiles(3);
  // Tiles 1 and 2 get different flags so that the random square queries meet differing answers.
  tile_table[1].flags = TILE_SOLID | TILE_BLOCKLIGHT;
  tile_table[2].flags = TILE_WATER;
  Init_Lookups();
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  view_w = view_h = 18;
}

void free_all() { map_wipe(); }

// 200x100 squares; 10,000 chests, each holding one stack of coins.
void write_big_map(const TempDir &dir) {
  using namespace mapgen;
  std::vector<Object> objects;
  int id = 1;
  // Ids start at 1 because a parent id of 0 marks an object lying on the map itself. Chest i gets
  // 2i + 1 and its coins 2i + 2. With 200 chests on every second row the last row is y = 98,
  // inside the height of 100.
  add_chests_with_coins(objects, 10000, id);
  write_layers(dir, "big", 200, 100, objects);
}

void BM_LoadMap20000(benchmark::State &state) {
  set_up_resources();
  TempDir dir;
  // The map goes by a relative name below, so the working directory must be the temporary one
  // before load_world runs.
  ScopedCwd cwd(dir.path);
  write_big_map(dir);
  strcpy(mapfile, "big");
  curmap = &world_map;
  for (auto _ : state) {
    load_world();
    state.PauseTiming();
    // Each load must begin without the objects of the one before; clearing them is kept out of the
    // measured time.
    free_all();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadMap20000)->Unit(benchmark::kMillisecond);

void BM_SaveMap20000(benchmark::State &state) {
  set_up_resources();
  TempDir dir;
  ScopedCwd cwd(dir.path);
  write_big_map(dir);
  strcpy(mapfile, "big");
  curmap = &world_map;
  load_world();
  // Every pass writes the same file again, from the one world loaded before the timing starts.
  for (auto _ : state) Save_Z1("saved.mz1");
  free_all();
}
BENCHMARK(BM_SaveMap20000)->Unit(benchmark::kMillisecond);

// 40,000 stacks of coins on a 200x200 map: all on the square (1,1), in view
// (range 0), or one on every square (range 1). Loading stays linear in the
// number of objects either way.
void write_crowded_map(const TempDir &dir, bool one_square) {
  using namespace mapgen;
  std::vector<Object> objects;
  for (int i = 0; i < 40000; i++)
    objects.push_back(obj("coins", one_square ? 1 : i % 200, one_square ? 1 : i / 200, i + 1, 0));
  write_layers(dir, "crowd", 200, 200, objects);
}

void BM_LoadMap40000(benchmark::State &state) {
  set_up_resources();
  TempDir dir;
  ScopedCwd cwd(dir.path);
  write_crowded_map(dir, state.range(0) == 0);
  strcpy(mapfile, "crowd");
  curmap = &world_map;
  mapx = mapy = 0;
  for (auto _ : state) {
    load_world();
    state.PauseTiming();
    free_all();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadMap40000)->ArgName("spread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SquareQueries512(benchmark::State &state) {
  set_up_resources();
  static WORLD map;
  memset(&map, 0, sizeof map);
  map.w = map.h = 512;
  world_alloc_layers(&map);
  curmap = &map;
  std::mt19937 random(7);
  // The tile table was made with three entries, so tile numbers stay within 0 to 2.
  for (int i = 0; i < 512 * 512; i++) map.tiles[i] = static_cast<uint16_t>(random() % 3);
  mapx = mapy = 200;
  build_large_object_maps();
  std::vector<std::pair<int, int>> squares(1000000);
  // Coordinates run from -4 to 515 on a map of 0 to 511, so about 3 queries in 100 fall outside
  // it. The pairs are drawn beforehand to keep the generator out of the timing.
  for (auto &s : squares) s = {static_cast<int>(random() % 520) - 4, static_cast<int>(random() % 520) - 4};
  for (auto _ : state) {
    int n = 0;
    for (auto [x, y] : squares) n += square_is_solid(x, y) + square_blocks_light(x, y);
    benchmark::DoNotOptimize(n);
  }
  curmap = nullptr;
}
BENCHMARK(BM_SquareQueries512)->Unit(benchmark::kMillisecond);

}  // namespace
