// The big maps of the map and savegame benchmarks: rows of chests, each
// holding a stack of coins, on a map of empty squares.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mapgen.h"
#include "tests/support/tempdir.h"

// `count` chests on every second row of 200 squares, chest i holding coins
// of quantity i; save ids go on from `id`.
inline void add_chests_with_coins(std::vector<mapgen::Object> &objects, int count, int &id) {
  using namespace mapgen;
  for (int i = 0; i < count; i++) {
    int x = i % 200, y = i / 200 * 2;
    Object chest = obj("chest", x, y, id++, 0);
    objects.push_back(chest);
    Object coins = obj("coins", x, y, id++, chest.save_id);
    coins.has_stats = true;
    coins.stats.quantity = i;
    objects.push_back(coins);
  }
}

// The four layer files of a w x h map of empty squares holding the objects.
inline void write_layers(const TempDir &dir, const std::string &base, int w, int h,
                         const std::vector<mapgen::Object> &objects) {
  using namespace mapgen;
  size_t squares = static_cast<size_t>(w) * h;
  dir.write(base + ".map", map_file(w, h, std::vector<uint16_t>(squares, 0)));
  dir.write(base + ".mz1", z1_file(objects));
  dir.write(base + ".mz2", layer_file(Z2_COOKIE, std::vector<uint8_t>(squares, 0)));
  dir.write(base + ".mz3", layer_file(Z3_COOKIE, std::vector<uint8_t>(squares, 0)));
}
