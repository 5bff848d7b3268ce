/*
 * Starts the resource editor, runs its event loop and keeps the frame that all pages share: the
 * tab bar, the hotkeys and the About page. editor_main reads the options, compiles resource.txt
 * into the resource tables, and then polls the interface until gui_running is cleared. A page
 * builder runs from its tab or its hotkey and goes through open_page, which records the page in
 * current_page and rebuilds the bar. Quitting only clears gui_running; the save question then
 * decides whether the program ends or the loop starts again.
 */
#include "editor/editor.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "editor/filelist.h"
#include "editor/gui/dialogs.h"
#include "editor/gui/draw.h"
#include "editor/gui/igui.h"
#include "editor/reswrite.h"
#include "game/media.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/rescomp.h"
#include "kernel/screen.h"
#include "orvalib/orvalib.h"
#include "pe/pe_compiler.h"
#include "platform/gfxplat.h"
#include "platform/platform.h"

// Stays null until editor_main creates it at 256 by 256, before any page is built.
BITMAP *work_bitmap = nullptr;

namespace {

// ilog_start keeps these pointers for the whole run.
char log_name[96];
char prev_log_name[96];

// One tab of the bar. The same builder serves the tab and its hotkey, so both ways of opening a
// page behave alike.
struct PAGE_TAB {
  const char *label;
  int x;
  GUI_ACTION builder;
  int hotkey;
};

// Created in this order, so that a tab's widget index is its page number
// (the About page, 10, has widget 0).
const PAGE_TAB page_tabs[] = {
    {"About", 545, about_page, KEY_0},        {"Sprites", 4, sprites_page, KEY_1},
    {"Sequences", 72, sequences_page, KEY_2},  {"Characters", 156, characters_page, KEY_3},
    {"Code", 248, code_page, KEY_4},           {"Sound", 292, sounds_page, KEY_5},
    {"Music", 344, music_page, KEY_6},         {"Tiles", 396, tiles_page, KEY_7},
    {"Roof", 448, roof_page, KEY_8},           {"Light", 496, light_page, KEY_9},
};

void banner(void) {
  ilog_hook("DRAVIK, the KAV resource editor, by the KAV project\n");
  ilog_hook("======================================================\n");
  ilog_hook("\n");
  ilog_hook("KAV Kernel version %s\n", KERNEL_VERSION);
  ilog_hook("\n");
}

void check_resource_file(void) {
  // Checked before anything is compiled, so a wrong directory stops the editor with advice on what
  // to do.
  if (!fileexists("resource.txt"))
    Panic("Resource file not found..", "Run Kestrun or choose another game directory");
  // The save goes beside the file that was loaded.
  char path[LOADFILE_MAX];
  if (loadfile("resource.txt", path)) loaded_resource_path = path;
}

void gather_files(void) {
  // Each pattern list ends with a null pointer, since no length is passed along with it.
  static const char *const vrm_patterns[] = {"*.vrm", nullptr};
  static const char *const sound_patterns[] = {"*.wav", nullptr};
  static const char *const music_patterns[] = {"*.aud", nullptr};
  static const char *const image_patterns[] = {"*.cel", "*.pcx", nullptr};
  ilog_hook("Gather resources...\n");
  ilog_hook("  VRMs\n");
  list_project_files(&vrm_files, vrm_patterns);
  ilog_hook("  Sounds\n");
  list_project_files(&sound_files, sound_patterns);
  ilog_hook("  Music\n");
  list_project_files(&music_files, music_patterns);
  ilog_hook("  Images\n");
  list_project_files(&image_files, image_patterns);
}

}  // namespace

void build_menu_bar(void) {
  gui_clear();
  add_hotkey(KEY_ESC, quit_editor);
  add_hotkey(KEY_F10, menu_screenshot);
  draw_panel(0, 0, 640, 32);
  draw_panel(0, 32, 640, 448);
  // The tabs are added before the Quit button, so that the button does not shift their widget
  // numbers.
  for (const PAGE_TAB &tab : page_tabs) add_page_tab(tab.x, 4, tab.label, tab.builder, nullptr, nullptr);
  add_push_button(594, 4, "Quit", quit_editor, nullptr, nullptr);
  for (int i = 1; i <= 9; i++) add_hotkey(page_tabs[i].hotkey, page_tabs[i].builder);
  add_hotkey(page_tabs[0].hotkey, page_tabs[0].builder);
}

// Returns 0 when the page is already open, and the builder must then draw nothing. Otherwise it
// rebuilds the bar, presses the page's tab and returns 1, and the builder adds its content. Page 3
// presses widget 3, while About, page 10, presses widget 0.
int open_page(int number) {
  if (current_page == number) return 0;
  current_page = number;
  build_menu_bar();
  press_widget(number == DRAVIK_PAGE_ABOUT ? 0 : number);
  return 1;
}

void about_page(void) {
  if (!open_page(DRAVIK_PAGE_ABOUT)) return;
  gui_text(64, 64, "KAV Resource Editor 1.4", col_red);
  gui_text(96, 96, "Portions of the code by Ada Brightwater and Tomas Lindqvist", col_black);
  gui_text(128, 256, "\"Every map is a promise that somebody walked there first.\"", col_black);
  gui_text(128, 264, "    -- Orla Venn, cartographer of the Plom meadows", col_black);
  set_colour(col_black);
}

void quit_editor(void) {
  // Does not leave by itself: the loop in editor_main sees the cleared flag and asks about saving.
  if (confirm(-1, -1, "Are you sure you want to quit?", nullptr)) gui_running = 0;
}

void menu_screenshot(void) { take_screenshot(); }

// Returns nonzero when the editor may close: nothing would change, the user declines to save, or
// the write succeeds. A failed write gives 0, which keeps the editor open.
int save_question(void) {
  if (!resource_file_would_change()) return 1;
  if (!confirm(-1, -1, "Do you want to save changes?", nullptr)) return 1;
  return write_resource_file();
}

int editor_main(int argc, char **argv) {
  plat_allegro_init();
  Panic_Shutdown_hook = Panic_Shutdown;
  edit_mode = 2;
  strcpy(resdir, "plom");
  M_init();
  // The log names are filled in before the options and dravik.ini are read, and the log is started
  // only after both.
  strcpy(log_name, "bootlog.txt");
  strcpy(prev_log_name, "bootlog.prv");
  if (argc > 1) parse_options(argc, argv);
  read_listfile("dravik.ini");
  ilog_start(log_name, prev_log_name);
  banner();
  // Pushes the banner out before the pause, so it can be read during that second.
  fflush(stdout);
  plat_sleep_seconds(1);

  party_alloc_tables();
  media_start(0);
  work_bitmap = create_bitmap(256, 256);
  if (!work_bitmap) Panic("Could not create game window", nullptr);
  ilog_hook("Console started\n");
  check_resource_file();
  gather_files();

  ilog_hook("Load Resources\n");
  pe_install_compiler();  // the scripts section compiles through it
  compile_resources("resource.txt");
  ilog_hook("Making strings dynamic..\n");
  // Must follow compile_resources, which fills the tables, and come before the pages can edit
  // their strings.
  own_resource_strings();
  VRM_Fixups();
  // Every party slot gets a name buffer of its own.
  for (int i = 0; i < MAX_PARTY; i++) partyname[i] = static_cast<char *>(M_get(PARTY_NAME_SIZE, 1));
  ilog_hook("Go..\n");
  CON_Destroy();

  gui_init(128);
  build_menu_bar();
  Set_MousePointer(0);
  about_page();
  Set_MousePointer(1);
  // A save that fails leaves the editor open with the edits.
  do {
    // Set again on each pass, because quitting cleared it; without this a failed save would skip
    // the polling loop and ask again at once.
    gui_running = 1;
    while (gui_running) gui_poll();
  } while (!save_question());

  gui_shutdown();
  printf("Thankyou for using the Resource editor.\n");
  return 0;
}
