// "game.cfg": the music volume, then the effects volume, each a 32-bit
// little-endian word, in the current directory.
#include "game/sound_config.h"

#include <cstdint>
#include <cstdio>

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

void write_word(FILE *f, int value) {
  uint32_t v = static_cast<uint32_t>(value);
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  fwrite(b, 1, 4, f);
}

}  // namespace

void S_SetMusicVolume(int volume) { music_volume = volume; }
void S_SetSoundVolume(int volume) { sfx_volume = volume; }

void S_LoadConfig(void) {
  FILE *f = fopen("game.cfg", "rb");
  if (!f) return;
  int music = music_volume, effects = sfx_volume;
  // A short file leaves the volumes it does not reach as they are.
  if (read_word(f, &music) && read_word(f, &effects)) {
    ilog_quiet("Set volume %d,%d\n", music, effects);
    S_SetMusicVolume(music);
    S_SetSoundVolume(effects);
  }
  fclose(f);
}

void S_SaveConfig(void) {
  FILE *f = fopen("game.cfg", "wb");
  if (!f) return;
  write_word(f, music_volume);
  write_word(f, sfx_volume);
  fclose(f);
}
