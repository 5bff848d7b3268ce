// The screen's colour settings that pictures are loaded for, and the two
// bitmaps every picture is drawn through.
#pragma once
#include <allegro.h>

// Set by the device start-up; until then an 8-bit screen with a black palette.
extern int colour_depth;      // bits per pixel: 8, 15, 16, 24 or 32
extern int mask_colour;       // transparent colour: 0 in 8 bits, magenta above
extern PALETTE game_palette;  // the 3-3-2 palette

// The 640x480 memory bitmap into which everything is drawn; null until the
// device start-up creates it.
extern BITMAP *swapscreen;
// The 640x480 video bitmap the swap screen is copied to; null while there is
// no graphics mode.
extern BITMAP *display_bitmap;
