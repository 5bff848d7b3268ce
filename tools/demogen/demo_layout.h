// The demo map's layout, shared by its generator and the tests that look at
// the game it makes.
#pragma once
#include <cstdint>

// Tile numbers: the order of the resource file's tiles section.
enum : uint16_t { DEMO_GRASS = 0, DEMO_WATER = 1, DEMO_WALL = 2, DEMO_FLOOR = 3 };

constexpr int DEMO_W = 24, DEMO_H = 24;
// The house: walls around a floor under a roof, a door in its south wall.
constexpr int DEMO_HOUSE_X0 = 12, DEMO_HOUSE_Y0 = 4, DEMO_HOUSE_X1 = 18, DEMO_HOUSE_Y1 = 9;
constexpr int DEMO_DOOR_X = 15, DEMO_DOOR_Y = 9;
constexpr int DEMO_PLAYER_X = 8, DEMO_PLAYER_Y = 8;
constexpr int DEMO_PERSON_X = 15, DEMO_PERSON_Y = 6;
constexpr int DEMO_CHEST_X = 13, DEMO_CHEST_Y = 5;
constexpr int DEMO_TORCH_X = 10, DEMO_TORCH_Y = 10;
constexpr int DEMO_GEM_X = 14, DEMO_GEM_Y = 8;

inline uint16_t demo_tile_at(int x, int y) {
  // The pond lies partly in the first view, south-west of the start square.
  if (x >= 4 && x <= 7 && y >= 10 && y <= 13) return DEMO_WATER;
  bool in_house = x >= DEMO_HOUSE_X0 && x <= DEMO_HOUSE_X1 && y >= DEMO_HOUSE_Y0 && y <= DEMO_HOUSE_Y1;
  if (!in_house) return DEMO_GRASS;
  bool edge = x == DEMO_HOUSE_X0 || x == DEMO_HOUSE_X1 || y == DEMO_HOUSE_Y0 || y == DEMO_HOUSE_Y1;
  if (edge && !(x == DEMO_DOOR_X && y == DEMO_DOOR_Y)) return DEMO_WALL;
  return DEMO_FLOOR;
}
