// libFuzzer target for the picture and sound loaders. The first input byte
// picks the loader and the screen depth, the rest is the file. The loaders
// stop the program on bad pictures; here the stop jumps back instead
// (fuzz_stop.h), so a stop is an accepted outcome and only crashes and
// sanitizer reports are findings. What a stopped load leaves open or
// allocated (libjpeg's state, a half-made bitmap, scratch buffers) is
// released after the jump (fuzz_recover.h).
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_recover.h"
#include "fuzz/fuzz_stop.h"
#include "kernel/loaders.h"
#include "kernel/screen.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"

static void quiet(const char *, ...) {}
static std::string path;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  generate_332_palette(game_palette);
  ilog_hook = quiet;
  std::string dir = fuzz_private_dir("loaders_fuzz");
  path = dir + "/picture";
  return 0;
}

static void load(const uint8_t *data, size_t size) {
  static const int depths[] = {8, 15, 16, 24, 32};
  int depth = depths[(data[0] >> 4) % 5];
  colour_depth = depth;
  mask_colour = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);
  fuzz_write_file(path.c_str(), data + 1, size - 1);

  BITMAP *bmp = nullptr;
  switch (data[0] % 5) {
    case 0: bmp = load_cel_image(path.c_str()); break;
    case 1: bmp = load_pcx_image(path.c_str()); break;
    case 2: {
      IFILE *f = iopen(path.c_str());
      int w, h, bpp;
      unsigned char *pixels = load_jpeg(f, &w, &h, &bpp);
      iclose(f);
      free(pixels);
      if (pixels) bmp = load_jpg_image(path.c_str());
      break;
    }
    case 3: bmp = load_cel_lightmap(path.c_str()); break;
    default: {
      SAMPLE *s = load_wav_file(path.c_str());
      if (s) destroy_sample(s);
    }
  }
  if (bmp) destroy_bitmap(bmp);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_track_begin();
  fuzz_inside = true;
  bool stopped = setjmp(fuzz_stop_return) != 0;
  if (!stopped) load(data, size);
  fuzz_inside = false;
  if (stopped) fuzz_track_release();
  fuzz_track_end();
  return 0;
}
