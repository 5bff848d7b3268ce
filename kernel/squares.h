// Questions about one map square: its tile, whether it blocks movement or
// light, and the view window's placement. Squares off the map answer as the
// edge of the world does: solid, dark, dry, tile 0.
#pragma once

struct OBJECT;
struct TILE;

TILE *tile_at(int x, int y);
int tile_is_solid(int x, int y);
int tile_is_water(int x, int y);
int square_is_solid(int x, int y);
int square_blocks_light(int x, int y);
void centre_view_on(OBJECT *object);

// The report of a tile number beyond the tile table is made once; this arms
// it again (a new map).
void squares_rearm_reports(void);

// Whether the square lies inside the view window.
bool in_view(int x, int y);
