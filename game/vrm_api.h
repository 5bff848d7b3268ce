// The engine functions that VRM scripts import by name, as plain C functions
// (the registration binds each script name to one of them). Arguments and
// results are 32-bit words: ints, object and tile pointers and texts; a null
// pointer means no object. The world-model half (objects, flags, squares,
// pockets, the party) is also what the PE statements call, so both languages
// share one copy; it is the library `vrmapi`, which links the kernel only.
#pragma once
#include <cstdint>

#include "game/vrm_format.h"

struct OBJECT;
struct TILE;

// --- The world-model half (vrm_api_flags.cpp, vrm_api_world.cpp) ----------------

// The console drawn and the swap screen shown, so that a report is seen at
// once (the script function redraw).
void vrm_redraw(void);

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

// Objects: made on a square, removed at the end of the turn, turned,
// animated, checked and named.
OBJECT *vrm_create_object(const char *kind, int x, int y);
OBJECT *vrm_remove_object(OBJECT *object);
void vrm_delete_pending(void);
void vrm_set_object_direction(OBJECT *object, int direction);
void vrm_set_object_sequence(OBJECT *object, const char *sequence);
void vrm_check_object(OBJECT *object, const char *text);
int vrm_object_is_called(OBJECT *object, const char *name);
const char *vrm_best_name(OBJECT *object);

// Finding objects.
void vrm_find_objects_with_tag(int tag, const char *kind, int *count, OBJECT **array);
int vrm_count_active_objects(void);
int vrm_object_onscreen(OBJECT *object);

// Activities and schedules.
void vrm_add_goal(OBJECT *object, int unused, const char *activity, OBJECT *target);
void vrm_end_goal(OBJECT *object);
void vrm_wipe_goals(OBJECT *object);
void vrm_kill_goals(OBJECT *object);
void vrm_set_object_behaviour(int unused);
void vrm_resume_schedule(OBJECT *object);

// Moving and turning; directions 0 up, 1 down, 2 left, 3 right.
int vrm_move_object(OBJECT *object, int x, int y);
int vrm_move_forward(OBJECT *object);
int vrm_move_backward(OBJECT *object);
int vrm_turn_l(OBJECT *object);
int vrm_turn_r(OBJECT *object);
int vrm_move_thick(OBJECT *object, OBJECT *target);

// Pockets and quantities.
void vrm_spill_contents(OBJECT *container);
void vrm_spill_contents_at(OBJECT *container, int x, int y);
int vrm_in_pocket(OBJECT *object);
OBJECT *vrm_find_container(OBJECT *object);
OBJECT *vrm_search_container(OBJECT *container, const char *kind);
int vrm_count_objects(OBJECT *container, const char *kind);
int vrm_move_quantity(OBJECT *from, OBJECT *to, const char *kind, int count);

// Named and local flags.
int vrm_set_user_flag(const char *name, int value);
int vrm_set_local(OBJECT *object, OBJECT *person, const char *name, int value);
int vrm_get_local(OBJECT *object, OBJECT *person, const char *name);

// The party.
void vrm_remove_from_party(OBJECT *object);
void vrm_move_party_to_object(OBJECT *container);
void vrm_move_party_from_object(OBJECT *container, int x, int y);

// 0 for n = 0, else the next random number modulo n.
int vrm_rnd(int n);

// path_length (from, to, eight_way): the steps of the shortest path, or
// negative when there is none; the pathfinder installs it. Null: the larger
// of the x and y distances.
extern int (*hook_path_length)(OBJECT *from, OBJECT *to, int eight_way);

// --- The game-runtime half (vrm_api_game.cpp) -------------------------------------

// Longest pause a script may ask for; longer ones are cut to it.
#define VRM_WAIT_MAX_MS 60000
// Pauses (a negative time is none), feeding the music stream meanwhile.
void vrm_waitfor(int milliseconds);

// Console, text and input. The variadic ones take the words that the script
// call passed (the script library says how many).
void vrm_print(const char *format, ...);
void vrm_printxy(int x, int y, const char *format, ...);
void vrm_bug(const char *format, ...);
void vrm_textcolour(int red, int green, int blue);
int vrm_get_number(int initial);
int vrm_get_yn(const char *question);
int vrm_get_input(void);

// The screen.
void vrm_set_darkness(int level);
int vrm_lightning(int frames);
void vrm_show_object(OBJECT *object, int x, int y);
void vrm_wait_for_animation(OBJECT *object);
int vrm_move_towards_8(OBJECT *object, OBJECT *target);
int vrm_move_towards_4(OBJECT *object, OBJECT *target);

// Sound, conversations and other scripts.
void vrm_play_sound(const char *name);
void vrm_talk_to(const char *file, const char *page);
int vrm_call_vrm(const char *name);
int vrm_call_vrm_number(int number);
