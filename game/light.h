// Darkening, roof overlay and lightning flash at every colour depth. The
// routines behind the four pointers are chosen once by init_light_routines;
// the span routines underneath walk a memory bitmap as one run of pixels.
#pragma once
#include <allegro.h>

#include <cstdint>

// target darkened pixel by pixel by the 8-bit darkness bitmap
extern void (*light_apply)(BITMAP *target, BITMAP *darkness, int w, int h);
// every pixel darkened by one value; a pixel that was not 0 stays non-zero
extern void (*light_darken)(BITMAP *target, int value, int w, int h);
// source pixels that are not 0 copied over the target
extern void (*light_overlay)(void *target, const void *source, int count);
// brightens every pixel (lightning)
extern void (*light_flash)(BITMAP *bmp);

// [a][v]: max(v - a, 0) and min(v + a, 255). Laid out as the library's
// color_map: row = colour drawn, column = colour under it.
extern COLOR_MAP sub_table, add_table;
// 8-bit colour only: [n * 256 + c] = palette colour c with n taken away.
extern unsigned char *light_table8;
// 15/16-bit only: [level * 65536 + c], level = darkness / 8; and the flash.
extern uint16_t *light_table16;
extern uint16_t *flash_table16;

// Builds the tables for the depth and fills the pointers. May be called again
// for another depth (the tables of the old one are freed).
void init_light_routines(int depth);

// Span routines: first target pixel, darkness bytes or a value, pixel count.
void darken_row32(uint32_t *target, const uint8_t *darkness, int count);
void darken_row32_const(uint32_t *target, int value, int count);
// The same colour bytes through sub_table, for processors without SSE2.
void darken_row32_bytes(uint32_t *target, const uint8_t *darkness, int count);
void darken_row32_const_bytes(uint32_t *target, int value, int count);
void darken_row16(uint16_t *target, const uint8_t *darkness, int count, const uint16_t *table);
void darken_row16_const(uint16_t *target, int value, int count, const uint16_t *table);
void darken_row8(uint8_t *target, const uint8_t *darkness, int count, const uint8_t *table);
void darken_row8_const(uint8_t *target, int value, int count, const uint8_t *table);
// The pixels of darken_row8 and darken_row16 with the depth's own table,
// for light_apply: runs whose darkness changes nothing are passed over, and
// 16-bit pixels are worked out eight at a time where that arithmetic gives
// the table's entries (checked once when the table is built).
void darken_run8(uint8_t *target, const uint8_t *darkness, int count);
// light_apply where the darkness of whole 32 x 32 squares is known: values
// per square, row after row, the one value of its darkness pixels or -1.
// The darkness of a known square is not read again, and a square whose
// value changes nothing is passed over. At 24 bits and other depths, and
// for bitmaps of other sizes, this is light_apply.
void light_apply_known(BITMAP *target, BITMAP *darkness, const int16_t *values, int columns, int rows);
void darken_run16(uint16_t *target, const uint8_t *darkness, int count);
void copy_row_masked8(void *target, const void *source, int count);
void copy_row_masked16(void *target, const void *source, int count);
void copy_row_masked32(void *target, const void *source, int count);
void no_overlay(void *target, const void *source, int count);

// target = max(target - source, 0), or with add min(target + source, 255),
// byte by byte: the sub_table and add_table of the lights.
void saturate_row8(uint8_t *target, const uint8_t *source, int count, bool add);

// draw_trans_sprite of an 8-bit sprite on an 8-bit memory bitmap, clipped
// the same way, with the same pixels: through sub_table or add_table one
// saturating byte operation per pixel, any other color_map through the
// library.
void draw_trans_sprite8(BITMAP *target, BITMAP *sprite, int x, int y);

// draw_sprite of a memory bitmap on one of the same depth (8, 15, 16 or 32
// bits), clipped the same way, with the same pixels: rows copied sixteen
// bytes at a time, the source's mask colour left out. Others go through
// the library.
void draw_masked_bitmap(BITMAP *target, BITMAP *sprite, int x, int y);
// draw_lit_sprite of a memory bitmap on one of the same depth, clipped the
// same way, with the same pixels: at 8 bits through color_map's row of the
// colour, at 15, 16 and 32 bits through the library's translucency or burn
// blender once per distinct colour of the picture. Others go through the
// library.
void draw_lit_bitmap(BITMAP *target, BITMAP *sprite, int x, int y, int colour);
// rectfill of a memory bitmap of 8, 15, 16 or 32 bits, the same pixels
// (corners included, clipped); others through the library.
void fill_rectangle(BITMAP *target, int x1, int y1, int x2, int y2, int colour);

// Through the library's pixel calls, for depths without a fast path.
void generic_darken(BITMAP *target, BITMAP *darkness, int w, int h);
void generic_darken_const(BITMAP *target, int value, int w, int h);
void generic_flash(BITMAP *bmp);
