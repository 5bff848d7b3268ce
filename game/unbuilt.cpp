// Steps of the start-up whose modules are not written yet. Each does
// nothing (the mode chooser stops instead); a module that lands takes its
// own step out of this file.
#include <allegro.h>

#include <cstdio>

#include "game/game.h"
#include "game/startup.h"
#include "kernel/options.h"
#include "orvalib/ilog.h"

void PreinitialiseVRMs(void) {}
void S_LoadAudio(void) {}

// The game's steps into modules still to come.
void S_VolumeDialog(void) {}

// Until the chooser exists the configured mode is the only one.
int choose_gfx_mode(void) {
  if (VideoMode <= 0)
    Panic("No video mode is configured.",
          "Give -VideoMode 8, 15, 16, 24 or 32 on the command line or in game.ini.");
  static char detail[256];
  snprintf(detail, sizeof detail, "640x480 in %d bits per pixel: %s", VideoMode, allegro_error);
  Panic("Cannot set graphics mode", detail);
}
