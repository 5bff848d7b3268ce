// The redraw of the map view.
#include "game/view.h"

#include <allegro.h>

#include <algorithm>

#include "game/light.h"
#include "game/projector.h"
#include "kernel/options.h"
#include "kernel/screen.h"
#include "kernel/world.h"

int show_roof = 1;
int lightning_frames = 0;
int frames_drawn = 0;
int Fader = 0;

namespace {
constexpr int VIEW_LEFT = 16, VIEW_TOP = 16;
}

void DrawView(int column, int row) {
  if (!curmap || !projection_window) return;
  if (column + view_w > curmap->w) column = curmap->w - view_w;
  if (row + view_h > curmap->h) row = curmap->h - view_h;
  // A map smaller than the view is drawn from its corner.
  column = std::max(column, 0);
  row = std::max(row, 0);

  ProjectTiles(column, row);
  ProjectObjects(column, row);
  if (show_roof) ProjectRoofs(column, row);
  if (lighting_on) ProjectLights(column, row);
  if (blanking_on) ProjectVisibility();
  // Rows of the roof bitmap outside the drawn ones are 0 and cover nothing.
  if (show_roof && light_overlay && bitmap_color_depth(roof_bitmap) == bitmap_color_depth(projection_window) &&
      roof_rows_first < roof_rows_end)
    light_overlay(projection_window->line[roof_rows_first], roof_bitmap->line[roof_rows_first],
                  projection_window->w * (roof_rows_end - roof_rows_first));
  // A negative count (a script's) is taken as no flash rather than a
  // flash without end.
  if (lightning_frames > 0) {
    if (lighting_on && light_flash) light_flash(projection_window);
    lightning_frames--;
  }
  if (swapscreen && bitmap_color_depth(swapscreen) == bitmap_color_depth(projection_window)) {
    if (Fader && (bitmap_color_depth(swapscreen) != 8 || color_map))
      draw_lit_bitmap(swapscreen, projection_window, VIEW_LEFT, VIEW_TOP, std::clamp(Fader, 0, 255));
    else
      draw_masked_bitmap(swapscreen, projection_window, VIEW_LEFT, VIEW_TOP);
  }
  frames_drawn++;
}
