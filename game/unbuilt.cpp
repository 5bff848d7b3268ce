// Steps of the start-up whose modules are not written yet. Each does
// nothing; a module that lands takes its own step out of this file.
#include "game/game.h"
#include "game/startup.h"

// The game's steps into modules still to come.
void wipe_world(void) {}
void Save_miscellaneous_state(const char *, const char *) {}
void Load_miscellaneous_state(const char *) {}
int Load_savegame_title(const char *, char *, int) { return 0; }
