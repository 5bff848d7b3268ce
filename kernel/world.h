// The current map: its size, its layers and the row table that every square
// index goes through. The map files module fills it; the square queries, the
// movement rules and everything above read it through curmap.
#pragma once
#include <cstdint>

struct OBJECT;

#define MAP_VERSION 0xF15E0005u
#define QAT_ROWS 1024     // rows the row table has room for
#define NO_TILE 0xFFFF    // a square without a tile
#define WORLD_RESERVED 116

struct WORLD {
  uint32_t version;
  int32_t w, h;                // squares
  uint16_t *tiles;             // tile number of each square
  OBJECT *anchor;              // heads the loose-object list; also syspocket
  unsigned char *roof;         // roof tile, 1-based; 0 none
  OBJECT **objmap;             // head of each square's object list
  unsigned char *light;        // lightmap, 1-based; 0 none
  unsigned char *lightswitch;  // run-time light switches, never stored
  unsigned char reserved[WORLD_RESERVED];
};

extern WORLD *curmap;
// qat[y] is the index of row y's first square in every layer.
extern int32_t qat[QAT_ROWS];

inline bool on_map(int x, int y) {
  return curmap && x >= 0 && y >= 0 && x < curmap->w && y < curmap->h;
}

inline int square_index(int x, int y) { return qat[y] + x; }

// Allocates the map's layers for its w and h (tiles all 0, no objects, no
// roofs or lights) and fills qat. The size must already be checked: at
// least 1 each, h within QAT_ROWS.
void world_alloc_layers(WORLD *map);
