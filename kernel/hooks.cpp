/*
 * Gives the hook pointers their storage and supplies the two calls that choose a fallback
 * themselves. kernel_bug and kernel_wait_key test their pointer at each call, so installing or
 * removing a hook takes effect with the next one. The other pointers are only defined here, and
 * whoever calls through them has to test for null first.
 */
#include "kernel/hooks.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/console.h"
#include "platform/platform.h"

void (*hook_bug)(const char *text) = nullptr;
OBJECT *(*hook_find_template)(const char *name) = nullptr;
int (*hook_is_template)(const void *pointer) = nullptr;
SEQUENCE *(*hook_find_sequence)(const char *name) = nullptr;
SEQUENCE *(*hook_sequence)(int number) = nullptr;
OBJECT **(*hook_loose_list)(void) = nullptr;
void (*hook_set_activity)(OBJECT *object, int number, OBJECT *target) = nullptr;
void (*hook_purge_references)(OBJECT *object) = nullptr;
OBJECT *(*hook_first_solid_object_at)(int x, int y) = nullptr;
int (*hook_tile_is_solid)(int x, int y) = nullptr;

void kernel_bug(const char *format, ...) {
  // A longer report is cut, not overrun. The buffer lives only for this call, so a hook that wants
  // to keep the text must copy it.
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (hook_bug)
    hook_bug(text);
  else
    CON_Bug("%s", text);
}

void (*hook_progress_dots)(int count) = nullptr;
void (*hook_pe_init)(void) = nullptr;
void (*hook_pe_openfile)(const char *name) = nullptr;
int (*hook_pe_pass1)(void) = nullptr;
void (*hook_pe_pass2)(PECOMPILED *out) = nullptr;
void (*hook_pe_closefile)(void) = nullptr;
void (*hook_pe_term)(void) = nullptr;
const char *(*hook_script_error_message)(void) = nullptr;
const char *(*hook_script_error_line)(void) = nullptr;
void (*hook_call_pe)(int number) = nullptr;
void (*hook_destroy_object)(OBJECT *object) = nullptr;
void (*hook_move_to_pocket)(OBJECT *object, OBJECT *container) = nullptr;
void (*hook_take_object)(int x, int y, OBJECT *container) = nullptr;
OBJECT *(*hook_locate_container)(OBJECT *object) = nullptr;
void (*hook_resume_schedule)(OBJECT *object) = nullptr;
void (*hook_pe_forget_object)(OBJECT *object) = nullptr;

int (*hook_wait_key_ascii)(void) = nullptr;

void kernel_wait_key(void) {
  // The key itself is dropped; callers learn only that the wait is over.
  if (hook_wait_key_ascii)
    hook_wait_key_ascii();
  else
    plat_getch();
}
