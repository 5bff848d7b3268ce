// The modal dialogs with scripted keys, each typed after the dialog's
// opening flush: the list chooser's type-ahead and paging, names and texts,
// numbers in and out of range, the questions, and the screen each leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/gui/igui.h"
#include "tests/editor/editor_world.h"

namespace {

// A key code holds the scancode in the upper bits and the character in the low byte, the same
// layout key_code builds, so these four carry both halves.
constexpr int ENTER = (KEY_ENTER << 8) | 13;
constexpr int ESC = (KEY_ESC << 8) | 27;
constexpr int TAB = (KEY_TAB << 8) | 9;
constexpr int BACKSPACE = (KEY_BACKSPACE << 8) | 8;

// The character byte is left 0, so an arrow or paging key can be told only by its scancode; ch
// does the reverse and leaves the scancode 0.
int nav(int scancode) { return scancode << 8; }
int ch(char c) { return c; }

// Each test starts from a known picture on swapscreen and a fresh script. TearDown then compares
// the whole screen with the copy in before, so every test also checks that its dialogs put back
// what they covered.
class Dialogs : public testing::Test {
 protected:
  BITMAP *before = nullptr;

  void SetUp() override {
    start_editor_allegro();
    install_script();
    gui_init(128);
    clear_to_color(swapscreen, 77);
    // The rectangle breaks up the plain background, so a dialog that merely filled its area with
    // colour 77 would be noticed. The box size test reads its background pixels outside this
    // rectangle.
    rectfill(swapscreen, 100, 100, 300, 200, 5);
    before = create_bitmap(640, 480);
    blit(swapscreen, before, 0, 0, 0, 0, 640, 480);
  }
  void TearDown() override {
    int differing = 0;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) differing += getpixel(swapscreen, x, y) != getpixel(before, x, y);
    EXPECT_EQ(differing, 0) << "the dialog left a trace on the screen";
    EXPECT_FALSE(script().ran_dry) << "a dialog waited for a key the script never sent";
    destroy_bitmap(before);
    // The script's functions would otherwise stay installed after the test.
    gui_input = gui_input_devices;
  }

  // Keys typed one millisecond apart, after the dialog's opening flush; a
  // key already waiting when the dialog opens is swept away by it.
  void type(const std::vector<int> &keys) {
    // This key is due at once, while the real ones start one millisecond later. If the opening
    // flush were missing, the '!' would be read as the first key and spoil the expected result.
    script_key(script().now, ch('!'));
    long at = script().now + 1;
    for (int k : keys) script_key(at++, k);
  }
};

// The order matters: the expected results count positions from APPLE at 0 to WELL at 11. DOOR and
// DOORMAT share a beginning, so completing D must pick the earlier one.
std::vector<std::string> names = {"APPLE", "BARREL", "CHAIR", "DOOR", "DOORMAT", "GATE",
                                  "HOUSE", "LAMP",   "ROOF",  "SIGN", "TABLE",   "WELL"};

// The buffer carries the preset in and the choice out. The chooser takes the index of the last
// entry, not the count, so 12 names are passed as 11.
std::string choose(const std::string &preset) {
  std::vector<char *> list;
  // The list holds pointers into the strings of names, which must therefore not be changed while
  // the dialog runs.
  for (std::string &n : names) list.push_back(n.data());
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%s", preset.c_str());
  choose_from_list(-1, -1, "Pick one:", static_cast<int>(list.size()) - 1, list.data(), 5, buffer);
  return buffer;
}

TEST_F(Dialogs, ListChooserTypesAheadAndAcceptsOnlyAName) {
  // Paging moves five positions: LAMP at 7 goes up to CHAIR at 2, and BARREL at 1 down to HOUSE at
  // 6. From ROOF at 8 the target would be 13, past the last index 11, so the selection stays.
  struct Case {
    const char *what;
    const char *preset;
    std::vector<int> keys;
    const char *result;
  } cases[] = {
      {"d becomes D, ENTER refused, TAB completes", "", {ch('d'), ENTER, TAB, ENTER}, "DOOR"},
      {"typing replaces the preset", "GATE", {ch('r'), ch('o'), ch('o'), ch('f'), ENTER}, "ROOF"},
      {"the case of the entry is returned", "", {ch('w'), ch('E'), ch('l'), ch('l'), ENTER}, "WELL"},
      {"ESC gives an empty text", "GATE", {ch('s'), ESC}, ""},
      {"down from the preset", "GATE", {nav(KEY_DOWN), ENTER}, "HOUSE"},
      {"up from the preset", "GATE", {nav(KEY_UP), ENTER}, "DOORMAT"},
      {"up on the first entry stays", "APPLE", {nav(KEY_UP), ENTER}, "APPLE"},
      {"down on the last entry stays", "WELL", {nav(KEY_DOWN), ENTER}, "WELL"},
      {"page up by five rows", "LAMP", {nav(KEY_PGUP), ENTER}, "CHAIR"},
      {"page up with five or fewer before goes to the first", "GATE", {nav(KEY_PGUP), ENTER}, "APPLE"},
      {"page up on the first does nothing", "APPLE", {nav(KEY_PGUP), ENTER}, "APPLE"},
      {"page down by five rows", "BARREL", {nav(KEY_PGDN), ENTER}, "HOUSE"},
      {"page down near the end does nothing", "ROOF", {nav(KEY_PGDN), ENTER}, "ROOF"},
      {"end and home", "GATE", {nav(KEY_END), nav(KEY_HOME), ENTER}, "APPLE"},
      {"backspace then complete", "", {ch('t'), ch('x'), BACKSPACE, TAB, ENTER}, "TABLE"},
      {"past the last name the last entry is shown", "", {ch('z'), TAB, ENTER}, "WELL"},
  };
  for (const Case &c : cases) {
    // The keys must be scripted before the call, since the dialog returns only after reading them.
    // Their times count from the current scripted time, which runs on from case to case.
    type(c.keys);
    EXPECT_EQ(choose(c.preset), c.result) << c.what;
  }
}

TEST_F(Dialogs, AnEmptyListAlertsAndGivesAnEmptyText) {
  // One key dismisses the alert.
  type({ch(' ')});
  char buffer[16] = "KEPT";
  // A last index of -1 means no entries. The buffer starts as KEPT so that its clearing can be
  // seen.
  choose_from_list(-1, -1, "Pick one:", -1, nullptr, 5, buffer);
  EXPECT_STREQ(buffer, "");
}

TEST_F(Dialogs, NamesAreUpperCaseWithUnderscoresTextsStayAsTyped) {
  char name[32] = "OLD";
  type({ch('b'), ch('i'), ch('g'), ch(' '), ch('d'), ch('o'), ch('o'), ch('r'), ENTER});
  input_name(-1, -1, "Name:", sizeof name, name);
  EXPECT_STREQ(name, "BIG_DOOR");

  char text[32] = "old";
  type({ch('b'), ch('i'), ch('g'), ch(' '), ch('d'), ch('o'), ch('o'), ch('r'), ENTER});
  input_text(-1, -1, "Text:", sizeof text, text);
  EXPECT_STREQ(text, "big door");

  char kept[32] = "KEEP ME";
  // Cancelling leaves the buffer untouched here, whereas the list chooser empties it.
  type({ch('x'), ch('y'), ESC});
  input_text(-1, -1, "Text:", sizeof kept, kept);
  EXPECT_STREQ(kept, "KEEP ME");

  char edited[32] = "ABC";
  // ABC loses its C and gains a D; a letter typed first would have replaced the whole preset.
  type({BACKSPACE, ch('d'), ENTER});
  input_name(-1, -1, "Name:", sizeof edited, edited);
  EXPECT_STREQ(edited, "ABD") << "BACKSPACE first keeps the preset";
}

TEST_F(Dialogs, TextsStopAtTheirSizeAndLongOnesStillEdit) {
  // The size counts the terminating zero, so five bytes hold four letters and the typed e and f
  // are dropped.
  char small[5] = "";
  type({ch('a'), ch('b'), ch('c'), ch('d'), ch('e'), ch('f'), ENTER});
  input_name(-1, -1, "Name:", sizeof small, small);
  EXPECT_STREQ(small, "ABCD");

  char big[128] = "";
  std::vector<int> keys;
  // Ninety letters run through the alphabet repeatedly. BACKSPACE removes one, leaving 89, and the
  // last, at index 88, is 'a' + 10, a k.
  for (int i = 0; i < 90; i++) keys.push_back(ch(static_cast<char>('a' + i % 26)));
  keys.push_back(BACKSPACE);
  keys.push_back(ENTER);
  type(keys);
  input_text(-1, -1, "Text:", sizeof big, big);
  EXPECT_EQ(strlen(big), 89u);
  EXPECT_EQ(big[88], 'a' + 88 % 26);

  // A text longer than the limit (a long description read from the file)
  // comes back whole when the edit is cancelled.
  const char whole[] = "a description longer than the limit";
  for (bool as_name : {false, true}) {
    // The buffer is larger than the limit of 11 passed below, and is filled afresh for each
    // function.
    char longer[64];
    strcpy(longer, whole);
    type({ch('x'), ESC});
    (as_name ? input_name : input_text)(-1, -1, "Text:", 11, longer);
    EXPECT_STREQ(longer, whole) << (as_name ? "input_name" : "input_text");
  }
}

TEST_F(Dialogs, NumbersOutOfRangeAreRefusedUntilMended) {
  // A refused ENTER leaves the entry open: 300 exceeds 255, BACKSPACE makes it 30, and the next
  // ENTER is accepted. In the long case the ninth digit gives 214748364; a further 8 or 9 would
  // overflow an int, so the remaining digits are ignored.
  struct Case {
    const char *what;
    int minimum, maximum, value;
    std::vector<int> keys;
    int result;
  } cases[] = {
      {"300 is refused, 30 taken", 0, 255, 7, {ch('3'), ch('0'), ch('0'), ENTER, BACKSPACE, ENTER}, 30},
      {"minus then five", -10, 10, 0, {ch('-'), ch('5'), ENTER}, -5},
      {"ESC gives the value back", 0, 255, 42, {ch('9'), ESC}, 42},
      {"TAB keeps the value for ENTER", 0, 255, 0, {ch('7'), TAB, ENTER}, 7},
      {"after TAB a digit starts a new number", 0, 255, 0, {ch('7'), TAB, ch('8'), ENTER}, 8},
      {"an arrow ends a pass too", 0, 255, 0, {ch('6'), nav(KEY_UP), ENTER}, 6},
      {"backspace on 0 drops the minus", -10, 10, 0, {ch('-'), BACKSPACE, ch('4'), ENTER}, 4},
      {"no digit is added past 214748363", 0, 2147483647, 0,
       {ch('2'), ch('1'), ch('4'), ch('7'), ch('4'), ch('8'), ch('3'), ch('6'), ch('4'), ch('7'), ch('9'), ENTER},
       214748364},
      {"ENTER on the preset", 0, 255, 12, {ENTER}, 12},
  };
  for (const Case &c : cases) {
    type(c.keys);
    EXPECT_EQ(input_number(-1, -1, c.minimum, c.maximum, c.value), c.result) << c.what;
  }
}

TEST_F(Dialogs, ConfirmIsYesOnlyForY) {
  // The last case sends code 19 before the y and still expects 1, so that code must not count as a
  // no, unlike n and ENTER.
  struct Case {
    std::vector<int> keys;
    int answer;
  } cases[] = {{{ch('y')}, 1}, {{ch('Y')}, 1}, {{ch('n')}, 0}, {{ENTER}, 0}, {{19, ch('y')}, 1}};
  for (const Case &c : cases) {
    type(c.keys);
    EXPECT_EQ(confirm(-1, -1, "Sure?", nullptr), c.answer);
  }
  type({ch('y')});
  EXPECT_EQ(confirm(10, 10, "Sure?", "A second line"), 1);
}

TEST_F(Dialogs, AlertIsZeroOnlyForEsc) {
  type({ESC});
  EXPECT_EQ(alert(-1, -1, "Note", nullptr), 0);
  type({ch('x')});
  EXPECT_EQ(alert(-1, -1, "Note", "more"), 1);
}

// It stands outside the test so that the lambda given to gui_input.rest can reach it without a
// capture.
BITMAP *seen = nullptr;  // the screen as the dialog waited for its first key

TEST_F(Dialogs, QuestionBoxesGrowByTenPixelsForASecondLine) {
  seen = create_bitmap(640, 480);
  // Replaces the scripted rest to copy the screen while no key is waiting, each copy overwriting
  // the one before. It must still advance the time, or the scripted n would never fall due.
  gui_input.rest = [](int ms) {
    if (script().now == 0 || script().keys.empty()) blit(swapscreen, seen, 0, 0, 0, 0, 640, 480);
    script().now += ms;
  };
  // 8 * 46 + 22 = 390 wide; 43 high, 53 with a second line.
  struct Case {
    const char *second;
    int bottom;
  } cases[] = {{nullptr, 43}, {"second line", 53}};
  for (const Case &c : cases) {
    type({ch('n')});
    confirm(0, 0, "Sure?", c.second);
    // With the box at 0, 0 its right edge is column 390 and its bottom edge row 43 or 53. Testing
    // the edge and the pixel just beyond it catches a box too large as well as one too small.
    EXPECT_EQ(getpixel(seen, 390, 10), col_dark_grey);
    EXPECT_EQ(getpixel(seen, 391, 10), 77);
    EXPECT_EQ(getpixel(seen, 200, c.bottom), col_dark_grey);
    EXPECT_EQ(getpixel(seen, 200, c.bottom + 1), 77);
  }
  destroy_bitmap(seen);
}

}  // namespace
