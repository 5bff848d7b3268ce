// The Characters tab's page. Until its editing lands it shows its tab
// pressed over the empty page area of the menu bar; the other pages have
// files of their own (page_*.cpp).
#include "editor/editor.h"

void characters_page(void) { open_page(3); }
