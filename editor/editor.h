// DRAVIK, the resource editor: start-up, the menu bar that every page
// rebuilds, the About page, the main loop, the quit and save questions.
#pragma once

struct BITMAP;

#define DRAVIK_PAGE_ABOUT 10

// The animation previews of the pages are drawn here first (256x256).
extern BITMAP *work_bitmap;

int editor_main(int argc, char **argv);
void build_menu_bar(void);
void about_page(void);
void quit_editor(void);
void menu_screenshot(void);
// The save question of the exit: asked only when saving would change the
// file. Returns 1 when the editor may end, 0 when a save failed and the
// editor goes on with the edits.
int save_question(void);

// The page builders of the tabs. Each does nothing when its page is shown,
// and otherwise builds the menu bar, presses its tab and adds its widgets.
void sprites_page(void);
void sequences_page(void);
void characters_page(void);
void code_page(void);
void sounds_page(void);
void music_page(void);
void tiles_page(void);
void roof_page(void);
void light_page(void);
// The part every builder shares: 0 when the page is already shown, else the
// page is set, the bar built and the tab pressed.
int open_page(int number);
