/*
 * Runs the modal text, list, number and question boxes on the swap screen, each in its own key
 * loop. A DialogFrame saves the screen on entry and puts it back on every way out. As there is
 * only one saved copy, a framed dialog must not open while another is up. Names and free texts
 * share edit_line, confirm and alert share message_box, and input_number puts a frame around
 * edit_number, which has none itself.
 */
#include "editor/gui/dialogs.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/gui/draw.h"
#include "editor/gui/input.h"
#include "kernel/console.h"
#include "kernel/screen.h"
#include "orvalib/strlib.h"

namespace {

constexpr int CH_BACKSPACE = 8;
constexpr int CH_TAB = 9;
constexpr int CH_ENTER = 13;
constexpr int CH_ESC = 27;
// A character code that the confirmation ignores.
constexpr int CH_IGNORED = 19;

// A key holds its character in the low byte and its scancode above it. Arrows and paging keys are
// told apart by scancode, text by character.
int character(int key) { return key & 0xFF; }
// The key without the modifier mark.
int scancode(int key) { return (key >> 8) & 0x7F; }
bool printable(int c) { return c >= 32 && c != 127; }

// Every dialog starts and ends the same way: no key left over, the screen
// as it was.
struct DialogFrame {
  DialogFrame() {
    gui_flush_keys();
    save_screen();
  }
  // Being a destructor, this also runs on the early returns, such as ESC in edit_line.
  ~DialogFrame() {
    restore_screen();
    Show_Swapscreen();
    gui_flush_keys();
  }
};

void place(int *x, int *y, int width, int height) {
  // Each axis is centred on its own, and only for exactly -1. A confirm box with short texts is 8
  // * 46 + 22 = 390 wide, so x becomes (640 - 390) / 2 = 125.
  if (*x == -1) *x = (GUI_SCREEN_W - width) / 2;
  if (*y == -1) *y = (GUI_SCREEN_H - height) / 2;
}

void text_at(int x, int y, int colour, const char *text) {
  set_colour(colour);
  gui_printf(x, y, "%s", text);
}

// Widths here are in characters. The callers pass as least the room their prompt line needs, so
// that short titles do not make the box too narrow for it.
int message_width(int least, const char *title, const char *second) {
  int width = least;
  if (title) width = std::max(width, static_cast<int>(strlen(title)));
  if (second) width = std::max(width, static_cast<int>(strlen(second)));
  return width;
}

// The box of confirm and alert; returns the y of the prompt line.
int message_box(int *x, int *y, int least, const char *title, const char *second) {
  int width = 8 * message_width(least, title, second) + 22;
  int height = second ? 53 : 43;
  place(x, y, width, height);
  draw_raised_box(*x, *y, *x + width, *y + height);
  if (title) text_at(*x + 10, *y + 8, col_white, title);
  if (second) text_at(*x + 10, *y + 18, col_white, second);
  return *y + (second ? 38 : 28);
}

void edit_line(int x, int y, const char *title, int size, char *buffer, bool as_name) {
  if (size < 1) return;
  DialogFrame frame;
  std::string text = std::string(buffer).substr(0, static_cast<size_t>(size - 1));
  int limit = size - 1;
  // The window is the visible part in characters; the text itself may grow up to limit.
  int window = std::min(limit, as_name ? 20 : 70);
  int f = std::max(window, static_cast<int>(strlen(title)));
  int width = 8 * f + 26;
  place(&x, &y, width, 50);
  draw_raised_box(x, y, x + width, y + 50);
  draw_field_box(x + 10, y + 28, x + 8 * window + 15, y + 41);
  text_at(x + 10, y + 8, col_white, title);
  bool first = true;
  for (;;) {
    rectfill(swapscreen, x + 11, y + 29, x + 8 * window + 14, y + 40, col_black);
    set_colour(col_white);
    // A text wider than the window shows its end, where typing happens. With a window of 20 and 25
    // characters, the mark "<" is followed by the last 19.
    if (static_cast<int>(text.size()) > window) {
      gui_printf(x + 11, y + 31, "<");
      gui_printf(x + 13, y + 31, "<%s", text.c_str() + text.size() - static_cast<size_t>(window - 1));
    } else {
      gui_printf(x + 13, y + 31, "%s", text.c_str());
    }
    Show_Swapscreen();
    int c = character(gui_wait_key());
    if (printable(c)) {
      // The first printable key replaces the offered text. Any other first key, such as backspace,
      // keeps it for editing.
      if (first) text.clear();
      first = false;
      if (static_cast<int>(text.size()) < limit) {
        if (as_name && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (as_name && c == ' ') c = '_';
        text += static_cast<char>(c);
      }
      continue;
    }
    first = false;
    if (c == CH_BACKSPACE) {
      if (!text.empty()) text.pop_back();
    } else if (c == CH_ENTER) {
      break;
    } else if (c == CH_ESC) {
      // The buffer keeps the text passed in, whole even when it is longer
      // than the limit.
      return;
    }
  }
  // The text never exceeds size - 1 characters, so it fits together with its terminating zero.
  memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

void choose_from_list(int x, int y, const char *title, int last_index, char **list, int rows, char *buffer) {
  // last_index is the index of the last entry, not a count, so -1 means an empty list. The alert
  // opens its own frame and therefore has to come before the one below.
  if (last_index < 0 || !list) {
    alert(-1, -1, "No items in list!", "Ooops, my bad");
    buffer[0] = '\0';
    return;
  }
  DialogFrame frame;
  int count = last_index + 1;
  // n is the length of the longest name and also the limit of the typed text, so buffer needs n +
  // 1 bytes.
  int n = 1;
  for (int i = 0; i < count; i++) n = std::max(n, static_cast<int>(strlen(list[i])));
  int g = std::max(n, static_cast<int>(strlen(title)) - 13);
  int width = 8 * g + 158;
  place(&x, &y, width, 112);
  draw_raised_box(x, y, x + width, y + 112);
  draw_field_box(x + 10, y + 28, x + 241, y + 41);
  text_at(x + 10, y + 8, col_white, title);

  std::string text = std::string(buffer).substr(0, static_cast<size_t>(n));
  bool first = true;
  for (;;) {
    int j = count - 1;
    bool exact = false;
    // Finds the first entry not below the typed text, which requires a list sorted without regard
    // to case. With ABBA, BETA, GAMMA and the text "B", j is 1 and exact is false. A text beyond
    // the last name stays on the last entry.
    for (int i = 0; i < count; i++)
      if (stricmp(list[i], text.c_str()) >= 0) {
        j = i;
        exact = stricmp(list[i], text.c_str()) == 0;
        break;
      }
    rectfill(swapscreen, x + 10, y + 48, x + 10 + 8 * n, y + 48 + 10 * rows, col_grey);
    set_colour(col_black);
    for (int r = 0; r < rows && j + r < count; r++) gui_printf(x + 10, y + 48 + 10 * r, "%s", list[j + r]);
    rectfill(swapscreen, x + 11, y + 29, x + 240, y + 40, col_black);
    text_at(x + 13, y + 31, exact ? col_white : col_grey, text.c_str());
    Show_Swapscreen();

    int key = gui_wait_key();
    int c = character(key);
    if (first && printable(c)) text.clear();
    first = false;
    if (printable(c)) {
      if (static_cast<int>(text.size()) < n) text += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      continue;
    }
    int s = scancode(key);
    if (s == KEY_BACKSPACE) {
      if (!text.empty()) text.pop_back();
    } else if (s == KEY_DOWN) {
      if (j < count - 1) text = list[j + 1];
    } else if (s == KEY_UP) {
      if (j > 0) text = list[j - 1];
    } else if (s == KEY_PGDN) {
      // The test keeps j + rows inside the list. With 25 names and 10 rows, page down goes from 14
      // to 24 and does nothing from 15.
      if (j < count - rows) text = list[j + rows];
    } else if (s == KEY_PGUP) {
      if (j > 0) text = list[j > rows ? j - rows : 0];
    } else if (s == KEY_END) {
      text = list[count - 1];
    } else if (s == KEY_HOME) {
      text = list[0];
    } else if (s == KEY_TAB) {
      // TAB completes the text to the entry at the top of the shown rows.
      text = list[j];
    } else if (c == CH_ENTER) {
      // ENTER is ignored until the text names an entry, so the result is a name from the list or,
      // after ESC, empty.
      if (exact) {
        text = list[j];
        break;
      }
    } else if (s == KEY_ESC) {
      text.clear();
      break;
    }
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
}

void input_name(int x, int y, const char *title, int size, char *buffer) {
  edit_line(x, y, title, size, buffer, true);
}

void input_text(int x, int y, const char *title, int size, char *buffer) {
  edit_line(x, y, title, size, buffer, false);
}

int confirm(int x, int y, const char *title, const char *second) {
  DialogFrame frame;
  int prompt = message_box(&x, &y, 46, title, second);
  text_at(x + 10, prompt, col_white, "Press Y to confirm, or any other key to cancel");
  Show_Swapscreen();
  int c;
  do {
    // Keys typed ahead are dropped before each wait, so that an old Y cannot answer the question.
    gui_flush_keys();
    c = character(gui_wait_key());
  } while (c == CH_IGNORED);
  return c == 'Y' || c == 'y';
}

int alert(int x, int y, const char *title, const char *second) {
  DialogFrame frame;
  int prompt = message_box(&x, &y, 30, title, second);
  text_at(x + 10, prompt, col_yellow, "Press any key to continue...");
  Show_Swapscreen();
  return character(gui_wait_key()) == CH_ESC ? 0 : 1;
}

int edit_number(int x, int y, int *value, int minimum, int maximum) {
  draw_field_box(x, y, x + 121, y + 13);
  bool negative = *value < 0;
  // The magnitude of INT_MIN does not fit an int.
  long long magnitude = negative ? -static_cast<long long>(*value) : *value;
  bool first = true;
  for (;;) {
    long long v = negative ? -magnitude : magnitude;
    rectfill(swapscreen, x + 1, y + 1, x + 120, y + 12, col_black);
    // Grey shows a number out of range, which ENTER will not accept.
    set_colour(v >= minimum && v <= maximum ? col_white : col_grey);
    if (negative)
      gui_printf(x + 3, y + 3, "-%lld", magnitude);
    else
      gui_printf(x + 3, y + 3, "%lld", magnitude);
    Show_Swapscreen();
    int key = gui_wait_key();
    int c = character(key);
    int s = scancode(key);
    // The first typed character starts a new number. Over an old 12, "-" then "5" gives -5,
    // because the sign is reset here and turned negative below.
    if (first && c > 32) {
      magnitude = 0;
      negative = false;
    }
    first = false;
    v = negative ? -magnitude : magnitude;
    if (c >= '0' && c <= '9') {
      // Stops further digits before the number outgrows an int: 214748363 followed by 9 gives
      // 2147483639, while 214748364 takes no more.
      if (magnitude <= 214748363) magnitude = magnitude * 10 + (c - '0');
    } else if (c == CH_BACKSPACE) {
      // At zero there is no digit left to remove, so backspace takes away the minus sign.
      if (magnitude > 0)
        magnitude /= 10;
      else
        negative = false;
    } else if (c == '-') {
      negative = !negative;
    } else if (c == CH_ENTER) {
      if (v >= minimum && v <= maximum) {
        *value = static_cast<int>(v);
        return key;
      }
    } else if (c == CH_ESC) {
      *value = NUMBER_CANCELLED;
      return key;
    } else if (c == CH_TAB || s == KEY_UP || s == KEY_DOWN || s == KEY_LEFT || s == KEY_RIGHT) {
      *value = static_cast<int>(v);
      return key;
    }
  }
}

int input_number(int x, int y, int minimum, int maximum, int value) {
  DialogFrame frame;
  char title[64];
  snprintf(title, sizeof title, "Enter a number (%d-%d):", minimum, maximum);
  int length = static_cast<int>(strlen(title));
  int width = 8 * length + 25;
  place(&x, &y, width, 55);
  draw_raised_box(x, y, x + width, y + 55);
  text_at(x + 10, y + 8, col_white, title);
  int number = value;
  // Only ENTER and ESC end the dialog. After TAB or an arrow the field starts again with the
  // number typed so far.
  for (;;) {
    int c = character(edit_number(x + 10, y + 28, &number, minimum, maximum));
    Show_Swapscreen();
    if (c == CH_ENTER || c == CH_ESC) break;
  }
  // ESC leaves NUMBER_CANCELLED in number, which is turned back into the caller's value here.
  return number == NUMBER_CANCELLED ? value : number;
}
