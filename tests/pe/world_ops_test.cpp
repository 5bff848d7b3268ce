// The object, pocket, quantity, party and activity statements run in the
// test host on a small map: `me` is a box on square 2,2 that holds a stack
// of 12 coins and an apple, `current` a box on square 3,3 with a stack of 3 coins. Each case
// is one function body with what it prints and a bug line it leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/party.h"
#include "tests/kernel/pocket_world.h"
#include "tests/pe/pe_host.h"

namespace {

// Builds a two-box world, compiles small script bodies against it and compares what they print and
// report with what a table row expects. A test hands an array of rows to run_cases, which wraps a
// body into a function called f behind the shared GLOBALS, runs it in the host and then checks the
// output, the bug log and, where a row asks, the world model's reports. Party, person and current
// object are globals outside the fixture, so start and stop set and clear them around a row. The
// world must exist before the host is made and must outlive it.
struct Case {
  const char *name;
  const char *body;
  const char *printed;
  const char *log;     // a line the bug log must hold, or null for no VM report
  const char *kernel;  // a report the world model must make, or null
};

// Compiled in front of a body, so its variables begin fresh with a new host. The rows that pass
// visit as a callback read n afterwards as the number of calls: two calls print 2. The object
// nobody is not assigned here and serves as the null object.
const char *const GLOBALS =
    "integer n\n"
    "integer m\n"
    "object nobody\n"
    "object holder\n"
    "string s\n"
    "function visit\n"
    "  add n + 1\n"
    "end\n";

class PeWorldOps : public PocketWorld {
 protected:
  // Rebuilt by start along with the world; the compiled code and the bug log of one row are
  // therefore gone before the next row runs.
  std::unique_ptr<PeHost> host;
  // Plain pointers into the world, set by start. They are stale after stop until start runs again,
  // so nothing should read them in between.
  OBJECT *bag = nullptr, *chest = nullptr, *coins = nullptr, *apple = nullptr;

  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  // Kept apart from SetUp so that run_cases can rebuild the world inside one test. The kinds have
  // to be defined before objects are made from them by name.
  void start() {
    PocketWorld::SetUp();
    host = std::make_unique<PeHost>();
    kind("coin", IS_QUANTITY);
    kind("box", IS_CONTAINER);
    kind("apple");
    bag = on_square("box", 2, 2);
    chest = on_square("box", 3, 3);
    coins = stack("coin", 12, bag);
    apple = inside("apple", bag);
    stack("coin", 3, chest);
    // The target of the refused move: the row that moves current to 6 6 expects ok to be 0 and x
    // to stay 3.
    set_tile(6, 6, pocketworld::WALL);
    // These two globals are what the script bodies reach as me and current.
    person = bag;
    current_object = chest;
    // The join row expects its first member in party[0], which holds only if no member is left
    // from an earlier row.
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
  }

  // Undoes start in reverse: pointers to objects are dropped and the host is released while the
  // world still stands, and the world is torn down last.
  void stop() {
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    current_object = nullptr;
    host.reset();
    PocketWorld::TearDown();
  }

  // Runs the rows in order, with a new world between them, because many rows move, merge or
  // destroy the objects that the next row counts on.
  void run_cases(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
      const Case &c = cases[i];
      // SetUp has already built the world for the first row, and TearDown clears the one left by
      // the last row.
      if (i > 0) {
        stop();
        start();
      }
      host->compile(std::string(GLOBALS) + "function f\n" + c.body + "\nend\n");
      // Prints are joined without a separator, so an expected "17" may be ok = 1 followed by n =
      // 7.
      EXPECT_EQ(host->run("f"), c.printed) << c.name;
      std::string log = host->log();
      // A row with a log text passes if that text occurs somewhere after a BUG prefix; further
      // reports go unnoticed. A row without one fails on any BUG line.
      if (c.log)
        EXPECT_NE(log.find(std::string("BUG: ") + c.log), std::string::npos) << c.name << "\n" << log;
      else
        EXPECT_EQ(log.find("BUG: "), std::string::npos) << c.name << "\n" << log;
      // A null here means the world model's reports are not looked at, not that there must be
      // none.
      if (c.kernel) {
        bool found = false;
        for (const std::string &b : objworld::bugs) found = found || b.find(c.kernel) != std::string::npos;
        EXPECT_TRUE(found) << c.name;
      }
    }
  }
};

// Checks that amounts are conserved. Moving 4 of 12 coins to the box with 3 prints 178: ok 1, then
// 3 + 4 = 7, then 12 - 4 = 8. Merging the 3 coins into the 12 prints 150: 15 in me, then 0 in
// current.
TEST_F(PeWorldOps, PocketsAndQuantities) {
  // Refusal rows may set ok to 7 first, so that a printed 0 proves the statement wrote it. Asking
  // for 13 of 12 coins gives 012: ok 0 and the stack untouched.
  const Case cases[] = {
      {"count a stack", "count n = \"coin\" in me\nprint n", "12", nullptr, nullptr},
      {"count one item", "count n = \"apple\" in me\nprint n", "1", nullptr, nullptr},
      {"take part of a stack", "take 5 \"coin\" from me\nprint ok\ncount n = \"coin\" in me\nprint n", "17",
       nullptr, nullptr},
      {"take more than there is", "let ok = 7\ntake 13 \"coin\" from me\nprint ok\ncount n = \"coin\" in me\nprint n",
       "012", nullptr, nullptr},
      {"take all", "take 12 \"coin\" from me\nprint ok\ncount n = \"coin\" in me\nprint n", "10", nullptr, nullptr},
      {"move part of a stack",
       "move 4 \"coin\" from me to current\nprint ok\ncount n = \"coin\" in current\ncount m = \"coin\" in me\n"
       "print n\nprint m",
       "178", nullptr, nullptr},
      {"move more than there is", "move 40 \"coin\" from me to current\nprint ok\ncount n = \"coin\" in current\nprint n",
       "03", nullptr, nullptr},
      {"into a pocket and found there",
       "move_to_pocket current into me\nif_in_pocket current\n print \"in\"\nendif\nfind_container holder = current\n"
       "if holder == me\n print \" held\"\nendif",
       "in held", nullptr, nullptr},
      {"a pocket loop is refused",
       "move_to_pocket current into me\ntransfer_to_pocket me into current\nfind_container holder = me\n"
       "if_not_exists holder\n print \"loose\"\nendif",
       "loose", nullptr, nullptr},
      {"not in a pocket", "if_not_in_pocket current\n print \"out\"\nendif", "out", nullptr, nullptr},
      {"a quantity merges into the stack",
       "let holder = current.pocket\nmove_to_pocket holder into me\ncount n = \"coin\" in me\nprint n\n"
       "count n = \"coin\" in current\nprint n",
       "150", nullptr, nullptr},
      {"spill onto the container's square", "spill me\ncount n = \"apple\" in me\nprint n\nif_not_exists me.pocket\n print \" empty\"\nendif",
       "0 empty", nullptr, nullptr},
      {"out of a pocket onto a square",
       "let holder = current.pocket\nforce_from_pocket holder from current to 5 5\nif_not_in_pocket holder\n print \"out\"\nendif\n"
       "let n = holder.x\nprint n",
       "out5", nullptr, nullptr},
  };
  // The row count comes from the array, so a new row needs no other change.
  run_cases(cases, std::size(cases));
}

// The activity reads 0 while visit runs and -1 after the stop, so 0 is a real activity and must
// not be taken for none.
TEST_F(PeWorldOps, PartyAndActivities) {
  const Case cases[] = {
      {"join and leave",
       "add_member me\nif_flag me IS_PARTY\n print \"in\"\nendif\nif party[0] == me\n print \" first\"\nendif\n"
       "del_member me\nif_not_exists party[0]\n print \" empty\"\nendif",
       "in first empty", nullptr, nullptr},
      {"an activity by function",
       "start_activity me do visit\nlet n = me.activity\nprint n\nstop_activity me\nlet n = me.activity\nprint n", "0-1",
       nullptr, nullptr},
      {"an activity with a target",
       "start_activity me do visit at current\nif me.target == current\n print \"aimed\"\nendif", "aimed", nullptr,
       nullptr},
      {"set_member makes the player", "set_member current visit\nif player == current\n print \"player\"\nendif",
       "player", nullptr, nullptr},
      {"the party into a container",
       "add_member me\nadd_member current\nmove_party_to player\nlet holder = player.pocket\nprint holder.name", "box",
       nullptr, nullptr},
      {"copying a schedule onto an object without one",
       "copy_schedule me to current\nprint \"done\"", "done", nullptr, nullptr},
  };
  run_cases(cases, std::size(cases));
}

// The destroy row keeps a second way to the object: holder is cleared, while current still reaches
// it to show the flag is off. With one of the two items in me switched off, search_inside calls
// visit once, but list_after calls it twice.
TEST_F(PeWorldOps, ObjectsMovedAndDestroyed) {
  const Case cases[] = {
      {"move under the rules", "move_object current to 5 5\nprint ok\nlet n = current.x\nprint n", "15", nullptr,
       nullptr},
      {"a move into a wall is refused", "let ok = 7\nmove_object current to 6 6\nprint ok\nlet n = current.x\nprint n",
       "03", nullptr, nullptr},
      {"an unconditional move", "transfer_object current to 7 8\nlet n = current.y\nprint n", "8", nullptr, nullptr},
      {"destroy switches off and clears",
       "let holder = current\ndestroy holder\nif_not_exists holder\n print \"cleared\"\nendif\n"
       "if_not_flag current IS_ON\n print \" off\"\nendif",
       "cleared off", nullptr, nullptr},
      {"destroy of null only clears", "destroy nobody\nprint \"on\"", "on", nullptr, nullptr},
      {"the player is not destroyed",
       "let holder = player\ndestroy holder\nif_exists holder\n print \"kept\"\nendif", "kept",
       "Attempted to destroy the player!\n", nullptr},
      {"search_inside skips switched-off items and restores current",
       "let holder = me.pocket\nset_flag holder IS_ON = 2\nsearch_inside me calling visit\nprint n\n"
       "if current == holder\n print \"!\"\nendif",
       "1", nullptr, nullptr},
      {"list_after runs for switched-off objects too",
       "let holder = me.pocket\nset_flag holder IS_ON = 2\nlist_after holder calling visit\nprint n", "2", nullptr,
       nullptr},
      {"set_direction", "set_direction current to 3\nlet n = current.curdir\nprint n", "3", nullptr, nullptr},
      {"create by an unknown name", "create holder = me.name\nif_not_exists holder\n print \"none\"\nendif", "none",
       "Create obj = box : Could not find character 'box'\n", nullptr},
  };
  run_cases(cases, std::size(cases));
}

// Null operands must be reported without disturbing results: ok stays 7 and n stays 3 where they
// were preset, unlike an ordinary refusal, which sets ok to 0. Both pocket tests skip their block,
// so null counts as neither in nor out. The exceptions are move_towards, which sets err to -1, and
// a null string, which ends the function before it prints.
TEST_F(PeWorldOps, NullObjects) {
  // Rows here all expect a bug line. The last one stops after "at " because the log is searched
  // for a part, which leaves the position that follows free to change.
  const Case cases[] = {
      {"take", "let ok = 7\ntake 1 \"coin\" from nobody\nprint ok", "7", "Take: Object has not been initialised!\n",
       nullptr},
      {"move from null", "let ok = 7\nmove 1 \"coin\" from nobody to me\nprint ok", "7",
       "Move: source object has not been initialised!\n", nullptr},
      {"move to null names the destination", "move 1 \"coin\" from me to nobody\ncount n = \"coin\" in me\nprint n",
       "12", "Move: destination object has not been initialised!\n", nullptr},
      {"count", "let n = 3\ncount n = \"coin\" in nobody\nprint n", "3", "Count: Object has not been initialised!\n",
       nullptr},
      {"if_in_pocket skips its block", "if_in_pocket nobody\n print \"in\"\nendif\nprint \"on\"", "on",
       "If_In_Pocket: Object has not been initialised!\n", nullptr},
      {"if_not_in_pocket skips its block", "if_not_in_pocket nobody\n print \"out\"\nendif\nprint \"on\"", "on",
       "If_In_Pocket: Object has not been initialised!\n", nullptr},
      {"start_activity", "start_activity nobody do visit\nprint \"on\"", "on",
       "Do_Activity: Object has not been initialised!\n", nullptr},
      {"start_activity with a null target", "start_activity me do visit at nobody\nlet n = me.activity\nprint n", "-1",
       "Do_Activity: Target has not been initialised!\n", nullptr},
      {"stop_activity", "stop_activity nobody\nprint \"on\"", "on",
       "stop_activity: Object has not been initialised!\n", nullptr},
      {"resume_activity", "resume_activity nobody\nprint \"on\"", "on",
       "resume_activity: Object has not been initialised!\n", nullptr},
      {"copy_schedule", "copy_schedule nobody to me\nprint \"on\"", "on", "CopySchedule(Null -> No description)\n",
       nullptr},
      {"search_inside", "search_inside nobody calling visit\nprint n", "0",
       "Search_inside Obj calling visit: Obj not initialised!\n", nullptr},
      {"list_after", "list_after nobody calling visit\nprint n", "0",
       "List_After Obj calling visit: Obj not initialised!\n", nullptr},
      {"move_towards leaves err at -1", "let err = 5\nmove_towards me nobody\nprint err", "-1",
       "FindPath (No description,Null)\n", nullptr},
      {"change of null", "change nobody = me.name\nprint \"on\"", "on",
       "Change obj box : Could not find character 'box'\n", nullptr},
      {"a string variable that holds nothing ends the function", "count n = s in me\nprint \"not reached\"", "",
       "ERROR:  Null pointer in pe/pe_vm/pe_ops_pockets.cpp at ", nullptr},
  };
  run_cases(cases, std::size(cases));
}

}  // namespace
