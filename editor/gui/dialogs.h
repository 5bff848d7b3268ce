// The editor's modal dialogs. Each runs its own key loop (the widgets and
// hotkeys are dead meanwhile), draws on the swap screen and leaves it as it
// found it. An x and y of -1 centre the box.
#pragma once
#include <climits>

// The cancel mark of edit_number.
#define NUMBER_CANCELLED INT_MIN

// One name of a sorted list, with type-ahead; the result (or an empty text
// when cancelled) goes to buffer, which must hold the longest name.
void choose_from_list(int x, int y, const char *title, int last_index, char **list, int rows, char *buffer);
// A name of at most size - 1 characters: upper case, blanks as underscores.
void input_name(int x, int y, const char *title, int size, char *buffer);
// A free text of at most size - 1 characters.
void input_text(int x, int y, const char *title, int size, char *buffer);
// 1 when the answer is Y or y.
int confirm(int x, int y, const char *title, const char *second);
// Waits for a key: 0 when it was ESC, else 1.
int alert(int x, int y, const char *title, const char *second);
// The number entered, or value when cancelled.
int input_number(int x, int y, int minimum, int maximum, int value);
// The number field: returns the character (13 ENTER, 27 ESC, 9 TAB) or the
// scancode shifted left by 8 (the arrows) of the key that ended it.
int edit_number(int x, int y, int *value, int minimum, int maximum);
// A file picked with the file selector, relative to the project directory
// (empty when cancelled), at most size - 1 characters.
void select_file(int x, int y, const char *title, int size, char *buffer);
