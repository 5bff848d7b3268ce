// The text, console, input, sound and conversation statements, run in the
// test host on a real console over a memory swap screen; the game's routines
// behind the hooks are fakes that record how they were called.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/console.h"
#include "kernel/lists.h"
#include "kernel/options.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "pe/pe_vm/pe_ops.h"
#include "tests/pe/pe_host.h"
#include "tests/support/allegro_system.h"

namespace {

// Put in front of each script that run() compiles. The tests rely on nobody and s being left
// unassigned, so that they can serve as a null object and an unset string.
const char *const GLOBALS =
    "integer n\n"
    "object nobody\n"
    "string s\n";

// What the fakes were asked, in order.
std::string trace;
// The one value that the asking fakes return: a typed number, a yes or no, or a key code,
// depending on the hook.
int answer = 0;

// Records the value that the script's variable held before the question, which shows that the
// statement passes it on as the starting value.
int fake_input(int initial) {
  trace += "input " + std::to_string(initial) + ";";
  return answer;
}
int fake_confirm(const char *question) {
  trace += std::string("confirm ") + question + ";";
  return answer;
}
int fake_wait_key(void) {
  trace += "key;";
  return answer;
}
int fake_redraw(void) {
  trace += "redraw;";
  return 0;
}
void fake_talk(const char *file, const char *page) { trace += std::string("talk ") + file + " " + page + ";"; }
void fake_music(const char *name) { trace += std::string("music ") + name + ";"; }
void fake_sound(const char *name) { trace += std::string("sound ") + name + ";"; }
void fake_object_sound(const char *name, OBJECT *object) {
  // A null object is a permitted argument here and is written as null, so that a test can see it
  // arrive.
  trace += std::string("object_sound ") + name + " " + (object ? object->name : "null") + ";";
}
void fake_fade_out(void) { trace += "fade_out;"; }
void fake_fade_in(void) { trace += "fade_in;"; }

// Each test compiles a small script, runs it, and then looks at what it left behind: console
// lines, pixels on the swap screen, the host's log or the trace of the fakes. Console, pen, hooks
// and trace are all globals, so they are set up afresh for each test.
class TextOps : public testing::Test {
 protected:
  PeHost host;

  static void SetUpTestSuite() { install_allegro_without_display(); }

  void SetUp() override {
    host.use_console();
    swapscreen = create_bitmap_ex(8, 640, 480);
    clear_to_color(swapscreen, 0);
    CON_Create(0, 0, 80, 10);
    trace.clear();
    answer = 0;
    print_x = print_y = 0;
    bug_mode = 0;
    // The hooks are set again for each test because WithoutHooksNothingIsAskedAndNothingChanges
    // takes several of them away.
    hook_pe_input_number = fake_input;
    hook_pe_confirm = fake_confirm;
    hook_pe_wait_key = fake_wait_key;
    hook_pe_redraw_map = fake_redraw;
    hook_pe_talk_to = fake_talk;
    hook_pe_play_music = fake_music;
    hook_pe_play_sound = fake_sound;
    hook_pe_object_sound = fake_object_sound;
    hook_pe_fade_out = fake_fade_out;
    hook_pe_fade_in = fake_fade_in;
  }

  void TearDown() override {
    // The hooks are global, so leaving them set would let code run by other tests call these
    // fakes.
    hook_pe_input_number = nullptr;
    hook_pe_confirm = nullptr;
    hook_pe_wait_key = nullptr;
    hook_pe_redraw_map = nullptr;
    hook_pe_talk_to = nullptr;
    hook_pe_play_music = hook_pe_play_sound = nullptr;
    hook_pe_object_sound = nullptr;
    hook_pe_fade_out = hook_pe_fade_in = nullptr;
    bug_mode = 0;
    current_object = nullptr;
    // The console goes before the bitmap, the reverse of the order in which SetUp made them, and
    // the pointer is cleared so that nobody finds a destroyed screen.
    CON_Destroy();
    destroy_bitmap(swapscreen);
    swapscreen = nullptr;
    bugs_reported = 0;
  }

  void run(const std::string &body) {
    // The body becomes the inside of function f, so statements are separated by line feeds and the
    // closing end is added here. Each call compiles a complete new script, including the globals.
    host.compile(std::string(GLOBALS) + "function f\n" + body + "\nend\n");
    CallVMbyNumber(host.number("f"));
  }

  // The console's lines from the first that holds text down to the bottom.
  static std::string shown() {
    std::string text;
    // Text stands at the bottom of the console, so the empty lines above it are skipped. The
    // search stops at the last line even if that is empty too, which is how a cleared console
    // gives an empty string.
    int first = 0;
    while (first < console.last && !console.lines[first].text[0]) first++;
    for (int i = first; i <= console.last; i++) text += std::string(i > first ? "\n" : "") + console.lines[i].text;
    return text;
  }
};

struct Case {
  const char *name;
  const char *body;
  const char *result;  // console text, or the fakes' trace
};

TEST_F(TextOps, ConsolePrints) {
  // In printed text a tilde comes out as a double quote and a bar as a line break, while percent
  // signs are left alone. So "50%s off~ %d|next" gives two lines, with %s and %d unchanged. Hex
  // output is padded to eight digits: 255 becomes 000000ff.
  const Case cases[] = {
      {"text is never a format", "print \"50%s off~ %d|next\"", "50%s off\" %d\nnext"},
      {"a number", "let n = -42\nprint n", "-42"},
      {"a number in hex", "let n = 255\nprintx n", "000000ff"},
      {"a null object in hex", "printx nobody", "00000000"},
      {"a string never set", "print s", "<null>"},
      {"a new line", "print \"a\"\nprintcr\nprint \"b\"\nnewline\nprint \"c\"", "a\nb\nc"},
      {"several prints share the line", "print \"n=\"\nlet n = 3\nprint n", "n=3"},
      {"clear", "print \"a\"\nprintcr\nprint \"b\"\ncls", ""},
      {"clearline clears every line", "print \"a\"\nprintcr\nprint \"b\"\nclearline", ""},
  };
  for (const Case &c : cases) {
    // The cases share one console, so it is emptied first to keep an earlier case's output out of
    // the result.
    CON_Clear();
    run(c.body);
    EXPECT_EQ(shown(), c.result) << c.name;
  }
}

TEST_F(TextOps, PrintaddrShowsThePlaceNotTheValue) {
  game_minute = 7;
  run("printaddr game_minute");
  char expected[16];
  // The address is left-aligned in a field of eight, so a shorter one is followed by spaces that
  // the comparison must include.
  snprintf(expected, sizeof expected, "%-8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&game_minute)));
  EXPECT_EQ(shown(), expected);
  game_minute = 0;
}

TEST_F(TextOps, LogCopiesOnlyWhileBugModeIsSet) {
  run("print \"quiet\"\nBUG 2\nprint \"loud\"\nlet n = 5\nprint n\nprintx n\nprintcr\nBUG 0\nprint \"hush\"");
  std::string log = host.log();
  // The three prints and the line break reach the log as one run: loud, then 5, then 00000005. The
  // text printed before BUG 2 and after BUG 0 must be missing. Mode 2 also writes no BUG: heading,
  // which is what sets it apart from mode 1 in the next test.
  EXPECT_NE(log.find("loud500000005\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("quiet"), std::string::npos) << log;
  EXPECT_EQ(log.find("hush"), std::string::npos) << log;
  EXPECT_EQ(log.find("BUG: "), std::string::npos) << log;
  EXPECT_EQ(bug_mode, 0);
}

TEST_F(TextOps, BugFrameTurnsTheConsoleRedAndBack) {
  // A known colour other than red makes it possible to tell whether BUG 0 really brings the old
  // one back.
  CON_SetColour(0, 255, 0);
  int earlier = console.colour;
  run("BUG 1\nprint \"inside\"\nBUG 0\nprint \"outside\"");
  std::string log = host.log();
  EXPECT_NE(log.find("BUG: Problems in f\n"), std::string::npos) << log;
  EXPECT_NE(log.find("inside"), std::string::npos) << log;
  EXPECT_EQ(log.find("outside"), std::string::npos) << log;
  int red = makecol(200, 0, 0);
  bool found_inside = false, found_outside = false;
  // The heading takes up lines as well, so the two texts are searched for and not expected at
  // fixed positions.
  for (int i = 0; i <= console.last; i++) {
    std::string text = console.lines[i].text;
    if (text.find("inside") == 0) {
      found_inside = true;
      EXPECT_EQ(console.lines[i].colour, red);
    }
    if (text.find("outside") == 0) {
      found_outside = true;
      EXPECT_EQ(console.lines[i].colour, earlier);
    }
  }
  // Without this the colour checks above could be skipped unnoticed if either text were not on the
  // console.
  EXPECT_TRUE(found_inside && found_outside) << shown();
  EXPECT_EQ(console.colour, earlier);
}

TEST_F(TextOps, TextColour) {
  run("textcolour 10 200 30\nprint \"x\"");
  EXPECT_EQ(console.colour, makecol(10, 200, 30));
  // A line keeps the colour it was printed in, apart from the console's current colour.
  EXPECT_EQ(console.lines[console.last].colour, makecol(10, 200, 30));
}

TEST_F(TextOps, PrintxyWritesSideBySideFromTheGotoxyPen) {
  run("textcolour 255 255 255\ngotoxy 10 20\nprintxy \"ab\"\nlet n = 12\nprintxy n");
  // Each printxy moves the pen right by the pixel width of its text, so the two prints end where a
  // single "ab12" would. The height does not change.
  EXPECT_EQ(print_x, 10 + text_length(font, "ab12"));
  EXPECT_EQ(print_y, 20);
  BITMAP *expected = create_bitmap_ex(8, 640, 480);
  clear_to_color(expected, 0);
  // The expected picture is drawn straight with Allegro, in one piece. A background of -1 leaves
  // the pixels around the letters untouched.
  textout_ex(expected, font, "ab12", 10, 20, makecol(255, 255, 255), -1);
  // Differences are counted so that a mismatch gives one failure and not one for each pixel. The
  // area of 80 by 40 covers the text, which starts at 10, 20.
  int differing = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 80; x++)
      if (getpixel(expected, x, y) != getpixel(swapscreen, x, y)) differing++;
  destroy_bitmap(expected);
  EXPECT_EQ(differing, 0);
}

TEST_F(TextOps, PrintxyFarOffTheScreenDrawsNothingAndThePenWraps) {
  run("textcolour 255 255 255\ngotoxy 2147483647 2147483647\nprintxy \"farther\"\n"
      "gotoxy 2147483647 5\nprintxy \"farther\"\ngotoxy -2147483648 -2147483648\nprintxy \"farther\"");
  // Only the last of the three prints shows in the pen: it started at the smallest integer and
  // moved right by the width of the text. The earlier ones start at the largest integer, where
  // moving right goes past the range.
  EXPECT_EQ(print_x, INT_MIN + text_length(font, "farther"));
  int drawn = 0;
  // SetUp cleared the whole screen to 0, so any other value would be a pixel drawn by one of the
  // three prints.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) drawn += getpixel(swapscreen, x, y) != 0;
  EXPECT_EQ(drawn, 0);
}

TEST_F(TextOps, Status) {
  OBJECT a{}, b{};
  LiveObjects live{&a, &b};
  char kind[] = "apple";
  a.name = kind;
  // The second node is defined first because the first one needs its address. The list then holds
  // a and b, which is the 2 that status 0 reports.
  ML_NODE second{&b, nullptr}, first{&a, &second};
  ML_NODE *saved = ActiveList;
  ActiveList = &first;
  char address[32];
  // The expected text is built at run time because the address of a differs from run to run. A
  // null current object prints as 0 and has no line with a name.
  snprintf(address, sizeof address, "current = %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&a)));
  struct {
    const char *name;
    const char *body;
    OBJECT *current;
    std::string result;
  } const cases[] = {
      {"active objects", "status 0", nullptr, "2 Active objects \n"},
      {"no current object", "status 1", nullptr, "current = 0 \n"},
      {"a current object", "status 1", &a, std::string(address) + " \ncurrent = 'apple' \n"},
      {"an unknown request", "status 7", nullptr, "BUG: Unknown status request 7 \n"},
  };
  for (const auto &c : cases) {
    CON_Clear();
    current_object = c.current;
    run(c.body);
    EXPECT_EQ(shown(), c.result) << c.name;
  }
  // The nodes live on this function's stack, so the global list must stop pointing at them before
  // the test returns.
  ActiveList = saved;
}

TEST_F(TextOps, GameRoutinesThroughTheHooks) {
  // The expected text is the trace followed by what the script printed, so it shows both how the
  // hook was called and what was done with its answer. An answer of 0 to input replaces the old 4.
  // Both forms of the confirm statement ask, but only one of them runs its body. When talk_to
  // names no page, start is passed.
  struct {
    const char *name;
    const char *body;
    int answer;
    const char *trace;
  } const cases[] = {
      {"input typed", "let n = 4\ninput n\nprint n", 17, "input 4;printed 17"},
      {"input escaped", "let n = 4\ninput n\nprint n", 0, "input 4;printed 0"},
      {"confirmed", "if_confirm \"Quit\"\n print \"yes\"\nendif\nif_not_confirm \"Quit\"\n print \"no\"\nendif", 1,
       "confirm Quit;confirm Quit;printed yes"},
      {"refused", "if_getYN \"Quit\"\n print \"yes\"\nendif\nif_not_getYN \"Quit\"\n print \"no\"\nendif", 0,
       "confirm Quit;confirm Quit;printed no"},
      {"a key", "get_key\nprint key", 30, "key;printed 30"},
      {"redraw", "redraw_map\nredraw_text\nprint \"x\"", 0, "redraw;printed x"},
      {"talk from the start", "talk_to \"bob.txt\"\nprint \"x\"", 0, "talk bob.txt start;printed x"},
      {"talk from a page", "talk_to \"bob.txt\" \"gate\"\nprint \"x\"", 0, "talk bob.txt gate;printed x"},
      {"sounds", "play_music \"song\"\nplay_sound \"bang\"\nobject_sound \"boom\" player\nprint \"x\"", 0,
       "music song;sound bang;object_sound boom player;printed x"},
      {"a sound at no object", "object_sound \"boom\" nobody\nprint \"x\"", 0, "object_sound boom null;printed x"},
      {"fades", "fade_out\nfade_in\nprint \"x\"", 0, "fade_out;fade_in;printed x"},
  };
  for (const auto &c : cases) {
    CON_Clear();
    trace.clear();
    answer = c.answer;
    run(c.body);
    EXPECT_EQ(trace + "printed " + shown(), c.trace) << c.name;
  }
}

TEST_F(TextOps, WithoutHooksNothingIsAskedAndNothingChanges) {
  hook_pe_input_number = nullptr;
  hook_pe_confirm = nullptr;
  hook_pe_wait_key = nullptr;
  hook_pe_redraw_map = nullptr;
  hook_pe_talk_to = nullptr;
  hook_pe_play_sound = nullptr;
  hook_pe_fade_out = nullptr;
  game_key = 9;
  run("let n = 4\ninput n\nprint n\nif_confirm \"Q\"\n print \" yes\"\nendif\nget_key\nprint key\n"
      "talk_to \"bob.txt\"\nplay_sound \"bang\"\nfade_out\nredraw_map\nprint \" end\"");
  // The 4 is n, unchanged by input, and the 9 is the key set before the run, unchanged by get_key.
  // The missing yes shows that a confirmation without a hook counts as refused.
  EXPECT_EQ(shown(), "49 end");
  EXPECT_EQ(trace, "");
  game_key = 0;
}

// A structure path through a null object ends the function in the fetch; a
// null object given where one is only passed on is no failure.
TEST_F(TextOps, NullObjects) {
  const Case cases[] = {
      {"print a member of no object", "print current.name\nprint \"after\"", ""},
      {"printaddr through no object", "printaddr current.x\nprint \"after\"", ""},
      {"talk to a member of no object", "talk_to current.name\nprint \"after\"", ""},
      {"printxy a member of no object", "printxy current.name\nprint \"after\"", ""},
  };
  for (const Case &c : cases) {
    CON_Clear();
    trace.clear();
    // Each path starts at current, so it has to be null before each run for the fetch to fail.
    current_object = nullptr;
    run(c.body);
    // The word after is printed by the statement that follows the failing one, so its absence
    // shows that the function ended there. The empty trace shows that talk_to did not reach its
    // hook, and the log line shows that the stop was reported.
    EXPECT_EQ(shown().find("after"), std::string::npos) << c.name << "\n" << shown();
    EXPECT_EQ(trace, c.result) << c.name;
    EXPECT_NE(host.log().find("BUG: Terminating crashed VM...\n"), std::string::npos) << c.name;
  }
}

}  // namespace
