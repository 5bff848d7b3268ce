// The darkness built square by square gives the pixels of drawing every
// light straight on the bitmap: even and uneven lights, either table, lights
// off the square grid and over the bitmap's edges, squares cut by the edge,
// and a color_map of another kind.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/darkmap.h"
#include "game/light.h"

namespace {

class Darkmap : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    init_light_routines(32);  // the sub and add tables
  }
  static void TearDownTestSuite() { allegro_exit(); }

  std::vector<BITMAP *> bitmaps;
  COLOR_MAP *kept = color_map;
  void TearDown() override {
    color_map = kept;
    darkmap_finish();
    for (BITMAP *b : bitmaps) destroy_bitmap(b);
  }
  BITMAP *bitmap(int w, int h) {
    BITMAP *b = create_bitmap_ex(8, w, h);
    bitmaps.push_back(b);
    return b;
  }
  BITMAP *even(int w, int h, int value) {
    BITMAP *b = bitmap(w, h);
    clear_to_color(b, value);
    return b;
  }
  BITMAP *uneven(int w, int h) {
    BITMAP *b = bitmap(w, h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) b->line[y][x] = static_cast<unsigned char>(rand() % 3 ? rand() % 120 : 0);
    return b;
  }
};

struct Light {
  BITMAP *picture;
  int x, y;
  COLOR_MAP *table;
};

TEST_F(Darkmap, SquaresGiveThePixelsOfDrawingEveryLight) {
  srand(17);
  COLOR_MAP other;
  for (int a = 0; a < 256; a++)
    for (int v = 0; v < 256; v++) other.data[a][v] = static_cast<unsigned char>((a * 7 + v) & 0xFF);
  // 150 x 100: the last column and row of squares are cut by the edge.
  for (int start : {0, 30, 120, 255})
    for (int round = 0; round < 6; round++) {
      BITMAP *core = round % 2 ? uneven(96, 96) : even(96, 96, 90);
      std::vector<Light> lights = {
          {core, 0, 0, &sub_table},
          {even(32, 32, 40), 32, 32, &sub_table},
          {even(32, 32, 0), 64, 0, &sub_table},
          {even(32, 32, 200), 96, 64, &add_table},
          {uneven(32, 32), 128, 64, &sub_table},  // over the right edge
          {even(32, 32, 70), -16, 64, &sub_table},  // off the grid
          {even(32, 32, 50), 80, 0, &sub_table},
          {even(32, 40, 20), 100, 10, &add_table},
          {even(64, 64, 15), 96, 32, &add_table},
          {uneven(40, 20), 13, 71, &add_table},
          {even(32, 32, 60), 64, 32, round > 3 ? &other : &sub_table},
          {core, 64, 32, &sub_table},
          {even(32, 32, 255), 0, 64, &add_table},
          {even(32, 32, 9), 0, 64, &add_table},
      };
      // Some rounds in another order.
      if (round >= 2) std::reverse(lights.begin(), lights.end());
      BITMAP *ours = bitmap(150, 100), *plain = bitmap(150, 100);
      clear_to_color(plain, start);
      ASSERT_TRUE(darkmap_begin(ours, start));
      for (const Light &l : lights) {
        color_map = l.table;
        darkmap_draw(ours, l.picture, l.x, l.y);
        draw_trans_sprite(plain, l.picture, l.x, l.y);
      }
      darkmap_finish();
      color_map = kept;
      for (int y = 0; y < 100; y++)
        for (int x = 0; x < 150; x++)
          ASSERT_EQ(ours->line[y][x], plain->line[y][x])
              << "start " << start << " round " << round << " at " << x << "," << y;
    }
}

// A light whose pixels change between frames is looked at afresh.
TEST_F(Darkmap, LightsChangedBetweenFramesAreLookedAtAgain) {
  BITMAP *light = even(32, 32, 20), *ours = bitmap(64, 64);
  color_map = &sub_table;
  ASSERT_TRUE(darkmap_begin(ours, 100));
  darkmap_draw(ours, light, 32, 32);
  darkmap_finish();
  EXPECT_EQ(ours->line[40][40], 80);
  light->line[5][5] = 60;
  ASSERT_TRUE(darkmap_begin(ours, 100));
  darkmap_draw(ours, light, 32, 32);
  darkmap_finish();
  EXPECT_EQ(ours->line[40][40], 80);
  EXPECT_EQ(ours->line[37][37], 40);
  EXPECT_EQ(ours->line[10][10], 100);
}

// Outside a frame, or on another bitmap, lights are drawn straight away; a
// clipped bitmap is not kept as squares.
TEST_F(Darkmap, OtherBitmapsAreDrawnAtOnce) {
  BITMAP *open = bitmap(64, 64), *other = bitmap(64, 64), *light = even(32, 32, 10);
  clear_to_color(other, 50);
  ASSERT_TRUE(darkmap_begin(open, 50));
  color_map = &sub_table;
  darkmap_draw(other, light, 32, 0);
  EXPECT_EQ(other->line[0][40], 40);
  EXPECT_EQ(other->line[0][10], 50);
  darkmap_finish();
  EXPECT_EQ(open->line[63][63], 50);
  darkmap_draw(open, light, 0, 0);
  EXPECT_EQ(open->line[5][5], 40);
  set_clip_rect(open, 0, 0, 30, 30);
  EXPECT_FALSE(darkmap_begin(open, 7));
  EXPECT_EQ(open->line[5][5], 40);
}

}  // namespace
