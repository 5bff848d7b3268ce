// The option variables that the command line and the option list files set.
#pragma once

extern char mapfile[64];      // first byte 0xFF = not given
extern char loadingpic[36];   // first byte 0xFF = none
extern int loadingpic_console_x, loadingpic_console_y, loadingpic_console_h;
extern int console_x, console_y, console_w, console_h;
extern signed char VideoMode;  // -1 = ask the user
extern unsigned char gamefile_read, probe_ivo, nosound, notimer, debugvrm, debugvm;
extern unsigned char lighting_on, blanking_on, skipunknowns, reset_stats, reset_funcs;
extern unsigned char censorware, show_imap;
extern int imap_x, imap_y;
extern int map_width, map_height;
extern int view_w, view_h;
extern int driftlevel;
extern int destroy_hp;
extern int MAX_SPRITES, MAX_SEQUENCES, MAX_VRMS, MAX_CHARACTERS, MAX_TILES, MAX_WAVS, MAX_MODS,
    MAX_PE_FILES;
extern int start_minute, start_hour, start_day, start_month, start_year;
extern int minutes_per_hour, hours_per_day, days_per_week, days_per_month, months_per_year;

#define MAX_ROOFTILES 256
#define MAX_LIGHTMAPS 256

// 0 in the engine, 2 in the editor (kept with the resource compiler later).
extern int edit_mode;

void parse_options(int argc, char **argv);
void read_listfile(const char *name);
// Forgets the list files being read, after a stop inside one that did not
// end the program (the fuzz target jumps back out of them).
void forget_listfiles(void);
int find_option(int argc, char **argv, const char *name);
int option_present(int argc, char **argv, const char *name);

// Derived once from view_w and view_h after all options are read.
extern int view_half_w, view_half_h, view_pixels_w, view_pixels_h;
void derive_view_sizes(void);
