// The video-mode chooser of both programs: a dialog in the library's safe
// 320x200 mode where the user picks a graphics driver and a colour depth for
// the 640x480 mode; a mode that cannot be set brings an alert and the dialog
// again, Cancel ends the program.
#pragma once
#include <allegro.h>

constexpr int GFX_DEPTH_COUNT = 5;
// Bits per pixel of the depth list's rows, top to bottom.
extern const int gfx_depth_bits[GFX_DEPTH_COUNT];
// The drivers named first in the driver list, in this order (0: automatic).
constexpr int GFX_PREFERRED_COUNT = 9;
extern const int gfx_preferred_drivers[GFX_PREFERRED_COUNT];
// Room in the shown driver list, "Autodetect" included.
constexpr int GFX_SHOWN_MAX = 256;

// Sets a 640x480 mode in colour_depth (which it sets) and returns 0, or ends
// the program with status 1 when the user cancels.
int choose_gfx_mode(void);
// Shows the dialog once. -1 when it was closed by anything but Cancel, then
// card is the chosen driver id (0 for "Autodetect") and depth its bits per
// pixel; 0 on Cancel. depth also says which row to show selected.
int gfx_mode_dialog(int *card, int *depth);
// The alert after a mode failed.
void gfx_mode_failed(void);

// The graphics drivers of the system driver, else the library's default list;
// it ends at the first entry without a driver.
_DRIVER_INFO *gfx_driver_source(void);
// Fills the shown driver list from source (its positions, then -1 for
// "Autodetect") and sorts it; the count, -1 included.
int build_driver_list(_DRIVER_INFO *source);
// Sort order of two entries of the shown list: "Autodetect", the preferred
// drivers in their order, the rest by name without regard to case.
int driver_order(const void *a, const void *b);
// The list getters of the dialog's two lists.
const char *driver_list_getter(int index, int *size);
const char *depth_list_getter(int index, int *size);

// The dialog's objects, for the tests: window, text, OK, Cancel, driver
// list, depth list and the end.
enum { GFX_DLG_WINDOW, GFX_DLG_TEXT, GFX_DLG_OK, GFX_DLG_CANCEL, GFX_DLG_DRIVERS, GFX_DLG_DEPTHS, GFX_DLG_END };
extern DIALOG gfx_mode_objects[GFX_DLG_END + 1];
