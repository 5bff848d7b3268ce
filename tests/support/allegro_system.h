// Allegro without a display, in 8 bits with the game's 3-3-2 palette, set up
// once per test program: for tests that draw on memory bitmaps.
#pragma once
#include <allegro.h>

#include <cerrno>
#include <cstdlib>

#include "kernel/screen.h"

inline void install_allegro_without_display(void) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  generate_332_palette(game_palette);
  set_palette(game_palette);
}
