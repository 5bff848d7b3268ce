// Putting objects on squares, moving them between squares and within one,
// the queries that find objects on a square, and the two grids of large
// objects around the view window that the square queries read.
#pragma once

struct OBJECT;
struct AREA;

// Cell (c, r) stands for square (mapx - 10 + c, mapy - 10 + r).
#define AREA_MAP_SIZE 32
#define AREA_MAP_MARGIN 10
extern OBJECT *active_area_map[AREA_MAP_SIZE][AREA_MAP_SIZE];
extern OBJECT *solid_area_map[AREA_MAP_SIZE][AREA_MAP_SIZE];

// Installs the square tests that turning a large object asks (hooks.h).
void movement_init(void);

int try_move_object(OBJECT *object, int x, int y);
void move_object(OBJECT *object, int x, int y);
void place_on_square(int x, int y, OBJECT *object);
// place_on_square for loaders that place thousands of objects: appends after
// `last` (see LL_AddAfter) and leaves the large-object grids to one
// build_large_object_maps at the end.
void load_on_square(int x, int y, OBJECT *object, OBJECT *last);
int place_on_square_or_container(int x, int y, OBJECT *object);
void place_loose_object(int x, int y, OBJECT *object);
void drop_to_floor(OBJECT *object);
void raise_to_top(OBJECT *object);
void FindEmptySquare(int *x, int *y);
void move_contents_to(OBJECT *object, int x, int y);
void build_large_object_maps(void);
int personal_name_on_screen(const char *name);

OBJECT *objects_at(int x, int y);
OBJECT *first_object_at(int x, int y);
OBJECT *top_object_at(int x, int y);
OBJECT *top_visible_object_at(int x, int y);
OBJECT *first_solid_object_at(int x, int y);
OBJECT *top_solid_object_at(int x, int y);

// The grids' entries for a square; null off the grids.
OBJECT *solid_area_at(int x, int y);
OBJECT *active_area_at(int x, int y);
// Whether the square lies on the grids.
bool on_area_map(int x, int y);
// The part of a large object that blocks squares, for its facing: solid_h
// facing left or right, solid_v up or down.
const AREA &solid_area(const OBJECT *object);
