// The darkness bitmap built square by square.
#include "game/darkmap.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/light.h"
#include "game/spritedraw.h"

namespace {

constexpr int SQ = 32;
constexpr int WRITTEN = -1;  // the bitmap holds the square's pixels

BITMAP *open_bitmap = nullptr;  // the darkness bitmap of the frame being built
int columns = 0, rows = 0;
std::vector<int16_t> held;  // per square, row after row: its one value, or WRITTEN
// The values the squares of the last finished frame were kept as.
BITMAP *finished_bitmap = nullptr;
std::vector<int16_t> finished_values;

DrawArea square_area(int column, int row) {
  return {column * SQ, row * SQ, std::min(column * SQ + SQ, open_bitmap->w), std::min(row * SQ + SQ, open_bitmap->h)};
}

__attribute__((target("sse2"))) void write_square(int column, int row) {
  int16_t &value = held[row * columns + column];
  if (value == WRITTEN) return;
  DrawArea a = square_area(column, row);
  const int w = a.x1 - a.x0;
  const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
  if (w == SQ) {
    for (int y = a.y0; y < a.y1; y++) {
      __m128i *p = reinterpret_cast<__m128i *>(open_bitmap->line[y] + a.x0);
      _mm_storeu_si128(p, fill);
      _mm_storeu_si128(p + 1, fill);
    }
    value = WRITTEN;
    return;
  }
  for (int y = a.y0; y < a.y1; y++) {
    unsigned char *p = open_bitmap->line[y] + a.x0;
    int i = 0;
    for (; i + 16 <= w; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), fill);
    if (i < w) memset(p + i, value, w - i);
  }
  value = WRITTEN;
}

// The one value of the w x h pixels of the light from (lx, ly), or -1 when
// they differ.
__attribute__((target("sse2"))) int even_value(BITMAP *light, int lx, int ly, int w, int h) {
  const unsigned char first = light->line[ly][lx];
  const __m128i same = _mm_set1_epi8(static_cast<char>(first));
  for (int y = ly; y < ly + h; y++) {
    const unsigned char *p = light->line[y] + lx;
    int i = 0;
    for (; i + 16 <= w; i += 16)
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), same)) != 0xFFFF)
        return -1;
    for (; i < w; i++)
      if (p[i] != first) return -1;
  }
  return first;
}

// even_value of the parts of lights met in this frame: the same pieces fall
// on many squares. Entries of earlier frames are told apart by the frame.
struct Evenness {
  const BITMAP *light;
  int lx, ly, w, h;
  unsigned frame;
  int value;
};
constexpr unsigned EVEN_SLOTS = 1024;
Evenness known[EVEN_SLOTS];
unsigned frame_number = 0;

int even_value_known(BITMAP *light, int lx, int ly, int w, int h) {
  uintptr_t key = reinterpret_cast<uintptr_t>(light) / 8 + static_cast<unsigned>(lx) * 7 + static_cast<unsigned>(ly) * 131;
  for (unsigned probe = 0; probe < 8; probe++) {
    Evenness &e = known[(key + probe) % EVEN_SLOTS];
    if (e.frame != frame_number) {
      e = {light, lx, ly, w, h, frame_number, even_value(light, lx, ly, w, h)};
      return e.value;
    }
    if (e.light == light && e.lx == lx && e.ly == ly && e.w == w && e.h == h) return e.value;
  }
  return even_value(light, lx, ly, w, h);
}

}  // namespace

bool darkmap_begin(BITMAP *darkness, int value) {
  open_bitmap = nullptr;
  finished_bitmap = nullptr;
  if (!darkness || !sse2_available() || !is_memory_bitmap(darkness) || bitmap_color_depth(darkness) != 8) return false;
  // Clearing keeps to the clip rectangle; the squares cover the whole bitmap.
  if (darkness->clip && (darkness->cl != 0 || darkness->ct != 0 || darkness->cr != darkness->w || darkness->cb != darkness->h))
    return false;
  open_bitmap = darkness;
  // 0 marks no frame: the entries start out unused.
  if (++frame_number == 0) frame_number = 1;
  columns = (darkness->w + SQ - 1) / SQ;
  rows = (darkness->h + SQ - 1) / SQ;
  held.assign(static_cast<size_t>(columns) * rows, static_cast<int16_t>(value & 0xFF));
  return true;
}

void darkmap_draw(BITMAP *target, BITMAP *light, int x, int y) {
  if (!target || target != open_bitmap) {
    if (target == finished_bitmap) finished_bitmap = nullptr;
    draw_trans_sprite8(target, light, x, y);
    return;
  }
  DrawArea c;
  if (!clip_draw_area(target, x, y, light->w, light->h, c)) return;
  const bool add = color_map == &add_table;
  const bool tables = (add || color_map == &sub_table) && is_memory_bitmap(light) && bitmap_color_depth(light) == 8;
  const int first_column = c.x0 / SQ, last_column = (c.x1 - 1) / SQ;
  const int first_row = c.y0 / SQ, last_row = (c.y1 - 1) / SQ;
  if (!tables) {
    for (int row = first_row; row <= last_row; row++)
      for (int column = first_column; column <= last_column; column++) write_square(column, row);
    draw_trans_sprite8(target, light, x, y);
    return;
  }
  for (int row = first_row; row <= last_row; row++)
    for (int column = first_column; column <= last_column; column++) {
      DrawArea s = square_area(column, row);
      DrawArea part = {std::max(s.x0, c.x0), std::max(s.y0, c.y0), std::min(s.x1, c.x1), std::min(s.y1, c.y1)};
      int16_t &value = held[row * columns + column];
      if (value != WRITTEN) {
        // Nothing darkens past 0 or lightens past 255.
        if (add ? value == 255 : value == 0) continue;
        bool whole = part.x0 == s.x0 && part.y0 == s.y0 && part.x1 == s.x1 && part.y1 == s.y1;
        int even = whole ? even_value_known(light, part.x0 - x, part.y0 - y, part.x1 - part.x0, part.y1 - part.y0) : -1;
        if (even >= 0) {
          value = static_cast<int16_t>(add ? std::min(value + even, 255) : std::max(value - even, 0));
          continue;
        }
        write_square(column, row);
      }
      for (int py = part.y0; py < part.y1; py++)
        saturate_row8(target->line[py] + part.x0, light->line[py - y] + (part.x0 - x), part.x1 - part.x0, add);
    }
}

void darkmap_finish(void) {
  if (!open_bitmap) return;
  finished_values.resize(held.size());
  for (int row = 0; row < rows; row++)
    for (int column = 0; column < columns; column++) {
      finished_values[row * columns + column] = held[row * columns + column];
      write_square(column, row);
    }
  finished_bitmap = open_bitmap;
  open_bitmap = nullptr;
}

const int16_t *darkmap_values(BITMAP *darkness, int *columns_out, int *rows_out) {
  if (!darkness || darkness != finished_bitmap) return nullptr;
  *columns_out = columns;
  *rows_out = rows;
  return finished_values.data();
}
