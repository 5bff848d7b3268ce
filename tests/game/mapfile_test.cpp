/*
 * Runs the map loader and savers against files written into the working directory: a fixture is
 * written, loaded through load_world, then compared as text, saved again, or damaged first to see
 * how the load reacts. describe and describe_map flatten squares and pockets into one string, so a
 * single comparison covers place, order, nesting and save ids. The tests share the loader's
 * globals, such as curmap, MasterList and the reset switches, and mapworld's queues of keys and
 * lines and its record of bugs and output. A test that loads twice in one process therefore calls
 * wipe between the loads.
 */
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

#include "game/mapfile.h"
#include "tests/game/mapworld.h"
#include "tests/support/panic.h"

using namespace mapgen;

namespace {

// What a loaded map holds: per square the kinds in list order, each with its
// save id and its pocket tree.
std::string describe(OBJECT *head) {
  std::string s;
  for (OBJECT *o = head; o; o = o->next) {
    s += std::string(o->name) + "#" + std::to_string(o->save_id);
    // A pocket is a list linked through next like a square's, so the same walk recurses into it:
    // coins 4 in bag 3 in chest 2 become chest#2[bag#3[coins#4]].
    if (o->pocket) s += "[" + describe(o->pocket) + "]";
    if (o->next) s += ",";
  }
  return s;
}

// Goes row by row with x running fastest and skips empty squares. Each square's text ends in a
// space, which is why the expected strings do too; a map without objects gives an empty string.
std::string describe_map() {
  std::string s;
  for (int y = 0; y < curmap->h; y++)
    for (int x = 0; x < curmap->w; x++)
      if (OBJECT *o = curmap->objmap[square_index(x, y)])
        s += "(" + std::to_string(x) + "," + std::to_string(y) + ")" + describe(o) + " ";
  return s;
}

// Reads in binary so that byte comparisons see the file unaltered. A file that cannot be opened
// gives an empty string, not an error.
std::string slurp(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A regular expression that matches the text literally.
std::string literal(const std::string &text) {
  std::string r;
  for (char c : text) {
    // The expected messages contain dots, brackets and question marks, which a pattern would treat
    // as operators; testmap.map becomes testmap\.map.
    if (strchr(".[]()*+?{}|^$\\", c)) r += '\\';
    r += c;
  }
  return r;
}

}  // namespace

TEST_F(MapWorld, LoadsEveryLayerWithObjectsInSquaresAndPockets) {
  write_fixture(fixture_objects());
  load_world();
  // Asserted, not just expected, because the indexing below assumes a map of 10 by 8 squares.
  ASSERT_EQ(curmap->w, 10);
  ASSERT_EQ(curmap->h, 8);
  EXPECT_EQ(curmap->version, MAP_VERSION);
  EXPECT_EQ(curmap->tiles[square_index(3, 0)], mapworld::WALL);
  EXPECT_EQ(curmap->tiles[square_index(7, 3)], mapworld::WATER);
  EXPECT_EQ(curmap->roof[square_index(1, 1)], 1);
  EXPECT_EQ(curmap->light[square_index(2, 1)], 1);
  // qat holds the offset at which each row starts, so row 7 on a map 10 wide starts at 7 * 10 =
  // 70.
  EXPECT_EQ(qat[7], 70);
  EXPECT_STREQ(curmap->anchor->name, "Linkedlist entrypoint object");
  EXPECT_EQ(curmap->anchor->next, nullptr) << "nothing stays loose";

  // The ids are the ones stored in the file, so they need not rise in square order: the friend on
  // row 2 is 7. Saving renumbers them, as the next test shows.
  EXPECT_EQ(describe_map(),
            "(1,1)player#1 (2,2)friend#7 (3,4)door#5 (5,5)chest#2[bag#3[coins#4]] (6,6)wagon#6 ");
  OBJECT *player = at(1, 1);
  EXPECT_STREQ(player->personalname, "Hero");
  EXPECT_EQ(player->stats->hp, 25);
  EXPECT_EQ(player->stats->oldhp, 25);
  EXPECT_EQ(player->schedule, nullptr) << "a schedule with no entry in use is freed";
  OBJECT *coins = at(5, 5)->pocket->pocket;
  EXPECT_EQ(coins->stats->quantity, 30);
  EXPECT_TRUE(coins->flags & IN_POCKET);
  EXPECT_TRUE(coins->flags & IS_FIXED);
  OBJECT *door = at(3, 4);
  EXPECT_STREQ(door->funcs->use_name, "open_door");
  // use_name is the text from the file, and ucache is the function number that the load found for
  // that name.
  EXPECT_EQ(door->funcs->ucache, mapworld::PE_OPEN);
  OBJECT *wagon = at(6, 6);
  EXPECT_TRUE(wagon->flags & IS_LARGE);
  EXPECT_EQ(wagon->curdir, DIR_RIGHT);
  EXPECT_EQ(wagon->solid_h.w, 2);
  OBJECT *guard = at(2, 2);
  ASSERT_NE(guard->schedule, nullptr);
  EXPECT_EQ(guard->schedule[0].hour, 8);
  EXPECT_EQ(guard->schedule[0].minute, 30);
  EXPECT_EQ(guard->schedule[0].func_number, mapworld::PE_WALK);
  EXPECT_EQ(guard->schedule[0].target, player);
  // Hour 0xFF marks an entry that is not in use; the guard has just one real entry.
  EXPECT_EQ(guard->schedule[1].hour, 0xFF);

  ASSERT_EQ(mapworld::pe_calls.size(), 1u) << "the chest's init function runs once";
  EXPECT_EQ(mapworld::pe_calls[0].first, mapworld::PE_CHEST_INIT);
  EXPECT_EQ(mapworld::pe_calls[0].second, at(5, 5));
  for (ML_NODE *n = MasterList; n; n = n->next) EXPECT_TRUE(n->object->flags & DID_INIT);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(mapworld::bugs.empty()) << mapworld::bugs.front();
}

TEST_F(MapWorld, SavedObjectsReloadIdenticallyAndSaveToTheSameBytes) {
  auto objects = fixture_objects();
  objects[0].stats.pflags = 0;
  write_fixture(objects);
  load_world();
  // Changes that must survive: a new object deep in a pocket, a moved one.
  OBJECT *gem = OB_Alloc();
  OB_Init(gem, "coins");
  // A freshly allocated object is loose, as MoveToPocketEnd demands. It goes behind the coins
  // already in the bag, so it must come back as the second of the two.
  MoveToPocketEnd(gem, at(5, 5)->pocket);
  gem->stats->quantity = 7;
  // As the load leaves every object.
  gem->flags |= DID_INIT;
  gem->stats->oldhp = gem->stats->hp;
  strcpy(gem->personalname, "Gem");
  at(2, 2)->funcs->modified = 1;
  strcpy(at(2, 2)->funcs->talk_name, "tove.txt");

  // Overwrites the fixture's object file, so the second load_world reads what Save_Z1 wrote.
  Save_Z1("testmap.mz1");
  std::string a = slurp("testmap.mz1");
  // Taken after the save because saving gives out new ids in square order, an object's pocket
  // following right behind it. The friend goes from 7 to 2, the chest from 2 to 4, and the gem
  // becomes 7. Taken earlier, the text would hold the old ids and differ from the reloaded map.
  std::string before = describe_map();
  wipe();
  load_world();
  EXPECT_EQ(describe_map(), before);
  EXPECT_EQ(before, "(1,1)player#1 (2,2)friend#2 (3,4)door#3 (5,5)chest#4[bag#5[coins#6,coins#7]] (6,6)wagon#8 ");
  OBJECT *bag = at(5, 5)->pocket;
  EXPECT_EQ(bag->pocket->next->stats->quantity, 7);
  EXPECT_STREQ(bag->pocket->next->personalname, "Gem");
  EXPECT_STREQ(at(2, 2)->funcs->talk_name, "tove.txt");
  EXPECT_EQ(at(2, 2)->schedule[0].target, at(1, 1));
  Save_Z1("b.mz1");
  std::string b = slurp("b.mz1");
  EXPECT_EQ(a.size(), b.size());
  // Compared as a bool so that a failure does not print two binary files.
  EXPECT_TRUE(a == b) << "the object file changes when saved again";
}

TEST_F(MapWorld, TileRoofAndLightWritersMatchTheFileLayouts) {
  write_fixture(fixture_objects());
  std::string map = slurp("testmap.map"), roof = slurp("testmap.mz2"), light = slurp("testmap.mz3");
  load_world();
  // With the fixture's files gone, the comparisons below can only match what the three writers
  // produce.
  std::remove("testmap.map");
  std::remove("testmap.mz2");
  std::remove("testmap.mz3");
  save_map();
  Save_Z2();
  Save_Z3();
  EXPECT_TRUE(slurp("testmap.map") == map);
  EXPECT_TRUE(slurp("testmap.mz2") == roof);
  EXPECT_TRUE(slurp("testmap.mz3") == light);
}

TEST_F(MapWorld, LogsTheLoadInOrder) {
  write_fixture(fixture_objects());
  static char log[] = "boot.txt", previous[] = "boot.prv";
  ilog_start(log, previous);
  ilog_hook = ilog_quiet;
  load_world();
  // The log is closed before it is read back, so that its contents are complete.
  ilog_stop();
  std::string text = slurp("boot.txt");
  const char *expected[] = {"Opening map:testmap\n", "Build qat using width 10\n", "Check map integrity\n",
                            "    Creating\n", "    DeNesting\n", "    Loading Statistics\n",
                            "    Loading Personal Names\n", "    Loading Schedules\n", "Current version (0.68)\n",
                            "    Loading Custom Functions\n", "  Rooftops\n", "  Lights\n", "  Done\n",
                            "\nRun Object Inits\n", "\nInitLand\n"};
  // Each search starts where the previous match ended, so a line that appears too early counts as
  // missing, while other lines in between are allowed. The name hides the at() helper within this
  // test.
  size_t at = 0;
  for (const char *line : expected) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << text;
    at = found + strlen(line);
  }
}

// One damaged input: bytes replaces the named file of an otherwise good fixture, and message is
// plain text that the panic must contain.
struct BadFile {
  const char *what;
  std::string file, bytes;
  std::string message;
};

// Lists are appended at their known ends while loading: many objects on one
// square or in one pocket, met in turn with others, keep the file's order.
TEST_F(MapWorld, ManyObjectsOnASquareOrInAPocketKeepTheFileOrder) {
  std::vector<Object> objects;
  // The arguments of obj are the kind, x, y, the save id and the id of the object whose pocket
  // holds it, with 0 for an object that stands on a square.
  objects.push_back(obj("chest", 4, 4, 1, 0));
  objects.push_back(obj("chest", 5, 5, 2, 0));
  std::string square_a, square_b, pocket_a, pocket_b;
  // Ids 3 to 2002 go on squares, 1000 odd ones on (1,1) and 1000 even ones on (2,2). Ids 2003 to
  // 3002 go into pockets, 500 odd ones in chest 1 and 500 even ones in chest 2. Alternating makes
  // the loader switch lists at every record, so remembering only the last list used would not be
  // enough to keep the order.
  for (int id = 3; id < 3003; id++) {
    bool first = id % 2;
    std::string entry = "coins#" + std::to_string(id);
    if (id < 2003) {
      objects.push_back(obj("coins", first ? 1 : 2, first ? 1 : 2, id, 0));
      std::string &s = first ? square_a : square_b;
      s += (s.empty() ? "" : ",") + entry;
    } else {
      objects.push_back(obj("coins", 0, 0, id, first ? 1 : 2));
      std::string &s = first ? pocket_a : pocket_b;
      s += (s.empty() ? "" : ",") + entry;
    }
  }
  write_fixture(objects);
  load_world();
  EXPECT_EQ(describe(at(1, 1)), square_a);
  EXPECT_EQ(describe(at(2, 2)), square_b);
  EXPECT_EQ(describe(at(4, 4)), "chest#1[" + pocket_a + "]");
  EXPECT_EQ(describe(at(5, 5)), "chest#2[" + pocket_b + "]");
  EXPECT_EQ(curmap->anchor->next, nullptr);
  EXPECT_TRUE(mapworld::bugs.empty()) << mapworld::bugs.front();
}

TEST_F(MapWorld, BadFilesStopWithTheirMessage) {
  auto objects = fixture_objects();
  std::string good_z1 = z1_file(objects);
  // Some cases sit exactly on a limit. 1025 rows are refused although the tile data matches the
  // size, and 0x10000 by 0x400 asks for 67108864 tiles from a file that holds 80. The lump
  // directory at 0x7FFFFFD8, plus the 40 bytes of cookie, comes to 2147483648, one more than an
  // int can hold; it has to end in the ordinary message about the missing entry.
  std::vector<BadFile> cases = {
      {"wrong .map cookie", "testmap.map", cookie(Z2_COOKIE) + std::string(152, '\0'),
       "load_map: file does not contain the right cookie"},
      {"byte-swapped version", "testmap.map", map_file(10, 8, fixture_tiles(), 0x05005EF1u),
       "Current map version is 0xf15e0005, but this is 0x5005ef1"},
      {"height 0", "testmap.map", map_file(10, 0, {}), "is not possible"},
      {"too many rows", "testmap.map", map_file(1, 1025, std::vector<uint16_t>(1025, 0)), "is not possible"},
      {"size past the file", "testmap.map", map_file(0x10000, 0x400, fixture_tiles()),
       "load_map: file is shorter than its map size"},
      {"negative width", "testmap.map", map_file(-10, 8, fixture_tiles()), "is not possible"},
      {"pre-0.65 objects", "testmap.mz1", wad_file(z1_lumps(objects), Z1_OLD_COOKIE),
       "Maps before 0.65 no longer supported"},
      {"other objects cookie", "testmap.mz1", wad_file(z1_lumps(objects), Z3_COOKIE),
       "File 'testmap.mz1' is not a z1 map.. it does not contain the right cookie"},
      {"short objects cookie", "testmap.mz1", "On Wed", "is not a z1 map"},
      {"record size 221", "testmap.mz1",
       wad_file({{"OBJECTS ", le32(1) + le32(221) + object_entry(objects[0])}}),
       "File 'testmap.mz1' has incorrect data structure.\nCurrent sizeof is 220, but this is 221"},
      {"no OBJECTS lump", "testmap.mz1", wad_file({{"OBJSTATS", le32(88)}}),
       "'OBJECTS ' entry missing from objects layer.. cannot continue."},
      {"no PWAD", "testmap.mz1", cookie(Z1_COOKIE) + "IWAD" + le32(0) + le32(0),
       "Incorrect WAD substructure in file"},
      {"lump directory near the top of the int range", "testmap.mz1",
       cookie(Z1_COOKIE) + "PWAD" + le32(1) + le32(0x7FFFFFD8),
       "'OBJECTS ' entry missing from objects layer.. cannot continue."},
      {"lump directory at the top of the int range", "testmap.mz1",
       cookie(Z1_COOKIE) + "PWAD" + le32(3) + le32(0x7FFFFFFF),
       "'OBJECTS ' entry missing from objects layer.. cannot continue."},
      {"unknown kind", "testmap.mz1", z1_file({obj("dragon", 1, 1, 1, 0)}),
       "Load_Z1: Could not find this name in 'section: character'!"},
      {"bad roof cookie", "testmap.mz2", layer_file(Z3_COOKIE, std::vector<uint8_t>(80, 0)),
       "File 'testmap.mz2' is not a z2 map.. it does not contain the right cookie"},
      {"bad light cookie", "testmap.mz3", layer_file(Z2_COOKIE, std::vector<uint8_t>(80, 0)),
       "File 'testmap.mz3' is not a z3 map.. it does not contain the right cookie"},
  };
  for (const BadFile &c : cases) {
    SCOPED_TRACE(c.what);
    // The whole fixture is rewritten for each case, so exactly one file is bad and the damage of
    // the previous case is gone.
    write_fixture(objects);
    write(c.file, c.bytes);
    EXPECT_PANIC(
        {
          ilog_hook = ilog_stdout;
          load_world();
        },
        literal(c.message));
  }
}

TEST_F(MapWorld, MissingFilesAskBeforeGoingOn) {
  struct Case {
    const char *missing;
    int key;
    bool goes_on;
  };
  // Both y and Y agree, and any other key ends the program with status 1. Agreeing for testmap.map
  // is left to the next test, since that path goes on to ask for sizes.
  const Case cases[] = {{"testmap.map", 'n', false}, {"testmap.map", 0, false}, {"testmap.mz1", 'x', false},
                        {"testmap.mz1", 'Y', true},  {"testmap.mz2", 'n', false}, {"testmap.mz2", 'y', true},
                        {"testmap.mz3", 0, false},   {"testmap.mz3", 'y', true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.missing) + " key " + std::to_string(c.key));
    wipe();
    write_fixture(fixture_objects());
    std::remove(c.missing);
    std::string expect = std::string("Could not find file '") + c.missing +
                         "'\nHit Y to create a new file, or any other key to exit.\n";
    if (!c.goes_on) {
      // The statement runs in a child process, so the keys and the hook set there do not reach
      // later cases. The pattern is matched against standard error, hence the dup2 that sends
      // standard output there; without it the question would not be seen.
      EXPECT_EXIT(
          {
            ilog_hook = ilog_stdout;
            dup2(2, 1);
            mapworld::keys = {c.key};
            load_world();
          },
          testing::ExitedWithCode(1), literal(expect));
      continue;
    }
    // Cases share the captured output, so old text is dropped first; otherwise an earlier case's
    // question could satisfy the search.
    mapworld::output.clear();
    mapworld::keys = {c.key};
    load_world();
    EXPECT_NE(mapworld::output.find(expect), std::string::npos);
    // InitLand is the last line in the load's logged order, so finding it shows that the load ran
    // on past the missing file.
    EXPECT_NE(mapworld::output.find("InitLand"), std::string::npos);
    std::string missing = c.missing;
    if (missing == "testmap.mz1") {
      EXPECT_EQ(MasterList, nullptr);
    } else if (missing == "testmap.mz2") {
      // Index 11 is square (1,1) on a map 10 wide, where the fixture has a roof, so 0 shows that a
      // blank layer took its place. Index 12 below is the lit square (2,1) in the same way.
      EXPECT_EQ(curmap->roof[11], 0);
    } else if (missing == "testmap.mz3") {
      EXPECT_EQ(curmap->light[12], 0);
    }
  }
}

TEST_F(MapWorld, CreatingAMapAsksForSizesUntilTheyAreAccepted) {
  write_fixture(fixture_objects());
  std::remove("testmap.map");
  // The first y agrees to create the file, n turns down the 10x10 on offer, and the last y accepts
  // the new size. Among the lines, 0 and abc are refused as widths before 12, and 2000 and 0 as
  // heights before 6.
  mapworld::keys = {'y', 'n', 'y'};
  mapworld::lines = {"0", "abc", "12", "2000", "0", "6"};
  load_map();
  EXPECT_EQ(curmap->w, 12);
  EXPECT_EQ(curmap->h, 6);
  EXPECT_EQ(map_width, 12);
  EXPECT_EQ(map_height, 6);
  EXPECT_EQ(curmap->version, MAP_VERSION);
  // load_map alone leaves the anchor unnamed; it has its name only after the full load_world.
  EXPECT_EQ(curmap->anchor->name, nullptr);
  EXPECT_EQ(qat[5], 60);
  for (int i = 0; i < 72; i++) EXPECT_EQ(curmap->tiles[i], 0);
  const std::string &out = mapworld::output;
  std::string first = "\n\n\nThe new map will be 10x10, and require 0KB of memory.\nIs this okay? (Y/N)\nNo.\n\n";
  size_t a = out.find(first);
  ASSERT_NE(a, std::string::npos) << out;
  size_t widths = 0, heights = 0;
  for (size_t p = out.find("Enter the new width"); p != std::string::npos; p = out.find("Enter the new width", p + 1))
    widths++;
  for (size_t p = out.find("Enter the new height"); p != std::string::npos; p = out.find("Enter the new height", p + 1))
    heights++;
  EXPECT_EQ(widths, 3u) << "0 and a word are asked again";
  EXPECT_EQ(heights, 3u) << "2000 rows do not fit, 0 is too few";
  // Searched from the first offer onwards, so the new size has to be offered after the old one was
  // turned down.
  EXPECT_NE(out.find("The new map will be 12x6, and require 0KB of memory.", a), std::string::npos);
  EXPECT_FALSE(std::ifstream("testmap.map").good()) << "nothing is written";

  wipe();
  mapworld::keys = {'y'};
  mapworld::lines.clear();
  EXPECT_EXIT(load_map(), testing::ExitedWithCode(1), "") << "ESC or no input ends the questions";
}

TEST_F(MapWorld, RecoverableFaultsAreReportedAndTheLoadGoesOn) {
  struct Case {
    const char *what;
    Z1Options options;
    std::string report;
  };
  // Each option set leaves out one lump. Squares and nesting do not depend on these four, so every
  // case must still give the full map with its seven objects, pocket contents included.
  Z1Options no_stats, no_names, no_schedules, no_funcs;
  no_stats.stats = false;
  no_names.names = false;
  no_schedules.schedules = false;
  no_funcs.funcs = false;
  const Case cases[] = {{"no OBJSTATS", no_stats, "Warning.. no statistics entry in level data\n"},
                        {"no P_NAMES", no_names, "Warning.. no personal names entry in level data\n"},
                        {"no SCHEDULE", no_schedules, "Warning.. no schedules entry in level data\n"},
                        {"no OBJFUNCS", no_funcs, "Warning.. no functions entry in level data\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    wipe();
    mapworld::bugs.clear();
    write_fixture(fixture_objects(), c.options);
    load_world();
    EXPECT_EQ(bug_count(c.report), 1);
    EXPECT_EQ(live_objects(), 7);
    EXPECT_EQ(describe_map(), "(1,1)player#1 (2,2)friend#7 (3,4)door#5 (5,5)chest#2[bag#3[coins#4]] (6,6)wagon#6 ");
  }
}

TEST_F(MapWorld, OldScheduleAndFunctionLayoutsAreConverted) {
  // Whatever the record size in the file, the schedule in memory must come out the same, with the
  // 23 unused entries marked 0xFF.
  for (int size : {84, 90, 76}) {
    SCOPED_TRACE(size);
    wipe();
    Z1Options options;
    options.schedule_size = size;
    write_fixture(fixture_objects(), options);
    load_world();
    OBJECT *guard = at(2, 2);
    ASSERT_NE(guard->schedule, nullptr);
    EXPECT_EQ(guard->schedule[0].hour, 8);
    EXPECT_EQ(guard->schedule[0].minute, 30);
    EXPECT_STREQ(guard->schedule[0].func_name, "walk");
    EXPECT_EQ(guard->schedule[0].func_number, mapworld::PE_WALK);
    EXPECT_EQ(guard->schedule[0].target, at(1, 1));
    EXPECT_STREQ(guard->schedule[0].target_name, "player");
    for (int h = 1; h < 24; h++) EXPECT_EQ(guard->schedule[h].hour, 0xFF);
  }

  wipe();
  auto objects = fixture_objects();
  // 40 characters do not fit the old 32-byte field, so 31 and the terminator are left.
  objects[4].talk_file = std::string(40, 't');
  Z1Options old;
  old.funcs_size = 715;
  write_fixture(objects, old);
  load_world();
  OBJECT *door = at(3, 4);
  EXPECT_STREQ(door->funcs->use_name, "open_door");
  EXPECT_EQ(door->funcs->ucache, mapworld::PE_OPEN);
  EXPECT_EQ(strlen(door->funcs->talk_name), 31u) << "only the old 32-byte talk field is read, and cut";
  EXPECT_EQ(door->funcs->modified, 1);
}

TEST_F(MapWorld, ResetOptionsKeepTemplateValues) {
  auto objects = fixture_objects();
  objects[3].stats.hp = 99;
  // In the file the owner is a save id, here the player's; the load turns it into a pointer to
  // that object.
  objects[3].stats.owner = 1;
  write_fixture(objects);
  reset_stats = 1;
  reset_funcs = 1;
  load_world();
  OBJECT *coins = at(5, 5)->pocket->pocket;
  EXPECT_EQ(coins->stats->hp, character_table[4].stats->hp);
  EXPECT_EQ(coins->stats->quantity, 30) << "quantity comes from the file";
  EXPECT_EQ(coins->stats->owner, at(1, 1)) << "the owner too";
  EXPECT_STREQ(at(3, 4)->funcs->use_name, "");
  EXPECT_EQ(bug_count("Bugger #5"), 0);

  wipe();
  // The same files are loaded again with the switches off, which shows that the 99 and open_door
  // were in them all along and that only the switches held them back.
  reset_stats = reset_funcs = 0;
  load_world();
  EXPECT_EQ(at(5, 5)->pocket->pocket->stats->hp, 99);
  EXPECT_STREQ(at(3, 4)->funcs->use_name, "open_door");
}

TEST_F(MapWorld, UnchangedStatisticsAreSavedAsTemplateMarks) {
  write_fixture(fixture_objects());
  load_world();
  OBJECT *door = at(3, 4), *guard = at(2, 2), *player = at(1, 1);
  EXPECT_EQ(has_changed(door), 0);
  guard->stats->pflags = 0x10;
  guard->stats->oldhp = 3;
  // has_changed compares an object's statistics with the template of its kind. An object that
  // differs only in the skipped fields counts as unchanged, so its pflags of 0x10 are not kept by
  // the save below.
  EXPECT_EQ(has_changed(guard), 0) << "personal flags and oldhp do not count";
  EXPECT_EQ(has_changed(player), 1);
  EXPECT_EQ(has_changed(nullptr), 0);
  EXPECT_EQ(bug_count("has_changed was passed NULL\n"), 1);

  Save_Z1("a.mz1");
  wipe();
  // The map comes first because Load_Z1 puts its objects on the squares of curmap.
  load_map();
  Load_Z1("a.mz1");
  EXPECT_EQ(at(2, 2)->stats->pflags, 0u) << "saved as -1, reloaded from the template";
  EXPECT_EQ(at(1, 1)->stats->hp, 25);
}

TEST_F(MapWorld, BrokenNestingDestroysTheObjectsThatBelongNowhere) {
  struct Case {
    const char *what;
    std::vector<Object> objects;
    std::vector<std::string> crises;
    std::string map;
  };
  // An object is lost when its container does not exist, when it sits in its own pocket or in a
  // ring of pockets, or when its square is off the map. What lies inside a lost object goes with
  // it and gets no report of its own: with bag 2 and chest 3 in each other and coins 4 in the bag,
  // only the bag and the chest are named.
  std::vector<Case> cases = {
      {"missing container",
       {obj("player", 1, 1, 1, 0), obj("coins", 1, 1, 2, 99)},
       {"coins [2] has an identity crisis\n"},
       "(1,1)player#1 "},
      {"own pocket",
       {obj("player", 1, 1, 1, 0), obj("bag", 1, 1, 2, 2)},
       {"bag [2] has an identity crisis\n"},
       "(1,1)player#1 "},
      {"two in each other, one inside them",
       {obj("bag", 1, 1, 2, 3), obj("chest", 1, 1, 3, 2), obj("coins", 1, 1, 4, 2),
        obj("player", 1, 1, 1, 0)},
       {"bag [2] has an identity crisis\n", "chest [3] has an identity crisis\n"},
       "(1,1)player#1 "},
      {"off the map, with contents",
       {obj("chest", 50, 1, 1, 0), obj("coins", 50, 1, 2, 1), obj("player", -1, 3, 3, 0)},
       {"chest [1] has an identity crisis\n", "player [3] has an identity crisis\n"},
       ""},
      {"contents of an orphan are kept with it",
       {obj("bag", 1, 1, 2, 77), obj("coins", 1, 1, 3, 2), obj("chest", 2, 2, 4, 0)},
       {"bag [2] has an identity crisis\n"},
       "(2,2)chest#4 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    wipe();
    mapworld::bugs.clear();
    write_fixture(c.objects);
    load_world();
    for (const std::string &crisis : c.crises) EXPECT_EQ(bug_count(crisis), 1) << crisis;
    // The loop finds each expected report once; the total makes sure that there are no others.
    EXPECT_EQ(bug_count("identity crisis"), static_cast<int>(c.crises.size()));
    EXPECT_EQ(describe_map(), c.map);
    EXPECT_EQ(curmap->anchor->next, nullptr) << "no orphan stays loose";
    // Everything left is on a square or inside one's pocket tree.
    int reachable = 0;
    std::vector<OBJECT *> stack;
    for (int i = 0; i < curmap->w * curmap->h; i++)
      for (OBJECT *o = curmap->objmap[i]; o; o = o->next) stack.push_back(o);
    while (!stack.empty()) {
      OBJECT *o = stack.back();
      stack.pop_back();
      reachable++;
      for (OBJECT *p = o->pocket; p; p = p->next) stack.push_back(p);
    }
    // If the two counts differ, an object is still alive that no square or pocket leads to, or one
    // is linked in more than one place.
    EXPECT_EQ(reachable, live_objects());
  }
}

TEST_F(MapWorld, OddRecordsAreMendedOrCut) {
  auto objects = fixture_objects();
  objects[0].personal_name = std::string(40, 'N');
  // 7 is not a direction; the load reports it and turns the object to face up.
  objects[0].curdir = 7;
  write_fixture(objects);
  // Tile 3 is past the tile table; 0xFFFF is no tile.
  auto tiles = fixture_tiles();
  tiles[0] = 3;
  tiles[1] = 0xFFFF;
  tiles[2] = 500;
  write("testmap.map", map_file(10, 8, tiles));
  load_world();
  EXPECT_EQ(strlen(at(1, 1)->personalname), 32u);
  EXPECT_EQ(at(1, 1)->curdir, DIR_UP);
  EXPECT_EQ(bug_count("faces direction 7"), 1);
  EXPECT_EQ(curmap->tiles[0], NO_TILE);
  EXPECT_EQ(curmap->tiles[1], NO_TILE);
  EXPECT_EQ(curmap->tiles[2], NO_TILE);
  // One report covers the whole layer, however many tiles are bad.
  EXPECT_EQ(bug_count("Invalid map tiles detected\n"), 1);
}

TEST_F(MapWorld, CountsAreKeptInsideTheFile) {
  auto objects = fixture_objects();
  auto lumps = z1_lumps(objects);
  // OBJECTS claims far more entries than it holds; the other counts follow it.
  lumps[0].data.replace(0, 4, le32(0x7FFFFFFF));
  write_fixture(objects);
  write("testmap.mz1", wad_file(lumps));
  load_world();
  EXPECT_EQ(live_objects(), 7);
  EXPECT_EQ(bug_count("Objects layer lists 2147483647 objects but holds 7"), 1);

  // A directory that claims more lumps than the file holds.
  wipe();
  std::string file = wad_file(lumps);
  // The lump count follows the 40-byte cookie and the four letters PWAD, so it starts at byte 44.
  // The directory itself stays as it was, and OBJECTS still carries its inflated count from above.
  file.replace(44, 4, le32(1000));
  write("testmap.mz1", file);
  load_world();
  EXPECT_EQ(live_objects(), 7);

  // An empty object file.
  wipe();
  write("testmap.mz1", z1_file({}));
  load_world();
  EXPECT_EQ(MasterList, nullptr);
}

TEST_F(MapWorld, TruncatedObjectFilesLoadOrStopCleanly) {
  std::string whole = z1_file(fixture_objects());
  write_fixture(fixture_objects());
  // Cuts go from an empty file upwards in steps of 37 bytes, so they land inside the header, the
  // records and the directory instead of only on their borders.
  for (size_t cut = 0; cut < whole.size(); cut += 37) {
    SCOPED_TRACE(cut);
    write("testmap.mz1", whole.substr(0, cut));
    // Either a finished load, status 0, or an orderly stop with status 1 will do. A child ended by
    // a signal, as in a crash, fails WIFEXITED and with it the test. The queued y answers the
    // question about creating a file, should it come up.
    EXPECT_EXIT(
        {
          ilog_hook = ilog_stdout;
          mapworld::keys = {'y'};
          load_world();
          exit(0);
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) <= 1; }, "");
  }
}

TEST_F(MapWorld, FastFindNeedsItsTable) {
  EXPECT_PANIC(FastFind_ID(1), "FastFind_ID called before FastFind_ID_start");
  write_fixture(fixture_objects());
  load_world();
  FastFind_ID_start();
  EXPECT_EQ(FastFind_ID(4), at(5, 5)->pocket->pocket);
  // 8 is one above the highest id in the fixture, and INT32_MIN lies far below the range; both
  // must give null and not be used as an index.
  EXPECT_EQ(FastFind_ID(8), nullptr);
  EXPECT_EQ(FastFind_ID(INT32_MIN), nullptr);
  FastFind_ID_end();
}

TEST_F(MapWorld, MoveToPocketEndTakesOnlyLooseObjects) {
  write_fixture(fixture_objects());
  load_world();
  // A null object is only reported and the call returns, whereas an object that is not loose, such
  // as the player on its square below, causes a panic.
  MoveToPocketEnd(nullptr, at(5, 5));
  EXPECT_EQ(bug_count("MoveToPocketEnd(0,"), 1);
  OBJECT *a = OB_Alloc(), *b = OB_Alloc();
  OB_Init(a, "coins");
  OB_Init(b, "coins");
  OBJECT *chest = at(5, 5);
  MoveToPocketEnd(a, chest);
  MoveToPocketEnd(b, chest);
  EXPECT_EQ(kinds_of(chest->pocket), (std::vector<std::string>{"bag", "coins", "coins"}));
  // Two coins look the same by kind, so the pointers show which one was appended first.
  EXPECT_EQ(chest->pocket->next, a);
  EXPECT_EQ(a->next, b);
  EXPECT_PANIC(MoveToPocketEnd(at(1, 1), chest), "MoveToPocketEnd: This object was not in the list:");
}

// A lump whose entries are all -1 is shorter than one record; that is no
// fault of its record size.
TEST_F(MapWorld, SavedObjectFilesReloadWithoutBugsWhateverTheyChanged) {
  struct Case {
    const char *what;
    bool change_stats, modify_funcs;
  };
  const Case cases[] = {
      {"nothing changed", false, false},
      {"statistics only", true, false},
      {"functions only", false, true},
      {"both", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    wipe();
    mapworld::bugs.clear();
    write_fixture({mapgen::obj("player", 1, 1, 1, 0), mapgen::obj("chest", 5, 5, 2, 0)});
    load_world();
    OBJECT *hero = at(1, 1), *chest = at(5, 5);
    if (c.change_stats) {
      hero->stats->hp = 3;
      hero->stats->karma = -4;
      chest->stats->quantity = 9;
    }
    if (c.modify_funcs) {
      chest->funcs->modified = 1;
      strcpy(chest->funcs->use_name, "open_door");
    }
    // Copied by value, because wipe destroys the objects that hero and chest point to.
    const STATS hero_stats = *hero->stats, chest_stats = *chest->stats;
    Save_Z1("testmap.mz1");
    wipe();
    mapworld::bugs.clear();
    load_world();
    EXPECT_TRUE(mapworld::bugs.empty()) << mapworld::bugs.front();
    ASSERT_NE(at(1, 1), nullptr);
    ASSERT_NE(at(5, 5), nullptr);
    // Each loaded record is paired with the copy taken before the save, so the same checks hold
    // whether the values came from the file or from the template.
    for (auto [loaded, saved] : {std::pair{at(1, 1)->stats, &hero_stats}, std::pair{at(5, 5)->stats, &chest_stats}}) {
      EXPECT_EQ(loaded->hp, saved->hp);
      EXPECT_EQ(loaded->karma, saved->karma);
      EXPECT_EQ(loaded->quantity, saved->quantity);
    }
    EXPECT_EQ(at(5, 5)->funcs->modified, c.modify_funcs ? 1 : 0);
    EXPECT_STREQ(at(5, 5)->funcs->use_name, c.modify_funcs ? "open_door" : "");
    // The test sets only the name, so PE_OPEN here was looked up during the reload; an empty name
    // leaves -1.
    EXPECT_EQ(at(5, 5)->funcs->ucache, c.modify_funcs ? mapworld::PE_OPEN : -1);
  }
}
