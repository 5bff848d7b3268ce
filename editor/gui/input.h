// Where the toolkit and the dialogs take the mouse, the keys and the time
// from. The program reads the graphics library's devices; tests put a script
// of their own in its place.
#pragma once

struct GUI_INPUT {
  // The mouse position on the screen and its buttons (1 left, 2 right).
  void (*mouse)(int *x, int *y, int *buttons);
  // (scancode << 8) | character of the next key, 0 when none is waiting.
  int (*read_key)(void);
  // Lets the time pass.
  void (*rest)(int milliseconds);
};

extern GUI_INPUT gui_input;
extern const GUI_INPUT gui_input_devices;

// Waits for a key (feeding the music meanwhile) and returns it.
int gui_wait_key(void);
// Reads and drops keys until none is waiting.
void gui_flush_keys(void);
