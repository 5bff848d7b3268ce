// libFuzzer target for the picture and sound loaders. Not built by default;
// build it by hand from the repository root:
//
//   clang++ -m32 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     fuzz/loaders_fuzz.cpp kernel/imgload.cpp kernel/jpegload.cpp \
//     kernel/wavload.cpp kernel/screen.cpp orvalib/ifile.cpp orvalib/mem.cpp \
//     platform/platform.cpp \
//     $(PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --cflags --libs allegro) \
//     -ljpeg -o loaders_fuzz
//   ASAN_OPTIONS=detect_leaks=0 ./loaders_fuzz -detect_leaks=0 corpus/
//
// The first input byte picks the loader and the screen depth, the rest is
// the file. The loaders stop the program on bad pictures; here Panic jumps
// back instead, so a Panic is an accepted outcome and only crashes and
// sanitizer reports are findings. The jump skips destructors and frees
// nothing, hence no leak checks; the memory lost grows with the number of
// panicking inputs, so keep runs to some minutes (or raise -rss_limit_mb).
// This file stands in for the log module (orvalib/ilog.cpp), which is not
// linked.
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/loaders.h"
#include "kernel/screen.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"

static jmp_buf panic_return;

void Panic(const char *, const char *) { longjmp(panic_return, 1); }
void SafePanic(const char *, const char *) { longjmp(panic_return, 1); }
void ilog_quiet(const char *, ...) {}
void ilog_stdout(const char *, ...) {}
ILOG_HOOK ilog_hook = ilog_stdout;

static std::string path;
static IFILE *jpeg_file;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  generate_332_palette(game_palette);
  path = "/tmp/loaders_fuzz." + std::to_string(getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const int depths[] = {8, 15, 16, 24, 32};
  int depth = depths[(data[0] >> 4) % 5];
  colour_depth = depth;
  mask_colour = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);

  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);

  if (setjmp(panic_return) != 0) {
    iclose(jpeg_file);
    jpeg_file = nullptr;
  } else {
    BITMAP *bmp = nullptr;
    switch (data[0] % 5) {
      case 0: bmp = load_cel_image(path.c_str()); break;
      case 1: bmp = load_pcx_image(path.c_str()); break;
      case 2: {
        // libjpeg's errors panic with the file open: the handle is ours
        // here, so that it is closed whatever happens.
        jpeg_file = iopen(path.c_str());
        int w, h, bpp;
        unsigned char *pixels = load_jpeg(jpeg_file, &w, &h, &bpp);
        iclose(jpeg_file);
        jpeg_file = nullptr;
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
  unlink(path.c_str());
  return 0;
}
