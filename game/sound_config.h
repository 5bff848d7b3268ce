// The two volumes and "game.cfg", the file that keeps them between runs.
#pragma once

extern int music_volume, sfx_volume;  // 0..255, 63 until game.cfg says otherwise

void S_SetMusicVolume(int volume);
void S_SetSoundVolume(int volume);
void S_LoadConfig(void);
void S_SaveConfig(void);
