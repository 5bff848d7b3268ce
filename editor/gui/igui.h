// The editor's widget toolkit: a fixed array of widgets of five kinds, a
// table of hotkeys, and a poll that the main loop calls over and over. A
// page is built by clearing the toolkit and creating its widgets; an action
// may rebuild the whole page.
#pragma once
#include <cstdint>

typedef void (*GUI_ACTION)(void);

enum WIDGET_KIND : uint8_t {
  WIDGET_PUSH_BUTTON = 0,
  WIDGET_PAGE_TAB = 1,
  WIDGET_HOT_AREA = 3,
  WIDGET_TOGGLE = 5,
  WIDGET_TEXT_FIELD = 6,
};

// WIDGET::flags
#define WIDGET_IN_USE 0x01
#define WIDGET_NO_WAIT 0x02  // no wait for the mouse release after a click

// WIDGET::state
#define WIDGET_HIDDEN 0
#define WIDGET_RAISED 1
#define WIDGET_PRESSED 2
#define WIDGET_IDLE_TAB 3

struct WIDGET {
  int x, y;
  int width, height;
  int right, bottom;  // x + width, y + height; both edges belong to it
  uint8_t flags;
  uint8_t kind;
  uint8_t state;
  int *toggle_target;
  GUI_ACTION left_action;   // button state 1
  GUI_ACTION right_action;  // button state 2
  GUI_ACTION both_action;   // button state 3
  const char *text;         // not copied: the creator keeps it alive
  const char *alt_text;     // shown pressed, or by a toggle whose target is set
  uint8_t text_length;
};

#define GUI_HOTKEYS 128

extern WIDGET *widgets;
extern int widget_capacity;  // 0: not started
extern unsigned char gui_running;
// Set by gui_clear, cleared at the start of every poll.
extern unsigned char widgets_rebuilt;
// The page shown, set by the page builders: 1 to 9 the tabs' pages, 10 the
// About page, 0 a page without a tab.
extern int current_page;
// The pointer position of the hit tests (the mouse less 4 in each axis) and
// the button state read with it.
extern int pointer_x, pointer_y, pointer_buttons;

void gui_init(int capacity);
void gui_shutdown(void);
void gui_clear(void);
void add_hotkey(int scancode, GUI_ACTION action);
int find_free_widget(void);
int add_push_button(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right);
int add_page_tab(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right);
int add_text_field(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right);
int add_toggle(int x, int y, const char *text, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right, int *target);
int add_hot_area(int x, int y, int width, int height, GUI_ACTION left, GUI_ACTION both, GUI_ACTION right);
void set_widget_text(int index, const char *text);
void set_widget_alt_text(int index, const char *text);
void press_widget(int index);
void release_widget(int index);
void draw_button(int index);
void draw_panel(int x, int y, int width, int height);
void draw_well(int x, int y, int width, int height);
void gui_text(int x, int y, const char *text, int colour);
// For qsort over arrays of char pointers: case-insensitive.
int compare_names(const void *a, const void *b);
void wait_mouse_release(void);
void gui_poll(void);
