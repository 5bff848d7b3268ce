// The six sub-pages of the Characters page. Each replaces the whole screen
// (no menu bar); ESC goes back to the Characters page, which is rebuilt
// because a sub-page shows no tab.
#include <allegro.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "editor/characters.h"
#include "editor/editor.h"
#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/gui/igui.h"
#include "kernel/object.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "orvalib/strlib.h"

namespace {

// ---- what every sub-page shares ----

void back_to_page(void) {
  // The wait comes first, so the click that ended the sub-page is over before the Characters page
  // puts its own widgets under the pointer.
  wait_mouse_release();
  characters_page();
}

// The page functions call this before they add text or widgets, because it clears the screen and
// draws the panel they sit on. ESC leaves straight away, so on the flag pages it discards the
// changes just as Abandon does.
void open_sub_page(int x1, int y1, int x2, int y2) {
  current_page = 0;
  gui_clear();
  add_hotkey(KEY_ESC, characters_page);
  add_hotkey(KEY_F10, menu_screenshot);
  draw_panel(0, 0, 640, 480);
  draw_raised_box(x1, y1, x2, y2);
}

// A template that lost its slot shows nothing to edit.
OBJECT *edited(void) { return shown_character(); }

// ---- the two flag pages ----

struct TOGGLE {
  int x, y;
  // The text shown while the bit is 0, then the text shown while it is 1. Both are padded to one
  // length, so either covers the other when the toggle is redrawn.
  const char *clear, *set;
  uint32_t flag;
};

// Rows are matched to toggle_copy by position. The second text goes with a set bit even where that
// bit means a denial: a set IS_SPIKEPROOF reads "Won't set off triggers".
constexpr TOGGLE object_toggles[] = {
    {64, 136, "Not solid    ", "Is solid     ", IS_SOLID},
    {64, 168, "Not fragile  ", "Is fragile   ", IS_FRAGILE},
    {64, 200, "Visible      ", "Invisible    ", IS_INVISIBLE},
    {64, 232, "Can be moved ", "Immovable    ", IS_FIXED},
    {64, 264, "Not container", "Container    ", IS_CONTAINER},
    {64, 296, "Opaque       ", "Translucent  ", IS_TRANSLUCENT},
    {192, 136, "Will set off triggers ", "Won't set off triggers", IS_SPIKEPROOF},
    {192, 168, "Doesn't block light   ", "Blocks light          ", DOES_BLOCKLIGHT},
    {192, 200, "Not a table-top       ", "Is a table-top        ", IS_TABLETOP},
    {192, 232, "Overlay just above    ", "Overlay on top        ", IS_OVERLAY},
    {192, 264, "Is not a person       ", "Is a person           ", IS_PERSON},
    {192, 296, "Always only one object", "Can be a pile of objs ", IS_QUANTITY},
    {400, 136, "Cannot be wielded ", "Can be wielded    ", CAN_WIELD},
    {400, 168, "Cannot float      ", "Can float (ship)  ", IS_BOAT},
    {400, 200, "Fully visible     ", "Just a shadow     ", IS_SHADOW},
    {400, 232, "Is not a door     ", "Is a door (opens) ", CAN_OPEN},
};

constexpr TOGGLE npc_toggles[] = {
    {64, 136, "Male         ", "Female       ", IS_FEMALE},
    {64, 168, "Name unknown ", "Name is known", KNOW_NAME},
    {64, 200, "Not the Hero ", "Is the Hero  ", IS_HERO},
    {64, 232, "Can Eat+Drink", "Can't Eat/Dri", CANT_EAT},
    {64, 264, "Shuts doors  ", "Not shut door", NOT_CLOSE_DOOR},
    {64, 296, "Not a symlink", "Link to a NPC", IS_SYMLINK},
};

// Must be at least the length of the longer toggle table, since toggle_page fills toggle_copy
// without checking. The object table has 16 rows and uses it up completely.
constexpr int MAX_TOGGLES = 16;
// Working copy of the bits, 0 or 1 per row. The widgets hold pointers into it, so it has to
// outlive toggle_page, and the character itself stays unchanged until Finish runs apply_toggles.
int toggle_copy[MAX_TOGGLES];

// The bits of the flag word the page edits.
uint32_t *object_flags(void) {
  OBJECT *t = edited();
  return t ? &t->flags : nullptr;
}
uint32_t *npc_flags(void) {
  OBJECT *t = edited();
  return t ? &t->stats->npcflags : nullptr;
}

// Changes just the bits named in the table and leaves the rest of the word alone. With
// toggle_copy[3] at 0, for example, the object table's fourth row clears IS_FIXED and touches
// nothing else. A null word, meaning there is no character to edit, is skipped.
void apply_toggles(const TOGGLE *toggles, int count, uint32_t *flags) {
  if (!flags) return;
  for (int k = 0; k < count; k++) {
    if (toggle_copy[k])
      *flags |= toggles[k].flag;
    else
      *flags &= ~toggles[k].flag;
  }
}

void toggle_page(const TOGGLE *toggles, int count, uint32_t *flags, GUI_ACTION finish) {
  open_sub_page(32, 112, 608, 368);
  for (int k = 0; k < count; k++) {
    // Reduces the masked bit to 0 or 1, whatever its position in the word: a mask of 0x40 that is
    // set gives 1, not 64. Without a character the toggles start at 0.
    toggle_copy[k] = flags && (*flags & toggles[k].flag) ? 1 : 0;
    // The action just waits for the button. It flips nothing itself: the widget is given the
    // address of its copy for that.
    int w = add_toggle(toggles[k].x, toggles[k].y, toggles[k].clear, wait_mouse_release, nullptr, nullptr,
                       &toggle_copy[k]);
    set_widget_alt_text(w, toggles[k].set);
  }
  add_push_button(256, 328, "Finish", finish, nullptr, nullptr);
  add_push_button(320, 328, "Abandon", back_to_page, nullptr, nullptr);
}

// The flag word is looked up again here instead of being remembered from when the page opened, so
// a character that is gone by now gives null and nothing is written.
void finish_flags(void) {
  apply_toggles(object_toggles, static_cast<int>(std::size(object_toggles)), object_flags());
  back_to_page();
}

void finish_npc_flags(void) {
  apply_toggles(npc_toggles, static_cast<int>(std::size(npc_toggles)), npc_flags());
  back_to_page();
}

// ---- statistics ----

struct STAT_FIELD {
  const char *label;
  int label_x, label_y, field_x, field_y;
  // Chooses between the character's maxstats and its stats. The member pointer below is the same
  // for both, so Health and Max Health differ in this flag and not in the member.
  bool maximum;
  int STATS::*value;
  // Lowest number the input box accepts for this row. The upper limit is 2147483647 for the whole
  // table.
  int minimum;
};

constexpr STAT_FIELD stat_fields[] = {
    {"Health", 48, 160, 128, 152, false, &STATS::hp, 0},
    {"Dexterity", 48, 192, 128, 184, false, &STATS::dex, 0},
    {"Strength", 48, 224, 128, 216, false, &STATS::str, 0},
    {"Intellig.", 48, 256, 128, 248, false, &STATS::intel, 0},
    {"Weight", 232, 160, 320, 152, false, &STATS::weight, -1},
    {"Damage", 232, 192, 320, 184, false, &STATS::damage, -2147483647},
    {"Max Health", 48, 320, 128, 312, true, &STATS::hp, 0},
    {"Max Str.", 232, 320, 320, 312, true, &STATS::str, 0},
    {"Max Dext.", 48, 352, 128, 344, true, &STATS::dex, 0},
    {"Max Intel.", 232, 352, 320, 344, true, &STATS::intel, 0},
};
constexpr int STAT_COUNT = static_cast<int>(std::size(stat_fields));
// "%-10d" of the widest value, -2147483647, takes 11 letters.
constexpr int NUMBER_WIDTH = 11;

// Text buffers handed to the fields, with one extra byte for the terminator. Row k of stat_fields,
// stat_text and stat_widget belong together.
char stat_text[STAT_COUNT][NUMBER_WIDTH + 1];
int stat_widget[STAT_COUNT];

// Returns the address of the number behind row k, so one function serves both reading and writing.
// Row 0 gives stats->hp and row 6 gives maxstats->hp. The result is null when no character is
// shown, and callers test for that.
int *stat_value(int k) {
  OBJECT *t = edited();
  if (!t) return nullptr;
  return &((stat_fields[k].maximum ? t->maxstats : t->stats)->*stat_fields[k].value);
}

// Formats first, then pads or cuts to exactly width letters, so a shorter number wipes out a
// longer one. 42 with "%-10d" and width 11 becomes "42" and nine blanks. The buffer needs width +
// 1 bytes.
void show_number(char *buffer, int width, const char *format, int value) {
  char number[16];
  snprintf(number, sizeof number, format, value);
  snprintf(buffer, static_cast<size_t>(width) + 1, "%-*.*s", width, width, number);
}

void redraw_stats(void) {
  for (int k = 0; k < STAT_COUNT; k++) {
    int *v = stat_value(k);
    show_number(stat_text[k], NUMBER_WIDTH, "%-10d", v ? *v : 0);
    set_widget_text(stat_widget[k], stat_text[k]);
  }
}

// A GUI action takes no arguments, so the row number is baked into the function as a template
// parameter. After the input the whole page is redrawn from the character.
template <int K>
void edit_stat(void) {
  int *v = stat_value(K);
  if (v) *v = input_number(-1, -1, stat_fields[K].minimum, 2147483647, *v);
  redraw_stats();
}

// Turns a row number known at run time into the matching instance. The sequence 0 to STAT_COUNT -
// 1 expands into a table edit_stat<0>, edit_stat<1> and so on, from which k picks one. k must lie
// inside the sequence.
template <int... K>
constexpr GUI_ACTION stat_action(int k, std::integer_sequence<int, K...>) {
  constexpr GUI_ACTION actions[] = {edit_stat<K>...};
  return actions[k];
}

// ---- the two event pages ----

struct EVENT_FIELD {
  const char *label;
  int y;
  char (FUNCS::*name)[FUNCS_NAME_SIZE];  // null: the initial behaviour
  // The index of the function in pefunc_table, or -1 when the event has none. It is this number,
  // not the text, that tells whether the event is set.
  int FUNCS::*cache;
};

constexpr EVENT_FIELD first_events[] = {
    {"Initial behaviour:", 160, nullptr, nullptr},
    {"When used:", 192, &FUNCS::use_name, &FUNCS::ucache},
    {"When killed:", 224, &FUNCS::kill_name, &FUNCS::kcache},
    {"When looked at:", 256, &FUNCS::look_name, &FUNCS::lcache},
    {"When stood on:", 288, &FUNCS::stand_name, &FUNCS::scache},
    {"When hurt:", 320, &FUNCS::hurt_name, &FUNCS::hcache},
    {"When created:", 352, &FUNCS::init_name, &FUNCS::icache},
};
constexpr EVENT_FIELD wield_event = {"When wielded:", 160, &FUNCS::wield_name, &FUNCS::wcache};
// Sizes the arrays shared by both event pages. The second page shows one event, so it needs less
// than the first.
constexpr int EVENT_COUNT = static_cast<int>(std::size(first_events));
// A conversation file name can be long; its field stops before the buttons.
constexpr int EVENT_WIDTH = 32;

char event_text[EVENT_COUNT][EVENT_WIDTH + 1];
int event_widget[EVENT_COUNT];
// Maps a row on the screen to its event for the page that is open. The same action edit_event_k<0>
// therefore edits the initial behaviour on the first page and the wield event on the second.
const EVENT_FIELD *shown_events[EVENT_COUNT];
int shown_event_count = 0;
// Stays -1 on a page without a speech field, which makes redraw_events leave that field out.
int talk_widget = -1;
char talk_text[EVENT_WIDTH + 1];

// An index below 0, past the table or at an entry without a name shows as "-".
const char *pe_name(int n) { return n >= 0 && n < pefunc_count && pefunc_table[n].name ? pefunc_table[n].name : "-"; }

// The cache is tested before the name is used, because removing a function sets the cache to -1
// and leaves the old name in its buffer.
const char *event_shown(const OBJECT &t, const EVENT_FIELD &e) {
  if (!e.name) return pe_name(t.activity);
  return t.funcs->*e.cache == -1 ? "-" : t.funcs->*e.name;
}

// Pads or cuts to 32 letters, so "-" is followed by 31 blanks that cover the previous text. A
// longer name is cut on the screen alone; the stored one keeps its length.
void show_text(char *buffer, const char *text) {
  snprintf(buffer, EVENT_WIDTH + 1, "%-*.*s", EVENT_WIDTH, EVENT_WIDTH, text);
}

void redraw_events(void) {
  const OBJECT *t = edited();
  for (int k = 0; k < shown_event_count; k++) {
    show_text(event_text[k], t ? event_shown(*t, *shown_events[k]) : "-");
    set_widget_text(event_widget[k], event_text[k]);
  }
  if (talk_widget >= 0) {
    // Two conditions must hold for a speech file to be shown: the cache is not -1 and the name is
    // not empty.
    const char *talk = t && t->funcs->tcache != -1 && t->funcs->talk_name[0] ? t->funcs->talk_name : "-";
    show_text(talk_text, talk);
    set_widget_text(talk_widget, talk_text);
  }
}

void edit_event(int k) {
  OBJECT *t = edited();
  // The actions exist for seven rows whichever page is open, so k is checked against the number of
  // rows now shown.
  if (!t || k >= shown_event_count) return;
  const EVENT_FIELD &e = *shown_events[k];
  if (!e.name) {
    // The initial behaviour is kept as an index without a name, so the length limit below does not
    // concern it.
    t->activity = choose_pe_function(pe_name(t->activity));
  } else {
    FUNCS &f = *t->funcs;
    int n = choose_pe_function(event_shown(*t, e));
    // The event names its function in a buffer of 31 letters; a cut name
    // would find nothing when the file is read again.
    if (n != -1 && strlen(pefunc_table[n].name) >= FUNCS_NAME_SIZE) {
      alert(-1, -1, "This function's name is too long for an event:", pefunc_table[n].name);
    } else {
      // Index and name are stored together to stay in step. For -1 the name is left alone, as
      // event_shown no longer looks at it.
      f.*e.cache = n;
      if (n != -1) snprintf(f.*e.name, FUNCS_NAME_SIZE, "%s", pefunc_table[n].name);
    }
  }
  redraw_events();
}

template <int K>
void edit_event_k(void) {
  edit_event(K);
}

template <int... K>
constexpr GUI_ACTION event_action(int k, std::integer_sequence<int, K...>) {
  constexpr GUI_ACTION actions[] = {edit_event_k<K>...};
  return actions[k];
}

// The selector works on a local copy that starts with the present name, so the character is not
// touched until a choice has been made.
void edit_talk(void) {
  OBJECT *t = edited();
  if (!t) return;
  FUNCS &f = *t->funcs;
  char chosen[FUNCS_TALK_SIZE];
  snprintf(chosen, sizeof chosen, "%s", f.talk_name);
  // The whole talk buffer: a name cut short would name another file.
  select_file(-1, -1, "Choose this character's speech file:", sizeof chosen, chosen);
  // A cancelled selector keeps the file the character has.
  if (chosen[0]) {
    snprintf(f.talk_name, FUNCS_TALK_SIZE, "%s", chosen);
    f.tcache = 1;
  }
  redraw_events();
}

// The right button takes the speech file away.
void clear_talk(void) {
  OBJECT *t = edited();
  if (!t) return;
  // Name and cache are both reset: redraw_events goes by the cache, and edit_talk offers the name
  // as its starting text.
  snprintf(t->funcs->talk_name, FUNCS_TALK_SIZE, "-");
  t->funcs->tcache = -1;
  redraw_events();
}

// Builds either event page. The row count and the events have to be recorded before redraw_events
// runs, and the widgets must exist by then because it addresses them by number.
void event_page(const EVENT_FIELD *events, int count, bool with_talk) {
  open_sub_page(32, 128, 608, 400);
  shown_event_count = count;
  // The number left by an earlier visit belongs to a widget of a page that has been replaced, so
  // it is dropped before the new fields are made.
  talk_widget = -1;
  for (int k = 0; k < count; k++) {
    shown_events[k] = &events[k];
    gui_text(48, events[k].y, events[k].label, col_white);
    // The field is created with 32 blanks, the same width as the texts show_text puts into it
    // later.
    memset(event_text[k], ' ', EVENT_WIDTH);
    event_text[k][EVENT_WIDTH] = '\0';
    event_widget[k] = add_text_field(224, events[k].y - 8, event_text[k],
                                     event_action(k, std::make_integer_sequence<int, EVENT_COUNT>{}), nullptr,
                                     nullptr);
  }
  if (with_talk) {
    gui_text(48, 352, "Speech File:", col_white);
    memset(talk_text, ' ', EVENT_WIDTH);
    talk_text[EVENT_WIDTH] = '\0';
    talk_widget = add_text_field(224, 344, talk_text, edit_talk, nullptr, clear_talk);
  }
  add_push_button(512, 152, "Finish", back_to_page, nullptr, nullptr);
  redraw_events();
}

// ---- size ----

int size_mode = 0;  // 0 horizontal (facing left or right), 1 vertical

struct AREA_FIELD {
  const char *label;
  bool active;
  // One byte, which is why edit_area accepts 0 to 255 and area_text needs three digits and a
  // terminator.
  uint8_t AREA::*value;
};

constexpr AREA_FIELD area_fields[] = {
    {"SOLID X offset:", false, &AREA::x},  {"SOLID Y offset:", false, &AREA::y},
    {"SOLID Width:", false, &AREA::w},     {"SOLID Height:", false, &AREA::h},
    {"ACTIVE X offset:", true, &AREA::x},  {"ACTIVE Y offset:", true, &AREA::y},
    {"ACTIVE Width:", true, &AREA::w},     {"ACTIVE Height:", true, &AREA::h},
};
constexpr int AREA_COUNT = static_cast<int>(std::size(area_fields));
char area_text[AREA_COUNT][4];
int area_widget[AREA_COUNT];
int horizontal_tab = -1, vertical_tab = -1;

// Returns a pointer into the character itself, so writing through it edits the template. size_mode
// picks the pair, which lets the same eight fields serve both directions.
AREA *area_of(OBJECT *t, bool active) {
  if (size_mode == 0) return active ? &t->active_h : &t->solid_h;
  return active ? &t->active_v : &t->solid_v;
}

// Composes the first frame and both outlines in work_bitmap and copies the result to the screen
// last. The picture faces right for the horizontal areas and down for the vertical ones; without a
// usable frame the outlines stand on plain blue.
void draw_size_preview(OBJECT *t) {
  if (!work_bitmap) return;
  clear_to_color(work_bitmap, col_blue);
  int sequence = t->dirseq[size_mode == 0 ? DIR_RIGHT : DIR_DOWN];
  if (sequence >= 0 && sequence < sequence_count) {
    const SEQUENCE &s = sequence_table[sequence];
    if (s.frames && s.frame_count > 0 && s.frames[0] && s.frames[0]->image)
      draw_rle_sprite(work_bitmap, s.frames[0]->image, 0, 0);
  }
  const AREA &solid = *area_of(t, false);
  const AREA &active = *area_of(t, true);
  // Areas count in units of 32 pixels: x = 1 and w = 2 give an outline that starts at pixel 32 and
  // is 64 wide.
  outline_clipped(32 * solid.x, 32 * solid.y, 32 * solid.w, 32 * solid.h, col_white, work_bitmap);
  // Drawn one pixel further in, so that both outlines can be seen when the areas are equal. The
  // same x = 1 and w = 2 start at 33 and are 62 wide.
  outline_clipped(32 * active.x + 1, 32 * active.y + 1, 32 * active.w - 2, 32 * active.h - 2, col_red,
                  work_bitmap);
  draw_sprite(swapscreen, work_bitmap, 64, 112);
}

// Brings the tabs, the eight numbers and the preview in line with size_mode. It needs both tabs
// and all the fields to have been added already.
void redraw_size(void) {
  OBJECT *t = edited();
  if (size_mode == 0) {
    press_widget(horizontal_tab);
    release_widget(vertical_tab);
  } else {
    press_widget(vertical_tab);
    release_widget(horizontal_tab);
  }
  for (int k = 0; k < AREA_COUNT; k++) {
    int v = t ? area_of(t, area_fields[k].active)->*area_fields[k].value : 0;
    show_number(area_text[k], 3, "%-3d", v);
    set_widget_text(area_widget[k], area_text[k]);
  }
  if (t) draw_size_preview(t);
}

template <int K>
void edit_area(void) {
  OBJECT *t = edited();
  if (t) {
    uint8_t &v = area_of(t, area_fields[K].active)->*area_fields[K].value;
    // The input range matches the byte, so the cast loses nothing.
    v = static_cast<uint8_t>(input_number(-1, -1, 0, 255, v));
  }
  redraw_size();
}

template <int... K>
constexpr GUI_ACTION area_action(int k, std::integer_sequence<int, K...>) {
  constexpr GUI_ACTION actions[] = {edit_area<K>...};
  return actions[k];
}

void edit_horizontal(void) {
  size_mode = 0;
  redraw_size();
}

void edit_vertical(void) {
  size_mode = 1;
  redraw_size();
}

// ---- pockets ----

char pocket_text[FUNCS_CONTAINS][FUNCS_NAME_SIZE];
int pocket_widget[FUNCS_CONTAINS];

void redraw_pockets(void) {
  const OBJECT *t = edited();
  for (int k = 0; k < FUNCS_CONTAINS; k++) {
    const char *item = t && t->funcs->contains[k][0] ? t->funcs->contains[k] : "-";
    snprintf(pocket_text[k], FUNCS_NAME_SIZE, "%-*.*s", FUNCS_NAME_SIZE - 1, FUNCS_NAME_SIZE - 1, item);
    set_widget_text(pocket_widget[k], pocket_text[k]);
  }
}

// A null answer leaves the pocket as it was. After a change the pockets are packed, so an item put
// in a later pocket moves up to the first free one, and the redraw shows it there.
template <int K>
void edit_pocket(void) {
  OBJECT *t = edited();
  if (t) {
    FUNCS &f = *t->funcs;
    const char *chosen = choose_character(f.contains[K]);
    if (chosen) {
      snprintf(f.contains[K], FUNCS_NAME_SIZE, "%s", chosen);
      pack_pockets(&f);
    }
  }
  redraw_pockets();
}

template <int... K>
constexpr GUI_ACTION pocket_action(int k, std::integer_sequence<int, K...>) {
  constexpr GUI_ACTION actions[] = {edit_pocket<K>...};
  return actions[k];
}

const char *const pocket_labels[FUNCS_CONTAINS] = {"1st item:", "2nd item:", "3rd item:", "4th item:",
                                                   "5th item:", "6th item:", "7th item:", "8th item:"};

}  // namespace

// Closes the gaps in place and keeps the order. With "a", nothing, "b", the first stays, the third
// is copied to the second, n ends at 2 and the remaining pockets are cleared.
void pack_pockets(FUNCS *f) {
  if (!f) return;
  int n = 0;
  for (int k = 0; k < FUNCS_CONTAINS; k++) {
    if (!f->contains[k][0]) continue;
    // n is at most k, so a copy lands on a pocket that has been read already. Equal numbers are
    // skipped because memcpy must not be given overlapping memory.
    if (k != n) memcpy(f->contains[n], f->contains[k], FUNCS_NAME_SIZE);
    n++;
  }
  // Without this, an item that moved up would also remain in its old pocket.
  for (int k = n; k < FUNCS_CONTAINS; k++) memset(f->contains[k], 0, FUNCS_NAME_SIZE);
  f->ncontains = n;
}

void flags_page(void) {
  toggle_page(object_toggles, static_cast<int>(std::size(object_toggles)), object_flags(), finish_flags);
}

void npc_flags_page(void) {
  toggle_page(npc_toggles, static_cast<int>(std::size(npc_toggles)), npc_flags(), finish_npc_flags);
}

void statistics_page(void) {
  open_sub_page(32, 128, 608, 384);
  for (int k = 0; k < STAT_COUNT; k++) {
    const STAT_FIELD &s = stat_fields[k];
    gui_text(s.label_x, s.label_y, s.label, col_white);
    memset(stat_text[k], ' ', NUMBER_WIDTH);
    stat_text[k][NUMBER_WIDTH] = '\0';
    stat_widget[k] = add_text_field(s.field_x, s.field_y, stat_text[k],
                                    stat_action(k, std::make_integer_sequence<int, STAT_COUNT>{}), nullptr, nullptr);
  }
  add_push_button(512, 152, "Finish", back_to_page, nullptr, nullptr);
  redraw_stats();
}

void actions_page(void) {
  event_page(first_events, EVENT_COUNT, false);
  // Added after event_page, which clears the screen at its start.
  add_push_button(512, 344, "Page 2", actions_page2, nullptr, nullptr);
}

void actions_page2(void) {
  // A single event is passed as an array of one, which frees the lower part of the page for the
  // speech file.
  event_page(&wield_event, 1, true);
  add_push_button(512, 344, "Page 1", actions_page, nullptr, nullptr);
}

void size_page(void) {
  open_sub_page(32, 64, 608, 400);
  // Set before the first redraw, so the page opens on the horizontal areas whichever tab was used
  // last.
  size_mode = 0;
  // The areas a template leaves unset are filled once, as the page opens:
  // an area the user clears then stays cleared.
  if (OBJECT *t = edited()) OB_DefaultAreas(t);
  horizontal_tab = add_page_tab(48, 80, "Edit Horizontal", edit_horizontal, nullptr, nullptr);
  vertical_tab = add_page_tab(192, 80, "Edit Vertical", edit_vertical, nullptr, nullptr);
  add_push_button(512, 80, "Finish", back_to_page, nullptr, nullptr);
  draw_well(62, 110, 260, 260);
  for (int k = 0; k < AREA_COUNT; k++) {
    int y = 128 + 32 * k;
    gui_text(384, y, area_fields[k].label, area_fields[k].active ? col_dark_red : col_white);
    strcpy(area_text[k], "   ");
    area_widget[k] = add_text_field(524, y - 8, area_text[k],
                                    area_action(k, std::make_integer_sequence<int, AREA_COUNT>{}), nullptr, nullptr);
  }
  redraw_size();
}

void pockets_page(void) {
  open_sub_page(32, 64, 608, 400);
  for (int k = 0; k < FUNCS_CONTAINS; k++) {
    gui_text(96, 104 + 32 * k, pocket_labels[k], col_white);
    memset(pocket_text[k], ' ', FUNCS_NAME_SIZE - 1);
    pocket_text[k][FUNCS_NAME_SIZE - 1] = '\0';
    pocket_widget[k] = add_text_field(176, 96 + 32 * k, pocket_text[k],
                                      pocket_action(k, std::make_integer_sequence<int, FUNCS_CONTAINS>{}), nullptr,
                                      nullptr);
  }
  add_push_button(512, 96, "Finish", back_to_page, nullptr, nullptr);
  redraw_pockets();
}
