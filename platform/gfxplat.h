// Graphics library specifics of this platform.
#pragma once

// set_uformat(U_ASCII) then allegro_init: game text is 8-bit, not UTF-8.
int plat_allegro_init(void);

// Leaves the graphics mode for the text screen. Safe before any mode is set
// and before the graphics library has started.
void plat_text_mode(void);
