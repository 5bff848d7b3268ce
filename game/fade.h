// Fading the map view to black and back, redrawing it at each step.
#pragma once

// Fader from 0 up to 248 in steps of 8, one frame each, then 255.
void view_fade_out(void);
// Fader from 255 down to 7 in steps of 8, one frame each, then 0.
void view_fade_in(void);
