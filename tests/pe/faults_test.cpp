// Sources with one fault each: the compile stops with its message and
// detail, through the compile error report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/hooks.h"
#include "tests/pe/pe_host.h"
#include "tests/support/panic.h"

namespace {

// The report's own wait, taken before any host replaces it.
void (*const report_wait)(void) = compiler_wait_key;

// Escapes every character that has a meaning in a regular expression, so that report text can be
// put in a pattern and match only itself: "PE_newfunc()" becomes "PE_newfunc\(\)". The set must
// cover all that the messages contain, or a bracket in one would turn into a group and the match
// would fail.
std::string lit(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// One faulty program and the parts of the report it must give. The source is a std::string because
// some entries are built with nested_ifs or a repeated character; the other fields point at
// literals.
struct Fault {
  const char *name;
  std::string source;
  const char *message;
  const char *detail;  // null: none is checked
};

// Opens depth IF blocks and then closes every one, so the blocks balance and the depth is the only
// fault. The IFs also use n, which keeps the unused-local error from coming up in its place; a
// depth of 0 would lose that.
std::string nested_ifs(int depth) {
  std::string s = "function main\n  integer n\n";
  for (int i = 0; i < depth; i++) s += "  if n\n";
  for (int i = 0; i < depth; i++) s += "  endif\n";
  return s + "end\n";
}

// Each source has to be correct apart from its one fault, since the compile stops at the first
// error it meets. Numbers in the details follow from the source: in the oversized global array, "1
// in use" is the cell of g declared before it, and the long string has 255 characters against a
// limit of 254. The name of an entry also becomes the name of its test.
const Fault faults[] = {
    {"unterminated string", "function main\n  print \"abc\nend\n", "Missing \" in string", "print \"abc"},
    {"undefined symbol", "function main\n  print nothing_here\nend\n", "Undefined symbol", "nothing_here"},
    {"wrong parameter count", "function main\n  cls 5\nend\n", "Wrong number of parameters",
     "Expected 0 but found 1"},
    {"wrong parameter kind", "function main\n  lightning player\nend\n", "Parameter 1 should be a number",
     "player"},
    {"zero-length array", "integer_array a[0]\nfunction main\nend\n", "Array is zero length, or less", "0"},
    {"oversized local array", "function main\n  integer_array a[99999999]\n  add a[0] + 1\nend\n",
     "Array size is not a valid number", "99999999: a local array holds at most 65536 cells"},
    {"oversized local array in a function", "function main\n  integer_array loc[100000]\n  add loc[0] + 1\nend\n",
     "Array size is not a valid number", "100000: a local array holds at most 65536 cells"},
    {"oversized global array", "integer g\ninteger_array big[2000000000]\nfunction main\nend\n",
     "Array size is not a valid number", "big: at most 16777216 global cells, 1 in use"},
    {"string declaration", "string s = \"x\"\nfunction main\nend\n", "String declaration not yet supported",
     nullptr},
    {"unused local", "function main\n  integer x\nend\n", "Local variable 'x' defined but never used", nullptr},
    {"statement outside a function", "printcr\nfunction main\nend\n", "Haven't Finished", "PE_newfunc()"},
    {"unclosed local", "local\nfunction main\nend\n", "Missing endlocal statement in file", nullptr},
    {"continue outside a loop", "function main\n  continue\nend\n", "CONTINUE without DO/WHILE or FOR loop",
     nullptr},
    {"continue inside an IF", "function main\n  integer i\n  for i = 1 to 2\n    if i\n      continue\n"
     "    endif\n  next\nend\n", "CONTINUE without DO/WHILE or FOR loop", nullptr},
    {"next closing a DO", "function main\n  do\n  next\nend\n", "Error handling NEXT statement: missing FOR?",
     nullptr},
    {"two labels on one line", "function main\n  label a\n  label b\n  printcr\nend\n",
     "You cannot have two labels for the same line", nullptr},
    {"missing ENDIF", "function main\n  integer n\n  if n\n    printcr\nend\n", "Missing ENDIF", "@@3@@endif"},
    {"function-less command", "function main\n  fixup_locals\nend\n", "Compiler error, command has no function",
     "fixup_locals"},
    {"duplicate variable", "integer a\ninteger a\nfunction main\nend\n", "Duplicate variable", "a"},
    {"global named like an engine variable", "integer key\nfunction main\nend\n", "Duplicate variable", "key"},
    {"256 nested IFs", nested_ifs(256), "Too many nested IF statements", nullptr},
    {"unknown command", "function main\n  frobnicate\nend\n", "Unknown command", "frobnicate"},
    {"label of another function", "function a\n  label here\n  printcr\nend\nfunction b\n  goto here\nend\n",
     "Label not known", "here"},
    {"function left open", "function main\n  printcr\n", "Missing END in previous function", nullptr},
    {"block comment left open", "function main\nend\n/*\n", "Missing */ at end of file", nullptr},
    {"string literal too long", "function main\n  print \"" + std::string(255, 'x') + "\"\nend\n",
     "String is longer than 254 characters", nullptr},
    {"number out of range", "function main\n  lightning 99999999999\nend\n", "Number out of range",
     "99999999999"},
    {"bad structure base", "function main\n  integer n\n  let n = n.hp\nend\n", "n is being used as a structure",
     nullptr},
    {"unknown member", "function main\n  print player.colour\nend\n",
     "Unrecognised member 'colour' of type 'OBJECT'", nullptr},
};

class PeFault : public testing::TestWithParam<Fault> {};

// Builds one pattern for the whole report: the heading, the message on a line of its own, the
// detail if there is one, and the key prompt last. The order is part of what is checked.
TEST_P(PeFault, StopsTheCompile) {
  const Fault &f = GetParam();
  // Any line number is accepted here; the listing test below pins an exact one.
  std::string pattern = "Error in .*test\\.pe at line [0-9]+:\n" + lit(f.message) + "\n";
  // The detail must fill a whole line somewhere after the message, with any listing between them.
  // Without the newlines around it, a short detail such as "0" or "a" would match almost any
  // report.
  if (f.detail) pattern += "(.|\n)*\n" + lit(f.detail) + "\n";
  pattern += "(.|\n)*Press a key to exit";
  PeHost host;
  EXPECT_PANIC(host.compile(f.source), pattern);
}

INSTANTIATE_TEST_SUITE_P(OneFault, PeFault, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "zero-length array" becomes "zero_length_array". Two
                           // entries whose names differ only in punctuation would collide, and
                           // names must be unique.
                           std::string name;
                           // The cast matters because isalnum is undefined for a negative char.
                           for (const char *p = info.param.name; *p; p++) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(PeCompileReport, ListsTheLineAndFourAfterAndExits) {
  PeHost host;
  std::string source = "function main\n  printcr\n  bogus\n  printcr\n  printcr\n  printcr\n  printcr\n  printcr\nend\n";
  std::string expected = "Error in .*test\\.pe at line 3:\nUnknown command\n"
                         "     3: bogus\n     4: printcr\n     5: printcr\n     6: printcr\n"
                         "     7: printcr\n\nbogus\nPress a key to exit\n";
  EXPECT_PANIC(host.compile(source), "\n\n" + expected);
}

// Puts the report's own wait back in place and takes the keyboard away in two ways; in both the
// process must still exit with code 1 instead of hanging. EXPECT_EXIT runs its block in a child
// process, so the changed streams and hook do not reach the other tests.
TEST(PeCompileReport, KeyWaitReturnsWithoutAKeyboard) {
  PeHost host;
  // Here stdin is at end of file from the start. The output is flushed before stdout is joined to
  // stderr, which is the only stream the death test matches, so text already buffered does not
  // land in it. A failed freopen aborts, which cannot pass for exit code 1.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        if (!freopen("/dev/null", "r", stdin)) abort();
        compiler_wait_key = report_wait;
        host.compile("function main\n  bogus\nend\n");
      },
      testing::ExitedWithCode(1), "Press a key to exit");
  // Here descriptor 0 is closed, so a read fails with an error instead of meeting end of file.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        close(0);
        compiler_wait_key = report_wait;
        host.compile("function main\n  bogus\nend\n");
      },
      testing::ExitedWithCode(1), "Press a key to exit");
}

// Stands in for the game's keyboard: it leaves a trace on stderr that the pattern can find, and
// returns a key at once so that nothing blocks.
int game_key_pressed() {
  fputs("game key pressed\n", stderr);
  return 'x';
}

// The trace must come straight after the prompt, which shows both that the hook was called and
// that the prompt was printed first.
TEST(PeCompileReport, KeyWaitUsesTheGameKeyboardWhenItIsInstalled) {
  PeHost host;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        compiler_wait_key = report_wait;
        hook_wait_key_ascii = game_key_pressed;
        host.compile("function main\n  bogus\nend\n");
      },
      testing::ExitedWithCode(1), "Press a key to exit\ngame key pressed\n");
}

// The keyword print exists, but none of its forms takes two numbers, so the error is a failed
// match and not an unknown command. The panic text only points to the log; the candidates are read
// from there.
TEST(PeCompileReport, NoMatchLogsTheCandidates) {
  PeHost host;
  EXPECT_PANIC(host.compile("function main\n  print 1 2\nend\n"), "No match\n(.|\n)*Check bootlog.txt or details");
  std::string log = host.log();
  EXPECT_NE(log.find("No match found for 'print 1 2'\nPossible candidates:\n"), std::string::npos) << log;
  // Two of the forms of print are sampled. The space before the newline is part of the logged
  // text.
  EXPECT_NE(log.find("    print <string> \n"), std::string::npos) << log;
  EXPECT_NE(log.find("    print <integer_array[member]> \n"), std::string::npos) << log;
}

}  // namespace
