// The volume dialog draws over whatever the screen shows and applies the
// volumes on every pass, so the music changes while a key is held.
#include "game/volume_dialog.h"

#include <allegro.h>

#include <algorithm>

#include "game/media.h"
#include "game/sound.h"
#include "game/sound_config.h"
#include "game/startup.h"
#include "kernel/console.h"
#include "kernel/screen.h"

int volume_row = 0;

namespace {

constexpr int VOLUME_STEP = 2;

void draw_dialog(void) {
  if (soundbar_image) draw_sprite(swapscreen, soundbar_image, 32, 64);
  const int y[2] = {80, 104};
  const int volume[2] = {music_volume, sfx_volume};
  for (int row = 0; row < 2; row++) {
    BITMAP *slider = row == volume_row ? slider1_image : slider2_image;
    if (slider) draw_sprite(swapscreen, slider, (volume[row] >> 1) + 64, y[row]);
  }
}

}  // namespace

void S_VolumeDialog(void) {
  for (;;) {
    draw_dialog();
    rest(2);
    Show_Swapscreen();
    int key = read_scancode();
    if (key == KEY_ESC) return;
    int *selected = volume_row == 0 ? &music_volume : &sfx_volume;
    if (key == KEY_UP) volume_row = 0;
    if (key == KEY_DOWN) volume_row = 1;
    if (key == KEY_LEFT) *selected -= VOLUME_STEP;
    if (key == KEY_RIGHT) *selected += VOLUME_STEP;
    S_SetMusicVolume(std::clamp(music_volume, 0, 255));
    S_SetSoundVolume(std::clamp(sfx_volume, 0, 255));
    S_PollMusic();
  }
}
