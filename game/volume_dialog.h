// The in-game volume dialog (F4): a bar with two sliders, music above and
// effects below, moved with the cursor keys until ESC.
#pragma once

// The selected row, 0 music, 1 effects; kept from one opening to the next.
extern int volume_row;

void S_VolumeDialog(void);
