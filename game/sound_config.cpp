// "game.cfg": the music volume, then the effects volume, each a 32-bit
// little-endian word, in the current directory.
#include "game/sound_config.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "game/aud.h"
#include "game/safewrite.h"
#include "game/savebytes.h"
#include "orvalib/ilog.h"

int music_volume = 63, sfx_volume = 63;

namespace {

bool read_word(FILE *f, int *value) {
  unsigned char b[4];
  if (fread(b, 1, 4, f) != 4) return false;
  *value = static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

}  // namespace

void S_SetMusicVolume(int volume) {
  music_volume = volume;
  aud_set_volume(volume);
}
void S_SetSoundVolume(int volume) { sfx_volume = volume; }

void S_LoadConfig(void) {
  FILE *f = fopen("game.cfg", "rb");
  if (!f) return;
  int music = music_volume, effects = sfx_volume;
  // A short file leaves the volumes it does not reach as they are.
  if (read_word(f, &music) && read_word(f, &effects)) {
    ilog_quiet("Set volume %d,%d\n", music, effects);
    // The file is outside input: volumes beyond the mixer's range are held to it.
    music = std::clamp(music, 0, 255);
    effects = std::clamp(effects, 0, 255);
    S_SetMusicVolume(music);
    S_SetSoundVolume(effects);
  }
  fclose(f);
}

// Written beside the old file, synced and renamed over it, so that a
// failed or cut-off write leaves the volumes of the last run.
void S_SaveConfig(void) {
  SAVE_WRITER w;
  w.word(music_volume);
  w.word(sfx_volume);
  // A failure is silent: the game ends all the same.
  safe_write_file("game.cfg", w.bytes.data(), w.bytes.size(), nullptr);
}
