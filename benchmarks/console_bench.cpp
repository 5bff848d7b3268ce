// The console's output of progress text on a 32-bit screen: every line is
// formatted, appended, scrolled and the whole console redrawn and copied to
// the display, as during a map load.
#include <benchmark/benchmark.h>
#include <allegro.h>

#include <cerrno>
#include <cstdlib>

#include "kernel/console.h"
#include "kernel/screen.h"

namespace {

void set_up_screen(void) {
  static bool done = false;
  if (done) return;
  done = true;
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  colour_depth = 32;
  // Memory bitmaps stand for the swap screen and the display.
  swapscreen = create_bitmap_ex(32, 640, 480);
  display_bitmap = create_bitmap_ex(32, 640, 480);
  clear_to_color(swapscreen, makecol(40, 60, 80));
}

// range(0): lines of the console.
void BM_ConsoleOutput1000Lines(benchmark::State &state) {
  set_up_screen();
  CON_Create(0, 0, 80, static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (int i = 0; i < 1000; i++) CON_Output("Loading sprite %d of 1000: sprites/people/villager%04d.cel\n", i, i);
  state.SetItemsProcessed(state.iterations() * 1000);
  CON_Destroy();
}
BENCHMARK(BM_ConsoleOutput1000Lines)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
