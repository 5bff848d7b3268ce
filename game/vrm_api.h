// The engine functions that VRM scripts import by name, as plain C functions
// (the registration binds each script name to one of them). Arguments and
// results are 32-bit words: ints, object and tile pointers and texts; a null
// pointer means no object. The world-model half (objects, flags, squares,
// pockets, the party) is also what the PE statements call, so both languages
// share one copy; it is the library `vrmapi`, which links the kernel only.
#pragma once
#include <cstdint>

struct OBJECT;
struct TILE;

// --- The world-model half (vrm_api_flags.cpp, vrm_api_world.cpp) ----------------

// Object flag codes are the flag's own bit; NPC codes NPC_FLAG_CODE plus the
// bit in the current STATS' npcflags. A written value counts by its lowest bit.
void vrm_set_flag(OBJECT *object, uint32_t code, int32_t value);
int vrm_get_flag(OBJECT *object, uint32_t code);
void vrm_default_flag(OBJECT *object, uint32_t code);
// Not registered for scripts: the PE tile-flag tests.
int vrm_get_tile_flag(const TILE *tile, uint32_t code);
void vrm_set_pflag(OBJECT *object, int32_t number, int32_t value);
int vrm_get_pflag(OBJECT *object, int32_t number);

// An IS_QUANTITY object merges into the container's stack of its kind and is
// switched off for the sweep; any other goes in through MoveToPocket
// (vrm_move_to_pocket) or move_to_pocket from wherever it is
// (vrm_transfer_to_pocket).
void vrm_move_to_pocket(OBJECT *object, OBJECT *container);
void vrm_transfer_to_pocket(OBJECT *object, OBJECT *container);

// The object takes the template's values but keeps its party bit, current
// statistics, personal name, conversation and resurrect name.
void vrm_change_object(OBJECT *object, const char *kind);
// OB_Init with the template's every value, then the large-object maps.
void vrm_replace_object(OBJECT *object, const char *kind);

// Every member's activity is cleared; the object becomes the player with the
// activity (choose_leader gives the other members the followers' one).
// 0 for a null object, else 1.
int vrm_choose_member(OBJECT *object, const char *activity);
int vrm_choose_leader(OBJECT *object, const char *activity, const char *followers);

// Squares and the map.
OBJECT *vrm_get_object_below(OBJECT *object);
int vrm_line_of_sight(int x1, int y1, int x2, int y2);
// The tile's scroll steps (a negative one plus 32); both 0 also stops it.
// The tile by name or by number; unknown ones are reported.
void vrm_scroll_tile(const char *name, int dx, int dy);
void vrm_scroll_tile_number(int number, int dx, int dy);
void vrm_set_tile_scroll(TILE *tile, int dx, int dy);
TILE *vrm_tile_named(const char *name);
// Writes the value into the light-switch layer for the rectangle; a
// rectangle outside the map or with a negative width is reported.
void vrm_set_light(int x1, int y1, int x2, int y2, int value);
OBJECT *vrm_find_nearest(OBJECT *object, const char *kind);
// The first object of MasterList with the tag (and the kind, when given).
OBJECT *vrm_find_object_with_tag(int tag, const char *kind);

// path_length (from, to, eight_way): the steps of the shortest path, or
// negative when there is none; the pathfinder installs it. Null: the larger
// of the x and y distances.
extern int (*hook_path_length)(OBJECT *from, OBJECT *to, int eight_way);

// --- The game-runtime half (vrm_api_game.cpp) -------------------------------------

// Longest pause a script may ask for; longer ones are cut to it.
#define VRM_WAIT_MAX_MS 60000
// Pauses (a negative time is none), feeding the music stream meanwhile.
void vrm_waitfor(int milliseconds);
