// The resource compiler on small projects written into a fresh directory:
// the fault report of every section, the fatal link checks, capacities,
// lookups, binding, and the same project from disk and from a datafile.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/datafile.h"
#include "kernel/hooks.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/textfile.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/capture_text.h"
#include "tests/support/resource_files.h"
#include "tests/support/panic.h"
#include "tests/support/rar_writer.h"
#include "tests/support/resource_dump.h"
#include "tests/support/tempdir.h"

namespace {

// Log output collects in captured and bug reports in bugs. Both are plain concatenations, so a
// test that compares bugs checks the order and the number of the reports as well as their text.
std::string captured;
std::string bugs;


void note_bug(const char *text) { bugs += text; }

// ---- a PE compiler for the tests: "function NAME" or "local function NAME"
// lines declare functions; the code is the line's number.
struct FakePE {
  std::vector<std::pair<std::string, bool>> functions;
  // Compiled records point into these strings. A deque keeps its elements in place when it grows,
  // whereas a vector would move them and leave the pointers dangling; for the same reason the
  // names are not cleared between files.
  std::deque<std::string> names;
  // The two counts run on across tests, so a test compares them with each other and not with a
  // fixed number.
  int inits = 0, terms = 0;
};
FakePE fake;

void fake_open(const char *name) {
  TEXTFILE tf;
  TF_init(&tf);
  TF_load(&tf, name);
  fake.functions.clear();
  for (int i = 0; i < tf.lines; i++) {
    // A line with fewer than three words leaves the rest of a, b and c empty. Since only the first
    // words are compared, other lines of the file are passed over.
    std::istringstream in(tf.line[i]);
    std::string a, b, c;
    in >> a >> b >> c;
    if (a == "function") fake.functions.push_back({b, false});
    if (a == "local" && b == "function") fake.functions.push_back({c, true});
  }
  // An empty text keeps its block through TF_free, so this case is noted while the length is still
  // known and the block is released separately.
  bool empty_block = tf.length == 0;
  TF_free(&tf);
  if (empty_block) M_free(tf.text);
}
// fake_pass2 fills one record per function without checking a limit, so the caller must provide
// room for the count given here.
int fake_pass1(void) { return static_cast<int>(fake.functions.size()); }
void fake_pass2(PECOMPILED *out) {
  for (size_t k = 0; k < fake.functions.size(); k++) {
    fake.names.push_back(fake.functions[k].first);
    out[k].name = fake.names.back().data();
    out[k].code = static_cast<unsigned char *>(M_get(4, 1));
    // The first code byte is the function's index within its file, which lets a test tell whose
    // code a table entry holds: walk, the fifth function of MAIN_PE, carries 4.
    out[k].code[0] = static_cast<unsigned char>(k);
    out[k].allocated_size = 4;
    out[k].code_size = 2;
    out[k].local = fake.functions[k].second;
  }
}
// The compiler reaches PE scripts through these hooks alone, so a test can take the whole PE
// compiler away by clearing hook_pe_init.
void install_fake_pe() {
  hook_pe_init = [] { fake.inits++; };
  hook_pe_openfile = fake_open;
  hook_pe_pass1 = fake_pass1;
  hook_pe_pass2 = fake_pass2;
  hook_pe_closefile = [] {};
  hook_pe_term = [] { fake.terms++; };
}

void start_allegro() {
  // Allegro is installed once per process. If that fails, the assertion leaves this function
  // before the flag is set, and the next test tries again.
  static bool started = false;
  if (started) return;
  // The text format has to be chosen before Allegro is installed, because the library handles
  // strings in that format from then on.
  set_uformat(U_ASCII);
  ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  started = true;
  colour_depth = 8;
  mask_colour = 0;
}

// Tests rely on the order here, as a function's number is its position: trackstop 0, update_life
// 1, erase 2, if_triggered 3, walk 4, use_door 5, secret 6, status 7. New functions belong at the
// end.
const char MAIN_PE[] =
    "function trackstop\nfunction update_life\nfunction erase\nfunction if_triggered\n"
    "function walk\nfunction use_door\nlocal function secret\nfunction status\n";

// The sections of a small valid project; a test changes one of them.
struct Sections {
  std::string head = "";
  std::string sprites = "hero hero.cel\nwall wall.cel\nbig big.cel\n";
  // The three sequences get the numbers 0, 1 and 2, which tests use directly: hero_down, wallseq
  // and bigseq.
  std::string sequences =
      "name hero_down\nframelist:\nhero\nend\nquickname wallseq wall\nquickname bigseq big\n";
  std::string characters = "name player\ndown hero_down\nhp 10\n";
  std::string scripts = "main.pe\n";
  std::string code = "all_dead dead.vrm\n";
  std::string tiles = "";
  std::string extra = "";
  std::string text() const {
    // An empty body drops the section with its heading, so setting a field to "" makes a project
    // that lacks the section. The head and extra texts go in as they are and must bring their own
    // SECTION lines.
    std::string t = head;
    auto add = [&](const char *name, const std::string &body) {
      if (!body.empty()) t += std::string("SECTION: ") + name + "\n" + body;
    };
    add("sprites", sprites);
    add("sequences", sequences);
    add("characters", characters);
    add("scripts", scripts);
    add("code", code);
    add("tiles", tiles);
    return t + extra;
  }
};

class ResourceTest : public testing::Test {
 protected:
  // The directory is declared first because the working directory is built from its path; on
  // destruction the two go in the opposite order.
  TempDir dir;
  ScopedCwd cwd{dir.path};

  void SetUp() override {
    start_allegro();
    // A compile that stops unexpectedly shows what it printed.
    static bool registered = false;
    // Registered once, since handlers pile up over the tests of a process. The string was
    // constructed before this registration, so it still exists when the handler runs at exit.
    if (!registered) atexit([] { fputs(captured.c_str(), stderr); });
    registered = true;
    // The hooks go in before any compile, so progress lines and bug reports land in the two
    // strings that are emptied below.
    ilog_hook = capture_text<&captured>;
    hook_bug = note_bug;
    captured.clear();
    bugs.clear();
    // Tests switch these globals for themselves, and their values would otherwise leak into the
    // next test.
    edit_mode = 0;
    skipunknowns = 0;
    // A compile leaves its own sizes in these variables, and the editor takes larger values as a
    // request for room. Zero means that the counts in the file decide.
    MAX_SPRITES = MAX_SEQUENCES = MAX_CHARACTERS = MAX_TILES = MAX_VRMS = MAX_WAVS = MAX_MODS =
        MAX_PE_FILES = 0;
    install_fake_pe();
    // The pictures differ in width, height and area, so a test can tell from the numbers alone
    // which one a record was given.
    dir.write("hero.cel", cel(16, 16));
    dir.write("wall.cel", cel(48, 32));
    dir.write("big.cel", cel(64, 20));
    dir.write("main.pe", MAIN_PE);
    dir.write("dead.vrm", vrm_image(96, 96));
  }
  void TearDown() override {
    // The tables go first, while the log and bug hooks still lead into the test's strings.
    free_resources();
    ilog_hook = ilog_stdout;
    hook_bug = nullptr;
  }

  void compile(const std::string &text) {
    dir.write("resource.txt", text);
    compile_resources("resource.txt");
  }
};

// Death tests read nothing from a keyboard.
void compile_quietly(const std::string &text) {
  // The file lands in the current directory, which the fixture has set to the fresh one; this is a
  // free function and has no access to the fixture's members.
  FILE *f = fopen("resource.txt", "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  // The fault report waits for a key. On an empty standard input that read ends at once, so the
  // death test cannot hang.
  if (!freopen("/dev/null", "r", stdin)) abort();
  // The fixture's capture would keep the text inside the child process, where the parent cannot
  // match it.
  ilog_hook = ilog_stdout;
  compile_resources("resource.txt");
  // The check for indispensable system functions belongs to this second step, so a project that
  // lacks one may get through the compile and stop here.
  VRM_Fixups();
}

std::string escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    // Messages hold dots, brackets and question marks, which would act as operators inside the
    // expected pattern.
    if (strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// The line (from 1) that carries the marker comment "#<".
int marked_line(const std::string &text) {
  // The text must contain the marker, because the loop counts line ends up to its position. With
  // the marker on the third line two line ends precede it, and the result is 3.
  size_t at = text.find("#<");
  int line = 1;
  for (size_t i = 0; i < at; i++)
    if (text[i] == '\n') line++;
  return line;
}

// ---- the fault report ----

struct Fault {
  const char *what;
  // Each change is applied to a fresh valid project, so the fault it brings in is the one that
  // gets reported.
  void (*change)(Sections &s);
  const char *message;
  const char *detail;  // null: not checked
};

// The marker stands on the line the report must name, which is not always where the trouble shows:
// a sequence without END is reported at its name. The compiler itself drops the marker as a
// comment.
const Fault faults[] = {
    {"keyword before the name", [](Sections &s) { s.characters = "hp 4 #<\nname player\n"; },
     "NA: The character's name must come first", nullptr},
    {"sequence without name", [](Sections &s) { s.sequences = "name #<\nframelist:\nhero\nend\n"; },
     "NA: This sequence has no name", nullptr},
    {"sequence without frame list",
     [](Sections &s) { s.sequences = "name hero_down #<\nhero\nend\nname other\nframelist:\nhero\nend\n"; },
     "NA: This sequence has no FRAMELIST: entry!", "hero_down"},
    {"sequence without end", [](Sections &s) { s.sequences = "name hero_down #<\nframelist:\nhero\n"; },
     "NA: This sequence has no END entry!", "hero_down"},
    {"end before the frame list",
     [](Sections &s) { s.sequences = "name hero_down #<\nend\nframelist:\nhero\nend\n"; },
     "NA: This sequence has no frames at all!", nullptr},
    {"frame that is no sprite",
     [](Sections &s) { s.sequences = "name hero_down\nframelist:\nhero\nghost #<\nend\n"; },
     "FL: Could not find this sprite", "ghost"},
    {"one-frame pingpong",
     [](Sections &s) { s.sequences = "name hero_down\npingpong #<\nframelist:\nhero\nend\n"; },
     "You must not have a pingpong sequence with only one frame!", nullptr},
    {"quick sequence of a missing sprite",
     [](Sections &s) { s.sequences += "quickname q nosuch #<\n"; }, "QN: Could not find this sprite", "nosuch"},
    {"quick sequence without sprite", [](Sections &s) { s.sequences += "quickname q #<\n"; },
     "QN: QuickName sequences must be defined as:", nullptr},
    {"overlay of a missing sprite",
     [](Sections &s) { s.sequences = "name hero_down\noverlay nosuch #<\nframelist:\nhero\nend\n"; },
     "OV: Could not find this sprite", "nosuch"},
    {"offset that is no number",
     [](Sections &s) { s.sequences = "name hero_down\nx 1a #<\nframelist:\nhero\nend\n"; },
     "The X offset should be a number.", nullptr},
    {"jump to a missing sequence",
     [](Sections &s) { s.sequences = "name hero_down\njump_to elsewhere #<\nframelist:\nhero\nend\n"; },
     "SQJT: Could not find sequence:", "elsewhere"},
    {"32-letter character name",
     [](Sections &s) { s.characters = "name abcdefghijklmnopqrstuvwxyz012345 #<\n"; },
     "This name exceeds 31 letters", "abcdefghijklmnopqrstuvwxyz012345"},
    {"ninth initial item",
     [](Sections &s) {
       s.characters = "name player\n";
       // Eight items are within the limit, so the fault must fall on the marked ninth and not
       // earlier.
       for (int i = 0; i < 8; i++) s.characters += "contains player\n";
       s.characters += "contains player #<\n";
     },
     "This character has more than 8 initial items", nullptr},
    {"two behaviours", [](Sections &s) { s.characters = "name player\nbehave walk\nbehave walk #<\n"; },
     "Multiple initial behaviours not supported", nullptr},
    {"triggered, then a behaviour",
     [](Sections &s) { s.characters = "name player\nIfTriggered walk\nbehave walk #<\n"; },
     "Multiple initial behaviours not supported", nullptr},
    {"missing behaviour", [](Sections &s) { s.characters = "name player\nbehave nowhere #<\n"; },
     "Cannot find script function", "nowhere"},
    {"local behaviour", [](Sections &s) { s.characters = "name player\nbehave secret #<\n"; },
     "Cannot find script function", "secret"},
    {"unknown character keyword", [](Sections &s) { s.characters = "name player\nflies #<\n"; },
     "Unknown keyword:", "flies"},
    {"unknown tile keyword", [](Sections &s) { s.tiles = "name grass\nslippery #<\n"; }, "Unknown keyword:",
     "slippery"},
    {"description without quotes",
     [](Sections &s) { s.characters = "name player\ndescription a man #<\n"; }, "Invalid string", "a"},
    {"scroll that is no number", [](Sections &s) { s.tiles = "name grass\nscroll left 2 #<\n"; },
     "The scrolling X coordinate must be a number.", nullptr},
    {"scroll Y that is no number", [](Sections &s) { s.tiles = "name grass\nscroll 1 up #<\n"; },
     "The scrolling Y coordinate must be a number.", nullptr},
    {"tile keyword before the name", [](Sections &s) { s.tiles = "solid #<\nname grass\n"; },
     "NA: The tile's name must come first", nullptr},
    {"tile without name", [](Sections &s) { s.tiles = "name #<\n"; }, "NA: This tile has no name", nullptr},
    {"32-letter tile name", [](Sections &s) { s.tiles = "name abcdefghijklmnopqrstuvwxyz012345 #<\n"; },
     "This name exceeds 31 letters", nullptr},
    {"tile of a missing sequence", [](Sections &s) { s.tiles = "name grass\nsequence nothing #<\n"; },
     "Could not find sequence:", "nothing"},
    {"tile of a 32-letter sequence name",
     [](Sections &s) {
       // The sequence exists under its 32-letter name, so the tile fails because of the length and
       // not because the lookup finds nothing.
       s.sequences += "quickname abcdefghijklmnopqrstuvwxyz012345 hero\n";
       s.tiles = "name grass\nsequence abcdefghijklmnopqrstuvwxyz012345 #<\n";
     },
     "This name exceeds 31 letters", nullptr},
    {"character of a missing sequence", [](Sections &s) { s.characters = "name player\nleft nothing #<\n"; },
     "Could not find sequence:", "nothing"},
    {"health that is no number", [](Sections &s) { s.characters = "name player\nhp lots #<\n"; },
     "The character's health must be a number.", nullptr},
    {"area without polarity", [](Sections &s) { s.characters = "name player\nsetsolid X 0 0 1 1 #<\n"; },
     "\r\nPartly-solid objects must be declared with a polarity and four numbers:", "X"},
    {"active area with a bad number",
     [](Sections &s) { s.characters = "name player\nsetactivearea H 0 z 1 1 #<\n"; },
     "\r\nObjects with Active Areas must be declared with a polarity and four numbers:", "z"},
    {"character without name", [](Sections &s) { s.characters = "name player\nname #<\n"; },
     "NA: This character has no name", nullptr},
    {"32-letter function name",
     [](Sections &s) { s.characters = "name player\nIfUsed abcdefghijklmnopqrstuvwxyz012345 #<\n"; },
     "This name exceeds 31 letters", nullptr},
    {"128-letter conversation file",
     [](Sections &s) { s.characters = "name player\nConversation " + std::string(128, 'c') + " #<\n"; },
     "This file name exceeds 127 letters", nullptr},
    {"section name over its buffer",
     [](Sections &s) { s.extra = "SECTION: " + std::string(128, 's') + " #<\n"; },
     "This section name is too long.", nullptr},
    {"line over the word buffers",
     [](Sections &s) { s.extra = "SECTION: notes\n" + std::string(5000, 'w') + " #<\n"; },
     "This line is too long.", nullptr},
    {"65th section",
     [](Sections &s) {
       // The default project has 5 SECTION lines, and 58 more make 63 that are accepted. The
       // section count runs one ahead of the lines, as it does in CommentsSectionsAndBlanks, so
       // the marked line would be number 65.
       for (int i = 0; i < 58; i++) s.extra += "SECTION: notes\n";
       s.extra += "SECTION: notes #<\n";
     },
     "Too many sections.", nullptr},
};

// GoogleTest finds this function by the argument's type and prints the label where it would
// otherwise show the raw bytes of the struct.
void PrintTo(const Fault &f, std::ostream *os) { *os << f.what; }

class FaultReport : public ResourceTest, public testing::WithParamInterface<Fault> {};

TEST_P(FaultReport, NamesTheLineMessageAndDetail) {
  Sections s;
  GetParam().change(s);
  // Some changes put the fault on the last line of the project. The five extra comment lines
  // ensure that the report has a following line to list, which the pattern asks for.
  std::string text = s.text() + "# one\n# two\n# three\n# four\n# five\n";
  int line = marked_line(text);
  // The pattern wants the message with its line number, then the listing with the faulty line
  // first and its successor next, both under their own numbers.
  std::string expected = "Error in resource\\.txt at line " + std::to_string(line) + ": " +
                         escaped(GetParam().message) + ".*\n *" + std::to_string(line) + ": " +
                         ".*\n *" + std::to_string(line + 1) + ": ";
  // The detail stands alone on a line after the listing. Entries with a null detail leave this
  // part unchecked.
  if (GetParam().detail) expected += ".*\r\n" + escaped(GetParam().detail) + "\r\n";
  expected += "(.|\n)*Press a key to exit";
  // The statement runs in a child process, and GoogleTest matches its standard error only, so
  // standard output is pointed there. It is flushed first, because text still buffered from the
  // parent would otherwise turn up in the matched output.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        compile_quietly(text);
      },
      testing::ExitedWithCode(1), expected);
}

INSTANTIATE_TEST_SUITE_P(OneFault, FaultReport, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault> &info) {
                           // Test names may hold letters, digits and underscores, so "end before
                           // the frame list" becomes end_before_the_frame_list. Labels must still
                           // differ after this replacement, since duplicate names are rejected.
                           std::string name;
                           for (const char *p = info.param.what; *p; p++)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// With the game's keyboard installed the report waits on it, even while
// standard input is open.
int game_key_pressed() {
  // The text marks the moment of the call: the pattern expects it straight after the prompt, which
  // shows that the hook was asked and not standard input.
  fputs("game key pressed\n", stderr);
  return 'x';
}

TEST_F(ResourceTest, ReportWaitsOnTheGameKeyboardWhenItIsInstalled) {
  Sections s;
  s.tiles = "name a\nbogus\n";
  std::string text = s.text();
  // The hook is set inside the statement, so it exists in the child process and the other tests do
  // not see it.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        hook_wait_key_ascii = game_key_pressed;
        compile_quietly(text);
      },
      testing::ExitedWithCode(1), "Press a key to exit\ngame key pressed\n");
}

TEST_F(ResourceTest, ReportListsAtMostFiveLinesAndStopsAtTheEnd) {
  auto numbered = [](int line, const char *text) {
    char buf[64];
    snprintf(buf, sizeof buf, "%6d: %s\r\n", line, text);
    return std::string(buf);
  };
  Sections near_end;
  near_end.tiles = "name a\nbogus #<\n";
  std::string text = near_end.text();
  int line = marked_line(text);  // followed by the file's empty last line only
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        compile_quietly(text);
      },
      testing::ExitedWithCode(1),
      "line " + std::to_string(line) + ": Unknown keyword:\r\n" + numbered(line, "bogus") +
          numbered(line + 1, "") + "\r\nbogus\r\n\nPress a key to exit");
  Sections longer;
  // Six lines follow the fault, but the listing takes the faulty one and four more. In the pattern
  // the detail comes directly after the line "4", so a sixth listed line would fail.
  longer.tiles = "name a\nbad #<\n1\n2\n3\n4\n5\n6\n";
  text = longer.text();
  line = marked_line(text);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        compile_quietly(text);
      },
      testing::ExitedWithCode(1), numbered(line, "bad") + "(.|\n)*" + numbered(line + 4, "4") + "\r\nbad\r\n");
}

TEST_F(ResourceTest, UnknownKeywordsAreSkippedWhenAsked) {
  Sections s;
  s.characters = "name player\nflies\nhp 3\n";
  s.tiles = "name grass\nslippery\nsolid\n";
  // With this set, an unknown keyword costs just its own line: the hp and solid lines after it
  // still take effect.
  skipunknowns = 1;
  compile(s.text());
  EXPECT_EQ(character_table[0].stats->hp, 3);
  EXPECT_EQ(tile_table[0].flags, TILE_SOLID);
}

TEST_F(ResourceTest, UnknownWordsOfTheSequencesSectionAreIgnored) {
  Sections s;
  // Here skipunknowns stays 0, and still "wobble" raises no fault, unlike an unknown keyword among
  // the characters or tiles.
  s.sequences = "name hero_down\nwobble 3\nframelist:\nhero\nend\nquickname wallseq wall\n";
  compile(s.text());
  EXPECT_EQ(sequence_count, 2);
}

// ---- the fatal link checks ----

TEST_F(ResourceTest, FatalLinkChecks) {
  // Each project below lacks one thing the engine needs and is otherwise complete, so the message
  // can be tied to that gap.
  Sections no_all_dead;
  no_all_dead.code = "loadproc dead.vrm\n";
  EXPECT_PANIC(compile_quietly(no_all_dead.text()),
               "Could not find system function 'all_dead' in the VRM list!");

  Sections no_sprites;
  no_sprites.sprites = "";
  // The sequences go too, because their frames would name sprites that no longer exist and stop
  // the compile with a different message.
  no_sprites.sequences = "";
  EXPECT_PANIC(compile_quietly(no_sprites.text()), "No sprites(.|\n)*Init_Lookups");

  Sections no_scripts;
  no_scripts.scripts = "";
  EXPECT_PANIC(compile_quietly(no_scripts.text()), "No scripts");

  Sections missing_picture;
  missing_picture.sprites += "ghost ghost.cel\n";
  EXPECT_PANIC(compile_quietly(missing_picture.text()), "Could not load image: \\(file not found\\)(.|\n)*ghost\\.cel");

  Sections no_trackstop;
  no_trackstop.scripts = "other.pe\n";
  // The other functions are kept, so trackstop is the one that this script file fails to supply.
  dir.write("other.pe", "function update_life\nfunction erase\n");
  EXPECT_PANIC(compile_quietly(no_trackstop.text()),
               "Could not find system function 'trackstop' in the VRM list!");
}

TEST_F(ResourceTest, VrmImagesThatAreNotOursStop) {
  // The first argument of vrm_image is the length in bytes and the second the size word: (100, 96)
  // gives the message about 96 against 100 bytes, and (80, 200) an image that ends too early. The
  // last case starts from a valid image and zeroes four bytes at offset 40.
  struct {
    const char *what;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"no magic", vrm_image(80, 80, "ScryVXPU"), "This VRM was not compiled with SCRY!"},
      {"shorter than the magic", std::string("Scry"), "This VRM was not compiled with SCRY!"},
      {"shorter than its size word", vrm_image(80, 200), "This VRM was not compiled with SCRY!"},
      {"header cut short", vrm_image(12, 12), "This VRM was not compiled with SCRY!"},
      {"longer than its size word", vrm_image(100, 96), "size word 96 does not match the 100 bytes"},
      {"no code", vrm_image(96, 96).replace(40, 4, le32(0)), "code area"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("dead.vrm", c.bytes);
    // The file was written as dead.vrm, but the report names it in capitals because the code
    // section is upper-cased when it is read.
    EXPECT_PANIC(compile_quietly(Sections().text()), std::string(c.message) + "(.|\n)*DEAD\\.VRM");
  }
  Sections missing;
  missing.code = "all_dead nothere.vrm\n";
  EXPECT_PANIC(compile_quietly(missing.text()), "Could not load VRM file(.|\n)*NOTHERE\\.VRM");
}

TEST_F(ResourceTest, EditorLoadsNoVrmImagesButNotesTheNames) {
  // Neither a file with useless contents nor the absent gone.vrm may matter here, since the editor
  // opens none of them.
  dir.write("dead.vrm", "not an image");
  edit_mode = 2;
  Sections s;
  // The spellings differ on purpose: the two system names must be recognised whatever their case,
  // and their numbers are their positions, 0 and 1.
  s.code = "ALL_DEAD dead.vrm\nloadProc gone.vrm\nother dead.vrm\n";
  compile(s.text());
  EXPECT_EQ(vrm_count, 3);
  EXPECT_EQ(vrm_table[0].image, nullptr);
  EXPECT_EQ(sys_all_dead, 0);
  EXPECT_EQ(sys_loadproc, 1);
}

TEST_F(ResourceTest, VrmImageIsKeptWhole) {
  compile(Sections().text());
  ASSERT_EQ(vrm_count, 1);
  ASSERT_NE(vrm_table[0].image, nullptr);
  EXPECT_EQ(memcmp(vrm_table[0].image, "ScryVCPU", 8), 0);
  EXPECT_EQ(vrm_table[0].image[12], 96);
  // The project lists a single image, so all_dead is number 0, while loadproc, which is not
  // listed, gets -1.
  EXPECT_EQ(sys_all_dead, 0);
  EXPECT_EQ(sys_loadproc, -1);
  EXPECT_STREQ(vrm_name(0), nullptr);  // only 0 < n < vrm_count has a name
}

// ---- the driver ----

TEST_F(ResourceTest, ProgressLines) {
  compile(Sections().text());
  // A result of 0 means that the output begins with this text, not merely that it occurs
  // somewhere.
  EXPECT_EQ(captured.find("Reading game resource file..\n  Loading.. done.  "), 0u) << captured;
  EXPECT_NE(captured.find("  Purifying.. done.\n  Searching sections.. done.  5 sections\n  Parsing.. \n"),
            std::string::npos)
      << captured;
  // The search stops at "using " because the size that follows depends on the size of the records.
  EXPECT_NE(captured.find("    Creating 3 sprite entries using "), std::string::npos);
  EXPECT_NE(captured.find("    Creating 3 animation entries using "), std::string::npos);
  EXPECT_NE(captured.find("    Done.  "), std::string::npos);
  EXPECT_NE(captured.find("      Aftertouches...\n"), std::string::npos);
  // The closing line is 24 characters long with its line end, so finding it at size - 24 proves
  // that nothing is printed after it.
  EXPECT_EQ(captured.rfind("  Compilation finished.\n"), captured.size() - 24);
  EXPECT_EQ(fake.inits, fake.terms);
}

TEST_F(ResourceTest, CommentsSectionsAndBlanks) {
  // The text mixes what the reader must cope with: a line before the first section, a section
  // given twice, tabs and repeated blanks, comments, a sprite line with one word and a section of
  // an unknown type.
  std::string text =
      "ignored line\nsection: SPRITES\nhero hero.cel\n"
      "SECTION: sprites\n\t hero   hero.cel  # a comment\nWALL wall.cel\nlonely\n"
      "SECTION: items\nsomething strange\nsection:tiles\nname x\n"
      "SECTION: sequences\nname hero_down\nframelist:\nhero\nend\n"
      "SECTION: characters\nname player\ndescription \"A man # with a hat\"\n"
      "SECTION: scripts\nmain.pe\nSECTION: code\nall_dead dead.vrm\n";
  compile(text);
  // The one-word line "lonely" makes no record, so hero and WALL are the two that remain.
  ASSERT_EQ(sprite_count, 2);  // only the second sprites section counts
  EXPECT_STREQ(sprite_table[0].name, "hero");
  EXPECT_STREQ(sprite_table[0].file, "hero.cel");
  EXPECT_STREQ(sprite_table[1].name, "WALL");
  EXPECT_EQ(tile_count, 0);  // "section:tiles" is one word: no section line
  // The comment is cut off before the quotes are looked at, so a # ends the line even inside a
  // description.
  EXPECT_STREQ(character_table[0].desc, "A man");  // the cut line loses its blank too
  // Seven lines are recognised as section headings, and the count is one more than that.
  EXPECT_EQ(section_count, 8);
}

TEST_F(ResourceTest, CapacitiesOfTheEngine) {
  Sections s;
  s.sprites += "a hero.cel\nb hero.cel\n";
  // The engine does not keep this request: 3 default sprites and 2 added ones give a capacity of
  // exactly 5.
  MAX_SPRITES = 200;
  compile(s.text());
  EXPECT_EQ(sprite_count, 5);
  EXPECT_EQ(MAX_SPRITES, 5);
  EXPECT_EQ(sprite_table[5].name, nullptr);  // the spare record
  EXPECT_EQ(MAX_SEQUENCES, 3);
  EXPECT_EQ(MAX_CHARACTERS, 1);
  EXPECT_EQ(MAX_PE_FILES, 1);
  EXPECT_EQ(pefunc_count, 8);
  // As with the sprites, the record after the last one has no name. Index 8 is therefore a valid
  // read, although there are 8 functions.
  EXPECT_EQ(pefunc_table[8].name, nullptr);
}

TEST_F(ResourceTest, CapacitiesOfTheEditor) {
  edit_mode = 2;
  // In the editor the larger of the request and the file's count wins: 200 stays for the sprites,
  // while 1 grows to 3 for the sequences.
  MAX_SPRITES = 200;
  MAX_SEQUENCES = 1;  // fewer than the file holds: the file's count wins
  Sections s;
  s.extra = "SECTION: rooftiles\nSECTION: lightmaps\n";
  compile(s.text());
  EXPECT_EQ(MAX_SPRITES, 200);
  EXPECT_EQ(sprite_table[200].name, nullptr);
  sprite_table[199].name = sprite_table[0].name;  // room that the editor may fill
  EXPECT_EQ(MAX_SEQUENCES, 3);
  EXPECT_EQ(sequence_count, 3);
  EXPECT_EQ(rooftile_count, 1);
  EXPECT_EQ(lightmap_count, 1);
  // No expectation follows these two writes: a table with fewer than 256 records would show up as
  // an access outside its block.
  rooftile_table[255].solid = 1;
  lightmap_table[255].file = nullptr;
  // The name was borrowed from record 0, so it is taken back before the tables are freed.
  sprite_table[199].name = nullptr;
}

TEST_F(ResourceTest, EmptySectionsAllocateTheirSpareRecord) {
  Sections s;
  s.extra = "SECTION: rooftiles\n\nSECTION: lightmaps\nSECTION: sounds\nSECTION: music\nSECTION: tiles\n";
  compile(s.text());
  // Record 0 of these two tables is reserved, so an empty section still counts 1, whereas sounds,
  // music and tiles start at 0.
  EXPECT_EQ(rooftile_count, 1);
  EXPECT_EQ(lightmap_count, 1);
  EXPECT_EQ(sound_count, 0);
  // The table exists even without entries, because the spare record is allocated in any case.
  EXPECT_NE(sound_table, nullptr);
  EXPECT_EQ(song_count, 0);
  EXPECT_EQ(tile_count, 0);
}

TEST_F(ResourceTest, TileScrollInEngineAndEditor) {
  Sections s;
  s.tiles = "name grass\nscroll -1 2\nname sea\nscroll\n";
  compile(s.text());
  // The engine keeps scroll steps within one tile of 32 pixels, so -1 becomes 31, which moves the
  // picture the same way. The editor keeps the number as written, as the second half shows.
  EXPECT_EQ(tile_table[0].sdx, 31);
  EXPECT_EQ(tile_table[0].sdy, 2);
  EXPECT_EQ(tile_table[1].sdx, 0);  // empty words count as 0
  // The tables of the first compile are released before the second one builds new ones in the same
  // variables.
  free_resources();
  edit_mode = 2;
  compile(s.text());
  EXPECT_EQ(tile_table[0].sdx, -1);
  EXPECT_EQ(tile_table[0].sdy, 2);
}

TEST_F(ResourceTest, TileKeywords) {
  Sections s;
  // The words water and solid appear both as names and as keywords. Only a line that starts with
  // the keyword sets the flag, so the first tile, merely named water, has none.
  s.tiles =
      "name water\nsequence WALLSEQ\nname  deep water\nwater\nsolid\nblockslight\n"
      "description \"cold and \"wet\"\nname grass\nblocklight\ndescription \"green\n";
  compile(s.text());
  ASSERT_EQ(tile_count, 3);
  EXPECT_STREQ(tile_table[0].name, "water");
  EXPECT_EQ(tile_table[0].flags, 0);  // the name does not make it water
  EXPECT_EQ(tile_table[0].form, &sequence_table[1]);
  EXPECT_STREQ(tile_table[0].seqname, "WALLSEQ");
  EXPECT_EQ(tile_table[0].slen, 1);
  EXPECT_EQ(tile_table[0].sdir, 1);
  EXPECT_STREQ(tile_table[1].name, "deep water");
  EXPECT_EQ(tile_table[1].flags, TILE_WATER | TILE_SOLID | TILE_BLOCKLIGHT);
  // The text runs from the first quote to the last one on the line, so the quote in the middle
  // stays. With no closing quote, as in "green, the rest of the line is taken.
  EXPECT_STREQ(tile_table[1].desc, "cold and \"wet");
  EXPECT_STREQ(tile_table[2].desc, "green");
}

TEST_F(ResourceTest, SequenceBlocks) {
  Sections s;
  // The first block uses every option, a frame list with a blank line in it, and a jump to a
  // sequence defined further down, which can only be resolved once all names are known. Stray
  // lines follow both kinds of block.
  s.sequences =
      "name walk left\nspeed 300\nx -4\ny +7\nloops\nstepped\nrandom\npingpong\noverlay WALL\n"
      "jump_to wallseq\nframelist:\nhero\n\nloop\nwall\nend\n"
      "end\nspeed 5\nquickname wallseq wall\nname empty x\nx\nframelist:\nbig\nend\nend\nspeed 9\n";
  // The extra sprite gives the word "loop" a picture to refer to; without it the frame list would
  // stop on an unknown sprite.
  s.sprites += "loop hero.cel\n";
  s.characters = "name player\n";
  compile(s.text());
  ASSERT_EQ(sequence_count, 3);
  const SEQUENCE &walk = sequence_table[0];
  EXPECT_STREQ(walk.name, "walk left");
  ASSERT_EQ(walk.frame_count, 3);
  EXPECT_STREQ(walk.frames[1]->name, "loop");  // inside the list it is a frame
  EXPECT_EQ(walk.flags, SEQ_PINGPONG | SEQ_LOOP | SEQ_STEPPED | SEQ_RANDOM | SEQ_JUMPTO);
  // The speed is kept in one byte, so 300 is stored as 300 - 256 = 44.
  EXPECT_EQ(walk.speed, 300 & 0xFF);
  EXPECT_EQ(walk.x, -4);
  EXPECT_EQ(walk.y, 7);
  EXPECT_EQ(walk.overlay, &sprite_table[1]);
  EXPECT_EQ(walk.jump_to, &sequence_table[1]);
  EXPECT_EQ(sequence_table[1].speed, 0);  // quickname clears the stray option's speed
  // The option x was given without a number, which counts as 0 and not as a fault.
  EXPECT_EQ(sequence_table[2].x, 0);
  EXPECT_EQ(sequence_table[3].name, nullptr);  // stray lines after the last stay out
}

TEST_F(ResourceTest, SoundsMusicRoofsAndLightmaps) {
  Sections s;
  // Each list holds an entry with its option word and one without, so the flags can be seen to
  // belong to their own lines. The sound "alone" has no file and makes no record, which leaves two
  // sounds.
  s.extra =
      "SECTION: sounds\nbang Sounds/Bang.wav nodrift\nhiss hiss.wav\nalone\n"
      "SECTION: music\ntheme Music/Theme.AUD loop\nquiet quiet.aud\n"
      "SECTION: rooftiles\nwall.cel\nhero.cel stand_under\nbig.cel\n"
      "SECTION: lightmaps\nhero.cel\n";
  compile(s.text());
  ASSERT_EQ(sound_count, 2);
  // Sound files keep their spelling, whereas music files are turned to lower case: Music/Theme.AUD
  // is stored as music/theme.aud.
  EXPECT_STREQ(sound_table[0].file, "Sounds/Bang.wav");
  EXPECT_EQ(sound_table[0].nodrift, 1);
  EXPECT_EQ(sound_table[1].nodrift, 0);
  ASSERT_EQ(song_count, 2);
  EXPECT_STREQ(song_table[0].file, "music/theme.aud");
  EXPECT_EQ(song_table[0].loop, 1);
  // Three pictures give a count of 4, because record 0 is reserved and wall.cel becomes number 1.
  // The single light map is number 1 for the same reason.
  ASSERT_EQ(rooftile_count, 4);
  EXPECT_EQ(rooftile_table[1].solid, 1);
  EXPECT_EQ(rooftile_table[2].solid, 0);
  EXPECT_EQ(rooftile_table[1].w, 48);
  EXPECT_EQ(rooftile_table[3].area, 64 * 20);
  ASSERT_EQ(lightmap_count, 2);
  ASSERT_NE(lightmap_table[1].image, nullptr);
  EXPECT_EQ(lightmap_table[1].image->w, 16);
}

TEST_F(ResourceTest, CodeSectionIsUpperCased) {
  Sections s;
  s.code = "all_dead dead.vrm\nLoadProc Dead.vrm\n";
  compile(s.text());
  EXPECT_STREQ(vrm_table[0].name, "ALL_DEAD");
  EXPECT_STREQ(vrm_table[0].file, "DEAD.VRM");
  // Both the names and the files of this section are stored in capitals, so code that compares
  // them exactly has to use capitals too. The list of script files is treated the same way.
  EXPECT_STREQ(vrm_name(1), "LOADPROC");
  EXPECT_EQ(sys_loadproc, 1);
  EXPECT_STREQ(pefile_list[0], "MAIN.PE");
}

TEST_F(ResourceTest, SpritesKeepTheRestOfTheLineAsFile) {
  dir.write("my pics/hero.cel", cel(3, 2));
  Sections s;
  // The name ends at the first blank, and everything after it is the path, so a directory with a
  // blank in its name works without quotes.
  s.sprites = "hero my pics/hero.cel\nwall wall.cel\nbig big.cel\n";
  compile(s.text());
  EXPECT_STREQ(sprite_table[0].file, "my pics/hero.cel");
  EXPECT_EQ(sprite_table[0].w, 3);
  EXPECT_EQ(sprite_table[0].area, 6);
  EXPECT_NE(sprite_table[0].image, nullptr);
}

// ---- character templates ----

TEST_F(ResourceTest, TemplateDefaultsAndKeywords) {
  Sections s;
  // The first character uses nearly every keyword, the second covers the triggered and
  // resurrection cases, and the third is named after a keyword. Later lines override earlier ones:
  // after female, male leaves no sex flag behind, and the last of the three resurrection lines
  // decides.
  s.characters =
      "name old man\nhp 5\nmax_hp 9\nstrength -2\nkarma +3\nmax_bulk 40\nup HERO_DOWN\nright wallseq\n"
      "short \"old\"\nIfUsed use_door\nIfLookedAt look_fn\nIfDead die\nIfDamaged ouch\nOnInit start\n"
      "IfWielded hold\nConversation talk/old.txt\ncontains player\ncontains key\nlight 3x\n"
      "setsolid H 1 2 3 4\nsetactivearea v 5 6 7 8\nfemale\nmale\nguard\ncant_drink\ntabletop\nonroof\n"
      "quantity\nbehave walk\nname door\nquantity lots\nno_resurrect\nresurrect_as zombie\nno_resurrect\n"
      "IfTriggered walk\nwont_shut_doors\nname guard\n";
  compile(s.text());
  ASSERT_EQ(character_count, 3);
  const OBJECT &man = character_table[0];
  EXPECT_STREQ(man.name, "old man");
  // These are defaults: a character that gives no personal name gets "-" and one without a
  // description gets the standard sentence.
  EXPECT_STREQ(man.personalname, "-");
  EXPECT_STREQ(man.desc, "No description");
  EXPECT_STREQ(man.shortdesc, "old");
  EXPECT_EQ(man.stats->hp, 5);
  EXPECT_EQ(man.maxstats->hp, 9);
  EXPECT_EQ(man.stats->str, -2);
  EXPECT_EQ(man.stats->karma, 3);
  EXPECT_EQ(man.maxstats->bulk, 40);
  // Directions hold sequence numbers, looked up without regard to case: HERO_DOWN is 0 and wallseq
  // is 1.
  EXPECT_EQ(man.dirseq[DIR_UP], 0);
  EXPECT_EQ(man.dirseq[DIR_RIGHT], 1);
  EXPECT_STREQ(man.funcs->use, "use_door");
  EXPECT_STREQ(man.funcs->look_name, "look_fn");
  EXPECT_STREQ(man.funcs->kill_name, "die");
  EXPECT_STREQ(man.funcs->hurt_name, "ouch");
  EXPECT_STREQ(man.funcs->init_name, "start");
  EXPECT_STREQ(man.funcs->wield_name, "hold");
  EXPECT_STREQ(man.funcs->talk_name, "talk/old.txt");
  EXPECT_EQ(man.funcs->tcache, 1);
  // The function name is stored but not yet looked up; use_door gets its number when VRM_Fixups
  // runs, which this test leaves out.
  EXPECT_EQ(man.funcs->ucache, -1);
  EXPECT_EQ(man.funcs->ncontains, 2);
  EXPECT_STREQ(man.funcs->contains[1], "key");
  // Without a resurrection line a character comes back as its own kind; "-" on the door below
  // means that it does not come back.
  EXPECT_STREQ(man.funcs->resurrect_name, "old man");
  // The light value is read as far as it is a number, so "3x" gives 3, while hp with a word that
  // is no number is a fault.
  EXPECT_EQ(man.light, 3);
  EXPECT_EQ(man.solid_h.x, 1);
  EXPECT_EQ(man.solid_h.h, 4);
  EXPECT_EQ(man.active_v.w, 7);
  EXPECT_EQ(man.stats->npcflags, IS_GUARD | CANT_DRINK);
  EXPECT_EQ(man.flags, IS_TABLETOP | IS_SOLID | IS_INVISIBLE | IS_OVERLAY | IS_QUANTITY);
  // A bare quantity line leaves the stack at 0, and one followed by a word that is no number gives
  // 1, as for the door.
  EXPECT_EQ(man.stats->quantity, 0);
  EXPECT_EQ(man.activity, 4);  // "walk"
  const OBJECT &door = character_table[1];
  EXPECT_EQ(door.stats->quantity, 1);
  EXPECT_STREQ(door.funcs->resurrect_name, "-");
  EXPECT_STREQ(door.funcs->stand_name, "walk");
  EXPECT_EQ(door.flags, IS_QUANTITY | IS_TRIGGER);
  EXPECT_EQ(door.activity, 3);  // "if_triggered" in the engine
  EXPECT_EQ(door.stats->npcflags, NOT_CLOSE_DOOR);
  EXPECT_EQ(character_table[2].stats->npcflags, 0u);  // named "guard", not a guard
  EXPECT_EQ(character_table[2].activity, -1);
}

TEST_F(ResourceTest, EditorGivesTriggeredTemplatesNoActivity) {
  edit_mode = 2;
  Sections s;
  // In the engine this pair of lines is refused as two initial behaviours, since IfTriggered
  // already supplies one. The editor supplies none, so behave is accepted and walk, number 4,
  // becomes the activity.
  s.characters = "name door\nIfTriggered walk\nbehave walk\n";
  compile(s.text());
  EXPECT_EQ(character_table[0].activity, 4);
  EXPECT_NE(character_table[0].flags & IS_TRIGGER, 0u);
}

TEST_F(ResourceTest, EightInitialItemsAreAccepted) {
  Sections s;
  s.characters = "name chest\n";
  // Eight is the largest number allowed. None of these item names is a character in the file, so
  // the compile stores the names without resolving them.
  for (int i = 0; i < 8; i++) s.characters += "contains item" + std::to_string(i) + "\n";
  compile(s.text());
  EXPECT_EQ(character_table[0].funcs->ncontains, 8);
  EXPECT_STREQ(character_table[0].funcs->contains[7], "item7");
}

// ---- lookups ----

TEST_F(ResourceTest, SortedIndexesIgnoreCase) {
  Sections s;
  // The file order differs from the alphabetical one, and the capitals would sort before the small
  // letters in a plain comparison. The lookups must return positions in the table, such as 0 for
  // Zeta, and not places in the sorted index.
  s.sprites = "Zeta hero.cel\nalpha hero.cel\nMid hero.cel\nhero hero.cel\n";
  s.sequences = "quickname Walk hero\nquickname stand hero\nquickname ALPHA hero\n";
  s.characters = "name Player\nname ant\nname Zed\n";
  compile(s.text());
  const char *sprites[] = {"Zeta", "alpha", "Mid", "hero"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(getnum4sprite(sprites[i]), i);
    std::string upper = sprites[i];
    for (char &c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(getnum4sprite(upper.c_str()), i);
  }
  EXPECT_EQ(getnum4sprite("nothing"), -1);
  EXPECT_EQ(getnum4sequence("walk"), 0);
  EXPECT_EQ(getnum4sequence("Alpha"), 2);
  // A longer word that begins with a known name must not match, so the comparison has to cover the
  // full length.
  EXPECT_EQ(getnum4sequence("walks"), -1);
  EXPECT_EQ(getnum4character("PLAYER"), 0);
  EXPECT_EQ(getnum4character("zed"), 2);
  EXPECT_EQ(getnum4script("WALK"), 4);
  EXPECT_EQ(getnum4script("nope"), -1);
  // An unknown script gives -1 without a report. A local one also gives -1, but with a message,
  // and the two steps are kept apart to show that.
  EXPECT_EQ(bugs, "");
  EXPECT_EQ(getnum4script("secret"), -1);
  EXPECT_EQ(bugs, "PE script 'secret' is local.. can't call it directly\n");
}

TEST_F(ResourceTest, TableOrderLookupsGiveTheFirstMatch) {
  // The second WALK becomes number 8, after the eight functions of MAIN_PE, so an answer of 4
  // below shows that the earlier one is found.
  dir.write("main.pe", std::string(MAIN_PE) + "function WALK\nlocal function hidden\n");
  Sections s;
  s.sprites = "dup hero.cel\nother wall.cel\nDUP big.cel\n";
  s.sequences = "quickname twice dup\nquickname TWICE other\n";
  s.characters = "name twin\nname Twin\n";
  s.code = "all_dead dead.vrm\nAll_Dead dead.vrm\n";
  compile(s.text());
  EXPECT_EQ(findsprite("Dup"), 0);
  EXPECT_EQ(getsprite("DUP"), &sprite_table[0]);
  // Frames are linked through the same kind of lookup, so a sequence that asks for "dup" gets the
  // first sprite of that name and not the later DUP.
  EXPECT_EQ(sequence_table[0].frames[0], &sprite_table[0]);
  EXPECT_EQ(findsequence("twice"), 0);
  EXPECT_EQ(findcharacter("TWIN"), 0);
  EXPECT_EQ(findcharacter(nullptr), -1);
  EXPECT_EQ(findVRM("all_dead"), 0);
  EXPECT_EQ(sys_all_dead, 1);  // the later one replaces the earlier
  EXPECT_EQ(getnum4PE("walk"), 4);
  EXPECT_EQ(bugs, "");
  // Unlike getnum4script, these two report a name they cannot find, and getnum4PE words the report
  // differently for a local function and an absent one.
  EXPECT_EQ(findVRM("none"), -1);
  EXPECT_EQ(getnum4PE("hidden"), -1);
  EXPECT_EQ(getnum4PE("absent"), -1);
  EXPECT_EQ(bugs,
            "VRM 'none' not found\nPE script 'hidden' is local.. can't call it directly\n"
            "PE script 'absent' not found\n");
  EXPECT_EQ(getsprite("missing"), nullptr);
}

TEST_F(ResourceTest, HooksReachTheTables) {
  compile(Sections().text());
  ASSERT_NE(hook_find_template, nullptr);
  EXPECT_EQ(hook_find_template("PLAYER"), &character_table[0]);
  EXPECT_EQ(hook_find_template("nobody"), nullptr);
  EXPECT_EQ(hook_is_template(&character_table[0]), 1);
  // The pointer has to be the start of a record; one that points into the middle of a template
  // does not count as a template.
  EXPECT_EQ(hook_is_template(reinterpret_cast<char *>(&character_table[0]) + 4), 0);
  // With one character in the file, record 1 is the spare one behind the table's end and is no
  // template either.
  EXPECT_EQ(hook_is_template(&character_table[1]), 0);
  EXPECT_EQ(hook_find_sequence("WALLSEQ"), &sequence_table[1]);
  EXPECT_EQ(hook_sequence(2), &sequence_table[2]);
  // Numbers outside 0 to 2 give null, so callers can pass an unset sequence number such as -1.
  EXPECT_EQ(hook_sequence(3), nullptr);
  EXPECT_EQ(hook_sequence(-1), nullptr);
}

TEST_F(ResourceTest, SystemFunctionsAreNoted) {
  compile(Sections().text());
  // Each number is the function's position in MAIN_PE. The two functions that the script does not
  // define stay at -1, and VRM_Fixups accepts that.
  EXPECT_EQ(sys_trackstop, 0);
  EXPECT_EQ(sys_update_life, 1);
  EXPECT_EQ(sys_erase, 2);
  EXPECT_EQ(sys_status, 7);
  EXPECT_EQ(sys_scheduler, -1);
  EXPECT_EQ(sys_splash, -1);
  VRM_Fixups();  // all indispensable ones are there
  // Entry 4 is walk, and its first code byte was set to the same index by fake_pass2, so code and
  // name belong together.
  EXPECT_EQ(pefunc_table[4].code[0], 4);
  EXPECT_EQ(pefunc_table[6].local, 1);
  EXPECT_STREQ(pefunc_table[6].file, "MAIN.PE");
}

// ---- binding and areas ----

TEST_F(ResourceTest, BindingTemplatesAndObjects) {
  Sections s;
  s.characters =
      "name door\nIfUsed use_door\nIfTriggered gone\nIfLook walk\nname lamp\nIfTriggered walk\n"
      "IfHurt secret\n";
  compile(s.text());
  // Templates are bound in this step: function names are turned into numbers, and the reports
  // checked below are written.
  VRM_Fixups();
  const OBJECT &door = character_table[0];
  EXPECT_EQ(door.funcs->ucache, 5);
  EXPECT_EQ(door.funcs->lcache, 4);
  EXPECT_EQ(door.funcs->scache, -1);
  // The stand function "gone" does not exist, so the trigger flag is taken away with it; the lamp,
  // whose function is found, keeps its flag.
  EXPECT_EQ(door.flags & IS_TRIGGER, 0u);
  // No kill function was named at all, which gives the same -1 as a failed lookup but without a
  // report.
  EXPECT_EQ(door.funcs->kcache, -1);
  const OBJECT &lamp = character_table[1];
  EXPECT_EQ(lamp.funcs->scache, 4);
  EXPECT_NE(lamp.flags & IS_TRIGGER, 0u);
  EXPECT_EQ(lamp.funcs->hcache, -1);
  EXPECT_EQ(bugs,
            "stand: Did not find function 'gone'.  Ignoring\n"
            "PE script 'secret' is local.. can't call it directly\n"
            "hurt: Did not find function 'secret'.  Ignoring\n");

  // A loaded object whose use function is gone falls back to its template.
  OBJECT object{};
  FUNCS funcs{};
  object.funcs = &funcs;
  // The name is what leads back to the template, so the object shares the door's name to get the
  // door's functions.
  object.name = door.name;
  strcpy(funcs.use_name, "removed");
  strcpy(funcs.stand_name, "walk");
  object.flags = IS_TRIGGER;
  // Emptied so that the next comparison sees nothing but the report of this one binding.
  bugs.clear();
  OB_BindFuncs(&object, 1);
  EXPECT_EQ(funcs.ucache, 5);
  // The stored name is replaced along with the number, so the object no longer mentions the
  // removed function.
  EXPECT_STREQ(funcs.use_name, "use_door");
  EXPECT_EQ(funcs.scache, 4);
  EXPECT_EQ(bugs, "use: Did not find function 'removed'.  Ignoring\n");

  // A kind that is no template has nothing to fall back to.
  char unknown[] = "nobody";
  object.name = unknown;
  strcpy(funcs.use_name, "removed");
  OB_BindFuncs(&object, 1);
  EXPECT_EQ(funcs.ucache, -1);
  EXPECT_STREQ(funcs.use_name, "removed");
}

TEST_F(ResourceTest, DefaultAreasFromTheFirstFrames) {
  // The areas are counted in squares of 32 pixels, rounded up: wall, at 48x32, takes 2x1 and big,
  // at 64x20, also 2x1. The vertical area comes from the sequence facing down, the horizontal one
  // and the pixel width from the sequence facing right.
  compile(Sections().text());
  struct {
    int down, right;  // sequence numbers: 0 hero 16x16, 1 wall 48x32, 2 big 64x20
    int vw, vh, hw, hh, w;
  } cases[] = {{1, 0, 2, 1, 1, 1, 16}, {0, 2, 1, 1, 2, 1, 64}, {2, 1, 2, 1, 2, 1, 48}};
  for (const auto &c : cases) {
    OBJECT o{};
    o.dirseq[DIR_DOWN] = static_cast<int16_t>(c.down);
    o.dirseq[DIR_RIGHT] = static_cast<int16_t>(c.right);
    // One area is partly set, to show that width and height are filled separately: the width 5
    // keeps its offset 3, while the zero height is filled and its offset goes to 0.
    o.active_h = {3, 3, 5, 0};
    OB_DefaultAreas(&o);
    EXPECT_EQ(o.solid_v.w, c.vw);
    EXPECT_EQ(o.solid_v.h, c.vh);
    EXPECT_EQ(o.solid_h.w, c.hw);
    EXPECT_EQ(o.solid_h.h, c.hh);
    EXPECT_EQ(o.active_h.w, 5);  // set widths stay
    EXPECT_EQ(o.active_h.x, 3);
    EXPECT_EQ(o.active_h.y, 0);  // a zero height is filled with offset 0
    EXPECT_EQ(o.w, c.w);
  }
}

// ---- the editor's own strings ----

TEST_F(ResourceTest, EditorOwnsItsStrings) {
  edit_mode = 2;
  Sections s;
  s.characters = "name Old Man\ndescription \"Grey Beard\"\nname dog\n";
  s.tiles = "name grass\ndescription \"Green\"\n";
  s.extra = "SECTION: sounds\nbang bang.wav\nSECTION: music\ntheme theme.aud\n";
  compile(s.text());
  // The old pointer is kept to show that the name moves to a new block and is not just changed in
  // place.
  char *old_name = character_table[0].name;
  own_resource_strings();
  EXPECT_NE(character_table[0].name, old_name);
  EXPECT_STREQ(character_table[0].name, "OLD MAN");
  // Names and files are turned to capitals in the copy, but descriptions, which are shown as text,
  // keep their spelling.
  EXPECT_STREQ(character_table[0].desc, "Grey Beard");
  EXPECT_STREQ(character_table[1].desc, "No description");
  EXPECT_STREQ(sprite_table[1].file, "WALL.CEL");
  EXPECT_STREQ(sequence_table[2].name, "BIGSEQ");
  EXPECT_STREQ(tile_table[0].name, "GRASS");
  EXPECT_STREQ(tile_table[0].desc, "Green");
  EXPECT_STREQ(sound_table[0].name, "BANG");
  EXPECT_STREQ(song_table[0].file, "THEME.AUD");
  EXPECT_EQ(strlen(sprite_table[0].name), 4u);
  // The name grows from 4 letters to 4000, so the copy must have room for 4001 bytes. The lookups
  // afterwards show that the editor's change is seen at once and that the next sprite is
  // untouched.
  strcpy(sprite_table[0].name, std::string(4000, 'x').c_str());  // a buffer of its own
  EXPECT_EQ(getsprite("hero"), nullptr);
  EXPECT_EQ(getsprite("wall"), &sprite_table[1]);
}

// ---- disk and datafile ----

std::string everything() {
  // The project fills each kind of section that the tests here use, so that the comparison of the
  // two dumps covers every table with real entries.
  Sections s;
  s.characters =
      "name player\ndown hero_down\nright wallseq\nhp 10\nIfUsed use_door\ndescription \"me\"\n"
      "name door\nIfTriggered walk\nsetsolid V 0 0 1 1\n";
  s.tiles = "name grass\nsequence hero_down\nscroll -2 3\nname sea\nwater\n";
  s.extra =
      "SECTION: sounds\nbang bang.wav nodrift\nSECTION: music\ntheme theme.aud loop\n"
      "SECTION: rooftiles\nwall.cel stand_under\nSECTION: lightmaps\nhero.cel\n";
  return s.text();
}

TEST_F(ResourceTest, DiskAndDatafileGiveTheSameTables) {
  std::string text = everything();
  compile(text);
  VRM_Fixups();
  std::string from_disk = dump_resource_tables();
  // One known line is checked first, since two empty dumps would also be equal. The scroll of -2
  // appears as 30, that is 32 - 2.
  EXPECT_NE(from_disk.find("tile grass 0 hero_down 30 3"), std::string::npos) << from_disk;
  free_resources();

  TempDir other;
  // The new directory holds nothing but the archive, so no loose file of the fixture can be picked
  // up in its place.
  ScopedCwd into(other.path);
  rar_write(other.at("game.rar"), {{"resource.txt", text},
                                   {"hero.cel", cel(16, 16)},
                                   {"wall.cel", cel(48, 32)},
                                   {"big.cel", cel(64, 20)},
                                   {"main.pe", MAIN_PE},
                                   {"dead.vrm", vrm_image(96, 96)}});
  rar_mount("game.rar");
  compile_resources("resource.txt");
  VRM_Fixups();
  // The dump has to be independent of addresses, as the two compiles allocate their tables
  // separately.
  EXPECT_EQ(dump_resource_tables(), from_disk);
}

TEST_F(ResourceTest, WithoutAPeCompilerNothingIsCompiled) {
  // The script file is still listed, but without the compiler it yields no functions, and the
  // project counts as one without scripts. SetUp installs the hooks again for the next test.
  hook_pe_init = nullptr;
  EXPECT_PANIC(compile_quietly(Sections().text()), "No scripts");
}

}  // namespace

namespace {

TEST_F(ResourceTest, SectionsTheCompilerDoesNotKnowAreRefusedWhenAskedFor) {
  Sections s;
  s.extra = "SECTION: Items\nsword\n";
  // An unknown section in the file is passed over by the compile; the fault below comes from
  // asking for it by name.
  compile(s.text());
  prepare_section("absent");  // a section the file lacks: nothing happens
  parse_section("absent");
  // The section is asked for as "items" although the file says Items, so names are matched without
  // regard to case, and the report quotes the line as the file has it.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        ilog_hook = ilog_stdout;
        if (!freopen("/dev/null", "r", stdin)) abort();
        parse_section("items");
      },
      testing::ExitedWithCode(1),
      "Unknown SECTION type\\.\r\n(.|\n)*: SECTION: Items\r\n(.|\n)*Valid types are:\r\nSPRITES  SEQUENCES");
}

TEST_F(ResourceTest, NamedPeCallsBeforeAnyScriptStop) {
  // No compile has run in this test, so there are no tables. Asking for a PE number at that point
  // stops the program, while the other lookups answer with -1 or null.
  EXPECT_PANIC(getnum4PE("mainproc"), "getnum4PE called before any scripts defined");
  EXPECT_EQ(getnum4script("mainproc"), -1);
  EXPECT_EQ(getnum4sprite("hero"), -1);
  EXPECT_EQ(getsprite("hero"), nullptr);
}

}  // namespace
