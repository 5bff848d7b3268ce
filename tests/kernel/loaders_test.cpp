// The picture and sound loaders on fixture files written here, from disk and
// from datafile members, in 8-bit and truecolour screens.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <allegro.h>

#include "kernel/loaders.h"
#include "kernel/screen.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

namespace {

// Builds small CEL, PCX, WAV and JPEG files byte by byte, writes them to disk or buries them in a
// host file as datafile members, and compares what the loaders return with the values that went
// in. Tests on LoadersAtDepth run at five colour depths. use_depth has to come before a load,
// because it sets the global depth, mask colour and palette that the checks here read back.
// Damaged pictures are expected to panic, except JPEGs cut in their scan data, which still load;
// unusable WAV files give null. The last tests repeat the checks on files made by ImageMagick and
// SoX.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &) const = default;
};

// Lets a failed comparison print the colour as numbers; gtest finds it because it shares a
// namespace with Rgb.
std::ostream &operator<<(std::ostream &os, const Rgb &c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

const Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, WHITE{255, 255, 255}, BLACK{0, 0, 0};

void start_allegro() {
  static bool started = false;
  // Allegro is set up once per process and then shared by every test that asks for it.
  if (started) return;
  // The text encoding has to be chosen before Allegro is installed, since the library sets up its
  // own strings then.
  set_uformat(U_ASCII);
  // SYSTEM_NONE needs no window or display, and memory bitmaps work without one. If this fails,
  // the function returns with started still false.
  ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  started = true;
}

// The screen settings that the device start-up would make for a depth.
void use_depth(int depth) {
  start_allegro();
  colour_depth = depth;
  // In 8 bits the mask is palette index 0. At other depths it is full magenta packed for that
  // depth, so its number differs from one depth to the next.
  mask_colour = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);
  generate_332_palette(game_palette);
}

// A pixel as 0..255 red, green, blue: through the game palette in 8 bits.
Rgb pixel_rgb(BITMAP *bmp, int x, int y) {
  // In 8 bits the pixel is an index whose palette entry runs from 0 to 63 and is scaled up, so 63
  // reads as 255. Other depths are unpacked with the bitmap's own depth, not a global one.
  int c = getpixel(bmp, x, y);
  int depth = bitmap_color_depth(bmp);
  if (depth == 8)
    return {_rgb_scale_6[game_palette[c].r], _rgb_scale_6[game_palette[c].g],
            _rgb_scale_6[game_palette[c].b]};
  return {getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c)};
}

// Compares the raw pixel value, so in 8 bits it tells index 0 from another index that shows the
// same colour.
bool transparent(BITMAP *bmp, int x, int y) { return getpixel(bmp, x, y) == mask_colour; }

// Writes the low byte first, so 300 (0x012C) becomes 2C 01. Higher bits are dropped, and the
// string must already reach past at + 1.
void put16(std::string &s, size_t at, int v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Low byte first as well: 5000 (0x1388) gives 88 13 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string le16(int v) {
  std::string s(2, '\0');
  put16(s, 0, v);
  return s;
}

// ---- CEL ----

struct Rgb6 {
  // Palette strengths as a CEL stores them, normally 0 to 63.
  int r, g, b;
};

// A CEL with the given palette entries (the rest black) and pixel rows.
std::string cel_bytes(int width, int height, const std::vector<std::pair<int, Rgb6>> &palette,
                      const std::vector<uint8_t> &pixels) {
  // 32 bytes of header and 256 palette entries of three bytes make 800; the pixels follow, one
  // index each. Entry 3, for example, starts at 32 + 9 = 41.
  std::string s(800, '\0');
  s[0] = 0x19;
  s[1] = static_cast<char>(0x91);
  put16(s, 2, width);
  put16(s, 4, height);
  for (auto &[index, c] : palette) {
    s[32 + index * 3] = static_cast<char>(c.r);
    s[33 + index * 3] = static_cast<char>(c.g);
    s[34 + index * 3] = static_cast<char>(c.b);
  }
  s.append(pixels.begin(), pixels.end());
  return s;
}

// Index 0 is white in the file: transparency must not come from its colour.
const std::vector<std::pair<int, Rgb6>> CEL_PALETTE = {
    {0, {63, 63, 63}}, {1, {63, 0, 0}}, {2, {0, 63, 0}}, {3, {0, 0, 63}}};

// ---- PCX ----

std::string pcx_rle(const std::vector<uint8_t> &data) {
  std::string out;
  for (size_t i = 0; i < data.size();) {
    // A run stops at 63 because its length has only the low six bits of the run byte.
    size_t run = 1;
    while (i + run < data.size() && run < 63 && data[i + run] == data[i]) run++;
    // The two top bits mark a run byte, so a value of 0xC0 or more cannot stand alone and is
    // written as a run of one. The bytes 5, 5, 5, 200 become C3 05 C1 C8.
    if (run > 1 || data[i] >= 0xC0) {
      out += static_cast<char>(0xC0 | run);
      out += static_cast<char>(data[i]);
    } else {
      out += static_cast<char>(data[i]);
    }
    i += run;
  }
  return out;
}

std::string pcx_header(int width, int height, int planes) {
  std::string s(128, '\0');
  s[0] = 0x0A;
  s[1] = 5;
  s[2] = 1;
  s[3] = 8;
  // The header holds the last column and row, not the size, hence the minus one. A width of 65536
  // therefore still fits, as 65535.
  put16(s, 8, width - 1);
  put16(s, 10, height - 1);
  s[65] = static_cast<char>(planes);
  // Bytes per row in one plane; the rows are written without padding, even when the width is odd.
  put16(s, 66, width);
  return s;
}

// A PCX from its decoded bytes (rows of planes); one plane gets the palette.
std::string pcx_bytes(int width, int height, int planes, const std::vector<uint8_t> &decoded,
                      const std::vector<std::pair<int, Rgb>> &palette = {}) {
  // The picture is packed as one stream, so a run may go on from one row or plane into the next.
  std::string s = pcx_header(width, height, planes) + pcx_rle(decoded);
  if (planes == 1) {
    std::string pal(768, '\0');
    for (auto &[index, c] : palette) {
      pal[index * 3] = static_cast<char>(c.r);
      pal[index * 3 + 1] = static_cast<char>(c.g);
      pal[index * 3 + 2] = static_cast<char>(c.b);
    }
    // The palette comes last, behind a marker byte, with strengths from 0 to 255 and not 0 to 63
    // as in a CEL.
    s += '\x0C';
    s += pal;
  }
  return s;
}

// ---- WAV ----

std::string chunk(const std::string &id, const std::string &payload) {
  // The size counts the payload alone, without the eight bytes of id and size, and an odd payload
  // gets no pad byte.
  return id + le32(static_cast<uint32_t>(payload.size())) + payload;
}

std::string fmt_chunk(int tag, int channels, int rate, int bits) {
  // Bytes in one frame, meaning one value for each channel: 2 channels of 16 bits give 4.
  // Multiplied by the rate it is also the bytes per second.
  int align = channels * bits / 8;
  return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) +
                           le16(bits));
}

std::string riff(const std::string &chunks) {
  // The size counts "WAVE" and the chunks but not the eight bytes before them, hence the 4.
  return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// ---- JPEG ----

// Compresses width x height pixels of components bytes each at full quality.
std::string jpeg_bytes(int width, int height, int components, const std::vector<uint8_t> &pixels) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler has to be in place before the compressor is created, because libjpeg reports
  // failures through it from the first call.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output and may move it while it grows, so out and size are only read
  // after jpeg_finish_compress.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  // Two components have no colour space of their own; JCS_UNKNOWN stores them as they are, which
  // gives the unsupported file for the panic test.
  c.in_color_space = components == 1   ? JCS_GRAYSCALE
                     : components == 3 ? JCS_RGB
                     : components == 4 ? JCS_CMYK
                                       : JCS_UNKNOWN;
  // Needs in_color_space to be set, and itself sets the quality and the sampling factors, so the
  // changes to those come after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, 1);
  // No chroma subsampling, so that small solid areas keep their colour.
  for (int i = 0; i < c.num_components; i++)
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, 1);
  while (c.next_scanline < c.image_height) {
    // next_scanline moves on with each row written, so the row pointer is worked out afresh. The
    // cast is there because libjpeg takes a non-const pointer for input.
    JSAMPROW row = const_cast<uint8_t *>(pixels.data()) + c.next_scanline * width * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // Copies the bytes before the buffer is released; the buffer belongs to the caller and comes
  // from malloc, hence free below.
  std::string bytes(reinterpret_cast<char *>(out), size);
  jpeg_destroy_compress(&c);
  free(out);
  return bytes;
}

// 16 x 8 grey: the left half black, the right half white.
std::string grey_jpeg() {
  // JPEG works in 8 x 8 blocks, so halves eight pixels wide keep each block in one flat colour and
  // black stays exactly 0, as the transparency test needs.
  std::vector<uint8_t> px(16 * 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) px[y * 16 + x] = x < 8 ? 0 : 255;
  return jpeg_bytes(16, 8, 1, px);
}

// 16 x 16 colour: the top half red, the bottom half blue.
std::string colour_jpeg() {
  // The edge at row 8 lies between blocks, so red and blue do not run into each other. Green is
  // never written and keeps the zero from the vector.
  std::vector<uint8_t> px(16 * 16 * 3);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      uint8_t *p = &px[(y * 16 + x) * 3];
      p[0] = y < 8 ? 255 : 0;
      p[2] = y < 8 ? 0 : 255;
    }
  return jpeg_bytes(16, 16, 3, px);
}

bool near(const Rgb &a, const Rgb &b) {
  // JPEG rounds colours, and a channel of five bits moves in steps of about 8, so being one step
  // off still passes.
  return abs(a.r - b.r) <= 8 && abs(a.g - b.g) <= 8 && abs(a.b - b.b) <= 8;
}

// ---- datafile members ----

// Stores bytes as a member of a host file between junk, and attaches it.
// The attach table keeps the names, so they live for the whole run.
std::string attach_member(const TempDir &dir, const std::string &member, const std::string &bytes,
                          const std::string &trailer = std::string(300, '\xAA')) {
  // A deque does not move its elements when it grows, so the pointers taken from earlier strings
  // stay valid.
  static std::deque<std::string> kept;
  static int serial = 0;
  std::string junk = "JUNK-BEFORE-THE-MEMBER";
  // The member begins 22 bytes into the host, behind the junk, and the trailer after it shows up
  // any loader that reads beyond its end.
  dir.write(member + ".host", junk + bytes + trailer);
  kept.push_back(dir.at(member + ".host"));
  const char *host = kept.back().c_str();
  // The running number keeps names apart, as attachments last for the whole run. The member's own
  // name comes last, so load_image still finds its extension.
  kept.push_back("datafile" + std::to_string(serial++) + "/" + member);
  const char *name = kept.back().c_str();
  // The size is given before the offset, and the offset is the length of the junk.
  EXPECT_EQ(ifile_attach(name, host, static_cast<int32_t>(bytes.size()),
                         static_cast<int32_t>(junk.size())),
            1);
  return name;
}

// The tests own the pictures that the loaders return, and Allegro's own function has to release
// them.
struct BitmapDeleter {
  void operator()(BITMAP *b) const {
    if (b) destroy_bitmap(b);
  }
};
using Bitmap = std::unique_ptr<BITMAP, BitmapDeleter>;

struct SampleDeleter {
  void operator()(SAMPLE *s) const {
    if (s) destroy_sample(s);
  }
};
using Sample = std::unique_ptr<SAMPLE, SampleDeleter>;

class Loaders : public testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { use_depth(8); }
  // Returns the full path, ready to be passed to a loader.
  std::string write(const std::string &name, const std::string &bytes) {
    dir.write(name, bytes);
    return dir.at(name);
  }
};

class LoadersAtDepth : public Loaders, public testing::WithParamInterface<int> {
 protected:
  // Replaces the 8-bit set-up of Loaders instead of adding to it, so the screen globals are set
  // once, for the depth of this run.
  void SetUp() override { use_depth(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Depths, LoadersAtDepth, testing::Values(8, 15, 16, 24, 32),
                         [](const testing::TestParamInfo<int> &info) {
                           return "bpp" + std::to_string(info.param);
                         });

}  // namespace

// ---------------------------------------------------------------- load_image

TEST_F(Loaders, LoadImagePicksTheFormatByTheFirstExtensionInTheName) {
  std::string cel = cel_bytes(2, 1, CEL_PALETTE, {1, 2});
  std::vector<uint8_t> pcx_px = {3, 3};
  std::string pcx = pcx_bytes(2, 1, 1, pcx_px, {{3, BLUE}});
  std::string jpg = colour_jpeg();
  // The extension may stand anywhere in the name, and rank decides, not position: a.pcx.cel and
  // a.cel.pcx both load as CEL. Lower case goes before upper case, so c.PCX.jpg loads as JPEG and
  // f.CEL.pcx as PCX.
  struct Case {
    const char *name;
    const std::string *bytes;
    Rgb first;  // the first pixel's colour when the picture loads
  } cases[] = {
      {"a.cel", &cel, RED},        {"a.CEL", &cel, RED},      {"a.pcx", &pcx, BLUE},
      {"a.PCX", &pcx, BLUE},       {"a.jpg", &jpg, RED},      {"a.JPG", &jpg, RED},
      {"a.pcx.cel", &cel, RED},    {"a.cel.pcx", &cel, RED},  {"x.jpg.cel", &cel, RED},
      {"b.cel.backup", &cel, RED}, {"c.PCX.jpg", &jpg, RED},  {"d.JPG.PCX", &pcx, BLUE},
      {"e.PCX.CEL", &cel, RED},    {"f.CEL.pcx", &pcx, BLUE},
  };
  ScopedCwd cwd(dir.path);  // plain names: nothing else in the name to match
  for (const Case &c : cases) {
    dir.write(c.name, *c.bytes);
    Bitmap bmp(load_image(c.name));
    ASSERT_TRUE(bmp) << c.name;
    EXPECT_EQ(bitmap_color_depth(bmp.get()), 8) << c.name;
    // The comparison is loose because the same check also covers the JPEG cases.
    EXPECT_TRUE(near(pixel_rgb(bmp.get(), 0, 0), c.first))
        << c.name << " " << pixel_rgb(bmp.get(), 0, 0);
  }
  // Each file holds a good CEL, so null can only come from the name: other extensions, mixed case
  // or no dot.
  for (const char *name : {"a.bmp", "a.jpeg", "a.Cel", "a.Pcx", "a.Jpg", "acel", "a_pcx"}) {
    dir.write(name, cel);
    EXPECT_EQ(load_image(name), nullptr) << name;
  }
}

// ---------------------------------------------------------------------- CEL

TEST_P(LoadersAtDepth, CelPixelsTakeTheFilePaletteAndIndexZeroIsTransparent) {
  // The rows are 0, 1, 2 and 3, 0, 1, which puts an index 0 in each of them.
  std::string path = write("p.cel", cel_bytes(3, 2, CEL_PALETTE, {0, 1, 2, 3, 0, 1}));
  Bitmap bmp(load_cel_image(path.c_str()));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bitmap_color_depth(bmp.get()), GetParam());
  ASSERT_EQ(bmp->w, 3);
  ASSERT_EQ(bmp->h, 2);
  EXPECT_TRUE(transparent(bmp.get(), 0, 0));
  EXPECT_EQ(pixel_rgb(bmp.get(), 1, 0), RED);
  EXPECT_EQ(pixel_rgb(bmp.get(), 2, 0), GREEN);
  EXPECT_EQ(pixel_rgb(bmp.get(), 0, 1), BLUE);
  EXPECT_TRUE(transparent(bmp.get(), 1, 1));
  EXPECT_EQ(pixel_rgb(bmp.get(), 2, 1), RED);
}

TEST_P(LoadersAtDepth, CelPaletteValuesAbove63ReadAsFullStrength) {
  // Values above 63 must be held at 63. Keeping only the low six bits would turn 64 into 0 and the
  // blue pixel into black.
  std::string path = write("p.cel", cel_bytes(2, 1, {{1, {255, 0, 0}}, {2, {0, 0, 64}}}, {1, 2}));
  Bitmap bmp(load_cel_image(path.c_str()));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(pixel_rgb(bmp.get(), 0, 0), RED);
  EXPECT_EQ(pixel_rgb(bmp.get(), 1, 0), BLUE);
}

TEST_F(Loaders, CelLoadLeavesTheCurrentPaletteAsItWas) {
  PALETTE before;
  generate_332_palette(before);
  // Selecting a palette changes global Allegro state, and a loader that selects the file's palette
  // to convert pixels has to put the old one back. The unselect further down undoes this call.
  select_palette(before);
  std::string path = write("p.cel", cel_bytes(1, 1, CEL_PALETTE, {1}));
  Bitmap bmp(load_cel_image(path.c_str()));
  PALETTE after;
  get_palette(after);
  unselect_palette();
  for (int i = 0; i < PAL_SIZE; i++) {
    EXPECT_EQ(after[i].r, before[i].r) << i;
    EXPECT_EQ(after[i].g, before[i].g) << i;
    EXPECT_EQ(after[i].b, before[i].b) << i;
  }
}

TEST_F(Loaders, CelLightmapKeepsRawIndicesWithZeroStoredAsOne) {
  use_depth(32);  // the lightmap is 8-bit whatever the screen
  // Indices above 63 are included to show that they are stored as they are, neither scaled nor
  // looked up in the file's palette.
  std::string path = write("l.cel", cel_bytes(4, 2, CEL_PALETTE, {0, 1, 2, 255, 128, 0, 7, 63}));
  Bitmap bmp(load_cel_lightmap(path.c_str()));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bitmap_color_depth(bmp.get()), 8);
  // The file's 0 and 1 both end up as 1, so no pixel of a lightmap is 0.
  const int expected[2][4] = {{1, 1, 2, 255}, {128, 1, 7, 63}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++)
      EXPECT_EQ(getpixel(bmp.get(), x, y), expected[y][x]) << x << "," << y;
}

// ---------------------------------------------------------------------- PCX

TEST(PcxRle, DecodesRunsAndLiteralsAndCutsAtTheCount) {
  // The low six bits of a run byte give the length: C4 09 writes four nines and uses 2 bytes. FF
  // 03 asks for 63 but is cut at a count of 5, and still uses both its bytes. The result is -1
  // when the source ends before the count is reached, even if some bytes were written.
  struct Case {
    const char *what;
    std::vector<uint8_t> source;
    int count;
    std::vector<uint8_t> out;
    int used;  // source bytes used, -1 when the source ran out
  } cases[] = {
      {"literals", {1, 2, 0xBF}, 3, {1, 2, 0xBF}, 3},
      {"a run", {0xC4, 9}, 4, {9, 9, 9, 9}, 2},
      {"a literal of 0xC0 or more needs a run of one", {0xC1, 0xC5, 7}, 2, {0xC5, 7}, 3},
      {"a run of zero gives nothing", {0xC0, 5, 6}, 1, {6}, 3},
      {"a run is cut at the count", {0xFF, 3, 4}, 5, {3, 3, 3, 3, 3}, 2},
      {"decoding stops at the count", {1, 2, 3, 4}, 2, {1, 2}, 2},
      {"the source ends in a literal stream", {1, 2}, 3, {1, 2}, -1},
      {"the source ends after a run byte", {1, 0xC3}, 3, {1}, -1},
      {"zero-length runs to the end", {0xC0, 1, 0xC0, 2}, 1, {}, -1},
  };
  for (const Case &c : cases) {
    // The four spare bytes hold a mark, so a write past the count shows.
    std::vector<uint8_t> out(c.count + 4, 0xEE);
    int used =
        unpack_pcx_rle(c.source.data(), static_cast<int>(c.source.size()), out.data(), c.count);
    EXPECT_EQ(used, c.used) << c.what;
    // Compares only the bytes the case lists, which are fewer than the count when the source runs
    // out.
    EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), out.begin())) << c.what;
    EXPECT_EQ(out[c.count], 0xEE) << c.what << ": wrote past the count";
  }
}

TEST_P(LoadersAtDepth, OnePlanePcxIndexZeroIsTransparentEvenWhenRed) {
  // 4 x 2; runs cross the row end. Index 0 and index 1 are both red.
  std::vector<uint8_t> px = {0, 1, 1, 1, 1, 2, 0, 0};
  // The second pixel to the fifth are one run, C4 01, three of them in the first row and one in
  // the second, so decoding cannot start afresh at each row.
  std::string path = write("p.pcx", pcx_bytes(4, 2, 1, px, {{0, RED}, {1, RED}, {2, GREEN}}));
  Bitmap bmp(load_pcx_image(path.c_str()));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bitmap_color_depth(bmp.get()), GetParam());
  ASSERT_EQ(bmp->w, 4);
  ASSERT_EQ(bmp->h, 2);
  for (int i = 0; i < 8; i++) {
    int x = i % 4, y = i / 4;
    // The index decides and not the colour: both are red, but only index 0 may vanish.
    if (px[i] == 0)
      EXPECT_TRUE(transparent(bmp.get(), x, y)) << x << "," << y;
    else
      EXPECT_EQ(pixel_rgb(bmp.get(), x, y), px[i] == 1 ? RED : GREEN) << x << "," << y;
  }
}

TEST_P(LoadersAtDepth, ThreePlanePcxTakesRowsOfRedGreenBlueAndHasNoTransparency) {
  // 3 x 2 pixels: red, green, blue / white, black, black.
  const Rgb want[2][3] = {{RED, GREEN, BLUE}, {WHITE, BLACK, BLACK}};
  // Each row is stored as all its reds, then its greens, then its blues. The first row becomes 255
  // 0 0, 0 255 0, 0 0 255.
  std::vector<uint8_t> decoded;
  for (int y = 0; y < 2; y++)
    for (int plane = 0; plane < 3; plane++)
      for (int x = 0; x < 3; x++) {
        const Rgb &c = want[y][x];
        decoded.push_back(static_cast<uint8_t>(plane == 0 ? c.r : plane == 1 ? c.g : c.b));
      }
  Bitmap bmp(load_pcx_image(write("t.pcx", pcx_bytes(3, 2, 3, decoded)).c_str()));
  ASSERT_TRUE(bmp);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      // In 8 bits this means that the black pixels must get an index other than 0 and still show
      // as black.
      EXPECT_FALSE(transparent(bmp.get(), x, y)) << x << "," << y;
      EXPECT_EQ(pixel_rgb(bmp.get(), x, y), want[y][x]) << x << "," << y;
    }
}

// --------------------------------------------------------------------- JPEG

TEST(LoadJpeg, ReportsSizeAndBitsPerPixel) {
  TempDir dir;
  struct Case {
    std::string bytes;
    int w, h, bpp;
  } cases[] = {{grey_jpeg(), 16, 8, 8}, {colour_jpeg(), 16, 16, 24}};
  for (const Case &c : cases) {
    dir.write("j.jpg", c.bytes);
    IFILE *f = iopen(dir.at("j.jpg").c_str());
    int w = 0, h = 0, bpp = 0;
    // Bits per pixel are eight for each component, so 8 for grey and 24 for colour.
    unsigned char *buf = load_jpeg(f, &w, &h, &bpp);
    // The loader leaves the file open and hands over a buffer from malloc, so the caller closes
    // the one and frees the other.
    iclose(f);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(bpp, c.bpp);
    free(buf);
  }
}

TEST_P(LoadersAtDepth, GreyJpegBlackIsTransparent) {
  Bitmap bmp(load_jpg_image(write("g.jpg", grey_jpeg()).c_str()));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bitmap_color_depth(bmp.get()), GetParam());
  // The mask needs exact black, which the flat blocks of the grey picture preserve.
  EXPECT_TRUE(transparent(bmp.get(), 0, 0));
  EXPECT_TRUE(transparent(bmp.get(), 3, 7));
  EXPECT_FALSE(transparent(bmp.get(), 12, 4));
  EXPECT_TRUE(near(pixel_rgb(bmp.get(), 12, 4), WHITE)) << pixel_rgb(bmp.get(), 12, 4);
}

TEST_P(LoadersAtDepth, ColourJpegKeepsItsColours) {
  Bitmap bmp(load_jpg_image(write("c.jpg", colour_jpeg()).c_str()));
  ASSERT_TRUE(bmp);
  // Both points lie well inside their halves, away from the edge at row 8.
  EXPECT_TRUE(near(pixel_rgb(bmp.get(), 3, 2), RED)) << pixel_rgb(bmp.get(), 3, 2);
  EXPECT_TRUE(near(pixel_rgb(bmp.get(), 12, 13), BLUE)) << pixel_rgb(bmp.get(), 12, 13);
}

TEST_P(LoadersAtDepth, FourComponentJpegTakesTheFirstThreeOfEachPixel) {
  // 8 x 8 of (255, 0, 0, 90) beside 8 x 8 of (0, 0, 255, 90).
  std::vector<uint8_t> px(16 * 8 * 4);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) {
      uint8_t *p = &px[(y * 16 + x) * 4];
      p[0] = x < 8 ? 255 : 0;
      p[2] = x < 8 ? 0 : 255;
      // The fourth value is not zero, so mixing it into the colours would show in the comparison.
      p[3] = 90;
    }
  Bitmap bmp(load_jpg_image(write("k.jpg", jpeg_bytes(16, 8, 4, px)).c_str()));
  ASSERT_TRUE(bmp);
  EXPECT_TRUE(near(pixel_rgb(bmp.get(), 2, 3), RED)) << pixel_rgb(bmp.get(), 2, 3);
  EXPECT_TRUE(near(pixel_rgb(bmp.get(), 13, 5), BLUE)) << pixel_rgb(bmp.get(), 13, 5);
}

TEST_F(Loaders, TruncatedJpegStillGivesAPictureOfItsSize) {
  // Cut in the middle of the scan data.
  std::string bytes = colour_jpeg();
  // FF DA is the marker that starts the scan. Cutting halfway behind it keeps the headers whole,
  // so the size is known.
  size_t scan = bytes.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  size_t cut = scan + (bytes.size() - scan) / 2;
  Bitmap bmp(load_jpg_image(write("cut.jpg", bytes.substr(0, cut)).c_str()));
  // libjpeg treats the early end as a warning and fills in the rest, so only the size can be
  // checked.
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->w, 16);
  EXPECT_EQ(bmp->h, 16);
}

// ---------------------------------------------------------------------- WAV

TEST_F(Loaders, WavSamplesOfEachKind) {
  // The length is given because the literal starts with a zero byte, which would otherwise end it
  // at once.
  std::string mono8 = std::string("\x00\x80\xFF\x10\x20", 5);
  std::string stereo16;
  // Allegro keeps 16-bit samples unsigned, so the loader flips the top bit: -32768 becomes 0, 0
  // becomes 0x8000, 32767 becomes 0xFFFF and 1 becomes 0x8001.
  for (int v : {-32768, 0, 32767, 1}) stereo16 += le16(v);
  // The length counts frames, not bytes: the 8 bytes in stereo16 are 2 stereo frames or 4 mono
  // ones. With three stray bytes behind them, 11 / 4 still gives 2.
  struct Case {
    const char *what;
    std::string file;
    int bits, stereo, freq, len;
    std::vector<int> first;  // the first values of the sample's data
  } cases[] = {
      {"mono 8-bit is read unchanged",
       riff(fmt_chunk(1, 1, 11025, 8) + chunk("data", mono8)),
       8,
       0,
       11025,
       5,
       {0x00, 0x80, 0xFF, 0x10, 0x20}},
      {"stereo 16-bit has its sign bit flipped",
       riff(fmt_chunk(1, 2, 44100, 16) + chunk("data", stereo16)),
       16,
       1,
       44100,
       2,
       {0x0000, 0x8000, 0xFFFF, 0x8001}},
      {"mono 16-bit",
       riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", stereo16)),
       16,
       0,
       8000,
       4,
       {0x0000, 0x8000, 0xFFFF, 0x8001}},
      {"data before any fmt takes 22050 Hz, 8 bits, mono",
       riff(chunk("data", mono8)),
       8,
       0,
       22050,
       5,
       {0x00, 0x80}},
      {"other chunks are skipped",
       riff(chunk("LIST", "INFOsomething") + fmt_chunk(1, 1, 11025, 8) + chunk("fact", "1234") +
            chunk("data", mono8)),
       8,
       0,
       11025,
       5,
       {0x00, 0x80}},
      {"an odd chunk has no pad byte",
       riff(chunk("junk", "abc") + fmt_chunk(1, 1, 11025, 8) + chunk("data", mono8)),
       8,
       0,
       11025,
       5,
       {0x00}},
      {"a part frame at the end is left out",
       riff(fmt_chunk(1, 2, 22050, 16) + chunk("data", stereo16 + "xyz")),
       16,
       1,
       22050,
       2,
       {0x0000, 0x8000}},
  };
  for (const Case &c : cases) {
    Sample s(load_wav_file(write("s.wav", c.file).c_str()));
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->bits, c.bits) << c.what;
    EXPECT_EQ(s->stereo, c.stereo) << c.what;
    EXPECT_EQ(s->freq, c.freq) << c.what;
    EXPECT_EQ(static_cast<int>(s->len), c.len) << c.what;
    // The index counts single values, so two of them make one stereo frame.
    for (size_t i = 0; i < c.first.size(); i++) {
      int v =
          c.bits == 16 ? static_cast<uint16_t *>(s->data)[i] : static_cast<uint8_t *>(s->data)[i];
      EXPECT_EQ(v, c.first[i]) << c.what << " value " << i;
    }
  }
}

TEST_F(Loaders, StereoSixteenBitWavOf4000BytesHas1000Frames) {
  std::string data(4000, '\0');
  Sample s(load_wav_file(
      write("s.wav", riff(fmt_chunk(1, 2, 22050, 16) + chunk("data", data))).c_str()));
  ASSERT_TRUE(s);
  // A stereo frame of 16 bits takes 4 bytes, and 4000 / 4 = 1000.
  EXPECT_EQ(s->len, 1000u);
  EXPECT_EQ(s->stereo, 1);
}

TEST_F(Loaders, UnusableWavFilesGiveNoSample) {
  std::string data = chunk("data", std::string(100, '\x40'));
  // Built by hand because chunk() writes the true size; this one claims 1000 bytes and holds 100.
  std::string big_data = "data" + le32(1000) + std::string(100, '\x40');
  // The sizes close to 2^32 are there for the arithmetic. Read as signed, 0xFFFFFFFF is -1, and
  // adding a chunk's offset to it in 32 bits wraps to a small number that looks valid. The good
  // chunks that follow some of these sizes must not be reached by stepping back or wrapping round.
  struct Case {
    const char *what;
    std::string file;
  } cases[] = {
      {"fmt says 12 bits", riff(fmt_chunk(1, 1, 22050, 12) + data)},
      {"fmt is not plain samples", riff(fmt_chunk(3, 1, 22050, 16) + data)},
      {"three channels", riff(fmt_chunk(1, 3, 22050, 8) + data)},
      {"no channels", riff(fmt_chunk(1, 0, 22050, 8) + data)},
      {"no RIFF", "RIFX" + riff(fmt_chunk(1, 1, 22050, 8) + data).substr(4)},
      {"no WAVE", riff(fmt_chunk(1, 1, 22050, 8) + data).replace(8, 4, "AVI ")},
      {"shorter than its header", "RIFF"},
      {"empty", ""},
      {"no data chunk", riff(fmt_chunk(1, 1, 22050, 8))},
      {"a data chunk longer than the file", riff(fmt_chunk(1, 1, 22050, 8) + big_data)},
      {"a data chunk of a huge size",
       riff(fmt_chunk(1, 1, 22050, 8) + "data" + le32(0xFFFFFFF0u) + "ab")},
      {"a data chunk of size 0xFFFFFFFF",
       riff(fmt_chunk(1, 1, 22050, 8) + "data" + le32(0xFFFFFFFFu) + "ab")},
      {"a chunk of size 0xFFFFFFFF before the data",
       riff(fmt_chunk(1, 1, 22050, 8) + "LIST" + le32(0xFFFFFFFFu) + data)},
      {"a fmt chunk of size 0xFFFFFFFF", riff("fmt " + le32(0xFFFFFFFFu) + fmt_chunk(1, 1, 8000, 8) + data)},
      {"a chunk before data runs past the end",
       riff(fmt_chunk(1, 1, 22050, 8) + "LIST" + le32(5000) + data)},
      {"a fmt chunk too short for its values", riff(chunk("fmt ", le16(1) + le16(1)) + data)},
      {"an empty data chunk", riff(fmt_chunk(1, 1, 22050, 8) + chunk("data", ""))},
      {"16-bit data of one byte", riff(fmt_chunk(1, 1, 22050, 16) + chunk("data", "x"))},
  };
  for (const Case &c : cases)
    EXPECT_EQ(load_wav_file(write("bad.wav", c.file).c_str()), nullptr) << c.what;
}

// ---------------------------------------------------------- datafile members

TEST_F(Loaders, PicturesLoadFromDatafileMembers) {
  struct Case {
    const char *member;
    std::string bytes;
    Rgb first;
  } cases[] = {
      {"m.cel", cel_bytes(2, 2, CEL_PALETTE, {1, 2, 3, 1}), RED},
      {"m.pcx", pcx_bytes(2, 2, 1, {2, 1, 1, 1}, {{1, RED}, {2, GREEN}}), GREEN},
      {"m.jpg", colour_jpeg(), RED},
  };
  for (const Case &c : cases) {
    // The default trailer of 300 junk bytes follows each of these members in its host.
    std::string name = attach_member(dir, c.member, c.bytes);
    Bitmap bmp(load_image(name.c_str()));
    ASSERT_TRUE(bmp) << c.member;
    EXPECT_TRUE(near(pixel_rgb(bmp.get(), 0, 0), c.first))
        << c.member << pixel_rgb(bmp.get(), 0, 0);
  }
  // The palette of a one-plane PCX is the member's last 768 bytes, not the host's.
  std::string name =
      attach_member(dir, "pal.pcx", pcx_bytes(1, 1, 1, {1}, {{1, BLUE}}), std::string(768, '\x33'));
  Bitmap bmp(load_pcx_image(name.c_str()));
  ASSERT_TRUE(bmp);
  // A palette taken from the end of the host would have 0x33 in all three colours and give grey.
  EXPECT_EQ(pixel_rgb(bmp.get(), 0, 0), BLUE);

  std::string lm = attach_member(dir, "lm.cel", cel_bytes(2, 1, {}, {0, 9}));
  Bitmap light(load_cel_lightmap(lm.c_str()));
  ASSERT_TRUE(light);
  // The lightmap rule holds for members too: the stored 0 comes back as 1 and the 9 stays.
  EXPECT_EQ(getpixel(light.get(), 0, 0), 1);
  EXPECT_EQ(getpixel(light.get(), 1, 0), 9);
}

TEST_F(Loaders, WavFromADatafileMemberEndsAtTheMember) {
  std::string wav = riff(fmt_chunk(1, 1, 11025, 8) + chunk("data", "abc"));
  Sample s(load_wav_file(attach_member(dir, "s.wav", wav).c_str()));
  ASSERT_TRUE(s);
  // The host goes on behind the member, so a length of 3 shows that the chunk's own size was kept.
  EXPECT_EQ(s->len, 3u);
  EXPECT_EQ(static_cast<uint8_t *>(s->data)[0], 'a');
  // A data chunk that follows in the host is not part of the member.
  std::string no_data = riff(fmt_chunk(1, 1, 11025, 8));
  EXPECT_EQ(load_wav_file(attach_member(dir, "n.wav", no_data, chunk("data", "abc")).c_str()),
            nullptr);
}

TEST_F(Loaders, JpegMemberIsNotReadPastItsEnd) {
  // The host goes on with a second JPEG, which must not be taken for the
  // rest of a member that was cut short.
  std::string bytes = colour_jpeg();
  // Dropping the last two bytes removes the end marker, so the decoder asks for more input just
  // where the second JPEG begins.
  std::string name = attach_member(dir, "cut.jpg", bytes.substr(0, bytes.size() - 2), grey_jpeg());
  IFILE *f = iopen(name.c_str());
  int w = 0, h = 0, bpp = 0;
  unsigned char *buf = load_jpeg(f, &w, &h, &bpp);
  // The read position must stop exactly at the end of the member.
  EXPECT_EQ(itell(f), ilength(f));
  iclose(f);
  ASSERT_NE(buf, nullptr);
  // The trailer is a grey picture, so 24 bits show that the colour picture was the one decoded.
  EXPECT_EQ(w, 16);
  EXPECT_EQ(bpp, 24);
  free(buf);
}

// ------------------------------------------------------------ bad pictures

using LoadersDeathTest = Loaders;

TEST_F(LoadersDeathTest, BadCelFilesPanic) {
  std::string good = cel_bytes(4, 4, CEL_PALETTE, std::vector<uint8_t>(16, 1));
  std::string huge = good;
  // 65535 x 65535 is 4294836225, too big for a signed 32-bit int, where it would turn negative and
  // seem to fit in the file. The check has to notice that the file is far too short.
  put16(huge, 2, 65535);
  put16(huge, 4, 65535);
  std::string wide = good;
  put16(wide, 2, 0);
  // A wrong or short header and a zero size are faults of the header; once the header is accepted,
  // a short palette or too few pixels count as truncated data.
  struct Case {
    const char *what;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"bad magic", std::string("\x19\x92") + good.substr(2), "CEL header invalid for image"},
      {"empty", "", "CEL header invalid for image"},
      {"a header cut short", good.substr(0, 5), "CEL header invalid for image"},
      {"zero width", wide, "CEL header invalid for image"},
      {"no pixels", good.substr(0, 800), "CEL data truncated for image"},
      {"the last pixel missing", good.substr(0, good.size() - 1), "CEL data truncated for image"},
      {"a palette cut short", good.substr(0, 500), "CEL data truncated for image"},
      {"a huge size", huge, "CEL data truncated for image"},
  };
  for (const Case &c : cases) {
    std::string path = write("bad.cel", c.bytes);
    EXPECT_PANIC(load_cel_image(path.c_str()), std::string(c.message) + ".*bad\\.cel") << c.what;
    // The lightmap loader must refuse the same files with the same messages.
    EXPECT_PANIC(load_cel_lightmap(path.c_str()), std::string(c.message) + ".*bad\\.cel") << c.what;
  }
}

TEST_F(LoadersDeathTest, CelMemberCutShortPanicsThoughTheHostGoesOn) {
  std::string good = cel_bytes(4, 4, CEL_PALETTE, std::vector<uint8_t>(16, 1));
  // Only 12 of the 16 pixels belong to the member. The host goes on with bytes that would pass for
  // pixels, so the limit has to come from the member's size.
  std::string name =
      attach_member(dir, "short.cel", good.substr(0, good.size() - 4), std::string(2000, '\x01'));
  EXPECT_PANIC(load_cel_image(name.c_str()), "CEL data truncated for image");
}

TEST_F(LoadersDeathTest, BadPcxFilesPanic) {
  std::vector<uint8_t> px(16, 1);
  std::string good = pcx_bytes(4, 4, 1, px, {{1, RED}});
  // The header holds 65535 for the last column and row, which makes 65536 x 65536 pixels. That is
  // 2^32, which wraps to 0 in 32 bits and would make any file seem long enough.
  std::string huge = pcx_header(65536, 65536, 1) + pcx_rle(px) + '\x0C' + std::string(768, '\0');
  std::string two = good;
  // Byte 65 of the header is the number of planes.
  two[65] = 2;
  std::string zero = good;
  zero[65] = 0;
  // 4097 x 4097 in runs of 63: a real file, but more pixels than a picture may have.
  std::string large = pcx_bytes(4097, 4097, 1, std::vector<uint8_t>(4097 * 4097, 7));
  // Three planes of 4 x 4 need 48 decoded bytes and this has 40. Three planes also mean that no
  // palette follows which could be mistaken for more pixels.
  std::string cut_rle = pcx_header(4, 4, 3) + pcx_rle(std::vector<uint8_t>(40, 5));
  // 47 plain bytes are followed by a run byte whose value lies beyond the end of the file.
  std::string run_at_end = pcx_header(4, 4, 3) + std::string(47, '\x05') + '\xC1';
  struct Case {
    const char *what;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"two planes", two, "Funny number of bitplanes in PCX file:.*2 planes in file .*bad\\.pcx"},
      {"no planes", zero, "Funny number of bitplanes in PCX file:.*0 planes in file .*bad\\.pcx"},
      {"shorter than its header", good.substr(0, 100), "PCX header invalid for image.*bad\\.pcx"},
      {"no room for the palette", good.substr(0, 128 + 700),
       "PCX data truncated in image.*bad\\.pcx"},
      {"runs end before the pixels", cut_rle, "PCX data truncated in image.*bad\\.pcx"},
      {"a run byte at the end", run_at_end, "PCX data truncated in image.*bad\\.pcx"},
      {"a huge size", huge, "PCX data truncated in image.*bad\\.pcx"},
      {"too many pixels", large, "Image too large:.*4097x4097 in file .*bad\\.pcx"},
  };
  for (const Case &c : cases) {
    std::string path = write("bad.pcx", c.bytes);
    EXPECT_PANIC(load_pcx_image(path.c_str()), c.message) << c.what;
  }
}

TEST_F(LoadersDeathTest, BadJpegFilesPanic) {
  std::string path = write("bad.jpg", "this is not a picture");
  EXPECT_PANIC(load_jpg_image(path.c_str()), "Jpeg decompression error:.*Not a JPEG file");
  path = write("empty.jpg", "");
  // Only the loader's own part of the message is checked, since the rest depends on what libjpeg
  // says about an empty file.
  EXPECT_PANIC(load_jpg_image(path.c_str()), "Jpeg decompression error:");
  // Two components of 8 bits give the 16 in the message, a depth the loader does not take.
  path = write("two.jpg", jpeg_bytes(8, 8, 2, std::vector<uint8_t>(8 * 8 * 2, 100)));
  EXPECT_PANIC(load_jpg_image(path.c_str()),
               "Jpeg: Unsupported bit depth 16 in JPEG file.*two\\.jpg");
}

TEST_F(LoadersDeathTest, JpegClaimingAHugeSizeIsNotAllocated) {
  // The frame header of a small JPEG patched to say 60000 x 60000.
  std::string bytes = grey_jpeg();
  // FF C0 starts the frame header. Behind the marker come two bytes of length and one of
  // precision, so the height is at offsets 5 and 6 and the width at 7 and 8.
  size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // 60000 is 0xEA60, stored high byte first, unlike the PCX, CEL and WAV fields.
  bytes[sof + 5] = bytes[sof + 7] = static_cast<char>(60000 >> 8);
  bytes[sof + 6] = bytes[sof + 8] = static_cast<char>(60000 & 0xFF);
  std::string path = write("huge.jpg", bytes);
  std::string log = dir.at("boot.txt");
  EXPECT_PANIC(
      {
        ilog_start(log.c_str(), dir.at("boot.prv").c_str());
        load_jpg_image(path.c_str());
      },
      "Jpeg: Could not allocate memory to decompress.*huge\\.jpg");
  // The grey picture has one component, hence the last factor. The product is 3,600,000,000 and
  // does not fit a signed 32-bit int.
  EXPECT_NE(dir.read("boot.txt").find("alloc (60000*60000*1) failed in load_jpeg\n"),
            std::string::npos);
}

// ------------------------------------------------- files made by other tools

namespace {

// The tools belong to the test set-up: a missing one fails the test.
::testing::AssertionResult make_with(const TempDir &dir, const std::string &command) {
  // The tool runs inside the test's directory, so commands can use plain file names. Its output is
  // thrown away, and the exit status alone decides.
  std::string full = "cd '" + dir.path + "' && " + command + " >/dev/null 2>&1";
  int status = system(full.c_str());
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << status << " from: " << command;
}

// 6 x 4: columns 0 to 2 blue, the rest red, the corner (5, 3) green.
Rgb tool_picture_colour(int x, int y) {
  // The corner is tested first because its column would otherwise make it red. This has to agree
  // with TOOL_PICTURE below, whose rectangle includes both its corners.
  if (x == 5 && y == 3) return GREEN;
  return x <= 2 ? BLUE : RED;
}
const char *const TOOL_PICTURE =
    "convert -size 6x4 xc:red -fill blue -draw 'rectangle 0,0 2,3' -fill lime -draw 'point 5,3'";

// Where the "data" chunk's samples start and how many bytes it says it has.
std::pair<size_t, uint32_t> wav_data(const std::string &file) {
  size_t at = file.find("data");
  // A start of 0 means that no chunk was found; a real one is at least 8, behind the id and the
  // size.
  if (at == std::string::npos) return {0, 0};
  const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data()) + at + 4;
  // The top byte is widened to unsigned before the shift, as a set high bit would not fit an int.
  return {at + 8, p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)};
}

}  // namespace

TEST_P(LoadersAtDepth, ImageMagickPcxOfOneAndThreePlanes) {
  ASSERT_TRUE(make_with(dir, std::string(TOOL_PICTURE) + " -type Palette one.pcx"));
  ASSERT_TRUE(make_with(dir, std::string(TOOL_PICTURE) + " -type TrueColor three.pcx"));
  std::string one = dir.read("one.pcx");
  // These checks make sure that the tool chose the layouts the test is about, so a wrong plane
  // count is not blamed on the loader.
  ASSERT_GT(one.size(), 128u + 768u);
  ASSERT_EQ(one[65], 1);
  ASSERT_EQ(dir.read("three.pcx")[65], 3);

  // The tool's own indices and its palette entry 0, which is no black.
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(one.data());
  std::vector<uint8_t> index(24);
  // Decodes the tool's pixels here to learn which of them have index 0, since the tool picks the
  // order of its palette. The packed data lies between the 128-byte header and the last 768 bytes,
  // and 24 is 6 x 4.
  ASSERT_GT(unpack_pcx_rle(bytes + 128, static_cast<int>(one.size()) - 128 - 768, index.data(), 24), 0);
  const unsigned char *entry0 = bytes + one.size() - 768;
  // If entry 0 were black, the test could not tell transparency by index from transparency by
  // colour.
  ASSERT_NE(Rgb({entry0[0], entry0[1], entry0[2]}), BLACK);
  ASSERT_NE(std::count(index.begin(), index.end(), 0), 0) << "no pixel of index 0 to test";

  Bitmap bmp(load_image(dir.at("one.pcx").c_str()));
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->w, 6);
  ASSERT_EQ(bmp->h, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) {
      if (index[y * 6 + x] == 0)
        EXPECT_TRUE(transparent(bmp.get(), x, y)) << x << "," << y;
      else
        EXPECT_EQ(pixel_rgb(bmp.get(), x, y), tool_picture_colour(x, y)) << x << "," << y;
    }

  Bitmap rgb(load_image(dir.at("three.pcx").c_str()));
  ASSERT_TRUE(rgb);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) {
      // Without a palette no pixel is masked, not even those whose colour had index 0 in the other
      // file.
      EXPECT_FALSE(transparent(rgb.get(), x, y)) << x << "," << y;
      EXPECT_EQ(pixel_rgb(rgb.get(), x, y), tool_picture_colour(x, y)) << x << "," << y;
    }
}

TEST_P(LoadersAtDepth, ImageMagickJpegInGreyColourAndCmyk) {
  ASSERT_TRUE(make_with(dir, "convert -size 16x16 xc:red -quality 100 red.jpg"));
  ASSERT_TRUE(make_with(dir,
                        "convert -size 16x8 xc:white -fill black -draw 'rectangle 0,0 7,7' "
                        "-colorspace Gray -quality 100 grey.jpg"));
  ASSERT_TRUE(make_with(dir, "convert -size 16x16 xc:red -colorspace CMYK -quality 100 cmyk.jpg"));

  Bitmap red(load_image(dir.at("red.jpg").c_str()));
  ASSERT_TRUE(red);
  EXPECT_EQ(red->w, 16);
  EXPECT_TRUE(near(pixel_rgb(red.get(), 8, 8), RED)) << pixel_rgb(red.get(), 8, 8);

  Bitmap grey(load_image(dir.at("grey.jpg").c_str()));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->w, 16);
  EXPECT_EQ(grey->h, 8);
  EXPECT_TRUE(transparent(grey.get(), 2, 4)) << "black is the mask colour";
  // Exact white can be asked for here, because the halves fill whole 8 x 8 blocks.
  EXPECT_EQ(pixel_rgb(grey.get(), 13, 4), WHITE);

  // Four components are read as the first three of each pixel.
  Bitmap cmyk(load_image(dir.at("cmyk.jpg").c_str()));
  ASSERT_TRUE(cmyk);
  // Only the size is checked, as the raw ink values are not the colours of the picture.
  EXPECT_EQ(cmyk->w, 16);
  EXPECT_EQ(cmyk->h, 16);
}

TEST_F(Loaders, SoxWavOfEachKind) {
  struct Case {
    const char *what;
    const char *options;
    int bits, stereo, freq;
  } cases[] = {
      {"stereo 16-bit", "-r 8000 -c 2 -b 16 -e signed-integer", 16, 1, 8000},
      {"mono 16-bit", "-r 22050 -c 1 -b 16 -e signed-integer", 16, 0, 22050},
      {"mono 8-bit", "-r 11025 -c 1 -b 8 -e unsigned-integer", 8, 0, 11025},
      {"stereo 8-bit", "-r 11025 -c 2 -b 8 -e unsigned-integer", 8, 1, 11025},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(make_with(dir, std::string("sox -n ") + c.options + " tone.wav synth 0.1 sine 440"));
    std::string file = dir.read("tone.wav");
    auto [start, size] = wav_data(file);
    ASSERT_NE(start, 0u);
    // Bytes in one frame: 2 channels of 16 bits give 4, one of 8 bits gives 1.
    int frame = (c.stereo ? 2 : 1) * c.bits / 8;
    Sample s(load_wav_file(dir.at("tone.wav").c_str()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bits, c.bits);
    EXPECT_EQ(s->stereo, c.stereo);
    EXPECT_EQ(s->freq, c.freq);
    EXPECT_EQ(static_cast<uint32_t>(s->len), size / frame);
    // Adding 5 before dividing rounds to the nearest frame: 11025 Hz gives 1102.5, so 1103, and
    // 8000 Hz gives 800.
    EXPECT_EQ(static_cast<int>(s->len), (c.freq + 5) / 10) << "a tenth of a second, rounded";
    const unsigned char *raw = reinterpret_cast<const unsigned char *>(file.data()) + start;
    // 64 values are fewer than the 800 frames of the shortest file, so the loop stays inside the
    // sample.
    for (int i = 0; i < 64; i++) {
      // The expected value is put together from the file's two bytes, low one first, with the top
      // bit flipped as the loader does. Values of 8 bits are unsigned in the file already and stay
      // as they are.
      if (c.bits == 16)
        EXPECT_EQ(static_cast<uint16_t *>(s->data)[i], (raw[2 * i] | (raw[2 * i + 1] << 8)) ^ 0x8000)
            << "value " << i;
      else
        EXPECT_EQ(static_cast<uint8_t *>(s->data)[i], raw[i]) << "value " << i;
    }
  }
}

TEST_F(LoadersDeathTest, ToolMadeFilesCutShortOrLying) {
  ASSERT_TRUE(make_with(dir, std::string(TOOL_PICTURE) + " -type Palette one.pcx"));
  ASSERT_TRUE(make_with(dir, std::string(TOOL_PICTURE) + " -type TrueColor three.pcx"));
  ASSERT_TRUE(make_with(dir, "convert -size 32x32 xc:blue -quality 90 blue.jpg"));
  ASSERT_TRUE(make_with(dir, "sox -n -r 8000 -c 2 -b 16 -e signed-integer tone.wav synth 0.1 sine 440"));
  std::string one = dir.read("one.pcx"), three = dir.read("three.pcx");
  std::string jpg = dir.read("blue.jpg"), wav = dir.read("tone.wav");

  // A PCX whose pixels are cut off, or whose size says more than it holds.
  std::string wide = three;
  // The field holds the last column, so 999 claims 1000 columns for data that was packed for 6.
  put16(wide, 8, 999);
  struct Case {
    const char *what;
    std::string bytes;
  } pcx_cases[] = {
      {"one plane without its palette", one.substr(0, one.size() - 768)},
      {"three planes cut in the pixels", three.substr(0, 128 + 10)},
      {"three planes claiming 1000 columns", wide},
  };
  // All three must end in the same truncation message, whether palette or pixels run short.
  for (const Case &c : pcx_cases) {
    std::string path = write("bad.pcx", c.bytes);
    EXPECT_PANIC(load_pcx_image(path.c_str()), "PCX data truncated in image.*bad\\.pcx") << c.what;
  }

  // A JPEG cut anywhere in its scan data still gives a picture of its size.
  size_t scan = jpg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // The cuts are shortly after the scan starts, halfway through it, and just before the two-byte
  // end marker.
  for (size_t cut : {scan + 20, (scan + jpg.size()) / 2, jpg.size() - 2}) {
    Bitmap bmp(load_jpg_image(write("cut.jpg", jpg.substr(0, cut)).c_str()));
    ASSERT_TRUE(bmp) << cut;
    EXPECT_EQ(bmp->w, 32);
    EXPECT_EQ(bmp->h, 32);
  }
  // Cut in its header, it is no JPEG.
  std::string head = write("head.jpg", jpg.substr(0, 30));
  // Thirty bytes end before any scan data, so there is no picture for libjpeg to fill in.
  EXPECT_PANIC(load_jpg_image(head.c_str()), "Jpeg decompression error:");

  // A WAV whose data chunk says more than the file holds gives no sample.
  auto [start, size] = wav_data(wav);
  ASSERT_NE(start, 0u);
  // One byte too few, half the samples and none at all: a WAV is refused outright and not
  // shortened to what is there.
  for (size_t cut : {wav.size() - 1, start + size / 2, start}) {
    EXPECT_EQ(load_wav_file(write("cut.wav", wav.substr(0, cut)).c_str()), nullptr) << cut;
  }
  std::string lying = wav;
  // The size field is the four bytes just before the samples, and the samples themselves stay
  // whole.
  lying.replace(start - 4, 4, le32(0xFFFFFFFFu));
  EXPECT_EQ(load_wav_file(write("lying.wav", lying).c_str()), nullptr);
}
