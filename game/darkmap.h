// The darkness bitmap built square by square: while the lights of a frame
// are drawn, a 32 x 32 square whose pixels all hold one value is kept as
// that value, and lights that leave it one value change only the value; its
// pixels are written when a light with uneven pixels falls on it, or at the
// end. The pixels come out as drawing every light on the bitmap would give.
#pragma once
#include <allegro.h>

#include <cstdint>

// Starts a frame's darkness: the whole of the 8-bit memory bitmap is to be
// value, as clearing it would make it. False, with nothing done, for a
// bitmap it cannot keep this way (then clear it and draw as usual).
bool darkmap_begin(BITMAP *darkness, int value);
// draw_trans_sprite8 of a light with the current color_map; on a bitmap
// other than the open frame's, the plain call.
void darkmap_draw(BITMAP *target, BITMAP *light, int x, int y);
// Writes the squares still kept as values; the bitmap then holds every pixel.
void darkmap_finish(void);
// After darkmap_finish, until the next darkmap_begin: per square, row after
// row, the one value its pixels all hold, or -1 where they differ; null for
// a bitmap other than the last frame's.
const int16_t *darkmap_values(BITMAP *darkness, int *columns, int *rows);
