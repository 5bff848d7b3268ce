// The flag, variable and string statements run in the test host: each case
// is one function body with what it prints and the bug-log lines it leaves.
#include <gtest/gtest.h>

#include <string>

#include "kernel/flags.h"
#include "tests/pe/pe_host.h"

namespace {

// The body is placed inside a function f. The printed text leaves out the closing " end" that
// run_cases adds, and the log text leaves out the "BUG: " prefix.
struct Case {
  const char *name;
  const char *body;
  const char *printed;
  const char *log;  // a line the bug log must hold, or null for no bug at all
  bool ends = false;  // the statement ends the function
};

// Variables shared by all the bodies. The cases count on nobody starting as a null object, and on
// helper standing before f: with that order f is function 1, which the case of a function name by
// number expects.
const char *const GLOBALS =
    "integer n\n"
    "integer m\n"
    "object nobody\n"
    "string s\n"
    "function helper\n"
    "end\n";

// Runs each case in a host of its own with the named flags cleared, so no case sees what another
// one set.
void run_cases(const Case *cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Case &c = cases[i];
    PeHost host;
    Clear_tFlags();
    // The extra print after the body shows whether the function got to its end or was stopped by
    // the statement.
    host.compile(std::string(GLOBALS) + "function f\n" + c.body + "\n  print \" end\"\nend\n");
    // For example, a case that prints "10" must give "10 end", while one marked as ending the
    // function must give its own text alone.
    EXPECT_EQ(host.run("f"), std::string(c.printed) + (c.ends ? "" : " end")) << c.name;
    std::string log = host.log();
    // With a log text, one matching line is enough and further bug lines are allowed; with null, a
    // single "BUG: " anywhere fails the case.
    if (c.log)
      EXPECT_NE(log.find(std::string("BUG: ") + c.log), std::string::npos) << c.name << "\n" << log;
    else
      EXPECT_EQ(log.find("BUG: "), std::string::npos) << c.name << "\n" << log;
    // The hero belongs to the host's world, so its lists have to be freed before the host goes out
    // of scope at the end of this pass.
    NPC_FreeLists(&host.world.hero);
    // Named flags live outside the host, so they are cleared here as well, or the last case would
    // leave its flags to later tests.
    Clear_tFlags();
  }
}

// Where a statement is refused, the case checks the value left behind as well as the log. The
// random cases first set n to 9, so the printed 0 shows that a refused range still overwrites the
// variable.
TEST(PeFlagOps, Statements) {
  // Printed digits are successive reads. Local flags give "01": 0 before the flag is set, then 1.
  // Personal flag 31 is accepted and 32 is refused. A case holds only one log line, so random from
  // 0 to 0, which reports two, appears twice.
  const Case cases[] = {
      {"object flag test", "if_flag player IS_PERSON\n print \"person\"\nendif\nif_flag player IS_SOLID\n print \"solid\"\nendif",
       "person", nullptr},
      {"negated object flag test", "if_not_flag player IS_SOLID\n print \"open\"\nendif", "open", nullptr},
      {"set and get an object flag",
       "set_flag player IS_SOLID = 1\nget_flag n = player IS_SOLID\nprint n\nset_flag player IS_SOLID = 2\n"
       "get_flag n = player IS_SOLID\nprint n",
       "10", nullptr},
      {"an NPC flag", "set_flag player KNOW_NAME = 1\nget_flag n = player KNOW_NAME\nprint n", "1", nullptr},
      {"the player is not switched off", "set_flag player IS_ON = 0\nget_flag n = player IS_ON\nprint n", "1",
       "set_flag: Attempted to switch off the player\n"},
      {"a read-only flag", "set_flag player IS_LARGE = 1\nget_flag n = player IS_LARGE\nprint n", "0",
       "Flag LARGE is read-only\n"},
      {"an unknown flag", "get_flag n = player 3\nprint n", "0", "Attempt to read unknown flag 00000003\n"},
      {"personal flags", "set_pflag player 31 = 1\nget_pflag n = player 31\nget_pflag m = player 30\nprint n\nprint m",
       "10", nullptr},
      {"a personal flag out of range", "set_pflag player 32 = 1", "",
       "Attempt to set invalid p-flag 32 for object player, in a VRM\n"},
      {"named flags", "set_user_flag \"Door\" = 3\nget_user_flag n = \"Door\"\nprint n", "3", nullptr},
      {"a named flag never set", "get_user_flag n = \"never\"\nprint n", "0", nullptr},
      {"local flags about the player",
       "get_local n = player \"met\"\nset_local player \"met\" = 1\nget_local m = player \"met\"\nprint n\nprint m",
       "01", nullptr},
      {"best name of a null object", "bestname nobody s\nprint s", "Nothing", nullptr},
      {"best name of a known person", "set_flag player KNOW_NAME = 1\nbestname player s\nprint s", "Hero", nullptr},
      {"function name by number", "let n = 1\nget_funcname s = n\nprint s", "f", nullptr},
      {"random from 0 to 6", "random n = 0 6\nif n < 0\n print \"low\"\nendif\nif n > 5\n print \"high\"\nendif", "",
       nullptr},
      {"random with minimum above maximum", "let n = 9\nrandom n = 5 2\nprint n", "0",
       "Random: maximum is less minimum!\n"},
      {"random from 0 to 0 reports the range", "let n = 9\nrandom n = 0 0\nprint n", "0",
       "Random: maximum and minimum are less than 1\n"},
      {"random from 0 to 0 reports the maximum", "random n = 0 0", "", "Random: maximum is less than 1!\n"},
  };
  run_cases(cases, std::size(cases));
}

// A null object behaves as one with every flag clear: if_flag skips its block, if_not_flag runs
// it, and reads give 0.
TEST(PeFlagOps, NullObjects) {
  // Variables are filled beforehand, so a statement that left them alone would show: n holds 5
  // before the reads. The 3039 in the log is 12345 in hexadecimal, the number p_let put in the
  // object variable.
  const Case cases[] = {
      {"if_flag skips its block", "if_flag nobody IS_ON\n print \"on\"\nendif", "", nullptr},
      {"if_not_flag runs its block", "if_not_flag nobody IS_ON\n print \"off\"\nendif", "off", nullptr},
      {"a member of a null object counts as missing",
       "if_not_flag nobody.target IS_ON\n print \"off\"\nendif\nif_flag nobody.target IS_ON\n print \"on\"\nendif",
       "off", nullptr},
      {"get_flag of null is 0", "let n = 5\nget_flag n = nobody IS_ON\nprint n", "0", nullptr},
      {"get_pflag of null is 0", "let n = 5\nget_pflag n = nobody 1\nprint n", "0", nullptr},
      {"function 0 has no name", "bestname player s\nlet n = 0\nget_funcname s = n\nprint s", "<null>",
       nullptr, false},
      {"a number in an object variable is reported and counts as no object",
       "let n = 12345\np_let nobody = n\nif_not_flag nobody IS_ON\n print \"off\"\nendif", "off",
       "DANGER!  3039 is not a live object; taken as none\n"},
      {"a name that cannot be fetched ends the function", "get_user_flag n = player.desc\nprint \"not reached\"", "",
       "DANGER!  Encountered NULL data in structure lookup!\n", true},
  };
  run_cases(cases, std::size(cases));
}

// Draws 400 numbers per range and compares the lowest and highest with the table. The maximum
// itself is not drawn: 0 to 6 tops out at 5, and -3 to 3 at 2.
TEST(PeFlagOps, RandomRanges) {
  struct Range {
    int minimum, maximum, low, high;
  };
  const Range ranges[] = {{0, 6, 0, 5}, {-3, 3, -3, 2}, {1, 6, -1, 5}};
  for (const Range &r : ranges) {
    PeHost host;
    // lo and hi start at 100 and -100, outside all the ranges, so the first draw replaces both.
    // The loop variable m is declared only after the function that uses it.
    host.compile("integer n\ninteger lo = 100\ninteger hi = -100\nfunction f\n  for m = 1 to 400\n"
                 "    random n = " + std::to_string(r.minimum) + " " + std::to_string(r.maximum) +
                 "\n    if n < lo\n      let lo = n\n    endif\n    if n > hi\n      let hi = n\n    endif\n"
                 "  next\n  print lo\n  print \",\"\n  print hi\nend\ninteger m\n");
    EXPECT_EQ(host.run("f"), std::to_string(r.low) + "," + std::to_string(r.high)) << r.minimum << ".." << r.maximum;
  }
}

}  // namespace

namespace {

// The scripts reach the tile as curtile, through the current_tile pointer set here.
TEST(PeFlagOps, TileFlags) {
  struct TileCase {
    const char *body;
    const char *printed;
    const char *log;
  };
  // A flag that tiles do not have is logged and then counts as clear, so if_flag skips its block
  // and if_not_flag runs it.
  const TileCase cases[] = {
      {"if_flag curtile IS_SOLID\n  print \"solid\"\nendif\nif_not_flag curtile IS_ON\n  print \" dark\"\nendif",
       "solid dark", nullptr},
      {"if_flag curtile IS_FEMALE\n  print \"female\"\nendif", "",
       "Tried to read flag IS_FEMALE from a Tile: not allowed for tiles\n"},
      {"if_not_flag curtile KNOW_NAME\n  print \"no\"\nendif", "no",
       "Tried to read flag KNOW_NAME from a Tile: not allowed for tiles\n"},
  };
  // The tile starts zeroed, so solid is its only flag; that is why the first case also prints "
  // dark".
  TILE tile{};
  tile.flags = TILE_SOLID;
  for (const TileCase &c : cases) {
    PeHost host;
    current_tile = &tile;
    host.compile(std::string("function f\n") + c.body + "\nend\n");
    EXPECT_EQ(host.run("f"), c.printed) << c.body;
    std::string log = host.log();
    if (c.log)
      EXPECT_NE(log.find(std::string("BUG: ") + c.log), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("BUG: "), std::string::npos) << log;
    // Reset for two reasons: the last check below needs a null tile, and the pointer must not
    // outlive the local tile it points to.
    current_tile = nullptr;
  }
  // A null tile has no flags.
  PeHost host;
  host.compile("function f\nif_not_flag curtile IS_SOLID\n  print \"none\"\nendif\nend\n");
  EXPECT_EQ(host.run("f"), "none");
}

}  // namespace
