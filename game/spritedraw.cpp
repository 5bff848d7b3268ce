// Run-length sprites drawn from their decoded pictures.
#include "game/spritedraw.h"

#include <allegro/internal/aintern.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

enum RowKind : unsigned char { ROW_EMPTY, ROW_FULL, ROW_MIXED };

// A sprite's picture: its pixels, a byte mask (0xFF where a pixel is drawn)
// and what each row holds; and the sprite data it came from.
struct Decoded {
  int w = 0, h = 0, depth = 0, size = 0;
  std::vector<signed char> source;
  std::vector<unsigned char> pixels, mask, rows;
  unsigned pass = 0;
  bool usable = false;
};

// Sprites of games are few; a cache grown past either bound is started
// again.
constexpr size_t CACHE_MAX = 4096;
constexpr size_t CACHE_BYTES_MAX = 64u << 20;
std::unordered_map<const RLE_SPRITE *, Decoded> cache;
size_t cache_bytes = 0;
unsigned current_pass = 1;

int pixel_bytes(int depth) {
  switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 32: return 4;
    default: return 0;
  }
}

// One count of the run data: signed, of the pixel's size.
long read_count(const signed char *at, int bytes) {
  if (bytes == 1) return *at;
  if (bytes == 2) {
    int16_t v;
    memcpy(&v, at, 2);
    return v;
  }
  int32_t v;
  memcpy(&v, at, 4);
  return v;
}

// The count that ends a row: 0 at 8 bits, else the depth's mask colour.
bool ends_row(long count, int depth) {
  switch (depth) {
    case 8: return count == 0;
    case 15: return static_cast<uint16_t>(count) == MASK_COLOR_15;
    case 16: return static_cast<uint16_t>(count) == MASK_COLOR_16;
    default: return static_cast<uint32_t>(count) == static_cast<uint32_t>(MASK_COLOR_32);
  }
}

// Reads the runs row by row; data that would lead outside the sprite or
// its buffer leaves the sprite to the library.
void decode(const RLE_SPRITE *sprite, Decoded &d) {
  d.w = sprite->w;
  d.h = sprite->h;
  d.depth = sprite->color_depth;
  d.size = sprite->size;
  d.source.assign(sprite->dat, sprite->dat + std::max(sprite->size, 0));
  d.usable = false;
  const int bytes = pixel_bytes(d.depth);
  if (!bytes || d.w <= 0 || d.h <= 0 || d.size < 0) return;
  const size_t row_bytes = static_cast<size_t>(d.w) * bytes;
  d.pixels.assign(row_bytes * d.h, 0);
  d.mask.assign(row_bytes * d.h, 0);
  d.rows.assign(d.h, ROW_EMPTY);
  const signed char *data = sprite->dat;
  long at = 0;
  for (int y = 0; y < d.h; y++) {
    unsigned char *pixels = d.pixels.data() + y * row_bytes, *mask = d.mask.data() + y * row_bytes;
    long x = 0, drawn = 0;
    for (;;) {
      if (at + bytes > d.size) return;
      long count = read_count(data + at, bytes);
      at += bytes;
      if (ends_row(count, d.depth)) break;
      if (count > 0) {
        if (count > d.w - x || at + count * bytes > d.size) return;
        memcpy(pixels + x * bytes, data + at, count * bytes);
        memset(mask + x * bytes, 0xFF, count * bytes);
        at += count * bytes;
        x += count;
        drawn += count;
      } else {
        if (-count > d.w - x) return;
        x -= count;
      }
    }
    d.rows[y] = drawn == 0 ? ROW_EMPTY : drawn == d.w ? ROW_FULL : ROW_MIXED;
  }
  d.usable = true;
}

bool same_source(const RLE_SPRITE *sprite, const Decoded &d) {
  return d.w == sprite->w && d.h == sprite->h && d.depth == sprite->color_depth && d.size == sprite->size &&
         memcmp(d.source.data(), sprite->dat, d.source.size()) == 0;
}

// The last sprite looked up: squares of one tile come one after another.
const RLE_SPRITE *last_sprite = nullptr;
Decoded *last_decoded = nullptr;

size_t bytes_held(const Decoded &d) { return d.source.size() + d.pixels.size() + d.mask.size() + d.rows.size(); }

const Decoded &decoded(const RLE_SPRITE *sprite) {
  if (sprite == last_sprite && last_decoded->pass == current_pass) return *last_decoded;
  if ((cache.size() >= CACHE_MAX || cache_bytes >= CACHE_BYTES_MAX) && !cache.count(sprite)) {
    cache.clear();
    cache_bytes = 0;
  }
  Decoded &d = cache[sprite];
  last_sprite = sprite;
  last_decoded = &d;
  if (d.pass != current_pass) {
    if (!d.usable || !same_source(sprite, d)) {
      cache_bytes -= bytes_held(d);
      decode(sprite, d);
      cache_bytes += bytes_held(d);
    }
    d.pass = current_pass;
  }
  return d;
}

// target = source where the mask is set, sixteen bytes at a time.
__attribute__((target("sse2"))) inline void copy_through_mask(unsigned char *t, const unsigned char *s,
                                                       const unsigned char *m, int bytes) {
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i *p = reinterpret_cast<__m128i *>(t + i);
    __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + i));
    __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(keep, from), _mm_andnot_si128(keep, _mm_loadu_si128(p))));
  }
  for (; i < bytes; i++)
    if (m[i]) t[i] = s[i];
}

// A short row copied in line rather than through a call.
__attribute__((target("sse2"))) inline void copy_row(unsigned char *t, const unsigned char *s, int bytes) {
  int i = 0;
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(t + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
  if (i < bytes) memcpy(t + i, s + i, bytes - i);
}

// The sprite's picture when it can be drawn from it on the target, else
// null.
const Decoded *picture_for(BITMAP *target, const RLE_SPRITE *sprite) {
  if (!is_memory_bitmap(target) || bitmap_color_depth(target) != sprite->color_depth) return nullptr;
  const Decoded &d = decoded(sprite);
  return d.usable ? &d : nullptr;
}

// The rows of a decoded sprite inside the area, the sprite at x, y.
__attribute__((target("sse2"))) void draw_decoded(BITMAP *target, const Decoded &d, int x, int y,
                                                  const DrawArea &area, int bytes) {
  const size_t row_bytes = static_cast<size_t>(d.w) * bytes;
  const int count = (area.x1 - area.x0) * bytes;
  const size_t skip = static_cast<size_t>(area.x0 - x) * bytes;
  // Kept in locals: the stores into the target could alias the vectors.
  const unsigned char *kinds = d.rows.data();
  const unsigned char *pixels = d.pixels.data() + skip, *mask = d.mask.data() + skip;
  unsigned char *const *lines = target->line;
  const int offset = area.x0 * bytes;
  for (int row = area.y0; row < area.y1; row++) {
    const int sy = row - y;
    const unsigned char kind = kinds[sy];
    if (kind == ROW_EMPTY) continue;
    unsigned char *t = lines[row] + offset;
    const size_t from = sy * row_bytes;
    if (kind == ROW_FULL)
      copy_row(t, pixels + from, count);
    else
      copy_through_mask(t, pixels + from, mask + from, count);
  }
}

// Blends of a sprite colour over a target colour by one blender and alpha:
// key = sprite << 16 | target, value with bit 31 set once filled.
struct Blend {
  uint32_t key, value;
};
constexpr unsigned BLEND_SLOTS = 4096;
Blend blends[BLEND_SLOTS];
BLENDER_FUNC blends_by = nullptr;
int blends_alpha = -1;

// The library's blenders that depend on nothing but their arguments.
bool pure_blender(BLENDER_FUNC f) {
  return f == _blender_trans15 || f == _blender_trans16 || f == _blender_burn15 || f == _blender_burn16;
}

void blend_rows(BITMAP *target, const Decoded &d, int x, int y, const DrawArea &area, BLENDER_FUNC blender,
                int alpha) {
  if (blender != blends_by || alpha != blends_alpha) {
    memset(blends, 0, sizeof blends);
    blends_by = blender;
    blends_alpha = alpha;
  }
  for (int row = area.y0; row < area.y1; row++) {
    const int sy = row - y;
    if (d.rows[sy] == ROW_EMPTY) continue;
    uint16_t *t = reinterpret_cast<uint16_t *>(target->line[row]);
    const size_t from = static_cast<size_t>(sy) * d.w;
    const uint16_t *pixels = reinterpret_cast<const uint16_t *>(d.pixels.data()) + from;
    const uint16_t *mask = reinterpret_cast<const uint16_t *>(d.mask.data()) + from;
    for (int px = area.x0; px < area.x1; px++) {
      const int sx = px - x;
      if (!mask[sx]) continue;
      const uint32_t key = static_cast<uint32_t>(pixels[sx]) << 16 | t[px];
      Blend &b = blends[(key * 2654435761u) >> 20];
      if (b.key != key || !(b.value & 0x80000000u))
        b = {key, static_cast<uint32_t>(blender(pixels[sx], t[px], alpha) & 0xFFFF) | 0x80000000u};
      t[px] = static_cast<uint16_t>(b.value);
    }
  }
}

}  // namespace

bool clip_draw_area(BITMAP *target, int x, int y, int w, int h, DrawArea &area) {
  int left = 0, top = 0, right = target->w, bottom = target->h;
  if (target->clip) {
    left = target->cl;
    top = target->ct;
    right = target->cr;
    bottom = target->cb;
  }
  area = {std::max(x, left), std::max(y, top), std::min(x + w, right), std::min(y + h, bottom)};
  return area.x0 < area.x1 && area.y0 < area.y1;
}

bool sse2_available(void) {
  static const bool yes = (cpu_capabilities & CPU_SSE2) || __builtin_cpu_supports("sse2");
  return yes;
}

void rle_cache_new_pass(void) { current_pass++; }

void draw_rle_cached(BITMAP *target, const RLE_SPRITE *sprite, int x, int y) {
  const int bytes = pixel_bytes(sprite->color_depth);
  const Decoded *d = bytes && sse2_available() ? picture_for(target, sprite) : nullptr;
  if (!d) {
    draw_rle_sprite(target, sprite, x, y);
    return;
  }
  DrawArea area;
  if (clip_draw_area(target, x, y, d->w, d->h, area)) draw_decoded(target, *d, x, y, area, bytes);
}

void draw_trans_rle_cached(BITMAP *target, const RLE_SPRITE *sprite, int x, int y) {
  const int depth = sprite->color_depth;
  BLENDER_FUNC blender = depth == 15 ? _blender_func15 : _blender_func16;
  const bool blends = (depth == 15 || depth == 16) && pure_blender(blender);
  const Decoded *d = blends ? picture_for(target, sprite) : nullptr;
  if (!d) {
    draw_trans_rle_sprite(target, sprite, x, y);
    return;
  }
  DrawArea area;
  if (clip_draw_area(target, x, y, d->w, d->h, area)) blend_rows(target, *d, x, y, area, blender, _blender_alpha);
}
