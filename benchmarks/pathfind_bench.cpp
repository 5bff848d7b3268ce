// Path searches across a 256x256 map with walls on a fifth of its squares:
// path_length between random pairs up to 30 squares apart, in 8 and 4
// directions; the items per second are searches per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "game/pathfind.h"
#include "kernel/object.h"
#include "kernel/resource.h"
#include "kernel/world.h"
#include "orvalib/mem.h"

namespace {

constexpr int SIZE = 256;

WORLD world;
TILE tiles[2];

void set_up_map(void) {
  static bool done = false;
  if (done) return;
  done = true;
  world.w = world.h = SIZE;
  world_alloc_layers(&world);
  curmap = &world;
  tiles[1].flags = TILE_SOLID;
  tile_table = tiles;
  tile_count = 2;
  std::mt19937 random(99);
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) world.tiles[square_index(x, y)] = random() % 5 == 0 ? 1 : 0;
  // Some long walls with gaps, so that paths must go round.
  for (int wall = 16; wall < SIZE; wall += 24)
    for (int y = 0; y < SIZE; y++)
      if (y % 40 != 7) world.tiles[square_index(wall, y)] = 1;
}

struct Pair {
  OBJECT from, to;
};

std::vector<Pair> pairs(int count) {
  std::mt19937 random(7);
  std::vector<Pair> list(count);
  for (Pair &p : list) {
    memset(&p, 0, sizeof p);
    do {
      p.from.x = 31 + random() % (SIZE - 62);
      p.from.y = 31 + random() % (SIZE - 62);
      p.to.x = p.from.x - 30 + static_cast<int>(random() % 61);
      p.to.y = p.from.y - 30 + static_cast<int>(random() % 61);
    } while (world.tiles[square_index(p.from.x, p.from.y)] || world.tiles[square_index(p.to.x, p.to.y)]);
  }
  return list;
}

void BM_PathLength(benchmark::State &state) {
  set_up_map();
  std::vector<Pair> list = pairs(256);
  int eight = static_cast<int>(state.range(0));
  size_t i = 0;
  long found = 0;
  for (auto _ : state) {
    Pair &p = list[i++ % list.size()];
    int length = path_length(&p.from, &p.to, eight);
    found += length >= 0;
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}
BENCHMARK(BM_PathLength)->Arg(1)->Arg(0)->ArgNames({"eight"});

}  // namespace
