// Operands of compiled PE code and the member tables of structure paths.
#include "pe/pe_bytecode.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/object.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "pe/pe_compiler.h"
#include "pe/pe_error.h"
#include "pe/pe_keywords.h"
#include "pe/pe_syntax.h"

// --- Member tables -------------------------------------------------------------

#define PE_AT(record, field) static_cast<int32_t>(offsetof(record, field))
// The null name is what ends every walk over a member table, so each table must close with this
// row.
#define PE_TABLE_END {nullptr, 0, nullptr, 0, nullptr}

// Row 0 of a member table is a heading whose name is used in error messages; searches start at row
// 1. A row gives the member's name, its kind, an access text that the functions below do not
// consult, its byte offset and, for kind '>', the table to continue in. A field may have several
// rows: "dex" and "dexterity" share one offset, and "owner" is a value as 'o' and a step into the
// object as '>'.
const PEMEMBER pe_stats_members[] = {
    {"STATS", '>', nullptr, 0, nullptr},
    {"hp", 'i', "RW", PE_AT(STATS, hp), nullptr},
    {"dex", 'i', "RW", PE_AT(STATS, dex), nullptr},
    {"dexterity", 'i', "RW", PE_AT(STATS, dex), nullptr},
    {"str", 'i', "RW", PE_AT(STATS, str), nullptr},
    {"strength", 'i', "RW", PE_AT(STATS, str), nullptr},
    {"intel", 'i', "RW", PE_AT(STATS, intel), nullptr},
    {"intelligence", 'i', "RW", PE_AT(STATS, intel), nullptr},
    {"weight", 'i', "RW", PE_AT(STATS, weight), nullptr},
    {"quantity", 'i', "RW", PE_AT(STATS, quantity), nullptr},
    {"npcflags", 'i', "R", PE_AT(STATS, npcflags), nullptr},
    {"damage", 'i', "RW", PE_AT(STATS, damage), nullptr},
    {"oldhp", 'i', "RW", PE_AT(STATS, oldhp), nullptr},
    {"owner", 'o', "RW", PE_AT(STATS, owner), nullptr},
    {"owner", '>', "RW", PE_AT(STATS, owner), pe_object_members},
    {"karma", 'i', "RW", PE_AT(STATS, karma), nullptr},
    {"bulk", 'i', "RW", PE_AT(STATS, bulk), nullptr},
    PE_TABLE_END,
};

// Reached through the "funcs" step of an object. The 's' rows end a string path and the 'i' rows a
// number path, so the kind asked for must fit the member.
const PEMEMBER pe_funcs_members[] = {
    {"FUNCS", '>', nullptr, 0, nullptr},
    {"use", 's', "R", PE_AT(FUNCS, use), nullptr},
    {"ucache", 'i', "RW", PE_AT(FUNCS, ucache), nullptr},
    {"talk", 's', "R", PE_AT(FUNCS, talk), nullptr},
    {"tcache", 'i', "RW", PE_AT(FUNCS, tcache), nullptr},
    {"kill", 's', "R", PE_AT(FUNCS, kill), nullptr},
    {"kcache", 'i', "RW", PE_AT(FUNCS, kcache), nullptr},
    {"look", 's', "R", PE_AT(FUNCS, look), nullptr},
    {"lcache", 'i', "RW", PE_AT(FUNCS, lcache), nullptr},
    {"stand", 's', "R", PE_AT(FUNCS, stand), nullptr},
    {"scache", 'i', "RW", PE_AT(FUNCS, scache), nullptr},
    {"hurt", 's', "R", PE_AT(FUNCS, hurt), nullptr},
    {"hcache", 'i', "RW", PE_AT(FUNCS, hcache), nullptr},
    {"init", 's', "R", PE_AT(FUNCS, init), nullptr},
    {"icache", 'i', "RW", PE_AT(FUNCS, icache), nullptr},
    {"wield", 's', "R", PE_AT(FUNCS, wield), nullptr},
    {"wcache", 'i', "RW", PE_AT(FUNCS, wcache), nullptr},
    {"resurrect", 's', "R", PE_AT(FUNCS, resurrect), nullptr},
    PE_TABLE_END,
};

// The number is pasted into both the script name and the field: PE_USER(3) gives the name "user3"
// at the offset of USEDATA's user3.
#define PE_USER(n) {"user" #n, 'i', "RW", PE_AT(USEDATA, user##n), nullptr}
#define PE_POTION(n) {"potion" #n, 'i', "RW", PE_AT(USEDATA, potion##n), nullptr}

const PEMEMBER pe_usedata_members[] = {
    {"USEDATA", '>', nullptr, 0, nullptr},
    PE_USER(0), PE_USER(1), PE_USER(2), PE_USER(3), PE_USER(4), PE_USER(5), PE_USER(6),
    PE_USER(7), PE_USER(8), PE_USER(9), PE_USER(10), PE_USER(11), PE_USER(12), PE_USER(13),
    PE_USER(14), PE_USER(15), PE_USER(16), PE_USER(17), PE_USER(18), PE_USER(19),
    {"poison", 'i', "RW", PE_AT(USEDATA, poison), nullptr},
    {"unconscious", 'i', "RW", PE_AT(USEDATA, unconscious), nullptr},
    PE_POTION(0), PE_POTION(1), PE_POTION(2), PE_POTION(3), PE_POTION(4),
    PE_POTION(5), PE_POTION(6), PE_POTION(7), PE_POTION(8), PE_POTION(9),
    PE_TABLE_END,
};

// Two rows with one name and one offset: the 'o' row serves a path that ends at the slot, the '>'
// row one that goes on into the object held there. pe_buildstruct picks between them by whether
// the component is the last.
#define PE_WORN(slot)                                                      \
  {#slot, 'o', "RW", PE_AT(WIELD, slot), nullptr},                          \
  {                                                                         \
    #slot, '>', "R", PE_AT(WIELD, slot), pe_object_members                  \
  }

const PEMEMBER pe_wield_members[] = {
    {"WIELD", '>', nullptr, 0, nullptr},
    PE_WORN(head), PE_WORN(neck), PE_WORN(body), PE_WORN(legs), PE_WORN(feet),
    PE_WORN(arms), PE_WORN(l_hand), PE_WORN(r_hand), PE_WORN(l_finger), PE_WORN(r_finger),
    PE_WORN(spare1), PE_WORN(spare2), PE_WORN(spare3), PE_WORN(spare4),
    PE_TABLE_END,
};

// An object link that scripts may also read as a number.
#define PE_LINK(name, field)                                   \
  {name, 'o', "RW", PE_AT(OBJECT, field), nullptr},             \
      {name, 'i', "RW", PE_AT(OBJECT, field), nullptr},         \
  {                                                             \
    name, '>', "R", PE_AT(OBJECT, field), pe_object_members     \
  }

// Shared by the object and element tables, so a member added here becomes known to both.
// "maxstats", "stats" and "funcs" have only a '>' row, so no path may end at them in
// pe_buildstruct when a value kind is asked for.
#define PE_OBJECT_HEAD                                                   \
  {"name", 's', "R", PE_AT(OBJECT, name), nullptr},                      \
      {"flags", 'i', "R", PE_AT(OBJECT, flags), nullptr},                \
      {"w", 'i', "R", PE_AT(OBJECT, w), nullptr},                        \
      {"h", 'i', "R", PE_AT(OBJECT, h), nullptr},                        \
      {"mw", 'i', "R", PE_AT(OBJECT, mw), nullptr},                      \
      {"mh", 'i', "R", PE_AT(OBJECT, mh), nullptr},                      \
      {"x", 'i', "R", PE_AT(OBJECT, x), nullptr},                        \
      {"y", 'i', "R", PE_AT(OBJECT, y), nullptr},                        \
      {"z", 'i', "R", PE_AT(OBJECT, z), nullptr},                        \
      {"personalname", 's', "R", PE_AT(OBJECT, personalname), nullptr}, \
      {"schedule", ' ', "R", PE_AT(OBJECT, schedule), nullptr},          \
      {"form", ' ', "R", PE_AT(OBJECT, form), nullptr},                  \
      {"sptr", 'i', "RW", PE_AT(OBJECT, sptr), nullptr},                 \
      {"slen", 'i', "R", PE_AT(OBJECT, slen), nullptr},                  \
      {"sdir", 'i', "R", PE_AT(OBJECT, sdir), nullptr},                  \
      {"maxstats", '>', "R", PE_AT(OBJECT, maxstats), pe_stats_members}, \
      {"stats", '>', "R", PE_AT(OBJECT, stats), pe_stats_members},       \
      {"funcs", '>', "R", PE_AT(OBJECT, funcs), pe_funcs_members},       \
      {"curdir", 'i', "RW", PE_AT(OBJECT, curdir), nullptr},             \
      {"desc", 's', "R", PE_AT(OBJECT, desc), nullptr},                  \
      {"shortdesc", 's', "R", PE_AT(OBJECT, shortdesc), nullptr}

// "user" and "wield" can end a path as numbers or lead on into their own tables. As in PE_LINK,
// the value row stands before the '>' row, and first_member therefore finds the value row.
#define PE_OBJECT_TAIL                                                    \
  {"user", 'i', "RW", PE_AT(OBJECT, user), nullptr},                      \
      {"user", '>', "R", PE_AT(OBJECT, user), pe_usedata_members},        \
      {"light", 'i', "RW", PE_AT(OBJECT, light), nullptr}, PE_LINK("enemy", enemy), \
      {"wield", 'i', "RW", PE_AT(OBJECT, wield), nullptr},                \
      {"wield", '>', "R", PE_AT(OBJECT, wield), pe_wield_members},        \
      PE_LINK("pocket", pocket), PE_LINK("next", next)

// The '>' rows of PE_LINK lead back to this same table, so a path may follow links from object to
// object; its length is limited only in pe_buildstruct.
const PEMEMBER pe_object_members[] = {
    {"OBJECT", 'o', nullptr, 0, nullptr},
    PE_OBJECT_HEAD,
    PE_LINK("target", target),
    {"tag", 'i', "RW", PE_AT(OBJECT, tag), nullptr},
    {"activity", 'i', "RW", PE_AT(OBJECT, activity), nullptr},
    PE_OBJECT_TAIL,
    PE_TABLE_END,
};

// An object-array element cannot name its target or activity.
const PEMEMBER pe_element_members[] = {
    {"OBJECT", 'c', nullptr, 0, nullptr},
    PE_OBJECT_HEAD,
    {"tag", 'i', "RW", PE_AT(OBJECT, tag), nullptr},
    PE_OBJECT_TAIL,
    PE_TABLE_END,
};

// Rows of kind ' ' make a name known to pe_check_struct_path, but pe_emit_letter asks add_member
// only for 'i', 'o' and 's', so such a member cannot be emitted as an operand that way.
const PEMEMBER pe_tile_members[] = {
    {"TILE", 't', nullptr, 0, nullptr},
    {"name", 's', "R", PE_AT(TILE, name), nullptr},
    {"flags", 'i', "R", PE_AT(TILE, flags), nullptr},
    {"form", ' ', "R", PE_AT(TILE, form), nullptr},
    {"seqname", ' ', "R", PE_AT(TILE, seqname), nullptr},
    {"sptr", 'i', "R", PE_AT(TILE, sptr), nullptr},
    {"slen", 'i', "R", PE_AT(TILE, slen), nullptr},
    {"sdir", 'i', "R", PE_AT(TILE, sdir), nullptr},
    {"tick", 'i', "R", PE_AT(TILE, tick), nullptr},
    {"sdx", 'i', "R", PE_AT(TILE, sdx), nullptr},
    {"sdy", 'i', "R", PE_AT(TILE, sdy), nullptr},
    {"sx", 'i', "R", PE_AT(TILE, sx), nullptr},
    {"sy", 'i', "R", PE_AT(TILE, sy), nullptr},
    {"desc", 's', "R", PE_AT(TILE, desc), nullptr},
    PE_TABLE_END,
};

// The kinds here are the ones struct_base and add_member try. A new kind of structure needs a row
// here, a larger bound and a place in both of their lists.
const PESTRUCTTYPE pe_struct_types[3] = {
    {'o', pe_object_members},
    {'t', pe_tile_members},
    {'c', pe_element_members},
};

// Gives null for a kind without members. The callers in this file pass only 'o', 't' or 'c' and
// use the result untested.
const PEMEMBER *pe_member_table(char kind) {
  for (const PESTRUCTTYPE &t : pe_struct_types)
    if (t.kind == kind) return t.table;
  return nullptr;
}

// --- Structure paths while matching ------------------------------------------

// The components after the base.
static std::vector<std::string> path_components(const std::string &word) {
  // "me.stats.hp" gives "stats" and "hp"; a word without a dot gives an empty list, and a dot at
  // the end gives one empty component.
  std::vector<std::string> parts;
  size_t dot = word.find('.');
  while (dot != std::string::npos) {
    size_t next = word.find('.', dot + 1);
    parts.push_back(word.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1));
    dot = next;
  }
  return parts;
}

// Cuts at the first dot, then at the first bracket, so "list[2].name" becomes "list". When either
// is absent, find returns npos and substr keeps the whole text.
static std::string path_base(const std::string &word) {
  std::string base = word.substr(0, word.find('.'));
  return base.substr(0, base.find('['));
}

// The variable with members that a path's base names: the function's own
// first, then a global one.
static PESYMBOL *struct_base(const char *name) {
  // All kinds are tried among the function's own symbols before any global one, so a local hides a
  // global of the same name even when their kinds differ. add_member searches in the same order,
  // and the two must agree or a path would be checked against one variable and emitted for
  // another.
  for (char kind : {'o', 't', 'c'})
    if (PESYMBOL *s = pe_find_owned_symbol(name, kind, current_function)) return s;
  for (char kind : {'o', 't', 'c'})
    if (PESYMBOL *s = pe_find_global_symbol(name, kind)) return s;
  return nullptr;
}

static const PEMEMBER *first_member(const PEMEMBER *table, const std::string &name) {
  // Starts past the heading, or the type's own name would pass as a member. With several rows of
  // one name the first wins, whatever its kind.
  for (const PEMEMBER *m = table + 1; m->name; m++)
    if (stricmp(m->name, name.c_str()) == 0) return m;
  return nullptr;
}

// Stops compilation when the base is no structure or a component is unknown; it does not look at
// the kind of the value wanted. The code after each pe_stop relies on that call not returning.
void pe_check_struct_path(const char *word, const char *operands) {
  std::string w = word;
  std::string base = path_base(w);
  PESYMBOL *s = struct_base(base.c_str());
  if (!s) {
    size_t dot = w.find('.');
    std::string rest = dot == std::string::npos ? std::string() : w.substr(dot + 1);
    ilog_quiet("(%s).(%s) of (%s)\n", base.c_str(), rest.c_str(), word);
    pe_stop(pe_format("%s is being used as a structure", base.c_str()), operands);
  }
  const PEMEMBER *table = pe_member_table(s->kind);
  std::vector<std::string> parts = path_components(w);
  for (size_t i = 0; i < parts.size(); i++) {
    const PEMEMBER *m = first_member(table, parts[i]);
    if (!m)
      pe_stop(pe_format("Unrecognised member '%s' of type '%s'", parts[i].c_str(), table[0].name),
              operands);
    // Only a '>' row has a table to continue in. For "me.stats.hp", "stats" leads to
    // pe_stats_members and "hp" is checked there; for "me.enemy.hp" the first "enemy" row is a
    // value, so the walk ends at it and the rest is left to pe_buildstruct.
    if (m->kind != '>' || i + 1 == parts.size()) return;
    table = m->sub;
  }
}

// Tells whether a path can be read as the given kind, without emitting anything. An unknown base
// or member gives 0 here, where pe_check_struct_path stops; a word without a dot is a caller's
// error and panics.
int pe_checkstruct_type(const char *word, char kind) {
  std::string w = word;
  if (w.find('.') == std::string::npos) Panic("Parser fault at <1> in pe_checkstruct_type", word);
  PESYMBOL *s = struct_base(path_base(w).c_str());
  if (!s) return 0;
  const PEMEMBER *table = pe_member_table(s->kind);
  std::vector<std::string> parts = path_components(w);
  for (size_t i = 0; i < parts.size(); i++) {
    const PEMEMBER *follow = nullptr;
    // Every row of the name is looked at, not just the first, because one name may have rows of
    // several kinds.
    for (const PEMEMBER *m = table + 1; m->name; m++) {
      if (stricmp(m->name, parts[i].c_str()) != 0) continue;
      if (m->kind == kind) return 1;
      if (m->kind == '>' && i + 1 < parts.size()) {
        follow = m;
        break;
      }
    }
    if (!follow) return 0;
    table = follow->sub;
  }
  return 0;
}

// --- Operands ------------------------------------------------------------------------

int pe_number_value(const char *word, int32_t *value) {
  // A named constant visible here comes before the reading as digits. On a 0 return, *value is
  // left untouched.
  if (PESYMBOL *c = pe_find_symbol(word, 'n', current_function)) {
    *value = c->value;
    return 1;
  }
  // strisnumber accepts an empty text, so that case is refused first. It also accepts signs
  // anywhere, which is why the digit loop can end early: "12-3" gives 12.
  if (!word[0] || !strisnumber(word)) return 0;
  // Like atoi: one sign, then the digits up to the first other character.
  const char *p = word;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    // One more than INT32_MAX is let through because the sign is applied later: "-2147483648" is
    // valid, while "2147483648" is refused below. Leaving at once also keeps v from overflowing on
    // a long row of digits.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return 0;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return 0;
  *value = static_cast<int32_t>(v);
  return 1;
}

// Both a word that is no number and a value that does not fit 32 bits end in the same message.
static int32_t number_operand(const char *word) {
  int32_t value = 0;
  if (!pe_number_value(word, &value)) pe_stop("Number out of range", word);
  return value;
}

void pe_emit_immediate(int32_t value) {
  pe_emit_byte(PE_IMMEDIATE);
  pe_emit_word(value);
}

// A local's address word: the initial value now, the slot's address after
// the fix-up at every call.
static void emit_symbol_word(PESYMBOL *s, int local) {
  // The mark belongs to the fragment that is last once the word is out, so nothing may be emitted
  // between the two. The slot is stored plus one: slot 0 is marked as 1.
  pe_emit_word(s->value);
  if (local) {
    pe_fragments.back().local_mark = s->slot + 1;
    s->uses++;
  }
}

void pe_emit_variable(const char *word) {
  // Own symbols of all four kinds go before globals, so a local hides a global. Arrays are not
  // among the kinds and go through add_array.
  for (char kind : {'i', 'o', 't', 's'})
    if (PESYMBOL *s = pe_find_owned_symbol(word, kind, current_function)) {
      pe_emit_byte(PE_VARIABLE);
      emit_symbol_word(s, 1);
      return;
    }
  for (char kind : {'i', 'o', 't', 's'})
    if (PESYMBOL *s = pe_find_global_symbol(word, kind)) {
      pe_emit_byte(PE_VARIABLE);
      emit_symbol_word(s, 0);
      return;
    }
  pe_stop("Gollocks", word);
}

// A symbol of any kind: the function's own first, then a visible one.
static PESYMBOL *any_symbol(const char *name, int *local) {
  // Unlike the searches by kind, this takes the first visible match of any kind, so the caller
  // must check s->kind itself. Without a current function only globals can match. *local is set
  // only when a symbol is found.
  const std::vector<PESYMBOL *> *named = pe_symbols_named(name);
  if (!named) return nullptr;
  for (PESYMBOL *s : *named)
    if (s->owner && current_function && stricmp(s->owner, current_function) == 0 && pe_symbol_visible(s)) {
      *local = 1;
      return s;
    }
  for (PESYMBOL *s : *named)
    if (!s->owner && pe_symbol_visible(s)) {
      *local = 0;
      return s;
    }
  return nullptr;
}

// Emits an array element: PE_ELEMENT, the array's address word, a zero byte, the length, then the
// index as an operand of its own. With inside_path set the leading byte is left out, because
// add_member has already emitted PE_ELEMENT_PATH in its place.
void add_array(const char *word, int inside_path) {
  std::string w = word;
  size_t open = w.find('[');
  if (open == std::string::npos) Panic("Parser fault in add_array: missing '['", word);
  // The first '[' is paired with the last ']', so in "a[b[2]]" the index is the whole of "b[2]".
  size_t close = w.rfind(']');
  if (close == std::string::npos || close < open) Panic("Parser fault in add_array: missing ']'", word);
  if (!inside_path) pe_emit_byte(PE_ELEMENT);

  std::string base = w.substr(0, open);
  int local = 0;
  PESYMBOL *s = any_symbol(base.c_str(), &local);
  if (!s) pe_stop("gOllocks", base.c_str());
  emit_symbol_word(s, local);
  // Set before the next byte is emitted, while the last fragment is still the one that
  // emit_symbol_word left.
  pe_fragments.back().array_length = s->length;
  pe_emit_byte(0);
  pe_emit_word(s->length);

  std::string index = w.substr(open + 1, close - open - 1);
  int32_t value = 0;
  // Numbers and named constants become an immediate; anything else must be a variable or an
  // element of another array.
  if (pe_number_value(index.c_str(), &value)) {
    pe_emit_immediate(value);
    return;
  }
  // Only the name before a bracket can be looked up: for the index "b[2]" that is "b".
  std::string named = index.substr(0, index.find('['));
  int index_local = 0;
  PESYMBOL *ix = any_symbol(named.c_str(), &index_local);
  if (!ix) pe_stop("gOllocks!", word);
  if (ix->kind == 'i' || ix->kind == 'o') {
    pe_emit_variable(index.c_str());
  } else if (ix->kind == 'a' && index.find('[') != std::string::npos) {
    // A nested index is an operand in its own right, so it gets its own PE_ELEMENT. The call
    // repeats for each further level of brackets.
    add_array(index.c_str(), 0);
  } else {
    ilog_quiet("Unsupported datatype '%c'\n", ix->kind);
    pe_stop("Unsupported format: check bootlog and email me", index.c_str());
  }
}

// The steps of a path: the count, then one member position per component.
static void pe_buildstruct(const char *word, const PEMEMBER *table, const std::vector<std::string> &parts,
                           char kind) {
  // Resolves the whole path before emitting any of it, since the count goes out ahead of the
  // offsets. That count is a single byte, hence the limit of 254 components.
  if (parts.empty()) Panic("Parser fault at <1> in pe_buildstruct", word);
  if (parts.size() >= 255) Panic("Structure nested too deep", word);
  std::vector<int32_t> positions;
  for (size_t i = 0; i < parts.size(); i++) {
    bool last = i + 1 == parts.size();
    const PEMEMBER *found = nullptr;
    // The last component must have the wanted kind and every earlier one must be a '>' row. For
    // "me.enemy.stats.hp" as 'i', "enemy" passes over its 'o' and 'i' rows to the '>' row, "stats"
    // leads to pe_stats_members, and "hp" matches as 'i'.
    for (const PEMEMBER *m = table + 1; m->name && !found; m++)
      if (stricmp(m->name, parts[i].c_str()) == 0 && ((m->kind == kind && last) || (m->kind == '>' && !last)))
        found = m;
    if (!found) {
      std::string rest;
      for (size_t k = i; k < parts.size(); k++) rest += (k > i ? "." : "") + parts[k];
      ilog_quiet("input = '%s'\n", word);
      ilog_quiet("temp='%s' term='%s'\n", rest.c_str(), parts[i].c_str());
      pe_stop("Member not known for this structure", parts[i].c_str());
    }
    positions.push_back(found->position);
    if (found->kind == '>') table = found->sub;
  }
  // In the example above this writes 3, then the offsets of enemy, stats and hp, each relative to
  // the structure reached by the step before it.
  pe_emit_byte(static_cast<int>(positions.size()));
  for (int32_t p : positions) pe_emit_word(p);
}

// Emits a path operand: the base first, as an array element or a variable's address word, then the
// steps from pe_buildstruct.
void add_member(const char *word, char kind) {
  std::string w = word;
  size_t dot = w.find('.');
  if (dot == std::string::npos) Panic("Parser fault in add_member", word);
  std::string base = w.substr(0, dot);
  std::vector<std::string> parts = path_components(w);
  // An element such as "list[2].name" is resolved against pe_element_members, which lacks "target"
  // and "activity", without looking at the symbol's kind.
  if (base.find('[') != std::string::npos) {
    pe_emit_byte(PE_ELEMENT_PATH);
    add_array(base.c_str(), 1);
    pe_buildstruct(word, pe_element_members, parts, kind);
    return;
  }
  // Pass 0 tries the function's own symbols and pass 1 the globals. The pass number also tells
  // emit_symbol_word whether the address needs the local mark.
  for (int pass = 0; pass < 2; pass++)
    for (char k : {'o', 't', 'c'}) {
      PESYMBOL *s = pass == 0 ? pe_find_owned_symbol(base.c_str(), k, current_function)
                              : pe_find_global_symbol(base.c_str(), k);
      if (!s) continue;
      pe_emit_byte(PE_PATH);
      emit_symbol_word(s, pass == 0);
      pe_buildstruct(word, pe_member_table(k), parts, kind);
      return;
    }
  pe_stop("gollocks", word);
}

void pe_emit_string_literal(const char *text) {
  // The length byte counts the terminator, so an empty text has length 1 and the 254 characters
  // named in the message give 255, the most a byte holds.
  size_t n = strlen(text);
  if (n > PE_MAX_LITERAL) pe_stop("String is longer than 254 characters", text);
  pe_emit_byte(PE_LITERAL);
  pe_emit_byte(static_cast<int>(n + 1));
  pe_new_fragment(text, static_cast<int>(n + 1));
}

// The text between the first double quote of the word and the next one.
static std::string quoted_text(const char *word) {
  // Text outside the quotes is ignored, and a quote cannot be part of the text because the next
  // one ends it. The blanks are restored in the copy, leaving the caller's word as it was.
  const char *first = strchr(word, '"');
  if (!first) pe_stop("Missing first \" in string", word);
  const char *end = strchr(first + 1, '"');
  if (!end) pe_stop("Missing ending \" in string", word);
  std::string text(first + 1, end - first - 1);
  for (char &c : text)
    if (c == PE_QUOTED_BLANK) c = ' ';
  return text;
}

void pe_emit_operator(const char *word) {
  // Operators are global symbols of kind 'p', and the symbol's value is added to PE_OPERATOR_BYTE
  // to form a single byte.
  PESYMBOL *s = pe_find_global_symbol(word, 'p');
  if (!s) pe_stop("Missing operator (+,-,/,*,<,>,==,!= etc) in expression", word);
  pe_emit_byte(PE_OPERATOR_BYTE + s->value);
}

static void emit_vrm(const char *word) {
  std::string name = word;
  // A quoted name is reduced to its first word, and to an empty name if there is none; an unquoted
  // word is looked up as it stands.
  if (strchr(word, '"')) {
    std::vector<std::string> w = pe_words(quoted_text(word).c_str());
    name = w.empty() ? std::string() : w[0];
  }
  int n = findVRM(name.c_str());
  if (n < 0) pe_stop("Unknown VRM function", name.c_str());
  pe_emit_immediate(n);
}

// Emits one operand as its letter in the keyword row directs. Capitals take a structure path that
// ends in that kind, while '0' emits zero without reading the word. The letters 'e', 'E', '=' and
// '?' emit nothing, yet in pe_emit_generic they still use up a word.
void pe_emit_letter(char letter, const char *word, const char *operands) {
  switch (letter) {
    case 'n': pe_emit_immediate(number_operand(word)); return;
    case '0': pe_emit_immediate(0); return;
    case 'i':
    case 'o':
    case 't':
    case 'P': pe_emit_variable(word); return;
    case 'I': add_member(word, 'i'); return;
    case 'O': add_member(word, 'o'); return;
    case 'S': add_member(word, 's'); return;
    case 'a':
    case 'b':
    case 'c': add_array(word, 0); return;
    case 'f': {
      // The operand is the function's slot number, not an address. The name has to be known by
      // now, so a miss is reported as an internal error.
      PESYMBOL *f = pe_find_symbol(word, 'f', current_function);
      if (!f) pe_stop("Internal error", "Initial parse checking failure");
      pe_emit_immediate(f->slot);
      return;
    }
    case 'p': pe_emit_operator(word); return;
    case 's': pe_emit_string_literal(quoted_text(word).c_str()); return;
    case 'v': emit_vrm(word); return;
    case 'e':
    case 'E':
    case '=':
    case '?': return;
    default: pe_stop(pe_format("Internal error handling type '%c'", letter), operands);
  }
}

void pe_emit_generic(const char *operands) {
  // pe_current_row must already point at the keyword being compiled; the other statement emitters
  // below depend on it too.
  const PEKEYWORD &row = pe_keywords[pe_current_row];
  pe_emit_opcode(row.opcode);
  std::vector<std::string> w = pe_words(operands);
  size_t letters = strlen(row.letters);
  // Letters and words are matched by position, so too few words stop here before w[i] could run
  // past the end. Extra words are ignored.
  if (w.size() < letters) pe_stop("Wrong number of parameters", operands);
  for (size_t i = 0; i < letters; i++) pe_emit_letter(row.letters[i], w[i].c_str(), operands);
}

// The quoted name anywhere in the statement's operands.
static std::string statement_name(const char *operands) { return quoted_text(operands); }

// Takes the function from a quoted name instead of a bare word, then emits the same slot number
// that letter 'f' would.
void pe_emit_call_by_name(const char *operands) {
  const PEKEYWORD &row = pe_keywords[pe_current_row];
  pe_emit_opcode(row.opcode);
  std::string name = statement_name(operands);
  PESYMBOL *f = pe_find_symbol(name.c_str(), 'f', current_function);
  if (!f) pe_stop("Not a function name", name.c_str());
  pe_emit_immediate(f->slot);
}

// Emits the opcode, the first operand by the row's first letter, then the number that find gives
// for the quoted name. Zero is a valid number; only a negative result means the name is unknown,
// and missing is the message for it.
static void emit_first_then_number(const char *operands, int (*find)(const char *), const char *missing) {
  const PEKEYWORD &row = pe_keywords[pe_current_row];
  pe_emit_opcode(row.opcode);
  std::vector<std::string> w = pe_words(operands);
  if (w.empty()) pe_stop("Wrong number of parameters", operands);
  pe_emit_letter(row.letters[0], w[0].c_str(), operands);
  // The name is searched for in the whole operand text, so words between the first operand and the
  // opening quote do not matter.
  std::string name = statement_name(operands);
  int n = find(name.c_str());
  if (n < 0) pe_stop(missing, name.c_str());
  pe_emit_immediate(n);
}

void pe_emit_template_by_name(const char *operands) {
  emit_first_then_number(operands, findcharacter, "Unknown character");
}

void pe_emit_sequence_by_name(const char *operands) {
  emit_first_then_number(operands, findsequence, "Unknown sequence");
}
