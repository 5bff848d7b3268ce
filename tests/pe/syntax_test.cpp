// Source lines, comments, quoted blanks, and the choice of keyword rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/party.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "pe/pe_error.h"
#include "pe/pe_keywords.h"
#include "pe/pe_symbols.h"
#include "pe/pe_syntax.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

namespace {

// A regular expression that matches the text literally.
std::string lit(const std::string &text) {
  // Puts a backslash before each character that has a meaning in a regular expression, so that
  // scores[1] becomes scores\[1\] and matches only itself.
  std::string out;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// A TEXTFILE over lines that the test owns.
struct Lines {
  // The TEXTFILE holds raw pointers into these strings, so they must stay in place and unresized
  // for as long as tf is used. A copy of the struct would carry pointers into the original.
  std::vector<std::string> text;
  std::vector<char *> line;
  TEXTFILE tf{};
  explicit Lines(std::vector<std::string> lines) : text(std::move(lines)) {
    // Pointers are taken only once the strings have reached their final home in text, since moving
    // a short string can change where its characters are stored.
    for (std::string &t : text) line.push_back(t.data());
    tf.lines = static_cast<int>(line.size());
    // Taken after the last push_back, because a growing vector moves its array and would leave
    // tf.line pointing at the old one.
    tf.line = line.data();
  }
};

// Global symbols as pass 1 of a small source would leave them, with the
// function "main" being compiled.
class Syntax : public testing::Test {
 protected:
  void SetUp() override {
    if (!party) party_alloc_tables();
    ilog_hook = ilog_stdout;
    // Clears the key-wait hook, so that an error report cannot call a function left there by
    // another test.
    compiler_wait_key = nullptr;
    pe_text = TEXTFILE{};
    pe_line_index = 2;
    current_file = "town.pe";
    current_function = nullptr;
    local_block = nullptr;
    pe_add_syntax_words();
    pe_add_system_symbols();
    // The symbols cover the kinds that the keyword rows ask for. The results of some calls are
    // used at once to set a length or a value, which needs names that do not clash with the
    // built-ins, because pe_add_symbol returns null for a duplicate.
    for (const char *name : {"count", "total"}) pe_add_symbol(name, 'i', nullptr);
    for (const char *name : {"thing", "other"}) pe_add_symbol(name, 'o', nullptr);
    pe_add_symbol("spot", 't', nullptr);
    pe_add_symbol("title", 's', nullptr);
    pe_add_symbol("helper", 'f', nullptr);
    pe_add_symbol("main", 'f', nullptr);
    pe_add_symbol("scores", 'a', nullptr)->length = 10;
    pe_add_symbol("names", 'b', nullptr)->length = 4;
    pe_add_symbol("LIMIT", 'n', nullptr)->value = 10;
    // The label belongs to main, the function being compiled. The next two symbols belong to walk,
    // which puts them out of scope until a test changes current_function.
    pe_add_symbol("here", 'l', "main");
    pe_add_symbol("steps", 'i', "walk");
    pe_add_symbol("inner", 'n', "walk");
    current_function = "main";
  }
  void TearDown() override {
    pe_free_symbols();
    current_function = nullptr;
    current_file = PE_NO_FILE;
    // The block-comment state is a global that would otherwise carry over and turn the next test's
    // lines into comments.
    pe_block_comment = 0;
    ilog_stop();
    ilog_hook = ilog_stdout;
  }

  // Passes the first word as the keyword along with the whole line, which is the pair that
  // pe_select_row takes. The keyword is copied into its own string first, so it does not depend on
  // storage that the string helpers may use again.
  static int select(const std::string &line) {
    std::string keyword = strfirst(line.c_str());
    return pe_select_row(keyword.c_str(), line.c_str());
  }
};

// What compiler_error prints for a message and a detail.
std::string report(const std::string &message, const std::string &detail) {
  // The pattern in the middle lets through whatever source lines the report lists between message
  // and detail. The fixed file name and line number come from what SetUp stored.
  return lit("Error in town.pe at line 3:\n" + message + "\n") + "(.|\n)*" +
         lit("\n" + detail + "\nPress a key to exit\n");
}

}  // namespace

TEST(Purify, CutsLineEndsMakesBlanksSpacesAndTrims) {
  struct Case {
    const char *raw;
    const char *clean;
  };
  // A carriage return or line feed ends the line, and what follows is dropped. Other control
  // characters, up to 0x1F, turn into spaces, while 0x7F and 0xFE stay as they are. Literals such
  // as "a\x01" "b\x1f" are split because a hex escape would otherwise take the following letter as
  // another digit.
  const Case cases[] = {
      {"  let x = 5  ", "let x = 5"},
      {"\tprint\t\"a\tb\"\r", "print \"a b\""},
      {"print 1\rgarbage", "print 1"},
      {"print 2\nmore", "print 2"},
      {"a\x01" "b\x1f" "c", "a b c"},
      {"\x1f\x7f lead", "\x7f lead"},
      {"x \xFEy", "x \xFEy"},
      {"   ", ""},
      {"", ""},
  };
  std::vector<std::string> raw;
  // pe_purify edits the text in place, so it must work on copies and not on the string literals of
  // the table.
  for (const Case &c : cases) raw.push_back(c.raw);
  Lines lines(raw);
  pe_purify(&lines.tf);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_STREQ(lines.line[i], cases[i].clean) << i;
}

TEST(Comments, HashCutsAndBlockCommentsSwallowWholeLines) {
  struct Case {
    const char *line;
    int statement;
    const char *left;  // the line after the comment is cut
  };
  // In order: the block-comment state carries from line to line.
  const Case cases[] = {
      {"print 1", 1, "print 1"},
      {"# a comment", 0, ""},
      {"print 2 # trailing", 1, "print 2 "},
      {"", 0, ""},
      {"/* opens */ and closes", 0, "/* opens */ and closes"},
      {"print 3", 0, "print 3"},
      {"/* again", 0, "/* again"},
      {"   ", 0, "   "},
      {"over */ now", 0, "over */ now"},
      {"print 4", 1, "print 4"},
      {"# /* hidden by the comment", 0, ""},
      {"print 5 */", 1, "print 5 */"},
      {"print \"a # b\"", 1, "print \"a "},
  };
  // There is no fixture here, so the test clears the global state itself, both before the first
  // line and after the last.
  pe_block_comment = 0;
  for (const Case &c : cases) {
    // The comment is cut off in the buffer itself, so the function is given a writable copy.
    std::string line = c.line;
    EXPECT_EQ(pe_statement_line(line.data()), c.statement) << c.line;
    EXPECT_STREQ(line.c_str(), c.left) << c.line;
  }
  pe_block_comment = 0;
}

TEST(Comments, AHashInsideQuotesLeavesAnOddNumberOfQuotes) {
  std::string line = "print \"a # b\"";
  pe_statement_line(line.data());
  // The hash is cut even inside quotes, which leaves print "a with a single quote. The uneven
  // count is how the damage can be noticed. Four quotes or none count as balanced.
  EXPECT_FALSE(pe_quotes_balanced(line.c_str()));
  EXPECT_TRUE(pe_quotes_balanced("print \"a\" \"b\""));
  EXPECT_TRUE(pe_quotes_balanced("print 1"));
}

TEST(QuotedBlanks, QuotedTextIsOneWordUntilRestored) {
  struct Case {
    const char *line;
    const char *protected_line;
    int words;
  };
  // Blanks between quotes become the byte 0xFE, so counting words by blanks sees a quoted text as
  // one: print "hello  big world" x gives three words. A quote that is not closed protects
  // everything up to the end of the line.
  const Case cases[] = {
      {"print \"hello  big world\" x", "print \"hello\xFE\xFE" "big\xFEworld\" x", 3},
      {"a \"b c\" d \"e f\"", "a \"b\xFE" "c\" d \"e\xFE" "f\"", 4},
      {"a \"b c", "a \"b\xFE" "c", 2},
      {"a b c", "a b c", 3},
  };
  for (const Case &c : cases) {
    std::string line = c.line;
    pe_protect_quoted_blanks(line.data());
    EXPECT_EQ(line, c.protected_line) << c.line;
    EXPECT_EQ(strwordcount(line.c_str()), c.words) << c.line;
    // Protecting a line twice must change nothing more, so the marks themselves have to pass
    // through untouched.
    pe_protect_quoted_blanks(line.data());
    EXPECT_EQ(line, c.protected_line) << "twice: " << c.line;
    pe_restore_blanks(line.data());
    EXPECT_EQ(line, c.line);
  }
  // A tab inside quotes comes back as a space.
  std::string tab = "print \"a\tb\"";
  pe_protect_quoted_blanks(tab.data());
  pe_restore_blanks(tab.data());
  EXPECT_EQ(tab, "print \"a b\"");
}

TEST(Letters, EachHasItsDiagnosticName) {
  struct Case {
    char letter;
    const char *name;
  };
  // The letters describe the parameters of a keyword row, and many are symbol kinds as well. The
  // letter '?' takes any word and so has an empty name, while a letter without a meaning gives
  // <unknown>. Both 's' and 'P' read as <string>, so a diagnostic does not tell a quoted text from
  // a string variable.
  const Case cases[] = {
      {'n', "<number>"}, {'i', "<variable>"}, {'o', "<object>"}, {'t', "<tile>"},
      {'P', "<string>"}, {'f', "<function>"}, {'s', "<string>"}, {'I', "<object.integer>"},
      {'O', "<object.object>"}, {'S', "<object.string>"}, {'a', "<integer_array[member]>"},
      {'b', "<string_array[member]>"}, {'c', "<object_array[member]>"}, {'p', "<expression>"},
      {'e', "=="}, {'=', "="}, {'E', "!="}, {'0', "NULL"}, {'v', "<VRM>"}, {'l', "<user label>"},
      {'?', ""}, {'x', "<unknown>"}, {'N', "<unknown>"},
  };
  for (const Case &c : cases) EXPECT_STREQ(pe_letter_name(c.letter), c.name) << c.letter;
}

TEST_F(Syntax, NumbersAreConstantsAndDigitsOtherDefinedWordsAreNot) {
  struct Case {
    const char *word;
    int number;
  };
  // Digits and signs are enough to count as a number, whatever their order, so + and 12+3 pass.
  // Named constants pass too, in any case. The word null is a number but nil is not, because only
  // null is also declared as a constant. A word with a bracket, like nowhere[, gives 0 without its
  // base name having to exist.
  const Case cases[] = {
      {"5", 1},         {"-3", 1},      {"+", 1},           {"12+3", 1},       {"LIMIT", 1},
      {"limit", 1},     {"null", 1},    {"End", 1},         {"KEY_ESC", 1},    {"count", 0},
      {"mod", 0},       {"==", 0},      {"helper", 0},      {"steps", 0},      {"\"two words\"", 0},
      {"thing.name", 0}, {"scores[1]", 0}, {"nowhere[", 0}, {"nil", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(pe_is_number(c.word), c.number) << c.word;
}

TEST_F(Syntax, UndefinedWordsStopTheCompile) {
  // A word that is no number and no known symbol ends the compile and does not just return 0. This
  // includes quoted words that are unclosed or consist of two texts joined together.
  for (const char *word : {"nowhere", "5x", "\"open", "\"a\"\"b\""})
    EXPECT_PANIC(pe_is_number(word), report("Undefined symbol", word)) << word;
  // Another function's constant gets a message of its own, while another function's variable, such
  // as steps in the test above, simply gives 0. Once walk is the current function the constant is
  // in scope.
  EXPECT_PANIC(pe_is_number("inner"), report("Local constant used outside scope", "inner"));
  current_function = "walk";
  EXPECT_EQ(pe_is_number("inner"), 1);
}

TEST_F(Syntax, StatementsChooseTheFirstRowTheyFit) {
  struct Case {
    const char *line;
    int opcode;
    const char *letters;
  };
  // Each letter stands for one word after the keyword. For "if count > 3" they are i for the
  // variable, p for the operator and n for the number, which gives ipn and opcode 12. Rows can
  // share an opcode and differ only in the kinds they accept, as the let rows with opcode 8 do. A
  // '?' covers filler words such as to and at.
  const Case cases[] = {
      {"ret", 0, ""},
      {"RETURN", 0, ""},
      {"if count", 16, "i"},
      {"If count > 3", 12, "ipn"},
      {"if count <= total", 12, "ipi"},
      {"if count MOD LIMIT", 12, "ipn"},
      {"if thing == other", 14, "oeo"},
      {"if thing = other", 14, "oeo"},
      {"if thing != other", 15, "oEo"},
      {"if thing <> party[1]", 15, "oEc"},
      {"if thing has any \"key word\"", 13, "o??s"},
      {"and party[0] is a \"x\"", 13, "c??s"},
      {"or count", 16, "i"},
      {"let count = 5", 8, "i=n"},
      {"let count == LIMIT", 8, "i=n"},
      {"let count = total + 1", 9, "i=ipn"},
      {"let count = 1 - total", 9, "i=npi"},
      {"let thing = null", 8, "o=0"},
      {"let thing = NIL", 8, "o=0"},
      {"let thing = NULL", 8, "o=0"},
      {"let thing = party[2]", 8, "o=c"},
      {"let scores[2] = 5", 8, "a=n"},
      {"let party[0] = thing", 8, "c=o"},
      {"let title = title", 8, "P=P"},
      {"let spot = null", 8, "t=0"},
      {"print \"hello   world\"", 2, "s"},
      {"print title", 2, "P"},
      {"print count", 3, "i"},
      {"print end", 3, "n"},
      {"print scores[count]", 3, "a"},
      {"printx thing", 4, "o"},
      {"call helper", 7, "f"},
      {"call scores[1]", 7, "a"},
      {"call party[1]", 7, "a"},
      {"call \"helper\"", 7, "s"},
      {"callvrm \"my vrm\"", 1, "v"},
      {"callvrm count", 1, "i"},
      {"change party[0] = count", 57, "c=i"},
      {"change thing = \"goblin\"", 57, "o=s"},
      {"if_not_confirm \"Sure?\"", 88, "s"},
      {"if_not_getYN \"Sure?\"", 88, "s"},
      {"for count = 1 to 10", 18, "i=n?n"},
      {"for scores[0] = total to LIMIT", 18, "a=i?n"},
      {"next", 0, ""},
      {"next count", 0, "?"},
      {"move_object thing to 3 4", 41, "o?nn"},
      {"TextColour 255 0 0", 47, "nnn"},
      {"get_tile spot at 1 2", 55, "t?nn"},
      {"integer count", 0, "l"},
      {"integer count = 5", 0, "l=n"},
      {"label here", 0, "l"},
      {"goto here", 11, "l"},
      {"function main", 0, "l"},
      {"wait LIMIT", 112, "n"},
      {"while count < 3", 93, "ipn"},
      {"while thing != null", 93, "op0"},
      {"while count", 92, "i"},
      {"set_flag thing IS_ON = 1", 32, "on=n"},
      {"for_all_onscreen helper", 119, "f"},
      {"play_music \"tune\"", 21, "s"},
      {"fixup_locals", 255, ""},
  };
  for (const Case &c : cases) {
    // Resetting the global first means that a row left over from the previous case cannot pass for
    // this one.
    pe_current_row = -1;
    int row = select(c.line);
    // The row is used as an index into pe_keywords below, so a negative one has to stop the test
    // here.
    ASSERT_GE(row, 0) << c.line;
    EXPECT_EQ(pe_current_row, row) << c.line;
    EXPECT_EQ(pe_keywords[row].opcode, c.opcode) << c.line;
    EXPECT_STREQ(pe_keywords[row].letters, c.letters) << c.line;
  }
  // Only the first row of a keyword's equals is ever chosen.
  EXPECT_EQ(pe_keywords[select("if count")].opcode, 16);
  EXPECT_EQ(pe_keywords[select("if_not_in_pocket party[3]")].opcode, 81);
}

TEST_F(Syntax, MatchingARowCountsWordsAndTestsEach) {
  int row = pe_first_row("move_object");  // o?nn
  // The row wants an object, any word and two numbers. One word fewer or more fails on the count
  // alone, count fails as it is not an object, and total fails because it is a variable where a
  // constant is required. The '?' accepts to and anything alike.
  EXPECT_EQ(pe_match_row("thing to 3 4", row), 1);
  EXPECT_EQ(pe_match_row("thing to 3", row), 0);
  EXPECT_EQ(pe_match_row("thing to 3 4 5", row), 0);
  EXPECT_EQ(pe_match_row("count to 3 4", row), 0);
  EXPECT_EQ(pe_match_row("thing anything 3 total", row), 0);
  // A quoted text with blanks is one word.
  int talk = pe_first_row("talk_to");  // s
  EXPECT_EQ(pe_match_row("\"hello there\"", talk), 1);
  EXPECT_EQ(pe_match_row("\"hello there\" \"you\"", talk), 0);
}

TEST_F(Syntax, FailuresReportWhatDoesNotFit) {
  struct Case {
    const char *line;
    const char *message;
    const char *detail;
  };
  // Where a specific complaint is possible, the report names the word at fault, and otherwise it
  // is the general No match that points to the log. Parameter numbers run from the right: in a
  // textcolour line with three parameters, the first is reported as 3 and the second as 2.
  const Case cases[] = {
      {"frobnicate 1", "Unknown command", "frobnicate"},
      {"callvrm myvrm", "Undefined symbol", "myvrm"},
      {"print \"open", "Undefined symbol", "\"open"},
      // Every word is checked before any is tested against its letter.
      {"textcolour thing 2 zzz", "Undefined symbol", "zzz"},
      {"wait inner", "Local constant used outside scope", "inner"},
      {"lightning", "Wrong number of parameters", "Expected 1 but found 0\n"},
      {"lightning 1 2", "Wrong number of parameters", "Expected 1 but found 2\n"},
      {"lightning thing", "Parameter 1 should be a number\n", "thing"},
      {"textcolour 1 thing 3", "Parameter 2 should be a number\n", "thing"},
      {"textcolour thing 2 3", "Parameter 3 should be a number\n", "thing"},
      {"for_all_onscreen count", "Undefined function", "count"},
      {"play_music count", "Not a valid string", "count"},
      {"const LIMIT + 5", "Missing = in expression", "+"},
      {"object count", "Undefined object", "count"},
      {"tile count", "Undefined tile", "count"},
      {"int_array count", "Array is missing start bracket '['", "count"},
      {"int_array count[", "Array is missing end bracket ']'", "count["},
      {"print count count", "No match", "Check bootlog.txt or details"},
      {"wait", "No match", "Check bootlog.txt or details"},
  };
  for (const Case &c : cases) EXPECT_PANIC(select(c.line), report(c.message, c.detail)) << c.line;
}

TEST_F(Syntax, NoMatchLogsEveryCandidateRow) {
  TempDir dir;
  // The log is opened by a relative name, so the working directory is moved to a temporary one to
  // keep it out of the source tree.
  ScopedCwd cwd(dir.path);
  static char log_name[] = "bootlog.txt";
  static char prev_name[] = "bootlog.prv";
  // Three parameters are more than any talk_to row takes, so the selection fails and lists the
  // rows it had to choose from.
  EXPECT_PANIC(
      {
        ilog_start(log_name, prev_name);
        select("talk_to \"a b\" \"c d\" \"e f\"");
      },
      "No match");
  std::string log = dir.read("bootlog.txt");
  // The error report follows the list in the same log and starts with two line feeds, so cutting
  // there leaves just the candidates, including the line feed that ends the last one. The quoted
  // texts appear with ordinary spaces and not with the marks used while matching.
  EXPECT_EQ(log.substr(0, log.find("\n\nError")),
            "No match found for 'talk_to \"a b\" \"c d\" \"e f\"'\n"
            "Possible candidates:\n"
            "    talk_to <string> \n"
            "    talk_to <object.string> \n"
            "    talk_to <string> <string> \n"
            "    talk_to <string> <object.string> \n"
            "    talk_to <object.string> <string> \n"
            "    talk_to <object.string> <object.string> \n");
}

TEST_F(Syntax, ArrayExplanations) {
  // Both names belong to main and are therefore visible, so they are judged by kind: the variable
  // slot is a valid index and the label is not.
  pe_add_symbol("slot", 'i', "main");
  pe_add_symbol("label2", 'l', "main");
  struct Case {
    const char *word;
    const char *why;  // null: a usable element
  };
  // Brackets are checked before the base name, and the base name before the index. An index that
  // starts with a digit must be a whole number, while other words must be known and of a usable
  // kind, which includes objects and nested elements. Range is not checked here: LIMIT is 10, the
  // full length of scores, and is still accepted.
  const Case cases[] = {
      {"scores", "Array is missing start bracket '['"},
      {"scores[1", "Array is missing end bracket ']'"},
      {"nothing[1]", "Can't find base variable 'nothing' in array"},
      {"steps[1]", "Can't find base variable 'steps' in array"},  // another function's
      {"scores[1x]", "index '1x' in array is not a number"},
      {"scores[zz]", "Can't understand array index '[zz]' in array"},
      {"scores[]", "Can't understand array index '[]' in array"},
      {"scores[title]", "Array index is unsupported type 'title'\n"},
      {"scores[label2]", "Array index is unsupported type 'label2'\n"},
      {"scores[3]", nullptr},
      {"scores[LIMIT]", nullptr},
      {"scores[count]", nullptr},
      {"scores[slot]", nullptr},
      {"scores[thing]", nullptr},
      {"scores[scores[1]]", nullptr},
      {"party[0]", nullptr},
  };
  for (const Case &c : cases) {
    const char *why = pe_explain_array(c.word);
    if (c.why)
      EXPECT_STREQ(why, c.why) << c.word;
    else
      EXPECT_EQ(why, nullptr) << c.word << ": " << why;
  }
}

TEST_F(Syntax, ErrorReportListsTheLineAndFourMore) {
  Lines lines({"one", "two", "three\tTAB", "four", "five", "six", "seven", "eight"});
  // This copies the pointers and not the text, so pe_text must be emptied again before lines goes
  // out of scope at the end of the test.
  pe_text = lines.tf;
  EXPECT_PANIC(compiler_error(1, "Boom", "why"),
               "^" + lit("\n\nError in town.pe at line 2:\nBoom\n"
                         "     2: two\n     3: three TAB\n     4: four\n     5: five\n     6: six\n"
                         "\nwhy\nPress a key to exit\n") +
                   "$");
  // Only two lines are left from index 6, so the listing stops at the end of the text. With a null
  // detail, both the detail and the blank line before it are left out.
  EXPECT_PANIC(compiler_error(6, "End", nullptr),
               "^" + lit("\n\nError in town.pe at line 7:\nEnd\n     7: seven\n     8: eight\n"
                         "Press a key to exit\n") +
                   "$");
  // Index 8 lies one past the last of eight lines, the place where an error found at the end of
  // the file is reported. Nothing is listed there, and no line beyond the array may be read.
  EXPECT_PANIC(compiler_error(8, "Missing endlocal statement in file", nullptr),
               "^" + lit("\n\nError in town.pe at line 9:\nMissing endlocal statement in file\n"
                         "Press a key to exit\n") +
                   "$");
  pe_text = TEXTFILE{};
}
