/*
 * Decides in advance whether a picture file would load, so that the caller can turn it down while
 * the program keeps running. The lightmap flag or the name picks a format; a CEL or PCX file is
 * then read whole into memory and its header, size and, for PCX, its packed data are tested. The
 * order of the tests matters: sizes are bounded before a header is indexed or a buffer is made. A
 * CEL or PCX file that cannot be read counts as one that does not load.
 */
#include "editor/picture_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/loaders.h"

namespace {

constexpr long CEL_PIXELS = 800;
constexpr long PCX_HEADER = 128;
constexpr long PCX_PALETTE = 768;
constexpr long PCX_LONGEST_RUN = 63;

enum KIND { NONE, CEL, PCX, JPG };

// The reader load_image takes: the first extension found anywhere in the name.
KIND kind_of(const char *path) {
  static const struct {
    const char *extension;
    KIND kind;
  } kinds[] = {{".cel", CEL}, {".pcx", PCX}, {".jpg", JPG}, {".CEL", CEL}, {".PCX", PCX}, {".JPG", JPG}};
  // Table order decides, not the place in the name: "a.pcx.cel" is a CEL. A mixed-case ".Pcx"
  // matches nothing.
  for (const auto &k : kinds)
    if (strstr(path, k.extension)) return k.kind;
  return NONE;
}

bool read_file(const char *path, std::vector<unsigned char> &bytes) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  bool failed = ferror(f);
  fclose(f);
  return !failed;
}

long get16(const unsigned char *p) { return p[0] | (p[1] << 8); }

bool cel_loads(const std::vector<unsigned char> &d) {
  long size = static_cast<long>(d.size());
  if (size < 6 || d[0] != 0x19 || d[1] != 0x91) return false;
  long long width = get16(&d[2]), height = get16(&d[4]);
  if (width == 0 || height == 0) return false;
  // A 320 by 200 picture needs 64000 + 800 = 64800 bytes; a longer file passes too.
  return width * height + CEL_PIXELS <= size && width * height <= LOADER_MAX_PIXELS;
}

bool pcx_loads(const std::vector<unsigned char> &d) {
  long size = static_cast<long>(d.size());
  if (size < PCX_HEADER) return false;
  long long width = get16(&d[8]) + 1, height = get16(&d[10]) + 1;
  int planes = d[65];
  if (planes != 1 && planes != 3) return false;
  long data_end = size - (planes == 1 ? PCX_PALETTE : 0);
  long long count = width * height * planes;
  // A cheap bound before the buffer is made: 100 data bytes cannot unpack to more than 6300 pixel
  // bytes.
  if (data_end < PCX_HEADER || count > PCX_LONGEST_RUN * (data_end - PCX_HEADER)) return false;
  if (width * height > LOADER_MAX_PIXELS) return false;
  std::vector<unsigned char> pixels(static_cast<size_t>(count));
  return unpack_pcx_rle(&d[PCX_HEADER], static_cast<int>(data_end - PCX_HEADER), pixels.data(),
                        static_cast<int>(count)) >= 0;
}

}  // namespace

bool picture_file_loads(const char *path, bool lightmap) {
  KIND kind = lightmap ? CEL : kind_of(path);
  // The choosers offer CEL and PCX files only; a JPEG is left to its reader.
  if (kind == NONE) return false;
  if (kind == JPG) return true;
  std::vector<unsigned char> bytes;
  if (!read_file(path, bytes)) return false;
  return kind == CEL ? cel_loads(bytes) : pcx_loads(bytes);
}
