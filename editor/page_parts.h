// What several pages share: the picker over a list of names, the strings of
// entries, the name-and-file page (sprites, code, sound, music) and the
// picture strip (tiles, roof, light).
#pragma once
#include <span>
#include <string>
#include <vector>

#include "editor/gui/igui.h"

struct FILE_LIST;

// ---- texts ----

// The captions of a sequence or tile toggle.
extern const char toggle_clear[];  // "   "
extern const char toggle_set[];    // " X "

// Copies text into a caption buffer of width letters, padded with blanks.
void pad_caption(char *caption, int width, const char *text);
// A zeroed buffer of its own of at least size bytes holding text.
char *new_text(int size, const char *text);
// Puts value into an entry's string: in place when the old string is a
// buffer of the entry's own that holds at least room bytes, else in a new
// buffer of at least room bytes (the old one freed when it was the entry's).
void store_text(char **field, const char *value, int room);
// Frees an entry's own string and clears it.
void drop_text(char **field);
void lower_case(char *text);
void upper_case(char *text);
// input_name over a copy of current (cut to size - 1 letters). Returns true
// with a name in name when the answer is not empty and differs from the text
// shown: an answer that changes nothing never cuts a longer name.
bool ask_new_name(const char *title, const char *current, char *name, int size);

// A project picture read as the loaders read it (a lightmap as its 8-bit
// bitmap), for the caller to keep or destroy; null, after the alert "Error
// loading file", when it cannot be found or the loaders would refuse it
// (they end the program on such a file, which would lose every unsaved
// edit).
struct BITMAP;
BITMAP *read_picture_or_alert(const char *file, bool lightmap);
// Whether the picture can be read; the alert when not.
bool picture_readable(const char *file, bool lightmap);

// ---- the picker ----

// Names compared without regard to case.
bool same_name(const char *a, const char *b);

// choose_from_list (5 rows, centred) over the names, sorted, with "-" in
// front when with_none, the preset shown first. Returns the chosen text, or
// an empty one when the user cancelled.
std::string pick_name(const char *title, std::vector<const char *> names, bool with_none, const char *preset);
// The picker of an entry of a table with names: "-" and every named entry;
// the current name (or "-") preset. Returns 0 when the user cancelled, else
// 1 with the first entry of the chosen name (null for "-").
template <typename T>
int choose_named(const char *title, T *table, int capacity, const char *current, T **chosen) {
  std::vector<const char *> names;
  for (int i = 0; i < capacity; i++)
    if (table[i].name) names.push_back(table[i].name);
  std::string picked = pick_name(title, names, true, current ? current : "-");
  if (picked.empty()) return 0;
  *chosen = nullptr;
  for (int i = 0; i < capacity && picked != "-"; i++)
    if (table[i].name && same_name(table[i].name, picked.c_str())) {
      *chosen = &table[i];
      break;
    }
  return 1;
}
// The file chooser of the pages: a name of the list, or empty when
// cancelled (or the list is empty).
std::string pick_file(const char *title, const FILE_LIST &list, const char *preset);

// ---- the name-and-file page ----

struct NAME_FILE_PAGE {
  int number;  // the page's tab
  const char *add_text, *pick_text, *delete_text;
  const char *name_label, *file_label;
  const char *name_title, *file_title, *pick_title;
  const char *full_alert, *full_detail;
  const char *special_alert, *special_detail;
  const char *delete_question;
  const FILE_LIST *files;
  int *selected;
  int *count;                 // grows to cover an added entry
  int (*capacity)(void);      // 0 when the table does not exist
  char **(*name)(int entry);
  char **(*file)(int entry);
  GUI_ACTION add, pick, remove, rename, choose_file, redraw;
  // Optional: after a file was chosen (the sprite's picture is loaded); 0
  // refuses it (an alert was shown) and the entry keeps its old file.
  int (*file_chosen)(int entry);
  // Optional: 0 when the entry may not be deleted (an alert was shown).
  int (*may_delete)(int entry);
  // Optional: after the name and file were freed.
  void (*deleted)(int entry);
  // Optional: a new name checked against the entry's users; 0 refuses it
  // (an alert was shown).
  int (*may_rename)(int entry, const char *name);
};

// The buttons, box, labels and fields with their hotkeys.
void name_file_widgets(const NAME_FILE_PAGE &page);
// The captions of the selected entry (empty when it has no name or file).
void name_file_captions(const NAME_FILE_PAGE &page);
void name_file_add(const NAME_FILE_PAGE &page);
void name_file_pick(const NAME_FILE_PAGE &page);
void name_file_delete(const NAME_FILE_PAGE &page);
void name_file_rename(const NAME_FILE_PAGE &page);
void name_file_choose(const NAME_FILE_PAGE &page);

// ---- rows of labels and fields ----

// The add, pick and delete buttons of a page, 32 pixels apart from (32, y),
// with their hotkeys A, P and D.
void entry_buttons(int y, const char *add_text, GUI_ACTION add, const char *pick_text, GUI_ACTION pick,
                   const char *delete_text, GUI_ACTION remove);

// A label (none when null) and a text field that shows caption, blanked to
// width letters first so that the field keeps that width.
struct FIELD_ROW {
  const char *label;
  int label_x, label_y;
  int field_x, field_y;
  char *caption;
  int width;
  GUI_ACTION action;
  int *field;  // gets the field's widget
};
void add_field_rows(std::span<const FIELD_ROW> rows, int label_colour);
void add_field_row(const FIELD_ROW &row, int label_colour);

// A white label 8 pixels below the top of a toggle over copy, which shows
// toggle_clear while the copy is 0 and toggle_set while it is not.
struct TOGGLE_ROW {
  const char *label;
  int label_x, toggle_x, y;
  GUI_ACTION action;
  int *copy;
  int *toggle;  // gets the toggle's widget
};
void add_toggle_rows(std::span<const TOGGLE_ROW> rows);

// ---- the picture strip ----

#define STRIP_X 33
#define STRIP_Y 401
#define STRIP_STEP 34

struct PICTURE_STRIP {
  int *selected;
  int *first;               // the first entry shown
  int lowest;               // the first entry of the table (0 or 1)
  int (*end)(void);         // one past the last entry
  int most_shown;           // 17 or 16
  void (*picture)(int entry, int x, int y);
};

// The hot area and the four scroll buttons.
void strip_widgets(GUI_ACTION select, GUI_ACTION back, GUI_ACTION on, GUI_ACTION back10, GUI_ACTION on10);
int strip_shown(const PICTURE_STRIP &strip);
void strip_draw(const PICTURE_STRIP &strip);
// The entry under the pointer becomes the selected one; 1 when one was hit.
int strip_select(const PICTURE_STRIP &strip);
void strip_scroll(const PICTURE_STRIP &strip, int step);
// After the table shrank: the last entry selected, the strip scrolled back.
void strip_select_last(const PICTURE_STRIP &strip);
