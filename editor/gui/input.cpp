/*
 * Fills gui_input with the program's real devices and builds the key wait and flush on top of it.
 */
#include "editor/gui/input.h"

#include <allegro.h>

#include "game/media.h"
#include "kernel/console.h"

namespace {

void device_mouse(int *x, int *y, int *buttons) {
  if (mouse_needs_poll()) poll_mouse();
  *x = mouse_x;
  *y = mouse_y;
  *buttons = mouse_b & 3;
}

void device_rest(int milliseconds) { rest(static_cast<unsigned>(milliseconds)); }

}  // namespace

const GUI_INPUT gui_input_devices = {device_mouse, read_key, device_rest};
// A copy, so replacing its entries leaves gui_input_devices intact to restore from.
GUI_INPUT gui_input = gui_input_devices;

int gui_wait_key(void) {
  for (;;) {
    if (int key = gui_input.read_key()) return key;
    poll_music();
    gui_input.rest(1);
  }
}

void gui_flush_keys(void) {
  while (gui_input.read_key()) {
  }
}
