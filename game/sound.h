// The sound front end: the resource file's sounds and songs checked and
// loaded at start-up, sound effects played by name with a small change of
// pitch, songs started on the AUD stream (game/aud.h) and the stream fed
// from every wait loop. The volumes and game.cfg: game/sound_config.h.
#pragma once

struct OBJECT;

// The most a sound effect's pitch may drift either way is held below this,
// in thousandths, so that no -driftlevel takes the frequency to 0.
#define S_DRIFT_LIMIT 900
// When non-zero, object_sound does not make sounds quieter with distance.
extern int SoundFixed;

// S_CheckMusic, then LoadWavs; from then on the music poll is installed.
void S_LoadAudio(void);
void S_CheckMusic(void);
void LoadWavs(void);
// The frequency the next sound effect plays at: 1000 for a nodrift sound,
// else 1000 plus a drift drawn from rand within the bounded -driftlevel.
int S_DriftFrequency(int nodrift);
void S_PlaySample(const char *name, int volume);
void S_PlayMusic(const char *name);
void S_PollMusic(void);
// Both do nothing: the script functions that stop and restart the song.
void S_StopSong(void);
void S_StartSong(void);
// The effect at the effects volume, quieter with the object's distance from
// the player (unless SoundFixed).
void object_sound(const char *name, OBJECT *object);
