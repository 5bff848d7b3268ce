// Graphics library specifics of this platform.
#pragma once

// set_uformat(U_ASCII) then allegro_init: game text is 8-bit, not UTF-8.
// Then the program leaves at once when its X server goes or SIGTERM comes
// (platform/leave.h).
int plat_allegro_init(void);

// Leaves the graphics mode for the text screen. Safe before any mode is set
// and before the graphics library has started.
void plat_text_mode(void);

// Whether the library started on a real system driver that has keyboard
// drivers. Without a display the library has no system driver at all and
// installing the keyboard would crash; then allegro_error says why and the
// result is 0.
int plat_keyboard_possible(void);

// A short rest for loops that wait for keys, so that they leave the machine
// to others; works without the library's timer.
void plat_rest_ms(unsigned milliseconds);
