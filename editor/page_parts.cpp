/*
 * Supplies the building blocks that editor pages share: owned text fields, checked picture
 * loading, a name picker, a complete name-and-file page, and a scrolling strip of pictures. The
 * name-and-file functions know their table just through the NAME_FILE_PAGE they are given, and act
 * on the entry its selected pointer names. A page must call name_file_widgets before anything that
 * redraws, because the two caption fields are kept here and shared by whichever page is open.
 * Edits change the table first and then call the page's redraw. The strip likewise keeps no state,
 * but reads and writes its caller's first and selected numbers.
 */
#include "editor/page_parts.h"

#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/filelist.h"
#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/picture_check.h"
#include "kernel/datafile.h"
#include "kernel/loaders.h"
#include "kernel/rescomp.h"
#include "kernel/screen.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

const char toggle_clear[] = "   ";
const char toggle_set[] = " X ";

// Writes exactly width letters and a terminator, so the caption needs width + 1 bytes. "abc" with
// width 5 becomes "abc" and two blanks; a null text gives blanks throughout.
void pad_caption(char *caption, int width, const char *text) {
  int n = 0;
  for (; text && text[n] && n < width; n++) caption[n] = text[n];
  for (; n < width; n++) caption[n] = ' ';
  caption[width] = '\0';
}

// The size is a minimum that grows to fit the text: 64 for "NONE" leaves room for later edits,
// while 40 letters with size 32 get 41 bytes. The terminator is not copied, so it depends on M_get
// returning zeroed memory.
char *new_text(int size, const char *text) {
  int length = text ? static_cast<int>(strlen(text)) : 0;
  if (size < length + 1) size = length + 1;
  char *buffer = static_cast<char *>(M_get(size, 1));
  if (text) memcpy(buffer, text, static_cast<size_t>(length));
  return buffer;
}

// Overwrites in place when the text is owned and the value fits in room. The real size of the
// buffer is not known here, so an owned field must have been allocated with at least room bytes.
void store_text(char **field, const char *value, int room) {
  // A string read from the file may still be the file's own bytes.
  if (*field && resource_owned(*field) && static_cast<int>(strlen(value)) < room) {
    strcpy(*field, value);
    return;
  }
  // The copy is made before the old text is dropped, so value may point into that old text.
  char *buffer = new_text(room, value);
  drop_text(field);
  *field = buffer;
}

// Bytes that still belong to the loaded file are not freed, just forgotten. The null left behind
// is what marks a slot as free in first_free_slot.
void drop_text(char **field) {
  if (*field && resource_owned(*field)) M_free(*field);
  *field = nullptr;
}

void lower_case(char *text) {
  // The cast matters: tolower is undefined for negative values, which letters above 127 can be
  // where char is signed.
  for (; *text; text++) *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

void upper_case(char *text) {
  for (; *text; text++) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

// True when the answer is neither empty nor unchanged. The comparison uses the text as it was
// offered, already cut to size, so confirming a name that was too long does not count as a change.
bool ask_new_name(const char *title, const char *current, char *name, int size) {
  snprintf(name, static_cast<size_t>(size), "%s", current ? current : "");
  std::string shown = name;
  input_name(-1, -1, title, size, name);
  return name[0] && shown != name;
}

// The file is located and checked before it is loaded, and failure at any of these steps ends in
// the same alert and a null result. The caller owns the bitmap and has to destroy it.
BITMAP *read_picture_or_alert(const char *file, bool lightmap) {
  char path[LOADFILE_MAX];
  BITMAP *picture = nullptr;
  if (file && loadfile(file, path) && picture_file_loads(path, lightmap))
    picture = lightmap ? load_cel_lightmap(path) : load_image(path);
  if (!picture) alert(-1, -1, "Error loading file", file ? file : "");
  return picture;
}

bool picture_readable(const char *file, bool lightmap) {
  BITMAP *picture = read_picture_or_alert(file, lightmap);
  if (picture) destroy_bitmap(picture);
  return picture != nullptr;
}

// ---- the picker ----

bool same_name(const char *a, const char *b) { return stricmp(a, b) == 0; }

// Takes the list by value because it sorts it. The "-" is inserted after sorting, so it stays on
// top whatever the names are.
std::string pick_name(const char *title, std::vector<const char *> names, bool with_none, const char *preset) {
  qsort(names.data(), names.size(), sizeof(const char *), compare_names);
  if (with_none) names.insert(names.begin(), "-");
  if (names.empty()) {
    char none[1];
    choose_from_list(-1, -1, title, -1, nullptr, 5, none);
    return "";
  }
  // The dialog writes the chosen name into the buffer, so it is sized for the longest candidate or
  // the preset: 12 letters give 13 bytes.
  size_t room = strlen(preset ? preset : "");
  for (const char *n : names) room = std::max(room, strlen(n));
  std::vector<char> buffer(room + 1, '\0');
  if (preset) strcpy(buffer.data(), preset);
  // The dialog takes the last index, not the count: three names pass 2, and the empty list above
  // passes -1.
  choose_from_list(-1, -1, title, static_cast<int>(names.size()) - 1, const_cast<char **>(names.data()), 5,
                   buffer.data());
  return buffer.data();
}

std::string pick_file(const char *title, const FILE_LIST &list, const char *preset) {
  std::vector<const char *> names(list.names, list.names + list.count);
  return pick_name(title, names, false, preset);
}

// ---- the name-and-file page ----

namespace {

char name_caption[33];
char file_caption[33];
const char blank_caption[] = "                                ";
int name_field = -1, file_field = -1;

// A slot is free when it has no name. Gaps left by deletions are found before the end of the
// table, so they are used again first.
int first_free_slot(const NAME_FILE_PAGE &page) {
  for (int i = 0; i < page.capacity(); i++)
    if (!*page.name(i)) return i;
  return -1;
}

bool has_entry(const NAME_FILE_PAGE &page, int i) {
  return i >= 0 && i < page.capacity() && *page.name(i) && *page.file(i);
}

}  // namespace

void name_file_widgets(const NAME_FILE_PAGE &page) {
  entry_buttons(64, page.add_text, page.add, page.pick_text, page.pick, page.delete_text, page.remove);
  draw_sunken_box(300, 56, 620, 460);
  gui_text(320, 64, page.name_label, col_white);
  gui_text(320, 112, page.file_label, col_white);
  name_field = add_text_field(320, 80, blank_caption, page.rename, nullptr, nullptr);
  file_field = add_text_field(320, 128, blank_caption, page.choose_file, nullptr, nullptr);
  add_hotkey(KEY_N, page.rename);
  add_hotkey(KEY_F, page.choose_file);
}

// Texts are cut at 32 letters to fit. Both captions start empty, which is what shows when the
// selected entry lacks a name or a file.
void name_file_captions(const NAME_FILE_PAGE &page) {
  name_caption[0] = file_caption[0] = '\0';
  int i = *page.selected;
  if (has_entry(page, i)) {
    snprintf(name_caption, sizeof name_caption, "%s", *page.name(i));
    snprintf(file_caption, sizeof file_caption, "%s", *page.file(i));
  }
  set_widget_text(name_field, name_caption);
  set_widget_text(file_field, file_caption);
}

// Makes a complete entry called "NONE" before asking for anything, so cancelling either question
// still leaves one with a name and a file. It is selected first, because the two questions work on
// the selected entry.
void name_file_add(const NAME_FILE_PAGE &page) {
  int slot = page.capacity() > 0 ? first_free_slot(page) : -1;
  if (slot < 0) {
    alert(-1, -1, page.full_alert, page.full_detail);
    return;
  }
  drop_text(page.file(slot));
  *page.name(slot) = new_text(64, "NONE");
  *page.file(slot) = new_text(64, "NONE");
  // Filling a gap leaves the count alone; slot 5 with a count of 5 raises it to 6.
  if (slot >= *page.count) *page.count = slot + 1;
  *page.selected = slot;
  page.redraw();
  name_file_choose(page);
  name_file_rename(page);
}

void name_file_pick(const NAME_FILE_PAGE &page) {
  std::vector<const char *> names;
  for (int i = 0; i < page.capacity(); i++)
    if (has_entry(page, i)) names.push_back(*page.name(i));
  int current = *page.selected;
  const char *preset = has_entry(page, current) ? *page.name(current) : "";
  std::string chosen = pick_name(page.pick_title, names, false, preset);
  // An empty answer falls back to the present entry.
  if (chosen.empty()) chosen = preset;
  // The picker sorted the names, so its answer is matched by name and not by position. Case is
  // ignored, and of two entries with the same name the first is selected.
  for (int i = 0; i < page.capacity(); i++)
    if (has_entry(page, i) && stricmp(*page.name(i), chosen.c_str()) == 0) {
      *page.selected = i;
      page.redraw();
      return;
    }
  alert(-1, -1, "Oh Bugger!", nullptr);
}

// Removes the texts but moves nothing and keeps the count, so the numbers of the other entries
// stay valid and the slot becomes a gap. Entry 0 is refused.
void name_file_delete(const NAME_FILE_PAGE &page) {
  int i = *page.selected;
  if (i == 0) {
    alert(-1, -1, page.special_alert, page.special_detail);
    return;
  }
  if (i < 0 || i >= page.capacity() || !*page.name(i)) return;
  if (page.may_delete && !page.may_delete(i)) return;
  if (!confirm(-1, -1, page.delete_question, *page.name(i))) return;
  drop_text(page.name(i));
  drop_text(page.file(i));
  if (page.deleted) page.deleted(i);
  *page.selected = 0;
  page.redraw();
}

void name_file_rename(const NAME_FILE_PAGE &page) {
  int i = *page.selected;
  if (i < 0 || i >= page.capacity() || !*page.name(i)) return;
  char name[32];
  // An emptied name would make the entry unwritable: it keeps its name.
  if (ask_new_name(page.name_title, *page.name(i), name, sizeof name) && (!page.may_rename || page.may_rename(i, name)))
    store_text(page.name(i), name, 32);
  page.redraw();
}

void name_file_choose(const NAME_FILE_PAGE &page) {
  int i = *page.selected;
  if (i < 0 || i >= page.capacity() || !*page.name(i)) return;
  std::string chosen = pick_file(page.file_title, *page.files, *page.file(i) ? *page.file(i) : "");
  if (!chosen.empty()) {
    // Copied out before store_text, which may overwrite or free the old text. The file_chosen hook
    // runs with the new name in place, and if it answers false the old one is put back.
    std::string old = *page.file(i) ? *page.file(i) : "";
    store_text(page.file(i), chosen.c_str(), 64);
    if (page.file_chosen && !page.file_chosen(i)) store_text(page.file(i), old.c_str(), 64);
  }
  page.redraw();
}

// ---- rows of labels and fields ----

void entry_buttons(int y, const char *add_text, GUI_ACTION add, const char *pick_text, GUI_ACTION pick,
                   const char *delete_text, GUI_ACTION remove) {
  add_push_button(32, y, add_text, add, nullptr, nullptr);
  add_push_button(32, y + 32, pick_text, pick, nullptr, nullptr);
  add_push_button(32, y + 64, delete_text, remove, nullptr, nullptr);
  add_hotkey(KEY_A, add);
  add_hotkey(KEY_P, pick);
  add_hotkey(KEY_D, remove);
}

// The caption buffer comes from the row and needs width + 1 bytes. It is blanked before the field
// is made, and the widget's number goes back through r.field for later redraws.
void add_field_rows(std::span<const FIELD_ROW> rows, int label_colour) {
  for (const FIELD_ROW &r : rows) {
    if (r.label) gui_text(r.label_x, r.label_y, r.label, label_colour);
    pad_caption(r.caption, r.width, "");
    *r.field = add_text_field(r.field_x, r.field_y, r.caption, r.action, nullptr, nullptr);
  }
}

void add_field_row(const FIELD_ROW &row, int label_colour) { add_field_rows({&row, 1}, label_colour); }

void add_toggle_rows(std::span<const TOGGLE_ROW> rows) {
  for (const TOGGLE_ROW &r : rows) {
    gui_text(r.label_x, r.y + 8, r.label, col_white);
    *r.toggle = add_toggle(r.toggle_x, r.y, toggle_clear, r.action, nullptr, nullptr, r.copy);
    set_widget_alt_text(*r.toggle, toggle_set);
  }
}

// ---- the picture strip ----

void strip_widgets(GUI_ACTION select, GUI_ACTION back, GUI_ACTION on, GUI_ACTION back10, GUI_ACTION on10) {
  add_hot_area(32, 400, 576, 32, select, nullptr, nullptr);
  add_push_button(8, 410, "<", back, nullptr, nullptr);
  add_push_button(616, 410, ">", on, nullptr, nullptr);
  add_push_button(8, 440, "<<", back10, nullptr, nullptr);
  add_push_button(608, 440, ">>", on10, nullptr, nullptr);
}

// end() is one past the last entry: lowest 1 and end 5 give 4 pictures. An end below lowest counts
// as none.
int strip_shown(const PICTURE_STRIP &strip) {
  int entries = strip.end() - strip.lowest;
  return std::clamp(entries, 0, strip.most_shown);
}

namespace {
// The furthest the strip can scroll with its last place still filled: end 50 with 18 shown gives
// 32. It does not fall below lowest, which keeps the clamps that use it valid.
int last_first(const PICTURE_STRIP &strip) {
  return std::max(strip.lowest, strip.end() - strip_shown(strip));
}
}  // namespace

// The first entry is clamped again on each draw, because the table may have shrunk since the last
// one.
void strip_draw(const PICTURE_STRIP &strip) {
  *strip.first = std::clamp(*strip.first, strip.lowest, last_first(strip));
  draw_field_box(31, 399, 31 + 578, 399 + 34);
  int shown = strip_shown(strip);
  for (int k = 0; k < shown; k++) {
    int entry = *strip.first + k;
    int x = STRIP_X + STRIP_STEP * k;
    // A picture larger than its place is cut at it.
    set_clip_rect(swapscreen, x, STRIP_Y, x + 31, STRIP_Y + 31);
    strip.picture(entry, x, STRIP_Y);
    // The full clip is restored before the outline, which reaches one pixel past the picture's
    // place.
    set_clip_rect(swapscreen, 0, 0, swapscreen->w - 1, swapscreen->h - 1);
    if (entry == *strip.selected) rect(swapscreen, x, STRIP_Y, x + 32, STRIP_Y + 31, col_white);
  }
}

// Looks at the horizontal position alone, as the hot area has settled the vertical one. Returns 0
// and keeps the selection when the pointer is between pictures or past the last.
int strip_select(const PICTURE_STRIP &strip) {
  int shown = strip_shown(strip);
  for (int k = 0; k < shown; k++) {
    int left = STRIP_X + STRIP_STEP * k;
    if (pointer_x > left && pointer_x < left + 32) {
      *strip.selected = *strip.first + k;
      return 1;
    }
  }
  return 0;
}

// A step beyond either end stops there: from lowest + 5, a step of -10 ends at lowest. The caller
// has to redraw.
void strip_scroll(const PICTURE_STRIP &strip, int step) {
  *strip.first = std::clamp(*strip.first + step, strip.lowest, last_first(strip));
}

// Selects the entry at end() - 1, or lowest when the strip is empty.
void strip_select_last(const PICTURE_STRIP &strip) {
  *strip.selected = std::max(strip.lowest, strip.end() - 1);
  *strip.first = std::clamp(*strip.first, strip.lowest, last_first(strip));
  if (*strip.selected < *strip.first) *strip.first = *strip.selected;
}
