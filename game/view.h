// The redraw of the map view: one frame of the projector's passes, copied to
// the swap screen.
#pragma once

extern int show_roof;         // roofs are drawn when non-zero; set every turn
extern int lightning_frames;  // frames of a lightning flash still to show
extern int frames_drawn;      // views drawn since the game started
extern int Fader;             // fade towards black, 0 (none) to 255

// Draws the view with its top-left square at (column, row), kept inside the
// map, onto the swap screen at (16, 16).
void DrawView(int column, int row);
