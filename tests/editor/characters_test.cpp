// The Characters page and its sub-pages driven by scripted clicks and keys:
// what each action leaves in the template and in the resource file that the
// writer makes of it, read back by the resource compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/characters.h"
#include "editor/editor.h"
#include "editor/gui/igui.h"
#include "editor/reswrite.h"
#include "kernel/object.h"
#include "kernel/resource.h"
#include "tests/editor/editor_world.h"
#include "tests/support/resource_files.h"

namespace {

// A key is its scancode in the high bits and its character in the low byte, the form in which the
// library's key queue holds it.
constexpr int ENTER = (KEY_ENTER << 8) | 13;
constexpr int ESC = (KEY_ESC << 8) | 27;
constexpr int BACKSPACE = (KEY_BACKSPACE << 8) | 8;

// Slots follow the order of the names: player 0, door 1, junk 2, crate 3; sequences likewise:
// hero_seq 0, wall_seq 1, big_seq 2. The tests rely on both. Junk sets many properties so that
// leftovers in its freed slot would show, and crate sets none beyond its pictures so that edits to
// it stand out.
const char PROJECT[] =
    "SECTION: sprites\nhero hero.pcx\nwall wall.pcx\nbig big.pcx\n"
    "SECTION: sequences\nquickname hero_seq hero\nquickname wall_seq wall\nquickname big_seq big\n"
    "SECTION: characters\n"
    "name player\nup hero_seq\ndown hero_seq\nleft hero_seq\nright hero_seq\n"
    "hp 10\nmax_hp 12\nstrength 5\nbehave walk\nIfUsed use_door\nperson\nranged_weapon\n"
    "description \"It is you.\"\nshort \"you\"\ncontains door\n"
    "name door\nup wall_seq\ndown wall_seq\nleft wall_seq\nright wall_seq\nsolid\nresurrect_as door\n"
    "name junk\nup wall_seq\nsolid\ncontainer\nfixed\nbehave walk\nsetsolid H 1 1 2 2\nsetactive V 0 0 3 3\n"
    "light 1\nhp 7\nfemale\n"
    "name crate\nup big_seq\ndown big_seq\nleft big_seq\nright big_seq\n"
    "SECTION: code\nall_dead dead.vrm\n"
    "SECTION: scripts\nmain.pe\n";

// Widgets of the Characters page, by their top-left corners.
struct AT {
  int x, y;
};
// These repeat the positions at which the page places its widgets, so moving a widget there means
// changing its corner here. The fixture's press aims 8 pixels inside the corner.
constexpr AT ADD{32, 48}, PICK{32, 80}, DELETE{32, 112}, DUPLICATE{32, 144}, NAME{320, 96},
    LONG_DESC{192, 184}, SHORT_DESC{192, 216}, UP{192, 248}, SET_ALL{464, 248}, DOWN{192, 280},
    LEFT{192, 312}, RIGHT{192, 344}, LIGHT{144, 390}, TAG{256, 390}, SET_FLAGS{320, 400},
    STATISTICS{408, 400}, ACTIONS{504, 400}, SIZE{576, 400}, NPC_FLAGS{320, 432}, POCKETS{408, 432};

std::vector<int> typed(const std::string &text) {
  std::vector<int> keys;
  // The cast keeps characters above 127 from turning into negative key codes where char is signed.
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

// Joins typed text and special keys into one script. A bare brace list cannot be an operand, which
// is why callers spell out the vector type around ENTER.
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CharactersPage : public testing::Test {
 protected:
  // Declared before cwd, which is built from its path. Members are destroyed in reverse, so cwd is
  // gone before the directory object is.
  TempDir dir;
  ScopedCwd cwd{dir.path};

  // The order matters: the pictures, scripts and resource.txt must be on disk, in the current
  // directory, before load_as_editor reads them, and the tables and the GUI must be ready before
  // characters_page builds its widgets.
  void SetUp() override {
    start_editor_allegro();
    editor_log().clear();
    install_script();
    for (const char *name : {"hero.pcx", "wall.pcx"}) write_picture(dir.at(name), 16, 16);
    write_picture(dir.at("big.pcx"), 64, 40);
    dir.write("main.pe", project_scripts());
    dir.write("dead.vrm", vrm_image(64, 64));
    dir.write("resource.txt", PROJECT);
    load_as_editor();
    // Made by the first test that needs it and kept for the later ones; TearDown does not free it.
    if (!work_bitmap) work_bitmap = create_bitmap(256, 256);
    gui_init(128);
    gui_running = 1;
    // Page functions are called here directly rather than by a click, and current_page is set to 0
    // before each such call, in reload and in the tests as well.
    current_page = 0;
    current_character = 0;
    characters_page();
  }
  void TearDown() override {
    EXPECT_FALSE(script().ran_dry) << "a dialog waited for a key the script never sent";
    // Input goes back to the devices, so that nothing after the test reads from the script.
    gui_input = gui_input_devices;
    gui_clear();
    current_page = 0;
    free_resources();
    // After a failure the log is kept, since it may tell what went wrong; SetUp empties it before
    // the next test.
    if (!HasFailure()) editor_log().clear();
  }

  // Clicks the widget at w and types the keys into the dialogs its action
  // opens; every key must be taken.
  void press(AT w, const std::vector<int> &keys = {}, int buttons = 1) {
    // Times count from the script's present moment: press at t, release at t + 100, first key at t
    // + 500 and one more per tick. The click has thus opened its dialog before the first key is
    // due.
    long t = script().now;
    script_mouse(t, w.x + 8, w.y + 8, buttons);
    script_mouse(t + 100, w.x + 8, w.y + 8, 0);
    long at = t + 500;
    for (int k : keys) script_key(at++, k);
    // One poll plays the whole script: the widget's action runs inside it, and the dialogs the
    // action opens take the keys.
    gui_poll();
    EXPECT_TRUE(script().keys.empty() && script().events.empty())
        << "keys left over after the click at " << w.x << "," << w.y;
    // Leftovers have been reported by now; dropping them keeps one failed click from feeding stray
    // keys to the next.
    script().events.clear();
    script().keys.clear();
  }
  // A hotkey and the keys of the dialog it opens.
  void hotkey(int scancode, int character, const std::vector<int> &keys = {}) {
    long t = script().now;
    script_key(t, key_code(scancode, character));
    long at = t + 500;
    for (int k : keys) script_key(at++, k);
    gui_poll();
    EXPECT_TRUE(script().keys.empty() && script().events.empty()) << "keys left over after a hotkey";
  }

  // A function that returns a value cannot use ASSERT, so a missing template is reported and slot
  // 0 stands in, which avoids a null reference.
  OBJECT &shown() {
    OBJECT *t = shown_character();
    EXPECT_NE(t, nullptr);
    return t ? *t : character_table[0];
  }
  // Ignores case, since PROJECT writes its names in lower case and the tests ask in upper case. A
  // deleted slot has a null name and must be skipped before the comparison.
  int slot_of(const char *name) {
    for (int i = 0; i < character_capacity(); i++)
      if (character_table[i].name && stricmp(character_table[i].name, name) == 0) return i;
    return -1;
  }
  void show(const char *name) {
    current_character = slot_of(name);
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_GE(current_character, 0) << name;
    refresh_character_page();
  }

  std::string written() {
    std::string text, fault;
    EXPECT_TRUE(format_resource_text(text, fault)) << fault;
    return text;
  }
  // The block of one template in the written file.
  std::string block(const std::string &text, const char *name) {
    // The tab before and the newline after make the match exact: looking for DOOR does not find
    // BIG_DOOR. An absent template gives an empty string, which the deletion tests rely on.
    size_t at = text.find(std::string("\tname ") + name + "\n");
    if (at == std::string::npos) return "";
    // A blank line closes a block, and the + 2 keeps it in the result. Expected blocks compared as
    // a whole therefore end in an extra newline.
    size_t end = text.find("\n\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  // Writes the tables, loads them again as the editor does and shows the
  // template of that name.
  std::string reload(const char *name) {
    // The tables are filled anew from the file, so the tests call shown() again afterwards instead
    // of using references taken before. The text returned is what was written, not a second
    // rendering of what was read.
    std::string text = written();
    dir.write("resource.txt", text);
    load_as_editor();
    current_page = 0;
    characters_page();
    show(name);
    return text;
  }
};

// The lines that follow the directions in the block of an untouched new template. The tabs count,
// because the block is compared as a whole.
const char DEFAULT_BLOCK[] =
    "\thp\t\t0\n\tmax_hp\t\t0\n\tdexterity\t0\n\tmax_dexterity\t0\n\tstrength\t0\n\tmax_strength\t0\n"
    "\tintelligence\t0\n\tmax_intelligence\t0\n\tweight\t\t0\n\tdamage\t\t0\n\tkarma\t\t0\n\tbulk\t\t0\n"
    "\tmax_bulk\t0\n\tlight\t\t0\n\tdescription\t\"No description\"\n\tshort\t\t\"No description\"\n";

TEST_F(CharactersPage, ANewCharacterStartsFromTheDefaultsEvenInADeletedSlot) {
  // JUNK has flags, areas, a behaviour, light 1 and hp 7, so a slot that was reused without being
  // reset would fail the checks below.
  show("JUNK");
  int junk = current_character;
  press(DELETE, typed("y"));
  EXPECT_EQ(current_character, 0);
  EXPECT_EQ(character_table[junk].name, nullptr);

  // "-" creates nothing.
  press(ADD, {ENTER});
  EXPECT_EQ(current_character, 0);
  // The name is stored in upper case with the space turned into an underscore, since a name in the
  // resource file is a single word.
  press(ADD, typed("big door") + std::vector<int>{ENTER});
  ASSERT_EQ(current_character, junk) << "the freed slot is taken first";
  OBJECT &t = shown();
  EXPECT_STREQ(t.name, "BIG_DOOR");
  EXPECT_STREQ(t.desc, "No description");
  EXPECT_STREQ(t.shortdesc, "No description");
  EXPECT_EQ(t.flags, 0u);
  EXPECT_EQ(t.activity, -1);
  EXPECT_EQ(t.light, 0);
  EXPECT_EQ(t.stats->hp, 0);
  EXPECT_EQ(t.stats->npcflags, 0u);
  // Sequence 0 is a real one, hero_seq, so a new template faces all four ways with it and the file
  // names HERO_SEQ. For the activity and the event numbers, -1 means none.
  for (int d = 0; d < 4; d++) EXPECT_EQ(t.dirseq[d], 0);
  EXPECT_EQ(t.solid_h.w + t.solid_h.h + t.active_v.w + t.active_v.h, 0);
  for (int c : {t.funcs->ucache, t.funcs->kcache, t.funcs->lcache, t.funcs->scache, t.funcs->hcache,
                t.funcs->icache, t.funcs->wcache, t.funcs->tcache})
    EXPECT_EQ(c, -1);
  // A template that resurrects as itself gets no line for it in the file, so the block expected
  // below has none.
  EXPECT_STREQ(t.funcs->resurrect_name, "BIG_DOOR");

  std::string text = reload("BIG_DOOR");
  EXPECT_EQ(block(text, "BIG_DOOR"), std::string("\tname BIG_DOOR\n\tleft\t\tHERO_SEQ\n\tright\t\tHERO_SEQ\n"
                                                 "\tup\t\tHERO_SEQ\n\tdown\t\tHERO_SEQ\n") +
                                         DEFAULT_BLOCK + "\n");
  EXPECT_EQ(block(text, "JUNK"), "");
  EXPECT_STREQ(shown().desc, "No description");
}

TEST_F(CharactersPage, ANewCharacterBeyondTheFileIsWrittenAndFreed) {
  // No slot is free among the four loaded templates, so the new one goes right behind them, into
  // slot 4, and the reloaded file counts five.
  int before = character_count;
  hotkey(KEY_A, 'a', typed("crow") + std::vector<int>{ENTER});
  EXPECT_EQ(current_character, before);
  EXPECT_STREQ(shown().name, "CROW");
  reload("CROW");
  EXPECT_EQ(character_count, before + 1);
}

TEST_F(CharactersPage, EntryZeroCannotBeDeletedAndNoKeepsTheTemplate) {
  // Slot 0 brings an alert instead of the question, and the key only closes it.
  press(DELETE, typed("x"));  // the alert
  EXPECT_STREQ(character_table[0].name, "PLAYER");
  show("DOOR");
  press(DELETE, typed("n"));
  EXPECT_STREQ(shown().name, "DOOR");
  // The hotkey leads to the same question as the button, and a capital Y is a yes too. After the
  // deletion the page falls back to slot 0.
  hotkey(KEY_D, 'd', typed("Y"));
  EXPECT_EQ(current_character, 0);
  EXPECT_EQ(slot_of("DOOR"), -1);
  EXPECT_EQ(block(written(), "DOOR"), "");
}

TEST_F(CharactersPage, ADuplicateOwnsItsCopiesAndIsWrittenWithItsOwnName) {
  press(DUPLICATE, typed("twin") + std::vector<int>{ENTER});
  OBJECT &copy = shown();
  OBJECT &player = character_table[0];
  EXPECT_STREQ(copy.name, "TWIN");
  // Each pointer must differ: shared memory would let an edit of one template change the other,
  // and freeing both would release it twice.
  EXPECT_NE(copy.stats, player.stats);
  EXPECT_NE(copy.funcs, player.funcs);
  EXPECT_NE(copy.desc, player.desc);
  EXPECT_NE(copy.personalname, player.personalname);
  // Copying the structure byte for byte would leave this pointer aimed at the name inside the
  // original's funcs.
  EXPECT_EQ(copy.funcs->use, copy.funcs->use_name) << "the event pointers point at the copy's names";
  EXPECT_STREQ(copy.funcs->resurrect_name, "TWIN") << "the original resurrected as itself";

  // Editing the copy leaves the original as it was.
  press(STATISTICS);
  // This is the hp field of the Statistics page, and the next click is that page's Finish button,
  // which brings the Characters page and its widgets back.
  press({128, 152}, typed("99") + std::vector<int>{ENTER});
  press({512, 152});
  press(LONG_DESC, typed("A twin.") + std::vector<int>{ENTER});
  EXPECT_EQ(copy.stats->hp, 99);
  EXPECT_EQ(player.stats->hp, 10);
  EXPECT_STREQ(player.desc, "It is you.");

  std::string text = written();
  std::string a = block(text, "PLAYER"), b = block(text, "TWIN");
  ASSERT_FALSE(b.empty());
  EXPECT_NE(b.find("\thp\t\t99\n"), std::string::npos);
  EXPECT_NE(b.find("\tdescription\t\"A twin.\"\n"), std::string::npos);
  EXPECT_NE(b.find("\tbehaviour\t walk\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\tIfUsed\t\tuse_door\n"), std::string::npos);
  EXPECT_NE(b.find("\tcontains\tdoor\n"), std::string::npos);
  // The player had no resurrect line in PROJECT and so resurrects as itself; the copy does the
  // same under its new name, and neither case is written out.
  EXPECT_EQ(b.find("resurrect"), std::string::npos);
  EXPECT_NE(a.find("\thp\t\t10\n"), std::string::npos);
}

TEST_F(CharactersPage, NoTemplateIsLeftWithoutAName) {
  // A template without a name cannot be written and no picker reaches it, so
  // the project could not be saved: a rename to nothing keeps the old name,
  // and a duplicate that is given none is not made.
  auto named = [] {
    int n = 0;
    for (int i = 0; i < character_capacity(); i++) n += character_table[i].name != nullptr;
    return n;
  };
  show("DOOR");
  int templates = named();
  // Four backspaces empty the four letters of DOOR, so ENTER confirms an empty name.
  press(NAME, std::vector<int>(4, BACKSPACE) + std::vector<int>{ENTER});
  EXPECT_STREQ(shown().name, "DOOR");
  // Both ways out without a name are tried, the cancel and the confirmed empty field. The count of
  // named slots shows that no half-made copy stays behind.
  for (const std::vector<int> &answer : {std::vector<int>{ESC}, std::vector<int>{ENTER}}) {
    press(DUPLICATE, answer);
    EXPECT_STREQ(shown().name, "DOOR") << "the original is shown again";
    EXPECT_EQ(named(), templates);
  }
  std::string text, fault;
  EXPECT_TRUE(format_resource_text(text, fault)) << fault;
}

TEST_F(CharactersPage, PickRenameDescriptionsDirectionsLightAndTag) {
  press(PICK, typed("door") + std::vector<int>{ENTER});
  EXPECT_STREQ(shown().name, "DOOR");
  press(PICK, {ESC});  // a cancel keeps the template shown
  EXPECT_STREQ(shown().name, "DOOR");

  // A renamed kind is renamed where other templates name it.
  press(NAME, typed("gate") + std::vector<int>{ENTER});
  EXPECT_STREQ(shown().name, "GATE");
  // The player's pocket and the door's own resurrection refer to the kind by name, so both would
  // point at nothing if the rename changed only the template.
  EXPECT_STREQ(character_table[0].funcs->contains[0], "GATE");
  EXPECT_STREQ(shown().funcs->resurrect_name, "GATE");

  press(SHORT_DESC, typed("a gate") + std::vector<int>{ENTER});
  press(LONG_DESC, typed("An iron gate.") + std::vector<int>{ENTER});
  press(UP, typed("big_seq") + std::vector<int>{ENTER});
  press(LEFT, {ESC});  // unchanged
  // Sequence 1 is wall_seq, the one the door was loaded with.
  EXPECT_EQ(shown().dirseq[DIR_LEFT], 1);
  // Copies the up sequence, BIG_SEQ by now, to the other directions. RIGHT is chosen afterwards
  // and so is the only one to differ in the written block.
  press(SET_ALL);
  press(RIGHT, typed("hero_seq") + std::vector<int>{ENTER});
  press(LIGHT, typed("-1") + std::vector<int>{ENTER});
  press(LIGHT, typed("5") + std::vector<int>{ESC});  // out of range: cancelled
  press(TAG, typed("1234567") + std::vector<int>{ENTER});
  EXPECT_EQ(shown().tag, 1234567);

  std::string text = reload("GATE");
  EXPECT_EQ(block(text, "GATE").find("\tname GATE\n\tleft\t\tBIG_SEQ\n\tright\t\tHERO_SEQ\n\tup\t\tBIG_SEQ\n"
                                    "\tdown\t\tBIG_SEQ\n\thp"),
            0u);
  EXPECT_NE(text.find("\tcontains\tGATE\n"), std::string::npos);
  OBJECT &t = shown();
  EXPECT_STREQ(t.desc, "An iron gate.");
  EXPECT_STREQ(t.shortdesc, "a gate");
  EXPECT_EQ(t.light, -1);
  EXPECT_STREQ(t.funcs->resurrect_name, "GATE");
}

// One toggle of a flags page: a click flips the bit, and the line is what the writer adds to the
// block when the bit is set. A null line marks a flag that has none of its own.
struct FLAG_CASE {
  AT toggle;
  uint32_t flag;
  const char *line;  // in the written block when set
};

const FLAG_CASE object_flag_cases[] = {
    {{64, 136}, IS_SOLID, "\tsolid\n"},
    {{64, 168}, IS_FRAGILE, "\tfragile\n"},
    {{64, 200}, IS_INVISIBLE, nullptr},
    {{64, 232}, IS_FIXED, "\tfixed\n"},
    {{64, 264}, IS_CONTAINER, "\tcontainer\n"},
    {{64, 296}, IS_TRANSLUCENT, "\ttranslucent\n"},
    {{192, 136}, IS_SPIKEPROOF, "\tspikeproof\n"},
    {{192, 168}, DOES_BLOCKLIGHT, "\tblockslight\n"},
    {{192, 200}, IS_TABLETOP, "\ttabletop\n"},
    {{192, 232}, IS_OVERLAY, "\ton_roof\n"},  // with IS_INVISIBLE
    {{192, 264}, IS_PERSON, "\tperson\n"},
    {{192, 296}, IS_QUANTITY, "\tquantity\n"},
    {{400, 136}, CAN_WIELD, "\twielded\n"},
    {{400, 168}, IS_BOAT, "\tboat\n"},
    {{400, 200}, IS_SHADOW, "\tshadow\n"},
    {{400, 232}, CAN_OPEN, "\twill_open\n"},
};

const FLAG_CASE npc_flag_cases[] = {
    {{64, 136}, IS_FEMALE, "\tfemale\n"},       {{64, 168}, KNOW_NAME, "\tknow_name\n"},
    {{64, 200}, IS_HERO, "\tis_hero\n"},        {{64, 232}, CANT_EAT, "\tcant_eat\n"},
    {{64, 264}, NOT_CLOSE_DOOR, "\twont_shut_doors\n"}, {{64, 296}, IS_SYMLINK, "\tlink_to_other_npc\n"},
};

constexpr AT FLAGS_FINISH{256, 328}, FLAGS_ABANDON{320, 328};

TEST_F(CharactersPage, SetFlagsFinishAppliesEveryToggleAndAbandonKeepsTheOldFlags) {
  show("CRATE");
  uint32_t before = shown().flags;
  press(SET_FLAGS);
  EXPECT_EQ(current_page, 0);
  for (const FLAG_CASE &c : object_flag_cases) press(c.toggle);
  // The page works on copies of the flags until Finish stores them in the template.
  EXPECT_EQ(shown().flags, before) << "only the edit copies change before Finish";
  press(FLAGS_ABANDON);
  EXPECT_EQ(current_page, DRAVIK_PAGE_CHARACTERS);
  EXPECT_EQ(shown().flags, before);

  // Reopening must start from the template's flags again. Had the abandoned toggles survived, this
  // second round would flip them all back to clear.
  press(SET_FLAGS);
  for (const FLAG_CASE &c : object_flag_cases) press(c.toggle);
  press(FLAGS_FINISH);
  EXPECT_EQ(current_page, DRAVIK_PAGE_CHARACTERS);
  for (const FLAG_CASE &c : object_flag_cases) EXPECT_TRUE(shown().flags & c.flag) << c.line;
  std::string b = block(reload("CRATE"), "CRATE");
  for (const FLAG_CASE &c : object_flag_cases)
    if (c.line) {
      EXPECT_NE(b.find(c.line), std::string::npos) << c.line;
    }
  // The reload knows only the file, so this includes IS_INVISIBLE, which has no line of its own
  // and comes back through on_roof.
  for (const FLAG_CASE &c : object_flag_cases) EXPECT_TRUE(shown().flags & c.flag) << "read back: " << c.line;

  // Clearing every toggle clears just those bits: the player keeps its
  // ranged-weapon flag, which the page does not show.
  show("PLAYER");
  press(SET_FLAGS);
  press({192, 264});  // "Is a person" back to "Is not a person"
  press(FLAGS_FINISH);
  EXPECT_FALSE(shown().flags & IS_PERSON);
  EXPECT_TRUE(shown().flags & IS_RANGED);
}

TEST_F(CharactersPage, NpcFlagsFinishAppliesEveryToggleAndAbandonKeepsTheOldFlags) {
  show("CRATE");
  press(NPC_FLAGS);
  for (const FLAG_CASE &c : npc_flag_cases) press(c.toggle);
  press(FLAGS_ABANDON);
  EXPECT_EQ(shown().stats->npcflags, 0u);

  press(NPC_FLAGS);
  for (const FLAG_CASE &c : npc_flag_cases) press(c.toggle);
  press(FLAGS_FINISH);
  std::string b = block(reload("CRATE"), "CRATE");
  for (const FLAG_CASE &c : npc_flag_cases) {
    EXPECT_NE(b.find(c.line), std::string::npos) << c.line;
    EXPECT_TRUE(shown().stats->npcflags & c.flag) << c.line;
  }

  // ESC leaves a sub-page without applying.
  press(NPC_FLAGS);
  // The flag is set at this point, so the click would clear it if ESC applied the edit.
  press(npc_flag_cases[0].toggle);
  hotkey(KEY_ESC, 27);
  EXPECT_EQ(current_page, DRAVIK_PAGE_CHARACTERS);
  EXPECT_TRUE(shown().stats->npcflags & IS_FEMALE);
}

TEST_F(CharactersPage, StatisticsAreEditedInTheirRanges) {
  show("CRATE");
  press(STATISTICS);
  // The member pointer picks the field, and maximum says whether to read it from maxstats or
  // stats. The numbers differ from row to row so that two swapped fields would be noticed. The two
  // longest lie close to the ends of a 32-bit int: -2147483639 is 9 above the lowest value and
  // 2147483639 is 8 below the highest.
  struct Case {
    AT field;
    const char *typed;
    int expected;
    bool maximum;
    int STATS::*value;
    const char *line;
  } cases[] = {
      {{128, 152}, "11", 11, false, &STATS::hp, "\thp\t\t11\n"},
      {{128, 184}, "12", 12, false, &STATS::dex, "\tdexterity\t12\n"},
      {{128, 216}, "13", 13, false, &STATS::str, "\tstrength\t13\n"},
      {{128, 248}, "14", 14, false, &STATS::intel, "\tintelligence\t14\n"},
      {{320, 152}, "-1", -1, false, &STATS::weight, "\tweight\t\t-1\n"},
      {{320, 184}, "-2147483639", -2147483639, false, &STATS::damage, "\tdamage\t\t-2147483639\n"},
      {{128, 312}, "21", 21, true, &STATS::hp, "\tmax_hp\t\t21\n"},
      {{320, 312}, "23", 23, true, &STATS::str, "\tmax_strength\t23\n"},
      {{128, 344}, "22", 22, true, &STATS::dex, "\tmax_dexterity\t22\n"},
      {{320, 344}, "2147483639", 2147483639, true, &STATS::intel, "\tmax_intelligence\t2147483639\n"},
  };
  for (const Case &c : cases) press(c.field, typed(c.typed) + std::vector<int>{ENTER});
  // Out of range: ENTER is refused and ESC gives the old value back.
  press({128, 152}, typed("-5") + std::vector<int>{ENTER, ESC});
  // A refused entry stays open for editing, so the backspace turns "-2" into "-" before ESC drops
  // it. The loop below then still finds the weight -1 and the hp 11 entered earlier.
  press({320, 152}, typed("-2") + std::vector<int>{ENTER, BACKSPACE, ESC});
  press({512, 152});
  EXPECT_EQ(current_page, DRAVIK_PAGE_CHARACTERS);
  std::string b = block(reload("CRATE"), "CRATE");
  for (const Case &c : cases) {
    EXPECT_EQ((c.maximum ? shown().maxstats : shown().stats)->*c.value, c.expected) << c.line;
    EXPECT_NE(b.find(c.line), std::string::npos) << c.line;
  }
}

TEST_F(CharactersPage, EventsAndTheBehaviourComeFromThePeFunctions) {
  show("CRATE");
  press(ACTIONS);
  struct Case {
    // The height at which the click lands: press adds 8 to the corner it is given, and the loop
    // takes 8 away first.
    int y;
    const char *function;
    const char *line;
  } first[] = {
      {160, "walk", "\tbehaviour\t WALK\n"},         {192, "use_door", "\tIfUsed\t\tUSE_DOOR\n"},
      {224, "erase", "\tIfKilled\tERASE\n"},         {256, "look_door", "\tIfLookedAt\tLOOK_DOOR\n"},
      {288, "if_triggered", "\tIfTriggered\tIF_TRIGGERED\n"}, {320, "trackstop", "\tIfHurt\t\tTRACKSTOP\n"},
      {352, "update_life", "\tOnInit\t\tUPDATE_LIFE\n"},
  };
  for (const Case &c : first) press({224, c.y - 8}, typed(c.function) + std::vector<int>{ENTER});
  // One button leads to the second page and, from there, back to the first. Finish is clicked only
  // after going back.
  press({512, 344});  // Page 2
  press({224, 152}, typed("walk") + std::vector<int>{ENTER});
  press({224, 152}, {ESC});  // a cancel keeps it
  press({512, 344});  // Page 1
  press({512, 152});  // Finish
  EXPECT_EQ(current_page, DRAVIK_PAGE_CHARACTERS);
  EXPECT_STREQ(shown().funcs->wield_name, "WALK");

  std::string b = block(reload("CRATE"), "CRATE");
  for (const Case &c : first) EXPECT_NE(b.find(c.line), std::string::npos) << c.line;
  EXPECT_NE(b.find("\tIfWielded\t\tWALK\n"), std::string::npos);
  // After a reload the number comes from looking the written name up among the functions, so 0 or
  // more means that it was found.
  EXPECT_GE(shown().funcs->wcache, 0);

  // "-" takes the behaviour and an event away.
  press(ACTIONS);
  press({224, 152}, typed("-") + std::vector<int>{ENTER});
  press({224, 184}, typed("-") + std::vector<int>{ENTER});
  // No Finish is pressed here: unlike the flags pages, this one changes the template at once, and
  // the file written next already lacks both lines.
  EXPECT_EQ(shown().activity, -1);
  b = block(written(), "CRATE");
  EXPECT_EQ(b.find("behaviour"), std::string::npos);
  EXPECT_EQ(b.find("IfUsed"), std::string::npos);
}

TEST_F(CharactersPage, AnEventRefusesAFunctionWhoseNameItCannotHold) {
  // An event holds 31 letters of a name; a cut name would find no function
  // when the file is read again, and the event would be lost.
  const char long_name[] = "OPEN_THE_GREAT_GATE_OF_THE_NORTH";  // 32 letters
  // The functions offered come from the scripts as loaded, so the longer script needs a new load
  // before its function can be chosen.
  dir.write("main.pe", std::string(project_scripts()) + "function " + long_name + "\nend\n");
  load_as_editor();
  current_page = 0;
  characters_page();
  show("CRATE");
  press(ACTIONS);
  press({224, 184}, typed(long_name) + std::vector<int>{ENTER, ENTER});  // the choice, the alert
  EXPECT_EQ(shown().funcs->ucache, -1);
  press({224, 152}, typed(long_name) + std::vector<int>{ENTER});  // a behaviour is kept by number
  // The behaviour is stored as an index into pefunc_table, so the length of the name does not
  // limit it and the full 32 letters reach the file.
  EXPECT_STREQ(pefunc_table[shown().activity].name, long_name);
  std::string b = block(reload("CRATE"), "CRATE");
  EXPECT_EQ(b.find("IfUsed"), std::string::npos) << b;
  EXPECT_NE(b.find(std::string("\tbehaviour\t ") + long_name + "\n"), std::string::npos) << b;
}

TEST_F(CharactersPage, TheSpeechFileIsKeptUntilTakenAway) {
  show("CRATE");
  // The speech file is put straight into the template, so that the test covers keeping and
  // clearing it rather than choosing one.
  snprintf(shown().funcs->talk_name, FUNCS_TALK_SIZE, "owner.txt");
  shown().funcs->tcache = 1;
  press(ACTIONS);
  press({512, 344});
  EXPECT_NE(block(written(), "CRATE").find("\tConversation\towner.txt\n"), std::string::npos);
  // Button value 2 is the right button. No keys are passed because clearing opens no dialog.
  press({224, 344}, {}, 2);  // the right button clears it
  EXPECT_EQ(shown().funcs->tcache, -1);
  EXPECT_EQ(block(written(), "CRATE").find("Conversation"), std::string::npos);
}

TEST_F(CharactersPage, SizeShowsTheDefaultAreasOnceAndEditsEachByte) {
  show("CRATE");  // 64x40 pixels: two squares by two
  press(SIZE);
  // A square is 32 pixels: 64 makes exactly two, and 40 is rounded up to two.
  EXPECT_EQ(shown().solid_h.w, 2);
  EXPECT_EQ(shown().solid_h.h, 2);
  // A cleared width stays cleared: the page does not fill it again.
  press({524, 184}, typed("0") + std::vector<int>{ENTER});
  EXPECT_EQ(shown().solid_h.w, 0);
  press({524, 120}, typed("1") + std::vector<int>{ENTER});
  press({524, 152}, typed("2") + std::vector<int>{ENTER});
  press({524, 216}, typed("255") + std::vector<int>{ENTER});
  // A value must fit a byte, so 300 is refused and stays in the field. The backspace leaves 30,
  // which is accepted; 255 above is the largest that fits.
  press({524, 184}, typed("300") + std::vector<int>{ENTER, BACKSPACE, ENTER});  // 30
  press({524, 248}, typed("3") + std::vector<int>{ENTER});
  press({524, 280}, typed("4") + std::vector<int>{ENTER});
  press({524, 312}, typed("5") + std::vector<int>{ENTER});
  press({524, 344}, typed("6") + std::vector<int>{ENTER});
  // The same fields now edit the vertical areas. Only the width is changed there, so the 2s
  // expected below for V come from the default areas.
  press({192, 80});  // Edit Vertical
  press({524, 184}, typed("7") + std::vector<int>{ENTER});
  press({48, 80});  // Edit Horizontal
  // Back in the horizontal set, this replaces the 1 entered before, and the vertical x must stay
  // 0.
  press({524, 120}, typed("9") + std::vector<int>{ENTER});
  press({512, 80});
  EXPECT_EQ(current_page, DRAVIK_PAGE_CHARACTERS);
  std::string b = block(reload("CRATE"), "CRATE");
  EXPECT_NE(b.find("\tsetsolid\tH 9 2 30 255\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\tsetsolid\tV 0 0 7 2\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\tsetActiveArea\tH 3 4 5 6\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\tsetActiveArea\tV 0 0 2 2\n"), std::string::npos) << b;
}

TEST_F(CharactersPage, PocketsAreKeptPackedWithoutGaps) {
  show("CRATE");
  press(POCKETS);
  press({176, 96}, typed("door") + std::vector<int>{ENTER});
  // Only one pocket is filled so far, so a choice made in the fifth goes to index 1, the next free
  // one.
  press({176, 96 + 4 * 32}, typed("junk") + std::vector<int>{ENTER});  // the 5th slot
  press({176, 96 + 7 * 32}, typed("player") + std::vector<int>{ENTER});
  FUNCS &f = *shown().funcs;
  EXPECT_EQ(f.ncontains, 3);
  EXPECT_STREQ(f.contains[0], "DOOR");
  EXPECT_STREQ(f.contains[1], "JUNK");
  EXPECT_STREQ(f.contains[2], "PLAYER");
  // The entries behind the emptied pocket move up by one, and the place freed at the end becomes
  // an empty string.
  press({176, 96}, typed("-") + std::vector<int>{ENTER});  // the first emptied
  press({176, 96 + 32}, {ESC});                            // a cancel changes nothing
  EXPECT_EQ(f.ncontains, 2);
  EXPECT_STREQ(f.contains[0], "JUNK");
  EXPECT_STREQ(f.contains[1], "PLAYER");
  EXPECT_EQ(f.contains[2][0], '\0');
  press({512, 96});
  std::string b = block(reload("CRATE"), "CRATE");
  // The blank line right after PLAYER shows that no third contains line follows.
  EXPECT_NE(b.find("\tcontains\tJUNK\n\tcontains\tPLAYER\n\n"), std::string::npos) << b;
  EXPECT_EQ(shown().funcs->ncontains, 2);
}

TEST_F(CharactersPage, NoWidgetLiesOverAnother) {
  // Hit tests take the first widget under the pointer: an overlap would make
  // a button unreachable. Edges belong to both widgets.
  show("PLAYER");
  // A minus sign and ten digits make eleven characters, as many as a 32-bit value can take, in
  // case the tag's widget grows with its text.
  shown().tag = -2000000000;  // the widest tag
  for (GUI_ACTION page : {characters_page, flags_page, npc_flags_page, statistics_page, actions_page, actions_page2,
                          size_page, pockets_page}) {
    current_page = 0;
    page();
    for (int a = 0; a < widget_capacity; a++)
      for (int b = a + 1; b < widget_capacity; b++) {
        const WIDGET &p = widgets[a], &q = widgets[b];
        // Free entries may still hold the position of an earlier widget, so they take no part.
        if (!(p.flags & WIDGET_IN_USE) || !(q.flags & WIDGET_IN_USE)) continue;
        // One gap on either axis is enough. The comparison is strict because edges are shared: a
        // right edge at 63 beside a left edge at 64 passes, but 64 beside 64 is an overlap.
        bool apart = p.right < q.x || q.right < p.x || p.bottom < q.y || q.bottom < p.y;
        EXPECT_TRUE(apart) << "widgets " << a << " and " << b << " at " << p.x << "," << p.y << " and " << q.x
                           << "," << q.y;
      }
  }
}

}  // namespace
