#include "platform/gfxplat.h"

#include <allegro.h>

int plat_allegro_init(void) {
  set_uformat(U_ASCII);
  return allegro_init();
}

void plat_text_mode(void) {
  if (system_driver) set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}
