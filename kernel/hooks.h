// Calls from the world model into modules that sit above it. The kernel links
// alone, so each such call goes through a pointer that the module owning the
// callee installs at start-up; every pointer starts null, and null means the
// neutral behaviour written beside it.
#pragma once

#include "orvalib/ilog.h"

struct OBJECT;
struct SEQUENCE;

// Where the world model's recoverable error reports go, already formatted;
// tests and tools that run without a console divert them here. Null: CON_Bug.
extern void (*hook_bug)(const char *text);
// Formats a report (at most 4095 characters) and hands it to hook_bug, or to
// CON_Bug as an argument, never as its format.
void kernel_bug(const char *format, ...) ORVA_PRINTF(1, 2);

// Character templates: the resource linker installs the lookup by name
// (getnum4character into character_table) and the test whether a pointer is
// one of the templates. Null: no templates.
extern OBJECT *(*hook_find_template)(const char *name);
extern int (*hook_is_template)(const void *pointer);

// Sequences: the resource linker installs the lookup by name
// (getnum4sequence) and by number (sequence_table; null when out of range).
// Null: no sequences.
extern SEQUENCE *(*hook_find_sequence)(const char *name);
extern SEQUENCE *(*hook_sequence)(int number);

// The address of the current map's loose-object list head, whose first
// element is the anchor object (&curmap->anchor); the map loader installs it.
// Null, a null result or a null anchor: there is no map, and new objects join
// no loose list.
extern OBJECT **(*hook_loose_list)(void);

// set_activity (object, PE function number, target): the party and activity
// module installs it. Null: a number of 0 or more becomes the activity with
// the target and the object joins ActiveList unless it is on it already.
extern void (*hook_set_activity)(OBJECT *object, int number, OBJECT *target);

// purge_references (object): the destroy module installs it. Called while the
// object is still in MasterList, after its own sub-records were freed; it must
// not read the object's sub-records. Null: nothing is purged.
extern void (*hook_purge_references)(OBJECT *object);

// Square tests for turning a large object: the movement module installs
// first_solid_object_at and tile_is_solid. The turn asks about squares next
// to the object without testing the map bounds, so both must answer for any
// square (a square off the map should count as a solid tile). Null: nothing
// is solid.
extern OBJECT *(*hook_first_solid_object_at)(int x, int y);
extern int (*hook_tile_is_solid)(int x, int y);

// progress_dots (count; 0 = one more item): the device module installs it.
// Null: no dots are printed.
extern void (*hook_progress_dots)(int count);

// The PE compiler that the resource file's scripts section drives: init;
// for each file openfile, pass1 (the number of functions it declares),
// closefile; for each file openfile, pass2 (one record per function),
// closefile; term. The PE module installs all six. Null hook_pe_init: no PE
// compiler is linked; the scripts section lists its files and compiles no
// function, so the resource compiler then stops with "No scripts".
struct PECOMPILED;
extern void (*hook_pe_init)(void);
extern void (*hook_pe_openfile)(const char *name);
extern int (*hook_pe_pass1)(void);
extern void (*hook_pe_pass2)(PECOMPILED *out);
extern void (*hook_pe_closefile)(void);
extern void (*hook_pe_term)(void);

// The script library's current error message and error line, shown when a
// VRM image's size word disagrees with its file. The script library installs
// them. Null: a plain message of the resource linker is shown instead.
extern const char *(*hook_script_error_message)(void);
extern const char *(*hook_script_error_line)(void);

// Runs a PE function by number (the "splash" of the water rule, the map's
// object init functions); the PE virtual machine installs it. Null: nothing
// runs.
extern void (*hook_call_pe)(int number);

// DestroyObject (object): the destroy module installs it. Null: the object
// is taken out of the map's loose-object list, its pockets are freed and it
// is freed with LL_Kill.
extern void (*hook_destroy_object)(OBJECT *object);

// The pockets module's MoveToPocket (object, container), TakeObject (x, y,
// container) and locate_container (object). Null: the movement module's
// plain forms, which put the object at the head of the pocket straight from
// its square and search the squares' pocket trees.
extern void (*hook_move_to_pocket)(OBJECT *object, OBJECT *container);
extern void (*hook_take_object)(int x, int y, OBJECT *container);
extern OBJECT *(*hook_locate_container)(OBJECT *object);

// ResumeSchedule (object): the turn loop installs it; a living member that
// leaves the party goes back to the activity of its schedule. Null: the
// object keeps the activity it has.
extern void (*hook_resume_schedule)(OBJECT *object);

// pe_forget_object (object): the PE side installs it; it clears every PE
// global and local object variable that points at the object (calling
// purge_references_in for each global). Called by purge_references outside
// the editor, before the object's memory is freed. Null: no PE variables.
extern void (*hook_pe_forget_object)(OBJECT *object);

// The game keyboard's key wait (wait_key_ascii): set while the keyboard is
// installed. Null: the reports that end the program wait for a key on
// standard input, and only when it is a terminal.
extern int (*hook_wait_key_ascii)(void);
// The key wait of a report that ends the program (compile errors).
void kernel_wait_key(void);
