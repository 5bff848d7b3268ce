/*
 * Keeps a page's widgets and hotkeys in two tables and turns mouse and key input into calls of
 * their actions. A page builder calls gui_clear and then the functions that add widgets, which go
 * through add_widget: it takes the lowest free slot, fills it and draws it. gui_poll samples the
 * pointer, runs the hotkeys for one waiting key, then hands the widget under a pressed button to
 * click, which redraws it and runs its action. Since an action may clear and refill the table,
 * widgets_rebuilt tells click whether its index still means the same widget.
 */
#include "editor/gui/igui.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "editor/gui/draw.h"
#include "editor/gui/input.h"
#include "kernel/console.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

WIDGET *widgets = nullptr;
int widget_capacity = 0;
unsigned char gui_running = 0;
unsigned char widgets_rebuilt = 0;
int current_page = 0;
int pointer_x = 100, pointer_y = 300, pointer_buttons = 0;

namespace {

struct HOTKEY {
  int scancode;  // 0: free
  GUI_ACTION action;
};
HOTKEY hotkeys[GUI_HOTKEYS];

// 254 tries of 50 ms each bound the wait for a release to about 12.7 seconds.
constexpr int RELEASE_TRIES = 254;
constexpr int RELEASE_REST_MS = 50;
// The pointer's hot spot lies 4 pixels inside its picture.
constexpr int POINTER_OFFSET = 4;
// The About tab is widget 0; the page tabs 1 to 9 carry their page numbers.
constexpr int ABOUT_PAGE = 10;

void read_pointer(void) {
  int x, y, b;
  gui_input.mouse(&x, &y, &b);
  pointer_x = x - POINTER_OFFSET;
  pointer_y = y - POINTER_OFFSET;
  pointer_buttons = b & 3;
}

// Guards the functions that take an index, so the -1 of a failed add is ignored there. An index in
// range may still name a free slot.
bool valid(int index) { return widgets && index >= 0 && index < widget_capacity; }

// Returns the slot's index, or -1 when the table is full. width and height count for hot areas
// only; the other kinds are sized from their text.
int add_widget(WIDGET_KIND kind, int x, int y, int width, int height, const char *text, GUI_ACTION left,
               GUI_ACTION both, GUI_ACTION right, int *target) {
  int index = find_free_widget();
  if (index < 0) return -1;
  WIDGET &w = widgets[index];
  w = WIDGET{};
  w.flags = WIDGET_IN_USE;
  w.kind = kind;
  w.x = x;
  w.y = y;
  size_t length = text ? strlen(text) : 0;
  if (kind == WIDGET_HOT_AREA) {
    w.width = width;
    w.height = height;
    w.flags |= WIDGET_NO_WAIT;
    w.state = WIDGET_HIDDEN;
  } else {
    // Eight pixels a letter plus a margin of 8: "Set Flags" has 9 letters, so it is 80 wide, and
    // placed at x 320 it ends at 400.
    w.width = 8 * static_cast<int>(length) + 8;
    w.height = 24;
    w.state = kind == WIDGET_PAGE_TAB ? WIDGET_IDLE_TAB : kind == WIDGET_TOGGLE ? WIDGET_HIDDEN : WIDGET_RAISED;
  }
  w.right = w.x + w.width;
  w.bottom = w.y + w.height;
  w.text = w.alt_text = text;
  w.text_length = static_cast<uint8_t>(length);
  w.left_action = left;
  w.both_action = both;
  w.right_action = right;
  w.toggle_target = target;
  draw_button(index);
  return index;
}

GUI_ACTION action_for(const WIDGET &w, int buttons) {
  switch (buttons) {
    case 1: return w.left_action;
    case 2: return w.right_action;
    case 3: return w.both_action;
    default: return nullptr;
  }
}

bool has_actions(const WIDGET &w) { return w.left_action || w.right_action || w.both_action; }

// A click belongs to one widget: the one drawn last under the pointer, so
// that where two overlap the one on top takes it. A toggle without any
// action flips for every button; one with actions only for the buttons it
// has an action for, which keeps what it edits in step with what it shows.
int widget_under_pointer(void) {
  for (int i = widget_capacity - 1; i >= 0; i--) {
    const WIDGET &w = widgets[i];
    if (!(w.flags & WIDGET_IN_USE)) continue;
    if (pointer_x < w.x || pointer_x > w.right || pointer_y < w.y || pointer_y > w.bottom) continue;
    bool plain_toggle = w.kind == WIDGET_TOGGLE && !has_actions(w);
    if (!plain_toggle && !action_for(w, pointer_buttons)) continue;
    return i;
  }
  return -1;
}

void dispatch_key(void) {
  int key = gui_input.read_key();
  if (!key) return;
  // A key of 0x0363 gives scancode 3; its character is ignored. A free slot has no action, so a
  // key with scancode 0 calls nothing there.
  int scancode = (key >> 8) & 0xFF;
  // Read afresh at each slot: an action may rebuild the table.
  for (int slot = 0; slot < GUI_HOTKEYS; slot++)
    if (hotkeys[slot].scancode == scancode && hotkeys[slot].action) hotkeys[slot].action();
}

void click(int index) {
  int buttons = pointer_buttons;
  WIDGET &w = widgets[index];
  if (w.kind == WIDGET_TOGGLE) {
    // Flipped before the action runs, so the action sees the new value.
    if (w.toggle_target) *w.toggle_target = *w.toggle_target ? 0 : 1;
  } else {
    w.state = WIDGET_PRESSED;
  }
  draw_button(index);
  Show_Swapscreen();
  // Hot areas skip the wait, so their action repeats on each poll while the button is held.
  if (!(w.flags & WIDGET_NO_WAIT)) wait_mouse_release();
  if (GUI_ACTION action = action_for(w, buttons)) action();
  // After a rebuild the index may belong to another widget, which must not be changed in this
  // one's place. Otherwise only push buttons spring back; a page tab stays pressed.
  if (!widgets_rebuilt) {
    if (widgets[index].kind == WIDGET_PUSH_BUTTON) widgets[index].state = WIDGET_RAISED;
    draw_button(index);
  }
}

// The tab of the page shown stays pressed (page 10 is the About tab, widget
// 0); pages without a tab, such as the character sub-pages, mark nothing.
void mark_current_tab(void) {
  int index = current_page == ABOUT_PAGE ? 0 : current_page;
  if (index < 0 || index > 9 || !valid(index)) return;
  WIDGET &w = widgets[index];
  if ((w.flags & WIDGET_IN_USE) && w.kind == WIDGET_PAGE_TAB) w.state = WIDGET_PRESSED;
}

}  // namespace

void gui_init(int capacity) {
  if (widget_capacity > 0 || capacity <= 0) return;
  screen_setup();
  make_gui_colours();
  widgets = static_cast<WIDGET *>(M_get(capacity, sizeof(WIDGET)));
  widget_capacity = capacity;
  gui_running = 1;
  pointer_x = 100;
  pointer_y = 300;
  if (mouse_driver) position_mouse(100, 300);
}

void gui_shutdown(void) {
  if (widget_capacity <= 0) return;
  screen_release();
  M_free(widgets);
  widgets = nullptr;
  widget_capacity = 0;
  gui_running = 0;
}

// Zeroed flags make every slot free again, so the next widgets are numbered from 0, which the
// fixed tab numbers rely on. Texts and toggle targets belong to their creators and are not freed.
void gui_clear(void) {
  if (widgets) memset(widgets, 0, sizeof(WIDGET) * static_cast<size_t>(widget_capacity));
  for (HOTKEY &h : hotkeys) h = HOTKEY{};
  widgets_rebuilt = 1;
}

// Takes the first free slot; with all 128 taken the key is dropped without notice. A scancode
// added twice runs both actions in slot order.
void add_hotkey(int scancode, GUI_ACTION action) {
  for (HOTKEY &h : hotkeys)
    if (h.scancode == 0) {
      h.scancode = scancode & 0xFF;
      h.action = action;
      return;
    }
}

int find_free_widget(void) {
  for (int i = 0; i < widget_capacity; i++)
    if (!(widgets[i].flags & WIDGET_IN_USE)) return i;
  return -1;
}

int add_push_button(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right) {
  return add_widget(WIDGET_PUSH_BUTTON, x, y, 0, 0, text, left, both, right, nullptr);
}

int add_page_tab(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right) {
  return add_widget(WIDGET_PAGE_TAB, x, y, 0, 0, text, left, both, right, nullptr);
}

int add_text_field(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right) {
  return add_widget(WIDGET_TEXT_FIELD, x, y, 0, 0, text, left, both, right, nullptr);
}

int add_toggle(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right, int *target) {
  return add_widget(WIDGET_TOGGLE, x, y, 0, 0, text, left, both, right, target);
}

int add_hot_area(int x, int y, int width, int height, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right) {
  return add_widget(WIDGET_HOT_AREA, x, y, width, height, nullptr, left, both, right, nullptr);
}

void set_widget_text(int index, const char *text) {
  if (!valid(index)) return;
  // Only the pointer is stored, and the box keeps the size it got at creation, so a longer text
  // does not widen it.
  widgets[index].text = text;
  draw_button(index);
}

void set_widget_alt_text(int index, const char *text) {
  if (!valid(index)) return;
  widgets[index].alt_text = text;
  draw_button(index);
}

void press_widget(int index) {
  if (!valid(index)) return;
  widgets[index].state = WIDGET_PRESSED;
  draw_button(index);
}

void release_widget(int index) {
  if (!valid(index)) return;
  widgets[index].state = WIDGET_RAISED;
  draw_button(index);
}

void draw_button(int index) {
  if (!valid(index)) return;
  const WIDGET &w = widgets[index];
  const char *text = w.text ? w.text : "";
  const char *alt = w.alt_text ? w.alt_text : "";
  switch (w.kind) {
    case WIDGET_PUSH_BUTTON:
    case WIDGET_PAGE_TAB:
      if (w.state == WIDGET_RAISED || w.state == WIDGET_IDLE_TAB) {
        draw_raised_box(w.x, w.y, w.right, w.bottom);
        set_colour(col_black);
        gui_printf(w.x + 4, w.y + 8, "%s", text);
      } else if (w.state == WIDGET_PRESSED) {
        draw_sunken_box(w.x, w.y, w.right, w.bottom);
        set_colour(col_black);
        // Two pixels further right and down than the raised text, so the label seems to move with
        // the press.
        gui_printf(w.x + 6, w.y + 10, "%s", alt);
      }
      break;
    case WIDGET_TOGGLE:
      draw_field_box(w.x, w.y, w.right, w.bottom);
      if (!w.toggle_target) Panic("draw_button: Toggle Button has a NULL toggle pointer!", text);
      set_colour(col_white);
      gui_printf(w.x + 4, w.y + 8, "%s", *w.toggle_target ? alt : text);
      break;
    case WIDGET_TEXT_FIELD:
      draw_field_box(w.x, w.y, w.right, w.bottom);
      set_colour(col_white);
      gui_printf(w.x + 4, w.y + 8, "%s", text);
      break;
    default:
      break;
  }
  // The drawing colour is white after each call with a valid index, whatever it was before;
  // gui_text, by contrast, restores it.
  set_colour(col_white);
}

void draw_panel(int x, int y, int width, int height) { draw_raised_box(x, y, x + width, y + height); }
void draw_well(int x, int y, int width, int height) { draw_field_box(x, y, x + width, y + height); }

void gui_text(int x, int y, const char *text, int colour) {
  int previous = get_colour();
  set_colour(colour);
  gui_printf(x, y, "%s", text);
  set_colour(previous);
}

int compare_names(const void *a, const void *b) {
  return stricmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

// Samples at least once and rests after each sample, so even a button already up costs 50 ms. When
// the tries run out it logs the state and returns, and click goes on to the action.
void wait_mouse_release(void) {
  int x, y, buttons = 0;
  int tries = 0;
  do {
    gui_input.mouse(&x, &y, &buttons);
    buttons &= 3;
    gui_input.rest(RELEASE_REST_MS);
    tries++;
  } while (buttons != 0 && tries < RELEASE_TRIES);
  if (buttons != 0) {
    printf("KAV GUI: Timed out waiting for mouse to respond (gui/igui line %d)\n", 515);
    printf("Mouse says %d\n", buttons);
    fflush(stdout);
  }
}

void gui_poll(void) {
  read_pointer();
  dispatch_key();
  // Cleared after the hotkeys, so that a page rebuilt by a key is not taken for one rebuilt by the
  // click that follows in this poll.
  widgets_rebuilt = 0;
  Show_Swapscreen();
  if (pointer_buttons && gui_running && widgets) {
    int hit = widget_under_pointer();
    if (hit >= 0) click(hit);
  }
  mark_current_tab();
  Show_Swapscreen();
}
