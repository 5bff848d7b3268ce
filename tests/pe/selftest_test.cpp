// A PE program that exercises the control structures, calls, locals,
// member paths and constants; its output is compared exactly.
#include <gtest/gtest.h>

#include "tests/pe/pe_host.h"

namespace {

// One script runs through the language from main, printing a line per topic, and the test compares
// the whole text with selftest_output. Script and expected text go together: a new print in one
// needs its match in the other, in the same order. The functions pass values through globals,
// while each call has its own locals, which the recursive fact relies on.
const char *const selftest_source = R"(# Self-test of compiled PE
integer fact_n = 5
integer fact_result = 1
integer checksum = 0
object thing

function main
  integer i
  integer j
  integer n
  integer z
  object who

  print "up:"
  for i = 1 to 3
    print " "
    print i
  next
  print " left "
  print i
  printcr

  print "down:"
  for i = 3 to 1
    print " "
    print i
  next
  print " left "
  print i
  printcr

  print "once:"
  for i = 5 to 5
    print " "
    print i
  next
  print " left "
  print i
  printcr

  print "nested:"
  let n = 0
  for i = 1 to 3
    for j = 1 to 2
      add n + j
      continue
      add n + 100
    next
  next
  print " "
  print n
  printcr

  let n = 7
  if n > 5
    print "big"
  else
    print "small"
  endif
  if n < 5
    print " wrong"
  else
    print " else"
  endif
  printcr

  let n = 2
  if n == 1
  or n == 2
    print "one or two"
  endif
  let n = 3
  if n == 1
  or n == 2
    print " wrong"
  endif
  printcr

  let n = 0
  label again
  add n + 1
  if n < 3
    goto again
  endif
  print "goto "
  print n
  printcr

  let n = 0
  do
    add n + 1
    if n == 4
      break
    endif
  while n < 10
  print "break "
  print n
  printcr

  let z = 0
  let n = 7
  let n = n / z
  print "div0 "
  print n
  let n = -7
  let n = n mod 2
  print " mod "
  print n
  let n = 7
  let n = n mod 0
  print " mod0 "
  print n
  printcr

  call fact
  print "fact "
  print fact_result
  print " levels "
  print checksum
  printcr

  call helper

  print player.name
  print " "
  print player.personalname
  let who = player
  print " hp "
  print who.stats.hp
  printcr

  let thing = player.pocket
  print thing.name
  let thing = thing.next
  print " "
  print thing.name
  if_not_exists thing.next
    print " end"
  endif
  printcr

  let ok = 3
  print "ok "
  print success
  printcr

  print IS_WATER
  print " "
  print SHIFT_F1
  printcr
end

function fact
  integer k
  let k = fact_n
  if k > 1
    let fact_result = fact_result * k
    add fact_n - 1
    call fact
  endif
  add checksum + k
end

local
function helper
  print "local function"
  printcr
end
endlocal
)";

// A for steps once past its end, so 1 to 3 leaves 4. Equal bounds count as downward, so 5 to 5
// runs once and leaves 4. In the nested loops continue skips the 100, giving 3 * (1 + 2) = 9. fact
// multiplies 5 down to 2 into 120, and the levels add up to 5 + 4 + 3 + 2 + 1 = 15.
const char *const selftest_output =
    "up: 1 2 3 left 4\n"
    "down: 3 2 1 left 0\n"
    "once: 5 left 4\n"
    "nested: 9\n"
    "big else\n"
    "one or two\n"
    "goto 3\n"
    "break 4\n"
    "div0 0 mod -1 mod0 0\n"
    "fact 120 levels 15\n"
    "local function\n"
    "player Hero hp 10\n"
    "apple sword end\n"
    "ok 3\n"
    "8388608 175\n";

TEST(PeSelfTest, OutputMatches) {
  PeHost host;
  host.compile(selftest_source);
  EXPECT_EQ(host.run("main"), selftest_output);
  EXPECT_EQ(vm_list, nullptr);
  // Division and mod by zero give 0 without a report, so the log has to stay free of BUG lines.
  EXPECT_EQ(host.log().find("BUG:"), std::string::npos) << host.log();
}

}  // namespace
