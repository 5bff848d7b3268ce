// The option parser on command lines and option list files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/datafile.h"
#include "kernel/options.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

namespace {

// Puts every variable the tests touch back to its value before any option.
void reset_options() {
  // The option parser keeps the first map name it is given, so this marker has to go back before
  // each new parse; otherwise a name left by an earlier parse would win over the one under test.
  mapfile[0] = '\xFF';
  loadingpic[0] = '\xFF';
  loadingpic_console_x = loadingpic_console_y = 0;
  loadingpic_console_h = 60;
  console_w = 80;
  console_h = 60;
  VideoMode = -1;
  gamefile_read = nosound = debugvrm = 0;
  MAX_MODS = 0;
  imap_x = 384;
  imap_y = 240;
  start_day = 0;
  datafile_count = 0;
  strcpy(resdir, "plom");
}

// Parses words as a command line (word 0 is the program name).
void parse(std::vector<std::string> words) {
  // The program name goes in before any pointer is taken, because the insertion can move the
  // strings and leave earlier pointers dangling.
  words.insert(words.begin(), "kav");
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  // The closing null follows the convention for argv; the count passed below leaves it out.
  argv.push_back(nullptr);
  parse_options(static_cast<int>(words.size()), argv.data());
}

class Options : public testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the directory exists before cwd
  // reads its path and outlives cwd.
  TempDir dir;
  ScopedCwd cwd{dir.path};
  void SetUp() override { reset_options(); }
  void TearDown() override { reset_options(); }
};

}  // namespace

TEST_F(Options, PrefixesAndCaseAreIgnored) {
  for (const char *form : {"-mapfile", "-MapFile", "--mapfile", "/mapfile", "/MAPFILE"}) {
    // Without this reset the first spelling would store "town", and the other four checks would
    // pass even if their spellings were not understood.
    reset_options();
    parse({form, "town"});
    EXPECT_STREQ(mapfile, "town") << form;
  }
}

TEST_F(Options, FindOptionComparesWholeWords) {
  std::vector<std::string> words = {"kav", "-list", "x.ini", "-l"};
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  // "-list" at index 1 also starts with an l but is passed over; the match is "-l" at index 3,
  // whatever the case.
  EXPECT_EQ(find_option(4, argv.data(), "L"), 3);
  EXPECT_EQ(find_option(4, argv.data(), "list"), 1);
  EXPECT_EQ(find_option(4, argv.data(), "li"), -1);
}

TEST_F(Options, FirstMapFileWinsAndEditReplacesIt) {
  parse({"-mapfile", "a", "-mapfile", "b"});
  EXPECT_STREQ(mapfile, "a");
  dir.write("game.ini", "-mapfile b\n");
  read_listfile("game.ini");
  EXPECT_STREQ(mapfile, "a");
  dir.write("edit.ini", "-edit b\n");
  read_listfile("edit.ini");
  EXPECT_STREQ(mapfile, "b");
}

TEST_F(Options, MapFileEndsAtTheFirstControlOrHighCharacter) {
  // A hex escape takes in every hex digit that follows it; the r here and the l below are not hex
  // digits, so each escape stays one character.
  parse({"-mapfile", "town\x01rest"});
  EXPECT_STREQ(mapfile, "town");
  reset_options();
  parse({"-mapfile", "t\xE9l"});
  EXPECT_STREQ(mapfile, "t");
}

TEST_F(Options, ValuesThatDoNotFitAreRefused) {
  // 64 characters are refused and 63 are accepted, which leaves one byte of a 64-byte buffer for
  // the terminator.
  std::string long_name(64, 'm');
  EXPECT_PANIC(parse({"-mapfile", long_name}), "SAFEPANIC:.*Option value is too long: -mapfile");
  EXPECT_PANIC(parse({"-resdir", std::string(96, 'r')}), "Option value is too long: -resdir");
  EXPECT_PANIC(parse({"-loadingpic", std::string(36, 'p')}), "Option value is too long: -loadingpic");
  parse({"-mapfile", std::string(63, 'm')});
  EXPECT_EQ(strlen(mapfile), 63u);
}

TEST_F(Options, ConsoleSizes) {
  // The height is stored one lower than the word given, 61 as 60 and 60 as 59, while the width is
  // stored unchanged.
  parse({"-console_h", "61"});
  EXPECT_EQ(console_h, 60);
  parse({"-console_h", "60"});
  EXPECT_EQ(console_h, 59);
  parse({"-console_w", "2"});
  EXPECT_EQ(console_w, 2);
  const char *h_usage = "PANIC:.*Usage: -console_h <height>.*Height must be in lines, 2 to 60";
  const char *w_usage = "PANIC:.*Usage: -console_w <width>.*Width must be in characters, 2 to 80";
  EXPECT_PANIC(parse({"-console_h", "62"}), h_usage);
  EXPECT_PANIC(parse({"-console_h", "1"}), h_usage);
  EXPECT_PANIC(parse({"-console_h"}), h_usage);
  // Subtracting one from the smallest 32-bit integer would overflow, and the next value does not
  // fit 32 bits at all, so both must be refused before any arithmetic.
  EXPECT_PANIC(parse({"-console_h", "-2147483648"}), h_usage);
  EXPECT_PANIC(parse({"-console_h", "99999999999"}), h_usage);
  EXPECT_PANIC(parse({"-console_w"}), w_usage);
  EXPECT_PANIC(parse({"-console_w", "81"}), w_usage);
  EXPECT_PANIC(parse({"-console_w", "1"}), w_usage);
}

TEST_F(Options, LoadingPictureConsoleIsCorrected) {
  // Values out of range are replaced by fixed ones, 4 for either position and 8 for the height,
  // not moved to the nearest limit.
  parse({"-loadingpic_console", "200", "400", "70"});
  EXPECT_EQ(loadingpic_console_x, 4);
  EXPECT_EQ(loadingpic_console_y, 4);
  EXPECT_EQ(loadingpic_console_h, 8);
  reset_options();
  parse({"-loadingpic_console", "10", "20", "30"});
  EXPECT_EQ(loadingpic_console_x, 10);
  EXPECT_EQ(loadingpic_console_y, 20);
  EXPECT_EQ(loadingpic_console_h, 30);
  // The next call leaves out the height and so relies on the 60 restored here; with the 30 from
  // the call before, y 20 would still fit.
  reset_options();
  parse({"-loadingpic_console", "10", "20"});  // 60 lines from y 20 run off the screen
  EXPECT_EQ(loadingpic_console_y, 4);
  EXPECT_EQ(loadingpic_console_h, 60);
  EXPECT_PANIC(parse({"-loadingpic"}), "SAFEPANIC:.*Usage: -loadingpic MYFILE.PCX");
}

TEST_F(Options, MusicCapacity) {
  // Both options set the same variable, and the later 10 does not lower the 40; on its own, after
  // a reset, 10 is taken.
  parse({"-max_music", "40", "-max_mods", "10"});
  EXPECT_EQ(MAX_MODS, 40);
  reset_options();
  parse({"-max_mods", "10"});
  EXPECT_EQ(MAX_MODS, 10);
}

TEST_F(Options, FirstVideoModeAndGameFileWin) {
  dir.write("one.ini", "-nosound\n");
  dir.write("two.ini", "-debugvrm\n");
  parse({"-VideoMode", "16", "-game", "one.ini"});
  // No reset comes between the two parses, since the values must persist. The flags tell which
  // file was read: nosound comes from one.ini, debugvrm would come from two.ini.
  parse({"-videomode", "8", "-game", "two.ini"});
  EXPECT_EQ(VideoMode, 16);
  EXPECT_EQ(nosound, 1);
  EXPECT_EQ(debugvrm, 0);
}

TEST_F(Options, FileTakesEveryWordAfterIt) {
  testing::internal::CaptureStdout();
  // The last word is used twice: it is added as a data file and still obeyed as an option.
  parse({"-file", "a.rar", "b.rar", "-nosound"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Add a.rar\nAdd b.rar\nAdd -nosound\n");
  ASSERT_EQ(datafile_count, 3);
  EXPECT_STREQ(datafile_list[2].name, "-nosound");
  EXPECT_EQ(nosound, 1);
}

TEST_F(Options, ListFileLines) {
  // A line splits into at most 15 words. With a to o in front, the fifteenth is "o -nosound",
  // which is no option; with a to n, -nosound is itself the fifteenth.
  struct Case {
    const char *text;
    unsigned char nosound;
  } cases[] = {
      {"; -nosound\n", 0},
      {"# -nosound\n", 0},
      {"% -nosound\n", 0},
      {" -nosound\n", 1},           // an empty word 0, then the option
      {"-nosound\r\n", 1},          // the carriage return ends the word
      {"-nosound", 1},              // no final line feed
      {"a b c d e f g h i j k l m n o -nosound\n", 0},  // the 15th word keeps the rest
      {"a b c d e f g h i j k l m n -nosound\n", 1},
  };
  for (const Case &c : cases) {
    reset_options();
    dir.write("list.ini", c.text);
    read_listfile("list.ini");
    EXPECT_EQ(nosound, c.nosound) << c.text;
  }
}

TEST_F(Options, LongCommentLineStaysAComment) {
  // The comment is 1110 characters long, so a reader working in smaller pieces must not take a
  // later piece for a fresh line. The second line shows that reading resumes at the right place.
  std::string comment = "#" + std::string(1100, 'x') + " -nosound\n-debugvrm\n";
  dir.write("list.ini", comment);
  read_listfile("list.ini");
  EXPECT_EQ(nosound, 0);
  EXPECT_EQ(debugvrm, 1);
}

TEST_F(Options, MissingAndEndlessListFiles) {
  EXPECT_PANIC(read_listfile("nosuch.ini"), "SAFEPANIC:.*Could not open listfile:.*nosuch.ini");
  dir.write("a.ini", "-list b.ini\n");
  dir.write("b.ini", "-list a.ini\n");
  EXPECT_PANIC(read_listfile("a.ini"), "Option list files name each other without end:.*a.ini");
  // The first reading of leaf.ini has ended when the second begins, so the cycle check must follow
  // nesting and not count every file already read.
  dir.write("twice.ini", "-list leaf.ini\n-list leaf.ini\n");
  dir.write("leaf.ini", "-imapxy 5 6\n");
  read_listfile("twice.ini");  // naming a file twice is no cycle
  EXPECT_EQ(imap_x, 5);
  EXPECT_EQ(imap_y, 6);
}

TEST_F(Options, DayOfMonthSetsTheClockDay) {
  parse({"-start_day_of_month", "12"});
  EXPECT_EQ(start_day, 12);
}
