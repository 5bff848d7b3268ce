// The statement handlers outside control flow, by family, and the routines
// of the game runtime that some of them need. The game installs those at
// start-up; each starts null, and null means the neutral behaviour beside it.
#pragma once

struct OBJECT;

// Put each family's handlers into vm_dispatch; InitVM calls them.
void vm_install_object_handlers(void);
void vm_install_pocket_handlers(void);
void vm_install_flag_handlers(void);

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

// Shared by the handler files: after a fetch that gave nothing, return at
// once when the fetch ended the VM, otherwise end it here.
#define PE_OPS_FETCHED(place)                    \
  if (!(place)) {                                \
    if (!vm_stop) VM_fault(THIS_FILE, __LINE__); \
    return;                                      \
  }
