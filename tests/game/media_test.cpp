// Device start-up in real windowed modes, key input, progress dots and
// screenshots. The devices start once per run, so every case that starts
// them runs in a child process of its own; the child's failures reach its
// standard error and turn into its exit status.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "game/media.h"
#include "kernel/console.h"
#include "kernel/hooks.h"
#include "kernel/options.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"
#include "platform/gfxplat.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

using testing::ExitedWithCode;

namespace {

// A death-test child keeps its failures to itself: print them, and fail
// through the exit status.
[[noreturn]] void end_child(void) {
  // The body ran in this process, so its failures are recorded in this process's result and would
  // be lost at exit unless printed here.
  const testing::TestResult *result = testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); i++) {
    const testing::TestPartResult &part = result->GetTestPartResult(i);
    if (part.failed())
      fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
              part.message());
  }
  fflush(stdout);
  // HasFailure covers both EXPECT and ASSERT failures. Status 3 makes the parent's
  // ExitedWithCode(0) check fail, and the printed text then shows up in its report.
  exit(testing::Test::HasFailure() ? 3 : 0);
}

// Runs the body in a death-test child. Variables the body changes stay changed in the child only;
// the parent gets back the exit status, the error output and the files written. Standard output is
// flushed and then joined to standard error, so that it is captured as well. An ASSERT that fails
// in the body returns from the body alone, and end_child still runs and reports it.
void in_child(const std::function<void()> &body) {
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        body();
        end_child();
      },
      ExitedWithCode(0), "");
}

class Media : public testing::Test {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path};
  // A relative name: cwd has moved the process into the temporary directory, which is where log()
  // looks for the same file.
  char log_name[96] = "bootlog.txt";
  char prev_name[96] = "bootlog.prv";

  void SetUp() override {
    // An empty string means success. A failed ASSERT in SetUp keeps the test body from running at
    // all.
    std::string why = VirtualDisplay::ensure();
    ASSERT_EQ(why, "") << "these tests open windows";
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    VideoMode = 16;
    nosound = 1;
    notimer = 0;
    // A first byte of 0xFF stands for no loading picture; tests that want one copy a file name
    // over it.
    loadingpic[0] = '\xFF';
    loadingpic_console_x = loadingpic_console_y = 0;
    // 60 text rows of 8 pixels fill the 480 pixel height, which is why the depth test expects
    // console.last to be 59.
    loadingpic_console_h = 60;
  }

  // In the child: the library, a window rather than the whole screen, the log.
  void start(int full = 1) {
    // The order counts: the library must be up before its configuration is set, the driver must be
    // chosen before media_start opens the screen, and the log must be open before media_start
    // writes its first line.
    plat_allegro_init();
    set_config_id("graphics", "gfx_card", GFX_XWINDOWS);
    ilog_start(log_name, prev_name);
    media_start(full);
  }

  std::string log() const { return dir.read("bootlog.txt"); }
};

// Whether the texts appear in the log in this order.
::testing::AssertionResult in_order(const std::string &text, std::initializer_list<const char *> parts) {
  // Each search begins where the last match ended, so other text may stand between the parts, but
  // the parts may not overlap and a part listed twice must occur twice.
  size_t at = 0;
  for (const char *part : parts) {
    size_t found = text.find(part, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << part << "\" missing after offset " << at << " in\n"
                                           << text;
    at = found + strlen(part);
  }
  return ::testing::AssertionSuccess();
}

// Compares the three colour fields rather than the raw memory, because an RGB entry also has a
// filler byte that carries no colour.
bool same_colours(const PALETTE a, const PALETTE b) {
  for (int i = 0; i < 256; i++)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  return true;
}

void expect_332_palette(void) {
  PALETTE expected;
  generate_332_palette(expected);
  EXPECT_TRUE(same_colours(expected, game_palette));
}

}  // namespace

TEST_F(Media, StartsAndStopsInEveryDepth) {
  // The masks are full red plus full blue in each pixel format: at 15 bits 31 << 10 | 31 is
  // 0x7C1F, at 16 bits 31 << 11 | 31 is 0xF81F. At 8 bits it is palette index 0.
  struct Case {
    int depth;
    int mask;
  } cases[] = {
      {8, 0}, {15, 0x7C1F}, {16, 0xF81F}, {24, 0xFF00FF}, {32, 0xFF00FF},
  };
  for (const Case &c : cases) {
    // Set before in_child, so that the child begins with this depth.
    VideoMode = static_cast<signed char>(c.depth);
    in_child([&] {
      start();
      EXPECT_EQ(media_started, 1);
      EXPECT_EQ(colour_depth, c.depth);
      EXPECT_EQ(bitmap_color_depth(screen), c.depth);
      EXPECT_EQ(gfx_driver->id, GFX_XWINDOWS);
      EXPECT_EQ(mask_colour, c.mask);
      ASSERT_NE(swapscreen, nullptr);
      EXPECT_EQ(bitmap_color_depth(swapscreen), c.depth);
      EXPECT_EQ(swapscreen->w, 640);
      EXPECT_EQ(swapscreen->h, 480);
      ASSERT_NE(display_bitmap, nullptr);
      EXPECT_TRUE(is_video_bitmap(display_bitmap));
      EXPECT_EQ(display_bitmap->w, 640);
      expect_332_palette();
      EXPECT_EQ(rgb_map, &rgb_table);
      EXPECT_EQ(color_map, &light_table);
      EXPECT_EQ(digi_driver->id, DIGI_NONE);
      EXPECT_TRUE(console.on);
      EXPECT_EQ(console.width, 80);
      EXPECT_EQ(console.last, 59);
      EXPECT_EQ(ilog_hook, CON_Output);
      EXPECT_EQ(clock_running, 1);
      EXPECT_EQ(hook_progress_dots, progress_dots);
      EXPECT_EQ(keyboard_ucallback != nullptr, true) << "modifiers are marked as keys go down";
      EXPECT_EQ(hook_wait_key_ascii, wait_key_ascii) << "compile-error reports wait on the game keyboard";

      // What is drawn on the swap screen reaches the window.
      rectfill(swapscreen, 0, 470, 639, 479, makecol(0, 255, 0));
      Show_Swapscreen();
      // (320,475) lies inside the band drawn at rows 470 to 479, and both bitmaps have the same
      // depth, so the raw pixel values can be compared.
      EXPECT_EQ(getpixel(screen, 320, 475), getpixel(swapscreen, 320, 475));

      media_start(1);  // a second start does nothing
      media_stop();
      EXPECT_EQ(media_started, 0);
      EXPECT_EQ(clock_running, 0);
      EXPECT_FALSE(console.on);
      EXPECT_EQ(ilog_hook, ilog_text);
      EXPECT_EQ(swapscreen, nullptr);
      EXPECT_EQ(display_bitmap, nullptr);
      EXPECT_EQ(gfx_driver, nullptr);
      EXPECT_EQ(keyboard_ucallback, nullptr);
      EXPECT_EQ(hook_wait_key_ascii, nullptr);
      media_stop();  // and a second stop too
    });
    // The child is gone by now, but its log file remains in the test's directory, so the parent
    // can check the order of the start-up steps.
    EXPECT_TRUE(in_order(log(), {"Starting up:\n", "  Keyboard: OK\n", "  Timer: OK\n",
                                 "  Mouse: OK\n", "Ok, starting video\n", "Init Sound: ",
                                 "  Palette\n", "  RGBtab\n", "  Light tab\n", "  Transparency\n",
                                 "  Text mode\n", "  Video Bitmap\n", "  Clearing\n",
                                 "  Swapscreen\n", "  Loading picture\n", "  Start console\n",
                                 "Create console 640,480 at 0,0\n", "  Transblender\n",
                                 "  Locks\n", "Start Animation Clock\n", "  Ok\n",
                                 "Media INIT successful\n"}))
        << "depth " << c.depth;
  }
}

TEST_F(Media, WithoutADisplayTheKeyboardFailsAndTheProgramEnds) {
  // The statement has no exit of its own: status 1 has to come from media_start, and if that
  // returned, the death test would fail.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        plat_allegro_init();
        ilog_start(log_name, prev_name);
        media_start(1);
      },
      ExitedWithCode(1), "");
  std::string text = log();
  EXPECT_TRUE(in_order(text, {"Starting up:\n", "  Keyboard: ", "FAILED\n", "DISPLAY"})) << text;
  // The missing line shows that the start ended at the keyboard and never went on to the video
  // mode.
  EXPECT_EQ(text.find("Ok, starting video"), std::string::npos);
}

TEST_F(Media, StartUpConsoleShowsTextOnTheDisplay) {
  for (int depth : {8, 16, 32}) {
    VideoMode = static_cast<signed char>(depth);
    // A console away from the top edge and shorter than the screen, so that the row computed below
    // depends on both settings.
    loadingpic_console_y = 16;
    loadingpic_console_h = 10;
    in_child([&] {
      start();
      ilog_hook("Console started\n");
      // The newline is stored as a trailing space and moves the text up one line, leaving the
      // bottom line empty.
      EXPECT_EQ(std::string(console.lines[console.last - 1].text), "Console started ");
      EXPECT_EQ(std::string(console.lines[console.last].text), "");
      // The line above the bottom one, on the window: white text on black.
      int row = 16 + 8 * (console.last - 1);
      int white = makecol(255, 255, 255), lit = 0, dark = 0;
      for (int y = row; y < row + 8; y++)
        for (int x = 0; x < 15 * 8; x++) {
          int pixel = getpixel(display_bitmap, x, y);
          EXPECT_EQ(pixel, getpixel(swapscreen, x, y));
          if (pixel == white) lit++;
          else if (pixel == 0) dark++;
        }
      // More than 40 white pixels means that letters were really drawn. The sum, 15 characters of
      // 8x8 or 960 pixels, rules out a third colour.
      EXPECT_GT(lit, 40) << "depth " << depth;
      EXPECT_EQ(lit + dark, 15 * 8 * 8) << "depth " << depth;
      media_stop();
    });
  }
}

TEST_F(Media, F10ScreenshotsTheSwapScreenUnderTheNextFreeNumber) {
  VideoMode = 32;
  notimer = 1;
  in_child([&] {
    start();
    clear_to_color(swapscreen, makecol(0, 0, 255));
    // The last pixel gets a colour of its own, so a picture that is cut short or shifted shows up
    // when the file is loaded.
    putpixel(swapscreen, 639, 479, makecol(255, 0, 0));
    for (int shot = 0; shot < 2; shot++) {
      // simulate_keypress takes the scancode in the high byte and the character in the low one,
      // here 0.
      simulate_keypress(KEY_F10 << 8);
      int scancode = read_scancode();
      ASSERT_EQ(scancode, 56);
      take_screenshot();
    }
    media_stop();
  });
  EXPECT_FALSE(dir.exists("kav00002.bmp"));
  // A fresh child loads the files without opening a window, since SYSTEM_NONE needs no display.
  in_child([&] {
    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    // Without conversion the bitmap keeps the depth of the file, which is why the expected colours
    // are made for bitmap_color_depth(saved).
    set_color_conversion(COLORCONV_NONE);
    for (const char *name : {"kav00000.bmp", "kav00001.bmp"}) {
      PALETTE pal;
      BITMAP *saved = load_bitmap(name, pal);
      ASSERT_NE(saved, nullptr) << name;
      EXPECT_EQ(saved->w, 640);
      EXPECT_EQ(saved->h, 480);
      EXPECT_EQ(getpixel(saved, 0, 0), makecol_depth(bitmap_color_depth(saved), 0, 0, 255)) << name;
      EXPECT_EQ(getpixel(saved, 639, 479), makecol_depth(bitmap_color_depth(saved), 255, 0, 0)) << name;
      destroy_bitmap(saved);
    }
  });
}

TEST_F(Media, TheScreenItselfCanServeAsTheDisplay) {
  // As when the X server gives no video bitmap: the copies reach the screen
  // and the shut-down leaves the screen to the library.
  VideoMode = 16;
  in_child([&] {
    start();
    // The video bitmap is destroyed first, because the next line drops the only pointer to it that
    // media_stop could use.
    destroy_bitmap(display_bitmap);
    display_bitmap = screen;
    rectfill(swapscreen, 10, 10, 20, 20, makecol(255, 255, 0));
    Show_Swapscreen();
    EXPECT_EQ(getpixel(screen, 15, 15), makecol(255, 255, 0));
    media_stop();
    EXPECT_EQ(display_bitmap, nullptr);
    EXPECT_EQ(gfx_driver, nullptr);
  });
}

TEST_F(Media, AnimationClockRaisesTheFlagThatThePollClears) {
  in_child([&] {
    start();
    // Cleared so that only a tick from here on ends the wait, which gives up after 5000 rests of a
    // millisecond; a tick comes about every 29.
    anim_flag.store(0);
    // The clock runs 35 times a second; give it far longer than one tick.
    for (int i = 0; i < 5000 && !anim_flag.load(); i++) rest(1);
    EXPECT_EQ(poll_anim_tick(), 1);
    // With the clock still running, a tick could fall between the store and the poll below and
    // turn the expected 0 into 1.
    remove_int(anim_tick);
    anim_flag.store(0);
    EXPECT_EQ(poll_anim_tick(), 0);
    anim_flag.store(1);
    EXPECT_EQ(poll_anim_tick(), 1);
    EXPECT_EQ(anim_flag.load(), 0);
  });
}

TEST_F(Media, NoTimerMeansNoMouseNoClockButKeysStillWork) {
  notimer = 1;
  in_child([&] {
    start();
    EXPECT_EQ(clock_running, 0);
    EXPECT_EQ(mouse_driver, nullptr);
    simulate_ukeypress('k', KEY_K);
    // The scancode is in the high byte and the character in the low byte, the same layout the
    // library uses.
    EXPECT_EQ(read_key(), (KEY_K << 8) | 'k');
    media_stop();
  });
  std::string text = log();
  EXPECT_TRUE(in_order(text, {"  Keyboard: OK\n", "TIMERS DISABLED BY USER\n", "Ok, starting video\n"}));
  EXPECT_EQ(text.find("  Timer: "), std::string::npos);
  EXPECT_EQ(text.find("Start Animation Clock"), std::string::npos);
}

TEST_F(Media, TheEditorStartsWithoutSoundOrClock) {
  // Sound is allowed here and SetUp has left the timer on, so the missing sound and clock must
  // come from the 0 passed to start.
  nosound = 0;
  in_child([&] {
    start(0);
    EXPECT_EQ(digi_driver->id, DIGI_NONE);
    EXPECT_EQ(clock_running, 0);
    media_stop();
  });
  EXPECT_EQ(log().find("Start Animation Clock"), std::string::npos);
}

TEST_F(Media, LoadingPictureFillsTheSwapScreenAndTheConsoleSitsOverIt) {
  in_child([&] {
    // A red 8-bit PCX through the 3-3-2 palette (index 0xE0 is pure red).
    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    PALETTE pal;
    generate_332_palette(pal);
    // At 64x32 the picture covers (60,5) but not (100,100), the two points read back further down.
    BITMAP *picture = create_bitmap_ex(8, 64, 32);
    clear_to_color(picture, 0xE0);
    ASSERT_EQ(save_bitmap("red.pcx", picture, pal), 0);
    destroy_bitmap(picture);
    allegro_exit();
    // Reached only if the picture was saved; a failed ASSERT above returns early, and end_child
    // then exits with 3.
    exit(0);
  });
  // Set after the first child has written the file; it stays in the shared directory for the
  // second child to load.
  strcpy(loadingpic, "red.pcx");
  loadingpic_console_x = 8;
  loadingpic_console_y = 400;
  loadingpic_console_h = 4;
  VideoMode = 32;
  in_child([&] {
    start();
    EXPECT_EQ(getpixel(swapscreen, 60, 5), makecol(255, 0, 0));
    EXPECT_EQ(getpixel(swapscreen, 100, 100), 0) << "the rest is cleared";
    EXPECT_EQ(getpixel(display_bitmap, 60, 5), makecol(255, 0, 0));
    EXPECT_EQ(console.x, 8);
    EXPECT_EQ(console.y, 400);
    EXPECT_EQ(console.last, 3);
    media_stop();
  });
  EXPECT_TRUE(in_order(log(), {"  Loading picture\n", "  LoadBitmap\n", "  Lets go\n",
                               "  Start console\n"}));
}

TEST_F(Media, FatalStartsSayWhy) {
  struct Case {
    const char *name;
    int video_mode;
    const char *picture;
    const char *stop;
  } cases[] = {
      {"missing picture", 16, "nothere.pcx", "Can't load backing picture 'nothere.pcx'\n"},
      {"picture of no known kind", 16, "red.gif", "Can't load backing picture 'red.gif'\n"},
  };
  // This file exists, so its case fails on the kind of picture and not on a missing file, though
  // the message is the same.
  dir.write("red.gif", "GIF89a");
  for (const Case &c : cases) {
    VideoMode = static_cast<signed char>(c.video_mode);
    if (c.picture)
      strcpy(loadingpic, c.picture);
    else
      loadingpic[0] = '\xFF';
    EXPECT_PANIC(start(), c.stop) << c.name;
  }
  EXPECT_TRUE(in_order(log(), {"  LoadBitmap\n", "  Oh dear\n"})) << "the last picture case";
}

// ESC typed once the video-mode dialog has waited for the mouse a while.
int mouse_reads = 0;
int mouse_then_escape(void) {
  // Comparing with == types the ESC once, on the 20th read, however often the dialog asks
  // afterwards. The 0 returned means that no button is down.
  if (++mouse_reads == 20) simulate_ukeypress(27, KEY_ESC);
  return 0;
}

TEST_F(Media, WithoutAModeTheChooserComesUpAndCancelEnds) {
  struct Case {
    const char *name;
    int video_mode;
  } cases[] = {{"no video mode", -1}, {"no video mode", 0}, {"a depth the library cannot set", 12}};
  for (const Case &c : cases) {
    VideoMode = static_cast<signed char>(c.video_mode);
    // Every case counts its reads from zero, so the ESC comes equally late in each.
    mouse_reads = 0;
    EXPECT_PANIC(
        {
          gui_mouse_b = mouse_then_escape;
          start();
        },
        "Video mode dialog cancelled")
        << c.name;
    EXPECT_TRUE(in_order(log(), {"Ok, starting video\n", "Video mode dialog cancelled"})) << c.name;
  }
}

TEST_F(Media, KeyRingKeepsFourKeysInOrderAndMarksModifiers) {
  notimer = 1;
  in_child([&] {
    start();
    EXPECT_EQ(read_key(), 0) << "never waits";

    // Five keys before the game reads any: the fifth is dropped.
    for (int k : {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E}) simulate_ukeypress('a' + k - KEY_A, k);
    // Each value is checked whole: for KEY_B the character is 'a' + 1, or 'b', below the scancode.
    for (int k : {KEY_A, KEY_B, KEY_C, KEY_D}) EXPECT_EQ(read_key(), (k << 8) | ('a' + k - KEY_A));
    EXPECT_EQ(read_key(), 0);

    // The ring wraps: keys read ahead stay in order across its end.
    simulate_keypress(KEY_F1 << 8);
    simulate_keypress(KEY_F2 << 8);
    // Taking one of the two keys frees a place, so F3 to F5 join F2 and make four waiting keys.
    EXPECT_EQ(read_scancode(), KEY_F1);
    for (int k : {KEY_F3, KEY_F4, KEY_F5}) simulate_keypress(k << 8);
    for (int k : {KEY_F2, KEY_F3, KEY_F4, KEY_F5}) EXPECT_EQ(read_scancode(), k);
    EXPECT_EQ(read_scancode(), 0);

    // 49 is F3, and 177 is 49 + 128: SHIFT, CTRL or ALT adds 128, while NUMLOCK and CAPSLOCK on
    // their own add nothing.
    struct Shift {
      int flags;
      int scancode;
    } shifts[] = {
        {0, 49},
        {KB_SHIFT_FLAG, 177},
        {KB_CTRL_FLAG, 177},
        {KB_ALT_FLAG, 177},
        {KB_SHIFT_FLAG | KB_NUMLOCK_FLAG, 177},
        {KB_NUMLOCK_FLAG | KB_CAPSLOCK_FLAG, 49},
    };
    // The modifiers count as they were when the key went down, not when the
    // game reads it.
    for (const Shift &s : shifts) {
      // Each row is tried both ways: the flags set while the key goes down and cleared before the
      // read, then the reverse, which must give the plain 49.
      key_shifts = s.flags;
      simulate_keypress(KEY_F3 << 8);
      key_shifts = 0;
      EXPECT_EQ(read_scancode(), s.scancode) << "shift flags " << s.flags;
      simulate_keypress(KEY_F3 << 8);
      key_shifts = s.flags;
      EXPECT_EQ(read_scancode(), 49) << "shift flags " << s.flags << " held only while reading";
    }
    key_shifts = KB_SHIFT_FLAG;
    simulate_keypress(KEY_F2 << 8);
    key_shifts = 0;
    // F2 is 48, so with SHIFT it becomes 176 in the high byte, and the character stays 0.
    EXPECT_EQ(read_key(), 176 << 8);

    simulate_ukeypress('q', KEY_Q);
    EXPECT_EQ(wait_key_ascii(), 'q');
    // Typed again because the wait above has used up the first key; this time the other half of
    // the value is wanted.
    simulate_ukeypress('q', KEY_Q);
    EXPECT_EQ(wait_key_scancode(), KEY_Q);

    // No key comes until the wait has polled the music.
    S_PollMusic_hook = [] { simulate_keypress(KEY_ENTER << 8); };
    // Nothing is waiting at this point, so a wait that did not poll would never return.
    EXPECT_EQ(wait_key_scancode(), KEY_ENTER);
    S_PollMusic_hook = nullptr;

    simulate_keypress(KEY_W << 8);
    simulate_keypress(KEY_Y << 8);
    clear_keys();
    EXPECT_EQ(read_key(), 0);

    // Keys already moved into the ring go as well.
    for (int k : {KEY_A, KEY_B, KEY_C}) simulate_keypress(k << 8);
    EXPECT_EQ(read_scancode(), KEY_A);
    clear_keys();
    EXPECT_EQ(read_key(), 0);
    // Equal read and write positions mean an empty ring. The Z typed next shows that the ring
    // still takes keys after being cleared.
    EXPECT_EQ(key_ring_read, key_ring_write);
    simulate_keypress(KEY_Z << 8);
    EXPECT_EQ(read_scancode(), KEY_Z);
    media_stop();
  });
}

TEST_F(Media, ConsoleInputReadsTheLibrarysKeys) {
  notimer = 1;
  in_child([&] {
    start();
    char line[16] = "";
    // All three letters carry the scancode of Y, so getting "yes" back shows that the line is
    // built from the characters. The keys are queued beforehand, ENTER included, so the input
    // finds its end without waiting.
    for (char c : std::string("yes")) simulate_ukeypress(c, KEY_Y);
    simulate_keypress(KEY_ENTER << 8);
    // The limit is 15 for a 16-byte buffer, which leaves room for the terminator.
    EXPECT_EQ(CON_Input(line, 15), 1);
    EXPECT_STREQ(line, "yes");

    // Capitals come with SHIFT held, and so may the ENTER after them.
    line[0] = '\0';
    key_shifts = KB_SHIFT_FLAG;
    for (char c : std::string("OK")) simulate_ukeypress(c, KEY_O);
    simulate_keypress(KEY_ENTER << 8);
    key_shifts = 0;
    EXPECT_EQ(CON_Input(line, 15), 1);
    EXPECT_STREQ(line, "OK");
    media_stop();
  });
}

TEST_F(Media, ScreenshotTakesTheFirstFreeNumber) {
  // With 0 and 2 taken, the first shot must fill the gap at 1 and the second must step over 2 to
  // 3.
  dir.write("kav00000.bmp", "taken");
  dir.write("kav00002.bmp", "taken");
  in_child([&] {
    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    // The devices are not started here, so the test itself provides the palette and the swap
    // screen that the screenshot needs.
    generate_332_palette(game_palette);
    swapscreen = create_bitmap_ex(8, 640, 480);
    clear_to_color(swapscreen, 0xE0);
    putpixel(swapscreen, 639, 479, 0x1C);
    take_screenshot();
    take_screenshot();
    PALETTE pal;
    BITMAP *saved = load_bitmap("kav00001.bmp", pal);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->w, 640);
    EXPECT_EQ(saved->h, 480);
    EXPECT_EQ(getpixel(saved, 0, 0), 0xE0);
    EXPECT_EQ(getpixel(saved, 639, 479), 0x1C);
    EXPECT_TRUE(same_colours(pal, game_palette));
    destroy_bitmap(saved);
    // There is no media_stop in this child to release the bitmap, so it is freed by hand.
    destroy_bitmap(swapscreen);
    swapscreen = nullptr;
  });
  // The old contents must still be there: a used number is skipped, not overwritten.
  EXPECT_EQ(dir.read("kav00000.bmp"), "taken");
  EXPECT_EQ(dir.read("kav00002.bmp"), "taken");
  EXPECT_TRUE(dir.exists("kav00003.bmp"));
  EXPECT_FALSE(dir.exists("kav00004.bmp"));
}

namespace {
std::string dots;
// Keeps the format string as it is and ignores any arguments, which is enough for plain dots.
void catch_dots(const char *format, ...) { dots += format; }
}  // namespace

TEST(ProgressDots, OneDotEveryFewItemsAndNeverMoreThanForty) {
  // The rows fit one dot for every max(items / 40, 1) + 1 items: 79 items give a step of 2 and 39
  // dots, 80 give a step of 3 and 26 dots, and a single item never reaches its step of 2.
  struct Case {
    int items;
    int dots;
    int first_dot;  // the item call that prints the first dot; 0 = none
  } cases[] = {
      {1, 0, 0}, {10, 5, 2}, {79, 39, 2}, {80, 26, 3}, {400, 36, 11}, {100000, 39, 2501},
  };
  // This test runs in the test process itself and not in a child, so the hook has to be put back
  // for the tests after it.
  ILOG_HOOK saved = ilog_hook;
  ilog_hook = catch_dots;
  for (const Case &c : cases) {
    dots.clear();
    // A call with a number announces how many items will come; each call with 0 then stands for
    // one item done.
    progress_dots(c.items);
    EXPECT_EQ(dots, "") << "the count call prints nothing";
    int first = 0;
    for (int i = 1; i <= c.items; i++) {
      progress_dots(0);
      if (!first && !dots.empty()) first = i;
    }
    EXPECT_EQ(dots, std::string(c.dots, '.')) << c.items << " items";
    EXPECT_LE(dots.size(), 40u);
    EXPECT_EQ(first, c.first_dot) << c.items << " items";
  }
  ilog_hook = saved;
}
