// The console on a memory swap screen, without a display: lines, wrapping,
// the bug log, typed input and the once-only shut-downs.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "kernel/console.h"
#include "kernel/screen.h"
#include "kernel/vrmstate.h"
#include "orvalib/ilog.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

using testing::ExitedWithCode;

namespace {

// Keys fed to the library's keypressed and readkey.
std::deque<int> typed;

int fake_keypressed(void) { return !typed.empty(); }
// Returns 0 on an empty queue and does not block, unlike a real keyboard.
int fake_readkey(void) {
  if (typed.empty()) return 0;
  int key = typed.front();
  typed.pop_front();
  return key;
}

int press(int scancode, int character = 0) { return (scancode << 8) | character; }
// All characters carry the same scancode, since only the character part matters for text. The cast
// keeps a negative char from spreading its sign bits over the scancode.
void type_text(const std::string &text) {
  for (char c : text) typed.push_back(press(KEY_A, static_cast<unsigned char>(c)));
}

// Gives each test a log of its own in a temporary directory and a fresh swap screen, but no
// console: the tests create it themselves, as size and position are part of what they check.
class Console : public testing::Test {
 protected:
  // Must stay ahead of the two paths, which are initialised from it in order of declaration.
  TempDir dir;
  std::string log_path = dir.at("boot.txt");
  std::string prev_path = dir.at("boot.prv");
  // Taken when the fixture is built, before SetUp starts the log, so that TearDown can put back
  // the hook that was there.
  ILOG_HOOK saved_hook = ilog_hook;

  static void SetUpTestSuite() {
    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    install_keyboard_hooks(fake_keypressed, fake_readkey);
    set_color_depth(8);
    // In 8-bit mode a colour is matched against the palette, so it needs entries spread over the
    // whole range for red, green and white to come out different.
    generate_332_palette(game_palette);
    set_palette(game_palette);
  }

  void SetUp() override {
    swapscreen = create_bitmap_ex(8, 640, 480);
    // Colour 7 marks untouched ground; the drawing tests look for it.
    clear_to_color(swapscreen, 7);
    ilog_start(log_path.c_str(), prev_path.c_str());
    typed.clear();
  }

  void TearDown() override {
    // The console goes before the bitmap it draws on. Tests that have already closed it come
    // through here as well.
    CON_Destroy();
    destroy_bitmap(swapscreen);
    swapscreen = nullptr;
    ilog_stop();
    ilog_hook = saved_hook;
    // These globals would otherwise carry a reported bug or a VRM name into the next test.
    bugs_reported = 0;
    current_vrm = calling_vrm = nullptr;
    S_PollMusic_hook = nullptr;
  }

  std::string log() const { return dir.read("boot.txt"); }
  // Line k above the bottom line (0 = the bottom line).
  static std::string up(int k) { return console.lines[console.last - k].text; }
};

// Each word is four characters long, so n words take 5n - 1 characters with the spaces between
// them: 79 for 16 words and 99 for 20. The wrap tests depend on these lengths.
std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    char word[8];
    snprintf(word, sizeof word, "k%03d", i);
    if (i) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

// The log shows the size asked for in pixels, at 8 per character, while the console keeps the
// capped one. For 200 lines it logs 1600 but ends with last = 127, which is 128 lines.
TEST_F(Console, CreateCapsItsSizeAndLogsWhatWasAsked) {
  struct Case {
    int width, lines;
    int want_width, want_last;
    const char *logged;
  } cases[] = {
      {80, 200, 80, 127, "Create console 640,1600 at 4,8\n"},
      {40, 10, 40, 9, "Create console 320,80 at 4,8\n"},
      {300, 2, CON_MAX_WIDTH, 1, "Create console 2400,16 at 4,8\n"},
  };
  for (const Case &c : cases) {
    CON_Create(4, 8, c.width, c.lines);
    EXPECT_EQ(console.width, c.want_width) << c.logged;
    EXPECT_EQ(console.last, c.want_last) << c.logged;
    EXPECT_EQ(console.pixel_height, (c.want_last + 1) * 8);
    // The log grows from case to case, so the line is searched for and the whole is not compared.
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    // An open console takes over the log hook, and closing it must give the hook back to
    // ilog_text.
    EXPECT_EQ(ilog_hook, CON_Output);
    CON_Create(100, 100, 10, 10);
    EXPECT_EQ(console.x, 4) << "a second create while on does nothing";
    CON_Destroy();
    EXPECT_EQ(ilog_hook, ilog_text);
    EXPECT_EQ(console.backdrop, nullptr);
  }
}

TEST_F(Console, CreateRefusesFewerThanTwoLines) {
  for (int lines : {1, 0, -5}) {
    CON_Create(0, 0, 80, lines);
    EXPECT_FALSE(console.on) << lines << " lines";
    EXPECT_EQ(ilog_hook, ilog_text);
    // Printing to a console that was refused must be harmless.
    CON_Printf("dropped");
    EXPECT_EQ(log().find("Create console"), std::string::npos);
  }
  // Two lines is the smallest size accepted.
  CON_Create(0, 0, 80, 2);
  EXPECT_TRUE(console.on);
  EXPECT_EQ(console.last, 1);
}

TEST_F(Console, WrapRefusesAWidthBelowOne) {
  CON_Create(0, 0, 10, 4);
  for (int width : {0, -3}) {
    // The width is written straight into the open console, to reach CON_Wrap with a value that the
    // create call was not given.
    console.width = width;
    CON_Wrap("some words that would never fit");
    EXPECT_EQ(up(0), "") << "width " << width;
    EXPECT_EQ(up(1), "") << "width " << width;
  }
  // With 12 columns the first two words take 10 and a third would need 15, so the line breaks
  // there and the space at the break is dropped.
  console.width = 12;
  CON_Wrap("some words that fit");
  EXPECT_EQ(up(1), "some words");
  EXPECT_EQ(up(0), "that fit");
}

TEST_F(Console, BarsBreakLinesAndTildesBecomeQuotes) {
  CON_Create(0, 0, 80, 10);
  CON_Printf("one|two|three");
  EXPECT_EQ(up(2), "one");
  EXPECT_EQ(up(1), "two");
  EXPECT_EQ(up(0), "three");

  // A writable array, so that a replacement made in the argument itself would show. Tildes must be
  // changed in the formatted text only, and the second round has to find them again.
  char text[] = "say ~hi~";
  for (int call = 0; call < 2; call++) {
    // Starts the bottom line anew; otherwise the text would join what the last print left there.
    CON_ResetLine();
    CON_Printf("%s and ~%d~", text, call);
    EXPECT_EQ(up(0), "say \"hi\" and \"" + std::to_string(call) + "\"");
  }
  EXPECT_STREQ(text, "say ~hi~");

  CON_ResetLine();
  CON_Printf("end|");
  EXPECT_EQ(up(2), "end");
  EXPECT_EQ(up(1), "") << "a closing bar gives one more line";
  EXPECT_EQ(up(0), "");
}

// Sixteen words fill 79 columns and the space after them is the 80th, so the rest begins at index
// 80. A word of 100 letters has no space to break at and is cut at 80. After the 6 characters of
// the earlier text, 78 more would make 84, so that word moves down whole.
TEST_F(Console, WrapBreaksAtTheLastSpaceThatFitsAndLosesNothing) {
  const std::string text = words(20) + "!";  // 100 characters
  ASSERT_EQ(text.size(), 100u);
  const std::string word(100, 'w');
  struct Case {
    const char *name;
    std::string before, text;
    std::string above, bottom;
  } cases[] = {
      {"words", "", text, words(16), text.substr(80)},
      {"one long word", "", word, word.substr(0, 80), word.substr(80)},
      {"word behind text", "hello ", std::string(78, 'x'), "hello ", std::string(78, 'x')},
      {"fits", "ab ", "cd", "", "ab cd"},
  };
  for (const Case &c : cases) {
    CON_Create(0, 0, 80, 10);
    // Empties the lines, so that the case which fits on one line finds nothing above it.
    CON_Clear();
    CON_Append(c.before.c_str());
    CON_Wrap(c.text.c_str());
    EXPECT_EQ(up(1), c.above) << c.name;
    EXPECT_EQ(up(0), c.bottom) << c.name;
    // The cursor must stand right behind the text for the next append to join it.
    EXPECT_EQ(console.cursor, static_cast<int>(c.bottom.size())) << c.name;
    CON_Destroy();
  }
}

TEST_F(Console, WrappedTextEndingInALineFeedScrollsAfterIt) {
  CON_Create(0, 0, 80, 10);
  CON_Printf("%s\n", words(20).c_str());
  EXPECT_EQ(up(2), words(16));
  // The line feed itself is kept as a space at the end of the line before the scroll.
  EXPECT_EQ(up(1), words(20).substr(80) + " ");
  EXPECT_EQ(up(0), "");
}

TEST_F(Console, ScrolledLinesKeepTheirColour) {
  CON_Create(0, 0, 80, 10);
  CON_SetColour(255, 0, 0);
  int red = console.colour;
  CON_Append("a\n");
  CON_SetColour(0, 255, 0);
  int green = console.colour;
  // The text goes into the bottom line as a whole, with the carriage return and the line feed each
  // turned into a space. The scroll comes once, after it, so the c stays on the same line as the
  // b.
  CON_Append("b\r\nc");
  EXPECT_EQ(up(2), "a ");
  EXPECT_EQ(console.lines[console.last - 2].colour, red);
  EXPECT_EQ(up(1), "b  c") << "line ends inside the bottom line become spaces";
  EXPECT_EQ(console.lines[console.last - 1].colour, green);
  EXPECT_EQ(up(0), "");
  EXPECT_EQ(console.cursor, 0);

  CON_SaveColour();
  CON_SetColour(0, 0, 255);
  CON_RestoreColour();
  // Blue was set in between, so green here comes from the saved colour.
  EXPECT_EQ(console.colour, green);

  CON_Append("x");
  // Before this the red line is two above the bottom and the green one directly above it.
  // Afterwards each is one higher, with its text gone.
  CON_Clear();
  for (int i = 0; i <= console.last; i++) EXPECT_STREQ(console.lines[i].text, "") << i;
  // Clearing scrolls once more.
  EXPECT_EQ(console.lines[console.last - 3].colour, red) << "clearing keeps the colours";
  EXPECT_EQ(console.lines[console.last - 2].colour, green);
}

TEST_F(Console, OverlongTextStaysInsideItsLine) {
  CON_Create(0, 0, 80, 10);
  std::string long_text(300, 'z');
  // CON_Append does not wrap: it fills the line beyond the 80 visible columns and cuts at
  // CON_MAX_WIDTH.
  CON_Append(long_text.c_str());
  EXPECT_EQ(up(0), std::string(CON_MAX_WIDTH, 'z'));
  EXPECT_EQ(console.cursor, CON_MAX_WIDTH);
  // The bottom line is fuller than the console is wide: wrapped text starts
  // on a new line.
  CON_Wrap("next words");
  EXPECT_EQ(up(0), "next words");
  CON_Append((long_text + "\n").c_str());
  EXPECT_EQ(up(0), "") << "a line feed beyond the cut still scrolls";

  std::string huge(10000, 'q');
  CON_Printf("%s", huge.c_str());
  // Formatted output is cut at 4095 characters. These fill 51 lines of 80, and the 15 left over
  // stand on the bottom line.
  EXPECT_EQ(up(0).size(), 4095u % 80);
}

TEST_F(Console, OutputLogsAndShowsProgressText) {
  CON_Create(0, 0, 80, 10);
  // There is no line feed yet, so the text stays on the bottom line and the next call continues
  // it. The log gets the line feed as it is, the console a space.
  ilog_hook("Loading %d%%", 50);
  ilog_hook(" done\n");
  EXPECT_EQ(up(1), "Loading 50% done ");
  EXPECT_NE(log().find("Loading 50% done\n"), std::string::npos);
}

TEST_F(Console, BugIsLoggedShownInRedAndFlagged) {
  CON_Create(0, 0, 80, 10);
  // The colour in use before the report, which CON_Bug must put back after printing in red.
  int white = console.colour;
  CON_Bug("door %d is stuck\n", 3);
  EXPECT_EQ(up(1), "BUG: door 3 is stuck ");
  EXPECT_EQ(console.lines[console.last - 1].colour, makecol(200, 0, 0));
  EXPECT_EQ(console.colour, white);
  EXPECT_EQ(bugs_reported, 1);
  EXPECT_NE(log().find("BUG: door 3 is stuck\n"), std::string::npos);
}

TEST_F(Console, BugWhileOffReachesOnlyTheLog) {
  CON_Create(0, 0, 80, 10);
  // The lines can still be read after CON_Destroy, so this text would show if the report had been
  // written over it.
  CON_Append("kept");
  CON_Destroy();
  CON_Bug("no screen %s\n", "here");
  EXPECT_EQ(up(0), "kept");
  EXPECT_EQ(bugs_reported, 1);
  EXPECT_NE(log().find("BUG: no screen here\n"), std::string::npos);
}

// In the DEL case the ! makes the text hi!, three DELs empty it and the fourth finds nothing to
// remove. ESC returns 0 and drops the typed n, since the buffer is written only when Enter ends
// the input.
TEST_F(Console, InputEditsTheLineAndEndsAtEnterOrEsc) {
  struct Case {
    const char *name;
    const char *initial;
    int maximum;
    std::deque<int> keys;
    int result;
    std::string buffer;
  } cases[] = {
      {"typing", "", 20,
       {press(KEY_A, 'a'), press(KEY_B, 'b'), press(KEY_BACKSPACE, 8), press(KEY_C, 'c'), press(KEY_ENTER, 13)},
       1, "ac"},
      {"initial text and del", "hi", 20,
       {press(KEY_1, '!'), press(KEY_DEL, 127), press(KEY_DEL, 127), press(KEY_DEL, 127), press(KEY_DEL, 127),
        press(KEY_X, 'x'), press(KEY_ENTER, 13)},
       1, "x"},
      {"esc keeps the buffer", "old", 20, {press(KEY_N, 'n'), press(KEY_ESC, 27)}, 0, "old"},
      {"unprintable keys are ignored", "", 20,
       {press(KEY_F1, 0), press(KEY_TAB, 9), press(KEY_Q, 'q'), press(KEY_ENTER, 13)}, 1, "q"},
      {"maximum is kept", "", 2,
       {press(KEY_A, 'a'), press(KEY_B, 'b'), press(KEY_C, 'c'), press(KEY_ENTER, 13)}, 1, "ab"},
      {"initial text beyond the maximum is cut", "abcdef", 3, {press(KEY_ENTER, 13)}, 1, "abc"},
  };
  for (Case &c : cases) {
    CON_Create(0, 0, 80, 10);
    char buffer[256];
    snprintf(buffer, sizeof buffer, "%s", c.initial);
    typed = c.keys;
    EXPECT_EQ(CON_Input(buffer, c.maximum), c.result) << c.name;
    EXPECT_EQ(std::string(buffer), c.buffer) << c.name;
    // Nothing may be left in the queue: the input has to take the ignored keys too and stop at the
    // one that ends it.
    EXPECT_TRUE(typed.empty()) << c.name;
    CON_Destroy();
  }
}

// The maximum passed in is 200, so the cut at 127 comes from the limit of the input line itself.
// All 150 keys are still read, as Enter comes after them.
TEST_F(Console, InputAcceptsAtMost127CharactersAndStaysOnTheConsole) {
  CON_Create(0, 0, 80, 10);
  char buffer[256] = "";
  type_text(std::string(150, 'x'));
  typed.push_back(press(KEY_ENTER, 13));
  EXPECT_EQ(CON_Input(buffer, 200), 1);
  EXPECT_EQ(std::string(buffer), std::string(127, 'x'));
  EXPECT_EQ(up(1), std::string(127, 'x') + " ") << "the typed line stays and the console scrolls";
  EXPECT_EQ(up(0), "");
}

TEST_F(Console, InputFeedsTheMusicWhileItWaits) {
  CON_Create(0, 0, 80, 10);
  // No key comes until the wait loop has polled the music.
  S_PollMusic_hook = [] {
    if (typed.empty()) typed.push_back(press(KEY_ESC, 27));
  };
  // The maximum counts characters without the closing zero, so 7 fills a buffer of 8.
  char buffer[8] = "a";
  EXPECT_EQ(CON_Input(buffer, 7), 0);
}

TEST_F(Console, DrawPutsTheBackdropBackAndTheLinesOverIt) {
  // Painted before the console is created, because that is when the backdrop is taken from the
  // screen.
  rectfill(swapscreen, 10, 20, 10 + 80 * 8 - 1, 20 + 4 * 8 - 1, 9);
  CON_Create(10, 20, 80, 4);
  // The pixel lies inside the console but far to the right of the single character printed below,
  // so only the restored backdrop can change it.
  putpixel(swapscreen, 600, 40, 3);  // drawn over the console after it was made
  CON_Append("#\n");
  EXPECT_EQ(getpixel(swapscreen, 600, 40), 9) << "the backdrop is put back";
  int ink = 0;
  // Of the four lines the scrolled one is at index 2, so its 8 by 8 cell starts at y = 20 + 16 =
  // 36. Counting pixels in the text colour avoids depending on the shape of the character.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ink += getpixel(swapscreen, 10 + x, 20 + 2 * 8 + y) == console.colour;
  EXPECT_GT(ink, 0) << "the scrolled line is drawn on the line above the bottom";
  EXPECT_EQ(getpixel(swapscreen, 5, 5), 7) << "nothing outside the console is touched";
}

// No console is created here. The reference is drawn by the library with spaces in place of the
// line ends, and the two must agree on every pixel of the five characters.
TEST_F(Console, PrintXYDrawsLineEndsAsSpacesEvenWhileOff) {
  CON_SetColour(255, 255, 255);
  BITMAP *expected = create_bitmap_ex(8, 640, 480);
  clear_to_color(expected, 7);
  textout_ex(expected, font, "A B C", 30, 40, console.colour, -1);
  CON_PrintXY(30, 40, "A\nB\rC");
  int differ = 0;
  for (int y = 40; y < 48; y++)
    for (int x = 30; x < 30 + 5 * 8; x++) differ += getpixel(expected, x, y) != getpixel(swapscreen, x, y);
  EXPECT_EQ(differ, 0);
  destroy_bitmap(expected);
}

TEST_F(Console, PrintXYFarOffTheScreenDrawsNothingAndAtItsEdgeDrawsWhatIsOn) {
  CON_SetColour(255, 255, 255);
  // The word is 7 * 8 = 56 pixels wide: at x = -56 it ends just left of the screen, while at -12
  // its last 44 pixels show. At 636,476 only a corner of 4 by 4 remains.
  struct {
    int x, y;
    bool shows;
  } cases[] = {{INT_MAX, INT_MAX, false}, {INT_MAX, 0, false}, {0, INT_MAX, false}, {INT_MIN, INT_MIN, false},
               {INT_MIN, 0, false},       {640, 0, false},     {0, 480, false},     {-56, 0, false},
               {-12, 0, true},            {636, 476, true}};
  for (const auto &c : cases) {
    clear_to_color(swapscreen, 7);
    BITMAP *expected = create_bitmap_ex(8, 640, 480);
    clear_to_color(expected, 7);
    // The reference is drawn only where something shows, so the extreme coordinates go to
    // CON_PrintXY alone.
    if (c.shows) textout_ex(expected, font, "farther", c.x, c.y, console.colour, -1);
    CON_PrintXY(c.x, c.y, "farther");
    int differ = 0, drawn = 0;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) {
        differ += getpixel(expected, x, y) != getpixel(swapscreen, x, y);
        drawn += getpixel(swapscreen, x, y) != 7;
      }
    EXPECT_EQ(differ, 0) << c.x << "," << c.y;
    // Two blank screens would also agree, so this makes sure that the cases meant to show really
    // draw something.
    EXPECT_EQ(drawn > 0, c.shows) << c.x << "," << c.y;
    destroy_bitmap(expected);
  }
}

// The shut-downs run once per run, so each case runs in a child process and
// reports through its exit status and the log it leaves.
TEST_F(Console, PanicShutdownLogsTheRunningVrmOnce) {
  // A null calling VRM leaves out the second line, and a null current one leaves out both.
  struct Case {
    const char *current, *calling;
    const char *expected;
  } cases[] = {
      {"doors", "mainloop", "Crashed in VRM doors\ndoors was called by mainloop\n"},
      {"doors", nullptr, "Crashed in VRM doors\n"},
      {nullptr, nullptr, ""},
  };
  for (const Case &c : cases) {
    // The child calls both shut-downs again after the first, and they must add nothing to the log.
    // It exits with 2 if the console or the log hook was not reset.
    EXPECT_EXIT(
        {
          current_vrm = c.current;
          calling_vrm = c.calling;
          CON_Create(0, 0, 80, 10);
          Panic_Shutdown();
          bool off = !console.on && ilog_hook == ilog_text;
          Panic_Shutdown();
          CON_Shutdown();
          exit(off ? 0 : 2);
        },
        ExitedWithCode(0), "");
    // The whole log is compared, so a repeated crash line would fail.
    EXPECT_EQ(log(), std::string("Create console 640,80 at 0,0\n") + c.expected);
    // Removed so that the next case is compared without the lines of this one.
    remove(log_path.c_str());
  }
}

TEST_F(Console, PanicShutdownAfterConShutdownStillLogs) {
  // The ordinary shut-down must not use up the panic one: the VRM set after it still has to reach
  // the log.
  EXPECT_EXIT(
      {
        CON_Create(0, 0, 80, 10);
        CON_Shutdown();
        bool off = !console.on;
        current_vrm = "late";
        Panic_Shutdown();
        exit(off ? 0 : 2);
      },
      ExitedWithCode(0), "");
  EXPECT_NE(log().find("Crashed in VRM late\n"), std::string::npos) << log();
}

TEST_F(Console, PanicClosesTheConsoleAndLogsTheVrmBeforeItsBox) {
  // Connects the shut-down to Panic for this test. TearDown does not reset this hook, so the test
  // clears it itself.
  Panic_Shutdown_hook = Panic_Shutdown;
  current_vrm = "chest";
  EXPECT_PANIC(
      {
        CON_Create(0, 0, 80, 10);
        Panic("Out of keys", nullptr);
      },
      "Out of keys");
  Panic_Shutdown_hook = nullptr;
  std::string text = log();
  size_t crashed = text.find("Crashed in VRM chest\n");
  ASSERT_NE(crashed, std::string::npos) << text;
  // The crash line must stand ahead of the panic text, which shows that the shut-down ran before
  // the message was reported.
  EXPECT_LT(crashed, text.find("PANIC:\n\nOut of keys\n"));
}
