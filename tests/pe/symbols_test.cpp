// The symbol table and the symbols every script has without declaring them.
#include <allegro/base.h>
#include <allegro/keyboard.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/scriptvars.h"
#include "pe/pe_symbols.h"

namespace {

// A symbol's value is a 32-bit integer, so a pointer has to be brought to that width before the
// two can be compared. The cast goes through uintptr_t because C++ does not allow a direct cast
// from a pointer to a narrower integer. OkAndSuccessAreOneCell turns such a value back into a
// pointer, which needs addresses that fit in 32 bits.
int32_t address_of(const void *p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

// The symbol list and the compiler's position (file, function, local block) are globals, so the
// fixture builds them up before a test and clears them after it. A test therefore starts with just
// the built-in symbols, at global level and outside any script file.
class Symbols : public testing::Test {
 protected:
  void SetUp() override {
    // The party symbol takes the address of this table as its value, so the table must exist
    // before the system symbols are declared. TearDown does not free it, which is why later tests
    // find it already allocated.
    if (!party) party_alloc_tables();
    current_file = PE_NO_FILE;
    current_function = nullptr;
    local_block = nullptr;
    // Syntax words go in first because the order tests expect them at positions 0 to 4, with
    // player following at 5.
    pe_add_syntax_words();
    pe_add_system_symbols();
  }
  void TearDown() override {
    // Without this the next SetUp would declare the built-ins on top of whatever symbols this test
    // added, and both counts and positions would be off.
    pe_free_symbols();
    current_file = PE_NO_FILE;
    local_block = nullptr;
  }

  // Walks the linked list from its head, so symbols of all kinds, owners and files are counted.
  static int count_symbols() {
    int n = 0;
    for (PESYMBOL *s = pe_symbols; s; s = s->next) n++;
    return n;
  }

  // Index of the first symbol with that name and kind in declaration order.
  static int position(const char *name, char kind) {
    // Compares with strcmp, so the spelling must match exactly, unlike pe_find_symbol, which
    // ignores case. Owner and file are not looked at. A result of -1 means that no such symbol is
    // in the list.
    int i = 0;
    for (PESYMBOL *s = pe_symbols; s; s = s->next, i++)
      if (s->kind == kind && strcmp(s->name, name) == 0) return i;
    return -1;
  }
};

}  // namespace

TEST_F(Symbols, EngineVariablesNameTheEngineStorage) {
  struct Case {
    const char *name;
    char kind;
    const void *address;
  };
  // The script's name often differs from the engine's: me is person, curtile is current_tile, and
  // window_left is mapx. The kind letter is part of the lookup, so a variable declared with
  // another kind would not be found.
  const Case cases[] = {
      {"player", 'o', &player},          {"me", 'o', &person},
      {"current", 'o', &current_object}, {"curtile", 't', &current_tile},
      {"victim", 'o', &victim},          {"syspocket", 'o', &syspocket},
      {"game_minute", 'i', &game_minute}, {"game_hour", 'i', &game_hour},
      {"game_day", 'i', &game_day},      {"game_month", 'i', &game_month},
      {"game_year", 'i', &game_year},    {"window_left", 'i', &mapx},
      {"window_right", 'i', &mapx2},     {"window_top", 'i', &mapy},
      {"window_bottom", 'i', &mapy2},    {"key", 'i', &game_key},
      {"new_x", 'i', &new_x},            {"new_y", 'i', &new_y},
      {"ok", 'i', &ok},                  {"success", 'i', &ok},
      {"err", 'i', &pe_err},
  };
  for (const Case &c : cases) {
    PESYMBOL *s = pe_find_symbol(c.name, c.kind, nullptr);
    ASSERT_NE(s, nullptr) << c.name;
    // The value is the address of the engine variable and not a copy of its contents, so a script
    // works on the live storage. Slot -1 marks a symbol with no local slot, and the null owner
    // makes it global. A symbol fresh from pe_add_symbol has slot 0 instead.
    EXPECT_EQ(s->value, address_of(c.address)) << c.name;
    EXPECT_EQ(s->slot, -1) << c.name;
    EXPECT_EQ(s->owner, nullptr) << c.name;
  }
}

TEST_F(Symbols, OkAndSuccessAreOneCell) {
  // Starting from zero means that the 1 read back through success can only have come from the
  // write through ok.
  ok = 0;
  *reinterpret_cast<int32_t *>(pe_find_symbol("ok", 'i', nullptr)->value) = 1;
  EXPECT_EQ(*reinterpret_cast<int32_t *>(pe_find_symbol("success", 'i', nullptr)->value), 1);
  // The cell belongs to the engine and the fixture does not reset it, so the test clears it for
  // those that follow.
  ok = 0;
}

TEST_F(Symbols, PartyIsTheTableItselfWith128Slots) {
  PESYMBOL *s = pe_find_symbol("party", 'c', nullptr);
  ASSERT_NE(s, nullptr);
  // The value is the table pointer itself and not the address of the variable party, which is how
  // the scalar variables above are declared. Mixing the two up would make element 0 land on the
  // pointer variable.
  EXPECT_EQ(s->value, address_of(party));
  EXPECT_EQ(s->length, 128);
  EXPECT_EQ(s->slot, -1);
  // Scripts see the table size through this constant, so it has to agree with the length of the
  // party symbol.
  EXPECT_EQ(pe_find_symbol("MAX_MEMBERS", 'n', nullptr)->value, 128);
}

TEST_F(Symbols, OperatorsCarryTheirCodes) {
  struct Case {
    const char *word;
    int code;
  };
  // Two spellings of one operator share a code: = and == are both 5, != and <> are both 6. The
  // three forms of mod show that the lookup ignores case here too.
  const Case cases[] = {
      {"+", 1},  {"-", 2},  {"/", 3},  {"*", 4},   {"=", 5},    {"==", 5},   {"!=", 6},   {"<>", 6},
      {"<", 7},  {"<=", 8}, {">", 9},  {">=", 10}, {"mod", 11}, {"MOD", 11}, {"Mod", 11},
  };
  for (const Case &c : cases) {
    PESYMBOL *s = pe_find_symbol(c.word, 'p', nullptr);
    ASSERT_NE(s, nullptr) << c.word;
    EXPECT_EQ(s->value, c.code) << c.word;
  }
}

TEST_F(Symbols, SyntaxWordsHaveTheirKinds) {
  // One text can be declared under several kinds. The word = is a comparison under 'e', an
  // assignment under '=' and an operator under 'p', and the kind passed in decides which symbol
  // comes back.
  EXPECT_NE(pe_find_symbol("<>", 'E', nullptr), nullptr);
  EXPECT_NE(pe_find_symbol("!=", 'E', nullptr), nullptr);
  EXPECT_NE(pe_find_symbol("=", 'e', nullptr), nullptr);
  EXPECT_NE(pe_find_symbol("==", 'e', nullptr), nullptr);
  EXPECT_NE(pe_find_symbol("=", '=', nullptr), nullptr);
  // The double sign is declared as a comparison only, so asking for it as an assignment word finds
  // nothing.
  EXPECT_EQ(pe_find_symbol("==", '=', nullptr), nullptr);
  // Declared before anything else, in this order.
  EXPECT_EQ(position("<>", 'E'), 0);
  EXPECT_EQ(position("!=", 'E'), 1);
  EXPECT_EQ(position("=", 'e'), 2);
  EXPECT_EQ(position("==", 'e'), 3);
  EXPECT_EQ(position("=", '='), 4);
}

TEST_F(Symbols, ConstantsHaveTheirValues) {
  struct Case {
    const char *name;
    int32_t value;
  };
  // Several names are aliases with one value, such as IS_BOAT and IS_WATER, or CANT_EAT and
  // CANT_DRINK. IS_FEMALE is 0x10000001 and IS_ON is 0x1: they share the low bit, and bit 28 is
  // what tells them apart, so it must not be dropped.
  const Case cases[] = {
      {"UP", 0},           {"DOWN", 1},          {"LEFT", 2},          {"RIGHT", 3},
      {"CHAR_U", 0},       {"CHAR_R", 3},        {"null", 0},          {"START", 1},
      {"END", 0},          {"end", 0},           {"IS_ON", 0x1},       {"IS_PARTY", 0x80},
      {"IS_SOLID", 0x8},   {"CAN_WIELD", 0x2000}, {"DID_STEPUPDATE", 0x4000},
      {"IS_BOAT", 0x800000}, {"IS_WATER", 0x800000}, {"IS_SHADOW", 0x1000000},
      {"IS_FEMALE", 0x10000001}, {"CANT_EAT", 0x10000008}, {"CANT_DRINK", 0x10000008},
      {"NOT_CLOSE_DOOR", 0x10000020}, {"NOT_CLOSE_DOORS", 0x10000020},
      {"IS_BIOLOGICAL", 0x10000080}, {"IS_GUARD", 0x10000100},
      {"SHIFT_F1", 175},   {"SHIFT_F2", 176},    {"SHIFT_F3", 177},    {"SHIFT_F12", 186},
  };
  for (const Case &c : cases) {
    PESYMBOL *s = pe_find_symbol(c.name, 'n', nullptr);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->value, c.value) << c.name;
    EXPECT_EQ(s->slot, -1) << c.name;
  }
  // null and nil are the words that fit a null parameter; only null is a number.
  EXPECT_NE(pe_find_symbol("NULL", '0', nullptr), nullptr);
  // The '0' kind holds the words for a null parameter, and the mixed spellings show that case does
  // not matter there either.
  EXPECT_NE(pe_find_symbol("Nil", '0', nullptr), nullptr);
  EXPECT_EQ(pe_find_symbol("nil", 'n', nullptr), nullptr);
}

// Scripts compare `key` with these, so they must be the codes that the
// graphics library's keyboard delivers.
TEST_F(Symbols, KeyCodesAreTheKeyboardsScancodes) {
  struct Case {
    const char *name;
    int code;
  };
  const Case cases[] = {
      {"KEY_A", KEY_A},           {"KEY_B", KEY_B},           {"KEY_C", KEY_C},
      {"KEY_D", KEY_D},           {"KEY_E", KEY_E},           {"KEY_F", KEY_F},
      {"KEY_G", KEY_G},           {"KEY_H", KEY_H},           {"KEY_I", KEY_I},
      {"KEY_J", KEY_J},           {"KEY_K", KEY_K},           {"KEY_L", KEY_L},
      {"KEY_M", KEY_M},           {"KEY_N", KEY_N},           {"KEY_O", KEY_O},
      {"KEY_P", KEY_P},           {"KEY_Q", KEY_Q},           {"KEY_R", KEY_R},
      {"KEY_S", KEY_S},           {"KEY_T", KEY_T},           {"KEY_U", KEY_U},
      {"KEY_V", KEY_V},           {"KEY_W", KEY_W},           {"KEY_X", KEY_X},
      {"KEY_Y", KEY_Y},           {"KEY_Z", KEY_Z},           {"KEY_0", KEY_0},
      {"KEY_1", KEY_1},           {"KEY_2", KEY_2},           {"KEY_3", KEY_3},
      {"KEY_4", KEY_4},           {"KEY_5", KEY_5},           {"KEY_6", KEY_6},
      {"KEY_7", KEY_7},           {"KEY_8", KEY_8},           {"KEY_9", KEY_9},
      {"KEY_0_PAD", KEY_0_PAD},   {"KEY_1_PAD", KEY_1_PAD},   {"KEY_2_PAD", KEY_2_PAD},
      {"KEY_3_PAD", KEY_3_PAD},   {"KEY_4_PAD", KEY_4_PAD},   {"KEY_5_PAD", KEY_5_PAD},
      {"KEY_6_PAD", KEY_6_PAD},   {"KEY_7_PAD", KEY_7_PAD},   {"KEY_8_PAD", KEY_8_PAD},
      {"KEY_9_PAD", KEY_9_PAD},   {"KEY_F1", KEY_F1},         {"KEY_F2", KEY_F2},
      {"KEY_F3", KEY_F3},         {"KEY_F4", KEY_F4},         {"KEY_F5", KEY_F5},
      {"KEY_F6", KEY_F6},         {"KEY_F7", KEY_F7},         {"KEY_F8", KEY_F8},
      {"KEY_F9", KEY_F9},         {"KEY_F10", KEY_F10},       {"KEY_F11", KEY_F11},
      {"KEY_F12", KEY_F12},       {"KEY_ESC", KEY_ESC},       {"KEY_TILDE", KEY_TILDE},
      {"KEY_MINUS", KEY_MINUS},   {"KEY_EQUALS", KEY_EQUALS}, {"KEY_BACKSPACE", KEY_BACKSPACE},
      {"KEY_TAB", KEY_TAB},       {"KEY_OPENBRACE", KEY_OPENBRACE},
      {"KEY_CLOSEBRACE", KEY_CLOSEBRACE},                     {"KEY_ENTER", KEY_ENTER},
      {"KEY_COLON", KEY_COLON},   {"KEY_QUOTE", KEY_QUOTE},   {"KEY_BACKSLASH", KEY_BACKSLASH},
      {"KEY_BACKSLASH2", KEY_BACKSLASH2},                     {"KEY_COMMA", KEY_COMMA},
      {"KEY_STOP", KEY_STOP},     {"KEY_SLASH", KEY_SLASH},   {"KEY_SPACE", KEY_SPACE},
      {"KEY_INSERT", KEY_INSERT}, {"KEY_DEL", KEY_DEL},       {"KEY_HOME", KEY_HOME},
      {"KEY_END", KEY_END},       {"KEY_PGUP", KEY_PGUP},     {"KEY_PGDN", KEY_PGDN},
      {"KEY_LEFT", KEY_LEFT},     {"KEY_RIGHT", KEY_RIGHT},   {"KEY_UP", KEY_UP},
      {"KEY_DOWN", KEY_DOWN},     {"KEY_SLASH_PAD", KEY_SLASH_PAD},
      {"KEY_ASTERISK", KEY_ASTERISK},                         {"KEY_MINUS_PAD", KEY_MINUS_PAD},
      {"KEY_DEL_PAD", KEY_DEL_PAD}, {"KEY_ENTER_PAD", KEY_ENTER_PAD},
      {"KEY_PRTSCR", KEY_PRTSCR}, {"KEY_PAUSE", KEY_PAUSE},   {"KEY_YEN", KEY_YEN},
      {"KEY_MODIFIERS", KEY_MODIFIERS},                       {"KEY_LSHIFT", KEY_LSHIFT},
      {"KEY_RSHIFT", KEY_RSHIFT}, {"KEY_LCONTROL", KEY_LCONTROL},
      {"KEY_RCONTROL", KEY_RCONTROL},                         {"KEY_ALT", KEY_ALT},
      {"KEY_ALTGR", KEY_ALTGR},   {"KEY_LWIN", KEY_LWIN},     {"KEY_RWIN", KEY_RWIN},
      {"KEY_MENU", KEY_MENU},     {"KEY_SCRLOCK", KEY_SCRLOCK}, {"KEY_NUMLOCK", KEY_NUMLOCK},
      {"KEY_CAPSLOCK", KEY_CAPSLOCK},
  };
  // Counting the KEY_ names in the list catches a constant that was declared but not added to the
  // table above. The lookups below catch the opposite, so together the two checks keep the list
  // and the table equal.
  int key_constants = 0;
  for (PESYMBOL *s = pe_symbols; s; s = s->next)
    if (strncmp(s->name, "KEY_", 4) == 0) key_constants++;
  EXPECT_EQ(key_constants, static_cast<int>(std::size(cases)));

  for (const Case &c : cases) {
    PESYMBOL *s = pe_find_symbol(c.name, 'n', nullptr);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->value, c.code) << c.name;
  }
  for (int f = 1; f <= 12; f++) {
    std::string name = "SHIFT_F" + std::to_string(f);
    // A shifted function key is the plain key's code plus 128. For f = 1 that is KEY_F1 + 0 + 128,
    // and for f = 12 it is KEY_F1 + 11 + 128. This matches the constants test, where SHIFT_F1 is
    // 175 and SHIFT_F12 is 186, and it relies on the twelve codes being consecutive.
    EXPECT_EQ(pe_find_symbol(name.c_str(), 'n', nullptr)->value, KEY_F1 + f - 1 + 128) << name;
  }
}

TEST_F(Symbols, DeclarationOrderPutsVariablesOperatorsThenConstants) {
  // new_y stands for the end of the first run of variables, and the operators must start after it.
  int last_variable = position("new_y", 'i');
  EXPECT_EQ(position("player", 'o'), 5);  // straight after the syntax words
  EXPECT_LT(position("party", 'c'), position("game_minute", 'i'));
  EXPECT_LT(last_variable, position("+", 'p'));
  EXPECT_LT(position("mod", 'p'), position("UP", 'n'));
  EXPECT_LT(position("null", '0'), position("null", 'n'));
  // The variable err does not sit with the other engine variables. It is declared among the
  // constants, after null and before START.
  EXPECT_LT(position("null", 'n'), position("err", 'i'));
  EXPECT_LT(position("err", 'i'), position("START", 'n'));
  EXPECT_LT(position("END", 'n'), position("IS_ON", 'n'));
  EXPECT_LT(position("IS_WATER", 'n'), position("IS_FEMALE", 'n'));
  EXPECT_LT(position("IS_GUARD", 'n'), position("KEY_A", 'n'));
}

TEST_F(Symbols, DeclaringTheBuiltInsAgainAddsNothing) {
  // SetUp has already declared the built-ins once, so the two calls below are a second round, and
  // an unchanged count means that it added no duplicates.
  int before = count_symbols();
  pe_add_syntax_words();
  pe_add_system_symbols();
  EXPECT_EQ(count_symbols(), before);
}

TEST_F(Symbols, NamesIgnoreCase) {
  PESYMBOL *k = pe_find_symbol("key", 'i', nullptr);
  // Comparing pointers shows that the other spellings reach the very same symbol and not a second
  // one with an equal value.
  EXPECT_EQ(pe_find_symbol("Key", 'i', nullptr), k);
  EXPECT_EQ(pe_find_symbol("KEY", 'i', nullptr), k);
  // The name exists, but as an integer. A lookup for an object must fail and not fall back to
  // another kind.
  EXPECT_EQ(pe_find_symbol("key", 'o', nullptr), nullptr);
}

TEST_F(Symbols, AddingRefusesOnlyTheSameKindNameAndOwner) {
  EXPECT_EQ(pe_add_symbol("KEY", 'i', nullptr), nullptr);  // the engine's key
  // Giving an owner makes this a different symbol from the engine's key, although name and kind
  // are the same.
  PESYMBOL *local = pe_add_symbol("key", 'i', "walk");
  ASSERT_NE(local, nullptr);
  // The owner is compared without regard to case as well, so Key in WALK collides with key in
  // walk. The next two calls change only the kind or only the owner, and either is enough to be
  // accepted.
  EXPECT_EQ(pe_add_symbol("Key", 'i', "WALK"), nullptr);
  EXPECT_NE(pe_add_symbol("key", 'l', "walk"), nullptr);
  EXPECT_NE(pe_add_symbol("key", 'i', "run"), nullptr);

  // A new symbol starts with value, slot and use count at zero, and it is up to the caller to fill
  // in what it needs, as the syntax tests do with value and length.
  EXPECT_STRNE(local->name, "");
  EXPECT_EQ(local->value, 0);
  EXPECT_EQ(local->slot, 0);
  EXPECT_EQ(local->uses, 0);
  EXPECT_STREQ(local->owner, "walk");
}

TEST_F(Symbols, FunctionsOwnVariablesHideGlobalOnes) {
  PESYMBOL *global = pe_find_symbol("key", 'i', nullptr);
  PESYMBOL *local = pe_add_symbol("key", 'i', "walk");
  // The function's own symbol wins over the global one. The function run has no key of its own, so
  // its lookup falls back to the global symbol, as does a lookup with no function at all.
  EXPECT_EQ(pe_find_symbol("key", 'i', "walk"), local);
  EXPECT_EQ(pe_find_symbol("key", 'i', "run"), global);
  EXPECT_EQ(pe_find_symbol("key", 'i', nullptr), global);
}

TEST_F(Symbols, FileLocalSymbolsAreSeenOnlyInTheirFile) {
  current_file = "town.pe";
  // A symbol is tied to a file only if local_block is set at the moment it is added. Clearing it
  // afterwards ends the block but leaves the symbol tagged with town.pe.
  local_block = current_file;
  PESYMBOL *s = pe_add_symbol("shopkeeper", 'o', nullptr);
  local_block = nullptr;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->local_file, "town.pe");
  EXPECT_EQ(pe_find_symbol("shopkeeper", 'o', nullptr), s);

  current_file = "castle.pe";
  // The ordinary lookup compares the symbol's file with current_file, so moving to another file
  // hides it. pe_find_any_symbol still returns it, as it does not apply that test.
  EXPECT_EQ(pe_find_symbol("shopkeeper", 'o', nullptr), nullptr);
  EXPECT_EQ(pe_find_any_symbol("shopkeeper"), s);
  current_file = PE_NO_FILE;
  EXPECT_EQ(pe_find_symbol("shopkeeper", 'o', nullptr), nullptr);
}
