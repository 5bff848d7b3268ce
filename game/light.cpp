// Darkening, roof overlay and lightning flash at every colour depth.
#include "game/light.h"

#include <allegro/internal/aintern.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/spritedraw.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"

// Darkens bitmaps by a darkness map or by one value, lays rows over others with colour 0 left out,
// brightens for the flash, and draws masked, lit and translucent sprites. init_light_routines has
// to run first: it builds the lookup tables for one colour depth and points the four light_
// pointers, null until then, at the routines for it. A routine called through them clips its area,
// then hands runs of pixels to row routines, which use SSE2 where the processor has it and tables
// or plain loops elsewhere. The tables and the facts derived from them (moved8, keeps16, fields16)
// belong to the depth set up last.
void (*light_apply)(BITMAP *target, BITMAP *darkness, int w, int h) = nullptr;
void (*light_darken)(BITMAP *target, int value, int w, int h) = nullptr;
void (*light_overlay)(void *target, const void *source, int count) = nullptr;
void (*light_flash)(BITMAP *bmp) = nullptr;

// Indexed [amount][value]: the value less or plus the amount, held within 0 to 255. Their
// addresses matter too, since draw_trans_sprite8 compares color_map with them to learn which
// operation is wanted.
COLOR_MAP sub_table, add_table;
// 256 rows of 256 bytes, one row per darkness: the entry for colour c at darkness n is at n * 256
// + c. It holds palette indices, so it is right only for the palette it was built from.
unsigned char *light_table8 = nullptr;
// 32 rows of 65536 entries, one row per darkness level; the level is the darkness shifted right by
// 3.
uint16_t *light_table16 = nullptr;
// One entry per 16-bit pixel value, built and freed together with light_table16.
uint16_t *flash_table16 = nullptr;

namespace {

// Darkness 0 to 255 falls into 32 steps of 8. A five-bit colour field cannot show finer steps, and
// a row for each of the 256 values would make the table eight times as large.
constexpr int LEVELS16 = 32;
constexpr int COLOURS16 = 65536;

bool have_sse2(void) { return sse2_available(); }

// The 32-bit span routines chosen for the processor.
void (*span32)(uint32_t *, const uint8_t *, int) = darken_row32_bytes;
// Both pointers start at the byte versions, which run on any processor; init_light_routines
// replaces them at 32 bits when SSE2 is there. The byte versions read sub_table, so they too need
// build_sub_add to have run.
void (*span32_const)(uint32_t *, int, int) = darken_row32_const_bytes;

// Whether w x h pixels from the first row's start are exactly the bitmap's
// first h rows, so that one run covers them.
bool is_one_run(BITMAP *bmp, int w, int h) {
  // A sub-bitmap's rows lie inside its parent's, with foreign pixels between them, and a width
  // less than the bitmap's would leave a gap after each row. Either would make one long run write
  // outside the area.
  if (!is_memory_bitmap(bmp) || is_sub_bitmap(bmp) || w != bmp->w) return false;
  int row_bytes = w * ((bitmap_color_depth(bmp) + 7) / 8);
  // The last row must start exactly h - 1 full rows after the first. At 15 bits a pixel counts (15
  // + 7) / 8 = 2 bytes, as at 16. A single row is a run by itself.
  return h <= 1 || bmp->line[h - 1] == bmp->line[0] + (h - 1) * row_bytes;
}

// Runs span (target pixels, darkness bytes, count) over the area both
// bitmaps have: in one run when both allow it, else row by row.
template <typename Span>
void over_both(BITMAP *target, BITMAP *darkness, int w, int h, Span span) {
  // Each darkness pixel is read as one byte, so a darkness bitmap of another depth would be
  // misread; nothing is drawn then.
  if (!target || !darkness || bitmap_color_depth(darkness) != 8) return;
  // Clipping to both bitmaps keeps the spans inside their rows, as the span routines check no
  // bounds themselves. An area left empty ends the call before any line pointer is read.
  w = std::min({w, target->w, darkness->w});
  h = std::min({h, target->h, darkness->h});
  if (w <= 0 || h <= 0) return;
  if (is_one_run(target, w, h) && is_one_run(darkness, w, h)) {
    span(target->line[0], darkness->line[0], w * h);
    return;
  }
  for (int y = 0; y < h; y++) span(target->line[y], darkness->line[y], w);
}

// The same clipping and choice of one run or rows as over_both, for spans that need no darkness
// bitmap: span gets the target bytes and a count of pixels, not of bytes.
template <typename Span>
void over_one(BITMAP *target, int w, int h, Span span) {
  if (!target) return;
  w = std::min(w, target->w);
  h = std::min(h, target->h);
  if (w <= 0 || h <= 0) return;
  if (is_one_run(target, w, h)) {
    span(target->line[0], w * h);
    return;
  }
  for (int y = 0; y < h; y++) span(target->line[y], w);
}

// The colours darkness 0 changes at 8 bits (a palette may hold a colour
// twice): up to a few are looked for in each run.
constexpr int MOVED8_MAX = 4;
// The colours c with light_table8[c] != c, in rising order; the first moved8_count entries count.
uint8_t moved8[256];
// 256 is above MOVED8_MAX, so the shortcuts for runs without darkness stay off until
// init_light_routines has counted the real number.
int moved8_count = 256;
// Whether the 16-bit table's first row (darkness 0) gives every colour
// back unchanged: runs without darkness then need no work at all.
bool keeps16 = false;
// The 16-bit table as arithmetic: each field of the pixel less the level
// (green's six bits less twice the level), saturating, and 0 made 1 when
// the pixel was not 0. Used only when it gives every entry of the table.
struct Fields16 {
  // Shifts and masks of the pixel layout, filled by check_fields16. g_shift is where the darkness
  // level is lined up for the subtraction, which at 16 bits is one bit above green's lowest bit.
  int r_shift, g_shift, b_shift;
  uint16_t r_mask, g_mask, b_mask;
} fields16;
// Goes true once check_fields16 has compared every colour at every level; while it is false,
// darken_run16 reads the table instead.
bool fields16_exact = false;

// The depth test guards against a target that does not match the table: wider pixels would be
// taken for single bytes. Such a target is left as it was. The 16- and 32-bit versions below do
// the same.
void apply8(BITMAP *target, BITMAP *darkness, int w, int h) {
  if (!target || bitmap_color_depth(target) != 8) return;
  over_both(target, darkness, w, h, [](unsigned char *t, const unsigned char *d, int n) {
    darken_run8(t, d, n);
  });
}

void darken8(BITMAP *target, int value, int w, int h) {
  if (!target || bitmap_color_depth(target) != 8) return;
  over_one(target, w, h,
           [value](unsigned char *t, int n) { darken_row8_const(t, value, n, light_table8); });
}

// Both depths store a pixel in two bytes and share the span routines; the difference between them
// lies in the tables and in fields16.
bool is_16(BITMAP *bmp) {
  int depth = bitmap_color_depth(bmp);
  return depth == 15 || depth == 16;
}

void apply16(BITMAP *target, BITMAP *darkness, int w, int h) {
  if (!target || !is_16(target)) return;
  over_both(target, darkness, w, h, [](unsigned char *t, const unsigned char *d, int n) {
    darken_run16(reinterpret_cast<uint16_t *>(t), d, n);
  });
}

void darken16(BITMAP *target, int value, int w, int h) {
  if (!target || !is_16(target)) return;
  over_one(target, w, h, [value](unsigned char *t, int n) {
    darken_row16_const(reinterpret_cast<uint16_t *>(t), value, n, light_table16);
  });
}

void flash16(BITMAP *bmp) {
  if (!bmp || !is_16(bmp)) return;
  over_one(bmp, bmp->w, bmp->h, [](unsigned char *t, int n) {
    uint16_t *p = reinterpret_cast<uint16_t *>(t);
    for (int i = 0; i < n; i++) p[i] = flash_table16[p[i]];
  });
}

void apply32(BITMAP *target, BITMAP *darkness, int w, int h) {
  if (!target || bitmap_color_depth(target) != 32) return;
  over_both(target, darkness, w, h, [](unsigned char *t, const unsigned char *d, int n) {
    span32(reinterpret_cast<uint32_t *>(t), d, n);
  });
}

void darken32(BITMAP *target, int value, int w, int h) {
  if (!target || bitmap_color_depth(target) != 32) return;
  over_one(target, w, h, [value](unsigned char *t, int n) {
    span32_const(reinterpret_cast<uint32_t *>(t), value, n);
  });
}

// Takes d from each of the four bytes through one row of sub_table, each stopping at 0 without
// borrowing from its neighbour. For pixel 0x00102030 and d 0x18 the bytes 30, 20, 10 and 00 become
// 18, 08, 00 and 00, giving 0x00000818.
uint32_t sub_bytes(uint32_t pixel, unsigned d) {
  const unsigned char *row = sub_table.data[d];
  return row[pixel & 0xFF] | row[(pixel >> 8) & 0xFF] << 8 | row[(pixel >> 16) & 0xFF] << 16 |
         static_cast<uint32_t>(row[pixel >> 24]) << 24;
}

// Row 0 of both tables gives every value back. With amount 10, value 5 becomes 0 in sub_table and
// 15 in add_table, and value 250 becomes 240 and 255.
void build_sub_add(void) {
  for (int a = 0; a < 256; a++)
    for (int v = 0; v < 256; v++) {
      sub_table.data[a][v] = static_cast<unsigned char>(std::max(v - a, 0));
      add_table.data[a][v] = static_cast<unsigned char>(std::min(v + a, 255));
    }
}

// The screen colour nearest to r, g, b in 8-bit colour: the palette the
// game runs with, through the library's colour table when there is one.
int nearest8(int r, int g, int b) {
  // The library's table has 32 steps a channel, hence the five top bits of each; the palette
  // search below takes components of 0 to 63, hence the shift by 2.
  if (rgb_map) return rgb_map->data[r >> 3][g >> 3][b >> 3];
  return bestfit_color(game_palette, r >> 2, g >> 2, b >> 2);
}

void build_table8(void) {
  light_table8 = static_cast<unsigned char *>(malloc(256 * 256));
  if (!light_table8) Panic("Could not allocate light table", "Out of memory?");
  for (int c = 0; c < 256; c++) {
    // Palette components run from 0 to 63 and are spread over 0 to 255 here, so that darkness is
    // subtracted on the same scale as at the other depths. A colour of 40, 10, 0 at darkness 20
    // becomes the palette colour nearest to 20, 0, 0.
    int r = _rgb_scale_6[game_palette[c].r & 63];
    int g = _rgb_scale_6[game_palette[c].g & 63];
    int b = _rgb_scale_6[game_palette[c].b & 63];
    for (int n = 0; n < 256; n++)
      light_table8[n * 256 + c] = static_cast<unsigned char>(
          nearest8(std::max(r - n, 0), std::max(g - n, 0), std::max(b - n, 0)));
  }
}

// Declared ahead because check_fields16 has to test the very arithmetic that drawing uses, and
// that is defined further down.
void darken_probe16(uint16_t *pixels, const uint8_t *darkness);

void build_tables16(int depth) {
  light_table16 = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * LEVELS16 * COLOURS16));
  flash_table16 = static_cast<uint16_t *>(malloc(sizeof(uint16_t) * COLOURS16));
  if (!light_table16 || !flash_table16) Panic("Could not allocate light table", "Out of memory?");
  for (int c = 0; c < COLOURS16; c++) {
    int r = getr_depth(depth, c), g = getg_depth(depth, c), b = getb_depth(depth, c);
    for (int level = 0; level < LEVELS16; level++) {
      // All darknesses of one level share a cut: 16 to 23 are level 2 and take 16 from each
      // channel.
      int cut = level * 8;
      int dark = makecol_depth(depth, std::max(r - cut, 0), std::max(g - cut, 0), std::max(b - cut, 0));
      // Pixel value 0 means no pixel to the overlay. A roof pixel darkened to black must therefore
      // stay different from 0, or the view would show through it; 1 is the nearest to black that
      // does. Colour 0 itself stays 0.
      if (dark == 0 && c != 0) dark = 1;
      light_table16[level * COLOURS16 + c] = static_cast<uint16_t>(dark);
    }
    // The flash doubles red and green and quadruples blue, so the picture gets brighter and bluer.
    // Channels of 50, 50, 50 aim at 100, 100, 200, and a blue of 64 or more reaches 255.
    flash_table16[c] = static_cast<uint16_t>(
        makecol_depth(depth, std::min(2 * r, 255), std::min(2 * g, 255), std::min(4 * b, 255)));
  }
}

// Whether the table's darkness-0 row is every colour itself.
template <typename Entry>
bool keeps_colours(const Entry *table, int colours) {
  // The table is read from its start, which is the row for darkness 0; one differing entry settles
  // the answer.
  for (int c = 0; c < colours; c++)
    if (table[c] != c) return false;
  return true;
}

// The field layout of the 15- or 16-bit colour and whether its arithmetic
// gives exactly the table.
void check_fields16(int depth) {
  const bool sixteen = depth == 16;
  Fields16 &f = fields16;
  // The field positions come from the library's current pixel format, so red and blue may be at
  // either end of the pixel.
  f.r_shift = sixteen ? _rgb_r_shift_16 : _rgb_r_shift_15;
  f.b_shift = sixteen ? _rgb_b_shift_16 : _rgb_b_shift_15;
  int g_at = sixteen ? _rgb_g_shift_16 : _rgb_g_shift_15;
  f.r_mask = static_cast<uint16_t>(0x1F << f.r_shift);
  f.b_mask = static_cast<uint16_t>(0x1F << f.b_shift);
  f.g_mask = static_cast<uint16_t>((sixteen ? 0x3F : 0x1F) << g_at);
  // Six bits of green lose two steps a level.
  f.g_shift = sixteen ? g_at + 1 : g_at;
  // Cleared first, so that each early return below leaves the table in use: without SSE2 the
  // arithmetic cannot run, and one mismatch rules it out.
  fields16_exact = false;
  if (!have_sse2()) return;
  alignas(16) uint16_t pixels[8];
  // darken_probe16 loads 16 bytes of darkness though it uses the lower eight, so the array has the
  // full size.
  alignas(16) uint8_t dark[16] = {};
  for (int level = 0; level < LEVELS16; level++) {
    // The lowest darkness of the level stands for all eight, since the arithmetic drops the three
    // low bits. Level 31 is tested with 248, and 248 >> 3 is 31 again.
    memset(dark, level * 8, 8);
    for (int c = 0; c < COLOURS16; c += 8) {
      // The probe darkens in place, so the eight colours have to be written again for every level.
      for (int k = 0; k < 8; k++) pixels[k] = static_cast<uint16_t>(c + k);
      darken_probe16(pixels, dark);
      if (memcmp(pixels, light_table16 + level * COLOURS16 + c, sizeof pixels) != 0) return;
    }
  }
  fields16_exact = true;
}

// The pointers go back to null so that the tables can be freed again without harm, as happens at
// the start of every init_light_routines, the first included.
void free_tables(void) {
  free(light_table8);
  free(light_table16);
  free(flash_table16);
  light_table8 = nullptr;
  light_table16 = nullptr;
  flash_table16 = nullptr;
}

}  // namespace

// Subtracts each darkness byte from all four bytes of its pixel, stopping at 0. Unlike
// darken_row32_const it lets a pixel become 0. The loops take sixteen, then four, then single
// pixels, and i carries on from one to the next, so any count works.
__attribute__((target("sse2"))) void darken_row32(uint32_t *target, const uint8_t *darkness,
                                                  int count) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    // No darkness, no change.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(darkness + i)), zero)) ==
        0xFFFF)
      continue;
    // One dark pixel is enough to send the whole block of 16 through here; its undarkened pixels
    // lose 0 and come out unchanged.
    for (int k = i; k < i + 16; k += 4) {
      int32_t four;
      // Copied through memcpy because the darkness bytes need not be aligned for a 32-bit read.
      // The two unpacks then turn bytes a b c d into aabbccdd and that into aaaabbbbccccdddd.
      memcpy(&four, darkness + k, 4);
      __m128i d = _mm_cvtsi32_si128(four);
      d = _mm_unpacklo_epi8(d, d);
      d = _mm_unpacklo_epi16(d, d);
      __m128i *p = reinterpret_cast<__m128i *>(target + k);
      _mm_storeu_si128(p, _mm_subs_epu8(_mm_loadu_si128(p), d));
    }
  }
  for (; i + 4 <= count; i += 4) {
    int32_t four;
    memcpy(&four, darkness + i, 4);
    __m128i d = _mm_cvtsi32_si128(four);
    d = _mm_unpacklo_epi8(d, d);
    d = _mm_unpacklo_epi16(d, d);  // each darkness byte in all four bytes of its pixel
    __m128i *p = reinterpret_cast<__m128i *>(target + i);
    _mm_storeu_si128(p, _mm_subs_epu8(_mm_loadu_si128(p), d));
  }
  // The last one to three pixels, with the same result as the vector code: the byte difference is
  // taken as a signed int, so it can go below 0 before it is raised to 0.
  for (; i < count; i++) {
    uint32_t pixel = target[i], out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      int byte = static_cast<int>((pixel >> shift) & 0xFF) - darkness[i];
      out |= static_cast<uint32_t>(std::max(byte, 0)) << shift;
    }
    target[i] = out;
  }
}

// Darkens a bitmap that is later laid over another with 0 as its transparent value. A pixel of 0
// stays 0, and one that would turn into 0 gets a 1 in its top byte instead: 0x00101010 less 0x20 a
// byte gives 0x01000000.
__attribute__((target("sse2"))) void darken_row32_const(uint32_t *target, int value, int count) {
  const int d = value & 0xFF;
  const __m128i dv = _mm_set1_epi8(static_cast<char>(d));
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_set1_epi32(0x01000000);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i *p = reinterpret_cast<__m128i *>(target + i);
    __m128i pixel = _mm_loadu_si128(p);
    __m128i out = _mm_subs_epu8(pixel, dv);
    // pixels that became 0 without being 0 before
    __m128i lost = _mm_andnot_si128(_mm_cmpeq_epi32(pixel, zero), _mm_cmpeq_epi32(out, zero));
    _mm_storeu_si128(p, _mm_or_si128(out, _mm_and_si128(lost, keep)));
  }
  for (; i < count; i++) {
    uint32_t pixel = target[i], out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      int byte = static_cast<int>((pixel >> shift) & 0xFF) - d;
      out |= static_cast<uint32_t>(std::max(byte, 0)) << shift;
    }
    target[i] = out == 0 && pixel != 0 ? 0x01000000u : out;
  }
}

// Whether the 16 bytes at p are all 0.
static bool zero_block(const void *p) {
  // Two 8-byte copies ask for no alignment of p. The 16 bytes are sixteen 8-bit pixels or eight
  // 16-bit ones, which is why the callers step by different counts.
  uint64_t a, b;
  memcpy(&a, p, 8);
  memcpy(&b, static_cast<const unsigned char *>(p) + 8, 8);
  return (a | b) == 0;
}

void darken_row32_bytes(uint32_t *target, const uint8_t *darkness, int count) {
  for (int i = 0; i < count; i++) target[i] = sub_bytes(target[i], darkness[i]);
}

void darken_row32_const_bytes(uint32_t *target, int value, int count) {
  const unsigned d = static_cast<unsigned>(value) & 0xFF;
  for (int i = 0; i < count; i++) {
    // 0 is the transparent value, and the line below would turn it into a visible black.
    if (target[i] == 0) continue;
    // The top byte is set to 1 whatever it was, so a pixel whose three colour bytes all reach 0
    // still differs from the transparent 0.
    target[i] = (sub_bytes(target[i], d) & 0x00FFFFFF) | 0x01000000u;
  }
}

void darken_row16(uint16_t *target, const uint8_t *darkness, int count, const uint16_t *table) {
  // Darkness 100 is level 12, so the entry is read from the row that starts at 12 * 65536.
  for (int i = 0; i < count; i++) target[i] = table[(darkness[i] >> 3) * COLOURS16 + target[i]];
}

void darken_row16_const(uint16_t *target, int value, int count, const uint16_t *table) {
  // The value is cut to a byte before the shift, so the row number stays within 0 to 31 whatever
  // the caller passes.
  const uint16_t *row = table + ((value & 0xFF) >> 3) * COLOURS16;
  int i = 0;
  // A table that keeps 0 as 0 lets runs of 0 (no roof) be passed over.
  if (row[0] == 0)
    for (; i + 8 <= count; i += 8) {
      if (zero_block(target + i)) continue;
      for (int k = i; k < i + 8; k++) target[k] = row[target[k]];
    }
  for (; i < count; i++) target[i] = row[target[i]];
}

void darken_row8(uint8_t *target, const uint8_t *darkness, int count, const uint8_t *table) {
  for (int i = 0; i < count; i++) target[i] = table[darkness[i] * 256 + target[i]];
}

// Pixel value 0 is the roof bitmap's transparent colour: it stays 0, or the
// overlay would lay the darkened mask colour over the whole view.
void darken_row8_const(uint8_t *target, int value, int count, const uint8_t *table) {
  // The table's row with 0 kept as 0, so that no pixel needs a test.
  uint8_t row[256];
  // A copy, so that setting entry 0 leaves light_table8 alone: darken_run8 still needs the table's
  // own entry for colour 0.
  memcpy(row, table + (value & 0xFF) * 256, 256);
  row[0] = 0;
  int i = 0;
  // Roofs cover little of the view: runs of 0 are passed over 16 at a time.
  for (; i + 16 <= count; i += 16) {
    if (zero_block(target + i)) continue;
    for (int k = i; k < i + 16; k++) target[k] = row[target[k]];
  }
  for (; i < count; i++) target[i] = row[target[i]];
}

// Gives the same pixels as darken_row8 with light_table8, but skips blocks that would not change.
// The shortcuts rest on moved8 matching the table; with more than MOVED8_MAX moved colours the
// plain loop at the end does the whole run.
__attribute__((target("sse2"))) void darken_run8(uint8_t *target, const uint8_t *darkness, int count) {
  const uint8_t *table = light_table8;
  int i = 0;
  if (moved8_count <= MOVED8_MAX && have_sse2()) {
    // The colours to look for; the first stands in for missing ones.
    __m128i keys[MOVED8_MAX];
    for (int k = 0; k < MOVED8_MAX; k++)
      keys[k] = _mm_set1_epi8(static_cast<char>(moved8[k < moved8_count ? k : 0]));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(darkness + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, zero)) == 0xFFFF) {
        // Without darkness and with no colour that row 0 changes, the block is finished. Otherwise
        // the pixels are searched for the moved colours, and the block is skipped when it holds
        // none of them.
        if (moved8_count == 0) continue;
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(target + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(p, keys[0]), _mm_cmpeq_epi8(p, keys[1])),
                                   _mm_or_si128(_mm_cmpeq_epi8(p, keys[2]), _mm_cmpeq_epi8(p, keys[3])));
        if (_mm_movemask_epi8(hit) == 0) continue;
      }
      // Worked on a copy so that the stores cannot alias the table reads.
      alignas(16) uint8_t pixels[16], dark[16];
      _mm_store_si128(reinterpret_cast<__m128i *>(pixels), _mm_loadu_si128(reinterpret_cast<const __m128i *>(target + i)));
      _mm_store_si128(reinterpret_cast<__m128i *>(dark), d);
      // Darkness is often even over a stretch: when all 16 bytes equal the first, one table row
      // serves them all and the index needs no multiplication per pixel.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_set1_epi8(static_cast<char>(dark[0])))) == 0xFFFF) {
        const uint8_t *row = table + dark[0] * 256;
        for (int k = 0; k < 16; k++) pixels[k] = row[pixels[k]];
      } else {
        for (int k = 0; k < 16; k++) pixels[k] = table[dark[k] * 256 + pixels[k]];
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(target + i), _mm_load_si128(reinterpret_cast<const __m128i *>(pixels)));
    }
  }
  // Does what the blocks left over, at most 15 pixels, or the whole run when the block loop was
  // not entered and i is still 0.
  for (; i < count; i++) target[i] = table[darkness[i] * 256 + target[i]];
}

namespace {

// Each of count pixels replaced by its entry in a 256-byte table, four a
// word so that the table reads do not wait on byte stores.
void lookup_row8(uint8_t *__restrict t, int count, const uint8_t *__restrict row) {
  // The row must not overlap the pixels, as __restrict promises the compiler. Each byte of the
  // word is looked up and put back in its own place, so the byte order of the processor makes no
  // difference.
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t p;
    memcpy(&p, t + i, 4);
    uint32_t out = row[p & 0xFF] | row[(p >> 8) & 0xFF] << 8 | row[(p >> 16) & 0xFF] << 16 |
                   static_cast<uint32_t>(row[p >> 24]) << 24;
    memcpy(t + i, &out, 4);
  }
  for (; i < count; i++) t[i] = row[t[i]];
}

// The w x h pixels of the target from (x0, y0) darkened by one known value.
__attribute__((target("sse2"))) void darken_known8(BITMAP *target, int x0, int y0, int w, int h, int value) {
  // value picks a table row and must lie within 0 to 255. The caller must also have made sure that
  // moved8_count is at most MOVED8_MAX, since at darkness 0 a colour missing from keys would be
  // passed over.
  const uint8_t *__restrict row = light_table8 + value * 256;
  // At darkness 0 only the colours it moves need work.
  const bool keep = value == 0;
  if (keep && moved8_count == 0) return;

  __m128i keys[MOVED8_MAX];
  for (int k = 0; k < MOVED8_MAX; k++) keys[k] = _mm_set1_epi8(static_cast<char>(moved8[k < moved8_count ? k : 0]));
  // The look at the whole square reads two full 16-byte blocks a row, so it is limited to squares
  // 32 wide. Narrower ones at the right edge go straight to the row loop.
  if (keep && w == 32) {
    // Most squares hold none of those colours: one look at the whole square.
    __m128i hit = _mm_setzero_si128();
    for (int y = y0; y < y0 + h; y++) {
      const __m128i *t = reinterpret_cast<const __m128i *>(target->line[y] + x0);
      __m128i a = _mm_loadu_si128(t), b = _mm_loadu_si128(t + 1);
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(a, keys[0]), _mm_cmpeq_epi8(b, keys[0])));
      // With a single moved colour all four keys are equal and the first comparison is enough.
      if (moved8_count > 1)
        for (int k = 1; k < MOVED8_MAX; k++)
          hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(a, keys[k]), _mm_cmpeq_epi8(b, keys[k])));
    }
    if (_mm_movemask_epi8(hit) == 0) return;
  }
  for (int y = y0; y < y0 + h; y++) {
    uint8_t *__restrict t = target->line[y] + x0;
    int i = 0;
    if (keep && moved8_count == 1) {
      for (; i + 32 <= w; i += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i + 16));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(a, keys[0]), _mm_cmpeq_epi8(b, keys[0]));
        if (_mm_movemask_epi8(hit) == 0) continue;
        // The whole block can go through the row, because colours that are not in moved8 map to
        // themselves.
        for (int k = i; k < i + 32; k++) t[k] = row[t[k]];
      }
    } else if (keep) {
      for (; i + 16 <= w; i += 16) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(p, keys[0]), _mm_cmpeq_epi8(p, keys[1])),
                                   _mm_or_si128(_mm_cmpeq_epi8(p, keys[2]), _mm_cmpeq_epi8(p, keys[3])));
        if (_mm_movemask_epi8(hit) == 0) continue;
        for (int k = i; k < i + 16; k++) t[k] = row[t[k]];
      }
    }
    // At darkness 0 this finishes the pixels the block loops left over; at any other value i is
    // still 0 and this does the entire row.
    lookup_row8(t + i, w - i, row);
  }
}

}  // namespace

// Does the work of light_apply with the help of one value for each 32 by 32 square, row by row. A
// value of 0 or more says that the square has that darkness throughout and its part of the bitmap
// is not read; a negative one means that the darkness differs and the bitmap's own bytes are used.
void light_apply_known(BITMAP *target, BITMAP *darkness, const int16_t *values, int columns, int rows) {
  constexpr int SQ = 32;
  const int depth = target ? bitmap_color_depth(target) : 0;
  // The row routine of the depth's own light_apply.
  void (*run)(unsigned char *, const uint8_t *, int) = nullptr;
  bool unchanged_below8 = false;  // darkness under 8 leaves every pixel as it is
  // Comparing light_apply with the depth's routine shows which tables are set up, so a target of
  // another depth never meets the wrong ones.
  if (light_apply == apply8 && depth == 8 && moved8_count <= MOVED8_MAX) {
    run = darken_run8;
  } else if (light_apply == apply16 && (depth == 15 || depth == 16)) {
    run = [](unsigned char *t, const uint8_t *d, int n) { darken_run16(reinterpret_cast<uint16_t *>(t), d, n); };
    unchanged_below8 = keeps16;
  } else if (light_apply == apply32 && depth == 32) {
    run = [](unsigned char *t, const uint8_t *d, int n) { span32(reinterpret_cast<uint32_t *>(t), d, n); };
  }
  // The squares make sense only when both bitmaps have the same size and the values cover it,
  // counted upwards: a width of 100 needs (100 + 31) / 32 = 4 columns, the last 4 pixels wide.
  // Anything else goes to light_apply for the whole area, which needs no values.
  if (!run || !darkness || !values || bitmap_color_depth(darkness) != 8 || !is_memory_bitmap(target) ||
      !is_memory_bitmap(darkness) || target->w != darkness->w || target->h != darkness->h ||
      columns != (target->w + SQ - 1) / SQ || rows != (target->h + SQ - 1) / SQ || !have_sse2()) {
    if (light_apply) light_apply(target, darkness, target ? target->w : 0, target ? target->h : 0);
    return;
  }
  const int bytes = depth == 8 ? 1 : depth == 32 ? 4 : 2;
  for (int row = 0; row < rows; row++)
    for (int column = 0; column < columns; column++) {
      const int x = column * SQ, y = row * SQ;
      // Squares at the right and bottom edges are cut to the bitmap.
      const int w = std::min(SQ, target->w - x), h = std::min(SQ, target->h - y);
      const int value = values[row * columns + column];
      if (value >= 0 && depth == 8) {
        darken_known8(target, x, y, w, h, value);
        continue;
      }
      if (value == 0 || (value > 0 && value < 8 && unchanged_below8)) continue;
      // A known value is read from one row of it rather than the bitmap.
      uint8_t same[SQ];
      // Filled in any case, but handed to run only for a known value. At 8 bits just squares with
      // a negative value get this far.
      memset(same, value, sizeof same);
      for (int py = y; py < y + h; py++)
        run(target->line[py] + x * bytes, value >= 0 ? same : darkness->line[py] + x, w);
    }
}

namespace {

// Eight 16-bit pixels darkened by eight darkness bytes through the fields.
__attribute__((target("sse2"), always_inline)) inline __m128i darken8_pixels16(__m128i c, __m128i d) {
  const Fields16 &f = fields16;
  // Widens the lower eight darkness bytes to 16 bits each and makes levels of them; the upper
  // eight are ignored.
  __m128i level = _mm_srli_epi16(_mm_unpacklo_epi8(d, _mm_setzero_si128()), 3);
  // The field is darkened where it stands. Masked field and shifted level both have zeros below
  // the field, so the saturating subtraction ends at 0 or at a clean field value and touches no
  // other channel. With red at bit 11, red 5 less level 7 is 0x2800 - 0x3800, which gives 0.
  __m128i r = _mm_subs_epu16(_mm_and_si128(c, _mm_set1_epi16(static_cast<short>(f.r_mask))),
                             _mm_sll_epi16(level, _mm_cvtsi32_si128(f.r_shift)));
  // At 16 bits green has steps of 4 where the level counts steps of 8. Level 3 takes 24 from the
  // channel, which is 6 green steps, and 3 shifted one place further is 6. At 15 bits green takes
  // the level as it is.
  __m128i g = _mm_subs_epu16(_mm_and_si128(c, _mm_set1_epi16(static_cast<short>(f.g_mask))),
                             _mm_sll_epi16(level, _mm_cvtsi32_si128(f.g_shift)));
  __m128i b = _mm_subs_epu16(_mm_and_si128(c, _mm_set1_epi16(static_cast<short>(f.b_mask))),
                             _mm_sll_epi16(level, _mm_cvtsi32_si128(f.b_shift)));
  __m128i out = _mm_or_si128(_mm_or_si128(r, g), b);
  const __m128i zero = _mm_setzero_si128();
  // Marks pixels that are 0 now and were not before; they become 1, the same rule as in
  // build_tables16, without which the comparison in check_fields16 would fail.
  __m128i lost = _mm_andnot_si128(_mm_cmpeq_epi16(c, zero), _mm_cmpeq_epi16(out, zero));
  return _mm_or_si128(out, _mm_and_si128(lost, _mm_set1_epi16(1)));
}

__attribute__((target("sse2"))) void darken_fields16(uint16_t *target, const uint8_t *darkness, int count) {
  // Selects the five bits of the darkness that make up the level.
  const __m128i low_bits = _mm_set1_epi8(static_cast<char>(0xF8));
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(darkness + i));
    // Darkness below 8 is level 0.
    if (keeps16 && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(d, low_bits), zero)) == 0xFFFF) continue;
    __m128i *p = reinterpret_cast<__m128i *>(target + i);
    _mm_storeu_si128(p, darken8_pixels16(_mm_loadu_si128(p), d));
    // The second eight pixels need the upper eight darkness bytes, shifted down to where
    // darken8_pixels16 reads them.
    _mm_storeu_si128(p + 1, darken8_pixels16(_mm_loadu_si128(p + 1), _mm_srli_si128(d, 8)));
  }
  // The remaining pixels go through the table. They cannot show a seam, since this routine runs
  // only after the arithmetic was found equal to the table.
  darken_row16(target + i, darkness + i, count - i, light_table16);
}

__attribute__((target("sse2"))) void darken_probe16(uint16_t *pixels, const uint8_t *darkness) {
  __m128i *p = reinterpret_cast<__m128i *>(pixels);
  _mm_storeu_si128(p, darken8_pixels16(_mm_loadu_si128(p), _mm_loadu_si128(reinterpret_cast<const __m128i *>(darkness))));
}

}  // namespace

void darken_run16(uint16_t *target, const uint8_t *darkness, int count) {
  if (fields16_exact && have_sse2())
    darken_fields16(target, darkness, count);
  else
    darken_row16(target, darkness, count, light_table16);
}

namespace {

template <typename Pixel>
void pixel_store(unsigned char *place, int colour) {
  // Cut to the pixel's width first, then copied bytewise, so the place in the byte buffer needs no
  // alignment.
  Pixel p = static_cast<Pixel>(colour);
  memcpy(place, &p, sizeof p);
}

}  // namespace

// Adds the source bytes to the target's or subtracts them, within 0 to 255. The vector loops use
// saturating instructions and the tails the tables, which hold the same results: 200 and 100 give
// 255 added and, as 100 taken from 200, 100 subtracted.
__attribute__((target("sse2"))) void saturate_row8(uint8_t *target, const uint8_t *source, int count, bool add) {
  int i = 0;
  if (add) {
    for (; i + 16 <= count; i += 16) {
      __m128i *p = reinterpret_cast<__m128i *>(target + i);
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
      _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), s));
    }
    for (; i < count; i++) target[i] = add_table.data[source[i]][target[i]];
  } else {
    for (; i + 16 <= count; i += 16) {
      __m128i *p = reinterpret_cast<__m128i *>(target + i);
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
      _mm_storeu_si128(p, _mm_subs_epu8(_mm_loadu_si128(p), s));
    }
    for (; i < count; i++) target[i] = sub_table.data[source[i]][target[i]];
  }
}

void draw_trans_sprite8(BITMAP *target, BITMAP *sprite, int x, int y) {
  bool add = color_map == &add_table;
  // Any other colour map has rules of its own that saturating arithmetic cannot stand for, so the
  // library draws then, as it does for bitmaps that are not 8-bit memory bitmaps.
  if ((!add && color_map != &sub_table) || !have_sse2() || !is_memory_bitmap(target) ||
      bitmap_color_depth(target) != 8 || !is_memory_bitmap(sprite) || bitmap_color_depth(sprite) != 8) {
    draw_trans_sprite(target, sprite, x, y);
    return;
  }
  // Both tables leave a pixel under a source pixel 0 as it is, so whether
  // the library skips those makes no difference here.
  DrawArea c;
  if (!clip_draw_area(target, x, y, sprite->w, sprite->h, c)) return;
  // Row and column of the sprite follow from the clipped target position: with y at -5, target row
  // 0 takes sprite row 5.
  for (int row = c.y0; row < c.y1; row++)
    saturate_row8(target->line[row] + c.x0, sprite->line[row - y] + (c.x0 - x), c.x1 - c.x0, add);
}

namespace {

// target = source except where the source is the key, 16 bytes at a time.
template <typename Pixel, __m128i (*same)(__m128i, __m128i)>
__attribute__((target("sse2"))) void copy_keyed(Pixel *t, const Pixel *s, int count, Pixel key) {
  // 16, 8 or 4 pixels a step. The comparison given as same must work at the width of Pixel,
  // because its result is used as a mask of whole pixels.
  constexpr int step = 16 / sizeof(Pixel);
  __m128i keys;
  if constexpr (sizeof(Pixel) == 1)
    keys = _mm_set1_epi8(static_cast<char>(key));
  else if constexpr (sizeof(Pixel) == 2)
    keys = _mm_set1_epi16(static_cast<short>(key));
  else
    keys = _mm_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + step <= count; i += step) {
    __m128i *p = reinterpret_cast<__m128i *>(t + i);
    __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    __m128i masked = same(from, keys);
    // Most blocks hold no key: stored without reading the target.
    if (_mm_movemask_epi8(masked) == 0)
      _mm_storeu_si128(p, from);
    else
      _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(masked, from), _mm_and_si128(masked, _mm_loadu_si128(p))));
  }
  // The pixels after the last full block, at most 15, each tested against the key.
  for (; i < count; i++)
    if (s[i] != key) t[i] = s[i];
}

// Named functions, so that copy_keyed can take the comparison as a template argument, one for each
// pixel width.
__attribute__((target("sse2"))) __m128i same8(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
__attribute__((target("sse2"))) __m128i same16(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
__attribute__((target("sse2"))) __m128i same32(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }

// 0 stands for a depth the fast routines do not handle, 24 bits among them; the callers then leave
// the drawing to the library.
int pixel_bytes(BITMAP *bmp) {
  switch (bitmap_color_depth(bmp)) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 32: return 4;
    default: return 0;
  }
}

}  // namespace

void draw_masked_bitmap(BITMAP *target, BITMAP *sprite, int x, int y) {
  int bytes = pixel_bytes(target);
  // Rows are copied as they are in memory, without converting colours, so both bitmaps must be
  // memory bitmaps of the same depth.
  if (!bytes || !have_sse2() || !is_memory_bitmap(target) || !is_memory_bitmap(sprite) ||
      bitmap_color_depth(target) != bitmap_color_depth(sprite)) {
    draw_sprite(target, sprite, x, y);
    return;
  }
  DrawArea c;
  if (!clip_draw_area(target, x, y, sprite->w, sprite->h, c)) return;
  const int count = c.x1 - c.x0, key = bitmap_mask_color(sprite);
  for (int row = c.y0; row < c.y1; row++) {
    unsigned char *t = target->line[row] + c.x0 * bytes;
    const unsigned char *s = sprite->line[row - y] + (c.x0 - x) * bytes;
    if (bytes == 1)
      copy_keyed<uint8_t, same8>(t, s, count, static_cast<uint8_t>(key));
    else if (bytes == 2)
      copy_keyed<uint16_t, same16>(reinterpret_cast<uint16_t *>(t), reinterpret_cast<const uint16_t *>(s), count,
                                   static_cast<uint16_t>(key));
    else
      copy_keyed<uint32_t, same32>(reinterpret_cast<uint32_t *>(t), reinterpret_cast<const uint32_t *>(s), count,
                                   static_cast<uint32_t>(key));
  }
}

namespace {

// The library's blenders that depend on nothing but their arguments.
bool pure_blender(BLENDER_FUNC f) {
  // draw_lit_bitmap keeps each result for the rest of a draw, which is right only if the same
  // arguments give the same colour. A blender that is not listed here is left to the library.
  return f == _blender_trans15 || f == _blender_trans16 || f == _blender_trans24 || f == _blender_burn15 ||
         f == _blender_burn16 || f == _blender_burn24;
}

// Lit colours of one draw: [colour] with the draw's number when filled.
struct Lit {
  uint32_t draw;
  uint32_t value;
};
// Indexed by the pixel value itself, so two colours cannot meet in one entry and no colour has to
// be stored, unlike in lit32.
std::vector<Lit> lit16(65536);
// 0 is the number of an entry never filled, so draws count from 1. Raising the number makes all
// kept colours stale at once, without clearing 65536 entries for each sprite.
uint32_t lit_draws = 0;
// 32-bit colours by a hash of them.
struct Lit32 {
  // The colour is kept as well because different colours can share a slot; an entry counts only
  // when both draw and colour match.
  uint32_t draw, colour, value;
};
// 4096 is 2 to the power 12 and goes with the shift by 20 in draw_lit_bitmap, which leaves 12 bits
// of the hash. Change one and the other must follow, or slots beyond the array are used.
constexpr unsigned LIT32_SLOTS = 4096;
Lit32 lit32[LIT32_SLOTS];

template <typename Pixel, typename Shade>
void lit_rows(BITMAP *target, BITMAP *sprite, int x, int y, const DrawArea &c, Shade shade) {
  // Pixels of the mask colour are skipped, so shade is not called for them and the target stays as
  // it was there.
  const Pixel key = static_cast<Pixel>(bitmap_mask_color(sprite));
  for (int row = c.y0; row < c.y1; row++) {
    Pixel *t = reinterpret_cast<Pixel *>(target->line[row]) + c.x0;
    const Pixel *s = reinterpret_cast<const Pixel *>(sprite->line[row - y]) + (c.x0 - x);
    for (int i = 0; i < c.x1 - c.x0; i++)
      if (s[i] != key) t[i] = static_cast<Pixel>(shade(s[i]));
  }
}

}  // namespace

void draw_lit_bitmap(BITMAP *target, BITMAP *sprite, int x, int y, int colour) {
  const int depth = bitmap_color_depth(sprite);
  BLENDER_FUNC blender = depth == 15 ? _blender_func15 : depth == 16 ? _blender_func16 : _blender_func32;
  // At 8 bits colour is a row number in the colour map, so it must be within 0 to 255 and a map
  // must be set. At the other depths it is handed to the blender, which has to be one with
  // repeatable results.
  const bool known = depth == 8 ? color_map != nullptr && colour >= 0 && colour < 256
                                : (depth == 15 || depth == 16 || depth == 32) && pure_blender(blender);
  if (!known || !is_memory_bitmap(target) || !is_memory_bitmap(sprite) || bitmap_color_depth(target) != depth) {
    draw_lit_sprite(target, sprite, x, y, colour);
    return;
  }
  DrawArea c;
  if (!clip_draw_area(target, x, y, sprite->w, sprite->h, c)) return;
  if (depth == 8) {
    const unsigned char *row = color_map->data[colour];
    lit_rows<uint8_t>(target, sprite, x, y, c, [row](uint8_t p) { return row[p]; });
    return;
  }
  // On wrapping round to 0 the old entries must be cleared, as a leftover number could match a
  // later draw and bring back colours made with another tint.
  if (++lit_draws == 0) {
    // After four thousand million draws the numbers start again.
    for (Lit &l : lit16) l.draw = 0;
    for (Lit32 &l : lit32) l.draw = 0;
    lit_draws = 1;
  }
  const uint32_t draw = lit_draws;
  const unsigned long tint = depth == 15 ? _blender_col_15 : depth == 16 ? _blender_col_16 : _blender_col_32;
  const unsigned long n = static_cast<unsigned long>(colour);
  if (depth == 32) {
    lit_rows<uint32_t>(target, sprite, x, y, c, [&](uint32_t p) {
      // The multiplication spreads similar colours over the high bits, and the top 12 choose the
      // slot. When two colours fall into one slot the later replaces the earlier, which costs a
      // new blend but cannot give a wrong colour.
      Lit32 &l = lit32[(p * 2654435761u) >> 20];
      if (l.draw != draw || l.colour != p) l = {draw, p, static_cast<uint32_t>(blender(tint, p, n))};
      return l.value;
    });
    return;
  }
  lit_rows<uint16_t>(target, sprite, x, y, c, [&](uint16_t p) {
    Lit &l = lit16[p];
    if (l.draw != draw) l = {draw, static_cast<uint32_t>(blender(tint, p, n))};
    return l.value;
  });
}

void fill_rectangle(BITMAP *target, int x1, int y1, int x2, int y2, int colour) {
  int bytes = pixel_bytes(target);
  // The rows are written straight to memory, which suits solid drawing; patterned or XOR drawing
  // is left to rectfill.
  if (!bytes || !is_memory_bitmap(target) || _drawing_mode != DRAW_MODE_SOLID) {
    rectfill(target, x1, y1, x2, y2, colour);
    return;
  }
  // The corners may come in either order and both belong to the rectangle: x1 = 5 and x2 = 3
  // become 3 to 5, a width of 3.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  DrawArea c;
  if (!clip_draw_area(target, x1, y1, x2 - x1 + 1, y2 - y1 + 1, c)) return;
  // One row's pixels made once, then copied into every row.
  const int count = c.x1 - c.x0, row_bytes = count * bytes;
  std::vector<unsigned char> pattern(row_bytes);
  if (bytes == 1)
    memset(pattern.data(), colour, count);
  else if (bytes == 2)
    for (int i = 0; i < count; i++) pixel_store<uint16_t>(pattern.data() + 2 * i, colour);
  else
    for (int i = 0; i < count; i++) pixel_store<uint32_t>(pattern.data() + 4 * i, colour);
  for (int row = c.y0; row < c.y1; row++) memcpy(target->line[row] + c.x0 * bytes, pattern.data(), row_bytes);
}

template <typename Pixel>
static void copy_masked(void *target, const void *source, int count) {
  // Here the transparent value is 0 itself, not the library's mask colour as in
  // draw_masked_bitmap. The darkening routines keep roof pixels apart from 0 for this test.
  Pixel *t = static_cast<Pixel *>(target);
  const Pixel *s = static_cast<const Pixel *>(source);
  for (int i = 0; i < count; i++)
    if (s[i]) t[i] = s[i];
}

// 16 bytes at a time: target keeps its pixels where the source's are 0.
template <typename Pixel, __m128i (*is_zero)(__m128i)>
__attribute__((target("sse2"))) static void copy_masked_sse2(void *target, const void *source, int count) {
  Pixel *t = static_cast<Pixel *>(target);
  const Pixel *s = static_cast<const Pixel *>(source);
  constexpr int step = 16 / sizeof(Pixel);
  int i = 0;
  for (; i + step <= count; i += step) {
    __m128i *p = reinterpret_cast<__m128i *>(t + i);
    __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    // A plain OR joins the two, since the source is 0 exactly where the target's pixels are let
    // through.
    _mm_storeu_si128(p, _mm_or_si128(from, _mm_and_si128(_mm_loadu_si128(p), is_zero(from))));
  }
  copy_masked<Pixel>(t + i, s + i, count - i);
}

__attribute__((target("sse2"))) static __m128i zero8(__m128i v) { return _mm_cmpeq_epi8(v, _mm_setzero_si128()); }
// Compared at the full pixel width: by single bytes, the pixel 0x0100 would count as half empty
// and be mixed with the target's.
__attribute__((target("sse2"))) static __m128i zero16(__m128i v) { return _mm_cmpeq_epi16(v, _mm_setzero_si128()); }
__attribute__((target("sse2"))) static __m128i zero32(__m128i v) { return _mm_cmpeq_epi32(v, _mm_setzero_si128()); }

// count is in pixels here and in the two routines below. The void pointers give all of them the
// type of light_overlay, so one can take another's place.
void copy_row_masked8(void *target, const void *source, int count) {
  if (have_sse2())
    copy_masked_sse2<uint8_t, zero8>(target, source, count);
  else
    copy_masked<uint8_t>(target, source, count);
}
void copy_row_masked16(void *target, const void *source, int count) {
  if (have_sse2())
    copy_masked_sse2<uint16_t, zero16>(target, source, count);
  else
    copy_masked<uint16_t>(target, source, count);
}
void copy_row_masked32(void *target, const void *source, int count) {
  if (have_sse2())
    copy_masked_sse2<uint32_t, zero32>(target, source, count);
  else
    copy_masked<uint32_t>(target, source, count);
}
// Lets callers use light_overlay at depths without an overlay routine, with no test for null.
void no_overlay(void *, const void *, int) {}

// Takes every pixel apart and together again through the library, so it works at depths that have
// no table or span routine, but slowly. The darkness is the plain pixel value of the second
// bitmap.
void generic_darken(BITMAP *target, BITMAP *darkness, int w, int h) {
  if (!target || !darkness) return;
  const int depth = bitmap_color_depth(target);
  w = std::min({w, target->w, darkness->w});
  h = std::min({h, target->h, darkness->h});
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int c = getpixel(target, x, y), d = getpixel(darkness, x, y);
      putpixel(target, x, y,
               makecol_depth(depth, std::max(getr_depth(depth, c) - d, 0),
                             std::max(getg_depth(depth, c) - d, 0),
                             std::max(getb_depth(depth, c) - d, 0)));
    }
}

// No pixel is kept from becoming 0 here: init_light_routines pairs this routine with no_overlay,
// so no overlay depends on it.
void generic_darken_const(BITMAP *target, int value, int w, int h) {
  if (!target) return;
  const int depth = bitmap_color_depth(target);
  const int d = value & 0xFF;
  w = std::min(w, target->w);
  h = std::min(h, target->h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int c = getpixel(target, x, y);
      putpixel(target, x, y,
               makecol_depth(depth, std::max(getr_depth(depth, c) - d, 0),
                             std::max(getg_depth(depth, c) - d, 0),
                             std::max(getb_depth(depth, c) - d, 0)));
    }
}

namespace {

// The flash rule for one colour, through the library as generic_flash has it.
int flashed(int depth, int c) {
  return makecol_depth(depth, std::min(2 * getr_depth(depth, c), 255), std::min(2 * getg_depth(depth, c), 255),
                       std::min(4 * getb_depth(depth, c), 255));
}

// 32-bit colours whose channels are whole bytes: red and green doubled and
// blue quadrupled by saturating byte additions, the fourth byte 0 as the
// library makes colours. Whether that is the rule is checked on a spread
// of colours once.
bool flash32_by_bytes(void) {
  // -1 means not checked yet; afterwards the answer is kept. It is set to 0 before the tests, so
  // every early return is remembered as a no.
  static int known = -1;
  if (known >= 0) return known;
  known = 0;
  // The saturating additions work on whole bytes, so each channel must fill one byte of its own; a
  // shift of 4, say, would put a channel across two.
  for (int shift : {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32})
    if (shift % 8 != 0 || shift < 0 || shift > 24) return false;
  if (_rgb_r_shift_32 == _rgb_g_shift_32 || _rgb_g_shift_32 == _rgb_b_shift_32 || _rgb_r_shift_32 == _rgb_b_shift_32)
    return false;
  for (uint32_t i = 0; i < 4096; i++) {
    // Multiplying by a large odd number scatters the 4096 samples over the colour range, the top
    // byte included, which the rule has to ignore.
    uint32_t c = i * 2654435761u ^ (i << 7);
    uint32_t red = (c >> _rgb_r_shift_32) & 0xFF, green = (c >> _rgb_g_shift_32) & 0xFF, blue = (c >> _rgb_b_shift_32) & 0xFF;
    uint32_t ours = std::min(2 * red, 255u) << _rgb_r_shift_32 | std::min(2 * green, 255u) << _rgb_g_shift_32 |
                    std::min(4 * blue, 255u) << _rgb_b_shift_32;
    if (static_cast<uint32_t>(flashed(32, static_cast<int>(c))) != ours) return false;
  }
  known = 1;
  return true;
}

// The flash of each 8-bit colour under the current palette. Without the
// library's colour table every colour is a search of the palette: the
// table of the last palette is kept.
void flash_table8(uint8_t *table) {
  static PALETTE kept_palette;
  static uint8_t kept[256];
  static bool have_kept = false;
  const bool searched = rgb_map == nullptr;
  // The kept table counts only while the palette is the same byte for byte. With rgb_map set it is
  // neither used nor renewed, since the colours then depend on that table too, which this
  // comparison does not cover.
  if (searched && have_kept && memcmp(kept_palette, _current_palette, sizeof(PALETTE)) == 0) {
    memcpy(table, kept, 256);
    return;
  }
  for (int c = 0; c < 256; c++) table[c] = static_cast<uint8_t>(flashed(8, c));
  if (!searched) return;
  memcpy(kept_palette, _current_palette, sizeof(PALETTE));
  memcpy(kept, table, 256);
  have_kept = true;
}

__attribute__((target("sse2"))) void flash_row32(uint32_t *p, int count) {
  const __m128i doubled = _mm_set1_epi32(static_cast<int>((0xFFu << _rgb_r_shift_32) | (0xFFu << _rgb_g_shift_32)));
  const __m128i quadrupled = _mm_set1_epi32(static_cast<int>(0xFFu << _rgb_b_shift_32));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i *at = reinterpret_cast<__m128i *>(p + i);
    __m128i c = _mm_loadu_si128(at);
    // Saturating twice equals quadrupling with a limit: 50 goes to 100 and 200, while 100 goes to
    // 200 and 255. The masks then take red and green from the first step and blue from the second,
    // and leave the fourth byte 0.
    __m128i two = _mm_adds_epu8(c, c), four = _mm_adds_epu8(two, two);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(two, doubled), _mm_and_si128(four, quadrupled)));
  }
  for (; i < count; i++) p[i] = static_cast<uint32_t>(flashed(32, static_cast<int>(p[i])));
}

}  // namespace

void generic_flash(BITMAP *bmp) {
  if (!bmp) return;
  const int depth = bitmap_color_depth(bmp);
  // Memory bitmaps of 8 and 32 bits without the pixel calls: the same rule,
  // over the area putpixel would reach.
  if ((depth == 8 || depth == 32) && is_memory_bitmap(bmp) && _drawing_mode == DRAW_MODE_SOLID &&
      (depth == 8 || (have_sse2() && flash32_by_bytes()))) {
    // The fast path writes memory directly, so it has to respect the bitmap's clipping itself, as
    // putpixel does in the slow loop.
    DrawArea a;
    if (!clip_draw_area(bmp, 0, 0, bmp->w, bmp->h, a)) return;
    uint8_t table[256];
    // At 32 bits the table stays unfilled and is not read.
    if (depth == 8) flash_table8(table);
    for (int y = a.y0; y < a.y1; y++) {
      if (depth == 8) {
        lookup_row8(bmp->line[y] + a.x0, a.x1 - a.x0, table);
      } else {
        flash_row32(reinterpret_cast<uint32_t *>(bmp->line[y]) + a.x0, a.x1 - a.x0);
      }
    }
    return;
  }
  // Reached by screen and video bitmaps, by other depths, by drawing modes that putpixel must
  // honour, and at 32 bits when the byte rule does not hold.
  for (int y = 0; y < bmp->h; y++)
    for (int x = 0; x < bmp->w; x++) {
      int c = getpixel(bmp, x, y);
      putpixel(bmp, x, y,
               makecol_depth(depth, std::min(2 * getr_depth(depth, c), 255),
                             std::min(2 * getg_depth(depth, c), 255),
                             std::min(4 * getb_depth(depth, c), 255)));
    }
}

// Can be called again for another depth or palette. At 8 bits the table is made from game_palette
// as it is at this moment, so the palette must be set before, and a new one calls for a new table.
void init_light_routines(int depth) {
  free_tables();
  switch (depth) {
    case 8:
      build_table8();
      moved8_count = 0;
      // Reads the first 256 entries, the row for darkness 0, and notes the colours that do not map
      // to themselves.
      for (int c = 0; c < 256; c++)
        if (light_table8[c] != c) moved8[moved8_count++] = static_cast<uint8_t>(c);
      light_apply = apply8;
      light_darken = darken8;
      light_overlay = copy_row_masked8;
      light_flash = generic_flash;
      break;
    case 15:
    case 16:
      build_tables16(depth);
      // keeps16 and the field check both read light_table16, so they have to come after
      // build_tables16 and be renewed whenever it is.
      keeps16 = keeps_colours(light_table16, COLOURS16);
      check_fields16(depth);
      light_apply = apply16;
      light_darken = darken16;
      light_overlay = copy_row_masked16;
      light_flash = flash16;
      break;
    case 24:
      ilog_hook("WARNING: 24bpp not fully supported\n");
      light_apply = generic_darken;
      light_darken = generic_darken_const;
      light_overlay = no_overlay;
      light_flash = generic_flash;
      break;
    case 32:
      // Chosen before light_apply and light_darken are set, which reach the spans through these
      // two pointers.
      if (have_sse2()) {
        span32 = darken_row32;
        span32_const = darken_row32_const;
      } else {
        span32 = darken_row32_bytes;
        span32_const = darken_row32_const_bytes;
      }
      light_apply = apply32;
      light_darken = darken32;
      light_overlay = copy_row_masked32;
      light_flash = generic_flash;
      break;
    default:
      ilog_hook("WARNING: unrecognised colour depth (%d bpp)\n", depth);
      light_apply = generic_darken;
      light_darken = generic_darken_const;
      light_overlay = no_overlay;
      light_flash = generic_flash;
      break;
  }
  // Needed at every depth: the byte versions of the 32-bit spans read sub_table, and the tail
  // loops of saturate_row8 read both.
  build_sub_add();
}
