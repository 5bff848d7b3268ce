// The bevelled grey dialog look of both programs: boxes in a fixed scheme of
// ten colours, dialog procedures for Allegro's dialog manager that draw in it
// and pass every other message to the library's own procedure, an alert of
// two or three buttons, and dialogs popped up over a saved copy of the screen
// so that they can be dragged by their title.
//
// Everything draws on the dialog manager's screen (gui_get_screen, normally
// the library's screen) in the library's font.
#pragma once
#include <allegro.h>

// Box styles: bits of draw_bevel_box's style argument.
enum {
  BEVEL_SUNKEN = 0x01,
  BEVEL_RAISED = 0x02,
  BEVEL_FACE_FILL = 0x04,
  BEVEL_SECOND_SHADING = 0x08,
  BEVEL_CHECKER_FILL = 0x10,
  BEVEL_FIELD_FILL = 0x20,
  BEVEL_OUTLINE = 0x40,
  BEVEL_TITLE_FILL = 0x80,
};
// The styles in use.
constexpr int BEVEL_RAISED_FACE = BEVEL_RAISED | BEVEL_FACE_FILL;   // 6: windows, panels, buttons, thumbs
constexpr int BEVEL_SUNKEN_FACE = BEVEL_SUNKEN | BEVEL_FACE_FILL;   // 5: pressed buttons
constexpr int BEVEL_FIELD_FRAME = BEVEL_SUNKEN | BEVEL_SECOND_SHADING;  // 9: list and edit frames

// The scheme: ten colours as 0x00BBGGRR. Index: 0 inner light edge, 1 outer
// light edge, 2 face, 3 inner dark edge, 4 outer dark edge, 5 text, 6 disabled
// text, 7 title bar, 8 title text, 9 field background.
constexpr int BEVEL_SCHEME_SIZE = 10;
extern const int bevel_scheme[BEVEL_SCHEME_SIZE];

// The height of a window's title bar in pixels; 0 (the default) follows the
// font: its text height + 4.
extern int title_height;
// The title bar height in use.
int bevel_title_height(void);

// A scheme value (0x00BBGGRR) as a colour of the current colour depth.
int scheme_colour(int value);
// -1 when x <= px <= x+w and y <= py <= y+h, else 0.
int point_in_box(int px, int py, int x, int y, int w, int h);
// A box over x..x+w, y..y+h, edges included; nothing when w or h is below 1.
void draw_bevel_box(BITMAP *bitmap, int x, int y, int w, int h, int style);

// Dialog procedures.
int d_bevel_window_proc(int msg, DIALOG *d, int c);  // face box with a title; drags a popped-up dialog
int d_bevel_button_proc(int msg, DIALOG *d, int c);  // push button
int d_bevel_list_proc(int msg, DIALOG *d, int c);    // list box with a scroll bar
int d_bevel_edit_proc(int msg, DIALOG *d, int c);    // one-line edit box
int d_bevel_panel_proc(int msg, DIALOG *d, int c);   // raised face box
// Text centred at (x, y): fg -2 the title text colour, else the text colour;
// bg -1 transparent, -2 the title bar colour, else the face colour.
int d_bevel_ctext_proc(int msg, DIALOG *d, int c);

// Runs the dialog over a saved copy of the screen under its first object and
// puts the copy back afterwards; the result is do_dialog's.
int bevel_popup_dialog(DIALOG *dialog, int focus);
// The alert: up to three lines (the first is the window's title; null = none)
// and up to three buttons (null text = no button) with their shortcut keys.
// 1 or 2 for the first or second button object, 3 for anything else.
int bevel_alert3(const char *s1, const char *s2, const char *s3, const char *b1, const char *b2,
                 const char *b3, int c1, int c2, int c3);
// bevel_alert3 with two buttons at most: 1 or 2.
int bevel_alert(const char *s1, const char *s2, const char *s3, const char *b1, const char *b2, int c1, int c2);
