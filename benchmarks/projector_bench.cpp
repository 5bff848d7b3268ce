// Whole frames of an 18 x 18 square view (576 x 576 pixels) with 50 light
// sources, lightmaps and roofs at 8, 16 and 32 bits per pixel, beside one
// plain 640 x 480 blit of the same depth (the ratio of the two is the
// figure), and each span routine over 576 x 576 pixels.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "benchmarks/lua_reference.h"
#include "game/light.h"
#include "game/media.h"
#include "game/projector.h"
#include "game/view.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "tests/support/tempdir.h"

namespace {

const int VIEW_W = 18, VIEW_H = 18, MAP_W = 64, MAP_H = 64, LIGHTS = 50;

// Builds the bytes of a picture of one pixel value: 800 bytes come before the pixels, and width
// and height are stored low byte first, so a width of 160 becomes 0xA0, 0x00.
std::string cel(int w, int h, unsigned char pixel) {
  std::string bytes(800 + w * h, '\0');
  bytes[0] = 0x19;
  bytes[1] = static_cast<char>(0x91);
  bytes[2] = static_cast<char>(w & 0xFF);
  bytes[3] = static_cast<char>(w >> 8);
  bytes[4] = static_cast<char>(h & 0xFF);
  bytes[5] = static_cast<char>(h >> 8);
  bytes[32 + 5] = 63;
  memset(&bytes[800], pixel, w * h);
  return bytes;
}

void start_allegro(void) {
  static bool started = false;
  if (started) return;
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  // With no display to set a palette on, the palette is generated and then selected in memory, so
  // that 8-bit colour conversions have one to work from. It must be filled before it is selected.
  generate_332_palette(game_palette);
  select_palette(game_palette);
  started = true;
}

// A map of floor and walls with objects, roofs and light sources, and the
// projector set up for it at one depth. Everything lives for the program.
struct Scene {
  TempDir dir;
  WORLD world{};
  std::vector<TILE> tiles;
  // Deques, because other structures keep pointers to the elements while more are added, and
  // appending to a deque does not move those already there. A vector could move them and leave the
  // pointers dangling.
  std::deque<SPRITE> sprites;
  std::deque<std::vector<SPRITE *>> frames;
  std::deque<SEQUENCE> sequences;
  std::deque<OBJECT> objects;
  std::deque<STATS> stats;
  std::vector<ROOFTILE> roofs;
  std::vector<LIGHTMAP> lightmaps;

  // Draws a filled square with a round hole of the mask colour, so that drawing it has transparent
  // runs to skip. The RLE sprite is a copy, which is why the bitmap can be destroyed at once.
  // Needs colour_depth and mask_colour set first.
  SPRITE *sprite(int colour) {
    BITMAP *bmp = create_bitmap_ex(colour_depth, 32, 32);
    clear_to_color(bmp, colour);
    circlefill(bmp, 16, 16, 6, mask_colour);
    SPRITE &s = sprites.emplace_back();
    s.image = get_rle_sprite(bmp);
    destroy_bitmap(bmp);
    return &s;
  }
  // Keeps the frame list in the scene, since the sequence only points at its data.
  SEQUENCE *sequence(std::vector<SPRITE *> list, uint8_t flags) {
    std::vector<SPRITE *> &f = frames.emplace_back(std::move(list));
    SEQUENCE &q = sequences.emplace_back();
    q.frames = f.data();
    q.frame_count = static_cast<int32_t>(f.size());
    q.flags = flags;
    q.speed = 1;
    return &q;
  }

  explicit Scene(int depth) {
    start_allegro();
    colour_depth = depth;
    set_color_depth(depth);
    // These are the mask values Allegro itself uses, 0 at 8 bits and bright pink at the others;
    // get_rle_sprite leaves out just those pixels.
    mask_colour = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);
    set_trans_blender(0, 0, 0, 128);
    dir.write("warning.cel", cel(32, 32, 1));
    dir.write("sprites/lightmap.cel", cel(160, 160, 90));
    // Holds until the constructor ends, so that the two files just written can be found by
    // relative name during the set-up below.
    ScopedCwd cwd(dir.path);

    view_w = VIEW_W;
    view_h = VIEW_H;
    world.w = MAP_W;
    world.h = MAP_H;
    world_alloc_layers(&world);
    curmap = &world;
    tiles.assign(2, TILE{});
    int floor = makecol_depth(depth, 100, 90, 80), wall = makecol_depth(depth, 60, 60, 200);
    SEQUENCE *floor_seq = sequence({sprite(floor), sprite(floor + 1)}, SEQ_LOOP);
    tiles[0].form = floor_seq;
    tiles[0].slen = 2;
    tiles[0].sdir = 1;
    tiles[1].form = sequence({sprite(wall)}, 0);
    tiles[1].slen = 1;
    tiles[1].flags = TILE_BLOCKLIGHT;
    tile_table = tiles.data();
    tile_count = 2;
    roofs.assign(2, ROOFTILE{});
    // The newest sprite at this point is the wall's. Moving this line below the body sequence
    // would give the roof that sequence's second frame instead.
    roofs[1].image = sprites.back().image;
    rooftile_table = roofs.data();
    rooftile_count = 2;
    lightmaps.assign(2, LIGHTMAP{});
    lightmaps[1].image = create_bitmap_ex(8, 32, 32);
    clear_to_color(lightmaps[1].image, 70);
    lightmap_table = lightmaps.data();
    lightmap_count = 2;

    SEQUENCE *body = sequence({sprite(makecol_depth(depth, 200, 0, 0)), sprite(makecol_depth(depth, 0, 200, 0))},
                              SEQ_LOOP);
    int lit = 0;
    for (int y = 0; y < MAP_H; y++)
      for (int x = 0; x < MAP_W; x++) {
        int i = square_index(x, y);
        // Broken walls: every ninth column, with a gap in each third row.
        if (x % 9 == 0 && y % 3 != 0) world.tiles[i] = 1;
        if (y > 8 && y < 12) world.roof[i] = 1;
        if ((x + y) % 7 == 0) world.light[i] = 1;
        // True where x and y leave the same remainder by 5, one square in five: 820 objects on the
        // 64 x 64 map.
        if ((x * 7 + y * 3) % 5 == 0) {
          OBJECT &o = objects.emplace_back();
          o.x = x;
          o.y = y;
          o.flags = IS_ON | ((x + y) % 4 == 0 ? IS_TRANSLUCENT : 0);
          o.form = body;
          o.slen = 2;
          o.sdir = 1;
          o.stats = &stats.emplace_back();
          // 50 light sources around the middle of the map, inside the view
          bool near = x >= 23 && x < 41 && y >= 23 && y < 41;
          // The view holds 66 of these objects, so the limit of 50 is reached; they are lit in row
          // order, and the last ones in the lower rows stay dark.
          o.light = (near && lit < LIGHTS) ? 1 : 0;
          lit += o.light;
          o.next = world.objmap[i];
          world.objmap[i] = &o;
        }
      }
    // Object 410 of 820, which stands at (2, 32), left of the squares the frames show.
    player = &objects[objects.size() / 2];
    darkness_level = 120;
    InitProjector(VIEW_W * 32, VIEW_H * 32);
    if (!swapscreen) swapscreen = create_bitmap_ex(depth, 640, 480);
  }
};

// Processor seconds of one plain 640 x 480 blit at the depth, the best of
// a few rounds.
double blit_seconds(int depth) {
  BITMAP *from = create_bitmap_ex(depth, 640, 480), *to = create_bitmap_ex(depth, 640, 480);
  clear_to_color(from, 7);
  const int rounds = 5, blits = 200;
  double best = 1e9;
  for (int r = 0; r < rounds; r++) {
    double start = cpu_seconds();
    for (int i = 0; i < blits; i++) {
      blit(from, to, 0, 0, 0, 0, 640, 480);
      benchmark::ClobberMemory();
    }
    // The lowest of the five averages is kept, since other activity on the machine can only make a
    // round slower.
    best = std::min(best, (cpu_seconds() - start) / blits);
  }
  destroy_bitmap(from);
  destroy_bitmap(to);
  return best;
}

// range(0): bits per pixel. The counter frame/blit is one frame over one
// plain screen blit of the same depth, both measured in this run.
void BM_Frame(benchmark::State &state) {
  Scene scene(static_cast<int>(state.range(0)));
  show_roof = 1;
  lighting_on = 1;
  blanking_on = 1;
  double start = cpu_seconds();
  for (auto _ : state) {
    anim_tick();
    // The view starts at 32 - 9 = 23 and so covers squares 23 to 40 both ways, the same range in
    // which Scene places its lights. Changing one means changing the other.
    DrawView(MAP_W / 2 - VIEW_W / 2, MAP_H / 2 - VIEW_H / 2);
    benchmark::ClobberMemory();
  }
  // The larger of the count and 1 keeps the division from being by zero.
  double frame = (cpu_seconds() - start) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  double blit = blit_seconds(static_cast<int>(state.range(0)));
  state.counters["frame/blit"] = blit > 0 ? frame / blit : 0;
  state.counters["blit_us"] = blit * 1e6;
}
BENCHMARK(BM_Frame)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// range(0): bits per pixel. A frame of a fade (the view drawn lit towards
// black) with a lightning flash, beside the same blit.
void BM_FadedFlashFrame(benchmark::State &state) {
  Scene scene(static_cast<int>(state.range(0)));
  show_roof = 1;
  lighting_on = 1;
  blanking_on = 1;
  COLOR_MAP *kept = color_map;
  static COLOR_MAP fade_table;
  // At 8 bits Allegro blends through color_map, so a table for an even mix is built from the
  // palette; the deeper modes use the blender that Scene set.
  if (state.range(0) == 8) {
    create_trans_table(&fade_table, game_palette, 128, 128, 128, nullptr);
    color_map = &fade_table;
  }
  Fader = 100;
  double start = cpu_seconds();
  for (auto _ : state) {
    anim_tick();
    // Set again before each frame, so that every one starts with a flash due whatever the last did
    // to the counter.
    lightning_frames = 1;
    DrawView(MAP_W / 2 - VIEW_W / 2, MAP_H / 2 - VIEW_H / 2);
    benchmark::ClobberMemory();
  }
  double frame = (cpu_seconds() - start) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  // Fader and color_map are globals, so they are put back for the benchmarks that run afterwards.
  Fader = 0;
  color_map = kept;
  double blit = blit_seconds(static_cast<int>(state.range(0)));
  state.counters["frame/blit"] = blit > 0 ? frame / blit : 0;
}
BENCHMARK(BM_FadedFlashFrame)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// The yardstick: one plain blit of a whole 640 x 480 screen.
void BM_ScreenBlit(benchmark::State &state) {
  start_allegro();
  int depth = static_cast<int>(state.range(0));
  BITMAP *from = create_bitmap_ex(depth, 640, 480), *to = create_bitmap_ex(depth, 640, 480);
  clear_to_color(from, 7);
  for (auto _ : state) {
    blit(from, to, 0, 0, 0, 0, 640, 480);
    benchmark::ClobberMemory();
  }
  destroy_bitmap(from);
  destroy_bitmap(to);
}
BENCHMARK(BM_ScreenBlit)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

// range(0): bits per pixel. The span routines, each over the whole view.
void BM_DarkenPass(benchmark::State &state) {
  start_allegro();
  int depth = static_cast<int>(state.range(0));
  colour_depth = depth;
  set_color_depth(depth);
  // No Scene is built here, so the light routines are prepared directly for this depth.
  init_light_routines(depth);
  BITMAP *view = create_bitmap_ex(depth, VIEW_W * 32, VIEW_H * 32);
  BITMAP *dark = create_bitmap_ex(8, VIEW_W * 32, VIEW_H * 32);
  for (int y = 0; y < view->h; y++)
    for (int x = 0; x < view->w; x++) {
      putpixel(view, x, y, makecol_depth(depth, x & 255, y & 255, (x + y) & 255));
      // Darkness from 0 to 63 that changes between neighbouring pixels: x = 10, y = 7 gives 70 &
      // 63 = 6. A flat value would not show the cost of varied input.
      putpixel(dark, x, y, (x * y) & 63);
    }
  for (auto _ : state) {
    light_apply(view, dark, view->w, view->h);
    benchmark::ClobberMemory();
  }
  // Items are pixels, 576 x 576 = 331,776 for each pass.
  state.SetItemsProcessed(state.iterations() * view->w * view->h);
  destroy_bitmap(view);
  destroy_bitmap(dark);
}
BENCHMARK(BM_DarkenPass)->Arg(8)->Arg(15)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

// range(0): bits per pixel; range(1): 0 darken by one value, 1 overlay, 2 flash.
void BM_SpanRoutine(benchmark::State &state) {
  start_allegro();
  int depth = static_cast<int>(state.range(0));
  colour_depth = depth;
  set_color_depth(depth);
  init_light_routines(depth);
  BITMAP *view = create_bitmap_ex(depth, VIEW_W * 32, VIEW_H * 32);
  BITMAP *roof = create_bitmap_ex(depth, VIEW_W * 32, VIEW_H * 32);
  for (int y = 0; y < view->h; y++)
    for (int x = 0; x < view->w; x++) {
      putpixel(view, x, y, makecol_depth(depth, x & 255, y & 255, (x + y) & 255));
      // A chequerboard of 32-pixel squares: pixel (40, 0) gives 1 + 0, odd, and takes the colour,
      // while (40, 40) gives 2 and takes 0.
      putpixel(roof, x, y, (x / 32 + y / 32) % 2 ? makecol_depth(depth, 90, 40, 20) : 0);
    }
  int count = view->w * view->h;
  for (auto _ : state) {
    switch (state.range(1)) {
      case 0: light_darken(view, 40, view->w, view->h); break;
      // Treats the whole bitmap as one span from its first row, which relies on the rows of an
      // Allegro memory bitmap lying back to back.
      case 1: light_overlay(view->line[0], roof->line[0], count); break;
      default: light_flash(view); break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
  destroy_bitmap(view);
  destroy_bitmap(roof);
}
// Runs all nine pairs of depth and routine.
BENCHMARK(BM_SpanRoutine)
    ->ArgsProduct({{8, 16, 32}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
