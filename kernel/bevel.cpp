// The bevelled dialog look: boxes, dialog procedures, popped-up dialogs and
// the alert.
#include "kernel/bevel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/console.h"
#include "platform/gfxplat.h"

// Draws dialogs in a bevelled style on top of the library's dialog system, which keeps handling
// the input of buttons, lists and edit fields. Drawing goes through draw_bevel_box and this colour
// table to whatever bitmap gui_get_screen returns. bevel_popup_dialog saves the background under a
// dialog in the dp3 of its first object, runs the dialog and puts the background back. While the
// dialog is open, drag_window uses and updates that same bitmap, so the window must be the first
// object. The alert fills in one static dialog, lays it out and pops it up in this way.
const int bevel_scheme[BEVEL_SCHEME_SIZE] = {
    0xE0E0E0, 0xFAFAFA, 0xC0C0C0, 0x808080, 0x1E1E1E, 0x1E1E1E, 0x808080, 0x800000, 0xFFFFFF, 0xFFFFFF,
};

// Zero or less means that the height follows the font, as bevel_title_height works it out.
int title_height = 0;

namespace {

// These are indexes into bevel_scheme, so the two orders must stay the same.
enum {
  LIGHT_INNER = 0,
  LIGHT_OUTER = 1,
  FACE = 2,
  DARK_INNER = 3,
  DARK_OUTER = 4,
  TEXT = 5,
  TEXT_DISABLED = 6,
  TITLE_BAR = 7,
  TITLE_TEXT = 8,
  FIELD = 9,
};

// Room for the longest list item and for each text the alert copies.
constexpr int LIST_TEXT_MAX = 1024;
// The end mark is included, so a longer text is cut to 255 characters.
constexpr int ALERT_TEXT_MAX = 256;
// The scroll bar's width and the gap the list keeps for it at the right.
constexpr int SCROLL_BAR_W = 10;
// Must agree with draw_scroll_frame. For a list at x = 0 with w = 100, items end at 86, the
// field-coloured line is at 87 and the bar takes 88 to 98.
constexpr int SCROLL_ROOM = 14;

// Converted at each use, not stored, because makecol depends on the colour depth in force.
int colour(int index) { return scheme_colour(bevel_scheme[index]); }

// Lines and fills that draw nothing when their range is empty; the library's
// own would swap the ends and draw backwards.
void hline_to(BITMAP *b, int x1, int x2, int y, int c) {
  if (x2 >= x1) hline(b, x1, y, x2, c);
}
void vline_to(BITMAP *b, int x, int y1, int y2, int c) {
  if (y2 >= y1) vline(b, x, y1, y2, c);
}
void fill_to(BITMAP *b, int x1, int y1, int x2, int y2, int c) {
  if (x2 >= x1 && y2 >= y1) rectfill(b, x1, y1, x2, y2, c);
}
void outline_to(BITMAP *b, int x1, int y1, int x2, int y2, int c) {
  hline_to(b, x1, x2, y1, c);
  hline_to(b, x1, x2, y2, c);
  vline_to(b, x1, y1, y2, c);
  vline_to(b, x2, y1, y2, c);
}

// The bottom and right edges of the box x..X, y..Y: the outer line on them,
// the inner one a pixel inside.
void lower_right_edges(BITMAP *b, int x, int y, int X, int Y, int outer, int inner) {
  hline_to(b, x, X, Y, outer);
  vline_to(b, X, y, Y, outer);
  hline_to(b, x + 1, X - 1, Y - 1, inner);
  // Ends at Y - 2, since the inner bottom line already covers the corner.
  vline_to(b, X - 1, y + 1, Y - 2, inner);
}

void fill_checker(BITMAP *b, int x1, int y1, int x2, int y2) {
  int even = colour(LIGHT_OUTER), odd = colour(LIGHT_INNER);
  // The pattern hangs on the absolute position, so the pieces above and below a scroll thumb show
  // one continuous checkerboard.
  for (int py = y1; py <= y2; py++)
    for (int px = x1; px <= x2; px++) putpixel(b, px, py, (px + py) % 2 == 0 ? even : odd);
}

// The text-drawing objects hide the mouse pointer while they draw. The
// library sends MSG_DRAW with the screen acquired, which on X holds the
// display lock; hiding or showing the pointer waits for the library's timer
// thread, whose pointer update may be waiting for that lock, and the
// program hung for good. When the drawing goes to the screen (so the
// library's dispatch acquired it), the screen is let go around the pointer
// calls; drawing into a memory bitmap holds no lock of ours.
struct HiddenMouse {
  // Settled once at construction, so the destructor releases and acquires in the same way as the
  // constructor did.
  bool on_screen = gui_get_screen() == screen;
  HiddenMouse() { pointer_call(scare_mouse); }
  ~HiddenMouse() { pointer_call(unscare_mouse); }
  void pointer_call(void (*call)(void)) const {
    if (on_screen) release_screen();
    call();
    if (on_screen) acquire_screen();
  }
};

// Drawing goes back to the library's screen itself when that was the
// target, so that a later mode change is followed.
void restore_gui_screen(BITMAP *shown) { gui_set_screen(shown == screen ? nullptr : shown); }

// The library's list convention: a negative index asks for the number of items through size, any
// other index for that item's text.
typedef const char *(*LIST_GETTER)(int index, int *size);

void drag_window(DIALOG *d) {
  BITMAP *shown = gui_get_screen();
  BITMAP *saved = static_cast<BITMAP *>(d->dp3);
  scare_mouse();
  // Where inside the window it was grabbed. Grabbed at mouse x 112 with the window at 100, d1 is
  // 12; with the mouse at 120 the loop gets dx = 120 - 12 - 100 = 8.
  d->d1 = gui_mouse_x() - d->x;
  d->d2 = gui_mouse_y() - d->y;
  BITMAP *work = create_bitmap_ex(bitmap_color_depth(shown), shown->w, shown->h);
  if (work) {
    blit(shown, work, 0, 0, 0, 0, shown->w, shown->h);
    // Pasting the saved background over the window turns the copy into the screen without the
    // dialog.
    blit(saved, work, 0, 0, d->x, d->y, saved->w, saved->h);
    // From here the dialog's objects draw into the work bitmap, so half-drawn states are not
    // shown; the finished picture is copied over in one go.
    gui_set_screen(work);
    while (gui_mouse_b()) {
      int dx = gui_mouse_x() - d->d1 - d->x, dy = gui_mouse_y() - d->d2 - d->y;
      if (dx || dy) {
        // The order matters: erase the window at its old place, move all objects, save what lies
        // under the new place, and just then draw. Saving after the drawing would store the dialog
        // in its own background.
        blit(saved, work, 0, 0, d->x, d->y, saved->w, saved->h);
        // Walks from the window to the end of the dialog, so objects placed before the window
        // would be left behind.
        for (DIALOG *o = d; o->proc; o++) {
          o->x += dx;
          o->y += dy;
        }
        blit(work, saved, d->x, d->y, 0, 0, saved->w, saved->h);
        broadcast_dialog_message(MSG_IDLE, 0);
        broadcast_dialog_message(MSG_DRAW, 0);
        blit(work, shown, 0, 0, 0, 0, work->w, work->h);
      }
      poll_music();
      plat_rest_ms(1);
    }
    // Done before the final drawing below, which has to reach the real target. That drawing also
    // covers the case where no work bitmap could be made and the window stays put.
    restore_gui_screen(shown);
    destroy_bitmap(work);
  }
  broadcast_dialog_message(MSG_DRAW, 0);
  unscare_mouse();
}

void draw_scroll_frame(const DIALOG *d, int size, int rows) {
  BITMAP *b = gui_get_screen();
  int x = d->x, y = d->y, w = d->w, h = d->h;
  draw_bevel_box(b, x, y, w, h, BEVEL_FIELD_FRAME);
  // Everything fits, so there is no bar and the inner line runs round the full width.
  if (size <= rows) {
    outline_to(b, x + 2, y + 2, x + w - 2, y + h - 2, colour(FIELD));
    return;
  }
  int bar_x = x + w - 12, top = y + 2, bottom = y + h - 2;
  // The thumb takes the visible share of the track, rounded. With h = 104, 40 items and 10 rows it
  // is (10 * 100 + 20) / 40 = 25 pixels.
  int thumb = (rows * (h - 4) + size / 2) / size;
  if (d->d2 > 0) {
    // The part above the thumb, in proportion to the first visible item. In the same list with d2
    // = 8 it is (20 + 800) / 40 - 1 = 19, and the thumb starts one pixel past it. A result below 1
    // draws nothing.
    int track = (size / 2 + d->d2 * (h - 4)) / size - 1;
    draw_bevel_box(b, bar_x, top, SCROLL_BAR_W, track, BEVEL_CHECKER_FILL);
    top += track + 1;
  }
  // Rounding might push the thumb past the track's end, so it is held at the bottom.
  int thumb_end = std::min(top + thumb, bottom);
  draw_bevel_box(b, bar_x, top, SCROLL_BAR_W, thumb_end - top, BEVEL_RAISED_FACE);
  if (thumb_end < bottom) draw_bevel_box(b, bar_x, thumb_end + 1, SCROLL_BAR_W, bottom - thumb_end - 1, BEVEL_CHECKER_FILL);
  outline_to(b, x + 2, y + 2, x + w - 13, y + h - 2, colour(FIELD));
}

void draw_bevel_list(const DIALOG *d) {
  BITMAP *b = gui_get_screen();
  LIST_GETTER getter = reinterpret_cast<LIST_GETTER>(d->dp);
  int size = 0;
  getter(-1, &size);
  int th = text_height(font);
  // Whole rows only; the strip left over is filled after the loop.
  int rows = (d->h - 3) / th;
  int area_end = d->x + d->w - (size > rows ? SCROLL_ROOM : 2);
  int area_w = area_end - (d->x + 2) + 1;
  // Keeps the text, which starts 8 pixels into the area, from running over its right end, and
  // never falls below 1.
  int limit = area_w - 8 < 2 ? 1 : area_w - 8;
  const char *marks = static_cast<const char *>(d->dp2);
  for (int r = 0; r < rows; r++) {
    int item = r + d->d2, ry = d->y + 2 + r * th;
    if (item < 0 || item >= size) {
      fill_to(b, d->x + 2, ry, area_end, ry + th - 1, colour(FIELD));
      continue;
    }
    // d1 is the current item, and dp2, when given, marks further selected items one byte each.
    // Selected rows swap text and field colours.
    bool selected = item == d->d1 || (marks && marks[item]);
    int fg = colour(selected ? FIELD : TEXT), bg = colour(selected ? TEXT : FIELD);
    char text[LIST_TEXT_MAX];
    const char *got = getter(item, nullptr);
    snprintf(text, sizeof text, "%s", got ? got : "");
    // Cuts from the end until the text is narrower than the limit. An empty text stops the loop
    // whatever the limit is.
    for (size_t len = strlen(text); len > 0 && text_length(font, text) >= limit; len--) text[len - 1] = 0;
    fill_to(b, d->x + 2, ry, d->x + 9, ry + th - 1, bg);
    textout_ex(b, font, text, d->x + 10, ry, fg, bg);
    fill_to(b, d->x + 10 + text_length(font, text), ry, area_end, ry + th - 1, bg);
  }
  fill_to(b, d->x + 2, d->y + 2 + rows * th, area_end, d->y + d->h - 2, colour(FIELD));
  draw_scroll_frame(d, size, rows);
}

int char_width(char c) {
  // The end of the string is measured as a space, the cell in which the cursor stands behind the
  // last character.
  char one[2] = {c ? c : ' ', 0};
  return text_length(font, one);
}

void draw_bevel_edit(DIALOG *d) {
  BITMAP *b = gui_get_screen();
  char *s = static_cast<char *>(d->dp);
  int len = static_cast<int>(strlen(s));
  // The text may have been changed from outside, so the cursor is brought back into it before it
  // is used as an index.
  d->d2 = std::clamp(d->d2, 0, len);
  // The characters are drawn from x+3 up to x+w-4. The first one shown: the
  // text from its start when everything up to the cursor fits there, else
  // only what fits and ends at the cursor, so the cursor is always seen.
  int room = d->w - 7;
  // With the cursor at the end, its blank cell needs room as well. With 8-pixel characters, w = 47
  // gives room for 5 cells: for 9 characters and the cursor at 9, the sum passes 40 at p = 4, so
  // drawing starts at 5.
  int first = 0, width = d->d2 == len ? char_width(' ') : 0;
  for (int p = d->d2; p >= 0; p--) {
    width += s[p] ? char_width(s[p]) : 0;
    if (width > room) {
      first = p + 1;
      break;
    }
  }
  draw_bevel_box(b, d->x + 2, d->y + 2, d->w - 4, d->h - 4, BEVEL_FIELD_FILL);
  int px = d->x + 3;
  // Runs up to and including the end mark, so that the cursor behind the text gets drawn.
  for (int p = first; p <= len; p++) {
    int cw = char_width(s[p]);
    if (px + cw - (d->x + 3) > room) break;
    bool cursor = p == d->d2 && (d->flags & D_GOTFOCUS);
    char one[2] = {s[p] ? s[p] : ' ', 0};
    textout_ex(b, font, one, px, d->y + 3, colour(cursor ? FIELD : TEXT), colour(cursor ? TEXT : FIELD));
    px += cw;
  }
  draw_bevel_box(b, d->x, d->y, d->w, d->h, BEVEL_FIELD_FRAME);
}

void draw_bevel_button(const DIALOG *d) {
  BITMAP *b = gui_get_screen();
  draw_bevel_box(b, d->x, d->y, d->w, d->h, (d->flags & D_SELECTED) ? BEVEL_SUNKEN_FACE : BEVEL_RAISED_FACE);
  int fg = colour((d->flags & D_DISABLED) ? TEXT_DISABLED : TEXT);
  textout_centre_ex(b, font, static_cast<const char *>(d->dp), d->x + d->w / 2,
                    d->y + d->h / 2 - text_height(font) / 2 + 1, fg, -1);
  // An exit button that is held down shows no focus dots; other selected buttons keep theirs.
  bool pressed_exit = (d->flags & D_EXIT) && (d->flags & D_SELECTED);
  if (!(d->flags & D_GOTFOCUS) || pressed_exit) return;
  int dots = colour(DARK_INNER);
  // The focus mark is a dotted frame 3 pixels inside the edge, with every second pixel set.
  for (int px = d->x + 3; px <= d->x + d->w - 3; px += 2) {
    putpixel(b, px, d->y + 3, dots);
    putpixel(b, px, d->y + d->h - 3, dots);
  }
  for (int py = d->y + 3; py < d->y + d->h - 3; py += 2) {
    putpixel(b, d->x + 3, py, dots);
    putpixel(b, d->x + d->w - 3, py, dots);
  }
}

// The library's procedure for every message but the drawing, which is done
// in the bevel look with the pointer hidden.
template <auto library_proc, auto draw>
int drawn_in_bevel(int msg, DIALOG *d, int c) {
  if (msg != MSG_DRAW) return library_proc(msg, d, c);
  // Lives until the return, so the pointer comes back after the drawing is finished.
  HiddenMouse hidden;
  draw(d);
  return D_O_K;
}

}  // namespace

int bevel_title_height(void) { return title_height > 0 ? title_height : text_height(font) + 4; }

// Red is in the low byte and blue in the high one: 0x800000 is a dark blue, not a red.
int scheme_colour(int value) { return makecol(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

int point_in_box(int px, int py, int x, int y, int w, int h) {
  // The right and bottom edges count as inside, matching draw_bevel_box, and true is -1.
  return px >= x && px <= x + w && py >= y && py <= y + h ? -1 : 0;
}

void draw_bevel_box(BITMAP *b, int x, int y, int w, int h, int style) {
  // Callers such as the scroll bar pass lengths of zero or less for parts that are not there.
  if (w < 1 || h < 1) return;
  // The box reaches X and Y themselves, so it covers w + 1 by h + 1 pixels. Whoever saves what
  // lies under a box must allow for that extra pixel.
  int X = x + w, Y = y + h;
  bool framed = style & (BEVEL_RAISED | BEVEL_SUNKEN);
  if (style & BEVEL_RAISED) {
    // The light lines stop one pixel short, leaving the far corners to the dark edges drawn next.
    hline_to(b, x, X - 1, y, colour(LIGHT_OUTER));
    vline_to(b, x, y, Y - 1, colour(LIGHT_OUTER));
    hline_to(b, x + 1, X - 2, y + 1, colour(LIGHT_INNER));
    vline_to(b, x + 1, y + 1, Y - 2, colour(LIGHT_INNER));
    lower_right_edges(b, x, y, X, Y, colour(DARK_OUTER), colour(DARK_INNER));
  } else if (style & BEVEL_SUNKEN) {
    if (style & BEVEL_OUTLINE) {
      outline_to(b, x, y, X, Y, colour(DARK_OUTER));
      outline_to(b, x + 1, y + 1, X - 1, Y - 1, colour(DARK_INNER));
    } else {
      // Light edges first; the dark lines that follow run the full length and take over the shared
      // corners.
      lower_right_edges(b, x, y, X, Y, colour(LIGHT_OUTER), colour(LIGHT_INNER));
      int outer = colour((style & BEVEL_SECOND_SHADING) ? DARK_INNER : DARK_OUTER);
      int inner = colour((style & BEVEL_SECOND_SHADING) ? DARK_OUTER : DARK_INNER);
      hline_to(b, x + 1, X - 1, y + 1, inner);
      vline_to(b, x + 1, y + 1, Y - 1, inner);
      hline_to(b, x, X, y, outer);
      vline_to(b, x, y, Y, outer);
    }
  }
  // A frame is two pixels thick, so the filling starts inside it. Without a frame the whole box is
  // filled.
  int x1 = framed ? x + 2 : x, y1 = framed ? y + 2 : y;
  int x2 = framed ? X - 2 : X, y2 = framed ? Y - 2 : Y;
  // One filling at most: when several are asked for, the first in this order wins.
  if (style & BEVEL_FACE_FILL)
    fill_to(b, x1, y1, x2, y2, colour(FACE));
  else if (style & BEVEL_FIELD_FILL)
    fill_to(b, x1, y1, x2, y2, colour(FIELD));
  else if (style & BEVEL_CHECKER_FILL)
    fill_checker(b, x1, y1, x2, y2);
  else if (style & BEVEL_TITLE_FILL)
    fill_to(b, x1, y1, x2, y2, colour(TITLE_BAR));
}

int d_bevel_window_proc(int msg, DIALOG *d, int) {
  const char *title = static_cast<const char *>(d->dp);
  bool titled = title && title[0];
  int bar = bevel_title_height();
  if (msg == MSG_DRAW) {
    BITMAP *b = gui_get_screen();
    draw_bevel_box(b, d->x, d->y, d->w, d->h, BEVEL_RAISED_FACE);
    if (titled) {
      draw_bevel_box(b, d->x + 3, d->y + 3, d->w - 6, bar, BEVEL_TITLE_FILL);
      textout_ex(b, font, title, d->x + 4, d->y + (bar - text_height(font)) / 2 + 4, colour(TITLE_TEXT), -1);
    }
  } else if (msg == MSG_CLICK) {
    broadcast_dialog_message(MSG_IDLE, 0);
    // Dragging needs the background that bevel_popup_dialog puts into dp3, so a window shown
    // without it stays where it is. The button is tested again because it may already be up after
    // the idle messages.
    if (titled && d->dp3 && point_in_box(gui_mouse_x(), gui_mouse_y(), d->x + 3, d->y + 3, d->w - 6, bar + 1) &&
        gui_mouse_b())
      drag_window(d);
  }
  return D_O_K;
}

int d_bevel_button_proc(int msg, DIALOG *d, int c) {
  return drawn_in_bevel<d_button_proc, draw_bevel_button>(msg, d, c);
}
int d_bevel_list_proc(int msg, DIALOG *d, int c) {
  return drawn_in_bevel<d_list_proc, draw_bevel_list>(msg, d, c);
}
int d_bevel_edit_proc(int msg, DIALOG *d, int c) {
  return drawn_in_bevel<d_edit_proc, draw_bevel_edit>(msg, d, c);
}

int d_bevel_panel_proc(int msg, DIALOG *d, int) {
  if (msg == MSG_DRAW) draw_bevel_box(gui_get_screen(), d->x, d->y, d->w, d->h, BEVEL_RAISED_FACE);
  return D_O_K;
}

int d_bevel_ctext_proc(int msg, DIALOG *d, int) {
  if (msg != MSG_DRAW) return D_O_K;
  HiddenMouse hidden;
  // Here fg and bg are codes, not colours: -2 selects the title bar's pair, and a bg of -1 leaves
  // the background as it is. Other values, such as the alert's 0, give plain text on the face
  // colour.
  int fg = colour(d->fg == -2 ? TITLE_TEXT : TEXT);
  int bg = d->bg == -1 ? -1 : colour(d->bg == -2 ? TITLE_BAR : FACE);
  textout_centre_ex(gui_get_screen(), font, static_cast<const char *>(d->dp), d->x, d->y, fg, bg);
  return D_O_K;
}

int bevel_popup_dialog(DIALOG *dialog, int focus) {
  BITMAP *shown = gui_get_screen();
  // One pixel more each way, as the box draws its far edges at x + w and y + h. The dialog must
  // have its final position and size before this call.
  BITMAP *saved = create_bitmap_ex(bitmap_color_depth(shown), dialog[0].w + 1, dialog[0].h + 1);
  if (saved) {
    scare_mouse();
    blit(shown, saved, dialog[0].x, dialog[0].y, 0, 0, saved->w, saved->h);
    unscare_mouse();
  }
  // Null when the bitmap could not be made: the dialog still runs, but it cannot be dragged and
  // nothing is put back afterwards.
  dialog[0].dp3 = saved;
  int result = do_dialog(dialog, focus);
  if (saved) {
    // Asked for again, since the target may have changed while the dialog ran.
    shown = gui_get_screen();
    scare_mouse();
    // Uses the window's present position. After a drag, saved holds the background of that place,
    // not of the first one.
    blit(saved, shown, 0, 0, dialog[0].x, dialog[0].y, saved->w, saved->h);
    unscare_mouse();
    destroy_bitmap(saved);
  }
  // The bitmap is gone, so the window procedure must not find it in a later run.
  dialog[0].dp3 = nullptr;
  return result;
}

namespace {

// Numbers both the texts and the dialog's objects, so the order here and in alert_dialog must
// match.
enum { ALERT_WINDOW, ALERT_LINE2, ALERT_LINE3, ALERT_BUTTON1, ALERT_BUTTON2, ALERT_BUTTON3, ALERT_END };

// The dialog points at these buffers for good, and each alert overwrites them. The caller's
// strings are copied and need not outlive the call.
char alert_text[ALERT_END][ALERT_TEXT_MAX];

DIALOG alert_dialog[ALERT_END + 1] = {
    {d_bevel_window_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, alert_text[ALERT_WINDOW], nullptr, nullptr},
    {d_bevel_ctext_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, alert_text[ALERT_LINE2], nullptr, nullptr},
    {d_bevel_ctext_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, alert_text[ALERT_LINE3], nullptr, nullptr},
    {d_bevel_button_proc, 0, 0, 0, 0, 0, 0, 0, D_EXIT, 0, 0, alert_text[ALERT_BUTTON1], nullptr, nullptr},
    {d_bevel_button_proc, 0, 0, 0, 0, 0, 0, 0, D_EXIT, 0, 0, alert_text[ALERT_BUTTON2], nullptr, nullptr},
    {d_bevel_button_proc, 0, 0, 0, 0, 0, 0, 0, D_EXIT, 0, 0, alert_text[ALERT_BUTTON3], nullptr, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};

void set_alert_text(int object, const char *text) {
  snprintf(alert_text[object], ALERT_TEXT_MAX, "%s", text ? text : "");
}

}  // namespace

int bevel_alert3(const char *s1, const char *s2, const char *s3, const char *b1, const char *b2, const char *b3,
                 int c1, int c2, int c3) {
  DIALOG *a = alert_dialog;
  int sp = text_length(font, " "), th = text_height(font);
  set_alert_text(ALERT_WINDOW, s1);
  set_alert_text(ALERT_LINE2, s2);
  set_alert_text(ALERT_LINE3, s3);
  int lines_w = 0;
  for (int i = ALERT_WINDOW; i <= ALERT_LINE3; i++) lines_w = std::max(lines_w, text_length(font, alert_text[i]));

  const char *texts[3] = {b1, b2, b3};
  const int keys[3] = {c1, c2, c3};
  int shown[3], count = 0, button_w = 0;
  for (int i = 0; i < 3; i++) {
    DIALOG &button = a[ALERT_BUTTON1 + i];
    set_alert_text(ALERT_BUTTON1 + i, texts[i]);
    button.key = keys[i];
    // Set afresh each time, which clears the hidden and selected states left by an earlier alert.
    button.flags = D_EXIT;
    // A null text hides the button, while an empty one still shows it without a label.
    if (!texts[i]) {
      button.flags |= D_HIDDEN;
      continue;
    }
    // Collects the visible buttons without gaps, so the layout works for whichever of the three
    // are given.
    shown[count++] = ALERT_BUTTON1 + i;
    button_w = std::max(button_w, text_length(font, alert_text[ALERT_BUTTON1 + i]));
  }
  button_w += 3 * sp;

  // The position left by the last alert serves as a mere origin; centre_dialog moves the whole
  // dialog afterwards.
  int X = a[ALERT_WINDOW].x, Y = a[ALERT_WINDOW].y;
  int W = std::max(lines_w, button_w * count) + 4 * sp;
  a[ALERT_WINDOW].w = W;
  a[ALERT_WINDOW].h = 8 * th;
  int cx = X + W / 2;
  for (int i = ALERT_LINE2; i <= ALERT_LINE3; i++) {
    a[i].x = cx;
    a[i].y = Y + (i - ALERT_LINE2 + 2) * th + 5;
    a[i].w = 0;
    a[i].h = th;
  }
  for (int i = ALERT_BUTTON1; i <= ALERT_BUTTON3; i++) {
    // Each button starts out centred, which is already right for a single one and for the middle
    // one of three.
    a[i].x = cx - button_w / 2;
    a[i].y = Y + 5 * th;
    a[i].w = button_w;
    a[i].h = 2 * th;
  }
  if (count == 3) {
    a[shown[0]].x = cx - 3 * button_w / 2 - sp;
    a[shown[2]].x = cx + button_w / 2 + sp;
  } else if (count == 2) {
    a[shown[0]].x = cx - button_w - sp;
    a[shown[1]].x = cx + sp;
  }

  // Comes after the layout, because it needs the final width and height.
  centre_dialog(a);
  clear_keybuf();
  // Waits until the click that led here is released, and older keys were dropped above, so neither
  // can answer the alert by accident.
  while (gui_mouse_b()) {
    poll_music();
    plat_rest_ms(1);
  }
  // Focus on the first button shown, so that ENTER never answers for a
  // button that is not there.
  int result = bevel_popup_dialog(a, count ? shown[0] : -1);
  if (result == ALERT_BUTTON1) return 1;
  if (result == ALERT_BUTTON2) return 2;
  // The third button, and also leaving the dialog without a button, as with Escape.
  return 3;
}

int bevel_alert(const char *s1, const char *s2, const char *s3, const char *b1, const char *b2, int c1, int c2) {
  // There is no third button here, so its result, which also stands for leaving without a choice,
  // is turned into 2.
  return std::min(bevel_alert3(s1, s2, s3, b1, b2, nullptr, c1, c2, 0), 2);
}
