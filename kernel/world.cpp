/*
 * Holds the current map pointer and builds a map's layers, one cell per square, row by row.
 */
#include "kernel/world.h"

#include "orvalib/mem.h"

WORLD *curmap = nullptr;
int32_t qat[QAT_ROWS];

void world_alloc_layers(WORLD *map) {
  int squares = map->w * map->h;
  map->tiles = static_cast<uint16_t *>(M_get(squares, sizeof(uint16_t)));
  map->objmap = static_cast<OBJECT **>(M_get(squares, sizeof(OBJECT *)));
  map->roof = static_cast<unsigned char *>(M_get(squares, 1));
  map->light = static_cast<unsigned char *>(M_get(squares, 1));
  map->lightswitch = static_cast<unsigned char *>(M_get(squares, 1));
  // With w 50, qat[2] is 100; rows below the map get 0.
  for (int y = 0; y < QAT_ROWS; y++) qat[y] = y < map->h ? y * map->w : 0;
}
