// The engine variables that scripts of both languages read and write by
// address. The modules that own their meaning (the turn loop, the view, the
// pathfinder) set them; here they only exist, so that every library that
// links the kernel reaches the same storage. current_object and victim
// live with the objects (kernel/object.h), party with the party.
#pragma once

struct OBJECT;
struct TILE;

extern OBJECT *player;          // the player; null when nobody is left
extern OBJECT *person;          // the object whose function runs now (PE `me`)
extern TILE *current_tile;      // the tile record scripts work on (PE `curtile`)
extern OBJECT *syspocket;       // the map's anchor object

extern int game_minute, game_hour, game_day, game_month, game_year;  // the game clock

// The view window in squares (PE window_left, window_top, window_right, window_bottom).
extern int mapx, mapy, mapx2, mapy2;

// The scancode of this turn's key, 0 during a timed wait; scripts call it
// `key`, a name that the graphics library's key state array already has.
extern int game_key;
extern int new_x, new_y;  // the square chosen by the last pathfinder step
