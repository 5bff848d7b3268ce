// The sound and music entries of the resource file, played by name.
#include "game/sound.h"

#include <allegro.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "game/aud.h"
#include "game/media.h"
#include "game/sound_config.h"
#include "game/sound_device.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/hooks.h"
#include "kernel/loaders.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/pockets.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"

// Table entries are turned into calls on the mixer and the AUD stream. At start-up S_LoadAudio
// blanks the file name of each song that cannot be found, loads every sample into its table entry,
// then installs the poll hook. Later plays look the name up in those same tables, so effects come
// from memory while a song's file is located again at each start. object_sound works out a volume
// from the object's place and hands over to S_PlaySample.
int SoundFixed = 0;

namespace {

// Case is ignored and the first match wins, so a later entry with the same name is never reached.
SOUND *find_sound(const char *name) {
  for (int i = 0; i < sound_count; i++)
    if (!stricmp(sound_table[i].name, name)) return &sound_table[i];
  return nullptr;
}

SONG *find_song(const char *name) {
  for (int i = 0; i < song_count; i++)
    if (!stricmp(song_table[i].name, name)) return &song_table[i];
  return nullptr;
}

}  // namespace

void S_CheckMusic(void) {
  ilog_hook("  Checking music.. ");
  for (int i = 0; i < song_count; i++) {
    char found[LOADFILE_MAX];
    if (!loadfile(song_table[i].file, found)) {
      ilog_quiet("Warning: Could not load music file '%s'\n", song_table[i].file);
      // The empty name marks the song as unavailable: S_PlayMusic then returns without a report.
      song_table[i].file[0] = '\0';
    }
  }
  ilog_hook("done.\n");
}

void LoadWavs(void) {
  ilog_hook("  Loading sounds");
  progress_dots(sound_count);
  for (int i = 0; i < sound_count; i++) {
    static char found[LOADFILE_MAX];
    if (!loadfile(sound_table[i].file, found)) Panic("LoadWavs: Cannot open WAV file", sound_table[i].file);
    sound_table[i].sample = load_wav_file(found);
    if (!sound_table[i].sample) Panic("LoadWavs: Invalid WAV file", found);
    progress_dots(0);
  }
  ilog_hook("\n");
}

void S_LoadAudio(void) {
  S_CheckMusic();
  LoadWavs();
  S_PollMusic_hook = S_PollMusic;
}

int S_DriftFrequency(int nodrift) {
  if (nodrift) return 1000;
  // (10 - r mod 20) runs from -9 to 10: the bound keeps the lowest at 190.
  int drift = std::clamp(driftlevel, -S_DRIFT_LIMIT, S_DRIFT_LIMIT);
  // At a driftlevel of 100, a remainder of 19 gives 1000 - 90 = 910 and a remainder of 0 gives
  // 1000 + 100 = 1100.
  return 1000 + ((10 - rand() % 20) * drift) / 10;
}

void S_PlaySample(const char *name, int volume) {
  SOUND *sound = name ? find_sound(name) : nullptr;
  if (!sound) {
    CON_Bug("S_PlaySample- could not find sound '%s'\n", name ? name : "");
    return;
  }
  int frequency = S_DriftFrequency(sound->nodrift);
  if (sound->sample) sound_device.play_sample(sound->sample, std::clamp(volume, 0, 255), 128, frequency);
}

void S_PlayMusic(const char *name) {
  SONG *song = name ? find_song(name) : nullptr;
  if (!song) {
    CON_Bug("S_PlayMusic - could not find song '%s'\n", name ? name : "");
    return;
  }
  if (!song->file[0]) return;
  char found[LOADFILE_MAX];
  if (!loadfile(song->file, found)) {
    CON_Bug("S_PlayMusic - could play song %s, could not find file '%s'\n", song->name, song->file);
    return;
  }
  // Only where the data lies: the host file and the member's place in it.
  IFILE *f = iopen(found);
  // The name is copied because f is closed before aud_play_at uses it.
  std::string host = f->name;
  int32_t origin = f->origin, length = f->length;
  iclose(f);
  aud_play_at(host.c_str(), song->loop, origin, length);
}

void S_PollMusic(void) { aud_poll(); }

void S_StopSong(void) {}
void S_StartSong(void) {}

void object_sound(const char *name, OBJECT *object) {
  int volume = sfx_volume;
  if (!SoundFixed && object && (object->flags & IS_ON)) {
    if (object->flags & IN_POCKET) {
      OBJECT *container = locate_container(object);
      if (container && container != player) {
        // The carried object is heard where its carrier stands.
        object->x = container->x;
        object->y = container->y;
        // The division comes first and drops the remainder: 63 becomes 15 * 3 = 45.
        volume = (volume / 4) * 3;
      }
    }
    if (player) {
      // The larger of the two axis distances counts, so a diagonal step is no farther than a
      // straight one.
      int d = std::max(abs(player->x - object->x), abs(player->y - object->y));
      // The 32 cancels 8 * 4, so the fade starts without a jump: from 63, distance 5 gives 55 and
      // distance 12 gives -1, held to 0.
      if (d > 4) volume = std::max(volume + 32 - 8 * d, 0);
    }
  }
  S_PlaySample(name, volume);
}
