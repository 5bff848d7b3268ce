// The "characters" section: every kind of game object becomes a template,
// an OBJECT of character_table with sub-records of its own, from which live
// objects are made.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

// The table is built in two passes over the same lines. alloc_characters counts the "name" lines,
// sizes the table and stores the name pointers; parse_characters then walks the lines again and
// fills the entries in the same order. Both need the same first and last, because the n-th name
// line is matched with entry n by position alone.
OBJECT *character_table = nullptr;
int character_count = 0;

namespace {

// Every keyword comparison below goes through here and ignores case, so "IfUsed" and "ifused" are
// the same keyword.
bool is(const char *word, const char *keyword) { return stricmp(word, keyword) == 0; }

char *line_at(int i) { return resource_text.line[i]; }

// strrest signals "nothing follows" by returning strlib_empty itself, so the test compares the
// pointer and not the text. Callers get null in that case, otherwise the pointer as strrest gave
// it, without a copy.
char *rest_of(int i) {
  const char *rest = strrest(line_at(i));
  return rest == strlib_empty ? nullptr : const_cast<char *>(rest);
}

// The member pointer lets one loop in parse_characters serve every row: maximum picks the record,
// field picks the number in it.
struct STAT_KEYWORD {
  const char *keyword;
  bool maximum;  // maxstats, else stats
  int STATS::*field;
  const char *message;
};

// The search stops at the first match, so a keyword belongs here once. Weight and karma have no
// maximum row; no keyword writes their maxstats fields.
constexpr STAT_KEYWORD stat_keywords[] = {
    {"hp", false, &STATS::hp, "The character's health must be a number."},
    {"max_hp", true, &STATS::hp, "The character's maximum health must be a number."},
    {"dexterity", false, &STATS::dex, "The character's dexterity must be a number."},
    {"max_dexterity", true, &STATS::dex, "The character's maximum dexterity must be a number."},
    {"strength", false, &STATS::str, "The character's strength must be a number."},
    {"max_strength", true, &STATS::str, "The character's maximum strength must be a number."},
    {"intelligence", false, &STATS::intel, "The character's intelligence must be a number."},
    {"max_intelligence", true, &STATS::intel, "The character's maximum intelligence must be a number."},
    {"weight", false, &STATS::weight, "The character's weight must be a number."},
    {"damage", false, &STATS::damage, "The damage it causes must be a number."},
    {"max_damage", true, &STATS::damage, "The maximum damage it causes must be a number."},
    {"karma", false, &STATS::karma, "The karma it adds/subtracts must be a number."},
    {"bulk", false, &STATS::bulk, "The object's bulk must be a number."},
    {"max_bulk", true, &STATS::bulk, "The object's bulk capacity must be a number."},
};

struct DIRECTION_KEYWORD {
  const char *keyword;
  int direction;
};

// The direction is used as the index into the template's dirseq array.
constexpr DIRECTION_KEYWORD direction_keywords[] = {
    {"up", DIR_UP}, {"down", DIR_DOWN}, {"left", DIR_LEFT}, {"right", DIR_RIGHT}};

// Keywords that store a function name in an event's buffer.
struct EVENT_KEYWORD {
  const char *keyword;
  // The type fixes the buffer size at FUNCS_NAME_SIZE. talk_name is copied with FUNCS_TALK_SIZE,
  // so "Conversation" has its own branch in parse_characters.
  char (FUNCS::*name)[FUNCS_NAME_SIZE];
};

// Several spellings share one buffer, and a later line overwrites an earlier one: "IfDead" after
// "IfKilled" replaces the kill name. "IfTriggered" is left out because it sets a flag and an
// activity as well.
constexpr EVENT_KEYWORD event_keywords[] = {
    {"IfUsed", &FUNCS::use_name},        {"IfKilled", &FUNCS::kill_name},
    {"IfDead", &FUNCS::kill_name},       {"IfLooked", &FUNCS::look_name},
    {"IfLookedAt", &FUNCS::look_name},   {"IfLook", &FUNCS::look_name},
    {"IfHurt", &FUNCS::hurt_name},       {"IfDamaged", &FUNCS::hurt_name},
    {"Init", &FUNCS::init_name},         {"OnInit", &FUNCS::init_name},
    {"IfWield", &FUNCS::wield_name},     {"IfWielded", &FUNCS::wield_name},
    {"resurrect", &FUNCS::resurrect_name}, {"resurrect_to", &FUNCS::resurrect_name},
    {"resurrect_as", &FUNCS::resurrect_name},
};

// Both tables below use this row, but their bits go to different words: flag_keywords to the
// object's flags, npc_keywords to npcflags in its stats. A row in the wrong table would set an
// unrelated bit.
struct FLAG_KEYWORD {
  const char *keyword;
  uint32_t flags;
};

// A row may set several bits, as "tabletop" also makes the object solid. The bits are only ever
// added, so the order of these lines within a template does not matter.
constexpr FLAG_KEYWORD flag_keywords[] = {
    {"solid", IS_SOLID},
    {"will_open", CAN_OPEN},
    {"ranged_weapon", IS_RANGED},
    {"range_weapon", IS_RANGED},
    {"blocklight", DOES_BLOCKLIGHT},
    {"blockslight", DOES_BLOCKLIGHT},
    {"invisible", IS_INVISIBLE},
    {"translucent", IS_TRANSLUCENT},
    {"post_overlay", IS_OVERLAY},
    {"fixed", IS_FIXED},
    {"container", IS_CONTAINER},
    {"wielded", CAN_WIELD},
    {"tabletop", IS_TABLETOP | IS_SOLID},
    {"spikeproof", IS_SPIKEPROOF},
    {"person", IS_PERSON},
    {"boat", IS_BOAT},
    {"shadow", IS_SHADOW},
    {"fragile", IS_FRAGILE},
    {"onroof", IS_INVISIBLE | IS_OVERLAY},
    {"on_roof", IS_INVISIBLE | IS_OVERLAY},
    {"chimney", IS_INVISIBLE | IS_OVERLAY},
};

// Only IS_FEMALE can be taken back, by the "male" keyword; of "male" and "female" the later line
// wins.
constexpr FLAG_KEYWORD npc_keywords[] = {
    {"female", IS_FEMALE},
    {"know_name", KNOW_NAME},
    {"is_hero", IS_HERO},
    {"cant_eat", CANT_EAT},
    {"cant_drink", CANT_DRINK},
    {"wont_shut_doors", NOT_CLOSE_DOOR},
    {"link_to_npc", IS_SYMLINK},
    {"link_to_other_npc", IS_SYMLINK},
    {"link_to_another_npc", IS_SYMLINK},
    {"symlink", IS_SYMLINK},
    {"biological", IS_BIOLOGICAL},
    {"guard", IS_GUARD},
};

const char SOLID_USAGE[] =
    "\r\nPartly-solid objects must be declared with a polarity and four numbers:\r\nSETSOLID [H or V] "
    "<x offset> <y offset> <width> <height>";
const char ACTIVE_USAGE[] =
    "\r\nObjects with Active Areas must be declared with a polarity and four numbers:\r\nSetActiveArea "
    "[H or V] <x offset> <y offset> <width> <height>";

// A name into a fixed buffer, refused when it does not fit.
void copy_name(int line, char *buffer, size_t size, const char *name) {
  // The comparison is >= because the terminator needs a byte too. The code after a resource_error
  // call, here and below, counts on that call not returning: strcpy would otherwise run with the
  // refused name.
  if (strlen(name) >= size) {
    if (size == FUNCS_NAME_SIZE) resource_error(line, "This name exceeds 31 letters", name);
    resource_error(line, "This file name exceeds 127 letters", name);
  }
  strcpy(buffer, name);
}

// The line is read as keyword, polarity, then four numbers as words 3 to 6: "setsolid H 0 8 16 8"
// gives x 0, y 8, w 16, h 8 in solid_h. H and V are separate areas, so a template can have both by
// using two lines; a repeated polarity overwrites the first.
void set_area(int line, OBJECT *t, bool active) {
  const char *usage = active ? ACTIVE_USAGE : SOLID_USAGE;
  const char *polarity = strword(line_at(line), 2);
  AREA *area;
  if (is(polarity, "H"))
    area = active ? &t->active_h : &t->solid_h;
  else if (is(polarity, "V"))
    area = active ? &t->active_v : &t->solid_v;
  else
    resource_error(line, usage, polarity);
  int v[4];
  for (int k = 0; k < 4; k++) {
    const char *word = strword(line_at(line), 3 + k);
    if (!resource_number(word, &v[k])) resource_error(line, usage, word);
  }
  // Each number is kept in one byte, so only 0 to 255 are stored as written.
  area->x = static_cast<uint8_t>(v[0]);
  area->y = static_cast<uint8_t>(v[1]);
  area->w = static_cast<uint8_t>(v[2]);
  area->h = static_cast<uint8_t>(v[3]);
}

// The description and short description: the text between the first and
// last double quote.
char *quoted_operand(int line, const char *operand) {
  // operand holds just the second word and serves only to check the opening quote. The text itself
  // may contain spaces and is therefore taken from the whole line.
  if (operand[0] != '"') resource_error(line, "Invalid string", operand);
  return resource_quoted(line_at(line));
}

// Gives a template its sub-records and defaults before its keyword lines are read. The entry's
// name must already be set by alloc_characters, since it becomes the default resurrect name.
void start_template(OBJECT *t) {
  t->personalname = static_cast<char *>(M_get(OB_NAME_SIZE, 1));
  strcpy(t->personalname, "-");
  t->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
  // Both pointers refer to one shared text, which must not be written to or freed through a
  // template. The description keywords replace the pointer and leave that text alone.
  t->desc = t->shortdesc = resource_no_description;
  // -1 means no behaviour yet; parse_characters relies on it to refuse a second one.
  t->activity = -1;
  t->target = nullptr;
  t->stats->owner = nullptr;
  FUNCS *f = t->funcs;
  f->ucache = f->tcache = f->kcache = f->lcache = f->scache = f->hcache = f->icache = f->wcache = -1;
  f->modified = 0;
  // By default an object resurrects as itself. The "resurrect" keywords put another name here, and
  // "no_resurrect" puts "-".
  if (t->name) strcpy(f->resurrect_name, t->name);  // measured by the counting pass
  OB_FixFuncs(t);
}

}  // namespace

// The range includes last. Counting comes first because the table is allocated once, at its full
// size.
void alloc_characters(int first, int last) {
  int count = 0;
  for (int i = first; i <= last; i++)
    if (*line_at(i) && is(resource_keyword(i), "name")) count++;
  character_count = count;
  int capacity = resource_capacity(&MAX_CHARACTERS, count);
  ilog_hook("    Creating %d characters ", count);
  character_table = static_cast<OBJECT *>(resource_table(capacity, sizeof(OBJECT)));
  ilog_hook("using %d bytes\n", static_cast<int>((capacity + 1) * sizeof(OBJECT)));
  int n = 0;
  for (int i = first; i <= last; i++) {
    if (!*line_at(i) || !is(resource_keyword(i), "name")) continue;
    char *name = rest_of(i);
    // A name line without a name was counted but takes no entry. parse_characters stops with an
    // error at that same line, so the shifted positions are never used.
    if (!name) continue;
    resource_check_name(i, name);
    // The entry keeps the pointer, so the text behind it must stay in place as long as the name is
    // used.
    character_table[n++].name = name;
  }
}

// Each line is tried against the keyword tables first and then against the chain of special cases,
// and the first match handles it. All lines after a "name" apply to that template until the next
// "name".
void parse_characters(int first, int last) {
  ilog_hook("    Setting up characters");
  resource_dots(character_count);
  int current = -1;
  for (int i = first; i <= last; i++) {
    char *line = line_at(i);
    if (!*line) continue;
    const char *k = resource_keyword(i);
    if (is(k, "name")) {
      if (!rest_of(i)) resource_error(i, "NA: This character has no name", nullptr);
      start_template(&character_table[++current]);
      resource_dots(0);
      continue;
    }
    // Besides reporting the misplaced line, this keeps the index -1 from reaching the table.
    if (current < 0) resource_error(i, "NA: The character's name must come first", nullptr);
    OBJECT *t = &character_table[current];
    FUNCS *f = t->funcs;
    const char *word = strword(line, 2);
    strcpy(resource_scratch, word);
    // operand is the copy of the second word alone. Keywords that need more of the line, such as
    // areas and descriptions, go back to the line by its index.
    const char *operand = resource_scratch;

    // A continue inside the inner loops only moves on to the next row, so done carries the match
    // out to the loop over lines.
    bool done = false;
    for (const STAT_KEYWORD &s : stat_keywords) {
      if (!is(k, s.keyword)) continue;
      int value;
      if (!resource_number(operand, &value)) resource_error(i, s.message, nullptr);
      (s.maximum ? t->maxstats : t->stats)->*s.field = value;
      done = true;
      break;
    }
    if (done) continue;
    for (const DIRECTION_KEYWORD &d : direction_keywords) {
      if (!is(k, d.keyword)) continue;
      int n = getnum4sequence(operand);
      // A negative number means the sequence is unknown; it is refused here and never stored in
      // dirseq.
      if (n < 0) resource_error(i, "Could not find sequence:", operand);
      t->dirseq[d.direction] = static_cast<int16_t>(n);
      done = true;
      break;
    }
    if (done) continue;
    for (const EVENT_KEYWORD &e : event_keywords) {
      if (!is(k, e.keyword)) continue;
      copy_name(i, f->*e.name, FUNCS_NAME_SIZE, operand);
      done = true;
      break;
    }
    if (done) continue;
    for (const FLAG_KEYWORD &fl : flag_keywords) {
      if (!is(k, fl.keyword)) continue;
      t->flags |= fl.flags;
      done = true;
      break;
    }
    if (done) continue;
    for (const FLAG_KEYWORD &fl : npc_keywords) {
      if (!is(k, fl.keyword)) continue;
      t->stats->npcflags |= fl.flags;
      done = true;
      break;
    }
    if (done) continue;

    if (is(k, "description")) {
      t->desc = quoted_operand(i, operand);
    } else if (is(k, "short")) {
      t->shortdesc = quoted_operand(i, operand);
    } else if (is(k, "behave") || is(k, "behaviour") || is(k, "behavior")) {
      // With edit_mode 0 an earlier "IfTriggered" has set the activity too, so a "behave" line
      // after it is refused as well.
      if (t->activity != -1) resource_error(i, "Multiple initial behaviours not supported", nullptr);
      int n = getnum4script(operand);
      if (n < 0) resource_error(i, "Cannot find script function", operand);
      t->activity = n;
    } else if (is(k, "IfTriggered")) {
      copy_name(i, f->stand_name, FUNCS_NAME_SIZE, operand);
      t->flags |= IS_TRIGGER;
      // The named function is kept in stand_name, while the activity is the common script
      // "if_triggered". In edit mode the script is not looked up, so it need not exist there.
      if (edit_mode == 0) {
        int n = getnum4script("if_triggered");
        if (n < 0) resource_error(i, "Cannot find script function if_triggered", nullptr);
        t->activity = n;
      }
    } else if (is(k, "no_resurrect")) {
      strcpy(f->resurrect_name, "-");
    } else if (is(k, "Conversation")) {
      copy_name(i, f->talk_name, FUNCS_TALK_SIZE, operand);
      f->tcache = 1;
    } else if (is(k, "contains")) {
      // ncontains is both the count and the next free slot, so the check must come before the
      // copy. With eight slots, the ninth "contains" line is refused.
      if (f->ncontains >= FUNCS_CONTAINS)
        resource_error(i, "This character has more than 8 initial items", nullptr);
      copy_name(i, f->contains[f->ncontains], FUNCS_NAME_SIZE, operand);
      f->ncontains++;
    } else if (is(k, "light")) {
      // Unlike the stats, a word that is no number gives 0 without an error. Large values are
      // limited to the int range: 5000000000 becomes 2147483647.
      long long value = strtoll(operand, nullptr, 10);
      t->light = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    } else if (is(k, "setsolid") || is(k, "subsolid")) {
      set_area(i, t, false);
    } else if (is(k, "setarea") || is(k, "setactive") || is(k, "setactivearea")) {
      set_area(i, t, true);
    } else if (is(k, "quantity")) {
      t->flags |= IS_QUANTITY;
      int value;
      // The number is optional: "quantity" alone sets the flag and a quantity of 1.
      t->stats->quantity = resource_number(operand, &value) ? value : 1;
    } else if (is(k, "male")) {
      t->stats->npcflags &= ~IS_FEMALE;
    } else if (!skipunknowns) {
      // Reached only when no table or branch knew the keyword; with skipunknowns set, such lines
      // are passed over silently.
      resource_error(i, "Unknown keyword:", k);
    }
  }
  ilog_hook("\n");
}
