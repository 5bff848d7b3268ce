// The fades draw 32 frames each and feed the music between them.
#include "game/fade.h"

#include <allegro.h>

#include "game/game.h"
#include "game/sound.h"
#include "game/view.h"

namespace {

void fade_frame(void) {
  RedrawMap();
  rest(1);
  S_PollMusic();
}

}  // namespace

void view_fade_out(void) {
  Fader = 0;
  do {
    fade_frame();
    Fader += 8;
  } while (Fader <= 254);
  Fader = 255;
}

void view_fade_in(void) {
  Fader = 255;
  int before;
  do {
    fade_frame();
    before = Fader;
    Fader -= 8;
  } while (before >= 9);
  Fader = 0;
}
