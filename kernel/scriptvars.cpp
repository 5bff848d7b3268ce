/*
 * Gives the variables that scripts share one storage place, all starting at zero or null.
 */
#include "kernel/scriptvars.h"

OBJECT *player = nullptr;
OBJECT *person = nullptr;
TILE *current_tile = nullptr;
OBJECT *syspocket = nullptr;

int game_minute = 0, game_hour = 0, game_day = 0, game_month = 0, game_year = 0;

int mapx = 0, mapy = 0, mapx2 = 0, mapy2 = 0;

int game_key = 0;
int new_x = 0, new_y = 0;
