// The pages of the tabs. Until their editing lands each shows its tab pressed
// over the empty page area of the menu bar.
#include "editor/editor.h"

void sprites_page(void) { open_page(1); }
void sequences_page(void) { open_page(2); }
void code_page(void) { open_page(4); }
void sounds_page(void) { open_page(5); }
void music_page(void) { open_page(6); }
void tiles_page(void) { open_page(7); }
void roof_page(void) { open_page(8); }
void light_page(void) { open_page(9); }
