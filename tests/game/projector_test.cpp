// The projector on a small hand-built world: tiles and their animation,
// objects and their sequences, roofs, light and darkness, and the player's
// field of view, drawn into memory bitmaps without a display.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "game/light.h"
#include "game/media.h"
#include "game/projector.h"
#include "game/view.h"
#include "kernel/hooks.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

namespace {

std::string bugs;
void capture_bug(const char *text) { bugs += text; }

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &) const = default;
};
void PrintTo(const Rgb &c, std::ostream *os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A CEL file: magic, size, palette at 32, pixels at 800.
std::string cel(int w, int h, unsigned char pixel, Rgb entry1 = {0, 0, 63}) {
  std::string bytes(800 + w * h, '\0');
  bytes[0] = 0x19;
  bytes[1] = static_cast<char>(0x91);
  bytes[2] = static_cast<char>(w & 0xFF);
  bytes[3] = static_cast<char>(w >> 8);
  bytes[4] = static_cast<char>(h & 0xFF);
  bytes[5] = static_cast<char>(h >> 8);
  bytes[32 + 3] = static_cast<char>(entry1.r);
  bytes[32 + 4] = static_cast<char>(entry1.g);
  bytes[32 + 5] = static_cast<char>(entry1.b);
  memset(&bytes[800], pixel, w * h);
  return bytes;
}

const Rgb FLOOR{100, 100, 100}, WALL{60, 60, 200}, BLUE{0, 0, 255}, BLACK{0, 0, 0};
const Rgb FRAME_A{200, 0, 0}, FRAME_B{0, 200, 0}, FRAME_C{0, 0, 200};
const Rgb LEFT_HALF{240, 240, 0}, RIGHT_HALF{0, 240, 240}, ROOF{150, 80, 20};

enum { T_FLOOR, T_WALL, T_ANIMATED, T_SCROLLING, TILES };

class Projector : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  }
  static void TearDownTestSuite() {
    set_color_depth(8);
    allegro_exit();
  }

  // The engine settings a test changes, put back for the tests that follow.
  struct Saved {
    int colour_depth = ::colour_depth, mask_colour = ::mask_colour, view_w = ::view_w, view_h = ::view_h;
    unsigned char lighting_on = ::lighting_on, blanking_on = ::blanking_on;
    int show_roof = ::show_roof, darkness_level = ::darkness_level;
  } saved;

  TempDir dir;
  ScopedCwd cwd{dir.path};
  WORLD world{};
  std::vector<TILE> tiles;
  std::deque<SPRITE> sprites;
  std::deque<std::vector<SPRITE *>> frame_lists;
  std::deque<SEQUENCE> sequences;
  std::deque<OBJECT> objects;
  std::deque<STATS> stats;
  std::vector<ROOFTILE> rooftiles;
  std::vector<LIGHTMAP> lightmaps;
  int depth = 32;

  void SetUp() override {
    bugs.clear();
    hook_bug = capture_bug;
    dir.write("warning.cel", cel(32, 32, 1));
    dir.write("sprites/lightmap.cel", cel(160, 160, 100));
  }

  void TearDown() override {
    colour_depth = saved.colour_depth;
    mask_colour = saved.mask_colour;
    view_w = saved.view_w;
    view_h = saved.view_h;
    lighting_on = saved.lighting_on;
    blanking_on = saved.blanking_on;
    show_roof = saved.show_roof;
    darkness_level = saved.darkness_level;
    Fader = 0;
    lightning_frames = 0;
    mapx = mapy = 0;
    hook_bug = nullptr;
    curmap = nullptr;
    player = nullptr;
    tile_table = nullptr;
    tile_count = 0;
    rooftile_table = nullptr;
    rooftile_count = 0;
    lightmap_table = nullptr;
    lightmap_count = 0;
    if (swapscreen) destroy_bitmap(swapscreen);
    swapscreen = nullptr;
    for (SPRITE &s : sprites) destroy_rle_sprite(s.image);
    for (ROOFTILE &r : rooftiles) destroy_rle_sprite(r.image);
    for (LIGHTMAP &l : lightmaps) destroy_bitmap(l.image);
    free(world.tiles);
    free(world.objmap);
    free(world.roof);
    free(world.light);
    free(world.lightswitch);
  }

  int colour(Rgb c) const { return makecol_depth(depth, c.r, c.g, c.b); }
  // A colour as the screen depth can show it.
  Rgb shown(Rgb c) const {
    int p = colour(c);
    return {getr_depth(depth, p), getg_depth(depth, p), getb_depth(depth, p)};
  }
  Rgb at(BITMAP *bmp, int x, int y) const {
    int p = getpixel(bmp, x, y);
    return {getr_depth(depth, p), getg_depth(depth, p), getb_depth(depth, p)};
  }
  // The middle pixel of a view square.
  Rgb square(int column, int row) const { return at(projection_window, column * 32 + 16, row * 32 + 16); }

  SPRITE *sprite(Rgb c, int w = 32, int h = 32, Rgb right = {-1, 0, 0}) {
    BITMAP *bmp = create_bitmap_ex(depth, w, h);
    clear_to_color(bmp, colour(c));
    if (right.r >= 0) rectfill(bmp, w / 2, 0, w - 1, h - 1, colour(right));
    SPRITE &s = sprites.emplace_back();
    s.image = get_rle_sprite(bmp);
    s.w = static_cast<uint16_t>(w);
    s.h = static_cast<uint16_t>(h);
    destroy_bitmap(bmp);
    return &s;
  }

  SEQUENCE *sequence(std::vector<SPRITE *> frames, uint8_t flags = 0, uint8_t speed = 0) {
    std::vector<SPRITE *> &list = frame_lists.emplace_back(std::move(frames));
    SEQUENCE &q = sequences.emplace_back();
    q.frames = list.data();
    q.frame_count = static_cast<int32_t>(list.size());
    q.flags = flags;
    q.speed = speed;
    return &q;
  }

  void tile(int n, SEQUENCE *form, int32_t flags = 0) {
    TILE &t = tiles[n];
    t.form = form;
    t.flags = flags;
    t.slen = form->frame_count;
    t.sdir = 1;
  }

  // The map, the standard tiles and the projector, at a depth.
  void start(int bpp, int w = 30, int h = 20, int vw = 5, int vh = 4) {
    depth = bpp;
    colour_depth = bpp;
    set_color_depth(bpp);
    mask_colour = bpp == 8 ? 0 : makecol_depth(bpp, 255, 0, 255);
    generate_332_palette(game_palette);
    select_palette(game_palette);
    set_trans_blender(0, 0, 0, 128);
    view_w = vw;
    view_h = vh;
    mapx = mapy = 0;
    world.w = w;
    world.h = h;
    world_alloc_layers(&world);
    curmap = &world;
    memset(active_area_map, 0, sizeof active_area_map);
    memset(solid_area_map, 0, sizeof solid_area_map);

    tiles.assign(TILES, TILE{});
    tile(T_FLOOR, sequence({sprite(FLOOR)}));
    tile(T_WALL, sequence({sprite(WALL)}), TILE_BLOCKLIGHT);
    tile(T_ANIMATED, sequence({sprite(FRAME_A), sprite(FRAME_B), sprite(FRAME_C)}, SEQ_LOOP, 2));
    tile(T_SCROLLING, sequence({sprite(LEFT_HALF, 32, 32, RIGHT_HALF)}));
    tiles[T_SCROLLING].sdx = 8;
    tile_table = tiles.data();
    tile_count = TILES;

    rooftiles.assign(2, ROOFTILE{});
    BITMAP *r = create_bitmap_ex(bpp, 32, 32);
    clear_to_color(r, mask_colour);
    rectfill(r, 0, 0, 31, 15, colour(ROOF));  // the lower half lets the view through
    rooftiles[1].image = get_rle_sprite(r);
    destroy_bitmap(r);
    rooftile_table = rooftiles.data();
    rooftile_count = 2;

    lightmaps.assign(2, LIGHTMAP{});
    lightmaps[1].image = create_bitmap_ex(8, 32, 32);
    clear_to_color(lightmaps[1].image, 60);
    lightmap_table = lightmaps.data();
    lightmap_count = 2;

    darkness_level = 0;
    InitProjector(vw * 32, vh * 32);
    anim_flag = 0;
  }

  void set_tile(int x, int y, int n) { world.tiles[square_index(x, y)] = static_cast<uint16_t>(n); }

  OBJECT *object(int x, int y, SEQUENCE *form, uint32_t flags = IS_ON) {
    OBJECT &o = objects.emplace_back();
    o.x = x;
    o.y = y;
    o.flags = flags;
    o.form = form;
    o.slen = form ? form->frame_count : 0;
    o.sdir = 1;
    o.stats = &stats.emplace_back();
    OBJECT **link = &world.objmap[square_index(x, y)];
    while (*link) link = &(*link)->next;
    *link = &o;
    return &o;
  }

  void frame(int x0, int y0, bool tick = false) {
    if (tick) anim_tick();
    ProjectTiles(x0, y0);
    ProjectObjects(x0, y0);
  }
};

TEST_F(Projector, TilesAndTheWarningPicture) {
  start(32);
  set_tile(1, 0, T_WALL);
  set_tile(2, 0, NO_TILE);
  set_tile(3, 0, 77);  // not in the table
  frame(0, 0);
  EXPECT_EQ(square(0, 0), FLOOR);
  EXPECT_EQ(square(1, 0), WALL);
  EXPECT_EQ(square(2, 0), BLUE);
  EXPECT_EQ(square(3, 0), BLUE);
  EXPECT_NE(bugs.find("Tile 77 at 3,0 is not in the tile table"), std::string::npos) << bugs;
  // Reported once, not every frame.
  std::string first = bugs;
  frame(0, 0);
  EXPECT_EQ(bugs, first);
  // The window shows the map from its origin.
  frame(0, 1);
  EXPECT_EQ(square(1, 0), FLOOR);
}

// Animation advances only at a tick, one step per frame however many ticks
// came, and after `speed` ticks; every square of the type shows the same frame.
TEST_F(Projector, AnimatedTileStepsAtTicks) {
  start(32);
  set_tile(0, 0, T_ANIMATED);
  set_tile(4, 3, T_ANIMATED);
  struct Step {
    int ticks;
    Rgb shows;
  } steps[] = {{0, FRAME_A}, {1, FRAME_A}, {0, FRAME_A}, {3, FRAME_B}, {1, FRAME_B}, {1, FRAME_C}, {0, FRAME_C},
               {1, FRAME_C}, {1, FRAME_A}};
  int n = 0;
  for (const Step &s : steps) {
    for (int i = 0; i < s.ticks; i++) anim_tick();
    frame(0, 0);
    EXPECT_EQ(square(0, 0), s.shows) << "frame " << n;
    EXPECT_EQ(square(4, 3), s.shows) << "frame " << n;
    n++;
  }
}

// A speed of 0 is reached at once: such a sequence steps at every tick.
TEST_F(Projector, SpeedZeroStepsAtEveryTick) {
  start(32);
  tile_table[T_ANIMATED].form->speed = 0;
  set_tile(0, 0, T_ANIMATED);
  frame(0, 0);
  EXPECT_EQ(square(0, 0), FRAME_A);
  for (Rgb shows : {FRAME_B, FRAME_C, FRAME_A}) {
    anim_tick();
    frame(0, 0);
    EXPECT_EQ(square(0, 0), shows);
  }
}

TEST_F(Projector, ScrollingTileMovesByItsStepAtEachTick) {
  start(32);
  set_tile(1, 1, T_SCROLLING);
  auto row_of = [&](int column, int row) {
    std::vector<Rgb> out;
    for (int x = 0; x < 32; x += 4) out.push_back(at(projection_window, column * 32 + x, row * 32 + 5));
    return out;
  };
  const Rgb L = LEFT_HALF, R = RIGHT_HALF;
  frame(0, 0);
  EXPECT_EQ(row_of(1, 1), (std::vector<Rgb>{L, L, L, L, R, R, R, R}));
  frame(0, 0, true);  // drawn at offset 0, then moved on to 8
  EXPECT_EQ(row_of(1, 1), (std::vector<Rgb>{L, L, L, L, R, R, R, R}));
  frame(0, 0, true);
  EXPECT_EQ(row_of(1, 1), (std::vector<Rgb>{R, R, L, L, L, L, R, R}));
  EXPECT_EQ(tiles[T_SCROLLING].sx, 16);
  for (int i = 0; i < 3; i++) frame(0, 0, true);
  EXPECT_EQ(tiles[T_SCROLLING].sx, 8);  // wraps at 32
  EXPECT_EQ(row_of(1, 1), (std::vector<Rgb>{L, L, L, L, R, R, R, R}));
}

TEST_F(Projector, SteppersFollowTheSequenceMode) {
  start(32);
  struct Case {
    void (*step)(OBJECT *);
    int frames;
    std::vector<int> sptr;
  } cases[] = {
      {StepOnce, 3, {1, 2, 2, 2}},
      {StepLoop, 3, {1, 2, 0, 1}},
      {StepPingPong, 3, {1, 2, 1, 0, 0, 0}},
      {StepPingPongLoop, 3, {1, 2, 1, 0, 1, 2}},
  };
  for (const Case &c : cases) {
    OBJECT o{};
    o.slen = c.frames;
    o.sdir = 1;
    SEQUENCE q{};
    o.form = &q;
    std::vector<int> seen;
    for (size_t i = 0; i < c.sptr.size(); i++) {
      c.step(&o);
      seen.push_back(o.sptr);
    }
    EXPECT_EQ(seen, c.sptr);
  }
  // With jump_to, the end of the sequence switches to the next one.
  SEQUENCE next{};
  next.frame_count = 4;
  SEQUENCE first{};
  first.flags = SEQ_JUMPTO;
  first.jump_to = &next;
  for (auto step : {StepOnce, StepPingPong}) {
    OBJECT o{};
    o.form = &first;
    o.slen = 2;
    o.sdir = 1;
    for (int i = 0; i < 4 && o.form == &first; i++) step(&o);
    EXPECT_EQ(o.form, &next);
    EXPECT_EQ(o.sptr, 0);
    EXPECT_EQ(o.sdir, 1);
    EXPECT_EQ(o.slen, 4);
  }
}

TEST_F(Projector, ObjectsAnimateAtTicksByTheirSpeed) {
  start(32);
  SEQUENCE *looped = sequence({sprite(FRAME_A), sprite(FRAME_B), sprite(FRAME_C)}, SEQ_LOOP, 2);
  OBJECT *o = object(2, 1, looped);
  std::vector<Rgb> shows;
  for (int i = 0; i < 6; i++) {
    frame(0, 0, true);
    shows.push_back(square(2, 1));
  }
  EXPECT_EQ(shows, (std::vector<Rgb>{FRAME_A, FRAME_B, FRAME_B, FRAME_C, FRAME_C, FRAME_A}));
  // Frames without a tick change nothing.
  for (int i = 0; i < 4; i++) frame(0, 0);
  EXPECT_EQ(o->sptr, 0);
  EXPECT_EQ(o->stats->frametick, 0);
  // Off: neither drawn nor animated.
  o->flags &= ~IS_ON;
  int sptr = o->sptr;
  frame(0, 0, true);
  frame(0, 0, true);
  EXPECT_EQ(square(2, 1), FLOOR);
  EXPECT_EQ(o->sptr, sptr);
}

TEST_F(Projector, SteppedSequenceMovesOnlyWhenTheObjectMoved) {
  start(32);
  SEQUENCE *walk = sequence({sprite(FRAME_A), sprite(FRAME_B), sprite(FRAME_C)}, SEQ_LOOP | SEQ_STEPPED);
  OBJECT *o = object(1, 1, walk);
  for (int i = 0; i < 3; i++) frame(0, 0, true);
  EXPECT_EQ(o->sptr, 0);
  EXPECT_EQ(square(1, 1), FRAME_A);
  o->flags |= DID_STEPUPDATE;
  frame(0, 0, true);
  EXPECT_EQ(o->sptr, 1);
  EXPECT_FALSE(o->flags & DID_STEPUPDATE);
  EXPECT_EQ(square(1, 1), FRAME_B);
  frame(0, 0, true);
  EXPECT_EQ(o->sptr, 1);
}

TEST_F(Projector, RandomFrameTables) {
  start(32);
  for (int i = 0; i < RANDOM_TABLE_SIZE; i++) ASSERT_EQ(random_frames[0][i], 0);
  for (int n = 1; n < RANDOM_TABLES; n++)
    for (int i = 0; i < RANDOM_TABLE_SIZE; i++) {
      ASSERT_LT(random_frames[n][i], n) << n << "," << i;
      if (n > 1 && i > 0) {
        ASSERT_NE(random_frames[n][i], random_frames[n][i - 1]) << n << "," << i;
      }
    }
  // A random object shows the table's numbers in order and repeats after 512 steps.
  std::vector<SPRITE *> frames;
  for (int i = 0; i < 5; i++) frames.push_back(sprite(FRAME_A));
  OBJECT *o = object(0, 0, sequence(frames, SEQ_RANDOM));
  o->sdir = 0;  // the place in the table
  std::vector<int> seen;
  for (int i = 0; i < RANDOM_TABLE_SIZE + 3; i++) {
    frame(0, 0, true);
    seen.push_back(o->sptr);
  }
  for (int i = 0; i < RANDOM_TABLE_SIZE; i++) EXPECT_EQ(seen[i], random_frames[5][i]) << i;
  for (int i = 0; i < 3; i++) EXPECT_EQ(seen[RANDOM_TABLE_SIZE + i], seen[i]);
}

// Translucent objects blend with the library's translucency blender, shadows
// with its burn blender; the translucency blender is set again afterwards.
class Blends : public Projector, public testing::WithParamInterface<int> {};

TEST_P(Blends, TranslucentAndShadowObjects) {
  const int bpp = GetParam();
  start(bpp);
  SEQUENCE *red = sequence({sprite({200, 0, 0})});
  object(1, 0, red, IS_ON | IS_TRANSLUCENT);
  object(2, 0, red, IS_ON | IS_SHADOW);
  object(3, 0, red, IS_ON);
  object(4, 0, red, IS_ON | IS_TRANSLUCENT);  // drawn after the shadow
  frame(0, 0);
  // What the library gives for each blender on a square of floor.
  BITMAP *expect = create_bitmap_ex(bpp, 32, 32);
  clear_to_color(expect, colour(FLOOR));
  draw_trans_rle_sprite(expect, red->frames[0]->image, 0, 0);
  Rgb half = at(expect, 16, 16);
  clear_to_color(expect, colour(FLOOR));
  set_burn_blender(32, 32, 32, 48);
  draw_trans_rle_sprite(expect, red->frames[0]->image, 0, 0);
  set_trans_blender(0, 0, 0, 128);
  Rgb burnt = at(expect, 16, 16);
  destroy_bitmap(expect);
  EXPECT_NE(half, burnt);
  EXPECT_EQ(square(1, 0), half);
  EXPECT_EQ(square(2, 0), burnt);
  EXPECT_EQ(square(3, 0), shown({200, 0, 0}));
  EXPECT_EQ(square(4, 0), half);
}

INSTANTIATE_TEST_SUITE_P(Depths, Blends, testing::Values(16, 32));

// An object's overlay is drawn with it; a post-overlay (IS_OVERLAY) only
// after the whole scan, over whatever was drawn on its square later.
TEST_F(Projector, OverlaysAndPostOverlays) {
  start(32);
  SEQUENCE *body = sequence({sprite(FRAME_A)});
  body->overlay = sprite(FRAME_C, 32, 8);
  SEQUENCE *cover = sequence({sprite(FRAME_B)});
  object(1, 1, body);
  object(2, 1, body, IS_ON | IS_OVERLAY);
  object(3, 1, body);
  object(1, 1, cover);
  object(2, 1, cover);
  frame(0, 0);
  EXPECT_EQ(at(projection_window, 32 + 16, 32 + 2), FRAME_B);  // covered
  EXPECT_EQ(at(projection_window, 64 + 16, 32 + 2), FRAME_C);  // drawn last
  EXPECT_EQ(at(projection_window, 64 + 16, 32 + 20), FRAME_B);
  EXPECT_EQ(at(projection_window, 96 + 16, 32 + 2), FRAME_C);
  EXPECT_EQ(at(projection_window, 96 + 16, 32 + 20), FRAME_A);
}

TEST_F(Projector, LargeObjectsAreScannedFromTenSquaresOutside) {
  start(32, 40, 20);
  SEQUENCE *wide = sequence({sprite(FRAME_B, 320, 32)});
  object(3, 1, wide);
  frame(5, 0);  // x0 below 10: the scan starts at the window
  EXPECT_EQ(square(0, 1), FLOOR);
  frame(12, 0);  // the scan starts at column 2
  EXPECT_EQ(square(0, 1), FRAME_B);
  frame(14, 0);  // column 3 is outside the scan
  EXPECT_EQ(square(0, 1), FLOOR);
}

TEST_F(Projector, RoofsAreDrawnOnlyWhenShown) {
  start(32);
  swapscreen = create_bitmap_ex(32, 640, 480);
  lighting_on = 0;
  blanking_on = 0;
  world.roof[square_index(1, 1)] = 1;
  world.roof[square_index(2, 1)] = 9;  // no such roof tile: none drawn
  auto shown_at = [&](int column, int row, int dy) {
    return at(swapscreen, 16 + column * 32 + 16, 16 + row * 32 + dy);
  };
  show_roof = 1;
  DrawView(0, 0);
  EXPECT_EQ(shown_at(1, 1, 4), ROOF);
  EXPECT_EQ(shown_at(1, 1, 28), FLOOR);  // roof pixels of 0 leave the view
  EXPECT_EQ(shown_at(2, 1, 4), FLOOR);
  show_roof = 0;
  DrawView(0, 0);
  EXPECT_EQ(shown_at(1, 1, 4), FLOOR);
  // An invisible overlay object is drawn with the roofs only.
  OBJECT *canopy = object(3, 2, sequence({sprite(FRAME_C)}), IS_ON | IS_INVISIBLE | IS_OVERLAY);
  (void)canopy;
  DrawView(0, 0);
  EXPECT_EQ(shown_at(3, 2, 16), FLOOR);
  show_roof = 1;
  DrawView(0, 0);
  EXPECT_EQ(shown_at(3, 2, 16), FRAME_C);
}

// A roof that goes away leaves nothing on the roof bitmap or the view, and
// a roof drawn after a frame without one shows.
class RoofTrace : public Projector, public testing::WithParamInterface<int> {};

TEST_P(RoofTrace, RoofsThatMoveLeaveNothingBehind) {
  const int bpp = GetParam();
  start(bpp);
  swapscreen = create_bitmap_ex(bpp, 640, 480);
  lighting_on = 1;
  blanking_on = 0;
  show_roof = 1;
  SetDarkness(0);
  auto shown_at = [&](int column, int row, int dy) { return at(swapscreen, 16 + column * 32 + 16, 16 + row * 32 + dy); };
  DrawView(0, 0);
  EXPECT_EQ(shown_at(1, 1, 4), shown(FLOOR));
  world.roof[square_index(1, 1)] = 1;
  DrawView(0, 0);
  EXPECT_EQ(shown_at(1, 1, 4), shown(ROOF));
  world.roof[square_index(1, 1)] = 0;
  world.roof[square_index(3, 3)] = 1;
  DrawView(0, 0);
  EXPECT_EQ(shown_at(1, 1, 4), shown(FLOOR));
  EXPECT_EQ(shown_at(3, 3, 4), shown(ROOF));
  for (int y = 0; y < roof_bitmap->h; y++)
    for (int x = 0; x < roof_bitmap->w; x++)
      if (getpixel(roof_bitmap, x, y) != 0) {
        ASSERT_TRUE(x >= 96 && x < 128 && y >= 96 && y < 112) << "roof pixel at " << x << "," << y;
      }
  world.roof[square_index(3, 3)] = 0;
  DrawView(0, 0);
  EXPECT_EQ(shown_at(3, 3, 4), shown(FLOOR));
  EXPECT_EQ(getpixel(roof_bitmap, 100, 100), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, RoofTrace, testing::Values(8, 16, 32));

TEST_F(Projector, DarknessLevelIsCappedInEightBitColour) {
  struct Case {
    int bpp, level, result;
  } cases[] = {{8, 200, 30}, {8, 30, 30}, {8, 10, 10}, {32, 200, 200}, {32, 300, 44}, {16, -1, 255}};
  for (const Case &c : cases) {
    colour_depth = c.bpp;
    SetDarkness(c.level);
    EXPECT_EQ(darkness_level, c.result) << c.bpp << " bpp, " << c.level;
  }
}

// The darkness of a view square after the lights pass.
class Lights : public Projector {
 protected:
  int darkness(int column, int row) { return getpixel(darkness_bitmap, column * 32 + 16, row * 32 + 16); }
  void lights(int x0, int y0) {
    frame(x0, y0);
    ProjectLights(x0, y0);
  }
};

TEST_F(Lights, NoDarknessLeavesTheViewAlone) {
  start(32);
  SetDarkness(0);
  lights(0, 0);
  EXPECT_EQ(square(2, 2), FLOOR);
  SetDarkness(40);
  lights(0, 0);
  EXPECT_EQ(square(2, 2), (Rgb{60, 60, 60}));
}

TEST_F(Lights, LightSourcesLightenAndDarkenBySign) {
  start(32, 30, 20, 9, 9);
  SetDarkness(200);
  OBJECT *lamp = object(4, 4, sequence({sprite(FLOOR)}), IS_ON);
  lamp->light = 1;
  lights(0, 0);
  // The 5 x 5 pattern of 100 around the source; darkness elsewhere.
  for (int row = 0; row < 9; row++)
    for (int column = 0; column < 9; column++) {
      bool lit = abs(column - 4) <= 2 && abs(row - 4) <= 2;
      EXPECT_EQ(darkness(column, row), lit ? 100 : 200) << column << "," << row;
    }
  EXPECT_EQ(square(4, 4), (Rgb{0, 0, 0}));  // 100 - 100
  EXPECT_EQ(square(8, 8), (Rgb{0, 0, 0}));
  SetDarkness(50);
  lights(0, 0);
  EXPECT_EQ(square(4, 4), FLOOR);  // lit to 0
  EXPECT_EQ(square(8, 8), (Rgb{50, 50, 50}));
  // Negative light makes it darker by the same pattern.
  lamp->light = -5;
  lights(0, 0);
  EXPECT_EQ(darkness(4, 4), 150);
  EXPECT_EQ(darkness(8, 8), 50);
  // Switched off: no light.
  lamp->flags &= ~IS_ON;
  lights(0, 0);
  EXPECT_EQ(darkness(4, 4), 50);
}

TEST_F(Lights, BlockedNeighbourDropsOnlyItsOwnPieces) {
  start(32, 30, 20, 9, 9);
  SetDarkness(200);
  set_tile(3, 5, T_WALL);  // south-west of the source
  object(4, 4, sequence({sprite(FLOOR)}))->light = 1;
  lights(0, 0);
  EXPECT_EQ(darkness(2, 6), 200);  // piece (-2, 2): only the south-west opens it
  EXPECT_EQ(darkness(2, 5), 100);  // (-2, 1): also opened by the west
  EXPECT_EQ(darkness(3, 6), 100);  // (-1, 2): also opened by the south
  EXPECT_EQ(darkness(3, 5), 100);  // the core is always drawn
}

TEST_F(Lights, SwitchedLightmapSquaresAndSourcesOutsideTheWindow) {
  start(32);
  SetDarkness(100);
  world.light[square_index(1, 1)] = 1;
  world.light[square_index(2, 1)] = 1;
  world.lightswitch[square_index(1, 1)] = 1;  // (2, 1) stays switched off
  world.light[square_index(3, 1)] = 7;        // no such lightmap: reported
  world.lightswitch[square_index(3, 1)] = 1;
  // A source two squares left of the window still reaches into it.
  object(8, 2, sequence({sprite(FLOOR)}))->light = 1;
  lights(10, 0);
  EXPECT_EQ(darkness(0, 2), 0);  // the pattern's right edge at column 10
  EXPECT_EQ(darkness(1, 2), 100);
  lights(0, 0);
  EXPECT_EQ(darkness(1, 1), 40);
  EXPECT_EQ(darkness(2, 1), 100);
  EXPECT_EQ(darkness(3, 1), 100);
  EXPECT_NE(bugs.find("Lightmap 7 at 3,1"), std::string::npos) << bugs;
}

// A closed room: the player sees its inside and its walls, nothing beyond.
TEST_F(Projector, BlankingBehindWalls) {
  start(32, 30, 20, 9, 7);
  for (int x = 1; x <= 5; x++) {
    set_tile(x, 1, T_WALL);
    set_tile(x, 5, T_WALL);
  }
  for (int y = 1; y <= 5; y++) {
    set_tile(1, y, T_WALL);
    set_tile(5, y, T_WALL);
  }
  SEQUENCE *body = sequence({sprite(FRAME_A)});
  player = object(3, 3, body);
  // A wall object inside blocks light like a wall tile does.
  object(4, 2, sequence({sprite(FRAME_B)}), IS_ON | DOES_BLOCKLIGHT);
  frame(0, 0);
  ProjectVisibility();
  for (int row = 0; row < 7; row++)
    for (int column = 0; column < 9; column++) {
      // (5, 1) touches no open square: the wall object at (4, 2) hides it.
      bool wall = ((column >= 1 && column <= 5 && (row == 1 || row == 5)) ||
                   (row >= 1 && row <= 5 && (column == 1 || column == 5)) || (column == 4 && row == 2)) &&
                  !(column == 5 && row == 1);
      bool inside = column > 1 && column < 5 && row > 1 && row < 5 && !wall;
      int expected = inside ? 1 : wall ? 2 : 0;
      EXPECT_EQ(seen_at(column, row), expected) << column << "," << row;
      if (expected == 0) {
        EXPECT_EQ(square(column, row), BLACK) << column << "," << row;
      } else {
        EXPECT_NE(square(column, row), BLACK) << column << "," << row;
      }
    }
  EXPECT_EQ(square(3, 3), FRAME_A);
  EXPECT_EQ(square(1, 1), WALL);
  EXPECT_EQ(seen_at(0, 0), 0);
}

// Near the map's right edge the view is drawn from width - view_w, and the
// blanking follows the view that was drawn.
TEST_F(Projector, DrawViewKeepsTheWindowInsideTheMap) {
  start(32, 12, 10, 5, 4);
  swapscreen = create_bitmap_ex(32, 640, 480);
  show_roof = 0;
  lighting_on = 0;
  blanking_on = 1;
  for (int y = 0; y < 10; y++) set_tile(9, y, T_WALL);  // a wall across the map
  player = object(10, 1, sequence({sprite(FRAME_A)}));
  mapx = 9;
  mapy = 0;
  int before = frames_drawn;
  DrawView(mapx, mapy);
  EXPECT_EQ(frames_drawn, before + 1);
  auto shown_at = [&](int column, int row) { return at(swapscreen, 16 + column * 32 + 16, 16 + row * 32 + 16); };
  EXPECT_EQ(shown_at(0, 1), BLACK) << "behind the wall, columns 7 and 8";
  EXPECT_EQ(shown_at(3, 1), FRAME_A);
  EXPECT_EQ(shown_at(2, 2), WALL) << "the window starts at column 7";
  EXPECT_EQ(shown_at(1, 1), BLACK) << "behind the wall across the map";
  EXPECT_EQ(shown_at(4, 3), FLOOR);
}

TEST_F(Projector, LightningFlashCountsDown) {
  start(32);
  swapscreen = create_bitmap_ex(32, 640, 480);
  show_roof = 0;
  lighting_on = 1;
  blanking_on = 0;
  SetDarkness(0);
  lightning_frames = 2;
  DrawView(0, 0);
  EXPECT_EQ(at(swapscreen, 16 + 16, 16 + 16), (Rgb{200, 200, 255}));
  EXPECT_EQ(lightning_frames, 1);
  DrawView(0, 0);
  DrawView(0, 0);
  EXPECT_EQ(lightning_frames, 0);
  EXPECT_EQ(at(swapscreen, 16 + 16, 16 + 16), FLOOR);
  Fader = 255;
  DrawView(0, 0);
  EXPECT_EQ(at(swapscreen, 16 + 16, 16 + 16), BLACK);
  Fader = 0;
}

TEST_F(Projector, MissingPicturesStopTheSetUp) {
  depth = 32;
  colour_depth = 32;
  set_color_depth(32);
  view_w = view_h = 3;
  tile_count = 0;
  remove((dir.path + "/warning.cel").c_str());
  EXPECT_PANIC(InitProjector(96, 96), "Could not find Warning image \\(warning.cel\\)");
  dir.write("warning.cel", "not a picture");
  EXPECT_PANIC(InitProjector(96, 96), "CEL header invalid");
  dir.write("warning.cel", cel(32, 32, 1));
  remove((dir.path + "/sprites/lightmap.cel").c_str());
  EXPECT_PANIC(InitProjector(96, 96), "Could not find lightmask");
}

}  // namespace
