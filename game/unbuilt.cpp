// Steps of the start-up whose modules are not written yet. Each does
// nothing; a module that lands takes its own step out of this file.
#include "game/game.h"
#include "game/startup.h"

// The game's steps into modules still to come.
