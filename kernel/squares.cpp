/*
 * Answers questions about one square by going from its index to a tile record and, for solidity
 * and light, on to the objects there. tile_at always yields a record, so flag tests need no null
 * check. The solid, water and light tests check on_map themselves, because tile 0's flags would
 * otherwise decide for squares off the map.
 */
#include "kernel/squares.h"

#include "kernel/hooks.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"

// Stands in for tile 0 while no tile table is loaded.
static TILE no_tiles;
static bool bad_tile_reported = false;

void squares_rearm_reports(void) { bad_tile_reported = false; }

TILE *tile_at(int x, int y) {
  TILE *first = tile_table && tile_count > 0 ? &tile_table[0] : &no_tiles;
  if (!on_map(x, y)) return first;
  unsigned number = curmap->tiles[square_index(x, y)];
  if (number == NO_TILE) return first;
  if (static_cast<int>(number) >= tile_count) {
    // Scripts can set any number; the loader only checks the file's.
    if (!bad_tile_reported) kernel_bug("Invalid map tiles detected\n");
    bad_tile_reported = true;
    return first;
  }
  return &tile_table[number];
}

int tile_is_solid(int x, int y) {
  if (!on_map(x, y)) return 1;
  return (tile_at(x, y)->flags & TILE_SOLID) ? 1 : 0;
}

int tile_is_water(int x, int y) {
  if (!on_map(x, y)) return 0;
  return (tile_at(x, y)->flags & TILE_WATER) ? 1 : 0;
}

bool in_view(int x, int y) { return x >= mapx && x < mapx + view_w && y >= mapy && y < mapy + view_h; }

int square_is_solid(int x, int y) {
  if (!on_map(x, y)) return 1;
  if (tile_is_solid(x, y)) return 1;
  // A view wider than the grids answers for its outer squares from the list.
  if (in_view(x, y) && on_area_map(x, y)) return solid_area_at(x, y) ? 1 : 0;
  // An object blocks only while it is both solid and switched on.
  for (OBJECT *o = curmap->objmap[square_index(x, y)]; o; o = o->next)
    if ((o->flags & IS_SOLID) && (o->flags & IS_ON)) return 1;
  return 0;
}

int square_blocks_light(int x, int y) {
  if (!on_map(x, y)) return 1;
  if (tile_at(x, y)->flags & TILE_BLOCKLIGHT) return 1;
  for (OBJECT *o = first_object_at(x, y); o; o = o->next)
    if ((o->flags & DOES_BLOCKLIGHT) && (o->flags & IS_ON)) return 1;
  return 0;
}

void centre_view_on(OBJECT *object) {
  if (!object) return;
  if (object->flags & IS_LARGE) {
    object->mw = OB_SquaresFor(object->w);
    object->mh = OB_SquaresFor(object->h);
    // Centres on the object's middle: x 10, width 4 and half view 5 give 7.
    mapx = object->x + object->mw / 2 - view_half_w;
    mapy = object->y + object->mh / 2 - view_half_h;
  } else {
    mapx = object->x - view_half_w;
    mapy = object->y - view_half_h;
  }
  // Only the left and top are held at the edge; the view may reach past the right and bottom.
  if (mapx < 0) mapx = 0;
  if (mapy < 0) mapy = 0;
  mapx2 = mapx + view_w - 1;
  mapy2 = mapy + view_h - 1;
}
