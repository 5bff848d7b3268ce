// The editor's drawing on the swap screen: bevelled boxes, text in a current
// colour with a text cursor, the nine colours, and the copy of the screen
// that every dialog restores.
#pragma once

struct BITMAP;

#define GUI_SCREEN_W 640
#define GUI_SCREEN_H 480

extern int col_grey, col_dark_grey, col_yellow, col_red, col_green, col_blue, col_black, col_white,
    col_dark_red;
// Made for the current colour depth (by gui_init).
void make_gui_colours(void);

// The 640x480 copy under an open dialog; null until screen_setup.
extern BITMAP *copy_bitmap;

void draw_raised_box(int x1, int y1, int x2, int y2);
void draw_sunken_box(int x1, int y1, int x2, int y2);
void draw_field_box(int x1, int y1, int x2, int y2);
// Text in the current colour, transparent background; a negative x or y
// continues 10 pixels below the last text.
void gui_printf(int x, int y, const char *format, ...) __attribute__((format(printf, 3, 4)));
void set_colour(int colour);
int get_colour(void);
void outline_clipped(int x, int y, int width, int height, int colour, BITMAP *bitmap);
void screen_setup(void);
void screen_release(void);
// The swap screen into the copy and back.
void save_screen(void);
void restore_screen(void);
