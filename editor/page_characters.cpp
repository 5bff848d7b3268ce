// The Characters page: adds, picks, deletes and duplicates character
// templates and edits the name, the descriptions, the direction sequences,
// the light level and the tag of the one shown.
#include <allegro.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/characters.h"
#include "editor/editor.h"
#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/gui/igui.h"
#include "editor/page_parts.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

int current_character = 0;

namespace {

constexpr int NAME_SIZE = 32;       // name buffer of a new template
constexpr int LONG_DESC_SIZE = 1024;
constexpr int SHORT_DESC_SIZE = 32;

// Display widths of the fields, in letters. Each field is created as wide as
// its own text so that none reaches over a neighbour's button.
constexpr int FIELD_NAME_W = 24;
constexpr int FIELD_LONG_W = 32;
constexpr int FIELD_SHORT_W = 24;
constexpr int FIELD_SEQUENCE_W = 24;
constexpr int FIELD_LIGHT_W = 4;
constexpr int FIELD_TAG_W = 6;  // the Tag field ends before "Set Flags"

char name_text[FIELD_NAME_W + 1];
char long_text[FIELD_LONG_W + 1];
char short_text[FIELD_SHORT_W + 1];
char sequence_text[4][FIELD_SEQUENCE_W + 1];
char light_text[FIELD_LIGHT_W + 1];
char tag_text[FIELD_TAG_W + 1];

int name_field = -1, long_field = -1, short_field = -1, light_field = -1, tag_field = -1;
int sequence_field[4] = {-1, -1, -1, -1};

char dash[] = "-";

const char NAME_QUESTION[] = "Enter the new description of the character";

// The text cut to width letters and padded with blanks.
void pad(char *buffer, int width, const char *text) {
  snprintf(buffer, static_cast<size_t>(width) + 1, "%-*.*s", width, width, text ? text : "");
}

int sequence_slots(void) { return std::max(MAX_SEQUENCES, sequence_count); }

const char *sequence_name(int number) {
  if (number < 0 || number >= sequence_slots() || !sequence_table || !sequence_table[number].name) return "-";
  return sequence_table[number].name;
}

// Copies at most size - 1 letters and ends the buffer.
void copy_text(char *buffer, size_t size, const char *text) {
  snprintf(buffer, size, "%s", text ? text : "");
}

// Everything a template owns, and the slot emptied.
void release_template(OBJECT *t) {
  drop_text(&t->name);
  drop_text(&t->desc);
  drop_text(&t->shortdesc);
  for (void *p : {static_cast<void *>(t->personalname), static_cast<void *>(t->stats),
                  static_cast<void *>(t->maxstats), static_cast<void *>(t->funcs)})
    if (p) M_free(p);
  memset(static_cast<void *>(t), 0, sizeof *t);
}

int free_character_slot(void) {
  for (int i = 0; i < character_capacity(); i++)
    if (!character_table[i].name) return i;
  return -1;
}

void table_full(void) {
  alert(-1, -1, "No further character can be created: the table is full.",
        "Raise -max_characters in dravik.ini to make room.");
}

// A slot past the count the file gave now holds a template: the kernel's
// walks over the table (its release among them) take it in too. The name
// index keeps pointing at the loaded file's text, which nothing frees.
void slot_used(int slot) {
  if (slot >= character_count) character_count = slot + 1;
}

// Other templates name a kind by its name in their pocket items and their
// resurrection; a renamed kind is followed there.
void rename_references(const char *old_name, const char *new_name) {
  if (!old_name[0] || strcmp(old_name, new_name) == 0) return;
  for (int i = 0; i < character_capacity(); i++) {
    OBJECT &t = character_table[i];
    if (!t.name || !t.funcs) continue;
    FUNCS &f = *t.funcs;
    if (stricmp(f.resurrect_name, old_name) == 0) copy_text(f.resurrect_name, FUNCS_NAME_SIZE, new_name);
    for (char *item : f.contains)
      if (item[0] && stricmp(item, old_name) == 0) copy_text(item, FUNCS_NAME_SIZE, new_name);
  }
}

// Asks for the shown template's name on its own buffer. An emptied name
// could not be written and no picker could reach the template again: the
// old name stays. Returns 0 when the template has no name.
int ask_name(void) {
  OBJECT *t = shown_character();
  if (!t) return 0;
  char old_name[NAME_SIZE];
  copy_text(old_name, sizeof old_name, t->name);
  input_name(-1, -1, NAME_QUESTION, NAME_SIZE, t->name);
  if (!t->name[0]) strcpy(t->name, old_name);
  rename_references(old_name, t->name);
  return t->name[0] != '\0';
}

void edit_name(void) {
  ask_name();
  refresh_character_page();
}

// A description gets a buffer of its own before it is edited in place.
void edit_description(char *OBJECT::*text, int size, const char *title) {
  OBJECT *t = shown_character();
  if (!t) return;
  if (!resource_owned(t->*text)) t->*text = new_text(size, t->*text);
  input_text(-1, -1, title, size, t->*text);
  refresh_character_page();
}

void edit_long_description(void) {
  edit_description(&OBJECT::desc, LONG_DESC_SIZE, "Enter the full description:");
}

void edit_short_description(void) {
  edit_description(&OBJECT::shortdesc, SHORT_DESC_SIZE, "Enter the noun for this object:");
}

void edit_direction(int direction) {
  OBJECT *t = shown_character();
  if (!t) return;
  int n = choose_animation(sequence_name(t->dirseq[direction]));
  if (n >= 0) t->dirseq[direction] = static_cast<int16_t>(n);
  refresh_character_page();
}

void edit_up(void) { edit_direction(DIR_UP); }
void edit_down(void) { edit_direction(DIR_DOWN); }
void edit_left(void) { edit_direction(DIR_LEFT); }
void edit_right(void) { edit_direction(DIR_RIGHT); }

void set_all_directions(void) {
  OBJECT *t = shown_character();
  if (!t) return;
  t->dirseq[DIR_DOWN] = t->dirseq[DIR_LEFT] = t->dirseq[DIR_RIGHT] = t->dirseq[DIR_UP];
  refresh_character_page();
}

void edit_light(void) {
  OBJECT *t = shown_character();
  if (!t) return;
  t->light = input_number(-1, -1, -1, 1, t->light);
  refresh_character_page();
}

void edit_tag(void) {
  OBJECT *t = shown_character();
  if (!t) return;
  // The most negative value is the number dialog's cancel mark.
  t->tag = input_number(-1, -1, INT_MIN + 1, INT_MAX, t->tag);
  refresh_character_page();
}

// One chooser over a list of names, sorted first; an empty result is the
// preset. The buffer holds the longest name.
std::string choose_name(const char *title, std::vector<char *> &list, const char *preset) {
  qsort(list.data(), list.size(), sizeof(char *), compare_names);
  size_t longest = strlen(preset);
  for (const char *name : list) longest = std::max(longest, strlen(name));
  std::vector<char> buffer(longest + 2, '\0');
  memcpy(buffer.data(), preset, strlen(preset));
  choose_from_list(-1, -1, title, static_cast<int>(list.size()) - 1, list.data(), 5, buffer.data());
  return buffer.data();
}

std::vector<char *> template_names(bool with_dash) {
  std::vector<char *> list;
  if (with_dash) list.push_back(dash);
  for (int i = 0; i < character_capacity(); i++)
    if (character_table[i].name) list.push_back(character_table[i].name);
  return list;
}

int template_named(const char *name) {
  for (int i = 0; i < character_capacity(); i++)
    if (character_table[i].name && stricmp(character_table[i].name, name) == 0) return i;
  return -1;
}

}  // namespace

int character_capacity(void) { return character_table ? std::max(MAX_CHARACTERS, character_count) : 0; }

OBJECT *shown_character(void) {
  if (current_character < 0 || current_character >= character_capacity()) return nullptr;
  OBJECT *t = &character_table[current_character];
  return t->name && t->stats && t->maxstats && t->funcs ? t : nullptr;
}

void characters_page(void) {
  if (!open_page(DRAVIK_PAGE_CHARACTERS)) return;
  entry_buttons(48, " Add new character ", add_character, " Pick a character  ", pick_character,
                " Delete character  ", delete_character);
  add_push_button(32, 144, " Create duplicate  ", duplicate_character, nullptr, nullptr);
  add_hotkey(KEY_C, duplicate_character);

  const FIELD_ROW fields[] = {
      {"Character:", 224, 104, 320, 96, name_text, FIELD_NAME_W, edit_name, &name_field},
      {"Long description:", 32, 192, 192, 184, long_text, FIELD_LONG_W, edit_long_description, &long_field},
      {"Short description:", 32, 224, 192, 216, short_text, FIELD_SHORT_W, edit_short_description, &short_field},
      {"Up    Animation:", 32, 256, 192, 248, sequence_text[DIR_UP], FIELD_SEQUENCE_W, edit_up,
       &sequence_field[DIR_UP]},
      {"Down  Animation:", 32, 288, 192, 280, sequence_text[DIR_DOWN], FIELD_SEQUENCE_W, edit_down,
       &sequence_field[DIR_DOWN]},
      {"Left  Animation:", 32, 320, 192, 312, sequence_text[DIR_LEFT], FIELD_SEQUENCE_W, edit_left,
       &sequence_field[DIR_LEFT]},
      {"Right Animation:", 32, 352, 192, 344, sequence_text[DIR_RIGHT], FIELD_SEQUENCE_W, edit_right,
       &sequence_field[DIR_RIGHT]},
      {"Light level:", 32, 398, 144, 390, light_text, FIELD_LIGHT_W, edit_light, &light_field},
      {"Tag:", 224, 398, 256, 390, tag_text, FIELD_TAG_W, edit_tag, &tag_field},
  };
  add_field_rows(fields, col_black);
  add_push_button(464, 248, "Set all directions", set_all_directions, nullptr, nullptr);
  add_push_button(320, 400, "Set Flags", flags_page, nullptr, nullptr);
  add_push_button(408, 400, "Statistics", statistics_page, nullptr, nullptr);
  add_push_button(504, 400, "Actions", actions_page, nullptr, nullptr);
  add_push_button(576, 400, "Size", size_page, nullptr, nullptr);
  add_push_button(320, 432, "NPC Flags", npc_flags_page, nullptr, nullptr);
  add_push_button(408, 432, "Default Pockets", pockets_page, nullptr, nullptr);
  refresh_character_page();
}

void refresh_character_page(void) {
  const OBJECT *t = shown_character();
  pad(name_text, FIELD_NAME_W, t ? t->name : "");
  pad(long_text, FIELD_LONG_W, t ? t->desc : "");
  pad(short_text, FIELD_SHORT_W, t ? t->shortdesc : "");
  for (int d = 0; d < 4; d++) pad(sequence_text[d], FIELD_SEQUENCE_W, t ? sequence_name(t->dirseq[d]) : "");
  char number[16];
  snprintf(number, sizeof number, "%-4d", t ? t->light : 0);
  pad(light_text, FIELD_LIGHT_W, number);
  snprintf(number, sizeof number, "%-4d", t ? t->tag : 0);
  // A tag too long for its field shows that it does not fit.
  pad(tag_text, FIELD_TAG_W, strlen(number) > FIELD_TAG_W ? "######" : number);
  if (current_page != DRAVIK_PAGE_CHARACTERS) return;
  set_widget_text(name_field, name_text);
  set_widget_text(long_field, long_text);
  set_widget_text(short_field, short_text);
  for (int d = 0; d < 4; d++) set_widget_text(sequence_field[d], sequence_text[d]);
  set_widget_text(light_field, light_text);
  set_widget_text(tag_field, tag_text);
}

void add_character(void) {
  int slot = free_character_slot();
  if (slot < 0) return table_full();
  char name[NAME_SIZE] = "-";
  input_name(-1, -1, NAME_QUESTION, NAME_SIZE, name);
  // An empty name could not be written back.
  if (!name[0] || stricmp(name, "-") == 0) return;

  // A new template starts from the defaults of the resource file's reader,
  // whatever a deleted template left in the slot.
  OBJECT *t = &character_table[slot];
  release_template(t);
  t->name = new_text(NAME_SIZE, name);
  t->personalname = new_text(OB_NAME_SIZE, "-");
  t->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
  FUNCS *f = t->funcs;
  f->ucache = f->tcache = f->kcache = f->lcache = f->scache = f->hcache = f->icache = f->wcache = -1;
  copy_text(f->resurrect_name, FUNCS_NAME_SIZE, name);
  OB_PointFuncsAtOwnNames(f);
  t->activity = -1;
  t->desc = new_text(LONG_DESC_SIZE, "No description");
  t->shortdesc = new_text(SHORT_DESC_SIZE, "No description");
  current_character = slot;
  slot_used(slot);
  refresh_character_page();
}

void pick_character(void) {
  std::vector<char *> list = template_names(false);
  const OBJECT *t = shown_character();
  const char *current = t ? t->name : "";
  std::string chosen = choose_name("Choose an object:", list, current);
  if (chosen.empty()) chosen = current;
  int n = template_named(chosen.c_str());
  if (n < 0) {
    alert(-1, -1, "Oh Bugger!", nullptr);
    return;
  }
  current_character = n;
  refresh_character_page();
}

void delete_character(void) {
  if (current_character == 0) {
    alert(-1, -1, "This character is special and cannot be deleted.", "You can still change it to something else though..");
    return;
  }
  if (!shown_character()) return;
  if (!confirm(-1, -1, "Really delete this character?", nullptr)) return;
  release_template(&character_table[current_character]);
  current_character = 0;
  refresh_character_page();
}

void duplicate_character(void) {
  OBJECT *from = shown_character();
  if (!from) return;
  int slot = free_character_slot();
  if (slot < 0) return table_full();
  OBJECT *t = &character_table[slot];
  memcpy(static_cast<void *>(t), from, sizeof *t);
  // Nothing stays shared with the original.
  t->name = static_cast<char *>(M_get(NAME_SIZE, 1));
  t->personalname = new_text(OB_NAME_SIZE, from->personalname ? from->personalname : "-");
  t->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
  OB_CopyStats(t->stats, from->stats);
  OB_CopyStats(t->maxstats, from->maxstats);
  OB_CopyFuncs(t->funcs, from->funcs);
  t->desc = new_text(LONG_DESC_SIZE, from->desc);
  t->shortdesc = new_text(SHORT_DESC_SIZE, from->shortdesc);
  current_character = slot;
  slot_used(slot);
  refresh_character_page();
  if (!ask_name()) {
    // Left without a name: the duplicate is not made.
    release_template(t);
    current_character = static_cast<int>(from - character_table);
    refresh_character_page();
    return;
  }
  // An original that resurrects as itself makes a copy that does the same.
  if (stricmp(t->funcs->resurrect_name, from->name) == 0)
    copy_text(t->funcs->resurrect_name, FUNCS_NAME_SIZE, t->name);
  refresh_character_page();
}

int choose_animation(const char *current) {
  std::vector<char *> list{dash};
  for (int i = 0; i < sequence_slots(); i++)
    if (sequence_table[i].name) list.push_back(sequence_table[i].name);
  std::string chosen = choose_name("Choose an animation:", list, current ? current : "-");
  if (chosen.empty()) chosen = current ? current : "-";
  for (int i = 0; i < sequence_slots(); i++)
    if (sequence_table[i].name && stricmp(sequence_table[i].name, chosen.c_str()) == 0) return i;
  return -1;
}

int choose_pe_function(const char *current) {
  std::vector<char *> list{dash};
  for (int i = 0; i < pefunc_count; i++) {
    char *name = pefunc_table[i].name;
    if (!name) continue;
    for (char *p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    list.push_back(name);
  }
  std::string preset = current && current[0] ? current : "-";
  for (char &c : preset) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string chosen = choose_name("Choose a function to call:", list, preset.c_str());
  if (chosen.empty()) chosen = preset;
  for (int i = 0; i < pefunc_count; i++)
    if (pefunc_table[i].name && stricmp(pefunc_table[i].name, chosen.c_str()) == 0) return i;
  return -1;
}

const char *choose_character(const char *current) {
  // "-" is in the list, so that a slot can be emptied.
  std::vector<char *> list = template_names(true);
  std::string chosen = choose_name("Choose an object:", list, current && current[0] ? current : "-");
  if (chosen.empty()) return nullptr;
  int n = template_named(chosen.c_str());
  return n >= 0 ? character_table[n].name : "";
}
