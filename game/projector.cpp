// The map projector: tiles, objects, roofs, lightmaps and light sources,
// the player's field of view, and tile and object animation.
#include "game/projector.h"

#include <allegro/internal/aintern.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/darkmap.h"
#include "game/light.h"
#include "game/media.h"
#include "game/spritedraw.h"
#include "kernel/datafile.h"
#include "kernel/hooks.h"
#include "kernel/loaders.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"

// InitProjector passes this value through SetDarkness, because the starting 128 is above the limit
// for 8-bit colour.
int darkness_level = 128;
BITMAP *projection_window = nullptr;
BITMAP *roof_bitmap = nullptr;
// The rows of the roof bitmap that may hold pixels, the end not included; equal values mean none.
// ProjectRoofs clears and ProjectLights darkens just this range.
int roof_rows_first = 0, roof_rows_end = 0;
BITMAP *darkness_bitmap = nullptr;
BITMAP *warning_picture = nullptr;
// Runs parallel to tile_table and tile_frames. An entry is null when its bitmap could not be
// created, and draw_tile uses these bitmaps for scrolling tiles only.
BITMAP **tile_bitmaps = nullptr;
unsigned char *tile_frames = nullptr;
// Row n holds frame numbers below n, in the order step_object plays them for a random sequence of
// n frames.
unsigned char random_frames[RANDOM_TABLES][RANDOM_TABLE_SIZE];
BITMAP *lightmap_pieces[LIGHT_PIECES][LIGHT_PIECES];
BITMAP *lightmap_core = nullptr;
// The light pattern's size in squares, rounded up, not in pixels.
int lightmap_w = 0, lightmap_h = 0;

namespace {

constexpr int SQ = SQUARE_PIXELS;
// Objects standing this many squares left of or above the window may reach
// into it.
constexpr int LARGE_REACH = 10;
// Light sources this many squares outside the window may shine into it.
constexpr int LIGHT_REACH = 3;

BITMAP *scroll_buffer = nullptr;
int tile_bitmap_count = 0;
int black = 0;
// The answer of this frame's poll of the animation tick.
bool tick_now = false;
// The map square at the window's top left in this frame.
int frame_x0 = 0, frame_y0 = 0;
bool have_frame = false;

// Indexed by a sequence's SEQ_PINGPONG and SEQ_LOOP bits, so the two flags together must stay
// below 4.
void (*steppers[4])(OBJECT *);

// The object is not owned. roof_drawn is filled by ProjectObjects and read by ProjectRoofs, so its
// objects must not be freed between the two calls.
struct Placed {
  OBJECT *object;
  int x, y;  // its square
};
std::vector<Placed> roof_drawn;
std::vector<Placed> overlays;

// Blocks-light and seen grids, one byte per view square and one column and
// row beyond the window; [column * grid_rows + row].
std::vector<unsigned char> blocks_grid, seen_grid;
int grid_columns = 0, grid_rows = 0;

// Bad game data is reported once per kind, not once per frame.
enum Fault { BAD_TILE_NUMBER, TILE_WITHOUT_PICTURE, OBJECT_WITHOUT_PICTURE, BAD_LIGHTMAP, FAULT_KINDS };
bool fault_reported[FAULT_KINDS];

void report_once(Fault kind, const char *format, ...) ORVA_PRINTF(2, 3);
void report_once(Fault kind, const char *format, ...) {
  if (fault_reported[kind]) return;
  fault_reported[kind] = true;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not taken for a format.
  kernel_bug("%s", text);
}

BITMAP *new_bitmap(int depth, int w, int h) { return create_bitmap_ex(depth, w, h); }

void forget(BITMAP *&bmp) {
  if (bmp) destroy_bitmap(bmp);
  bmp = nullptr;
}

// A second set-up (tests, tools) starts from nothing again.
void release_all(void) {
  forget(scroll_buffer);
  forget(projection_window);
  forget(roof_bitmap);
  forget(darkness_bitmap);
  forget(warning_picture);
  // The bitmaps must go before the array that holds them and before the count is reset. On the
  // first set-up the count is 0 and both arrays are null, which free() accepts.
  for (int i = 0; i < tile_bitmap_count; i++) forget(tile_bitmaps[i]);
  free(tile_bitmaps);
  free(tile_frames);
  tile_bitmaps = nullptr;
  tile_frames = nullptr;
  tile_bitmap_count = 0;
  for (auto &column : lightmap_pieces)
    for (BITMAP *&piece : column) forget(piece);
  forget(lightmap_core);
  lightmap_w = lightmap_h = 0;
  have_frame = false;
  std::fill(std::begin(fault_reported), std::end(fault_reported), false);
}

// A null sprite gives false too, so callers can pass frame_image's answer straight in.
bool depth_matches(const RLE_SPRITE *sprite, BITMAP *target) {
  return sprite && sprite->color_depth == bitmap_color_depth(target);
}

// The picture of frame n of a sequence; null when there is none.
RLE_SPRITE *frame_image(const SEQUENCE *form, int n) {
  if (!form || !form->frames || n < 0 || n >= form->frame_count) return nullptr;
  const SPRITE *sprite = form->frames[n];
  return sprite ? sprite->image : nullptr;
}

void draw_plain(BITMAP *target, RLE_SPRITE *image, int x, int y) {
  if (depth_matches(image, target)) draw_rle_cached(target, image, x, y);
}

// A picture on the roof bitmap; the rows it covers join the drawn ones.
void draw_roof(RLE_SPRITE *image, int x, int y) {
  if (!depth_matches(image, roof_bitmap)) return;
  draw_rle_cached(roof_bitmap, image, x, y);
  // Cut to the bitmap: a picture 40 rows high at y -10 covers rows 0 to 29, giving first 0 and end
  // 30. The range kept is one span, so it may take in untouched rows between two pictures.
  int first = std::max(y, 0), end = std::min(y + image->h, roof_bitmap->h);
  if (first >= end) return;
  if (roof_rows_first == roof_rows_end) {
    roof_rows_first = first;
    roof_rows_end = end;
  } else {
    roof_rows_first = std::min(roof_rows_first, first);
    roof_rows_end = std::max(roof_rows_end, end);
  }
}

void draw_translucent(BITMAP *target, RLE_SPRITE *image, int x, int y) {
  if (!depth_matches(image, target)) return;
  // 8-bit translucency goes through color_map; without one, drawn plain.
  if (bitmap_color_depth(target) == 8 && !color_map)
    draw_rle_cached(target, image, x, y);
  else
    draw_trans_rle_cached(target, image, x, y);
}

// Squares left of or above the window give negative pixels, which large objects reaching into the
// view rely on.
int screen_x(int x) { return (x - frame_x0) * SQ; }
int screen_y(int y) { return (y - frame_y0) * SQ; }

// Each Project call records its origin here. screen_x, screen_y, DrawLightSource and
// ProjectVisibility take it from these variables rather than from a parameter.
void note_frame(int x0, int y0) {
  frame_x0 = x0;
  frame_y0 = y0;
  have_frame = true;
}

// A tile's current picture drawn into the scroll buffer four times, and the
// part at the scroll offsets copied into the tile's own bitmap.
void render_tile_bitmap(int number) {
  TILE &tile = tile_table[number];
  BITMAP *own = tile_bitmaps[number];
  if (!own || !scroll_buffer) return;
  RLE_SPRITE *image = frame_image(tile.form, tile_frames[number]);
  // Cleared so that a tile's transparent pixels stay transparent.
  clear_to_color(scroll_buffer, mask_colour);
  if (depth_matches(image, scroll_buffer)) {
    draw_rle_sprite(scroll_buffer, image, 0, 0);
    draw_rle_sprite(scroll_buffer, image, 0, SQ);
    draw_rle_sprite(scroll_buffer, image, SQ, 0);
    draw_rle_sprite(scroll_buffer, image, SQ, SQ);
  }
  // With sx 5 the copy starts at column SQ - 5, so the picture appears moved 5 pixels to the right
  // and its last 5 columns come in at the left. The four copies in the buffer supply the wrapped
  // part.
  blit(scroll_buffer, own, SQ - (tile.sx & 31), SQ - (tile.sy & 31), 0, 0, SQ, SQ);
}

void animate_tiles(void) {
  // Both counts limit the loop because the bitmap and frame arrays were sized from tile_count at
  // set-up, and the table's count may differ since.
  for (int i = 0; i < tile_count && i < tile_bitmap_count; i++) {
    TILE &tile = tile_table[i];
    if (tile.slen != 0 && tile.form) {
      tile.tick++;
      if (tile.tick >= tile.form->speed) {
        // The frame is a byte, so a step of -1 is added as 255 and wraps: 3 + 255 is stored as 2.
        // A frame at or past slen starts again at 0, so with slen 4 frame 3 is followed by 0.
        tile_frames[i] = static_cast<unsigned char>(tile_frames[i] + (tile.sdir & 0xFF));
        if (tile_frames[i] >= tile.slen) tile_frames[i] = 0;
        tile.tick = 0;
      }
    }
    if (tile.sdx != 0 || tile.sdy != 0) {
      // Drawn before the offsets move on, so the bitmap shows the offsets reached on the previous
      // tick. Masking with 31 also wraps negative speeds: 0 - 1 becomes 31.
      render_tile_bitmap(i);
      tile.sx = (tile.sx + tile.sdx) & 31;
      tile.sy = (tile.sy + tile.sdy) & 31;
    }
  }
}

// clear_to_color of a whole view bitmap, row by row without the library's
// pixel loop where the drawing mode does not matter to the result.
void clear_view_bitmap(BITMAP *bmp, int colour) {
  if (_drawing_mode == DRAW_MODE_SOLID)
    fill_rectangle(bmp, 0, 0, bmp->w - 1, bmp->h - 1, colour);
  else
    clear_to_color(bmp, colour);
}

void draw_tile(int x, int y, int px, int py) {
  if (!on_map(x, y)) {
    fill_rectangle(projection_window, px, py, px + SQ - 1, py + SQ - 1, black);
    return;
  }
  unsigned number = curmap->tiles[square_index(x, y)];
  if (number == NO_TILE) {
    draw_masked_bitmap(projection_window, warning_picture, px, py);
    return;
  }
  if (static_cast<int>(number) >= tile_count || static_cast<int>(number) >= tile_bitmap_count) {
    report_once(BAD_TILE_NUMBER, "Tile %u at %d,%d is not in the tile table\n", number, x, y);
    draw_masked_bitmap(projection_window, warning_picture, px, py);
    return;
  }
  const TILE &tile = tile_table[number];
  // Where no bitmap could be created, InitProjector has set the speeds to 0, and such a tile is
  // drawn below from its plain frame.
  if ((tile.sdx != 0 || tile.sdy != 0) && tile_bitmaps[number]) {
    draw_masked_bitmap(projection_window, tile_bitmaps[number], px, py);
    return;
  }
  RLE_SPRITE *image = frame_image(tile.form, tile_frames[number]);
  if (!depth_matches(image, projection_window)) {
    report_once(TILE_WITHOUT_PICTURE, "Tile %d has no picture for frame %d\n", number,
                tile_frames[number]);
    draw_masked_bitmap(projection_window, warning_picture, px, py);
    return;
  }
  draw_rle_cached(projection_window, image, px, py);
}

// Restarts the object at the first frame of the next sequence, running forwards. Call it only
// after can_jump, which makes sure that jump_to is not null.
void switch_to_jump(OBJECT *o) {
  SEQUENCE *next = o->form->jump_to;
  o->form = next;
  o->sptr = 0;
  o->sdir = 1;
  o->slen = next->frame_count;
}

bool can_jump(const OBJECT *o) {
  return (o->form->flags & SEQ_JUMPTO) && o->form->jump_to;
}

void step_object(OBJECT *o) {
  const SEQUENCE *form = o->form;
  if (form->flags & SEQ_RANDOM) {
    // In a random sequence sdir is the position in the table instead of a direction, and slen
    // picks the row. An object with slen 3 reads row 3 and shows frames 0 to 2; longer sequences
    // than the tables provide for use the last row.
    if (o->sdir < 0 || o->sdir >= RANDOM_TABLE_SIZE) o->sdir = 0;
    int table = std::clamp(o->slen, 0, RANDOM_TABLES - 1);
    o->sptr = random_frames[table][o->sdir];
    o->sdir = o->sdir + 1 >= RANDOM_TABLE_SIZE ? 0 : o->sdir + 1;
    return;
  }
  steppers[form->flags & (SEQ_PINGPONG | SEQ_LOOP)](o);
}

void animate_object(OBJECT *o) {
  if (!tick_now || !o->form) return;
  if (o->form->flags & SEQ_STEPPED) {
    // A stepped sequence moves one frame for each DID_STEPUPDATE, not with time. The flag stays
    // set until a frame with a tick uses it up.
    if (!(o->flags & DID_STEPUPDATE)) return;
    o->flags &= ~DID_STEPUPDATE;
    step_object(o);
    return;
  }
  if (!o->stats) return;
  // With speed 4 the sequence moves on every fourth tick. The counter lives in the object's stats,
  // so an object without them keeps its frame.
  o->stats->frametick++;
  if (o->stats->frametick < o->form->speed) return;
  o->stats->frametick = 0;
  step_object(o);
}

void draw_object(OBJECT *o, int x, int y) {
  int px = screen_x(x), py = screen_y(y);
  RLE_SPRITE *image = frame_image(o->form, o->sptr);
  if (!image) {
    report_once(OBJECT_WITHOUT_PICTURE, "Object at %d,%d has no picture for its frame\n", x, y);
  } else if (o->flags & IS_TRANSLUCENT) {
    draw_translucent(projection_window, image, px, py);
  } else if (o->flags & IS_SHADOW) {
    // The blender is global to the library. The 128 one, which media_start also sets, is put back
    // at once because translucent objects are drawn with whatever is current.
    set_burn_blender(32, 32, 32, 48);
    draw_translucent(projection_window, image, px, py);
    set_trans_blender(0, 0, 0, 128);
  } else {
    draw_plain(projection_window, image, px, py);
  }
  const SPRITE *overlay = o->form ? o->form->overlay : nullptr;
  if (!overlay) return;
  // Overlays of IS_OVERLAY objects wait until the objects have been drawn and so cover them. The
  // others are drawn now, and objects later in the scan can cover them. Beyond PROJECTOR_LIST_MAX
  // waiting overlays are dropped.
  if (o->flags & IS_OVERLAY) {
    if (overlays.size() < PROJECTOR_LIST_MAX) overlays.push_back({o, x, y});
  } else {
    draw_plain(projection_window, overlay->image, px, py);
  }
}

// The pattern pieces the neighbour in each direction opens, as (dx, dy).
struct Direction {
  int step_x, step_y;
  int pieces[3][2];
};
// A diagonal neighbour opens its corner and the two pieces beside it, a straight one the middle of
// its side and the two beside that. The pieces between corner and middle appear twice, so either
// neighbour can open them: (-1, -2) belongs to both up-left and up.
const Direction light_directions[8] = {
    {-1, -1, {{-2, -2}, {-2, -1}, {-1, -2}}}, {0, -1, {{0, -2}, {-1, -2}, {1, -2}}},
    {1, -1, {{2, -2}, {1, -2}, {2, -1}}},     {1, 0, {{2, 0}, {2, -1}, {2, 1}}},
    {1, 1, {{2, 2}, {2, 1}, {1, 2}}},         {0, 1, {{0, 2}, {-1, 2}, {1, 2}}},
    {-1, 1, {{-2, 2}, {-2, 1}, {-1, 2}}},     {-1, 0, {{-2, 0}, {-2, -1}, {-2, 1}}},
};

int grid_index(int column, int row) { return column * grid_rows + row; }

bool on_grid(int column, int row) {
  return column >= 0 && row >= 0 && column < grid_columns && row < grid_rows;
}

// One piece of the pattern, 0 where the picture has no pixel.
BITMAP *cut_piece(BITMAP *picture, int left, int top, int w, int h, const char *message) {
  BITMAP *piece = new_bitmap(8, w, h);
  if (!piece) Panic(message, "Out of memory?");
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The picture is read a byte per pixel, so it has to be 8-bit. Pieces reaching past its
      // right or bottom edge are filled up with 0.
      int sx = left + x, sy = top + y;
      bool inside = sx < picture->w && sy < picture->h;
      piece->line[y][x] = inside ? picture->line[sy][sx] : 0;
    }
  return piece;
}

}  // namespace

// Plays forwards once, then jumps or holds the last frame. With slen 4, frame 3 steps to 4 and is
// set back to 3 with sdir 0, so later calls leave it there.
void StepOnce(OBJECT *o) {
  o->sptr += o->sdir;
  if (o->sptr < o->slen) return;
  if (can_jump(o)) {
    switch_to_jump(o);
    return;
  }
  o->sptr = o->slen - 1;
  o->sdir = 0;
}

// With slen 4 the frames run 0 1 2 3 2 1 0. The step below 0 then jumps to the next sequence or,
// without one, rests on frame 0 with sdir 0. Taking 2 off at the top keeps the last frame from
// showing twice.
void StepPingPong(OBJECT *o) {
  o->sptr += o->sdir;
  if (o->sptr >= o->slen) {
    o->sdir = -1;
    o->sptr -= 2;
  }
  if (o->sptr < 0) {
    if (can_jump(o)) {
      switch_to_jump(o);
      return;
    }
    o->sdir = 0;
    o->sptr = 0;
  }
}

void StepLoop(OBJECT *o) {
  o->sptr += o->sdir;
  if (o->sptr >= o->slen) o->sptr = 0;
}

// Like StepPingPong, but turned round at the bottom as well: with slen 4 the frames run 0 1 2 3 2
// 1 0 1. Going to 1 instead of 0 keeps the first frame from showing twice, and no jump is taken.
void StepPingPongLoop(OBJECT *o) {
  o->sptr += o->sdir;
  if (o->sptr >= o->slen) {
    o->sdir = -1;
    o->sptr -= 2;
  }
  if (o->sptr < 0) {
    o->sdir = 1;
    o->sptr = 1;
  }
}

void SetDarkness(int level) {
  // Keeps the low byte only, so 256 becomes 0. In 8-bit colour the level is then held to 30 at
  // most.
  darkness_level = level & 0xFF;
  if (colour_depth == 8 && darkness_level > 30) darkness_level = 30;
}

// The order matters: the tile bitmaps are rendered through the scroll buffer, and InitLightmaps
// clears the darkness bitmap, so both must exist by then. Call it once tile_table, colour_depth
// and the view size are set, since the arrays and grids are sized from them.
void InitProjector(int width, int height) {
  release_all();
  black = makecol_depth(colour_depth, 0, 0, 0);
  steppers[0] = StepOnce;
  steppers[SEQ_PINGPONG] = StepPingPong;
  steppers[SEQ_LOOP] = StepLoop;
  steppers[SEQ_PINGPONG | SEQ_LOOP] = StepPingPongLoop;

  scroll_buffer = new_bitmap(colour_depth, 2 * SQ, 2 * SQ);
  if (!scroll_buffer) Panic("Could not allocate tile scroll buffer", nullptr);
  projection_window = new_bitmap(colour_depth, width, height);
  roof_bitmap = new_bitmap(colour_depth, width, height);
  if (!projection_window || !roof_bitmap) Panic("Could not allocate projection window", nullptr);
  clear_to_color(projection_window, black);
  clear_bitmap(roof_bitmap);
  roof_rows_first = roof_rows_end = 0;

  char path[LOADFILE_MAX];
  if (!loadfile("warning.cel", path)) Panic("Could not find Warning image (warning.cel)", nullptr);
  warning_picture = load_image(path);
  if (!warning_picture) Panic("Could not load Warning image", path);

  for (int n = 0; n < RANDOM_TABLES; n++)
    for (int i = 0; i < RANDOM_TABLE_SIZE; i++) {
      int number = 0;
      if (n > 0) {
        // Repeats the draw so that a frame does not follow itself. Row 1 has only frame 0 to offer
        // and would loop forever, hence the test for n > 1. The last entry may still equal the
        // first when playback wraps.
        do number = rand() % n;
        while (n > 1 && i > 0 && number == random_frames[n][i - 1]);
      }
      random_frames[n][i] = static_cast<unsigned char>(number);
    }

  tile_bitmap_count = tile_count > 0 ? tile_count : 0;
  // One entry more than needed, so that an empty tile table does not ask for zero bytes, which may
  // give null and look like a failure.
  tile_bitmaps = static_cast<BITMAP **>(calloc(tile_bitmap_count + 1, sizeof(BITMAP *)));
  tile_frames = static_cast<unsigned char *>(calloc(tile_bitmap_count + 1, 1));
  if (!tile_bitmaps || !tile_frames) Panic("Could not allocate projection window", "Out of memory?");
  for (int i = 0; i < tile_bitmap_count; i++) {
    tile_bitmaps[i] = new_bitmap(colour_depth, SQ, SQ);
    if (!tile_bitmaps[i]) {
      tile_table[i].sdx = tile_table[i].sdy = 0;
      kernel_bug("Could not create TSB for tile %d\n", i);
      continue;
    }
    // Shown before the first tick: the unscrolled picture.
    render_tile_bitmap(i);
  }

  darkness_bitmap = new_bitmap(8, width, height);
  if (!darkness_bitmap) Panic("Create DMP bitmap failed", nullptr);
  init_light_routines(colour_depth);
  InitLightmaps();
  SetDarkness(darkness_level);

  int columns = std::max(view_w, 0) + 1, rows = std::max(view_h, 0) + 1;
  grid_columns = columns;
  grid_rows = rows;
  blocks_grid.assign(static_cast<size_t>(columns) * rows, 0);
  seen_grid.assign(static_cast<size_t>(columns) * rows, 0);
}

void InitLightmaps(void) {
  char path[LOADFILE_MAX];
  if (!loadfile("sprites/lightmap.cel", path)) {
    char message[LOADFILE_MAX + 64];
    snprintf(message, sizeof message, "Could not find lightmask '%s'", path);
    Panic(message, path);
  }
  BITMAP *picture = load_cel_lightmap(path);
  clear_bitmap(darkness_bitmap);
  // Rounded up: a picture 4 * SQ + 1 pixels wide counts as 5 squares.
  lightmap_w = (picture->w + SQ - 1) / SQ;
  lightmap_h = (picture->h + SQ - 1) / SQ;
  // The pieces are cut straight from the picture (the darkness bitmap may
  // be smaller than it); the table keeps the pieces that fit in it.
  int columns = std::min(lightmap_w, LIGHT_PIECES - 1), rows = std::min(lightmap_h, LIGHT_PIECES - 1);
  // Runs one piece past the picture where the table has room; cut_piece fills that one with 0. The
  // limit of LIGHT_PIECES - 1 keeps the last index inside the table.
  for (int c = 0; c <= columns; c++)
    for (int r = 0; r <= rows; r++)
      lightmap_pieces[c][r] = cut_piece(picture, c * SQ, r * SQ, SQ, SQ, "Could not create lightmap tile");
  // The 3 by 3 squares starting at piece 1,1. DrawLightSource draws them whole, whatever stands
  // around the source, and uses the single pieces for the ring outside.
  lightmap_core = cut_piece(picture, SQ, SQ, 3 * SQ, 3 * SQ, "Could not create lightmap core");
  destroy_bitmap(picture);
}

// Comes first in a frame. ProjectObjects uses the tick polled here, ProjectRoofs the list
// ProjectObjects fills, ProjectLights the finished window and the roof rows, and ProjectVisibility
// blacks out squares last.
void ProjectTiles(int x0, int y0) {
  if (!projection_window) return;
  note_frame(x0, y0);
  rle_cache_new_pass();
  // Polling clears the flag, so it is done once per frame and the answer kept for animate_object.
  // A second poll would usually find no tick and leave the objects still.
  tick_now = poll_anim_tick() != 0;
  if (tick_now) animate_tiles();
  for (int row = 0; row < view_h; row++)
    for (int column = 0; column < view_w; column++)
      draw_tile(x0 + column, y0 + row, column * SQ, row * SQ);
}

void ProjectObjects(int x0, int y0) {
  if (!projection_window) return;
  note_frame(x0, y0);
  rle_cache_new_pass();
  roof_drawn.clear();
  overlays.clear();
  if (!curmap) return;
  int first_x = x0 < LARGE_REACH ? x0 : x0 - LARGE_REACH;
  int first_y = y0 < LARGE_REACH ? y0 : y0 - LARGE_REACH;
  first_x = std::max(first_x, 0);
  first_y = std::max(first_y, 0);
  int last_x = std::min(x0 + view_w - 1, curmap->w - 1);
  int last_y = std::min(y0 + view_h - 1, curmap->h - 1);
  // Row by row from the top, so objects further down are drawn over those above them. Within a
  // square the list's order decides.
  for (int y = first_y; y <= last_y; y++)
    for (int x = first_x; x <= last_x; x++)
      for (OBJECT *o = curmap->objmap[square_index(x, y)]; o; o = o->next) {
        if (!(o->flags & IS_ON)) continue;
        // An invisible object that is also an overlay is not drawn here but handed to
        // ProjectRoofs, which puts its first frame on the roof bitmap.
        if (o->flags & IS_INVISIBLE) {
          if ((o->flags & IS_OVERLAY) && roof_drawn.size() < PROJECTOR_LIST_MAX)
            roof_drawn.push_back({o, x, y});
          continue;
        }
        // Only objects that come up in this scan are animated; those elsewhere on the map keep
        // their frame and counter.
        animate_object(o);
        draw_object(o, x, y);
      }
  for (const Placed &p : overlays)
    draw_plain(projection_window, p.object->form->overlay->image, screen_x(p.x), screen_y(p.y));
}

void ProjectRoofs(int x0, int y0) {
  if (!roof_bitmap) return;
  note_frame(x0, y0);
  rle_cache_new_pass();
  // Only the rows drawn on since the last clear can hold anything but 0.
  if (_drawing_mode == DRAW_MODE_SOLID) {
    if (roof_rows_first < roof_rows_end)
      fill_rectangle(roof_bitmap, 0, roof_rows_first, roof_bitmap->w - 1, roof_rows_end - 1, 0);
  } else {
    clear_to_color(roof_bitmap, 0);
  }
  // Emptied after the clear, which still needs the old range, and before draw_roof starts to build
  // the new one.
  roof_rows_first = roof_rows_end = 0;
  if (!curmap) return;
  for (int row = 0; row < view_h; row++)
    for (int column = 0; column < view_w; column++) {
      int x = x0 + column, y = y0 + row;
      if (!on_map(x, y)) continue;
      int number = curmap->roof[square_index(x, y)];
      if (number == 0 || number >= rooftile_count) continue;
      draw_roof(rooftile_table[number].image, column * SQ, row * SQ);
    }
  for (const Placed &p : roof_drawn)
    draw_roof(frame_image(p.object->form, 0), screen_x(p.x), screen_y(p.y));
}

// rx, ry is the source's square relative to the window. The caller chooses through color_map
// whether the pattern adds or subtracts.
void DrawLightSource(int rx, int ry) {
  if (lightmap_core) darkmap_draw(darkness_bitmap, lightmap_core, (rx - 1) * SQ, (ry - 1) * SQ);
  bool drawn[5][5] = {};
  for (int ctr = 0; ctr < 8; ctr++) {
    const Direction &dir = light_directions[ctr];
    // A blocking neighbour opens none of its three pieces. With a wall straight above, the piece
    // (0, -2) stays out, while (-1, -2) can still come from an open up-left neighbour.
    if (square_blocks_light(frame_x0 + rx + dir.step_x, frame_y0 + ry + dir.step_y)) continue;
    for (int k = 0; k < 3; k++) {
      int dx = dir.pieces[k][0], dy = dir.pieces[k][1];
      int xx = dx + 2, yy = dy + 2;
      if (xx < 0 || xx >= LIGHT_PIECES) {
        ilog_quiet("(%d) xx=%d, ctr=%d\n", k + 1, xx, ctr);
        continue;
      }
      if (yy < 0 || yy >= LIGHT_PIECES) {
        ilog_quiet("(%d) yy=%d, ctr=%d\n", k + 1, yy, ctr);
        continue;
      }
      // A piece shared by two open neighbours must go in once, or its effect would be applied
      // twice.
      if (drawn[xx][yy]) continue;
      drawn[xx][yy] = true;
      if (lightmap_pieces[xx][yy])
        darkmap_draw(darkness_bitmap, lightmap_pieces[xx][yy], (rx + dx) * SQ, (ry + dy) * SQ);
    }
  }
}

void ProjectLights(int x0, int y0) {
  if (!darkness_bitmap || !light_apply) return;
  note_frame(x0, y0);
  // Squares of one value are kept as values while the lights are drawn.
  if (_drawing_mode != DRAW_MODE_SOLID || !darkmap_begin(darkness_bitmap, darkness_level))
    clear_view_bitmap(darkness_bitmap, darkness_level);

  struct Source {
    int rx, ry, light;
  };
  std::vector<Source> sources;
  if (curmap) {
    int cx = lightmap_w / 2, cy = lightmap_h / 2;
    int first_x = std::max(x0 - LIGHT_REACH, 0), last_x = std::min(x0 + view_w - 1 + LIGHT_REACH, curmap->w - 1);
    int first_y = std::max(y0 - LIGHT_REACH, 0), last_y = std::min(y0 + view_h - 1 + LIGHT_REACH, curmap->h - 1);
    for (int y = first_y; y <= last_y && sources.size() < PROJECTOR_LIST_MAX; y++)
      for (int x = first_x; x <= last_x && sources.size() < PROJECTOR_LIST_MAX; x++)
        for (OBJECT *o = curmap->objmap[square_index(x, y)]; o; o = o->next) {
          if (!(o->flags & IS_ON) || o->light == 0) continue;
          int rx = x - x0, ry = y - y0;
          // Keeps a source only if its pattern can touch the window. With a pattern 5 squares wide
          // and a view of 20, rx from -4 to 21 passes.
          if (rx + lightmap_w > 0 && ry + lightmap_h > 0 && rx - cx < view_w && ry - cy < view_h)
            sources.push_back({rx, ry, o->light});
          if (sources.size() >= PROJECTOR_LIST_MAX) break;
        }
  }

  // The library's translucent drawing in 8-bit colour uses this same pointer, so it is put back
  // once the lights are in.
  COLOR_MAP *kept = color_map;
  color_map = &sub_table;
  if (curmap)
    for (int row = 0; row < view_h; row++)
      for (int column = 0; column < view_w; column++) {
        int x = x0 + column, y = y0 + row;
        if (!on_map(x, y)) continue;
        int i = square_index(x, y);
        int n = curmap->light[i];
        if (!curmap->lightswitch[i] || n == 0) continue;
        BITMAP *image = n < lightmap_count ? lightmap_table[n].image : nullptr;
        if (!image || bitmap_color_depth(image) != 8) {
          report_once(BAD_LIGHTMAP, "Lightmap %d at %d,%d has no 8-bit picture\n", n, x, y);
          continue;
        }
        darkmap_draw(darkness_bitmap, image, column * SQ, row * SQ);
      }
  // Sources with negative light go in first through add_table, then the positive ones through
  // sub_table, so where they overlap the positive ones work on the result of the negative ones.
  color_map = &add_table;
  for (const Source &s : sources)
    if (s.light < 0) DrawLightSource(s.rx, s.ry);
  color_map = &sub_table;
  for (const Source &s : sources)
    if (s.light > 0) DrawLightSource(s.rx, s.ry);
  color_map = kept;
  darkmap_finish();

  int columns = 0, rows = 0;
  // When the darkness map still knows its values by square, the faster-informed routine gets them;
  // a null answer means the whole bitmap is applied pixel by pixel.
  if (const int16_t *values = darkmap_values(darkness_bitmap, &columns, &rows))
    light_apply_known(projection_window, darkness_bitmap, values, columns, rows);
  else
    light_apply(projection_window, darkness_bitmap, projection_window->w, projection_window->h);
  // Darkening keeps 0 as 0: only the drawn rows can change.
  if (roof_rows_first < roof_rows_end) {
    // The band shares the roof bitmap's pixels, so destroying it frees no picture data. Roofs are
    // darkened by the overall level, not by the darkness bitmap, so light sources do not brighten
    // them.
    BITMAP *band = create_sub_bitmap(roof_bitmap, 0, roof_rows_first, roof_bitmap->w, roof_rows_end - roof_rows_first);
    if (band) {
      light_darken(band, darkness_level, band->w, band->h);
      destroy_bitmap(band);
    } else {
      light_darken(roof_bitmap, darkness_level, roof_bitmap->w, roof_bitmap->h);
    }
  }
}

void FloodVisible(int column, int row) {
  // A list of pending squares takes the place of recursion, so a large open view cannot exhaust
  // the stack. A square may be entered several times; the seen test drops the repeats.
  std::vector<std::pair<int, int>> pending{{column, row}};
  while (!pending.empty()) {
    auto [c, r] = pending.back();
    pending.pop_back();
    if (!on_grid(c, r) || seen_grid[grid_index(c, r)]) continue;
    // A blocking square is marked as seen but not passed: the wall itself shows, and what lies
    // behind it stays dark unless reached another way.
    if (blocks_grid[grid_index(c, r)]) {
      seen_grid[grid_index(c, r)] = 2;
      continue;
    }
    seen_grid[grid_index(c, r)] = 1;
    // Pushed in reverse so that they are visited up-left first.
    static const int order[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int k = 7; k >= 0; k--) pending.push_back({c + order[k][0], r + order[k][1]});
  }
}

int seen_at(int column, int row) { return on_grid(column, row) ? seen_grid[grid_index(column, row)] : 0; }

void ProjectVisibility(void) {
  if (!projection_window || seen_grid.empty()) return;
  // The frame's own origin: the redraw may have moved the window back inside
  // the map from mapx, mapy.
  int x0 = have_frame ? frame_x0 : mapx, y0 = have_frame ? frame_y0 : mapy;
  // Without a player the grid keeps its last contents; after set-up these are zeros, and the whole
  // view turns black.
  if (player) {
    std::fill(seen_grid.begin(), seen_grid.end(), 0);
    for (int c = 0; c < grid_columns; c++)
      for (int r = 0; r < grid_rows; r++)
        blocks_grid[grid_index(c, r)] = square_blocks_light(x0 + c, y0 + r) ? 1 : 0;
    // A player outside the grid marks nothing, so the view is filled black.
    FloodVisible(player->x - x0, player->y - y0);
  }
  // Each unseen square is filled one pixel beyond it on both axes; a run of
  // them in a row is filled at once, which covers the same pixels.
  const int columns = std::min(view_w, grid_columns);
  for (int row = 0; row < view_h && row < grid_rows; row++)
    for (int column = 0; column < columns; column++) {
      if (seen_grid[grid_index(column, row)] != 0) continue;
      int last = column;
      while (last + 1 < columns && seen_grid[grid_index(last + 1, row)] == 0) last++;
      fill_rectangle(projection_window, column * SQ, row * SQ, last * SQ + SQ, row * SQ + SQ, black);
      column = last;
    }
}
