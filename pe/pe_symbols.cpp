// The PE symbol table and the symbols that exist before any source is read.
#include "pe/pe_symbols.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/scriptvars.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

// Keeps the declared names in two structures that share the same records: a linked list in order
// of declaration, and an index by lower-case name that every lookup goes through. Declarations and
// built-ins alike enter both through pe_add_symbol, and pe_free_symbols empties both together. A
// new symbol is stamped with local_block, and a lookup compares that stamp with current_file, so
// the same lookup can answer differently as the compile moves from file to file. Engine variables
// are stored as their address in the 32-bit value, which is why a build with wider pointers is
// refused here.
static_assert(sizeof(void *) == 4, "symbol values hold 32-bit addresses");

PESYMBOL *pe_symbols = nullptr;
// The tail of the list, so that appending needs no walk and the list stays in order of
// declaration.
static PESYMBOL *pe_symbols_last = nullptr;

const char *const PE_NO_FILE = "<no file>";
const char *current_file = PE_NO_FILE;
const char *current_function = nullptr;
const char *local_block = nullptr;

int32_t ok = 0;
int32_t pe_err = 0;

// Symbols by lower-case name, so that lookups do not walk the whole list.
static std::unordered_map<std::string, std::vector<PESYMBOL *>> pe_symbol_index;

// The cast to unsigned char matters because tolower is undefined for negative values, which a
// plain char above 127 may be.
static std::string index_key(const char *name) {
  std::string key(name);
  for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

// The result points into the index itself. Adding a symbol of the same name may move the elements,
// so do not add one while looping over them, and do not keep the pointer across pe_free_symbols.
const std::vector<PESYMBOL *> *pe_symbols_named(const char *name) {
  if (!name) return nullptr;
  auto at = pe_symbol_index.find(index_key(name));
  return at == pe_symbol_index.end() ? nullptr : &at->second;
}

// If either owner is null, they match only when both are, so a global symbol never counts as the
// same as a function's symbol.
static bool same_owner(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return stricmp(a, b) == 0;
}

// The file name is compared by content and with regard to case, unlike symbol names. While
// current_file is null, only symbols without a file marker are visible.
int pe_symbol_visible(const PESYMBOL *s) {
  return !s->local_file || (current_file && strcmp(s->local_file, current_file) == 0);
}

// The kind '?' acts as a wildcard in the duplicate test: it clashes with a symbol of any kind that
// has the same name and owner, whichever of the two came first. The file marker takes no part, so
// a name made local to one file still blocks the same name, kind and owner in another.
PESYMBOL *pe_add_symbol(const char *name, char kind, const char *owner) {
  if (!name) return nullptr;
  // This creates the entry when the name is new. No empty entry stays behind, since an empty
  // vector has nothing to clash with and the new symbol is then appended to it.
  std::vector<PESYMBOL *> &named = pe_symbol_index[index_key(name)];
  for (PESYMBOL *s : named)
    if ((s->kind == kind || s->kind == '?' || kind == '?') && same_owner(s->owner, owner))
      return nullptr;

  // value, length, slot, uses and next are not set below, and the copy of the name leaves out its
  // terminator, so all of this relies on M_get returning zeroed memory.
  PESYMBOL *s = static_cast<PESYMBOL *>(M_get(1, sizeof(PESYMBOL)));
  size_t n = strlen(name);
  s->name = static_cast<char *>(M_get(static_cast<int>(n) + 1, 1));
  memcpy(s->name, name, n);
  s->kind = kind;
  // Owner and file marker are kept as bare pointers, neither copied here nor released by
  // pe_free_symbols, so both texts must outlive the symbol.
  s->owner = owner;
  s->local_file = local_block;
  if (pe_symbols_last)
    pe_symbols_last->next = s;
  else
    pe_symbols = s;
  pe_symbols_last = s;
  named.push_back(s);
  return s;
}

// Without a function there can be no owned symbol, so a null function gives null and
// pe_find_symbol falls through to the globals.
PESYMBOL *pe_find_owned_symbol(const char *name, char kind, const char *function) {
  const std::vector<PESYMBOL *> *named = pe_symbols_named(name);
  if (!named || !function) return nullptr;
  for (PESYMBOL *s : *named)
    if (s->kind == kind && s->owner && stricmp(s->owner, function) == 0 && pe_symbol_visible(s))
      return s;
  return nullptr;
}

PESYMBOL *pe_find_global_symbol(const char *name, char kind) {
  const std::vector<PESYMBOL *> *named = pe_symbols_named(name);
  if (!named) return nullptr;
  for (PESYMBOL *s : *named)
    if (s->kind == kind && !s->owner && pe_symbol_visible(s)) return s;
  return nullptr;
}

// A function's own symbol hides a global one only when both have the kind asked for. With a local
// integer x and a global object x, asking for kind 'o' still finds the global.
PESYMBOL *pe_find_symbol(const char *name, char kind, const char *function) {
  if (PESYMBOL *s = pe_find_owned_symbol(name, kind, function)) return s;
  return pe_find_global_symbol(name, kind);
}

// Visibility is ignored on purpose of the question asked: pe_is_number only needs to know whether
// the name was declared anywhere.
PESYMBOL *pe_find_any_symbol(const char *name) {
  const std::vector<PESYMBOL *> *named = pe_symbols_named(name);
  return named && !named->empty() ? named->front() : nullptr;
}

void pe_free_symbols(void) {
  for (PESYMBOL *s = pe_symbols; s;) {
    // The link has to be read before the record that holds it is freed.
    PESYMBOL *next = s->next;
    M_free(s->name);
    M_free(s);
    s = next;
  }
  // The tail must be cleared along with the head, or the next pe_add_symbol would write its link
  // into a freed record.
  pe_symbols = pe_symbols_last = nullptr;
  // Given back, not just emptied: nothing of a compile outlives its reset.
  std::unordered_map<std::string, std::vector<PESYMBOL *>>().swap(pe_symbol_index);
}

// A global symbol with slot -1; one that exists already is left alone.
static PESYMBOL *builtin(const char *name, char kind, int32_t value) {
  PESYMBOL *s = pe_add_symbol(name, kind, nullptr);
  if (!s) return nullptr;
  s->slot = -1;
  s->value = value;
  return s;
}

// The bits of the address are kept, so one from 0x80000000 up shows as a negative value.
static int32_t address_of(const void *p) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p));
}

// "=" is declared under two kinds here and as an operator in pe_add_system_symbols. The three
// coexist because the duplicate test looks at the kind. Being in the table is also what lets
// pe_is_number accept these words instead of stopping on an undefined symbol.
void pe_add_syntax_words(void) {
  builtin("<>", 'E', 0);
  builtin("!=", 'E', 0);
  builtin("=", 'e', 0);
  builtin("==", 'e', 0);
  builtin("=", '=', 0);
}

namespace {

// A row has no kind of its own; declare_all gives one kind to the whole table.
struct PE_BUILTIN {
  const char *name;
  int32_t value;
};

// The address has lost its type, so the kind must agree with the variable it points at.
struct PE_VARIABLE {
  const char *name;
  char kind;
  const void *address;
};

// The engine variables that come before the party table, and those after it.
constexpr PE_VARIABLE pe_engine_objects[] = {
    {"player", 'o', &player},       {"me", 'o', &person},         {"current", 'o', &current_object},
    {"curtile", 't', &current_tile}, {"victim", 'o', &victim},     {"syspocket", 'o', &syspocket},
};

// Two names may share a cell: "ok" and "success" both hold the address of ok, so writing one
// changes the other.
constexpr PE_VARIABLE pe_engine_integers[] = {
    {"game_minute", 'i', &game_minute}, {"game_hour", 'i', &game_hour},
    {"game_day", 'i', &game_day},       {"game_month", 'i', &game_month},
    {"game_year", 'i', &game_year},     {"window_left", 'i', &mapx},
    {"window_right", 'i', &mapx2},      {"window_top", 'i', &mapy},
    {"window_bottom", 'i', &mapy2},     {"ok", 'i', &ok},
    {"success", 'i', &ok},              {"key", 'i', &game_key},
    {"new_x", 'i', &new_x},             {"new_y", 'i', &new_y},
};

// Alternative spellings share a code, so "=" and "==" both give PE_OP_EQ, which is 5. The words
// must stay in step with is_operator: one listed only there would be stopped by pe_is_number as
// undefined before its letter is tested.
constexpr PE_BUILTIN pe_operators[] = {
    {"+", PE_OP_ADD}, {"-", PE_OP_SUB}, {"/", PE_OP_DIV},  {"*", PE_OP_MUL},  {"=", PE_OP_EQ},
    {"==", PE_OP_EQ}, {"!=", PE_OP_NE}, {"<>", PE_OP_NE},  {"<", PE_OP_LT},   {"<=", PE_OP_LE},
    {">", PE_OP_GT},  {">=", PE_OP_GE}, {"mod", PE_OP_MOD},
};

// MAX_MEMBERS is a literal here, and the static_assert further down breaks the build if MAX_PARTY
// moves away from it.
constexpr PE_BUILTIN pe_directions[] = {
    {"UP", 0},     {"DOWN", 1},   {"LEFT", 2},   {"RIGHT", 3},       {"CHAR_U", 0},
    {"CHAR_D", 1}, {"CHAR_L", 2}, {"CHAR_R", 3}, {"MAX_MEMBERS", 128},
};

constexpr PE_BUILTIN pe_start_end[] = {{"START", 1}, {"END", 0}};

// Each value is a single bit, so flags can be combined in one number.
constexpr PE_BUILTIN pe_object_flags[] = {
    {"IS_ON", 0x1},
    {"CAN_OPEN", 0x2},
    {"IS_OVERLAY", 0x4},
    {"IS_SOLID", 0x8},
    {"IS_FRAGILE", 0x10},
    {"IS_TRIGGER", 0x20},
    {"IS_INVISIBLE", 0x40},
    {"IS_PARTY", 0x80},
    {"IS_FIXED", 0x100},
    {"IS_CONTAINER", 0x200},
    {"IS_TRANSLUCENT", 0x400},
    {"IS_LARGE", 0x800},
    {"IS_SPIKEPROOF", 0x1000},
    {"CAN_WIELD", 0x2000},
    {"DID_STEPUPDATE", 0x4000},
    {"IS_RANGED", 0x8000},
    {"DOES_BLOCKLIGHT", 0x10000},
    {"IS_TABLETOP", 0x20000},
    {"DID_INIT", 0x40000},
    {"DID_UPDATE", 0x80000},
    {"IS_PERSON", 0x100000},
    {"IN_POCKET", 0x200000},
    {"IS_QUANTITY", 0x400000},
    {"IS_BOAT", 0x800000},
    {"IS_SHADOW", 0x1000000},
    {"IS_WATER", 0x800000},  // the same bit as IS_BOAT
};

// NPC flag codes: 0x10000000 marks a bit of npcflags.
constexpr PE_BUILTIN pe_npc_flags[] = {
    {"IS_FEMALE", 0x10000001},       {"KNOW_NAME", 0x10000002},   {"IS_HERO", 0x10000004},
    {"CANT_EAT", 0x10000008},        {"CANT_DRINK", 0x10000008},  {"IS_CRITICAL", 0x10000010},
    {"NOT_CLOSE_DOOR", 0x10000020},  {"NOT_CLOSE_DOORS", 0x10000020},
    {"IS_SYMLINK", 0x10000040},      {"IS_BIOLOGICAL", 0x10000080}, {"IS_GUARD", 0x10000100},
};

// The graphics library's scancodes, the codes that `key` holds. Its
// modifier keys come after the codes up to 114 that other keyboards use.
constexpr PE_BUILTIN pe_key_codes[] = {
    {"KEY_A", 1},           {"KEY_B", 2},           {"KEY_C", 3},           {"KEY_D", 4},
    {"KEY_E", 5},           {"KEY_F", 6},           {"KEY_G", 7},           {"KEY_H", 8},
    {"KEY_I", 9},           {"KEY_J", 10},          {"KEY_K", 11},          {"KEY_L", 12},
    {"KEY_M", 13},          {"KEY_N", 14},          {"KEY_O", 15},          {"KEY_P", 16},
    {"KEY_Q", 17},          {"KEY_R", 18},          {"KEY_S", 19},          {"KEY_T", 20},
    {"KEY_U", 21},          {"KEY_V", 22},          {"KEY_W", 23},          {"KEY_X", 24},
    {"KEY_Y", 25},          {"KEY_Z", 26},          {"KEY_0", 27},          {"KEY_1", 28},
    {"KEY_2", 29},          {"KEY_3", 30},          {"KEY_4", 31},          {"KEY_5", 32},
    {"KEY_6", 33},          {"KEY_7", 34},          {"KEY_8", 35},          {"KEY_9", 36},
    {"KEY_0_PAD", 37},      {"KEY_1_PAD", 38},      {"KEY_2_PAD", 39},      {"KEY_3_PAD", 40},
    {"KEY_4_PAD", 41},      {"KEY_5_PAD", 42},      {"KEY_6_PAD", 43},      {"KEY_7_PAD", 44},
    {"KEY_8_PAD", 45},      {"KEY_9_PAD", 46},      {"KEY_F1", 47},         {"KEY_F2", 48},
    {"KEY_F3", 49},         {"KEY_F4", 50},         {"KEY_F5", 51},         {"KEY_F6", 52},
    {"KEY_F7", 53},         {"KEY_F8", 54},         {"KEY_F9", 55},         {"KEY_F10", 56},
    {"KEY_F11", 57},        {"KEY_F12", 58},        {"KEY_ESC", 59},        {"KEY_TILDE", 60},
    {"KEY_MINUS", 61},      {"KEY_EQUALS", 62},     {"KEY_BACKSPACE", 63},  {"KEY_TAB", 64},
    {"KEY_OPENBRACE", 65},  {"KEY_CLOSEBRACE", 66}, {"KEY_ENTER", 67},      {"KEY_COLON", 68},
    {"KEY_QUOTE", 69},      {"KEY_BACKSLASH", 70},  {"KEY_BACKSLASH2", 71}, {"KEY_COMMA", 72},
    {"KEY_STOP", 73},       {"KEY_SLASH", 74},      {"KEY_SPACE", 75},      {"KEY_INSERT", 76},
    {"KEY_DEL", 77},        {"KEY_HOME", 78},       {"KEY_END", 79},        {"KEY_PGUP", 80},
    {"KEY_PGDN", 81},       {"KEY_LEFT", 82},       {"KEY_RIGHT", 83},      {"KEY_UP", 84},
    {"KEY_DOWN", 85},       {"KEY_SLASH_PAD", 86},  {"KEY_ASTERISK", 87},   {"KEY_MINUS_PAD", 88},
    {"KEY_DEL_PAD", 90},    {"KEY_ENTER_PAD", 91},  {"KEY_PRTSCR", 92},     {"KEY_PAUSE", 93},
    {"KEY_YEN", 95},        {"KEY_MODIFIERS", 115}, {"KEY_LSHIFT", 115},    {"KEY_RSHIFT", 116},
    {"KEY_LCONTROL", 117},  {"KEY_RCONTROL", 118},  {"KEY_ALT", 119},       {"KEY_ALTGR", 120},
    {"KEY_LWIN", 121},      {"KEY_RWIN", 122},      {"KEY_MENU", 123},      {"KEY_SCRLOCK", 124},
    {"KEY_NUMLOCK", 125},   {"KEY_CAPSLOCK", 126},
    // A function key read with a modifier held has 128 added.
    {"SHIFT_F1", 175},      {"SHIFT_F2", 176},      {"SHIFT_F3", 177},      {"SHIFT_F4", 178},
    {"SHIFT_F5", 179},      {"SHIFT_F6", 180},      {"SHIFT_F7", 181},      {"SHIFT_F8", 182},
    {"SHIFT_F9", 183},      {"SHIFT_F10", 184},     {"SHIFT_F11", 185},     {"SHIFT_F12", 186},
};

// Taking the table by reference lets the compiler deduce N, so a row can be added without keeping
// a count.
template <size_t N>
void declare_all(const PE_BUILTIN (&table)[N], char kind) {
  for (const PE_BUILTIN &b : table) builtin(b.name, kind, b.value);
}

template <size_t N>
void declare_all(const PE_VARIABLE (&table)[N]) {
  for (const PE_VARIABLE &v : table) builtin(v.name, v.kind, address_of(v.address));
}

}  // namespace

static_assert(MAX_PARTY == 128, "MAX_MEMBERS is the party's size");

// Call this while local_block is null: pe_add_symbol stamps the marker on built-ins too, and they
// would then be visible in one file only. The order of the calls is the order in pe_symbols, and
// it decides which symbol pe_find_any_symbol returns for a name of several kinds.
void pe_add_system_symbols(void) {
  declare_all(pe_engine_objects);
  // The table itself, which the engine allocates before any script compiles.
  if (PESYMBOL *s = builtin("party", 'c', address_of(party))) s->length = MAX_PARTY;
  declare_all(pe_engine_integers);

  declare_all(pe_operators, 'p');

  declare_all(pe_directions, 'n');
  // As a constant, "null" also fits a number parameter, with value 0. The '0' letter itself is
  // matched by spelling, but "nil" needs its symbol here, or pe_is_number would stop on it as
  // undefined.
  builtin("null", '0', 0);
  builtin("null", 'n', 0);
  // "nil" fits a null parameter too, but is no number.
  builtin("nil", '0', 0);
  builtin("err", 'i', address_of(&pe_err));
  declare_all(pe_start_end, 'n');
  declare_all(pe_object_flags, 'n');
  declare_all(pe_npc_flags, 'n');
  declare_all(pe_key_codes, 'n');
}
