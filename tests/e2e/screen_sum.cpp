// Prints a hash of the pixels of a rectangle of the display's root window, so
// that the end-to-end scripts can wait for a program to redraw (a press seen,
// a dialog shown) without a slow screenshot per look.
// Usage: screen_sum <x> <y> <width> <height> [<x> <y> <width> <height>]
// The second rectangle, when given, is left out of the hash (the pointer's
// picture, which the library redraws when it likes).
// Exits with 1 when the display or the rectangle cannot be read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int ignore_errors(Display *, XErrorEvent *) { return 0; }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5 && argc != 9) {
    std::fprintf(stderr, "usage: screen_sum <x> <y> <width> <height> [<x> <y> <width> <height>]\n");
    return 1;
  }
  int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  int skip_x = 0, skip_y = 0, skip_right = 0, skip_bottom = 0;
  if (argc == 9) {
    skip_x = std::atoi(argv[5]) - x;
    skip_y = std::atoi(argv[6]) - y;
    skip_right = skip_x + std::atoi(argv[7]);
    skip_bottom = skip_y + std::atoi(argv[8]);
  }
  if (width <= 0 || height <= 0) return 1;
  Display *display = XOpenDisplay(nullptr);
  if (!display) return 1;
  // A rectangle outside the screen is an error reply; report it as a failure
  // rather than let Xlib end the process with its own message.
  XSetErrorHandler(ignore_errors);
  XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    return 1;
  }
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the pixel values
  for (int row = 0; row < height; row++)
    for (int column = 0; column < width; column++) {
      if (column >= skip_x && column < skip_right && row >= skip_y && row < skip_bottom) continue;
      unsigned long pixel = XGetPixel(image, column, row);
      for (int byte = 0; byte < 4; byte++) {
        hash ^= (pixel >> (8 * byte)) & 0xff;
        hash *= 1099511628211ull;
      }
    }
  std::printf("%016llx\n", static_cast<unsigned long long>(hash));
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
