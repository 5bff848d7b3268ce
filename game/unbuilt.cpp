// Steps of the start-up whose modules are not written yet. Each does
// nothing (the mode chooser stops instead); a module that lands takes its
// own step out of this file.
#include <allegro.h>

#include <cstdio>

#include "game/startup.h"
#include "kernel/options.h"
#include "orvalib/ilog.h"

void PreinitialiseVRMs(void) {}
void S_LoadSoundBar(void) {}
void S_LoadAudio(void) {}
void LoadBacking(BITMAP *, const char *) {}
void S_LoadConfig(void) {}
void StartGame(void) {}
void S_SaveConfig(void) {}

// Until the chooser exists the configured mode is the only one.
int choose_gfx_mode(void) {
  if (VideoMode <= 0)
    Panic("No video mode is configured.",
          "Give -VideoMode 8, 15, 16, 24 or 32 on the command line or in game.ini.");
  static char detail[256];
  snprintf(detail, sizeof detail, "640x480 in %d bits per pixel: %s", VideoMode, allegro_error);
  Panic("Cannot set graphics mode", detail);
}
