// The Code, Sound and Music pages: one name-and-file design over the VRM
// script, sound effect and music tables. Nothing is loaded or played.
#include <allegro.h>

#include <algorithm>

#include "editor/editor.h"
#include "editor/filelist.h"
#include "editor/gui/igui.h"
#include "editor/page_parts.h"
#include "editor/pages.h"
#include "kernel/options.h"
#include "kernel/resource.h"

// Entry 0 is selected at first. It is also the entry that name_file_delete refuses to remove and
// the one it selects after deleting another.
int selected_vrm_entry = 0, selected_sound_entry = 0, selected_song_entry = 0;

namespace {

// The toggle works on an int while the table keeps a byte, so the flag is copied here by
// redraw_sounds and written back by toggle_nodrift.
int nodrift_copy;
int nodrift_toggle = -1;

// Declared ahead because the designs below take the addresses of these functions, while their
// bodies need the designs.
void pick_vrm(void);
void delete_vrm(void);
void name_vrm(void);
void choose_vrm_file(void);
void pick_sound(void);
void delete_sound(void);
void name_sound(void);
void choose_sound_file(void);
void pick_song(void);
void delete_song(void);
void name_song(void);
void choose_song_file(void);

// Filled by position, so the order must match NAME_FILE_PAGE. The capacity is worked out on each
// call and is 0 without a table; otherwise it is the larger of limit and count, so a limit of 100
// with 120 functions loaded gives 120. The name and file functions return the address of the
// pointer, which lets the shared code replace the text. The null entries at the end are hooks this
// page does without.
const NAME_FILE_PAGE code_design = {
    4,
    " Add New Function  ",
    " Pick a Function   ",
    " Delete a function ",
    "VRM Function name:",
    "VRM filename:",
    "Enter the new description of the VRM function",
    "Choose a VRM file:",
    "Choose a function:",
    "Cannot create a new VRM function.",
    "Increase the value of MAX_VRMS in MARVOLIN.INI",
    "This function is special and cannot be deleted.",
    "You can still change it to something else though..",
    "Really delete this function?",
    &vrm_files,
    &selected_vrm_entry,
    &vrm_count,
    [] { return vrm_table ? std::max(MAX_VRMS, vrm_count) : 0; },
    [](int i) { return &vrm_table[i].name; },
    [](int i) { return &vrm_table[i].file; },
    add_vrm_function,
    pick_vrm,
    delete_vrm,
    name_vrm,
    choose_vrm_file,
    redraw_code,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Differs from the code page in one hook, which runs when a sound is deleted. It clears nodrift,
// because name_file_add does not set it and a new sound in that slot would otherwise inherit it.
const NAME_FILE_PAGE sound_design = {
    5,
    " Add New Sound     ",
    " Pick a Sound      ",
    " Delete a Sound    ",
    "Sound effect name:",
    "Sound filename:",
    "Enter the new description of the sound effect",
    "Choose a WAV file:",
    "Choose a sound effect:",
    "Cannot create a new Sound effect.",
    "Increase the value of MAX_WAVS in MARVOLIN.INI",
    "This entry is special and cannot be deleted.",
    "You can still change it to something else though..",
    "Really delete this sound effect?",
    &sound_files,
    &selected_sound_entry,
    &sound_count,
    [] { return sound_table ? std::max(MAX_WAVS, sound_count) : 0; },
    [](int i) { return &sound_table[i].name; },
    [](int i) { return &sound_table[i].file; },
    add_sound,
    pick_sound,
    delete_sound,
    name_sound,
    choose_sound_file,
    redraw_sounds,
    nullptr,
    nullptr,
    [](int i) { sound_table[i].nodrift = 0; },
    nullptr,
};

// As with nodrift for sounds, the loop flag is cleared when a song is deleted, so the next song to
// use the slot starts with 0.
const NAME_FILE_PAGE music_design = {
    6,
    " Add New Song      ",
    " Pick a Song       ",
    " Delete a Song     ",
    "Music file name:",
    "Music filename:",
    "Enter the new description of the music",
    "Choose a music file:",
    "Choose a song:              ",
    "Cannot create a new music file.",
    "Increase the value of MAX_MODS in MARVOLIN.INI",
    "This entry is special and cannot be deleted.",
    "You can still change it to something else though..",
    "Really delete this song?",
    &music_files,
    &selected_song_entry,
    &song_count,
    [] { return song_table ? std::max(MAX_MODS, song_count) : 0; },
    [](int i) { return &song_table[i].name; },
    [](int i) { return &song_table[i].file; },
    add_song,
    pick_song,
    delete_song,
    name_song,
    choose_song_file,
    redraw_music,
    nullptr,
    nullptr,
    [](int i) { song_table[i].loop = 0; },
    nullptr,
};

// Actions take no arguments, so each of these binds one shared operation to one design.
void pick_vrm(void) { name_file_pick(code_design); }
void delete_vrm(void) { name_file_delete(code_design); }
void name_vrm(void) { name_file_rename(code_design); }
void choose_vrm_file(void) { name_file_choose(code_design); }
void pick_sound(void) { name_file_pick(sound_design); }
void delete_sound(void) { name_file_delete(sound_design); }
void name_sound(void) { name_file_rename(sound_design); }
void choose_sound_file(void) { name_file_choose(sound_design); }
void pick_song(void) { name_file_pick(music_design); }
void delete_song(void) { name_file_delete(music_design); }
void name_song(void) { name_file_rename(music_design); }
void choose_song_file(void) { name_file_choose(music_design); }

// Gives null unless the selected entry has both a name and a file, the same test the captions use.
// The capacity is checked first: it is 0 when there is no sound table, so the table is not touched
// then.
SOUND *selected_sound(void) {
  if (selected_sound_entry < 0 || selected_sound_entry >= sound_design.capacity()) return nullptr;
  SOUND *s = &sound_table[selected_sound_entry];
  return s->name && s->file ? s : nullptr;
}

}  // namespace

// When open_page declines, nothing is added. Otherwise the widgets come first, since the redraw
// sets their texts by number.
void code_page(void) {
  if (!open_page(4)) return;
  name_file_widgets(code_design);
  redraw_code();
}

void sounds_page(void) {
  if (!open_page(5)) return;
  name_file_widgets(sound_design);
  // Must exist before redraw_sounds, which draws it by its number.
  nodrift_toggle = add_toggle(320, 176, "Plays at random pitch", toggle_nodrift, nullptr, nullptr, &nodrift_copy);
  set_widget_alt_text(nodrift_toggle, "Plays at fixed pitch ");
  add_hotkey(KEY_I, toggle_nodrift);
  redraw_sounds();
}

void music_page(void) {
  if (!open_page(6)) return;
  name_file_widgets(music_design);
  redraw_music();
}

void redraw_code(void) { name_file_captions(code_design); }
void redraw_music(void) { name_file_captions(music_design); }

// Without a usable sound, the copy and the button stay as they are and just the captions are
// emptied.
void redraw_sounds(void) {
  name_file_captions(sound_design);
  if (SOUND *s = selected_sound()) {
    nodrift_copy = s->nodrift ? 1 : 0;
    draw_button(nodrift_toggle);
  }
}

void add_vrm_function(void) { name_file_add(code_design); }
void add_sound(void) { name_file_add(sound_design); }
void add_song(void) { name_file_add(music_design); }

void toggle_nodrift(void) {
  redraw_sounds();
  if (SOUND *s = selected_sound()) {
    nodrift_copy = !nodrift_copy;
    s->nodrift = static_cast<uint8_t>(nodrift_copy);
  }
  wait_mouse_release();
}
