// The statement handlers outside control flow, by family, and the routines
// of the game runtime that some of them need. The game installs those at
// start-up; each starts null, and null means the neutral behaviour beside it.
#pragma once

struct OBJECT;

// Put each family's handlers into vm_dispatch; InitVM calls them.
void vm_install_object_handlers(void);
void vm_install_pocket_handlers(void);
void vm_install_flag_handlers(void);
void vm_install_text_handlers(void);
void vm_install_light_handlers(void);

// pathfinder (object, target, 1 eight directions / 0 four): one step towards
// the target; its result goes into `err`. Null: no step, result -1.
extern int (*hook_pe_pathfinder)(OBJECT *object, OBJECT *target, int eight_way);
// RedrawMap: redraw, show, poll one key. Null: wait_for_animation returns at
// once.
extern int (*hook_pe_redraw_map)(void);
// ResumeAllSchedules. Null: nothing resumes.
extern void (*hook_pe_resume_all_schedules)(void);
// Draws the first frame of the object's current sequence on the swap screen
// with its top left corner at pixel x, y. Null: nothing is drawn.
extern void (*hook_pe_show_object)(OBJECT *object, int x, int y);

// The console print statements' state: the pen of printxy, and the mode set
// by BUG (non-zero: every print is also copied to the boot log).
extern int print_x, print_y;
extern int bug_mode;
// Where the console print statements send their text and line ends; they
// start as the console's (CON_Printf "%s", CON_Scroll). A host without a
// console may collect the text instead.
extern void (*pe_print_text)(const char *text);
extern void (*pe_print_newline)(void);

// InputNumber with the starting value: the number typed (ENTER) or 0 (ESC).
// Null: the variable keeps its value.
extern int (*hook_pe_input_number)(int initial);
// ConfirmYN (question): 1 yes, 0 no. Null: the answer is no.
extern int (*hook_pe_confirm)(const char *question);
// WaitForKeyFlush: the scancode of the key. Null: `key` keeps its value.
extern int (*hook_pe_wait_key)(void);
// The conversation from the page ("start" when none is named). Null: no
// conversation.
extern void (*hook_pe_talk_to)(const char *file, const char *page);
// Sound and the screen fades. Null: nothing is played or faded.
extern void (*hook_pe_play_music)(const char *name);
extern void (*hook_pe_play_sound)(const char *name);
extern void (*hook_pe_object_sound)(const char *name, OBJECT *object);
extern void (*hook_pe_fade_out)(void);
extern void (*hook_pe_fade_in)(void);
// SetDarkness with the level held to 0..255. Null: the darkness stays.
extern void (*hook_pe_set_darkness)(int level);

// Shared by the handler files: after a fetch that gave nothing, return at
// once when the fetch ended the VM, otherwise end it here.
#define PE_OPS_FETCHED_OR(place, result)         \
  if (!(place)) {                                \
    if (!vm_stop) VM_fault(THIS_FILE, __LINE__); \
    return result;                               \
  }
#define PE_OPS_FETCHED(place) PE_OPS_FETCHED_OR(place, )

// The map-query, lighting and time statements.
void vm_install_map_handlers(void);
// The lightning counter of the redraw. Null: no flash.
extern void (*hook_pe_lightning)(int frames);
// RestartGame. Null: nothing restarts.
extern void (*hook_pe_restart)(void);
// waitfor (milliseconds), which feeds the music meanwhile. Null: no pause.
extern void (*hook_pe_wait)(int milliseconds);
// NormaliseClock. Null: the clock stays as it is.
extern void (*hook_pe_normalise_clock)(void);
