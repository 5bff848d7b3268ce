/*
 * Wraps Allegro's start, its return to text mode and the check for a keyboard driver, and adds a
 * timed rest. plat_allegro_init must run first for the keyboard check to find a driver.
 */
#include "platform/gfxplat.h"

#include "platform/leave.h"

#include <allegro.h>
#include <time.h>

int plat_allegro_init(void) {
  set_uformat(U_ASCII);
  int failed = allegro_init();
  plat_leave_promptly();
  return failed;
}

void plat_text_mode(void) {
  if (system_driver) set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

int plat_keyboard_possible(void) {
  if (system_driver && system_driver->id != SYSTEM_NONE && system_driver->keyboard_drivers) {
    _DRIVER_INFO *list = system_driver->keyboard_drivers();
    if (list && list->driver) return 1;
  }
  if (!system_driver)
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE,
             "No system driver: the graphics library could not start (no X display? check DISPLAY)");
  else
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "The graphics library's system driver has no keyboard");
  return 0;
}

void plat_rest_ms(unsigned milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a billion or
  // more.
  timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}
