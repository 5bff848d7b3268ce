// The map-query, lighting and time statements run in the test host on a
// 12x12 map whose view window is columns and rows 0 to 7: `me` is a box on
// 2,2, `current` one of the objects below, a wall stands on 6,6, and the
// game's routines behind the hooks are fakes that record their calls. The
// last test walks the keyword table: every statement has a handler.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "game/vrm_api.h"
#include "kernel/party.h"
#include "pe/pe_keywords.h"
#include "tests/kernel/pocket_world.h"
#include "tests/pe/pe_host.h"
#include "tests/support/bug_log.h"

namespace {

// Runs small PE scripts one case at a time and compares what they leave behind: printed text, hook
// calls, the bug log and, where a case asks for it, the map or tile table. A Case row holds the
// script body and these expectations; run_cases puts GLOBALS in front of the body, compiles it and
// runs it. The fixture rebuilds the world between cases through stop and start, so no row depends
// on an earlier one. Hook calls are gathered as text in the global trace, which keeps their order
// and arguments in one string.
std::string trace;
void fake_lightning(int frames) { trace += "lightning " + std::to_string(frames) + ";"; }
void fake_restart(void) { trace += "restart;"; }
void fake_wait(int ms) { trace += "wait " + std::to_string(ms) + ";"; }
void fake_clock(void) { trace += "clock;"; }

const char *const GLOBALS =
    "integer n\n"
    "object o\n"
    "object nobody\n"
    "tile t\n"
    "function visit\n"
    "  add n + 1\n"
    "end\n";

// A row names its current object by this enum and not by pointer: the table is built before the
// world is rebuilt, so a pointer in it would go stale. current_of looks the object up after the
// rebuild.
enum Current { CHEST, EDGE, FAR };

class PeMapOps : public PocketWorld {
 protected:
  std::unique_ptr<PeHost> host;
  OBJECT *bag = nullptr, *chest = nullptr, *edge = nullptr, *far = nullptr, *near_apple = nullptr,
         *far_apple = nullptr;
  // The tile table points at these arrays, so they have to live as long as the fixture. The
  // capital in Wall lets scripts that say WALL check that tile names match without regard to case.
  char tile_names[3][8] = {"grass", "Wall", "water"};

  // Rows are filled by position: a new field belongs at the end with a default, and a row that
  // sets a late field must spell out the ones before it.
  struct Case {
    const char *name;
    const char *body;
    const char *printed;
    const char *log;  // a line the bug log must hold, or null for no report
    Current current = CHEST;
    const char *trace = "";
    std::function<void(PeMapOps &)> check = nullptr;
  };

  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  // Kept apart from SetUp so that run_cases can call it again. The host is made after the pocket
  // world is up, and stop takes them down in the opposite order.
  void start() {
    PocketWorld::SetUp();
    host = std::make_unique<PeHost>();
    kind("box", IS_CONTAINER);
    kind("apple");
    kind("rock");
    kind("light_start");
    kind("light_end");
    for (int i = 0; i < 3; i++) pocketworld::tiles[i].name = tile_names[i];
    bag = on_square("box", 2, 2);
    chest = on_square("box", 3, 3);
    edge = on_square("rock", 7, 7);
    far = on_square("rock", 9, 9);
    near_apple = on_square("apple", 4, 4);
    far_apple = on_square("apple", 5, 5);
    chest->stats->hp = chest->stats->intel = 5;
    edge->stats->hp = edge->stats->intel = 5;
    far->stats->hp = far->stats->intel = 5;
    // The bag has intelligence but no hp, so for_all_onscreen must leave it out because of the hp
    // alone.
    bag->stats->hp = 0;
    bag->stats->intel = 5;
    edge->tag = 7;
    // Light tags: 3 a rectangle, 4 an end alone, 5 a start alone, 6 an end
    // past the map's right edge.
    tagged("light_start", 1, 1, 3);
    tagged("light_end", 3, 2, 3);
    tagged("light_end", 5, 1, 4);
    tagged("light_start", 5, 1, 5);
    tagged("light_start", 10, 0, 6);
    // The map's columns are 0 to 11, so the object is put on a real square first and only its x is
    // then moved to 12.
    tagged("light_end", 11, 0, 6)->x = 12;
    set_tile(6, 6, pocketworld::WALL);
    mapx = mapy = 0;
    // The last column and row belong to the window: the edge rock on 7,7 is on screen, the far
    // rock on 9,9 is not.
    mapx2 = mapy2 = 7;
    person = bag;
    trace.clear();
    hook_pe_lightning = fake_lightning;
    hook_pe_restart = fake_restart;
    hook_pe_wait = fake_wait;
    hook_pe_normalise_clock = fake_clock;
  }

  static OBJECT *tagged(const char *kind, int x, int y, int tag) {
    OBJECT *o = on_square(kind, x, y);
    o->tag = tag;
    return o;
  }

  void stop() {
    hook_pe_lightning = nullptr;
    hook_pe_restart = nullptr;
    hook_pe_wait = nullptr;
    hook_pe_normalise_clock = nullptr;
    // Cleared before the world is torn down, because it may point at one of the world's objects.
    current_object = nullptr;
    host.reset();
    PocketWorld::TearDown();
  }

  OBJECT *current_of(Current c) { return c == CHEST ? chest : c == EDGE ? edge : far; }

  void run_cases(const std::vector<Case> &cases) {
    for (size_t i = 0; i < cases.size(); i++) {
      const Case &c = cases[i];
      // SetUp has already built the world for the first row, and TearDown takes down that of the
      // last, so stop and start run only between rows.
      if (i > 0) {
        stop();
        start();
      }
      current_object = current_of(c.current);
      // A statement such as for_all_onscreen runs a function on other objects; the caller must get
      // its own current object back afterwards.
      OBJECT *was_current = current_object;
      host->compile(std::string(GLOBALS) + "function f\n" + c.body + "\nend\n");
      EXPECT_EQ(host->run("f"), c.printed) << c.name;
      EXPECT_EQ(current_object, was_current) << c.name;
      EXPECT_EQ(trace, c.trace) << c.name;
      expect_bug_line(host->log(), c.log, c.name);
      if (c.check) c.check(*this);
    }
  }
};

// The geometry decides the sight rows: from 2,2 to the far rock on 9,9 the line is a diagonal that
// crosses the wall on 6,6, while the chest on 3,3 is adjacent. For the nearest apple, 4,4 wins
// over 5,5, so its x prints as 4.
TEST_F(PeMapOps, SquaresTilesAndFinding) {
  run_cases({
      {"tile by square", "get_tile t = 6 6\nif_flag t 8\nprint \"solid\"\nendif", "solid", nullptr},
      {"tile of grass", "get_tile t = 1 1\nif_not_flag t 8\nprint \"open\"\nendif", "open", nullptr},
      {"if_solid wall", "if_solid 6 6\nprint \"wall\"\nendif\nif_solid 1 1\nprint \"grass\"\nendif", "wall",
       nullptr},
      {"sight to a neighbour", "if_line_of_sight me current\nprint \"seen\"\nendif", "seen", nullptr},
      {"sight through the wall", "if_line_of_sight me current\nprint \"seen\"\nendif\nprint \".\"", ".", nullptr,
       FAR},
      {"sight from nobody", "if_line_of_sight nobody me\nprint \"seen\"\nendif\nprint \".\"", ".",
       "If_line_of_sight: Object1 has not been initialised!"},
      {"sight to nobody", "if_line_of_sight me nobody\nprint \"seen\"\nendif\nprint \".\"", ".",
       "If_line_of_sight: Object2 has not been initialised!"},
      {"nothing below the only object", "get_object_below o = me\nif_not_exist o\nprint \"none\"\nendif", "none",
       nullptr},
      {"below nobody", "get_object_below o = nobody\nprint \".\"", ".", "get_object_below(NULL);"},
      {"tag", "find_tag o = \"ROCK\" 7\nif o == current\nprint \"edge\"\nendif", "edge", nullptr, EDGE,
       "", nullptr},
      {"tag of another kind", "find_tag o = \"box\" 7\nif_not_exist o\nprint \"none\"\nendif", "none", nullptr},
      {"nearest apple", "find_nearest o = \"apple\" ? me\nlet n = o.x\nprint n", "4", nullptr},
      {"nearest of nobody", "find_nearest o = \"apple\" ? nobody\nif_not_exist o\nprint \"none\"\nendif", "none",
       "find_nearest(Null,apple)"},
  });
}

TEST_F(PeMapOps, TheViewWindow) {
  run_cases({
      {"onscreen", "if_onscreen current\nprint \"on\"\nendif", "on", nullptr},
      {"right column and bottom row", "if_onscreen current\nprint \"on\"\nendif", "on", nullptr, EDGE},
      {"off the window", "if_onscreen current\nprint \"on\"\nendif\nif_not_onscreen current\nprint \"off\"\nendif",
       "off", nullptr, FAR},
      {"nobody is not on screen", "if_not_onscreen nobody\nprint \"off\"\nendif", "off", nullptr},
      // The bag is dead, the apples have no intelligence: the chest and the
      // edge rock are visited.
      {"every living object in view", "let n = 0\nfor_all_onscreen visit\nprint n", "2", nullptr},
  });
}

TEST_F(PeMapOps, LightsAndScrolls) {
  // Reads curmap at the time of the call, so it sees the map of the running case and not the one
  // that stood when the table was built.
  auto light_at = [](int x, int y) { return curmap->lightswitch[square_index(x, y)]; };
  run_cases({
      {"lightning", "lightning 5", "", nullptr, CHEST, "lightning 5;"},
      {"light tag", "light_tag 3 = 9", "", nullptr, CHEST, "",
       [&](PeMapOps &t) {
         // Tag 3 spans 1,1 to 3,2 with both corners lit. 4,2 is one column past it and 1,3 one row
         // below it, so both stay dark.
         EXPECT_EQ(light_at(1, 1), 9);
         EXPECT_EQ(light_at(3, 2), 9);
         EXPECT_EQ(light_at(4, 2), 0);
         EXPECT_EQ(light_at(1, 3), 0);
         (void)t;
       }},
      {"no start", "light_tag 4 = 9", "", "Cannot find LIGHT_START object with tag 4"},
      {"no end", "light_tag 5 = 9", "", "Cannot find LIGHT_END object with tag 5"},
      {"outside the map", "light_tag 6 = 9", "", "Tried to Set Light (10,0-12,0) outside map (0,0-12,12)"},
      {"negative scroll step", "let n = -1\nscroll_tile \"WALL\" n 2\nprint n", "31", nullptr, CHEST, "",
       [](PeMapOps &) {
         // The step wraps into 0 to 31, so -1 becomes 31. The wrapped value is also written back
         // to the script's n, which is why the row prints 31.
         EXPECT_EQ(pocketworld::tiles[pocketworld::WALL].sdx, 31);
         EXPECT_EQ(pocketworld::tiles[pocketworld::WALL].sdy, 2);
       }},
      {"scroll stops", "scroll_tile_number 2 0 0", "", nullptr, CHEST, "",
       [](PeMapOps &) {
         // With both steps 0 the current offsets must be 0 too, so the tile is not left standing
         // partly scrolled.
         EXPECT_EQ(pocketworld::tiles[pocketworld::WATER].sx, 0);
         EXPECT_EQ(pocketworld::tiles[pocketworld::WATER].sy, 0);
         EXPECT_EQ(pocketworld::tiles[pocketworld::WATER].sdx, 0);
       }},
      {"tile number past the table", "let n = -3\nscroll_tile_number 3 n 1\nprint n", "-3",
       "No such tile number 3 in f"},
      {"unknown tile", "scroll_tile \"lava\" 1 1", "", "No such tile 'lava' in f"},
  });
}

TEST_F(PeMapOps, Time) {
  run_cases({
      {"wait", "wait 250\nlet n = 40\nwait n", "", nullptr, CHEST, "wait 250;wait 40;"},
      {"clock", "check_time", "", nullptr, CHEST, "clock;"},
      {"restart", "restart_game\nrestart", "", nullptr, CHEST, "restart;restart;"},
  });
}

// Guards against a keyword that compiles but cannot run: its opcode would still point to
// vm_op_default and land in the set.
TEST(PeOpcodeTable, EveryStatementHasAHandler) {
  PeHost host;  // runs InitVM
  std::set<int> without;
  for (int i = 0; i < pe_keyword_rows; i++) {
    const PEKEYWORD &row = pe_keywords[i];
    // A row with no operands and opcode 0 is passed over as having no statement to run. ret is
    // named so that it is checked even with both zeros.
    if (row.operand_count == 0 && row.opcode == 0 && strcmp(row.keyword, "ret") != 0) continue;
    if (vm_dispatch[row.opcode] == vm_op_default) without.insert(row.opcode);
  }
  // resume_schedule has no handler of its own.
  EXPECT_EQ(without, std::set<int>{83});
}

}  // namespace
