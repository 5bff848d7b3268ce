// The bevel look on memory screens of 8, 16 and 32 bits: boxes pixel by
// pixel, lists with and without a scroll bar, buttons, edit boxes, the alert
// and dragging a popped-up dialog.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/bevel.h"
#include "tests/dialog/dialog_host.h"

using namespace dialog_host;

namespace {

constexpr int DEPTHS[] = {8, 16, 32};

// Fixture for the drawing tests. It adds pixel comparisons to DialogScreen, whose bmp, depth and
// sentinel they read, so use_depth has to be called before either helper.
class Bevel : public DialogScreen {
 protected:
  // Compares the area at (x, y) with rows of scheme indexes; '.' is a pixel
  // left untouched.
  ::testing::AssertionResult matches(int x, int y, const std::vector<std::string> &rows) {
    // The first wrong pixel ends the comparison and is reported with its column and row within the
    // pattern. One digit stands for one index, so a pattern can name only indexes 0 to 9.
    for (size_t r = 0; r < rows.size(); r++)
      for (size_t c = 0; c < rows[r].size(); c++) {
        char want = rows[r][c];
        int expected = want == '.' ? sentinel : scheme(want - '0');
        int got = getpixel(bmp, x + static_cast<int>(c), y + static_cast<int>(r));
        if (got != expected)
          return ::testing::AssertionFailure() << depth << " bpp: pixel " << c << "," << r << " is " << got
                                               << ", want '" << want << "' (" << expected << ")";
      }
    return ::testing::AssertionSuccess();
  }

  // Both corners belong to the area: x from 12 to 88 is 77 columns. Each comparison adds 1 or 0.
  int count_colour(int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++) n += getpixel(bmp, x, y) == colour;
    return n;
  }
};

TEST_F(Bevel, SchemeColoursAndPointInBox) {
  use_depth(32);
  EXPECT_EQ(scheme_colour(0x800000), makecol(0, 0, 128)) << "stored as 0x00BBGGRR";
  EXPECT_EQ(scheme_colour(0x0000FF), makecol(255, 0, 0));
  struct Case {
    int px, py, inside;
  } cases[] = {{10, 20, -1}, {15, 27, -1}, {12, 24, -1}, {9, 20, 0}, {16, 20, 0}, {10, 19, 0}, {10, 28, 0}};
  // The far edges count as inside: the box at (10, 20) of size 5 by 7 reaches (15, 27), and 16 or
  // 28 is the first value outside. Inside is reported as -1, so callers must not compare the
  // result with 1.
  for (const Case &c : cases) EXPECT_EQ(point_in_box(c.px, c.py, 10, 20, 5, 7), c.inside) << c.px << "," << c.py;
}

TEST_F(Bevel, BoxesPixelByPixel) {
  // A box of w by h covers w + 1 by h + 1 pixels, so the 5 by 4 cases show six columns and five
  // rows of colour. The ring of dots around them catches any drawing past the edges. In a frame
  // without a fill, dots also stand inside, as in the row ".34..01.". A width or height of 0 draws
  // nothing, although 1 by 1 covers four pixels.
  struct Case {
    const char *name;
    int style, w, h;
    std::vector<std::string> rows;  // from one pixel above and left of the box
  } cases[] = {
      {"raised face", 6, 5, 4,
       {"........",
        ".111114.",
        ".100034.",
        ".102234.",
        ".133334.",
        ".444444.",
        "........"}},
      {"raised face 1x1 covers two columns and rows", 6, 1, 1, {"....", ".14.", ".44.", "...."}},
      {"raised face one wide", 6, 1, 3, {"....", ".14.", ".34.", ".14.", ".44.", "...."}},
      {"sunken face", 5, 5, 4,
       {"........",
        ".444444.",
        ".433331.",
        ".432201.",
        ".430001.",
        ".411111.",
        "........"}},
      {"sunken frame, second shading", 9, 5, 4,
       {"........",
        ".333333.",
        ".344441.",
        ".34..01.",
        ".340001.",
        ".311111.",
        "........"}},
      {"sunken outline", 0x41, 4, 3, {".......", ".44444.", ".43334.", ".43334.", ".44444.", "......."}},
      {"white fill", 0x20, 2, 1, {".....", ".999.", ".999.", "....."}},
      {"title fill", 0x80, 1, 1, {"....", ".77.", ".77.", "...."}},
      {"nothing when w is 0", 6, 0, 4, {"...", "...", "...", "...", "...", "..."}},
      {"nothing when h is 0", 6, 4, 0, {"......", "...", "..."}},
  };
  for (int bits : DEPTHS) {
    use_depth(bits);
    for (const Case &c : cases) {
      // Clearing for each case keeps the previous box from showing through where a pattern expects
      // untouched pixels.
      clear_to_color(bmp, sentinel);
      // Drawn at (11, 7) and compared from (10, 6), which puts the box one pixel inside the
      // pattern.
      draw_bevel_box(bmp, 11, 7, c.w, c.h, c.style);
      EXPECT_TRUE(matches(10, 6, c.rows)) << c.name;
    }
  }
}

TEST_F(Bevel, CheckerFillIsAnchoredAtTheOrigin) {
  for (int bits : DEPTHS) {
    use_depth(bits);
    // The colour follows the parity of x + y on the bitmap, not the position within the box: (2,
    // 2) adds up to 4 and gets colour 1, (3, 2) adds up to 5 and gets colour 0. Checkered areas
    // drawn side by side therefore join without a seam.
    draw_bevel_box(bmp, 2, 2, 3, 2, 0x10);
    EXPECT_TRUE(matches(2, 2, {"1010", "0101", "1010"}));
    clear_to_color(bmp, sentinel);
    draw_bevel_box(bmp, 3, 2, 2, 1, 0x10);
    EXPECT_TRUE(matches(3, 2, {"010", "101"})) << "an odd start begins with colour 0";
  }
}

// A list of texts for the list boxes.
std::vector<std::string> list_items;
// One byte for each item; a nonzero byte marks the item as selected when the array is set as dp2.
char list_marks[64];
// Follows Allegro's list protocol: a negative index asks for the number of items through size and
// returns null, any other index returns the text. The pointer belongs to list_items and is good
// only until that vector changes. An index past the end is not checked.
const char *list_getter(int index, int *size) {
  if (index < 0) {
    if (size) *size = static_cast<int>(list_items.size());
    return nullptr;
  }
  return list_items[index].c_str();
}

TEST_F(Bevel, ListShowsAScrollBarOnlyWhenItemsDoNotFit) {
  // Four rows of 8 pixels: (38 - 3) / 8.
  DIALOG list[] = {{d_bevel_list_proc, 20, 30, 100, 38, 0, 0, 0, 0, 0, 0, (void *)list_getter, nullptr, nullptr},
                   {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}};
  // row1 is the middle of the second row: rows start at y + 2 and are 8 high, so 30 + 2 + 8 + 4 =
  // 44. That item is not selected and its text is one letter at the left, which leaves the right
  // end of the row blank for sampling.
  const int x = 20, y = 30, w = 100, h = 38, row1 = y + 2 + 8 + 4;
  for (int bits : DEPTHS) {
    use_depth(bits);
    // The vector is shared and grows to five items below, so each depth starts again from four,
    // the number that just fits.
    list_items = {"a", "b", "c", "d"};
    list[0].d1 = 0;
    list[0].d2 = 0;
    object_message(&list[0], MSG_DRAW, 0);
    EXPECT_EQ(getpixel(bmp, x + w - 7, row1), scheme(9)) << bits << ": no bar, the row runs to the frame";
    EXPECT_EQ(getpixel(bmp, x + w - 2, row1), scheme(9)) << "the outline at the right";
    EXPECT_EQ(getpixel(bmp, x + w - 3, y + 2 + 4), scheme(5)) << "the selected row is dark to its end";
    EXPECT_TRUE(matches(x, y, {"33333", "34444", "34999"})) << "frame, outline, first row's margin";

    // The fifth item is one more than the four visible rows, which brings in the bar.
    list_items.push_back("e");
    object_message(&list[0], MSG_DRAW, 0);
    // Thumb (4 * 34 + 2) / 5 = 27 pixels from y+2, then the track to y+h-2.
    EXPECT_EQ(getpixel(bmp, x + w - 20, row1), scheme(9)) << bits << ": the row ends before the bar";
    EXPECT_EQ(getpixel(bmp, x + w - 13, row1), scheme(9)) << "the outline before the bar";
    EXPECT_EQ(getpixel(bmp, x + w - 12, y + 2), scheme(1)) << "thumb's light edge";
    EXPECT_EQ(getpixel(bmp, x + w - 7, row1), scheme(2)) << "thumb's face";
    // The division drops the remainder: 138 / 5 is 27. The far edge is drawn too, so the thumb
    // takes y + 2 to y + 29 and the track begins at y + 30.
    EXPECT_EQ(getpixel(bmp, x + w - 2, y + 29), scheme(4)) << "thumb's dark edge at its end";
    // The track is the checker fill, so the expected colour comes from the parity of the bitmap
    // coordinates, as in the checker test.
    for (int py = y + 30; py <= y + h - 2; py++)
      EXPECT_EQ(getpixel(bmp, x + w - 7, py), scheme((x + w - 7 + py) % 2 ? 0 : 1)) << "track at " << py;
    EXPECT_EQ(getpixel(bmp, x + w - 14, y + 2 + 4), scheme(5)) << "selected row stops before the bar";

    // Scrolled down by one: a track above the thumb, (2 + 34) / 5 - 1 = 6 long.
    list[0].d2 = 1;
    object_message(&list[0], MSG_DRAW, 0);
    EXPECT_EQ(getpixel(bmp, x + w - 7, y + 5), scheme((x + w - 7 + y + 5) % 2 ? 0 : 1)) << "track above";
    EXPECT_EQ(getpixel(bmp, x + w - 12, y + 9), scheme(1)) << "thumb starts after the track";
  }
}

TEST_F(Bevel, ListRowsSelectionsAndLongItems) {
  DIALOG list[] = {{d_bevel_list_proc, 10, 10, 80, 38, 0, 0, 0, 0, 0, 0, (void *)list_getter, nullptr, nullptr},
                   {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}};
  for (int bits : DEPTHS) {
    use_depth(bits);
    list_items.clear();
    object_message(&list[0], MSG_DRAW, 0);
    // From the second depth on d1 is still 1 from the pass before, which points past the empty
    // list; nothing may be highlighted even then.
    EXPECT_EQ(count_colour(12, 13, 88, 46, scheme(9)), 77 * 34) << bits << ": an empty list is all white inside";

    list_items = {std::string(60, 'W'), "b", "c"};
    memset(list_marks, 0, sizeof list_marks);
    // Item 2 is marked through dp2 while item 1 is selected through d1; both kinds must look the
    // same.
    list_marks[2] = 1;
    list[0].dp2 = list_marks;
    list[0].d1 = 1;
    object_message(&list[0], MSG_DRAW, 0);
    // Row 0: the long text is cut below the area's width less 8 (77 - 8).
    int text = count_colour(10, 12, 90, 19, scheme(5));
    // 60 characters of 8 pixels are 480, far more than the box holds. Dark pixels near the right
    // end show that the text was cut there and not dropped, and the frame pixel after it shows
    // that it was not drawn too far.
    EXPECT_GT(count_colour(70, 12, 88, 19, scheme(5)), 0) << "cut text reaches the area's end";
    EXPECT_EQ(getpixel(bmp, 89, 15), scheme(0)) << "frame left alone";
    EXPECT_GT(text, 0);
    for (int row : {1, 2}) {
      // Row n starts at y + 2 + 8n, so rows 1 and 2 start at 20 and 28. The two samples lie near
      // the ends of the row, clear of its single letter.
      int ry = 12 + row * 8;
      EXPECT_EQ(getpixel(bmp, 13, ry + 4), scheme(5)) << "selected or marked row " << row;
      EXPECT_EQ(getpixel(bmp, 87, ry + 4), scheme(5));
    }
    EXPECT_EQ(getpixel(bmp, 87, 12 + 3 * 8 + 4), scheme(9)) << "row past the end";
    // Four rows end at 12 + 4 * 8 = 44, and y = 46 lies in the strip left over beneath them.
    EXPECT_EQ(getpixel(bmp, 50, 46), scheme(9)) << "below the last row";
    // The next depth starts by drawing an empty list, which must not find these marks.
    list[0].dp2 = nullptr;
  }
}

// The same button is drawn again and again without clearing the screen, so each state must also
// paint over whatever the one before it left behind.
TEST_F(Bevel, ButtonsPressedReleasedFocusedDisabled) {
  DIALOG button[] = {{d_bevel_button_proc, 40, 40, 60, 16, 0, 0, 0, 0, 0, 0, (void *)"OK", nullptr, nullptr},
                     {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}};
  for (int bits : DEPTHS) {
    use_depth(bits);
    button[0].flags = 0;
    object_message(&button[0], MSG_DRAW, 0);
    EXPECT_TRUE(matches(40, 40, {"111", "100", "102"})) << "released: raised";
    // The far corner is (40 + 60, 40 + 16). It swaps its dark edge for the light one when the
    // button is pressed.
    EXPECT_EQ(getpixel(bmp, 100, 56), scheme(4));
    EXPECT_GT(count_colour(42, 42, 98, 54, scheme(5)), 0) << "text";
    EXPECT_EQ(count_colour(42, 42, 98, 54, scheme(6)), 0);

    button[0].flags = D_SELECTED;
    object_message(&button[0], MSG_DRAW, 0);
    EXPECT_TRUE(matches(40, 40, {"444", "433", "432"})) << "pressed: sunken";
    EXPECT_EQ(getpixel(bmp, 100, 56), scheme(1));

    button[0].flags = D_GOTFOCUS;
    object_message(&button[0], MSG_DRAW, 0);
    EXPECT_TRUE(matches(43, 43, {"32323", "22222", "32222"})) << "focus dots";
    // Dots stand on every second pixel from 43. 97 - 43 and 53 - 43 are both even, so a dot falls
    // on the last column and on the last row.
    EXPECT_EQ(getpixel(bmp, 97, 53), scheme(3)) << "bottom row of dots ends at x+w-3";
    EXPECT_EQ(getpixel(bmp, 43, 53), scheme(3));
    EXPECT_EQ(getpixel(bmp, 97, 51), scheme(3)) << "right column of dots";

    button[0].flags = D_GOTFOCUS | D_SELECTED | D_EXIT;
    object_message(&button[0], MSG_DRAW, 0);
    EXPECT_EQ(getpixel(bmp, 43, 43), scheme(2)) << "no dots on a pressed exit button";

    button[0].flags = D_DISABLED;
    object_message(&button[0], MSG_DRAW, 0);
    EXPECT_GT(count_colour(42, 42, 98, 54, scheme(6)), 0) << "disabled text";
    // The enabled text was drawn at this place before, so a count of 0 also shows that the face
    // was repainted under it.
    EXPECT_EQ(count_colour(42, 42, 98, 54, scheme(5)), 0);
  }
}

TEST_F(Bevel, PanelAndCentredText) {
  for (int bits : DEPTHS) {
    use_depth(bits);
    // The three texts differ in fg and bg: -2 and -2 give the title colours, 0 and 0 the normal
    // text on the face, and a bg of -1 leaves the ground as it was. Their width is 0, so x itself
    // is the centre.
    DIALOG objects[] = {
        {d_bevel_panel_proc, 10, 10, 4, 3, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {d_bevel_ctext_proc, 100, 50, 0, 8, -2, -2, 0, 0, 0, 0, (void *)"Title", nullptr, nullptr},
        {d_bevel_ctext_proc, 100, 80, 0, 8, 0, 0, 0, 0, 0, 0, (void *)"Face", nullptr, nullptr},
        {d_bevel_ctext_proc, 100, 110, 0, 8, 0, -1, 0, 0, 0, 0, (void *)"Clear", nullptr, nullptr},
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}};
    for (DIALOG *d = objects; d->proc; d++) object_message(d, MSG_DRAW, 0);
    EXPECT_TRUE(matches(10, 10, {"11114", "10034", "13334", "44444"}));
    int title_w = text_length(font, "Title");
    EXPECT_GT(count_colour(100 - title_w / 2, 50, 100 + title_w / 2, 57, scheme(8)), 0);
    EXPECT_GT(count_colour(100 - title_w / 2, 50, 100 + title_w / 2, 57, scheme(7)), 0) << "bar-coloured ground";
    EXPECT_GT(count_colour(80, 80, 120, 87, scheme(2)), 0) << "face-coloured ground";
    EXPECT_GT(count_colour(80, 80, 120, 87, scheme(5)), 0);
    EXPECT_GT(count_colour(80, 110, 120, 117, sentinel), 0) << "transparent ground";
    EXPECT_GT(count_colour(80, 110, 120, 117, scheme(5)), 0);
    // Centred: the text is where textout_centre_ex puts it.
    BITMAP *copy = create_bitmap(bmp->w, bmp->h);
    blit(bmp, copy, 0, 0, 0, 0, bmp->w, bmp->h);
    // Drawing the same text again at the expected place must change nothing. Had the first one
    // been drawn elsewhere, this copy would gain pixels and the rows would differ.
    textout_centre_ex(copy, font, "Clear", 100, 110, scheme(5), -1);
    EXPECT_EQ(memcmp(copy->line[110], bmp->line[110], row_bytes(bmp)), 0);
    destroy_bitmap(copy);
  }
}

TEST_F(Bevel, EditBoxShowsThePartEndingAtTheCursor) {
  // The buffer holds 64 bytes and d1 limits the text to 63, which leaves room for the terminator.
  char text[64] = "abc";
  DIALOG edit[] = {{d_bevel_edit_proc, 10, 10, 60, 14, 0, 0, 0, D_GOTFOCUS, 63, 1, text, nullptr, nullptr},
                   {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}};
  for (int bits : DEPTHS) {
    use_depth(bits);
    strcpy(text, "abc");
    edit[0].d2 = 1;
    object_message(&edit[0], MSG_DRAW, 0);
    EXPECT_TRUE(matches(10, 10, {"333", "344", "349"})) << "frame over the white field";
    // The cursor's character, 'b' at x 21..28, is light on dark.
    EXPECT_GT(count_colour(21, 13, 28, 20, scheme(5)), 32);
    EXPECT_LT(count_colour(13, 13, 20, 20, scheme(5)), 32) << "'a' is dark on light";

    edit[0].d2 = 99;
    object_message(&edit[0], MSG_DRAW, 0);
    // Drawing writes the corrected cursor back into d2: 99 becomes 3, the length of "abc". The
    // cell after 'c' starts at 13 + 3 * 8 = 37.
    EXPECT_EQ(edit[0].d2, 3) << "the cursor is held to the text";
    EXPECT_EQ(count_colour(37, 13, 44, 20, scheme(5)), 64) << "a blank cursor at the end";

    // 20 characters of 8 pixels in a box of 60: the last characters up to the
    // cursor, which stands on 'q' (16).
    strcpy(text, "abcdefghijklmnopqrst");
    edit[0].d2 = 16;
    object_message(&edit[0], MSG_DRAW, 0);
    BITMAP *expected = create_bitmap(bmp->w, bmp->h);
    clear_to_color(expected, scheme(9));
    // The field from x = 13 to 60 is 48 pixels wide and holds six characters: five before the
    // cursor take 13 to 52, and the cursor's own cell takes 53 to 60.
    textout_ex(expected, font, "lmnop", 13, 13, scheme(5), scheme(9));
    textout_ex(expected, font, "q", 53, 13, scheme(9), scheme(5));
    for (int py = 13; py < 21; py++)
      for (int px = 13; px < 61; px++)
        ASSERT_EQ(getpixel(bmp, px, py), getpixel(expected, px, py)) << bits << ": " << px << "," << py;
    destroy_bitmap(expected);
  }
}

// The alert's geometry on the 320x200 screen for the default 8x8 font.
struct AlertPlace {
  int X, Y, W, cx, th, sp;
};
// Works out where the alert must stand, apart from the code under test. For a line of 27
// characters and one "OK" button, W is max(216, 40) + 32 = 248, X is (320 - 248) / 2 = 36, Y is
// (200 - 64) / 2 = 68 and cx is 160.
AlertPlace alert_place(int lines_w, int button_w, int buttons) {
  AlertPlace p;
  p.th = text_height(font);
  p.sp = text_length(font, " ");
  p.W = std::max(lines_w, button_w * buttons) + 4 * p.sp;
  p.X = (SCREEN_W - p.W) / 2;
  p.Y = (SCREEN_H - 8 * p.th) / 2;
  p.cx = p.X + p.W / 2;
  return p;
}

// Adds nothing to Bevel; it gives the alert tests a suite name of their own.
class Alert : public Bevel {};

TEST_F(Alert, KeysChooseTheButtons) {
  // ESC gives the number of the last button, so its result depends on how many there are: 3 with
  // three buttons, 2 with two. Shortcuts are passed in lower case and must also answer to the
  // capital.
  struct Case {
    const char *name;
    int two;  // bevel_alert rather than bevel_alert3
    int key;
    int result;
  } cases[] = {
      {"first shortcut", 0, press_key(KEY_Y, 'y'), 1},
      {"second shortcut", 0, press_key(KEY_N, 'n'), 2},
      {"third shortcut", 0, press_key(KEY_M, 'm'), 3},
      {"shortcut in upper case", 0, press_key(KEY_N, 'N'), 2},
      {"ENTER on the focused first button", 0, press_key(KEY_ENTER, '\r'), 1},
      {"ESC", 0, press_key(KEY_ESC, 27), 3},
      {"two buttons: ESC gives 2", 1, press_key(KEY_ESC, 27), 2},
      {"two buttons: second", 1, press_key(KEY_N, 'n'), 2},
      {"two buttons: first", 1, press_key(KEY_Y, 'y'), 1},
  };
  for (int bits : DEPTHS) {
    use_depth(bits);
    for (const Case &c : cases) {
      pending_keys = {c.key};
      int result = c.two ? bevel_alert("Question", "line two", nullptr, "Yes", "No", 'y', 'n')
                         : bevel_alert3("Question", "line two", "line three", "Yes", "No", "Maybe", 'y', 'n', 'm');
      EXPECT_EQ(result, c.result) << bits << " bpp: " << c.name;
      // The alert has to take the key it acted on, or the leftover would answer the next one.
      EXPECT_TRUE(keys.empty());
    }
  }
}

TEST_F(Alert, ShowsItsTextAndLeavesNoTrace) {
  for (int bits : DEPTHS) {
    use_depth(bits);
    for (int y = 0; y < bmp->h; y++)
      for (int x = 0; x < bmp->w; x++) putpixel(bmp, x, y, (x * 7 + y * 3) % 5 ? sentinel : scheme(4));
    BITMAP *before = create_bitmap(bmp->w, bmp->h);
    blit(bmp, before, 0, 0, 0, 0, bmp->w, bmp->h);

    pending_keys = {press_key(KEY_ENTER, '\r')};
    EXPECT_EQ(bevel_alert("Cannot set graphics mode", "Please try a different mode", nullptr, "OK", nullptr, 'C', 0), 1);
    for (int y = 0; y < bmp->h; y++)
      ASSERT_EQ(memcmp(before->line[y], bmp->line[y], row_bytes(bmp)), 0) << "row " << y;

    // The alert as it was shown: the widest line sets its width.
    AlertPlace p = alert_place(text_length(font, "Please try a different mode"), text_length(font, "OK") + 24, 1);
    BITMAP *seen = snapshot;
    // Tells whether a text is already on the snapshot at this place: it is drawn on a copy, and
    // its rows must come out unchanged. With a bg of -1 only the letters are compared, with a
    // solid one the ground behind them as well.
    auto same_after = [&](const char *text, int x, int y, int fg, int bg, bool centre) {
      BITMAP *copy = create_bitmap(seen->w, seen->h);
      blit(seen, copy, 0, 0, 0, 0, seen->w, seen->h);
      if (centre)
        textout_centre_ex(copy, font, text, x, y, fg, bg);
      else
        textout_ex(copy, font, text, x, y, fg, bg);
      bool same = true;
      for (int row = y; row < y + p.th; row++)
        same = same && memcmp(copy->line[row], seen->line[row], row_bytes(seen)) == 0;
      destroy_bitmap(copy);
      return same;
    };
    EXPECT_EQ(getpixel(seen, p.X, p.Y), scheme(1)) << bits << " bpp: window corner";
    EXPECT_EQ(getpixel(seen, p.X + p.W, p.Y + 8 * p.th), scheme(4));
    // The title in its bar, text height + 4 high, the text 6 below the top.
    int bar = bevel_title_height();
    EXPECT_EQ(bar, p.th + 4);
    EXPECT_EQ(getpixel(seen, p.X + 3, p.Y + 3), scheme(7));
    // The bar includes its far edge: with a height of 12 it ends at Y + 15, and Y + 16 is window
    // face again.
    EXPECT_EQ(getpixel(seen, p.X + p.W - 3, p.Y + 3 + bar), scheme(7));
    EXPECT_EQ(getpixel(seen, p.X + 3, p.Y + 4 + bar), scheme(2));
    EXPECT_TRUE(same_after("Cannot set graphics mode", p.X + 4, p.Y + 6, scheme(8), -1, false));
    EXPECT_TRUE(same_after("Please try a different mode", p.cx, p.Y + 2 * p.th + 5, scheme(5), scheme(2), true));
    // The counter-check: a single different letter must be noticed, otherwise the match above
    // would prove nothing.
    EXPECT_FALSE(same_after("Please try a different made", p.cx, p.Y + 2 * p.th + 5, scheme(5), scheme(2), true));
    // One button, centred, with the focus dots.
    int bw = text_length(font, "OK") + 3 * p.sp, bx = p.cx - bw / 2, by = p.Y + 5 * p.th;
    EXPECT_EQ(getpixel(seen, bx, by), scheme(1)) << "button corner";
    EXPECT_EQ(getpixel(seen, bx + bw, by + 2 * p.th), scheme(4));
    EXPECT_EQ(getpixel(seen, bx + 3, by + 3), scheme(3));
    EXPECT_TRUE(same_after("OK", bx + bw / 2, by + p.th - p.th / 2 + 1, scheme(5), -1, true));
    destroy_bitmap(before);
  }
}

TEST_F(Alert, ButtonsSitEitherSideOfTheCentre) {
  use_depth(16);
  struct Case {
    const char *b2, *b3;
    int buttons;
  } cases[] = {{"No", nullptr, 2}, {"No", "Maybe", 3}};
  for (const Case &c : cases) {
    pending_keys = {press_key(KEY_ESC, 27)};
    bevel_alert3("Line", nullptr, nullptr, "Yes", c.b2, c.b3, 'y', 'n', 'm');
    // All buttons are as wide as the longest caption needs, so a third button "Maybe" widens the
    // other two as well.
    int widest = text_length(font, c.b3 ? "Maybe" : "Yes");
    AlertPlace p = alert_place(text_length(font, "Line"), widest + 24, c.buttons);
    // One pixel below the top edge, so that the samples hit the side edges and not the corners.
    int bw = widest + 3 * p.sp, by = p.Y + 5 * p.th + 1;
    if (c.buttons == 2) {
      // With bw = 48 the first button spans 104 to 152 and the second starts at 168, which leaves
      // the centre at 160 free.
      EXPECT_EQ(getpixel(snapshot, p.cx - p.sp, by), scheme(4)) << "first ends sp left of the centre";
      EXPECT_EQ(getpixel(snapshot, p.cx - p.sp - bw, by), scheme(1));
      EXPECT_EQ(getpixel(snapshot, p.cx, by), scheme(2)) << "gap";
      EXPECT_EQ(getpixel(snapshot, p.cx + p.sp, by), scheme(1)) << "second starts sp right of it";
    } else {
      // With bw = 64 the buttons start at 56, 128 and 200, each 8 pixels after the end of the one
      // before.
      int first = p.cx - 3 * bw / 2 - p.sp, middle = p.cx - bw / 2, third = p.cx + bw / 2 + p.sp;
      for (int x : {first, middle, third}) EXPECT_EQ(getpixel(snapshot, x, by), scheme(1)) << x;
      EXPECT_EQ(getpixel(snapshot, middle - 1, by), scheme(2));
      EXPECT_EQ(getpixel(snapshot, third - 1, by), scheme(2));
    }
  }
}

TEST_F(Alert, LongTextsAreBounded) {
  use_depth(32);
  std::string huge(5000, 'x');
  pending_keys = {press_key(KEY_ENTER, '\r')};
  // Each text would be 40000 pixels wide on a screen of 320. The alert must still come up, take
  // the key and return its only button.
  EXPECT_EQ(bevel_alert(huge.c_str(), huge.c_str(), huge.c_str(), huge.c_str(), nullptr, 'x', 0), 1);
}

class Popup : public Bevel {};

DIALOG drag_dialog[] = {
    {d_bevel_window_proc, 40, 40, 120, 80, 0, 0, 0, 0, 0, 0, (void *)"Drag me", nullptr, nullptr},
    {d_bevel_button_proc, 60, 90, 50, 16, 0, 0, 0, D_EXIT, 0, 0, (void *)"Close", nullptr, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}};

// Dragging writes the new positions into the shared array, so each test and each depth has to put
// the objects back before it starts.
void place_drag_dialog(void) {
  drag_dialog[0].x = drag_dialog[0].y = 40;
  drag_dialog[1].x = 60;
  drag_dialog[1].y = 90;
}

TEST_F(Popup, DragsByTheTitleAndLeavesNoTrace) {
  for (int bits : DEPTHS) {
    use_depth(bits);
    for (int y = 0; y < bmp->h; y++)
      for (int x = 0; x < bmp->w; x++) putpixel(bmp, x, y, (x + 2 * y) % 7 ? sentinel : scheme(7));
    BITMAP *before = create_bitmap(bmp->w, bmp->h);
    blit(bmp, before, 0, 0, 0, 0, bmp->w, bmp->h);
    place_drag_dialog();
    // Press on the title, move by 30,20 in two steps, let go; then click
    // the button at its new place.
    mouse = {{5, 5, 0, 3},     {50, 45, 1, 4},  {65, 55, 1, 4}, {80, 65, 1, 4},
             {80, 65, 0, 4},   {100, 120, 0, 4}, {100, 120, 1, 4}, {100, 120, 0, 4}};
    // The result is the index of the object that closed the dialog. The press at (50, 45) and the
    // release at (80, 65) move everything by 30 and 20, so the button now spans 90 to 140 by 110
    // to 126 and the click at (100, 120) hits it.
    EXPECT_EQ(bevel_popup_dialog(drag_dialog, -1), 1) << bits << " bpp";
    EXPECT_EQ(drag_dialog[0].x, 70);
    EXPECT_EQ(drag_dialog[0].y, 60);
    EXPECT_EQ(drag_dialog[1].x, 90) << "the objects after the window move with it";
    EXPECT_EQ(drag_dialog[1].y, 110);
    // The array outlives the popup, so no pointer may stay behind in it.
    EXPECT_EQ(drag_dialog[0].dp3, nullptr);
    for (int y = 0; y < bmp->h; y++)
      ASSERT_EQ(memcmp(before->line[y], bmp->line[y], row_bytes(bmp)), 0) << "row " << y;
    destroy_bitmap(before);
    // Rewinds the mouse script, so that the next depth plays it from its first entry.
    mouse_step = 0;
    mouse_calls = 0;
  }
}

TEST_F(Popup, WithoutPopupTheWindowStaysPut) {
  use_depth(16);
  place_drag_dialog();
  // The same press and move, then a click where the button was.
  mouse = {{5, 5, 0, 3}, {50, 45, 1, 4}, {80, 65, 1, 4}, {80, 65, 0, 4}, {70, 95, 0, 4}, {70, 95, 1, 4},
           {70, 95, 0, 4}};
  // Run by do_dialog the window must not follow the drag. The button still spans 60 to 110, so the
  // click at (70, 95) closes the dialog; had it moved by 30, the click would miss it.
  EXPECT_EQ(do_dialog(drag_dialog, -1), 1);
  EXPECT_EQ(drag_dialog[0].x, 40);
  EXPECT_EQ(drag_dialog[1].y, 90);
  EXPECT_EQ(getpixel(bmp, 40, 40), scheme(1)) << "the dialog stays drawn";
}

// Each read of the mouse buttons sees the close button's corner as drawn.
std::vector<int> corners_seen;
// (60, 90) is the top left corner of the button: light when raised, dark when pressed. The value
// handed on is that of fake_mouse_b, so watching does not alter the dialog's course.
int probing_mouse_b(void) {
  corners_seen.push_back(getpixel(gui_get_screen(), 60, 90));
  return fake_mouse_b();
}

TEST_F(Popup, ButtonDrawsPressedWhileTheMouseHoldsIt) {
  use_depth(32);
  place_drag_dialog();
  // Press, slide off the button, back on, let go.
  mouse = {{5, 5, 0, 3}, {70, 95, 1, 6}, {200, 150, 1, 6}, {70, 95, 1, 6}, {70, 95, 0, 4}};
  corners_seen.clear();
  gui_mouse_b = probing_mouse_b;
  int result = bevel_popup_dialog(drag_dialog, -1);
  // Put back before the checks, so that later tests do not go on recording.
  gui_mouse_b = fake_mouse_b;
  EXPECT_EQ(result, 1) << "let go on the button closes the dialog";
  std::vector<int> changes;
  // Keeps only the changes: readings taken before the dialog is drawn are skipped, and a run of
  // equal colours counts once, so the number of reads in each step does not matter.
  for (int c : corners_seen)
    if (c != sentinel && (changes.empty() || changes.back() != c)) changes.push_back(c);
  std::vector<int> expected = {scheme(1), scheme(4), scheme(1), scheme(4)};
  EXPECT_EQ(changes, expected) << "raised, pressed, raised off the button, pressed again";
}

}  // namespace
