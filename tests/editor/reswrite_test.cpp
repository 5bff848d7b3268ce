// The resource file writer as a function of the tables: the exact text of
// every section and keyword, load-write-load round trips compared through
// the table dump, the forms written where the plain form would not read
// back, and the entries it refuses to write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "editor/reswrite.h"
#include "editor/safesave.h"
#include "kernel/object.h"
#include "kernel/resource.h"
#include "tests/editor/editor_world.h"
#include "tests/support/resource_files.h"
#include "tests/support/resource_dump.h"

namespace {

// Entries a test deletes keep their owned strings here, so that they are
// put back and freed with the tables.
std::vector<std::pair<char **, char *>> deleted;
// Marks a table entry deleted by clearing its name pointer. The slot's address is kept beside the
// string, so the table must neither move nor be freed before restore_deleted runs.
void delete_entry(char **name) {
  deleted.push_back({name, *name});
  *name = nullptr;
}
// Puts each string back through its saved slot. It must run while the tables still exist, that is
// before free_resources or another load. The list is emptied, so the second call from TearDown
// after a test's own call does nothing.
void restore_deleted() {
  for (auto &d : deleted) *d.first = d.second;
  deleted.clear();
}

// The tests address entries by their position here: sprites 0 HERO, 1 WALL, 2 DOOR_SHUT to 6
// FIFTEEN15151515; sequences 0 HERO_WALK, 1 BIG DOOR, 2 BOUNCE, 3 WALLSEQ, 4 DOORSEQ, 5 SLOW;
// characters 0 PLAYER, 1 DOOR, 2 OLD MAN. New entries belong at a section's end. The sprite names
// are 4, 7, 8, 9, 15 and 16 letters long, to reach both sides of each padding step. Keywords are
// given in their alternative spellings, such as looped, chimney and setarea.
const char RICH_PROJECT[] =
    "Lines above the first section are never read.\n"
    "SECTION: sprites\n"
    "hero hero.pcx\nwall wall.pcx\ndoor_shut door.pcx\na_sprite_of_16_l long.pcx\n"
    "seven77 s7.pcx\neight888 s8.pcx\nfifteen15151515 s15.pcx\n"
    "SECTION: sequences\n"
    "name hero_walk\nlooped\nx -3\ny 4\nspeed 5\noverlay wall\nframelist:\nhero\nwall\nend\n"
    "name big door\nframelist:\ndoor_shut\nend\n"
    "name bounce\npingpong\nstepped\nrandom\njump_to hero_walk\nframelist:\nhero\nhero\nend\n"
    "quickname wallseq wall\nquickname doorseq door_shut\n"
    "name slow\nspeed 2\nframelist:\nwall\nend\n"
    "SECTION: characters\n"
    "name player\ndown hero_walk\nright hero_walk\nleft wallseq\nup doorseq\n"
    "hp 10\nmax_hp 12\ndexterity 3\nmax_dexterity 4\nstrength 5\nmax_strength 6\nintelligence 7\n"
    "max_intelligence 8\nweight 9\ndamage 2\nmax_damage 99\nkarma -1\nbulk 11\nmax_bulk 20\n"
    "IfTriggered use_door\nbehave walk\nIfUsed use_door\nIfLook look_door\n"
    "description \"It is you.\"\nshort \"you\"\nperson\nfemale\nknow_name\ncant_drink\nchimney\nquantity 1\n"
    "Conversation owner.txt\ncontains hero\ncontains wall_item\nno_resurrect\n"
    "setsolid V 0 0 2 1\nsetactive H 1 0 0 3\nlight 2\n"
    "name door\ndown doorseq\nsolid\nwill_open\nresurrect_as player\nquantity\n"
    "name Old Man\ndown wallseq\nperson\nmale\ntabletop\nfragile\nfixed\nrange_weapon\nblocklight\n"
    "translucent\ncontainer\nwielded\nspikeproof\nboat\nshadow\ninvisible\n"
    "IfDead walk\nIfDamaged walk\nInit walk\nIfWield walk\n"
    "is_hero\nwont_shut_doors\nsymlink\nbiological\nguard\nsetsolid H 1 2 3 4\nsetarea V 5 6 7 8\n"
    "SECTION: tiles\n"
    "name grass\nsequence wallseq\ndescription \"Green\"\nscroll -2 3\n"
    "name sea\nwater\nsolid\nblockslight\n"
    "SECTION: sounds\nbang bang.wav nodrift\nping ping.wav\n"
    "SECTION: music\ntheme theme.aud loop\ncalm calm.aud\n"
    "SECTION: rooftiles\nwall.pcx stand_under\nhero.pcx\n"
    "SECTION: lightmaps\nglow.cel\n"
    "SECTION: code\nall_dead dead.vrm\n"
    "SECTION: items\nthis section is not read\n"
    "SECTION: scripts\nmain.pe\n";

// What a character gets when the project sets none of its numbers or texts. DOOR and OLD MAN both
// do so, hence one shared block. The zeros are written out, not left away.
const char ZEROED_STATS[] =
    "\thp\t\t0\n\tmax_hp\t\t0\n\tdexterity\t0\n\tmax_dexterity\t0\n\tstrength\t0\n\tmax_strength\t0\n"
    "\tintelligence\t0\n\tmax_intelligence\t0\n\tweight\t\t0\n\tdamage\t\t0\n\tkarma\t\t0\n\tbulk\t\t0\n"
    "\tmax_bulk\t0\n\tlight\t\t0\n\tdescription\t\"No description\"\n\tshort\t\t\"No description\"\n";

// Differs from RICH_PROJECT on purpose: code comes first, the items section is gone, names are
// upper case, and alternative keywords turn into one form (looped to loop, chimney to on_roof,
// cant_drink to cant_eat, IfDead to IfKilled). max_damage has no line. DOOR names only its down
// sequence, so the other three directions come out as HERO_WALK, sequence 0. A tile without a
// description gets empty quotes where a character gets "No description".
std::string rich_expected() {
  return std::string(
             "#\n# KAV resource file made by DRAVIK using game kernel 0.68\n#\n\n"
             "section: code\n\n\tALL_DEAD\t\tDEAD.VRM\n\n\n"
             "section: sprites\n\n"
             "\tHERO\t\t\tHERO.PCX\n\tWALL\t\t\tWALL.PCX\n\tDOOR_SHUT\t\tDOOR.PCX\n\tA_SPRITE_OF_16_L\tLONG.PCX\n"
             "\tSEVEN77\t\t\tS7.PCX\n\tEIGHT888\t\tS8.PCX\n\tFIFTEEN15151515\t\tS15.PCX\n\n\n"
             "section: sequences\n\n"
             "\n\tname HERO_WALK\n\tloop\n\tx -3\n\ty 4\n\tspeed 5\n\toverlay WALL\n\tframelist:\n\t#2 frames\n"
             "\t\tHERO\n\t\tWALL\n\tend\n"
             "\n\tname BIG DOOR\n\tframelist:\n\t#1 frames\n\t\tDOOR_SHUT\n\tend\n"
             "\n\tname BOUNCE\n\tpingpong\n\tstepped\n\trandom\n\tjump_to HERO_WALK\n\tframelist:\n\t#2 frames\n"
             "\t\tHERO\n\t\tHERO\n\tend\n"
             "\tquickname WALLSEQ WALL\n\tquickname DOORSEQ DOOR_SHUT\n"
             "\n\tname SLOW\n\tspeed 2\n\tframelist:\n\t#1 frames\n\t\tWALL\n\tend\n\n\n"
             "section: characters\n\n"
             "\tname PLAYER\n\tleft\t\tWALLSEQ\n\tright\t\tHERO_WALK\n\tup\t\tDOORSEQ\n\tdown\t\tHERO_WALK\n"
             "\thp\t\t10\n\tmax_hp\t\t12\n\tdexterity\t3\n\tmax_dexterity\t4\n\tstrength\t5\n\tmax_strength\t6\n"
             "\tintelligence\t7\n\tmax_intelligence\t8\n\tweight\t\t9\n\tdamage\t\t2\n\tkarma\t\t-1\n\tbulk\t\t11\n"
             "\tmax_bulk\t20\n\tlight\t\t2\n\tdescription\t\"It is you.\"\n\tshort\t\t\"you\"\n"
             "\tbehaviour\t walk\n\tIfUsed\t\tuse_door\n\tIfTriggered\tuse_door\n\tIfLookedAt\tlook_door\n"
             "\ton_roof\n\tperson\n\tquantity 1\n\tConversation\towner.txt\n\tcontains\thero\n"
             "\tcontains\twall_item\n\tno_resurrect\n\tfemale\n\tknow_name\n\tcant_eat\n"
             "\tsetsolid\tV 0 0 2 1\n\tsetActiveArea\tH 1 0 0 3\n\n"
             "\tname DOOR\n\tleft\t\tHERO_WALK\n\tright\t\tHERO_WALK\n\tup\t\tHERO_WALK\n\tdown\t\tDOORSEQ\n") +
         ZEROED_STATS +
         "\tsolid\n\twill_open\n\tquantity\n\tresurrect_as\tplayer\n\n"
         "\tname OLD MAN\n\tleft\t\tHERO_WALK\n\tright\t\tHERO_WALK\n\tup\t\tHERO_WALK\n\tdown\t\tWALLSEQ\n" +
         ZEROED_STATS +
         "\tIfKilled\twalk\n\tIfHurt\t\twalk\n\tOnInit\t\twalk\n\tIfWielded\t\twalk\n"
         "\tsolid\n\tranged_weapon\n\tblockslight\n\tinvisible\n\ttranslucent\n\tfixed\n\tcontainer\n\twielded\n"
         "\ttabletop\n\tfragile\n\tspikeproof\n\tperson\n\tboat\n\tshadow\n"
         "\tmale\n\tis_hero\n\twont_shut_doors\n\tlink_to_other_npc\n\tbiological\n\tguard\n"
         "\tsetsolid\tH 1 2 3 4\n\tsetActiveArea\tV 5 6 7 8\n\n\n"
         "section: tiles\n\n"
         "\tname GRASS\n\tsequence\twallseq\n\tdescription\t\"Green\"\n\tscroll -2 3\n\n"
         "\tname SEA\n\tdescription\t\"\"\n\tsolid\n\tblockslight\n\twater\n\n\n"
         "section: sounds\n\n\tBANG\t\t\tBANG.WAV  nodrift\n\tPING\t\t\tPING.WAV\n\n\n"
         "section: music\n\n\tTHEME\t\t\tTHEME.AUD  loop\n\tCALM\t\t\tCALM.AUD\n\n\n"
         "section: rooftiles\n\n\twall.pcx\tstand_under\n\thero.pcx\n\n\n"
         "section: lightmaps\n\n\tglow.cel\n\n\n"
         "section: scripts\n\n\tMAIN.PE\n\n\n";
}

// Loads a project in a temporary directory and compares what the writer makes of the tables. The
// tables, the editor log and the input and file seams are global, so SetUp and TearDown bring them
// back to a known state around each test.
class WriterTest : public testing::Test {
 protected:
  TempDir dir;
  // Declared after dir because it is built from dir.path; members are destroyed in reverse, so it
  // also goes before the directory does.
  ScopedCwd cwd{dir.path};

  void SetUp() override {
    start_editor_allegro();
    editor_log().clear();
    // One picture for each sprite of RICH_PROJECT. A sprite added there needs its file in this
    // list and in the copy list of the second-save test.
    for (const char *name : {"hero.pcx", "wall.pcx", "door.pcx", "long.pcx", "s7.pcx", "s8.pcx", "s15.pcx"})
      write_picture(dir.at(name), 16, 16);
    dir.write("glow.cel", cel(8, 8));
    dir.write("main.pe", project_scripts());
    dir.write("dead.vrm", vrm_image(96, 96));
  }
  // Deleted names go back first, so that free_resources meets whole entries and frees their
  // strings. The log is kept after a failure, so that its lines are still there to look at.
  void TearDown() override {
    restore_deleted();
    free_resources();
    save_io = save_io_system;
    gui_input = gui_input_devices;
    loaded_resource_path.clear();
    if (!HasFailure()) editor_log().clear();
  }

  // Replaces resource.txt in the temporary directory and the tables with it. Pointers into the
  // tables from before the call must not be used after it.
  void load(const std::string &text) {
    dir.write("resource.txt", text);
    load_as_editor();
  }
  // A refusal fails the test with the writer's message but does not stop it; the caller then gets
  // whatever text holds.
  std::string formatted() {
    std::string text, fault;
    EXPECT_TRUE(format_resource_text(text, fault)) << fault;
    return text;
  }
  // Writes the tables, loads what was written and returns it.
  std::string round_trip() {
    // The text is taken before the load, as the load replaces the tables it is made from.
    // Afterwards the tables stem from the returned text, so a caller that wants to compare takes
    // its dump before calling.
    std::string first = formatted();
    load(first);
    return first;
  }
};

// The limits line up the second column. After the leading tab a name starts at column 8: 7 letters
// end at 15 and three tabs lead to 32, 8 letters end at 16 and two tabs do, 16 letters end at 24
// and one does. Longer names keep one tab, so that name and file stay apart.
TEST(TabPad, FollowsTheNameLength) {
  struct Case {
    int letters;
    const char *tabs;
  } cases[] = {{1, "\t\t\t"}, {7, "\t\t\t"}, {8, "\t\t"}, {15, "\t\t"}, {16, "\t"}, {40, "\t"}};
  for (const Case &c : cases) {
    // Room for three tabs and the terminator, the longest result. The filling shows up in the
    // comparison if the terminator is not written.
    char pad[4] = "xyz";
    tab_pad(pad, std::string(static_cast<size_t>(c.letters), 'A').c_str());
    EXPECT_STREQ(pad, c.tabs) << c.letters << " letters";
  }
}

// The leading x shows that the line is appended to the text and does not replace it; 5000 letters
// are more than a usual fixed line buffer would hold.
TEST(WriteLine, IsNotCutAtAnyLength) {
  std::string text = "x";
  std::string long_name(5000, 'N');
  write_line(text, "\t%s\n", long_name.c_str());
  EXPECT_EQ(text, "x\t" + long_name + "\n");
}

TEST_F(WriterTest, EverySectionAndKeywordInItsExactForm) {
  load(RICH_PROJECT);
  EXPECT_EQ(formatted(), rich_expected());
}

TEST_F(WriterTest, WriteReadWriteGivesTheSameTablesAndTheSameBytes) {
  load(RICH_PROJECT);
  // Taken before round_trip, which overwrites the tables.
  std::string tables = dump_resource_tables();
  std::string first = round_trip();
  EXPECT_EQ(dump_resource_tables(), tables);
  EXPECT_EQ(formatted(), first);
}

TEST_F(WriterTest, EngineLoadsWhatTheEditorWrote) {
  // The engine gives IfTriggered a behaviour of its own; the template's own
  // behaviour must come before it or the engine refuses the file.
  load(RICH_PROJECT);
  // The text has to be formatted while the editor's tables are still loaded, hence before
  // free_resources.
  dir.write("resource.txt", formatted());
  free_resources();
  edit_mode = 0;
  // Set to zero so that compile_resources does not start from the values of the editor's load.
  MAX_SPRITES = MAX_SEQUENCES = MAX_CHARACTERS = MAX_TILES = MAX_VRMS = MAX_WAVS = MAX_MODS = MAX_PE_FILES = 0;
  compile_resources("resource.txt");
  VRM_Fixups();
  // The written line says walk, yet the loaded character must hold the number of if_triggered:
  // IfTriggered came later in the entry and replaced it.
  EXPECT_EQ(character_table[0].activity, getnum4script("if_triggered"));
  EXPECT_EQ(character_count, 3);
  // Back to the editor's mode for the tests that follow. The checks above are EXPECTs and not
  // ASSERTs, so this line is reached even when they fail.
  edit_mode = 2;
}

// One entry added to RICH_PROJECT and the form it must be written in. The title in what also
// becomes the test's name.
struct Form {
  const char *what;
  const char *section;
  const char *lines;     // added at the section's end
  const char *entry;     // the written entry starts with this
  const char *expected;  // in the written entry
  const char *absent;    // not in it (or null)
};

// Sequence blocks start with an empty line, so their entry begins with a newline; quicknames have
// none and begin with the tab. The quantity rows belong together: the bare keyword stands for 0,
// so 1 needs its number, and "many" is read as 1 and written as "quantity 1". Of the area rows, 0
// 2 0 3 is kept for its last number alone, while 4 4 0 0 has a position but no size and is
// dropped.
const Form forms[] = {
    {"a quickname whose name holds a blank is a block", "sequences", "name two words\nframelist:\nwall\nend\n",
     "\n\tname TWO WORDS", "\n\tname TWO WORDS\n\tframelist:\n\t#1 frames\n\t\tWALL\n\tend\n", "quickname"},
    {"a speed turns a one-frame sequence into a block", "sequences", "name fast\nspeed 9\nframelist:\nwall\nend\n",
     "\n\tname FAST", "\tspeed 9\n\tframelist:\n\t#1 frames\n\t\tWALL\n\tend\n", "quickname"},
    {"a one-frame block without options is a quickname", "sequences", "name still\nframelist:\nwall\nend\n",
     "\tquickname STILL", "\tquickname STILL WALL\n", "framelist"},
    {"a tile without a sequence gets no sequence line", "tiles", "name bare\ndescription \"x\"\n", "\tname BARE",
     "\tname BARE\n\tdescription\t\"x\"\n\n", "sequence"},
    {"a quantity of 1 is written with its number", "characters", "name coin\nquantity 1\n", "\tname COIN",
     "\tquantity 1\n", "\tquantity\n"},
    {"a quantity of 0 is the bare keyword", "characters", "name coin\nquantity\n", "\tname COIN", "\tquantity\n",
     "\tquantity 0"},
    {"a quantity that is not a number reads as 1", "characters", "name coin\nquantity many\n", "\tname COIN",
     "\tquantity 1\n", nullptr},
    {"one behaviour keyword", "characters", "name cat\nbehavior walk\n", "\tname CAT", "\tbehaviour\t walk\n",
     "behavior"},
    {"post_overlay alone", "characters", "name cat\npost_overlay\n", "\tname CAT", "\tpost_overlay\n", "on_roof"},
    {"onroof is on_roof", "characters", "name cat\nonroof\n", "\tname CAT", "\ton_roof\n", "invisible"},
    {"no resurrection line when a template resurrects as itself", "characters", "name cat\nresurrect_as CAT\n",
     "\tname CAT", "\tname CAT\n", "resurrect"},
    {"a height without a width is kept", "characters", "name cat\nsetsolid V 0 2 0 3\n", "\tname CAT",
     "\tsetsolid\tV 0 2 0 3\n", nullptr},
    {"no area line for an empty area", "characters", "name cat\nsetsolid V 4 4 0 0\n", "\tname CAT", "\tname CAT\n",
     "setsolid"},
    {"a conversation of one letter is not written", "characters", "name cat\nConversation x\n", "\tname CAT",
     "\tname CAT\n", "Conversation"},
    {"a description with # is cut where the reader cuts it", "characters",
     "name cat\ndescription \"left # right\"\n", "\tname CAT", "\tdescription\t\"left\"\n", "# right"},
    {"no max_damage line", "characters", "name cat\nmax_damage 7\n", "\tname CAT", "\tname CAT\n", "max_damage"},
};

class WriterForms : public WriterTest, public testing::WithParamInterface<Form> {};

TEST_P(WriterForms, WrittenInTheFormThatReadsBack) {
  const Form &f = GetParam();
  std::string text = RICH_PROJECT;
  std::string header = std::string("SECTION: ") + f.section + "\n";
  // At the section's end, so that the entries already there keep their numbers.
  size_t at = text.find(header);
  ASSERT_NE(at, std::string::npos);
  // The search starts behind the section's own header, which would otherwise be found again. A
  // section without a successor gives npos, and the lines then go to the end of the text.
  at = text.find("SECTION:", at + header.size());
  text.insert(at == std::string::npos ? text.size() : at, f.lines);
  load(text);
  std::string tables = dump_resource_tables();
  std::string first = round_trip();
  // Added last, the entry runs to the first empty line after it.
  size_t start = first.find(f.entry);
  ASSERT_NE(start, std::string::npos) << first;
  // The two newlines at the end are kept in the entry, because the row of the bare tile expects
  // the empty line too. For a section's last entry the first two of its closing newlines serve as
  // the end.
  std::string entry = first.substr(start, first.find("\n\n", start + 1) + 2 - start);
  EXPECT_NE(entry.find(f.expected), std::string::npos) << entry;
  if (f.absent) {
    // Looked for in this entry only: the rest of the file may well hold the word, as the quickname
    // lines of WALLSEQ and DOORSEQ do.
    EXPECT_EQ(entry.find(f.absent), std::string::npos) << entry;
  }
  EXPECT_EQ(formatted(), first);
  // The written file is a fixpoint from its first load on.
  std::string again = dump_resource_tables();
  // Writes and loads once more. From here on both sides of the comparison come from written text,
  // not from the hand-made lines.
  round_trip();
  EXPECT_EQ(dump_resource_tables(), again);
  (void)tables;
}

INSTANTIATE_TEST_SUITE_P(Forms, WriterForms, testing::ValuesIn(forms), [](const auto &info) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "one behaviour keyword" becomes
  // one_behaviour_keyword. Two titles must not become equal this way, as duplicate names are
  // rejected. The cast is needed because isalnum is undefined for negative values.
  for (const char *p = info.param.what; *p; p++) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST_F(WriterTest, ChangedTablesAreWrittenAndReadBack) {
  load(RICH_PROJECT);
  // Sequences are written with the sprite's present name, so the rename must appear in the frame
  // lists as well, which the last check looks for.
  strcpy(sprite_table[1].name, "WALL_NEW");
  sequence_table[3].speed = 7;  // the quickname WALLSEQ becomes a block
  character_table[1].stats->hp = -5;
  // The inner quotes have to come back as part of the text and not end the description early.
  strcpy(tile_table[0].desc, "Green and \"wet\"");
  sound_table[1].nodrift = 1;
  std::string tables = dump_resource_tables();
  std::string first = round_trip();
  EXPECT_EQ(dump_resource_tables(), tables);
  EXPECT_NE(first.find("\n\tname WALLSEQ\n\tspeed 7\n"), std::string::npos);
  EXPECT_NE(first.find("\t\tWALL_NEW\n"), std::string::npos);
}

TEST_F(WriterTest, DeletedEntriesAreSkipped) {
  load(RICH_PROJECT);
  delete_entry(&sprite_table[6].name);  // nothing shows it
  delete_entry(&character_table[2].name);
  delete_entry(&tile_table[1].name);
  delete_entry(&rooftile_table[1].file);
  // Formatted while the names are still null, then restored before load gives up the tables that
  // the saved slots point into.
  std::string first = formatted();
  restore_deleted();
  load(first);
  EXPECT_EQ(first.find("FIFTEEN"), std::string::npos);
  EXPECT_EQ(first.find("OLD MAN"), std::string::npos);
  // One less than in RICH_PROJECT: 7 sprites become 6, 3 characters 2 and 2 tiles 1.
  EXPECT_EQ(sprite_count, 6);
  EXPECT_EQ(character_count, 2);
  EXPECT_EQ(tile_count, 1);
  EXPECT_EQ(rooftile_count, 2);
}

// The smallest project here that still has sprites, sequences, characters, code and scripts. The
// five sections without entries must not even leave a header, and the text must read back without
// them.
TEST_F(WriterTest, EmptySectionsAreLeftOut) {
  load("SECTION: sprites\nhero hero.pcx\nSECTION: sequences\nquickname s hero\n"
       "SECTION: characters\nname a\nSECTION: code\nall_dead dead.vrm\nSECTION: scripts\nmain.pe\n");
  std::string text = formatted();
  for (const char *section : {"tiles", "sounds", "music", "rooftiles", "lightmaps"})
    EXPECT_EQ(text.find(std::string("section: ") + section), std::string::npos) << section;
  round_trip();
  EXPECT_EQ(formatted(), text);
}

// A change to the loaded tables that the writer must refuse. The lambdas capture nothing and so
// convert to the plain function pointer.
struct Refusal {
  const char *what;
  void (*change)(void);
  const char *fault;  // part of the message
};

// The indexes choose entries for which the change matters. Sprite 2 is the only frame of BIG DOOR,
// sequence 5 (SLOW) has a single frame, and sequence 4 is what PLAYER faces up and DOOR faces down
// with. Sprite 0 is a frame of HERO_WALK: renamed to END, its line would close the frame list. The
// 32 letters are one more than the 31 the message allows.
const Refusal refusals[] = {
    {"a sprite name with a blank", [] { strcpy(sprite_table[0].name, "TWO WORDS"); }, "TWO WORDS"},
    {"an empty sprite name", [] { sprite_table[0].name[0] = '\0'; }, "name"},
    {"a sprite name with #", [] { strcpy(sprite_table[0].name, "A#B"); }, "A#B"},
    {"a sprite file with #", [] { strcpy(sprite_table[0].file, "X#.PCX"); }, "X#.PCX"},
    {"a sound file with a blank", [] { strcpy(sound_table[0].file, "MY BANG.WAV"); }, "MY BANG.WAV"},
    {"a sequence without frames", [] { sequence_table[1].frame_count = 0; }, "no frames"},
    {"a frame of a deleted sprite", [] { delete_entry(&sprite_table[2].name); }, "deleted sprite"},
    {"a frame named like a keyword", [] { strcpy(sprite_table[0].name, "END"); }, "END"},
    {"pingpong over one frame", [] { sequence_table[5].flags |= SEQ_PINGPONG; }, "pingpong"},
    {"a character name of 32 letters", [] { strcpy(character_table[0].name, std::string(32, 'C').c_str()); },
     "31 letters"},
    {"a character facing a deleted sequence", [] { delete_entry(&sequence_table[4].name); }, "deleted sequence"},
    {"a resurrection kind with a blank", [] { strcpy(character_table[1].funcs->resurrect_name, "OLD MAN"); },
     "OLD MAN"},
    {"a tile showing a missing sequence", [] { strcpy(tile_table[0].seqname, "GONE"); }, "GONE"},
    {"a behaviour beyond the PE functions", [] { character_table[0].activity = 9999; }, "does not exist"},
    {"a roof tile file with a blank", [] { strcpy(rooftile_table[1].file, "a b"); }, "a b"},
};

class WriterRefusals : public WriterTest, public testing::WithParamInterface<Refusal> {};

TEST_P(WriterRefusals, NameTheEntryInsteadOfWritingWhatWouldNotReadBack) {
  load(RICH_PROJECT);
  // Changed after the load, so that the reader has no say and the refusal comes from the writer
  // alone. Names deleted here are put back in TearDown.
  GetParam().change();
  std::string text, fault;
  EXPECT_FALSE(format_resource_text(text, fault));
  EXPECT_NE(fault.find(GetParam().fault), std::string::npos) << fault;
}

INSTANTIATE_TEST_SUITE_P(Refusals, WriterRefusals, testing::ValuesIn(refusals), [](const auto &info) {
  std::string name;
  for (const char *p = info.param.what; *p; p++) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST_F(WriterTest, ASecondSaveOfAnUnchangedProjectIsByteIdentical) {
  dir.write("game/resource.txt", RICH_PROJECT);
  // File names in the project are relative, so the game directory needs its own copies of the
  // scripts, pictures and other files before it can be loaded.
  ScopedCwd into(dir.at("game"));
  std::filesystem::copy(dir.at("main.pe"), dir.at("game/main.pe"));
  for (const char *name : {"hero.pcx", "wall.pcx", "door.pcx", "long.pcx", "s7.pcx", "s8.pcx", "s15.pcx",
                           "glow.cel", "dead.vrm"})
    std::filesystem::copy(dir.at(name), dir.at(std::string("game/") + name));
  load_as_editor();
  loaded_resource_path = dir.at("game/resource.txt");
  // Nothing was edited, but the hand-made text is not in the writer's form, so a save would change
  // the file.
  EXPECT_TRUE(resource_file_would_change());
  ASSERT_EQ(write_resource_file(), 1);
  std::string first = dir.read("game/resource.txt");
  EXPECT_EQ(dir.read("game/resource.bak"), RICH_PROJECT);
  EXPECT_EQ(first, formatted());
  EXPECT_FALSE(resource_file_would_change()) << "nothing changed: no question";

  load_as_editor();
  EXPECT_FALSE(resource_file_would_change());
  ASSERT_EQ(write_resource_file(), 1);
  EXPECT_EQ(dir.read("game/resource.txt"), first);
  // The second save writes although nothing changed, and so the backup now holds the first save
  // and no longer the hand-made text.
  EXPECT_EQ(dir.read("game/resource.bak"), first);

  character_table[0].stats->hp = 99;
  EXPECT_TRUE(resource_file_would_change());
}

TEST_F(WriterTest, AFailedSaveAlertsAndKeepsFileAndEdits) {
  load(RICH_PROJECT);
  loaded_resource_path = dir.at("resource.txt");
  character_table[0].stats->hp = 99;
  std::string tables = dump_resource_tables();
  install_script();
  // Queued before the save, since the alert waits for a key inside write_resource_file. Allegro's
  // key value has the scan code in the high byte and the character in the low one.
  script_key(1, (KEY_SPACE << 8) | ' ');  // dismisses the alert
  // Fails at the creation of the temporary file, before the project file or its backup has been
  // touched.
  save_io.make_temp = [](char *) {
    errno = EROFS;
    return -1;
  };
  EXPECT_EQ(write_resource_file(), 0);
  // The alert is not seen directly: the queued key being gone is the proof that something waited
  // for it.
  EXPECT_TRUE(script().keys.empty() && script().events.empty()) << "no alert took the key";
  EXPECT_EQ(dir.read("resource.txt"), RICH_PROJECT);
  EXPECT_FALSE(dir.exists("resource.bak"));
  EXPECT_EQ(dump_resource_tables(), tables);
  // The edit is still pending after the failure, so the editor would go on asking about it.
  EXPECT_TRUE(resource_file_would_change());
}

TEST_F(WriterTest, TablesThatCannotBeWrittenAreNotSaved) {
  load(RICH_PROJECT);
  loaded_resource_path = dir.at("resource.txt");
  // The file functions are left working here, so the refusal can only come from the formatting,
  // and it must come before anything is moved to the backup.
  strcpy(sprite_table[0].name, "TWO WORDS");
  install_script();
  script_key(1, (KEY_SPACE << 8) | ' ');
  EXPECT_EQ(write_resource_file(), 0);
  EXPECT_TRUE(script().keys.empty() && script().events.empty()) << "no alert took the key";
  EXPECT_EQ(dir.read("resource.txt"), RICH_PROJECT);
  EXPECT_FALSE(dir.exists("resource.bak"));
}

TEST_F(WriterTest, TheDemoRoundTrips) {
  // Works on a copy, as the test overwrites the project file.
  std::filesystem::copy(DEMO_DIR, dir.at("plom"), std::filesystem::copy_options::recursive);
  ScopedCwd into(dir.at("plom"));
  load_as_editor();
  std::string tables = dump_resource_tables();
  std::string first = formatted();
  {
    // Written by hand because load would put the text into the temporary directory itself and not
    // into plom. Binary mode keeps the bytes as formatted, and the file is closed before it is
    // read.
    FILE *f = fopen("resource.txt", "wb");
    fwrite(first.data(), 1, first.size(), f);
    fclose(f);
  }
  load_as_editor();
  EXPECT_EQ(dump_resource_tables(), tables);
  EXPECT_EQ(formatted(), first);
  // The path keeps its directory and its lower case, unlike the names of sprites and their files.
  EXPECT_NE(first.find("section: lightmaps\n\n\tsprites/lightmap.cel\n"), std::string::npos) << first;
}

}  // namespace
