// The video-mode chooser: driver and depth lists, the dialog, the failure
// alert and the loop that sets the mode.
#include "kernel/gfxmode.h"

#include <cstdlib>

#include "kernel/bevel.h"
#include "kernel/console.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "platform/gfxplat.h"

const int gfx_depth_bits[GFX_DEPTH_COUNT] = {8, 15, 16, 24, 32};

// The DOS drivers that come first where a system offers them.
const int gfx_preferred_drivers[GFX_PREFERRED_COUNT] = {
    0,
    AL_ID('V', 'B', 'E', '1'),
    AL_ID('V', 'B', '2', 'B'),
    AL_ID('V', 'B', '2', 'L'),
    AL_ID('V', 'B', 'E', '3'),
    AL_ID('V', 'B', 'A', 'F'),
    AL_ID('V', 'G', 'A', ' '),
    AL_ID('M', 'O', 'D', 'X'),
    AL_ID('X', 'T', 'N', 'D'),
};

namespace {

// Row for row the same order as gfx_depth_bits: the dialog shows these labels but takes the depth
// from that table by row number.
const char *const depth_labels[GFX_DEPTH_COUNT] = {"8 bpp", "15 bpp", "16 bpp", "24 bpp", "32 bpp"};

// Real entries are positions in the driver source and start at 0, so -1 cannot be mistaken for
// one.
constexpr int AUTODETECT_ENTRY = -1;
// The alert's OK key: an upper-case C.
constexpr int FAILED_ALERT_KEY = 67;

// shown_list holds positions in this array, not driver ids, so the two belong together.
// build_driver_list sets both, and the array must stay valid until the dialog has read the chosen
// id.
_DRIVER_INFO *shown_source = nullptr;
int shown_list[GFX_SHOWN_MAX];
int shown_count = 0;

// The entry must be a position in the source. Callers deal with AUTODETECT_ENTRY first, as -1
// would index before the array.
const char *driver_name(int entry) {
  const GFX_DRIVER *driver = static_cast<const GFX_DRIVER *>(shown_source[entry].driver);
  return driver->ascii_name ? driver->ascii_name : "";
}

}  // namespace

// The order has to match the GFX_DLG_ values, by which gfx_mode_dialog finds the lists and
// recognises Cancel. Key 27 on Cancel is Escape. The depth list starts on row 3, 24 bpp, but
// gfx_mode_dialog moves it to the row of the depth it is given.
DIALOG gfx_mode_objects[GFX_DLG_END + 1] = {
    {d_bevel_window_proc, 0, 8, 304, 166, 0, 0, 0, 0, 0, 0, (void *)"", nullptr, nullptr},
    {d_ctext_proc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (void *)"", nullptr, nullptr},
    {d_bevel_button_proc, 196, 113, 100, 16, 0, 0, 0, D_EXIT, 0, 0, (void *)"OK", nullptr, nullptr},
    {d_bevel_button_proc, 196, 135, 100, 16, 0, 0, 27, D_EXIT, 0, 0, (void *)"Cancel", nullptr, nullptr},
    {d_bevel_list_proc, 16, 28, 164, 123, 0, 0, 0, D_EXIT, 0, 0, (void *)driver_list_getter, nullptr, nullptr},
    {d_bevel_list_proc, 196, 28, 100, 75, 0, 0, 0, D_EXIT, 3, 0, (void *)depth_list_getter, nullptr, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};

_DRIVER_INFO *gfx_driver_source(void) {
  if (system_driver && system_driver->gfx_drivers) return system_driver->gfx_drivers();
  return _gfx_driver_list;
}

int build_driver_list(_DRIVER_INFO *source) {
  // Set before the sort, because driver_order looks up ids and names through it.
  shown_source = source;
  shown_count = 0;
  // Stops one short of the array size to leave room for the automatic entry, so at most 255
  // drivers are listed. A null source gives a list with that entry alone.
  for (int i = 0; source && source[i].driver && shown_count < GFX_SHOWN_MAX - 1; i++) shown_list[shown_count++] = i;
  shown_list[shown_count++] = AUTODETECT_ENTRY;
  qsort(shown_list, shown_count, sizeof shown_list[0], driver_order);
  return shown_count;
}

int driver_order(const void *pa, const void *pb) {
  int a = *static_cast<const int *>(pa), b = *static_cast<const int *>(pb);
  if (a == AUTODETECT_ENTRY) return -1;
  if (b == AUTODETECT_ENTRY) return 1;
  // The first preferred id that matches either driver decides. With VBE3 as a and VGA as b, VBE3
  // is met first in the table, so the result is -1. Only when neither driver is preferred are the
  // names compared.
  for (int id : gfx_preferred_drivers) {
    if (shown_source[a].id == id) return -1;
    if (shown_source[b].id == id) return 1;
  }
  return stricmp(driver_name(a), driver_name(b));
}

const char *driver_list_getter(int index, int *size) {
  // The library's list protocol: a negative index asks for the number of rows, which goes into
  // size, and the return value is then ignored.
  if (index < 0) {
    if (size) *size = shown_count;
    return nullptr;
  }
  if (index >= shown_count) return nullptr;
  int entry = shown_list[index];
  // get_config_text gives the translation from the language file where there is one, else the text
  // itself.
  return get_config_text(entry == AUTODETECT_ENTRY ? "Autodetect" : driver_name(entry));
}

const char *depth_list_getter(int index, int *size) {
  if (index < 0) {
    if (size) *size = GFX_DEPTH_COUNT;
    return nullptr;
  }
  return index < GFX_DEPTH_COUNT ? depth_labels[index] : nullptr;
}

int gfx_mode_dialog(int *card, int *depth) {
  DIALOG *d = gfx_mode_objects;
  // A depth that is not in the table leaves the row selected last time.
  for (int row = 0; row < GFX_DEPTH_COUNT; row++)
    if (gfx_depth_bits[row] == *depth) {
      d[GFX_DLG_DEPTHS].d1 = row;
      break;
    }
  clear_keybuf();
  build_driver_list(gfx_driver_source());
  // Waits until the mouse buttons are up, so a click still held from an earlier screen does not
  // act on this dialog. Music is polled meanwhile so that it keeps playing.
  while (gui_mouse_b()) {
    poll_music();
    plat_rest_ms(1);
  }
  centre_dialog(d);
  int closed_by = bevel_popup_dialog(d, -1);

  int chosen = d[GFX_DLG_DRIVERS].d1;
  // The selection is checked against the list just built. The dialog object keeps its row between
  // calls, and an index out of range falls back to automatic.
  int entry = chosen >= 0 && chosen < shown_count ? shown_list[chosen] : AUTODETECT_ENTRY;
  *card = entry == AUTODETECT_ENTRY ? 0 : shown_source[entry].id;
  int row = d[GFX_DLG_DEPTHS].d1;
  if (row >= 0 && row < GFX_DEPTH_COUNT) *depth = gfx_depth_bits[row];
  // Card and depth have been written even on Cancel, so the caller has to go by the return value.
  return closed_by == GFX_DLG_CANCEL ? 0 : -1;
}

void gfx_mode_failed(void) {
  bevel_alert("Cannot set graphics mode", "Please try a different mode", nullptr, "OK", nullptr, FAILED_ALERT_KEY, 0);
}

namespace {

// Relies on the colour depth being 8, the library's default. choose_gfx_mode sets it back to 8
// before coming here after a failure.
void safe_mode(void) {
  set_gfx_mode(GFX_SAFE, 320, 200, 0, 0);
  generate_332_palette(game_palette);
  set_palette(game_palette);
}

}  // namespace

int choose_gfx_mode(void) {
  // Makes 16 bpp the row selected at first. The dialog later writes the user's choice into the
  // same variable, so after a failed mode it opens again on the depth that was tried.
  colour_depth = 16;
  safe_mode();
  for (;;) {
    int card = 0;
    if (gfx_mode_dialog(&card, &colour_depth) == 0) {
      ilog_hook("Video mode dialog cancelled: no graphics mode set\n");
      allegro_exit();
      exit(1);
    }
    // The library applies the colour depth at the next set_gfx_mode, so it must be set before that
    // call.
    set_color_depth(colour_depth);
    set_color_conversion(COLORCONV_TOTAL);
    if (set_gfx_mode(card, 640, 480, 0, 0) == 0) return 0;
    // Logged before safe_mode, whose own set_gfx_mode call may replace the text in allegro_error.
    ilog_quiet("Cannot set 640x480 in %d bits per pixel: %s\n", colour_depth, allegro_error);
    set_color_depth(8);
    safe_mode();
    gfx_mode_failed();
  }
}
