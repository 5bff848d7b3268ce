// The start-up and shut-down steps of kav that belong to modules of their
// own: the volume dialog's pictures, the sounds and the backing pictures.
#pragma once

struct BITMAP;

// The volume dialog's pictures, loaded once by S_LoadSoundBar.
extern BITMAP *soundbar_image, *slider1_image, *slider2_image;

void S_LoadSoundBar(void);
void S_LoadAudio(void);
void LoadBacking(BITMAP *bitmap, const char *name);
