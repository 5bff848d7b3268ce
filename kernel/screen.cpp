/*
 * Holds the storage for the shared screen state and its start values.
 */
#include "kernel/screen.h"

int colour_depth = 8;
int mask_colour = 0;
PALETTE game_palette;
BITMAP *swapscreen = nullptr;
BITMAP *display_bitmap = nullptr;
