// The widget toolkit under a scripted input source: hit tests on the edges
// with the pointer's offset, the action of each button, toggles, hotkeys in
// slot order, hot areas, the release time-out, and the menu bar's tabs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/gui/draw.h"
#include "editor/gui/igui.h"
#include "tests/editor/editor_world.h"

namespace {

std::vector<std::string> calls;
int toggle_value = 0;
int seen_by_action = -1;

class Toolkit : public testing::Test {
 protected:
  void SetUp() override {
    start_editor_allegro();
    install_script();
    gui_init(128);
    gui_clear();
    gui_running = 1;
    current_page = 0;
    calls.clear();
    toggle_value = 0;
  }
  void TearDown() override {
    gui_input = gui_input_devices;
    gui_clear();
  }

  // Presses the buttons at (x, y) on the screen and lets go 100 ms later,
  // then polls once.
  void click(int x, int y, int buttons = 1) {
    long now = script().now;
    script_mouse(now, x, y, buttons);
    script_mouse(now + 100, x, y, 0);
    gui_poll();
    if (script().now < now + 100) script().now = now + 100;
  }
};

TEST_F(Toolkit, HitsIncludeBothEdgesAndThePointerOffset) {
  // "Go" is 8 * 2 + 8 = 24 wide and 24 high: 100..124 on both axes; the
  // pointer's hot spot is the mouse position less 4.
  add_push_button(100, 100, "Go", [] { calls.push_back("go"); }, nullptr, nullptr);
  struct Case {
    int x, y;
    bool hit;
  } cases[] = {{104, 104, true},  {128, 128, true},  {103, 110, false}, {110, 103, false},
               {129, 110, false}, {110, 129, false}, {116, 116, true},  {100, 100, false}};
  for (const Case &c : cases) {
    calls.clear();
    click(c.x, c.y);
    EXPECT_EQ(calls.size(), c.hit ? 1u : 0u) << c.x << "," << c.y;
    EXPECT_EQ(widgets[0].state, WIDGET_RAISED);
  }
}

TEST_F(Toolkit, EachButtonCallsItsOwnAction) {
  add_push_button(10, 10, "All", [] { calls.push_back("left"); }, [] { calls.push_back("both"); },
                  [] { calls.push_back("right"); });
  int left_only = add_push_button(10, 50, "Left", [] { calls.push_back("only"); }, nullptr, nullptr);
  click(20, 20, 1);
  click(20, 20, 2);
  click(20, 20, 3);
  click(20, 60, 2);  // no right action: nothing, and the button stays raised
  EXPECT_EQ(calls, (std::vector<std::string>{"left", "right", "both"}));
  EXPECT_EQ(widgets[left_only].state, WIDGET_RAISED);
}

TEST_F(Toolkit, TheActionRunsAfterTheRelease) {
  add_push_button(10, 10, "Wait", [] { calls.push_back(std::to_string(script().now)); }, nullptr, nullptr);
  click(20, 20);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_GE(std::stol(calls[0]), 100);
}

TEST_F(Toolkit, ToggleFlipsItsTargetBeforeItsActionAndShowsTheAlternateCaption) {
  int t = add_toggle(10, 10, "Off", [] { seen_by_action = toggle_value; }, nullptr, nullptr, &toggle_value);
  set_widget_alt_text(t, "On ");
  int plain = add_toggle(10, 50, "Flag", nullptr, nullptr, nullptr, &toggle_value);
  seen_by_action = -1;
  click(20, 20);
  EXPECT_EQ(toggle_value, 1);
  EXPECT_EQ(seen_by_action, 1);
  // White caption pixels of "On " differ from those of "Off"; compare with a
  // fresh drawing of each.
  BITMAP *shown = create_bitmap(40, 24);
  blit(swapscreen, shown, 10, 10, 0, 0, 40, 24);
  toggle_value = 0;
  draw_button(t);
  BITMAP *off = create_bitmap(40, 24);
  blit(swapscreen, off, 10, 10, 0, 0, 40, 24);
  int differing = 0;
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 40; x++) differing += getpixel(shown, x, y) != getpixel(off, x, y);
  EXPECT_GT(differing, 0);
  destroy_bitmap(shown);
  destroy_bitmap(off);
  // A toggle without any action still flips.
  click(20, 60);
  EXPECT_EQ(toggle_value, 1);
  EXPECT_EQ(widgets[plain].state, WIDGET_HIDDEN);
  // One with an action ignores a button it has no action for: flipped
  // without its action, it would show what the page does not keep.
  toggle_value = 0;
  seen_by_action = -1;
  click(20, 20, 2);
  EXPECT_EQ(toggle_value, 0);
  EXPECT_EQ(seen_by_action, -1);
}

TEST_F(Toolkit, HotkeysRunInSlotOrderAndSeeARebuiltTable) {
  add_hotkey(KEY_A, [] { calls.push_back("first"); });
  add_hotkey(KEY_A, [] { calls.push_back("second"); });
  add_hotkey(KEY_B, [] { calls.push_back("other"); });
  script_key(0, key_code(KEY_A, 'a'));
  gui_poll();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

  // An action that rebuilds the page: the later slots hold the new page's.
  gui_clear();
  add_hotkey(KEY_A, [] {
    calls.push_back("rebuild");
    gui_clear();
    add_hotkey(KEY_C, [] { calls.push_back("new c"); });
    add_hotkey(KEY_A, [] { calls.push_back("new a"); });
  });
  add_hotkey(KEY_A, [] { calls.push_back("old second"); });
  calls.clear();
  script_key(script().now, key_code(KEY_A, 'a'));
  gui_poll();
  EXPECT_EQ(calls, (std::vector<std::string>{"rebuild", "new a"}));
}

TEST_F(Toolkit, HotAreaActsOnEveryPollWithoutWaiting) {
  add_hot_area(200, 200, 50, 50, [] { calls.push_back("area"); }, nullptr, nullptr);
  script_mouse(0, 230, 230, 1);
  long before = script().now;
  for (int i = 0; i < 3; i++) gui_poll();
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(script().now, before);
}

TEST_F(Toolkit, AButtonHeldTooLongTimesOutAndStillActs) {
  add_push_button(10, 10, "Hold", [] { calls.push_back("held"); }, nullptr, nullptr);
  script_mouse(script().now, 20, 20, 1);
  testing::internal::CaptureStdout();
  gui_poll();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "KAV GUI: Timed out waiting for mouse to respond (gui/igui line 515)\nMouse says 1\n");
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(script().now, 254 * 50);
}

TEST_F(Toolkit, OneClickActsOnTheTopWidgetOnly) {
  // The second overlaps the first; the page that the first builds would be
  // under the pointer too.
  add_push_button(10, 10, "Under", [] { calls.push_back("under"); }, nullptr, nullptr);
  add_push_button(20, 10, "Over", [] { calls.push_back("over"); }, nullptr, nullptr);
  click(30, 20);
  EXPECT_EQ(calls, (std::vector<std::string>{"over"}));
}

TEST_F(Toolkit, ATabClickBuildsItsPageWithTheTabPressed) {
  current_page = 0;
  about_page();
  EXPECT_EQ(current_page, DRAVIK_PAGE_ABOUT);
  EXPECT_EQ(widgets[0].state, WIDGET_PRESSED);
  gui_poll();
  EXPECT_EQ(widgets[10].state, WIDGET_RAISED) << "the Quit button is not the About page's tab";
  EXPECT_EQ(widgets[10].kind, WIDGET_PUSH_BUTTON);

  click(4 + 4 + 10, 4 + 4 + 10);  // the Sprites tab
  EXPECT_EQ(current_page, 1);
  EXPECT_EQ(widgets[1].state, WIDGET_PRESSED);
  for (int i = 2; i <= 9; i++) EXPECT_EQ(widgets[i].state, WIDGET_IDLE_TAB) << i;
  EXPECT_EQ(widgets[0].state, WIDGET_IDLE_TAB);

  // The tab of the page shown does nothing; its digit neither.
  int tabs_before = widgets[1].state;
  click(4 + 4 + 10, 4 + 4 + 10);
  script_key(script().now, key_code(KEY_1, '1'));
  gui_poll();
  EXPECT_EQ(current_page, 1);
  EXPECT_EQ(widgets[1].state, tabs_before);

  // Digits reach every page; 0 is the About page.
  script_key(script().now, key_code(KEY_9, '9'));
  gui_poll();
  EXPECT_EQ(current_page, 9);
  script_key(script().now, key_code(KEY_0, '0'));
  gui_poll();
  EXPECT_EQ(current_page, DRAVIK_PAGE_ABOUT);
}

TEST_F(Toolkit, NeighbouringTabsDoNotOverlap) {
  build_menu_bar();
  for (int a = 0; a <= 10; a++)
    for (int b = a + 1; b <= 10; b++) {
      const WIDGET &p = widgets[a], &q = widgets[b];
      bool overlap = p.x <= q.right && q.x <= p.right;
      EXPECT_FALSE(overlap) << p.text << " and " << q.text;
    }
  // A click on the Light tab's right edge opens the Light page.
  current_page = 0;
  click(widgets[9].right + 4, 20);
  EXPECT_EQ(current_page, 9);
}

TEST_F(Toolkit, EscAsksBeforeQuitting) {
  build_menu_bar();
  BITMAP *before = create_bitmap(640, 480);
  blit(swapscreen, before, 0, 0, 0, 0, 640, 480);
  // A "y" typed before the question is swept away; the answer comes after.
  long now = script().now;
  script_key(now, key_code(KEY_ESC, 27));
  script_key(now, key_code(KEY_Y, 'y'));
  script_key(now + 20, key_code(KEY_N, 'n'));
  gui_poll();
  EXPECT_EQ(gui_running, 1);
  int differing = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) differing += getpixel(swapscreen, x, y) != getpixel(before, x, y);
  EXPECT_EQ(differing, 0) << "the question left its box on the page";
  destroy_bitmap(before);

  now = script().now;
  script_key(now, key_code(KEY_ESC, 27));
  script_key(now + 20, key_code(KEY_Y, 'Y'));
  gui_poll();
  EXPECT_EQ(gui_running, 0);
}

TEST_F(Toolkit, ClearFreesEveryWidgetAndHotkey) {
  add_push_button(10, 10, "A", [] { calls.push_back("a"); }, nullptr, nullptr);
  add_hotkey(KEY_Z, [] { calls.push_back("z"); });
  gui_clear();
  EXPECT_EQ(find_free_widget(), 0);
  EXPECT_EQ(widgets_rebuilt, 1);
  click(14, 14);
  script_key(script().now, key_code(KEY_Z, 'z'));
  gui_poll();
  EXPECT_TRUE(calls.empty());
}

}  // namespace
