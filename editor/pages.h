// The editing pages of the tabs (their builders are in editor.h): the
// state each keeps and the actions its widgets and hotkeys call.
#pragma once

struct SPRITE;
struct SEQUENCE;

// ---- page_sprites ----
extern int current_sprite;
void add_sprite(void);
void pick_sprite(void);
void delete_sprite(void);
void name_sprite(void);
void choose_sprite_file(void);
void redraw_sprite(void);
// The picker of a sprite: "-" and every named sprite. Returns 0 when the
// user cancelled, else 1 with the sprite chosen (null for "-").
int choose_sprite(const char *current, SPRITE **chosen);
// The first named sequence that shows the sprite (as a frame or overlay).
SEQUENCE *sequence_using_sprite(const SPRITE *sprite);

// ---- page_sequences ----
extern int current_sequence;
extern int current_frame;
void add_sequence(void);
void pick_sequence(void);
void delete_sequence(void);
void name_sequence(void);
void add_frame(void);
void delete_frame(void);
void edit_frame(void);
void prev_frame(void);
void next_frame(void);
void goto_frame(void);
void toggle_pingpong(void);
void toggle_loop(void);
void toggle_stepped(void);
void toggle_random(void);
void input_x_offset(void);
void input_y_offset(void);
void input_speed(void);
void choose_overlay(void);
void choose_link(void);
void redraw_sequence(void);
// The picker of a sequence, as choose_sprite.
int choose_sequence(const char *current, SEQUENCE **chosen);

// ---- page_tiles ----
extern int selected_tile_entry, first_shown_tile;
extern int selected_rooftile_entry, first_shown_rooftile;
extern int selected_lightmap_entry, first_shown_lightmap;
void add_tile_entry(void);
void delete_tile_entry(void);
void name_tile(void);
void describe_tile(void);
void choose_tile_sequence(void);
void redraw_tiles(void);
void add_roof_entry(void);
void delete_roof_entry(void);
void choose_roof_file(void);
void redraw_roof(void);
void add_lightmap_entry(void);
void delete_lightmap_entry(void);
void choose_lightmap_file(void);
void redraw_light(void);

// ---- page_code ----
extern int selected_vrm_entry, selected_sound_entry, selected_song_entry;
void add_vrm_function(void);
void add_sound(void);
void add_song(void);
void toggle_nodrift(void);
void redraw_code(void);
void redraw_sounds(void);
void redraw_music(void);
