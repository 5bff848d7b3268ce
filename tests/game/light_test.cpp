// The darkening, overlay and flash routines at each colour depth, on memory
// bitmaps without a display.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/light.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"
#include "tests/support/capture_text.h"

namespace {

// Checks the lighting code's rows, whole-bitmap passes, tables and depth selection by running them
// on small memory bitmaps and comparing the pixels with worked values, with a plainer form of the
// same routine, or with what the graphics library draws. A test first calls use_depth, which sets
// the library's and the program's global depth, mask and palette and then initialises the light
// routines, so the function pointers and tables used afterwards belong to that depth. Bitmaps made
// through the fixture are owned by it and freed after the test. Messages reported during
// initialisation are collected in this string, which use_depth empties first. Random data comes
// from fixed seeds, so a failing pixel can be found again.
std::string hook_text;

// Components as the library's getters give them, 0 to 255 at any depth. Comparing these rather
// than raw pixels keeps an expectation independent of the pixel layout.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the three
// components instead of raw bytes.
void PrintTo(const Rgb &c, std::ostream *os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// At 8 bits the components come from the currently selected palette, so the answer is only
// meaningful after use_depth has selected game_palette.
Rgb rgb_of(int depth, int c) { return {getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c)}; }

// The library is started for this suite only: the device tests of this
// program start it their own way in child processes.
class Light : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The text format has to be chosen before the library starts, since installing it already uses
    // its string routines.
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    generate_332_palette(game_palette);
  }
  // Puts the depth and mask globals back to their 8-bit values, because suites that run later in
  // the same process share them.
  static void TearDownTestSuite() {
    set_color_depth(8);
    colour_depth = 8;
    mask_colour = 0;
    allegro_exit();
  }

  // GoogleTest builds a new fixture object for each test, so this captures the hook in force
  // before use_depth replaces it.
  ILOG_HOOK saved_hook = ilog_hook;
  // Owns what bitmap() returns. A test must not destroy those itself, or TearDown would free them
  // twice; sub-bitmaps made directly are not listed here and are destroyed by the test.
  std::vector<BITMAP *> bitmaps;

  // Runs even when an ASSERT has left the test early, so neither the hook nor the bitmaps depend
  // on the test reaching its end.
  void TearDown() override {
    ilog_hook = saved_hook;
    for (BITMAP *b : bitmaps) destroy_bitmap(b);
  }

  // Switches all depth-dependent state together and may be called several times in one test. The
  // hook is installed before init_light_routines so that its warnings are caught, and the text is
  // cleared first so that it holds only this depth's messages. The mask is 0 at 8 bits and magenta
  // at the others.
  void use_depth(int depth) {
    hook_text.clear();
    ilog_hook = capture_text<&hook_text>;
    colour_depth = depth;
    set_color_depth(depth);
    mask_colour = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);
    // 8-bit pixels read back through the game's palette
    select_palette(game_palette);
    init_light_routines(depth);
  }

  // Gives a bitmap filled with one colour, which must already be a pixel value of that depth: a
  // palette index or a plain darkness at 8 bits, a packed colour otherwise.
  BITMAP *bitmap(int depth, int w, int h, int colour) {
    BITMAP *b = create_bitmap_ex(depth, w, h);
    clear_to_color(b, colour);
    bitmaps.push_back(b);
    return b;
  }
};

TEST_F(Light, SubtractAndAddTablesSaturate) {
  use_depth(32);
  struct Case {
    // The first index is the amount and the second the value it acts on. Amount 5 on 128 gives 123
    // and 133; amount 200 on 100 would give -100 and 300, which are held at 0 and 255.
    int a, v, sub, add;
  } cases[] = {{0, 0, 0, 0}, {5, 128, 123, 133}, {200, 100, 0, 255}, {255, 255, 0, 255}, {1, 0, 0, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(sub_table.data[c.a][c.v], c.sub) << c.a << "," << c.v;
    EXPECT_EQ(add_table.data[c.a][c.v], c.add) << c.a << "," << c.v;
  }
}

TEST_F(Light, RoutinesAreChosenByDepth) {
  // A null flash means that the choice is not compared at that depth; the 16-bit flash is tested
  // by its pixels further down.
  struct Case {
    int depth;
    void (*overlay)(void *, const void *, int);
    void (*flash)(BITMAP *);
    const char *warning;
  } cases[] = {
      {8, copy_row_masked8, generic_flash, ""},
      {15, copy_row_masked16, nullptr, ""},
      {16, copy_row_masked16, nullptr, ""},
      {24, no_overlay, generic_flash, "WARNING: 24bpp not fully supported\n"},
      {32, copy_row_masked32, generic_flash, ""},
  };
  for (const Case &c : cases) {
    use_depth(c.depth);
    EXPECT_EQ(light_overlay, c.overlay) << c.depth;
    if (c.flash) {
      EXPECT_EQ(light_flash, c.flash) << c.depth;
    }
    EXPECT_EQ(hook_text, c.warning) << c.depth;
    // The depths run one after another in the same process, so this also requires that the 8-bit
    // table is gone once 15 bits is chosen, and the 16-bit table once 24 is.
    EXPECT_EQ(light_table8 != nullptr, c.depth == 8);
    EXPECT_EQ(light_table16 != nullptr, c.depth == 15 || c.depth == 16);
  }
  hook_text.clear();
  // Calls the initialiser directly, so only the light routines see the unknown depth and the
  // library stays at 32 bits. The fallback is the generic darkening with no overlay.
  init_light_routines(12);
  EXPECT_EQ(hook_text, "WARNING: unrecognised colour depth (12 bpp)\n");
  EXPECT_EQ(light_apply, generic_darken);
  EXPECT_EQ(light_overlay, no_overlay);
}

// Each of the four bytes of a 32-bit pixel loses d, saturating at 0; the
// constant form keeps a pixel that was not 0 from becoming 0.
TEST_F(Light, ThirtyTwoBitSpansBothForms) {
  use_depth(32);
  // The top byte is darkened like the other three: 0x05FF0A03 by 4 gives 05-4=01, FF-4=FB,
  // 0A-4=06, and 03-4 is held at 00, so 0x01FB0600.
  struct Case {
    uint32_t pixel;
    uint8_t d;
    uint32_t applied;
  } cases[] = {
      {0x00808080, 5, 0x007B7B7B},
      {0x00010101, 5, 0},
      {0, 5, 0},
      {0x05FF0A03, 4, 0x01FB0600},
      {0x00FFFFFF, 255, 0},
      {0x00123456, 0, 0x00123456},
  };
  using Apply = void (*)(uint32_t *, const uint8_t *, int);
  for (Apply apply : {Apply(darken_row32), Apply(darken_row32_bytes)}) {
    // Runs of 1 and of 7 pixels cover both the vector body and the tail.
    for (int run : {1, 7}) {
      for (const Case &c : cases) {
        std::vector<uint32_t> px(run, c.pixel);
        std::vector<uint8_t> dark(run, c.d);
        apply(px.data(), dark.data(), run);
        for (uint32_t p : px) EXPECT_EQ(p, c.applied) << std::hex << c.pixel << " by " << int(c.d);
      }
    }
  }

  // Constant darkening: the colour bytes as above; 0 only for a pixel of 0.
  for (auto constant : {darken_row32_const, darken_row32_const_bytes}) {
    for (const Case &c : cases) {
      std::vector<uint32_t> px(7, c.pixel);
      constant(px.data(), c.d, 7);
      for (uint32_t p : px) {
        // Only the colour bytes can be compared with the table, because the constant form may
        // alter the top byte to keep a pixel from becoming 0. For 0x00010101 by 5 the colour bytes
        // are 0 as listed, yet the pixel itself must not be.
        EXPECT_EQ(p & 0xFFFFFF, c.applied & 0xFFFFFF) << std::hex << c.pixel;
        EXPECT_EQ(p == 0, c.pixel == 0) << std::hex << c.pixel;
      }
    }
  }
  uint32_t dim = 0x00010101;
  darken_row32_const(&dim, 5, 1);
  // All three colour bytes fall to 0, and the bit set in the top byte is what keeps this pixel
  // from reading as transparent.
  EXPECT_EQ(dim, 0x01000000u);
  // Only the value's low byte counts.
  uint32_t grey = 0x00808080;
  darken_row32_const(&grey, 0x105, 1);
  EXPECT_EQ(grey, 0x007B7B7Bu);
}

TEST_F(Light, ThirtyTwoBitFormsAgreeOnRandomPixels) {
  use_depth(32);
  srand(7);
  // An odd length leaves a remainder for a vector of any even number of pixels, so the tail is
  // compared as well as the body.
  std::vector<uint32_t> a(1001), b;
  std::vector<uint8_t> dark(1001);
  for (size_t i = 0; i < a.size(); i++) {
    // The second random number, shifted by 16, reaches the upper bits that a single rand() may
    // leave at 0.
    a[i] = static_cast<uint32_t>(rand()) ^ (static_cast<uint32_t>(rand()) << 16);
    dark[i] = static_cast<uint8_t>(rand());
  }
  b = a;
  darken_row32(a.data(), dark.data(), static_cast<int>(a.size()));
  darken_row32_bytes(b.data(), dark.data(), static_cast<int>(b.size()));
  EXPECT_EQ(a, b);
}

TEST_F(Light, ThirtyTwoBitThroughThePointers) {
  use_depth(32);
  BITMAP *view = bitmap(32, 4, 3, makecol32(128, 128, 128));
  BITMAP *dark = bitmap(8, 4, 3, 5);
  putpixel(dark, 3, 2, 200);
  // Goes through the pointer set by init_light_routines. The darkness is 5 except for one 200, so
  // 128 becomes 123 in most places and is held at 0 at (3,2).
  light_apply(view, dark, 4, 3);
  EXPECT_EQ(rgb_of(32, getpixel(view, 0, 0)), (Rgb{123, 123, 123}));
  EXPECT_EQ(rgb_of(32, getpixel(view, 3, 2)), (Rgb{0, 0, 0}));

  BITMAP *roof = bitmap(32, 4, 3, makecol32(1, 1, 1));
  // A pixel of 0 is a hole in the roof. Darkening must leave it 0 while its neighbours, although
  // darkened to black, stay different from 0.
  putpixel(roof, 1, 1, 0);
  light_darken(roof, 5, 4, 3);
  EXPECT_EQ(rgb_of(32, getpixel(roof, 0, 0)), (Rgb{0, 0, 0}));
  EXPECT_NE(getpixel(roof, 0, 0), 0) << "a dark roof pixel must stay opaque";
  EXPECT_EQ(getpixel(roof, 1, 1), 0);
}

// Darkness in steps of 8: 7 is level 0, 8 takes 8 from every component;
// nothing that was not 0 becomes 0.
TEST_F(Light, SixteenAndFifteenBitTables) {
  for (int depth : {15, 16}) {
    use_depth(depth);
    int grey = makecol_depth(depth, 160, 96, 64);
    // Packing drops the low bits of a component, so the expected values start from what the pixel
    // really holds, not from 160, 96 and 64.
    Rgb before = rgb_of(depth, grey);
    struct Case {
      int d;
      // The cut is the darkness rounded down to a multiple of 8: 15 gives 8, and 255 gives 248,
      // which is 31 levels and empties a 5-bit component.
      int cut;
    } cases[] = {{0, 0}, {7, 0}, {8, 8}, {15, 8}, {16, 16}, {255, 248}};
    for (const Case &c : cases) {
      uint16_t px = static_cast<uint16_t>(grey);
      uint8_t d = static_cast<uint8_t>(c.d);
      darken_row16(&px, &d, 1, light_table16);
      Rgb want{std::max(before.r - c.cut, 0), std::max(before.g - c.cut, 0), std::max(before.b - c.cut, 0)};
      int expected = makecol_depth(depth, want.r, want.g, want.b);
      // A darkness of 255 takes all three components to 0, which packs to 0, the transparent
      // value. The table gives 1 instead, the nearest thing to black that is still opaque.
      if (expected == 0) expected = 1;
      EXPECT_EQ(px, expected) << depth << " bpp, darkness " << c.d;
      uint16_t same = static_cast<uint16_t>(grey);
      darken_row16_const(&same, c.d, 1, light_table16);
      EXPECT_EQ(same, px) << depth << " bpp, darkness " << c.d;
    }
    // The smallest red there is, one level, darkens to nothing and so becomes 1, while a pixel
    // that was 0 already stays 0.
    uint16_t faint = static_cast<uint16_t>(makecol_depth(depth, 8, 0, 0)), black = 0;
    darken_row16_const(&faint, 255, 1, light_table16);
    darken_row16_const(&black, 255, 1, light_table16);
    EXPECT_EQ(faint, 1) << depth;
    EXPECT_EQ(black, 0) << depth;

    BITMAP *view = bitmap(depth, 3, 2, grey);
    BITMAP *dark = bitmap(8, 3, 2, 8);
    light_apply(view, dark, 3, 2);
    Rgb after = rgb_of(depth, getpixel(view, 2, 1));
    EXPECT_EQ(after, rgb_of(depth, makecol_depth(depth, before.r - 8, before.g - 8, before.b - 8)));
  }
}

TEST_F(Light, SixteenBitFlashDoublesRedAndGreenAndQuadruplesBlue) {
  use_depth(16);
  BITMAP *view = bitmap(16, 2, 2, makecol16(64, 64, 32));
  putpixel(view, 1, 1, makecol16(200, 16, 80));
  light_flash(view);
  Rgb a = rgb_of(16, makecol16(64, 64, 32)), b = rgb_of(16, makecol16(200, 16, 80));
  // makecol16 does not saturate, so the first pixel is chosen to stay in range when doubled and
  // quadrupled. In the second, red and blue would pass 255 and are expected at 255, while its
  // small green only doubles.
  EXPECT_EQ(getpixel(view, 0, 0), makecol16(2 * a.r, 2 * a.g, 4 * a.b));
  EXPECT_EQ(getpixel(view, 1, 1), makecol16(255, 2 * b.g, 255));
}

TEST_F(Light, GenericFlashAtThirtyTwoBits) {
  use_depth(32);
  BITMAP *view = bitmap(32, 2, 1, makecol32(100, 50, 40));
  putpixel(view, 1, 0, makecol32(130, 200, 70));
  light_flash(view);
  // Red and green double and blue quadruples: (100,50,40) gives (200,100,160). The other pixel
  // would reach (260,400,280) and is held at 255 throughout.
  EXPECT_EQ(rgb_of(32, getpixel(view, 0, 0)), (Rgb{200, 100, 160}));
  EXPECT_EQ(rgb_of(32, getpixel(view, 1, 0)), (Rgb{255, 255, 255}));
}

// 8-bit colour: darkening finds the palette entry nearest to the darker colour.
TEST_F(Light, EightBitTableFollowsThePalette) {
  use_depth(8);
  const int red = 0xE0;  // 3-3-2: full red
  ASSERT_EQ(rgb_of(8, red), (Rgb{255, 0, 0}));
  // Red sits in the top three bits of a 3-3-2 index, so this is red at level 5 of 7 with no green
  // or blue.
  int red5 = 5 << 5;
  const int black = 254;  // entry 0 of the 3-3-2 palette is the mask colour
  ASSERT_EQ(rgb_of(8, black), (Rgb{0, 0, 0}));
  // The darkness that takes full red exactly to that entry. The palette holds 6-bit components,
  // here 45, which the library scales to 182, so the step is 255-182=73 and the nearest entry is
  // not in doubt.
  int step = 255 - _rgb_scale_6[game_palette[red5].r];
  struct Case {
    int colour, d, result;
  } cases[] = {{red, 0, red}, {red, 255, black}, {red, step, red5}, {0xFF, 0, 0xFF}, {black, 30, black}};
  for (const Case &c : cases) {
    uint8_t px = static_cast<uint8_t>(c.colour), d = static_cast<uint8_t>(c.d);
    darken_row8(&px, &d, 1, light_table8);
    EXPECT_EQ(px, c.result) << c.colour << " by " << c.d;
    uint8_t same = static_cast<uint8_t>(c.colour);
    darken_row8_const(&same, c.d + 256, 1, light_table8);  // the value's low byte only
    EXPECT_EQ(same, c.result) << c.colour << " by " << c.d;
  }
  BITMAP *view = bitmap(8, 2, 2, red);
  BITMAP *dark = bitmap(8, 2, 2, step);
  light_apply(view, dark, 2, 2);
  EXPECT_EQ(getpixel(view, 1, 1), red5);
}

// The roof bitmap is darkened by one value and then laid over the view; its
// transparent pixels must stay transparent at every depth.
TEST_F(Light, DarkenedRoofKeepsItsTransparentPixels) {
  for (int depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    use_depth(depth);
    int grey = makecol_depth(depth, 128, 128, 128);
    BITMAP *roof = bitmap(depth, 2, 1, 0);
    putpixel(roof, 1, 0, grey);
    BITMAP *view = bitmap(depth, 2, 1, grey);
    light_darken(roof, 30, 2, 1);
    EXPECT_EQ(getpixel(roof, 0, 0), 0);
    EXPECT_NE(getpixel(roof, 1, 0), 0);
    // The overlay goes by pixel value 0, not by the magenta mask used at 16 and 32 bits, which is
    // why darkening must neither fill a hole nor create one.
    light_overlay(view->line[0], roof->line[0], 2);
    EXPECT_EQ(getpixel(view, 0, 0), grey) << "the view under a transparent roof pixel is untouched";
    EXPECT_EQ(getpixel(view, 1, 0), getpixel(roof, 1, 0));
  }
}

TEST_F(Light, MaskedCopiesSkipZeroSourcePixels) {
  uint8_t t8[4] = {1, 2, 3, 4}, s8[4] = {0, 9, 0, 8};
  copy_row_masked8(t8, s8, 4);
  EXPECT_EQ(std::vector<uint8_t>(t8, t8 + 4), (std::vector<uint8_t>{1, 9, 3, 8}));
  // 0x100 here and 0x01000000 below have a low byte of 0 but are not 0. They must be copied, so
  // the test has to be on the whole pixel and not on one byte of it.
  uint16_t t16[3] = {100, 200, 300}, s16[3] = {0x100, 0, 1};
  copy_row_masked16(t16, s16, 3);
  EXPECT_EQ(std::vector<uint16_t>(t16, t16 + 3), (std::vector<uint16_t>{0x100, 200, 1}));
  uint32_t t32[3] = {7, 7, 7}, s32[3] = {0x01000000, 0, 0xFF00FF};
  copy_row_masked32(t32, s32, 3);
  EXPECT_EQ(std::vector<uint32_t>(t32, t32 + 3), (std::vector<uint32_t>{0x01000000, 7, 0xFF00FF}));
  uint32_t kept[2] = {5, 6}, src[2] = {1, 2};
  no_overlay(kept, src, 2);
  EXPECT_EQ(kept[0], 5u);
}

// The vector paths against the plain rule, over runs long enough for them
// and with ends that are not whole vectors.
TEST_F(Light, MaskedCopiesAgreeWithThePlainRuleOnLongRuns) {
  srand(7);
  for (int count : {1, 15, 16, 17, 100, 333}) {
    std::vector<uint8_t> t8(count), s8(count);
    std::vector<uint16_t> t16(count), s16(count);
    std::vector<uint32_t> t32(count), s32(count);
    for (int i = 0; i < count; i++) {
      bool hole = rand() % 3 == 0;
      t8[i] = static_cast<uint8_t>(rand());
      // Setting the low bit keeps a pixel that is not a hole from turning out 0 by chance. The
      // wider pixels below are a lone high bit half the time, which catches a comparison made byte
      // by byte.
      s8[i] = hole ? 0 : static_cast<uint8_t>(rand() | 1);
      t16[i] = static_cast<uint16_t>(rand());
      s16[i] = hole ? 0 : static_cast<uint16_t>(rand() % 2 ? 0x100 : rand() | 1);
      t32[i] = static_cast<uint32_t>(rand());
      s32[i] = hole ? 0 : static_cast<uint32_t>(rand() % 2 ? 0x01000000 : rand() | 1);
    }
    // The expected rows are worked out on copies before the calls, since the routines overwrite
    // their target.
    std::vector<uint8_t> w8 = t8;
    std::vector<uint16_t> w16 = t16;
    std::vector<uint32_t> w32 = t32;
    for (int i = 0; i < count; i++) {
      if (s8[i]) w8[i] = s8[i];
      if (s16[i]) w16[i] = s16[i];
      if (s32[i]) w32[i] = s32[i];
    }
    copy_row_masked8(t8.data(), s8.data(), count);
    copy_row_masked16(t16.data(), s16.data(), count);
    copy_row_masked32(t32.data(), s32.data(), count);
    EXPECT_EQ(t8, w8) << count;
    EXPECT_EQ(t16, w16) << count;
    EXPECT_EQ(t32, w32) << count;
  }
}

// The darkness bitmap's lights: the same pixels as the library's
// translucent sprite through either table, inside, across every edge and
// outside the clip rectangle.
TEST_F(Light, EightBitTranslucentLightsMatchTheLibrary) {
  use_depth(8);
  srand(11);
  BITMAP *sprite = bitmap(8, 37, 29, 0);
  for (int y = 0; y < sprite->h; y++)
    for (int x = 0; x < sprite->w; x++) sprite->line[y][x] = static_cast<unsigned char>(rand() % 4 ? rand() : 0);
  COLOR_MAP *kept = color_map;
  for (COLOR_MAP *table : {&sub_table, &add_table})
    for (int clipped = 0; clipped < 2; clipped++)
      for (int place : {0, 1, 2, 3, 4, 5}) {
        // The sprite is 37 by 29 on an 80 by 64 bitmap. In order the places are inside, over the
        // top left corner, over the bottom right, wholly outside to the top left, wholly below,
        // and inside the bitmap but across the clip's right and bottom edges.
        const int xs[] = {5, -20, 60, -50, 10, 30}, ys[] = {4, -10, 50, -40, 70, 20};
        BITMAP *ours = bitmap(8, 80, 64, 0), *library = bitmap(8, 80, 64, 0);
        for (int y = 0; y < 64; y++)
          for (int x = 0; x < 80; x++) ours->line[y][x] = library->line[y][x] = static_cast<unsigned char>(rand());
        if (clipped) {
          set_clip_rect(ours, 7, 3, 61, 40);
          set_clip_rect(library, 7, 3, 61, 40);
        }
        color_map = table;
        draw_trans_sprite8(ours, sprite, xs[place], ys[place]);
        draw_trans_sprite(library, sprite, xs[place], ys[place]);
        // Restored before the comparison, because a failing ASSERT returns from the test at once
        // and TearDown does not reset the map.
        color_map = kept;
        for (int y = 0; y < 64; y++)
          ASSERT_EQ(memcmp(ours->line[y], library->line[y], 80), 0)
              << (table == &add_table ? "add" : "sub") << " clipped " << clipped << " place " << place << " row " << y;
      }
}

// The view's masked copy and its black fills give the library's pixels at
// every depth they serve, clipped at every edge.
TEST_F(Light, MaskedCopyAndFillMatchTheLibrary) {
  srand(5);
  for (int depth : {8, 15, 16, 32}) {
    use_depth(depth);
    // The same value that use_depth puts in mask_colour, so the sprite's holes are what both the
    // program and the library skip.
    const int key = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);
    BITMAP *sprite = bitmap(depth, 41, 23, 0);
    for (int y = 0; y < sprite->h; y++)
      for (int x = 0; x < sprite->w; x++)
        putpixel(sprite, x, y, rand() % 3 ? makecol_depth(depth, rand() & 255, rand() & 255, rand() & 255) : key);
    // With a 41 by 23 sprite on 70 by 48 pixels: inside, over the top left corner, over the bottom
    // right, wholly outside to the top left, and wholly below.
    const int xs[] = {3, -30, 50, -60, 20}, ys[] = {2, -12, 40, -30, 50};
    for (int clipped = 0; clipped < 2; clipped++)
      for (int place = 0; place < 5; place++) {
        BITMAP *ours = bitmap(depth, 70, 48, 0), *library = bitmap(depth, 70, 48, 0);
        for (int y = 0; y < 48; y++)
          for (int x = 0; x < 70; x++) {
            int c = makecol_depth(depth, rand() & 255, rand() & 255, rand() & 255);
            putpixel(ours, x, y, c);
            putpixel(library, x, y, c);
          }
        if (clipped) {
          set_clip_rect(ours, 5, 4, 60, 30);
          set_clip_rect(library, 5, 4, 60, 30);
        }
        draw_masked_bitmap(ours, sprite, xs[place], ys[place]);
        draw_sprite(library, sprite, xs[place], ys[place]);
        // The corners are given in reverse, larger first: at place 0 from (43,32) back to (3,10).
        // The fill must accept either order as rectfill does.
        fill_rectangle(ours, xs[place] + 40, ys[place] + 30, xs[place], ys[place] + 8, 0);
        rectfill(library, xs[place] + 40, ys[place] + 30, xs[place], ys[place] + 8, 0);
        // Runs past the right and bottom edges, and fills with the mask colour, which must be
        // written like any other. With the clip set, which ends at row 30, nothing may be drawn.
        fill_rectangle(ours, 60, 40, 75, 52, key);
        rectfill(library, 60, 40, 75, 52, key);
        for (int y = 0; y < 48; y++)
          for (int x = 0; x < 70; x++)
            ASSERT_EQ(getpixel(ours, x, y), getpixel(library, x, y))
                << depth << " bits, clipped " << clipped << " place " << place << " at " << x << "," << y;
      }
  }
}

// light_apply's own runs give the table's pixels (at 32 bits the byte-wise
// form's): every 16-bit colour at every darkness, runs of no darkness among
// dark ones, and odd lengths that end inside a block.
TEST_F(Light, DarkeningRunsMatchTheTables) {
  srand(23);
  for (int depth : {8, 15, 16, 32}) {
    use_depth(depth);
    const int colours = depth == 8 ? 256 : 65536;
    // The full count gives each 8- or 16-bit colour one pixel; the short ones sit just beside
    // multiples of 8 and 16, where a block loop hands over to its tail.
    for (int count : {colours, 1, 7, 15, 17, 31, 333}) {
      for (int pattern = 0; pattern < 4; pattern++) {
        std::vector<uint8_t> dark(count);
        for (int i = 0; i < count; i++) {
          // The patterns aim at shortcuts for undarkened pixels: darkness everywhere, two of three
          // blocks of 16 at zero, only values below 8, and a single 8 in every 40 pixels that a
          // skipped block would lose.
          switch (pattern) {
            case 0: dark[i] = static_cast<uint8_t>(rand()); break;
            case 1: dark[i] = static_cast<uint8_t>((i / 16) % 3 ? 0 : rand()); break;  // blocks of none
            case 2: dark[i] = static_cast<uint8_t>(rand() % 8); break;  // level 0 at 16 bits
            default: dark[i] = static_cast<uint8_t>(i % 40 == 39 ? 8 : 0); break;
          }
        }
        if (depth == 32) {
          std::vector<uint32_t> ours(count), plain(count);
          // The unsigned product wraps at 32 bits and spreads the random bits up into the top
          // byte, which is darkened too.
          for (int i = 0; i < count; i++) ours[i] = plain[i] = static_cast<uint32_t>(rand()) * 2654435761u;
          darken_row32(ours.data(), dark.data(), count);
          darken_row32_bytes(plain.data(), dark.data(), count);
          ASSERT_EQ(ours, plain) << "count " << count << " pattern " << pattern;
        } else if (depth == 8) {
          std::vector<uint8_t> ours(count), plain(count);
          for (int i = 0; i < count; i++) ours[i] = plain[i] = static_cast<uint8_t>(count == colours ? i : rand());
          darken_run8(ours.data(), dark.data(), count);
          darken_row8(plain.data(), dark.data(), count, light_table8);
          ASSERT_EQ(ours, plain) << "count " << count << " pattern " << pattern;
        } else {
          std::vector<uint16_t> ours(count), plain(count);
          for (int i = 0; i < count; i++) ours[i] = plain[i] = static_cast<uint16_t>(count == colours ? i : rand());
          darken_run16(ours.data(), dark.data(), count);
          darken_row16(plain.data(), dark.data(), count, light_table16);
          for (int i = 0; i < count; i++)
            ASSERT_EQ(ours[i], plain[i]) << depth << " bits, count " << count << " pattern " << pattern << " colour "
                                         << (count == colours ? i : -1) << " darkness " << int{dark[i]};
        }
      }
    }
    // Every 16-bit colour at every level.
    if (depth == 15 || depth == 16)
      for (int level = 0; level < 32; level++) {
        std::vector<uint16_t> ours(colours), plain(colours);
        // The low three bits vary without leaving the level: level 9 gives 73 and level 31 gives
        // 255, which divide by 8 to 9 and 31 again.
        std::vector<uint8_t> dark(colours, static_cast<uint8_t>(level * 8 + level % 8));
        for (int c = 0; c < colours; c++) ours[c] = plain[c] = static_cast<uint16_t>(c);
        darken_run16(ours.data(), dark.data(), colours);
        darken_row16(plain.data(), dark.data(), colours, light_table16);
        ASSERT_EQ(ours, plain) << depth << " bits, level " << level;
      }
  }
}

// Squares of known darkness give the pixels of the whole pass: squares of
// one value (0 among them, over colours darkness 0 moves), squares that
// vary, and squares cut by the bitmap's edge.
TEST_F(Light, KnownSquaresDarkenLikeTheWholePass) {
  srand(29);
  for (int depth : {8, 15, 16, 24, 32}) {
    use_depth(depth);
    // Squares are 32 pixels wide and high, so 150 by 100 needs 5 columns and 4 rows, the last
    // column being 22 pixels wide and the last row 4 high.
    const int w = 150, h = 100, columns = 5, rows = 4;
    BITMAP *ours = bitmap(depth, w, h, 0), *whole = bitmap(depth, w, h, 0), *dark = bitmap(8, w, h, 0);
    std::vector<int16_t> values(columns * rows);
    // A value of 0 or more says that the whole square has that darkness, and -1 that its pixels
    // differ. With 5 columns, i % 5 == 4 makes the entire last column varied; the rest mix zeros,
    // values below 8 and values up to 30.
    for (int i = 0; i < columns * rows; i++) values[i] = static_cast<int16_t>(i % 5 == 4 ? -1 : i % 3 == 0 ? 0 : i % 7 == 1 ? rand() % 8 : rand() % 31);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // Finds the pixel's square row by row: (100,40) is in row 1, column 3, so entry 8. The
        // darkness bitmap must agree with the entry, because a known value may be used in place of
        // the pixels.
        int v = values[(y / 32) * columns + x / 32];
        putpixel(dark, x, y, v >= 0 ? v : rand() % 31);
        // Every colour of the palette shows up, 227 (which darkness 0 moves) often.
        int c = depth == 8 ? (rand() % 4 ? rand() & 255 : 227) : makecol_depth(depth, rand() & 255, rand() & 255, rand() & 255);
        putpixel(ours, x, y, c);
        putpixel(whole, x, y, c);
      }
    light_apply_known(ours, dark, values.data(), columns, rows);
    light_apply(whole, dark, w, h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) ASSERT_EQ(getpixel(ours, x, y), getpixel(whole, x, y)) << depth << " bits at " << x << "," << y;
  }
}

// The lightning flash of 8- and 32-bit memory bitmaps: every pixel by the
// rule through the library's colour calls, only inside the clip rectangle
// (as putpixel draws), and a sub-bitmap's own area.
TEST_F(Light, FlashOfMemoryBitmapsFollowsThePixelRule) {
  srand(31);
  for (int depth : {8, 32}) {
    use_depth(depth);
    // Works through the library's unpacking and packing calls, so at 8 bits both the colour read
    // and the nearest entry found depend on the selected palette.
    auto rule = [depth](int c) {
      return makecol_depth(depth, std::min(2 * getr_depth(depth, c), 255), std::min(2 * getg_depth(depth, c), 255),
                           std::min(4 * getb_depth(depth, c), 255));
    };
    for (int clipped = 0; clipped < 3; clipped++) {
      BITMAP *whole = bitmap(depth, 70, 40, 0);
      for (int y = 0; y < 40; y++)
        for (int x = 0; x < 70; x++)
          putpixel(whole, x, y, depth == 8 ? (y * 70 + x) & 255 : static_cast<int>(rand() * 2654435761u));
      // The flash works in place, so the old pixels are saved first, row by row, and found again
      // at y * 70 + x.
      std::vector<int> before;
      for (int y = 0; y < 40; y++)
        for (int x = 0; x < 70; x++) before.push_back(getpixel(whole, x, y));
      BITMAP *target = whole;
      int x0 = 0, y0 = 0, x1 = 70, y1 = 40;
      if (clipped == 1) {
        set_clip_rect(whole, 5, 3, 60, 30);
        // The clip rectangle includes its right and bottom edges while these bounds do not, hence
        // 61 and 31 for 60 and 30.
        x0 = 5, y0 = 3, x1 = 61, y1 = 31;
      } else if (clipped == 2) {
        // The sub-bitmap takes a width and height, so it ends before 9+33=42 and 7+21=28. It
        // shares the parent's pixels, so the result is read from whole even after the part is
        // destroyed.
        target = create_sub_bitmap(whole, 9, 7, 33, 21);
        x0 = 9, y0 = 7, x1 = 42, y1 = 28;
      }
      generic_flash(target);
      if (target != whole) destroy_bitmap(target);
      for (int y = 0; y < 40; y++)
        for (int x = 0; x < 70; x++) {
          int was = before[y * 70 + x];
          bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
          ASSERT_EQ(getpixel(whole, x, y), inside ? rule(was) : was)
              << depth << " bits, case " << clipped << " at " << x << "," << y;
        }
    }
  }
  // Another palette gives other flashes at 8 bits.
  use_depth(8);
  PALETTE other;
  memcpy(other, game_palette, sizeof other);
  // Palette components are 6-bit, so this entry is dim red, middling green and little blue.
  // Results remembered from the earlier palette would give the wrong index here.
  other[1] = {10, 40, 5, 0};
  select_palette(other);
  BITMAP *one = bitmap(8, 4, 4, 1);
  const int expected =
      makecol8(std::min(2 * getr8(1), 255), std::min(2 * getg8(1), 255), std::min(4 * getb8(1), 255));
  generic_flash(one);
  EXPECT_EQ(getpixel(one, 2, 2), expected);
  select_palette(game_palette);
}

// The fade of the view: the library's lit sprite at every depth it serves,
// under both blenders and several strengths, across edges and the clip.
TEST_F(Light, LitCopyMatchesTheLibrary) {
  srand(37);
  COLOR_MAP table;
  // The two indices have different weights, so swapping them shows: [1][0] holds 3 and [0][1]
  // holds 5.
  for (int a = 0; a < 256; a++)
    for (int v = 0; v < 256; v++) table.data[a][v] = static_cast<unsigned char>((a * 3 + v * 5) & 0xFF);
  COLOR_MAP *kept = color_map;
  for (int depth : {8, 15, 16, 32}) {
    use_depth(depth);
    color_map = &table;
    const int key = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);
    auto colour = [depth]() { return depth == 8 ? rand() & 255 : makecol_depth(depth, rand() & 255, rand() & 255, rand() & 255); };
    BITMAP *sprite = bitmap(depth, 41, 23, 0);
    // Few colours (met again) and a mask.
    const int few[] = {colour(), colour(), colour()};
    // About a quarter of the pixels are masked; the others are split between three colours that
    // recur by column and fresh random ones.
    for (int y = 0; y < sprite->h; y++)
      for (int x = 0; x < sprite->w; x++) putpixel(sprite, x, y, rand() % 4 == 0 ? key : rand() % 2 ? few[x % 3] : colour());
    const int xs[] = {3, -30, 50, -10}, ys[] = {2, -12, 40, 5};
    for (int burn = 0; burn < 2; burn++)
      for (int strength : {128, 0, 255, 60})
        for (int place = 0; place < 4; place++) {
          // The blender is library-wide state read by the drawing calls, so it is chosen before
          // both copies are drawn. At 8 bits the lit sprite goes through color_map instead.
          if (burn)
            set_burn_blender(10, 20, 30, 48);
          else
            set_trans_blender(40, 0, 90, 128);
          BITMAP *ours = bitmap(depth, 70, 48, 0), *library = bitmap(depth, 70, 48, 0);
          for (int y = 0; y < 48; y++)
            for (int x = 0; x < 70; x++) {
              int c = colour();
              putpixel(ours, x, y, c);
              putpixel(library, x, y, c);
            }
          if (place == 3) {
            set_clip_rect(ours, 5, 4, 60, 30);
            set_clip_rect(library, 5, 4, 60, 30);
          }
          draw_lit_bitmap(ours, sprite, xs[place], ys[place], strength);
          draw_lit_sprite(library, sprite, xs[place], ys[place], strength);
          for (int y = 0; y < 48; y++)
            for (int x = 0; x < 70; x++)
              ASSERT_EQ(getpixel(ours, x, y), getpixel(library, x, y)) << depth << " bits, burn " << burn << " strength "
                                                                        << strength << " place " << place << " at " << x << "," << y;
        }
  }
  // The map pointed at a local table, which ends with this test, so it has to be put back before
  // returning.
  color_map = kept;
  set_trans_blender(0, 0, 0, 128);
}

TEST_F(Light, TwentyFourBitsWorksThroughThePixelCalls) {
  use_depth(24);
  BITMAP *view = bitmap(24, 3, 2, makecol24(128, 128, 128));
  BITMAP *dark = bitmap(8, 3, 2, 5);
  putpixel(dark, 0, 0, 200);
  light_apply(view, dark, 3, 2);
  EXPECT_EQ(rgb_of(24, getpixel(view, 1, 1)), (Rgb{123, 123, 123}));
  EXPECT_EQ(rgb_of(24, getpixel(view, 0, 0)), (Rgb{0, 0, 0}));
  // The steps build on one another: 128-5 left 123, 23 more leaves 100, and the flash then gives
  // 200, 200 and a blue of 400 held at 255.
  light_darken(view, 23, 3, 2);
  EXPECT_EQ(rgb_of(24, getpixel(view, 1, 1)), (Rgb{100, 100, 100}));
  light_flash(view);
  EXPECT_EQ(rgb_of(24, getpixel(view, 1, 1)), (Rgb{200, 200, 255}));
}

// A sub-bitmap is not one run of pixels: only its own area changes.
TEST_F(Light, SubBitmapsAreDarkenedRowByRow) {
  for (int depth : {8, 16, 32}) {
    use_depth(depth);
    int white = depth == 8 ? 0xFF : makecol_depth(depth, 255, 255, 255);
    BITMAP *whole = bitmap(depth, 8, 8, white);
    BITMAP *part = create_sub_bitmap(whole, 2, 2, 3, 3);
    BITMAP *dark = bitmap(8, 3, 3, 255);
    light_apply(part, dark, 3, 3);
    // A size beyond the bitmap must be cut to 3 by 3; otherwise the darkening would run on into
    // the parent's white pixels, which the loop below checks.
    light_darken(part, 255, 100, 100);  // larger than the bitmap: clipped
    destroy_bitmap(part);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        bool inside = x >= 2 && x < 5 && y >= 2 && y < 5;
        // Reads through the parent, whose memory the destroyed part shared. Inside, a small bound
        // stands in for exact black, since a darkened pixel may be kept just above 0.
        Rgb c = rgb_of(depth, getpixel(whole, x, y));
        if (inside)
          EXPECT_LT(c.r, 20) << depth << " at " << x << "," << y;
        else
          EXPECT_EQ(c, (Rgb{255, 255, 255})) << depth << " at " << x << "," << y;
      }
  }
}

}  // namespace
