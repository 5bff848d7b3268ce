// The video-mode chooser: the driver list's order, the getters, the dialog
// driven with the mouse and keys, and the chooser's loop through a failing
// driver and Cancel.
#include <allegro.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/bevel.h"
#include "kernel/gfxmode.h"
#include "kernel/screen.h"
#include "tests/dialog/dialog_host.h"

using namespace dialog_host;

namespace {

// A driver source of the given names and ids.
struct FakeSource {
  // entries points into drivers, so drivers gets its full size in one step and must not grow
  // afterwards. A copied FakeSource would still point at the elements of the original.
  std::vector<GFX_DRIVER> drivers;
  std::vector<_DRIVER_INFO> entries;
  FakeSource(const std::vector<std::pair<const char *, int>> &list) {
    drivers.resize(list.size());
    for (size_t i = 0; i < list.size(); i++) {
      memset(&drivers[i], 0, sizeof drivers[i]);
      drivers[i].id = list[i].second;
      drivers[i].ascii_name = list[i].first;
    }
    for (size_t i = 0; i < list.size(); i++) entries.push_back({list[i].second, &drivers[i], TRUE});
    // The null driver pointer ends the list, not the id: one case of OrderTable has a driver with
    // id 0, and that one must still be shown.
    entries.push_back({0, nullptr, 0});
  }
};

// Reads back the list that the last build_driver_list call left, through the list-box getter:
// index -1 returns null and stores the count, and an index from 0 up returns the text of that row.
std::vector<std::string> shown_names(void) {
  // If the getter stored no count, -7 would keep the loop from running, and the empty result would
  // match no expected list, since Autodetect is in all of them.
  int count = -7;
  EXPECT_EQ(driver_list_getter(-1, &count), nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) names.push_back(driver_list_getter(i, nullptr));
  return names;
}

constexpr int VBE1 = AL_ID('V', 'B', 'E', '1'), VBAF = AL_ID('V', 'B', 'A', 'F'), VGA = AL_ID('V', 'G', 'A', ' '),
              MODX = AL_ID('M', 'O', 'D', 'X'), OTHER = AL_ID('O', 'T', 'H', 'R');

// A plain byte comparison would fail the second case: 'D' (68) and 'X' (88) come before 'd' (100),
// so "dga 2.0" would end up last. In the last case the id decides first, and only the two drivers
// whose ids have no rank, alpha and zeta, are ordered by name.
TEST(DriverList, OrderTable) {
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, int>> source;
    std::vector<std::string> shown;
  } cases[] = {
      {"no drivers", {}, {"Autodetect"}},
      {"names without regard to case",
       {{"X11 window", 1}, {"dga 2.0", 2}, {"X11 fullscreen", 3}, {"DGA 2.0 soft", 4}},
       {"Autodetect", "dga 2.0", "DGA 2.0 soft", "X11 fullscreen", "X11 window"}},
      {"upper and lower case", {{"b", 1}, {"A", 2}, {"c", 3}}, {"Autodetect", "A", "b", "c"}},
      {"preferred drivers first, in their order",
       {{"Mode-X", MODX}, {"zeta", OTHER}, {"VGA", VGA}, {"VESA 1.x", VBE1}, {"alpha", OTHER + 1},
        {"VBE/AF", VBAF}, {"id zero", 0}},
       {"Autodetect", "id zero", "VESA 1.x", "VBE/AF", "VGA", "Mode-X", "alpha", "zeta"}},
  };
  for (const Case &c : cases) {
    FakeSource source(c.source);
    EXPECT_EQ(build_driver_list(source.entries.data()), static_cast<int>(c.shown.size())) << c.name;
    EXPECT_EQ(shown_names(), c.shown) << c.name;
  }
}

TEST(DriverList, AtMostTheListsRoom) {
  // With the Autodetect row these would make 401 rows. The equal names and ids also give the
  // ordering nothing but ties.
  std::vector<std::pair<const char *, int>> many(400, {"same", 5});
  FakeSource source(many);
  EXPECT_EQ(build_driver_list(source.entries.data()), GFX_SHOWN_MAX);
  EXPECT_EQ(shown_names().front(), "Autodetect");
}

TEST(DriverList, DepthGetter) {
  int size = 0;
  EXPECT_EQ(depth_list_getter(-1, &size), nullptr);
  EXPECT_EQ(size, 5);
  // The count pointer may be null even when the index is -1.
  EXPECT_EQ(depth_list_getter(-1, nullptr), nullptr);
  const char *labels[] = {"8 bpp", "15 bpp", "16 bpp", "24 bpp", "32 bpp"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(depth_list_getter(i, nullptr), labels[i]);
  EXPECT_EQ(gfx_depth_bits[4], 32);
}

class ModeDialog : public DialogScreen {
 protected:
  DIALOG *d = gfx_mode_objects;

  // The base goes first because centring needs the screen size of the running library. The centred
  // positions are needed before a test calls choose, which computes its clicks from d.
  void SetUp() override {
    DialogScreen::SetUp();
    // Where the dialog will stand: centring twice moves nothing.
    centre_dialog(d);
  }

  // Aims 4 pixels into the row, below a 2 pixel border. With an 8 pixel font, row 2 starts at
  // list.y + 18 and is clicked at list.y + 22.
  static int row_y(const DIALOG &list, int row) { return list.y + 2 + row * text_height(font) + 4; }
  // Arrival, press and release last three button reads each, so the dialog sees the pointer in
  // place before the button goes down and sees it let go before the next click moves away.
  static std::vector<MouseStep> click(int x, int y) { return {{x, y, 0, 3}, {x, y, 1, 3}, {x, y, 0, 3}}; }
  static std::vector<MouseStep> then(std::vector<MouseStep> a, const std::vector<MouseStep> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // The row of a driver in the list the dialog shows, -1 when there is none.
  static int driver_row(const char *name) {
    // The list is shared and the DriverList tests leave fake names in it, so it is built again
    // from the library's own drivers. Row 0 is Autodetect, which is why callers take a row above 0
    // as found.
    build_driver_list(gfx_driver_source());
    std::vector<std::string> names = shown_names();
    for (size_t i = 0; i < names.size(); i++)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
  std::vector<MouseStep> choose(int driver, int depth_row) {
    DIALOG &ok = d[GFX_DLG_OK];
    return then(then(click(d[GFX_DLG_DRIVERS].x + 40, row_y(d[GFX_DLG_DRIVERS], driver)),
                     click(d[GFX_DLG_DEPTHS].x + 40, row_y(d[GFX_DLG_DEPTHS], depth_row))),
                click(ok.x + ok.w / 2, ok.y + ok.h / 2));
  }
};

TEST_F(ModeDialog, ChoosesWithTheMouseAndKeepsTheChoice) {
  int window = driver_row("X11 window");
  ASSERT_GT(window, 0);
  use_depth(16);
  EXPECT_EQ(d[GFX_DLG_WINDOW].x, 8) << "centred on the 320x200 screen";
  EXPECT_EQ(d[GFX_DLG_WINDOW].y, 21);

  int card = -5, depth = 24;
  bool depth_row_shown = false;
  // The callback runs at the dialog's first button read, before the script's click on depth row 0.
  // Depth 24 is the fourth label, so d1 must be 3 at that moment.
  play({{d, choose(window, 0), {}, [&] { depth_row_shown = d[GFX_DLG_DEPTHS].d1 == 3; }}});
  EXPECT_EQ(gfx_mode_dialog(&card, &depth), -1);
  EXPECT_TRUE(depth_row_shown) << "the depth given is selected";
  EXPECT_EQ(card, GFX_XWINDOWS);
  EXPECT_EQ(depth, 8);

  // The dialog as drawn: the window, the driver list's frame and its first
  // row, "Autodetect" (below the list's white outline, drawn over its top).
  EXPECT_EQ(getpixel(snapshot, 8, 21), scheme(1));
  EXPECT_EQ(getpixel(snapshot, 8 + 304, 21 + 166), scheme(4));
  EXPECT_EQ(getpixel(snapshot, d[GFX_DLG_DRIVERS].x, d[GFX_DLG_DRIVERS].y), scheme(3));
  BITMAP *copy = create_bitmap(snapshot->w, snapshot->h);
  blit(snapshot, copy, 0, 0, 0, 0, copy->w, copy->h);
  // Draws what should already be there onto a copy: if the dialog drew the same text and outline,
  // nothing changes and the rows compare equal. The text goes first because the outline covers its
  // top row.
  textout_ex(copy, font, "Autodetect", d[GFX_DLG_DRIVERS].x + 10, d[GFX_DLG_DRIVERS].y + 2, scheme(5), -1);
  hline(copy, d[GFX_DLG_DRIVERS].x + 2, d[GFX_DLG_DRIVERS].y + 2, d[GFX_DLG_DRIVERS].x + 150, scheme(9));
  for (int y = 0; y < copy->h; y++) ASSERT_EQ(memcmp(copy->line[y], snapshot->line[y], row_bytes(copy)), 0) << y;
  destroy_bitmap(copy);

  // Shown again: the driver stays chosen, the depth follows the argument;
  // ESC is Cancel.
  depth = 32;
  int driver_kept = -1;
  play({{d, {}, {press_key(KEY_ESC, 27)}, [&] { driver_kept = d[GFX_DLG_DRIVERS].d1; }}});
  EXPECT_EQ(gfx_mode_dialog(&card, &depth), 0);
  EXPECT_EQ(driver_kept, window);
  EXPECT_EQ(card, GFX_XWINDOWS);
  EXPECT_EQ(depth, 32);

  // A depth the list does not have leaves the selection as it was.
  depth = 12;
  DIALOG &cancel = d[GFX_DLG_CANCEL];
  play({{d, click(cancel.x + 5, cancel.y + 5), {}, nullptr}});
  EXPECT_EQ(gfx_mode_dialog(&card, &depth), 0);
  // The 12 passed in is replaced by the row still selected from the run before, row 4 or 32 bpp,
  // so the depth is written back even on Cancel.
  EXPECT_EQ(depth, 32);

  // Autodetect is card 0.
  play({{d, choose(0, 2), {}, nullptr}});
  EXPECT_EQ(gfx_mode_dialog(&card, &depth), -1);
  EXPECT_EQ(card, 0);
  EXPECT_EQ(depth, 16);
}

class Chooser : public ModeDialog {
 protected:
  void SetUp() override {
    ModeDialog::SetUp();
    release();  // the chooser draws on the library's screen
  }
  // The base sets the colour depth back to 32 first, so that the 320x200 window opened next has
  // that depth again for the tests that follow.
  void TearDown() override {
    ModeDialog::TearDown();
    set_gfx_mode(GFX_XWINDOWS, 320, 200, 0, 0);
  }
};

TEST_F(Chooser, AFailingDriverBringsTheAlertAndTheDialogAgain) {
  int window = driver_row("X11 window"), dga = driver_row("DGA 2.0");
  ASSERT_GT(window, 0);
  if (dga < 0) GTEST_SKIP() << "no driver here that fails in a virtual display";
  int kept_driver = -1, kept_depth = -1;
  std::string alert_line;
  // The scenes must come up in this order: the failing choice, the alert, the dialog again. The
  // alert is the library's own dialog, so its scene has no table to name. The last callback notes
  // the selected rows before its clicks change them.
  play({
      {d, choose(dga, 4), {}, nullptr},
      {nullptr, {}, {press_key(KEY_C, 'c')}, [&] { alert_line = static_cast<const char *>(active_dialog[0].dp); }},
      {d, choose(window, 2), {}, [&] {
         kept_driver = d[GFX_DLG_DRIVERS].d1;
         kept_depth = d[GFX_DLG_DEPTHS].d1;
       }},
  });
  EXPECT_EQ(choose_gfx_mode(), 0);
  EXPECT_TRUE(scenes.empty()) << "every dialog came up";
  EXPECT_EQ(alert_line, "Cannot set graphics mode");
  EXPECT_EQ(kept_driver, dga) << "the choice that failed is offered again";
  EXPECT_EQ(kept_depth, 4);
  EXPECT_EQ(colour_depth, 16);
  EXPECT_EQ(bitmap_color_depth(screen), 16);
  EXPECT_EQ(SCREEN_W, 640);
  EXPECT_EQ(SCREEN_H, 480);
  EXPECT_EQ(gfx_driver->id, GFX_XWINDOWS);
}

TEST_F(Chooser, CancelEndsTheProgramWithALogLine) {
  // This style starts the test program afresh for the child instead of only forking a process that
  // already has the library's threads and a display connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto cancel = [&] {
    // EXPECT_EXIT matches only what the child writes to stderr, so stdout is sent there too.
    dup2(2, 1);
    play({{d, {}, {press_key(KEY_ESC, 27)}, nullptr}});
    choose_gfx_mode();
  };
  EXPECT_EXIT(cancel(), testing::ExitedWithCode(1), "Video mode dialog cancelled");
}

}  // namespace
