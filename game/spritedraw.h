// Run-length sprites drawn on memory bitmaps from a picture of each decoded
// once and kept, instead of walking the runs at every draw, and the clipping
// the library's sprite calls share.
#pragma once
#include <allegro.h>

// The part of a target that drawing a w x h picture at x, y covers, as the
// library clips sprites (the clip rectangle when clipping is on, else the
// bitmap); [x0, x1) x [y0, y1). False when nothing is left.
struct DrawArea {
  int x0, y0, x1, y1;
};
bool clip_draw_area(BITMAP *target, int x, int y, int w, int h, DrawArea &area);

// Whether the processor has SSE2, which the drawing routines' fast paths use
// (asked of the processor itself: the library reports no capabilities in
// builds without its assembler parts).
bool sse2_available(void);

// draw_rle_sprite with the same pixels, clipped the same way: on a memory
// bitmap of the sprite's depth (8, 15, 16 or 32 bits) rows are copied from
// the sprite's decoded picture; anything else goes through the library.
void draw_rle_cached(BITMAP *target, const RLE_SPRITE *sprite, int x, int y);

// draw_trans_rle_sprite with the same pixels, clipped the same way: a 15- or
// 16-bit sprite on a memory bitmap of its depth under the library's
// translucency or burn blender has each of its pixels blended with the
// target's by that blender, as the library does; a blend of two colours met
// before under the same blender and alpha is taken from a memo of them.
// Anything else goes through the library.
void draw_trans_rle_cached(BITMAP *target, const RLE_SPRITE *sprite, int x, int y);

// Starts a drawing pass: each sprite is compared with the data it was
// decoded from at its first draw in a pass, so a sprite freed and another
// made at its address is decoded afresh.
void rle_cache_new_pass(void);
