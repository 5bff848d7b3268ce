/*
 * Draws the editor's boxes and text on the swap screen and keeps one copy of that screen for the
 * dialogs. Boxes, set_colour and gui_printf share a current colour, and gui_printf also remembers
 * where it last wrote. make_gui_colours has to run before anything is drawn in the named colours,
 * and screen_setup before save_screen and restore_screen have any effect.
 */
#include "editor/gui/draw.h"

#include <allegro.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kernel/console.h"
#include "kernel/screen.h"

int col_grey, col_dark_grey, col_yellow, col_red, col_green, col_blue, col_black, col_white, col_dark_red;
BITMAP *copy_bitmap = nullptr;

namespace {
int current_colour = 0;
int cursor_x = 0, cursor_y = 0;
int screen_w = GUI_SCREEN_W, screen_h = GUI_SCREEN_H;

// The two bevels of a box: light and dark edges, a second bevel one pixel
// inside on boxes larger than 20 pixels.
void bevel_box(int x1, int y1, int x2, int y2, int face, int top_left, int bottom_right) {
  BITMAP *b = swapscreen;
  rectfill(b, x1 + 1, y1 + 1, x2 - 1, y2 - 1, face);
  hline(b, x1, y2, x2, bottom_right);
  vline(b, x2, y1, y2, bottom_right);
  if (x2 - x1 > 20 && y2 - y1 > 20) {
    hline(b, x1 + 1, y2 - 1, x2 - 1, bottom_right);
    vline(b, x2 - 1, y1 + 1, y2 - 1, bottom_right);
    hline(b, x1 + 1, y1 + 1, x2 - 1, top_left);
    vline(b, x1 + 1, y1 + 1, y2 - 1, top_left);
  }
  // Drawn last, so the top and left colour also owns the two corners it shares with the other
  // edges.
  hline(b, x1, y1, x2, top_left);
  vline(b, x1, y1, y2, top_left);
}
}  // namespace

void make_gui_colours(void) {
  // makecol packs for the colour depth in force, so these values must be made again when the depth
  // changes.
  col_grey = makecol(128, 128, 128);
  col_dark_grey = makecol(96, 96, 96);
  col_yellow = makecol(255, 255, 0);
  col_red = makecol(200, 0, 0);
  col_green = makecol(0, 200, 0);
  col_blue = makecol(0, 0, 200);
  col_black = makecol(0, 0, 0);
  col_white = makecol(255, 255, 255);
  col_dark_red = makecol(160, 0, 0);
}

void draw_raised_box(int x1, int y1, int x2, int y2) {
  bevel_box(x1, y1, x2, y2, col_grey, col_white, col_dark_grey);
  // Each box sets a text colour that is readable on its face, replacing any colour set before the
  // box was drawn.
  current_colour = col_black;
}

void draw_sunken_box(int x1, int y1, int x2, int y2) {
  bevel_box(x1, y1, x2, y2, col_grey, col_dark_grey, col_white);
  current_colour = col_black;
}

void draw_field_box(int x1, int y1, int x2, int y2) {
  bevel_box(x1, y1, x2, y2, col_black, col_dark_grey, col_white);
  current_colour = col_white;
}

void gui_printf(int x, int y, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer texts are cut at 2047 characters.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // One negative coordinate is enough to replace both. After a text at (20, 40), the next one
  // lands at (20, 50).
  if (x < 0 || y < 0) {
    x = cursor_x;
    y = cursor_y + 10;
  }
  cursor_x = x;
  cursor_y = y;
  if (swapscreen) textout_ex(swapscreen, font, text, x, y, current_colour, -1);
}

void set_colour(int colour) { current_colour = colour; }
int get_colour(void) { return current_colour; }

void outline_clipped(int x, int y, int width, int height, int colour, BITMAP *bitmap) {
  // Clamps the corners, not the size: x = -5 with width 20 gives an outline from 0 to 15.
  auto clamp = [](int v, int high) { return v < 0 ? 0 : v > high ? high : v; };
  rect(bitmap, clamp(x, screen_w), clamp(y, screen_h), clamp(x + width, screen_w), clamp(y + height, screen_h),
       colour);
}

void screen_setup(void) {
  Set_MousePointer(1);
  screen_w = GUI_SCREEN_W;
  screen_h = GUI_SCREEN_H;
  copy_bitmap = create_bitmap(screen_w, screen_h);
  if (!copy_bitmap) {
    CON_Shutdown();
    printf("SYSTEM FATAL ERROR:\n");
    printf("Out of memory getting copybitmap\n");
    exit(1);
  }
}

void screen_release(void) {
  if (copy_bitmap) destroy_bitmap(copy_bitmap);
  // The null pointer turns later saves and restores into no-ops and makes a second release
  // harmless.
  copy_bitmap = nullptr;
  Set_MousePointer(0);
}

void save_screen(void) {
  // There is a single copy, so a second save before the restore loses the first screen.
  if (copy_bitmap && swapscreen) blit(swapscreen, copy_bitmap, 0, 0, 0, 0, screen_w, screen_h);
}

void restore_screen(void) {
  if (copy_bitmap && swapscreen) blit(copy_bitmap, swapscreen, 0, 0, 0, 0, screen_w, screen_h);
}
