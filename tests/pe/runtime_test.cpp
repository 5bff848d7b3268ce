// Faults while compiled PE runs: the running function ends with a report,
// its caller goes on; an opcode without a handler ends the program.
#include <gtest/gtest.h>

#include <string>

#include "tests/pe/pe_host.h"
#include "tests/support/live_objects.h"
#include "tests/support/panic.h"

namespace {

// The lines between "Earliest" and "Latest" of the first stack trace.
std::string first_trace(const std::string &log) {
  // The trace lists its oldest call first, between these two marker lines. If either is missing
  // the result is empty, and the callers' searches in it fail.
  size_t from = log.find("Earliest\n");
  size_t to = log.find("Latest\n", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  // 9 is the length of "Earliest" with its newline, so the text starts at the first call line.
  return log.substr(from + 9, to - from - 9);
}

// An array of 3 has the indexes 0 to 2, so 3 is the first one out of range and tests the exact
// border.
TEST(PeRuntime, ArrayIndexOutOfRangeEndsOnlyTheCallee) {
  PeHost host;
  host.compile(
      "integer_array arr[3]\n"
      "integer idx = 3\n"
      "function inner\n"
      "  let arr[idx] = 1\n"
      "  print \"not reached\"\n"
      "end\n"
      "function outer\n"
      "  call inner\n"
      "  print \"after\"\n"
      "end\n");
  EXPECT_EQ(host.run("outer"), "after");
  // No VM may stay on the list of running ones, neither the one that was ended nor its caller.
  EXPECT_EQ(vm_list, nullptr);
  std::string log = host.log();
  EXPECT_NE(log.find("BUG: ERROR:  Array access out of bounds\n"
                     "BUG:         Array is 3 elements long, tried to access 3\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("BUG: Error in function inner, in file "), std::string::npos);
  std::string trace = first_trace(log);
  EXPECT_NE(trace.find("  outer ("), std::string::npos) << trace;
  // The caller stands above the callee, since the trace runs from the earliest call to the latest.
  EXPECT_LT(trace.find("  outer ("), trace.find("  inner ("));
  EXPECT_NE(log.find("BUG: Terminating crashed VM...\n"), std::string::npos);
}

TEST(PeRuntime, NegativeIndexAndNullPathsEndTheFunction) {
  struct Case {
    const char *statement;
    const char *report;
  };
  const Case cases[] = {
      {"let arr[idx] = 1", "Array access out of bounds"},
      {"let n = nobody.stats.hp", "DANGER!  Trying to access NULL structure"},
      {"let nobody = player.target.next", "DANGER!  Encountered NULL data in structure lookup!"},
      // A number stored in an object variable names no object.
      {"p_let nobody = bogus\n  let n = nobody.stats.hp", "DANGER!  3039 is not a live object"},
      {"p_let nobody = bogus\n  print nobody.name", "DANGER!  3039 is not a live object"},
      {"p_let nobody = bogus\n  let n = nobody.x", "DANGER!  3039 is not a live object"},
  };
  for (const Case &c : cases) {
    // A fresh host gives each case its own log, so a report found there cannot come from an
    // earlier case. In the reports 3039 is 12345, the value of bogus, in hexadecimal.
    PeHost host;
    host.compile(std::string("integer_array arr[2]\ninteger idx = -1\ninteger bogus = 12345\nobject nobody\ninteger n\n"
                             "function f\n  ") +
                 c.statement + "\n  print \"not reached\"\nend\nfunction g\n  call f\n  print \"on\"\nend\n");
    // Only "on" may come out: f ends at the faulty statement before its print, and g goes on after
    // the call.
    EXPECT_EQ(host.run("g"), "on") << c.statement;
    EXPECT_NE(host.log().find(c.report), std::string::npos) << c.statement;
  }
}

TEST(PeRuntime, NullLinksAsIntegerObjectAndTest) {
  PeHost host;
  // The player's target is null: read as a value it is 0; a path through it
  // is missing for a test and ends the function anywhere else.
  host.compile(
      "object who\n"
      "integer n = 7\n"
      "function f\n"
      "  let n = player.target\n"
      "  print n\n"
      "  if_not_exists player.target.next\n"
      "    print \" missing\"\n"
      "  endif\n"
      "  if who == player.target.next\n"
      "    print \" same\"\n"
      "  endif\n"
      "  let who = player.target\n"
      "  let who = player.target.next\n"
      "  print \" not reached\"\n"
      "end\n");
  // n goes from 7 to 0 and the path through the null target counts as missing. It also equals
  // `who`, which is still null. The plain read of that path then ends f before its last print.
  EXPECT_EQ(host.run("f"), "0 missing same");
}

// The same bad number is met in two places. Inside a script, call reports it and the function goes
// on to print "on"; from C++ there is no running function to name, so the report differs.
TEST(PeRuntime, InvalidCallNumberIsReported) {
  PeHost host;
  host.compile("integer fn = 99\nfunction f\n  call fn\n  print \"on\"\nend\n");
  EXPECT_EQ(host.run("f"), "on");
  EXPECT_NE(host.log().find("BUG: CALL: Invalid function 99 (0x63)\n"), std::string::npos) << host.log();
  printed.clear();
  // Valid numbers end at pefunc_count - 1, so this is the first one past the table.
  CallVMbyNumber(pefunc_count);
  EXPECT_NE(host.log().find("BUG: Serious..  not in a function.  Error in game loop?\n"), std::string::npos);
}

TEST(PeRuntime, StackTraceShowsEveryLevel) {
  PeHost host;
  host.compile(
      "integer depth = 0\n"
      "integer_array arr[1]\n"
      "function rec\n"
      "  add depth + 1\n"
      "  if depth < 4\n"
      "    call rec\n"
      "  else\n"
      "    let arr[depth] = 1\n"
      "  endif\n"
      "end\n");
  host.run("rec");
  std::string trace = first_trace(host.log());
  size_t lines = 0;
  for (size_t at = trace.find("  rec ("); at != std::string::npos; at = trace.find("  rec (", at + 1)) lines++;
  // depth rises to 1, 2, 3 and 4, and the fourth call takes the else branch, where index 4 is
  // outside an array of 1. The trace is written at that moment, with all four calls still open.
  EXPECT_EQ(lines, 4u) << trace;
  EXPECT_STREQ(last_called_function, "rec");
}

TEST(PeRuntime, EveryCallStartsFromAFreshCopyWithItsOwnLocals) {
  PeHost host;
  // Each level keeps its own n while deeper levels run; a second round
  // starts again from the image's initial values and FOR states, also after
  // a smaller function ran at the same depth.
  host.compile(
      "integer depth = 0\n"
      "integer loops = 0\n"
      "function small\n"
      "  print \"s\"\n"
      "end\n"
      "function rec\n"
      "  integer n = 5\n"
      "  integer i\n"
      "  add depth + 1\n"
      "  let n = n + depth\n"
      "  if depth < 3\n"
      "    call rec\n"
      "  endif\n"
      "  for i = 1 to 2\n"
      "    add loops + 1\n"
      "  next\n"
      "  print n\n"
      "  print \" \"\n"
      "end\n"
      "function twice\n"
      "  call small\n"
      "  call rec\n"
      "  print \"|\"\n"
      "  let depth = 0\n"
      "  call small\n"
      "  call rec\n"
      "end\n");
  // n starts at 5 and adds the depth: 6, 7 and 8 at levels 1 to 3. The deepest level prints first,
  // giving 8 7 6. Were n shared between levels, or kept for the second round, the numbers would
  // differ.
  EXPECT_EQ(host.run("twice"), "s8 7 6 |s8 7 6 ");
  // loops is the second global declared, hence index 1. Two passes on each of 3 levels in 2 rounds
  // make 12.
  EXPECT_EQ(pe_globals[1], 12);
  EXPECT_EQ(vm_list, nullptr);
}

TEST(PeRuntime, CallsNestOnlyToTheLimit) {
  PeHost host;
  host.compile("integer calls = 0\nfunction forever\n  add calls + 1\n  call forever\nend\n");
  host.run("forever");
  // The counter goes up once per call that really ran, so the call past the limit is refused
  // before its first statement.
  EXPECT_EQ(pe_globals[0], VM_MAX_DEPTH);
  EXPECT_EQ(vm_list, nullptr);
  EXPECT_NE(host.log().find("Calls nested deeper than 1000 levels"), std::string::npos);
}

TEST(PeRuntime, BreakEndsTheNextWhileOnly) {
  PeHost host;
  host.compile(
      "function f\n"
      "  integer i\n"
      "  integer n\n"
      "  do\n"
      "    for i = 1 to 3\n"
      "      add n + 1\n"
      "      break\n"
      "    next\n"
      "  while n < 100\n"
      "  print n\n"
      "end\n");
  // break does not leave the for: all three passes run and n reaches 3. The while then ends
  // although 3 < 100. Had break ended the for instead, the do loop would have gone on until n was
  // 100.
  EXPECT_EQ(host.run("f"), "3");
}

TEST(PeRuntime, CallTreeSkipsSwitchedOffObjectsAndTheirPockets) {
  PeHost host;
  host.compile("integer sum = 0\nfunction visit\n  add sum + current.tag\nend\n");
  OBJECT a{}, b{}, c{}, in_b{}, in_c{};
  LiveObjects live{&a, &b, &c, &in_b, &in_c};
  a.tag = 1, b.tag = 2, c.tag = 4, in_b.tag = 8, in_c.tag = 16;
  a.flags = c.flags = in_b.flags = in_c.flags = IS_ON;
  a.next = &b, b.next = &c;
  b.pocket = &in_b, c.pocket = &in_c;
  VM_call_tree(&a, host.number("visit"));
  // The tags are powers of two, so the sum tells which objects were visited. b has no IS_ON flag,
  // so its 2 and the 8 in its pocket are missing, but the walk still goes on through b.next to c.
  EXPECT_EQ(pe_globals[0], 1 + 4 + 16);
  // The walk leaves current_object on the last object visited. It is reset below because these
  // objects are locals of the test.
  EXPECT_EQ(current_object, &in_c);
  current_object = nullptr;
}

TEST(PeRuntime, OperatorsAtTheEdges) {
  PeHost host;
  host.compile(
      "integer a = -2147483648\n"
      "integer b = -1\n"
      "integer q\n"
      "integer r\n"
      "function f\n"
      "  let q = a / b\n"
      "  let r = a mod b\n"
      "  print q\n"
      "  print \" \"\n"
      "  print r\n"
      "end\n");
  // The true quotient, 2147483648, does not fit in an int, and in C++ this division is undefined.
  // The VM has to treat it apart and gives back the dividend, with remainder 0.
  EXPECT_EQ(host.run("f"), "-2147483648 0");
}

TEST(PeRuntimeDeath, OpcodeWithoutHandlerPanics) {
  PeHost host;
  host.compile("function f\n  printcr\n  resume_schedule player\nend\n");
  // printcr takes the one cell at 0, so the faulty opcode sits at 1, as IP and the disassembly
  // arrow show below. 0x53 is resume_schedule.
  EXPECT_PANIC(host.run("f"), "Invalid VM opcode 0x53(.|\n)*In function f in file .*test\\.pe, check bootlog\\.txt");
  std::string log = host.log();
  EXPECT_NE(log.find(">>> VIRTUAL MACHINE CRASHED...\n>>> DISASSEMBLY FOLLOWS...\n>>> IP = 0x1\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("-> 0001  [53] resume_schedule "), std::string::npos) << log;
}

}  // namespace
