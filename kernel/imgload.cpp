// CEL, PCX and JPEG pictures into bitmaps of the screen's colour depth.
#include <allegro.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/loaders.h"
#include "kernel/screen.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"

namespace {

// Byte offsets in a CEL file. The palette's 256 entries of 3 bytes fill 768 bytes from 32, so the
// pixels begin at 800.
constexpr int CEL_PALETTE = 32;
constexpr int CEL_PIXELS = 800;
constexpr int PCX_HEADER = 128;
// 256 entries of red, green and blue, one byte each.
constexpr int PCX_PALETTE = 768;
// One byte pair of run-length data gives at most 63 pixels.
constexpr int PCX_LONGEST_RUN = 63;

// A whole file or member in memory, freed with its owner.
struct FileBytes {
  unsigned char *data = nullptr;
  int32_t size = 0;
  FileBytes() = default;
  // Copying is ruled out because two owners would free the same block.
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  ~FileBytes() {
    if (data) M_free(data);
  }
};

// Zeroed scratch memory from M_get, freed with its owner.
struct Scratch {
  unsigned char *data;
  explicit Scratch(int size) : data(static_cast<unsigned char *>(M_get(size, 1))) {}
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() { M_free(data); }
};

void read_whole_file(const char *name, FileBytes &file) {
  IFILE *f = iopen(name);
  int32_t length = ilength(f);
  // An empty file leaves data null and size 0. Callers must therefore test size before they read a
  // byte.
  if (length > 0) {
    file.data = static_cast<unsigned char *>(M_get(length, 1));
    iseek(f, 0, 0);
    int got = iread(file.data, length, f);
    // Records what was really read, which can be less than the length asked for. The later
    // truncation checks rest on this value.
    file.size = got > 0 ? got : 0;
  }
  iclose(f);
}

// Low byte first: the bytes 0x40 0x01 give 320. The result is 0 to 65535.
int get16(const unsigned char *p) { return p[0] | (p[1] << 8); }

std::string format_detail(const char *format, ...) ORVA_PRINTF(1, 2);
std::string format_detail(const char *format, ...) {
  // Details are cut to 1023 characters. The return makes a string of its own, so nothing points
  // into this buffer afterwards.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void check_picture_size(long long width, long long height, const char *name) {
  // The product needs 64 bits: a PCX header can ask for 65536 by 65536, which is 4294967296 and
  // overflows an int.
  if (width * height > LOADER_MAX_PIXELS) {
    std::string detail = format_detail("%lldx%lld in file %s", width, height, name);
    Panic("Image too large:", detail.c_str());
  }
}

// The nearest colour of the screen to red, green and blue of 0..255.
int nearest_colour(int r, int g, int b) {
  // Three ways to the same answer. Above 8 bits the library packs the components. On an 8-bit
  // screen the lookup table takes 5 bits per component, so 200 becomes 25, and without a table the
  // palette is searched with 6-bit values, where 200 becomes 50.
  if (colour_depth != 8) return makecol_depth(colour_depth, r, g, b);
  if (rgb_map) return rgb_map->data[r >> 3][g >> 3][b >> 3];
  return bestfit_color(game_palette, r >> 2, g >> 2, b >> 2);
}

BITMAP *create_picture(int depth, int width, int height, const char *message, const char *name) {
  BITMAP *bmp = create_bitmap_ex(depth, width, height);
  if (!bmp) Panic(message, name);
  return bmp;
}

// Checks the magic, the size and that every pixel is there.
void cel_dimensions(const FileBytes &file, const char *name, int *width, int *height) {
  // The size is tested first, since data may be null or shorter than the six bytes read here.
  if (file.size < 6 || file.data[0] != 0x19 || file.data[1] != 0x91)
    Panic("CEL header invalid for image", name);
  *width = get16(file.data + 2);
  *height = get16(file.data + 4);
  if (*width == 0 || *height == 0) Panic("CEL header invalid for image", name);
  // One byte per pixel after the 800 bytes of header and palette: a 64x64 picture needs at least
  // 4896 bytes. Passing this test also guarantees that the whole palette is present, so the
  // loaders read it without another check.
  if (static_cast<long long>(*width) * *height + CEL_PIXELS > file.size)
    Panic("CEL data truncated for image", name);
  check_picture_size(*width, *height, name);
}

}  // namespace

BITMAP *load_image(const char *name) {
  static const struct {
    const char *extension;
    BITMAP *(*load)(const char *name);
  } formats[] = {
      {".cel", load_cel_image}, {".pcx", load_pcx_image}, {".jpg", load_jpg_image},
      {".CEL", load_cel_image}, {".PCX", load_pcx_image}, {".JPG", load_jpg_image},
  };
  // The extension may stand anywhere in the name and the first table row that matches wins, so a
  // name with both .pcx and .jpg loads as PCX. Only all-lower and all-upper spellings are known;
  // any other gives null.
  for (const auto &format : formats)
    if (strstr(name, format.extension)) return format.load(name);
  return nullptr;
}

BITMAP *load_cel_image(const char *name) {
  FileBytes file;
  read_whole_file(name, file);
  int width, height;
  cel_dimensions(file, name, &width, &height);

  // Entries above 63 would index past the library's 6-bit scale tables.
  PALETTE palette;
  for (int i = 0; i < PAL_SIZE; i++) {
    const unsigned char *entry = file.data + CEL_PALETTE + i * 3;
    palette[i].r = entry[0] > 63 ? 63 : entry[0];
    palette[i].g = entry[1] > 63 ? 63 : entry[1];
    palette[i].b = entry[2] > 63 ? 63 : entry[2];
    palette[i].filler = 0;
  }

  // The library converts the row blits through the selected palette.
  select_palette(palette);
  BITMAP *bmp = create_picture(colour_depth, width, height, "Create bitmap failed for image", name);
  clear_to_color(bmp, mask_colour);
  // A one-row 8-bit bitmap serves as the source, because blit converts colour depth only between
  // bitmaps.
  BITMAP *icb = create_picture(8, width, 1, "Create icb failed for image", name);
  for (int y = 0; y < height; y++) {
    const unsigned char *row = file.data + CEL_PIXELS + y * width;
    memcpy(icb->line[0], row, width);
    // The blit turns index 0 into whatever colour the palette gives it, so the loop after it puts
    // the mask colour back on those pixels.
    blit(icb, bmp, 0, 0, 0, y, width, 1);
    for (int x = 0; x < width; x++)
      if (row[x] == 0) putpixel(bmp, x, y, mask_colour);
  }
  destroy_bitmap(icb);
  // Comes after the last converting blit, which needs this picture's palette, and restores the one
  // selected before.
  unselect_palette();

  // On an 8-bit screen the pixels still hold the file's indices. Index 0
  // keeps the mask colour (0 there), so the picture stays transparent.
  if (colour_depth == 8) {
    unsigned char map[PAL_SIZE];
    map[0] = static_cast<unsigned char>(mask_colour);
    // The palette entries are already 0 to 63, the range bestfit_color expects, so they are passed
    // without the shift that nearest_colour needs.
    for (int i = 1; i < PAL_SIZE; i++)
      map[i] = static_cast<unsigned char>(
          bestfit_color(game_palette, palette[i].r, palette[i].g, palette[i].b));
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) bmp->line[y][x] = map[bmp->line[y][x]];
  }
  return bmp;
}

// Keeps the file's bytes as values in an 8-bit bitmap whatever the screen's depth, and ignores the
// palette.
BITMAP *load_cel_lightmap(const char *name) {
  FileBytes file;
  read_whole_file(name, file);
  int width, height;
  cel_dimensions(file, name, &width, &height);
  BITMAP *bmp = create_picture(8, width, height, "Create bitmap failed for image", name);
  for (int y = 0; y < height; y++) {
    const unsigned char *row = file.data + CEL_PIXELS + y * width;
    // A zero is raised to 1, so the result contains no pixel of value 0.
    for (int x = 0; x < width; x++) bmp->line[y][x] = row[x] ? row[x] : 1;
  }
  return bmp;
}

// Returns the number of source bytes used, or -1 when the source ends before count bytes are
// written. The bytes C3 07 give three 7s. A value of C0 or more has to be written as a pair, so a
// single D0 is C1 D0. Runs may cross from one row or plane into the next, as only the total is
// counted.
int unpack_pcx_rle(const unsigned char *source, int source_size, unsigned char *destination,
                   int count) {
  int in = 0;
  int out = 0;
  while (out < count) {
    if (in >= source_size) return -1;
    unsigned char byte = source[in++];
    if (byte < 0xC0) {
      destination[out++] = byte;
      continue;
    }
    if (in >= source_size) return -1;
    int run = byte & 0x3F;
    // A run that reaches past the end is shortened so that it cannot write beyond the destination.
    // A run length of 0 writes nothing but still uses up its two bytes, so the loop moves on.
    if (run > count - out) run = count - out;
    memset(destination + out, source[in++], run);
    out += run;
  }
  return in;
}

BITMAP *load_pcx_image(const char *name) {
  FileBytes file;
  read_whole_file(name, file);
  if (file.size < PCX_HEADER) Panic("PCX header invalid for image", name);
  // The header holds the last column and row, so a stored 319 means a width of 320. Neither size
  // can be zero.
  int width = get16(file.data + 8) + 1;
  int height = get16(file.data + 10) + 1;
  int planes = file.data[65];
  if (planes != 1 && planes != 3) {
    std::string detail = format_detail("%d planes in file %s", planes, name);
    Panic("Funny number of bitplanes in PCX file:", detail.c_str());
  }

  // With one plane the palette ends the file and is no pixel data. A size
  // that the data cannot hold is refused before anything is allocated.
  int32_t data_end = file.size - (planes == 1 ? PCX_PALETTE : 0);
  // Counts bytes, one per pixel and plane, in 64 bits because the largest header would give more
  // than 12 billion.
  long long count = static_cast<long long>(width) * height * planes;
  // A generous upper limit that takes each data byte as worth 63 pixels. A 320x200 picture with
  // one plane needs 64000 bytes, so fewer than 1016 bytes of data are refused. A file that passes
  // can still run short, which unpack_pcx_rle reports.
  if (data_end < PCX_HEADER ||
      count > static_cast<long long>(PCX_LONGEST_RUN) * (data_end - PCX_HEADER))
    Panic("PCX data truncated in image", name);
  check_picture_size(width, height, name);

  Scratch pixels(static_cast<int>(count));
  if (unpack_pcx_rle(file.data + PCX_HEADER, data_end - PCX_HEADER, pixels.data,
                     static_cast<int>(count)) < 0)
    Panic("PCX data truncated in image", name);

  BITMAP *bmp = create_picture(colour_depth, width, height, "Create bitmap failed for image", name);
  if (planes == 1) {
    const unsigned char *palette = file.data + file.size - PCX_PALETTE;
    // Each index is matched to a screen colour once, not once per pixel. Index 0 becomes the mask
    // colour whatever the palette holds for it, so those pixels are transparent.
    int map[PAL_SIZE];
    map[0] = mask_colour;
    for (int i = 1; i < PAL_SIZE; i++)
      map[i] = nearest_colour(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) putpixel(bmp, x, y, map[pixels.data[y * width + x]]);
  } else {
    // Each row is stored as all its reds, then all its greens, then all its blues. At width 320,
    // row 2 has its reds at 1920, greens at 2240 and blues at 2560. There are no indices here, so
    // no value is singled out for the mask colour.
    for (int y = 0; y < height; y++) {
      const unsigned char *red = pixels.data + y * 3 * width;
      const unsigned char *green = red + width;
      const unsigned char *blue = green + width;
      for (int x = 0; x < width; x++)
        putpixel(bmp, x, y, nearest_colour(red[x], green[x], blue[x]));
    }
  }
  return bmp;
}

BITMAP *load_jpg_image(const char *name) {
  IFILE *f = iopen(name);
  int width = 0, height = 0, bpp = 0;
  // The buffer now belongs to this function, and the picture's size and bits per pixel come back
  // through the pointers. The file can be closed at once because only the buffer is read from here
  // on.
  unsigned char *buffer = load_jpeg(f, &width, &height, &bpp);
  iclose(f);
  if (!buffer) Panic("Jpeg: Could not allocate memory to decompress", name);

  BITMAP *bmp =
      create_picture(colour_depth, width, height, "Jpeg: Out of memory loading .JPG file :", name);
  if (bpp == 8) {
    // Grey pictures go through a table like indexed ones: level 0 becomes the mask colour, and
    // each other level the nearest colour with three equal components.
    int map[PAL_SIZE];
    map[0] = mask_colour;
    for (int v = 1; v < PAL_SIZE; v++) map[v] = nearest_colour(v, v, v);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) putpixel(bmp, x, y, map[buffer[y * width + x]]);
  } else if (bpp == 24 || bpp == 32) {
    // Four components are taken as three: the first three of each pixel.
    int step = bpp / 8;
    for (int y = 0; y < height; y++) {
      const unsigned char *p = buffer + y * width * step;
      for (int x = 0; x < width; x++, p += step)
        putpixel(bmp, x, y, nearest_colour(p[0], p[1], p[2]));
    }
  } else {
    // The text is kept in a local string so that the pointer given to Panic stays valid during the
    // call.
    std::string message = format_detail("Jpeg: Unsupported bit depth %d in JPEG file", bpp);
    Panic(message.c_str(), name);
  }
  // Released with free and not M_free, unlike the buffers of the other loaders, which come from
  // M_get.
  free(buffer);
  return bmp;
}
