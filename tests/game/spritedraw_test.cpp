// Run-length sprites drawn from their decoded pictures give the library's
// own pixels: every depth, every edge, clipping, translucency, and sprite
// data changed under the same address.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/spritedraw.h"

namespace {

class SpriteDraw : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  }
  static void TearDownTestSuite() {
    set_color_depth(8);
    allegro_exit();
  }

  std::vector<BITMAP *> bitmaps;
  std::vector<RLE_SPRITE *> sprites;
  void TearDown() override {
    for (BITMAP *b : bitmaps) destroy_bitmap(b);
    for (RLE_SPRITE *s : sprites) destroy_rle_sprite(s);
  }

  BITMAP *bitmap(int depth, int w, int h) {
    BITMAP *b = create_bitmap_ex(depth, w, h);
    bitmaps.push_back(b);
    return b;
  }
  static int random_colour(int depth) {
    return depth == 8 ? 1 + rand() % 255 : makecol_depth(depth, rand() & 255, rand() & 255, rand() & 255);
  }
  // Rows of every kind: all masked, all drawn, and mixed runs of any length.
  RLE_SPRITE *sprite(int depth, int w, int h, bool random_shape = true) {
    BITMAP *picture = bitmap(depth, w, h);
    const int key = bitmap_mask_color(picture);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        bool drawn = y % 7 == 3 ? false : y % 7 == 5 ? true : (x / (1 + y % 5)) % 3 != 0 || (random_shape && rand() % 4 == 0);
        putpixel(picture, x, y, drawn ? random_colour(depth) : key);
      }
    RLE_SPRITE *s = get_rle_sprite(picture);
    sprites.push_back(s);
    return s;
  }
  void noise(BITMAP *bmp) {
    for (int y = 0; y < bmp->h; y++)
      for (int x = 0; x < bmp->w; x++) putpixel(bmp, x, y, random_colour(bitmap_color_depth(bmp)));
  }
  // Draws with both on copies of one target and compares every pixel.
  void expect_same(BITMAP *ours, BITMAP *library, const RLE_SPRITE *s, int x, int y, const char *what) {
    // The copy itself is not clipped.
    int cl = library->cl, ct = library->ct, cr = library->cr, cb = library->cb;
    set_clip_rect(ours, 0, 0, ours->w - 1, ours->h - 1);
    blit(library, ours, 0, 0, 0, 0, library->w, library->h);
    set_clip_rect(ours, cl, ct, cr - 1, cb - 1);
    draw_rle_cached(ours, s, x, y);
    draw_rle_sprite(library, s, x, y);
    for (int py = 0; py < ours->h; py++)
      for (int px = 0; px < ours->w; px++)
        ASSERT_EQ(getpixel(ours, px, py), getpixel(library, px, py))
            << what << ": " << s->color_depth << " bits, sprite at " << x << "," << y << ", pixel " << px << "," << py;
  }
};

TEST_F(SpriteDraw, DecodedSpritesMatchTheLibraryAtEveryEdge) {
  srand(7);
  const int xs[] = {4, -10, 60, -36, 20, 79, -50, 0}, ys[] = {3, -6, 40, 10, -28, 10, 0, 47};
  for (int depth : {8, 15, 16, 32}) {
    set_color_depth(depth);
    RLE_SPRITE *s = sprite(depth, 37, 29);
    BITMAP *ours = bitmap(depth, 80, 48), *library = bitmap(depth, 80, 48);
    for (int clipped = 0; clipped < 2; clipped++)
      for (int place = 0; place < 8; place++) {
        rle_cache_new_pass();
        set_clip_rect(library, 0, 0, 79, 47);
        noise(library);
        set_clip_rect(ours, clipped ? 7 : 0, clipped ? 5 : 0, clipped ? 61 : 79, clipped ? 38 : 47);
        set_clip_rect(library, clipped ? 7 : 0, clipped ? 5 : 0, clipped ? 61 : 79, clipped ? 38 : 47);
        expect_same(ours, library, s, xs[place], ys[place], clipped ? "clipped" : "whole");
        if (HasFatalFailure()) return;
      }
    // A sub-bitmap's rows lie inside its parent's.
    BITMAP *parent_ours = bitmap(depth, 90, 60), *parent_library = bitmap(depth, 90, 60);
    noise(parent_library);
    blit(parent_library, parent_ours, 0, 0, 0, 0, 90, 60);
    BITMAP *part_ours = create_sub_bitmap(parent_ours, 11, 9, 50, 30);
    BITMAP *part_library = create_sub_bitmap(parent_library, 11, 9, 50, 30);
    draw_rle_cached(part_ours, s, -5, 8);
    draw_rle_sprite(part_library, s, -5, 8);
    destroy_bitmap(part_ours);
    destroy_bitmap(part_library);
    for (int py = 0; py < 60; py++)
      for (int px = 0; px < 90; px++)
        ASSERT_EQ(getpixel(parent_ours, px, py), getpixel(parent_library, px, py))
            << depth << " bits, sub-bitmap, pixel " << px << "," << py;
  }
}

// Translucent sprites through the blenders the game sets, at several
// alphas one after another (the memo of blends follows the blender), on
// few colours (blends met again) and many, at every edge.
TEST_F(SpriteDraw, TranslucentSpritesMatchTheLibrary) {
  srand(13);
  const int xs[] = {4, -10, 60, -36, 20}, ys[] = {3, -6, 40, 10, -28};
  for (int depth : {15, 16, 32}) {
    set_color_depth(depth);
    // Three colours in stripes, and a hole: the same blends again and again.
    BITMAP *striped = bitmap(depth, 30, 20);
    const int stripes[] = {random_colour(depth), random_colour(depth), random_colour(depth)};
    for (int py = 0; py < 20; py++)
      for (int px = 0; px < 30; px++) putpixel(striped, px, py, stripes[(px / 4 + py / 5) % 3]);
    circlefill(striped, 15, 10, 4, bitmap_mask_color(striped));
    RLE_SPRITE *few = get_rle_sprite(striped);
    sprites.push_back(few);
    // One ground for every round: blends met under another alpha come back.
    const int ground = random_colour(depth);
    BITMAP *ours = bitmap(depth, 80, 48), *library = bitmap(depth, 80, 48);
    for (RLE_SPRITE *s : {sprite(depth, 37, 29), few})
    for (int burn = 0; burn < 2; burn++)
      for (int alpha : {128, 0, 1, 100, 255, 128})
        for (int place = 0; place < 5; place++) {
          if (burn)
            set_burn_blender(32, 32, 32, alpha);
          else
            set_trans_blender(0, 0, 0, alpha);
          set_clip_rect(library, 0, 0, 79, 47);
          if (place % 2)
            noise(library);
          else
            clear_to_color(library, ground);
          set_clip_rect(library, place == 3 ? 6 : 0, 0, place == 3 ? 70 : 79, 47);
          set_clip_rect(ours, 0, 0, 79, 47);
          blit(library, ours, 0, 0, 0, 0, 80, 48);
          set_clip_rect(ours, place == 3 ? 6 : 0, 0, place == 3 ? 70 : 79, 47);
          draw_trans_rle_cached(ours, s, xs[place], ys[place]);
          draw_trans_rle_sprite(library, s, xs[place], ys[place]);
          for (int py = 0; py < 48; py++)
            for (int px = 0; px < 80; px++)
              ASSERT_EQ(getpixel(ours, px, py), getpixel(library, px, py))
                  << depth << " bits, " << (burn ? "burn" : "trans") << " alpha " << alpha << " place " << place
                  << ", pixel " << px << "," << py;
        }
  }
  set_trans_blender(0, 0, 0, 128);
}

// A pixel stored in a run is drawn whatever its value, even the mask colour.
TEST_F(SpriteDraw, StoredPixelsOfTheMaskColourAreDrawn) {
  for (int depth : {8, 16, 32}) {
    set_color_depth(depth);
    BITMAP *picture = bitmap(depth, 5, 1);
    clear_to_color(picture, random_colour(depth));
    RLE_SPRITE *s = get_rle_sprite(picture);
    sprites.push_back(s);
    // One run of five: the count, then the pixels; the third becomes the key.
    const int bytes = (depth + 7) / 8;
    const uint32_t key = static_cast<uint32_t>(bitmap_mask_color(picture));
    memcpy(reinterpret_cast<unsigned char *>(s->dat) + bytes * 3, &key, bytes);
    rle_cache_new_pass();
    BITMAP *ours = bitmap(depth, 8, 3), *library = bitmap(depth, 8, 3);
    clear_to_color(library, random_colour(depth));
    expect_same(ours, library, s, 2, 1, "stored key");
    EXPECT_EQ(static_cast<uint32_t>(getpixel(ours, 4, 1)), key) << depth;
  }
}

// The same sprite address with other data is decoded again at the next pass.
TEST_F(SpriteDraw, ChangedSpriteDataIsDecodedAgainAtTheNextPass) {
  srand(3);
  for (int depth : {8, 15, 32}) {
    set_color_depth(depth);
    RLE_SPRITE *s = sprite(depth, 20, 12, false);
    BITMAP *ours = bitmap(depth, 30, 20), *library = bitmap(depth, 30, 20);
    noise(library);
    rle_cache_new_pass();
    expect_same(ours, library, s, 3, 4, "first");
    // Another picture of the same shape, written over the first's data.
    RLE_SPRITE *other = sprite(depth, 20, 12, false);
    ASSERT_EQ(other->size, s->size);
    memcpy(s->dat, other->dat, s->size);
    rle_cache_new_pass();
    noise(library);
    expect_same(ours, library, s, 3, 4, "changed");
  }
}

}  // namespace
