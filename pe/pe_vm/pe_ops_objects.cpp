// Handlers of the statements that create, destroy, change, animate, draw and
// move single objects, and of the two walks that run a function for each
// object of a pocket tree or of a list.
#include <cstdint>
#include <cstring>

#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_symbols.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"

// Carries out script statements that act on single objects, from creating and changing them to
// moving and animating them. A handler fetches pointers to its operand cells, reads the object or
// number out of them, and leaves the work to kernel and world-model routines or to hooks. Template
// numbers are checked through template_name before they are used to create, change or replace an
// object. The two walks call back into the VM, passing each object in the shared current_object
// and restoring it afterwards. Other outcomes reach the script through its target variable, ok or
// pe_err.
static const char *const THIS_FILE = "pe/pe_vm/pe_ops_objects.cpp";

// The result becomes pe_err in move_towards; with no hook set, pe_err stays at -1.
int (*hook_pe_pathfinder)(OBJECT *object, OBJECT *target, int eight_way) = nullptr;
// op_wait_for_animation calls this over and over until the object's sdir is zero, and does not
// wait at all when it is null.
int (*hook_pe_redraw_map)(void) = nullptr;
void (*hook_pe_show_object)(OBJECT *object, int x, int y) = nullptr;

namespace {

void store_object(OBJECT **place, OBJECT *object) { pe_write32(place, pe_address(object)); }

// Doubles as the validity test for template numbers: null means outside the table or an entry
// without a name. With a character_count of 5, numbers 0 to 4 are looked up and -1 or 5 give null.
const char *template_name(int32_t n) {
  return n >= 0 && n < character_count ? character_table[n].name : nullptr;
}

// Used for messages, so it returns printable text even for a bad number or an unnamed function.
const char *function_name(int32_t n) {
  return n >= 0 && n < pefunc_count && pefunc_table[n].name ? pefunc_table[n].name : "<null>";
}

// The walks' function operand: the method byte, then the number.
int32_t plain_immediate(void) {
  current_vm->ip++;
  int32_t n = pe_read32(current_vm->ip);
  current_vm->ip += 4;
  return n;
}

// --- Walks -------------------------------------------------------------------------

void op_search_inside(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  // Read before the object is checked, because the message names the function and because the
  // instruction pointer must pass this operand even when the walk does not take place.
  int32_t f = plain_immediate();
  OBJECT *x = object_in(place);
  if (!x) {
    VM_bug("Search_inside Obj calling %s: Obj not initialised!\n", function_name(f));
    return;
  }
  // A walk may itself run inside a function called by another walk, so the outer object is kept
  // and put back at the end.
  OBJECT *saved = current_object;
  // The link is read after the call: an item moved away leads the walk on.
  for (OBJECT *y = x->pocket; y; y = y->next) {
    // An object whose IS_ON flag is cleared, as op_destroy does, is skipped together with its
    // contents.
    if (!(y->flags & IS_ON)) continue;
    current_object = y;
    CallVMbyNumber(f);
    // The item is handled before its contents, and its pocket is read after the call, so whatever
    // the function put in or took out is taken into account.
    if (y->pocket) VM_call_tree(y->pocket, f);
  }
  current_object = saved;
}

// The walk begins with the given object itself and follows the next links to the end of the list.
// Unlike op_search_inside, it does not look at IS_ON and does not go into pockets.
void op_list_after(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t f = plain_immediate();
  OBJECT *x = object_in(place);
  if (!x) {
    VM_bug("List_After Obj calling %s: Obj not initialised!\n", function_name(f));
    return;
  }
  OBJECT *saved = current_object;
  for (OBJECT *y = x; y; y = y->next) {
    current_object = y;
    // The next link is read after this call, so a function that moves its object to another list
    // sends the walk along that list.
    CallVMbyNumber(f);
  }
  current_object = saved;
}

// --- Creating, destroying, changing ------------------------------------------------

OBJECT *create(int32_t n) {
  // Callers must have checked n with template_name, because its result goes straight to OB_Init.
  OBJECT *object = OB_Alloc();
  OB_Init(object, template_name(n));
  SetDirection(object, DIR_DOWN);
  // The new object is put in syspocket, if there is one, before it is populated; the script moves
  // it to its place later.
  if (syspocket) move_to_pocket(object, syspocket);
  populate_object(object);
  return object;
}

void op_create(void) {
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  int32_t *n = GET_INT();
  PE_OPS_FETCHED(n);
  // Checked before anything is allocated, so a bad number leaves the target variable as it was.
  if (!template_name(pe_read32(n))) {
    VM_bug("Create obj = %d : Could not find character number %d\n", pe_read32(n), pe_read32(n));
    return;
  }
  store_object(target, create(pe_read32(n)));
}

void op_create_by_name(void) {
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  int n = getnum4character(name);
  // The number found for the name goes through the same range test as one given directly, so a
  // name without a usable template ends here.
  if (!template_name(n)) {
    VM_bug("Create obj = %s : Could not find character '%s'\n", name, name);
    return;
  }
  store_object(target, create(n));
}

// The object is not freed here. Its IS_ON flag is cleared, pending_destroy is raised, and the
// script's variable is set to null; other variables that point to the object keep their value.
void op_destroy(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  OBJECT *object = object_in(place);
  // The first test keeps a null variable from matching a null player. On refusal the script's
  // variable still holds the player.
  if (object && object == player) {
    VM_bug("Attempted to destroy the player!\n");
    return;
  }
  if (object) {
    object->flags &= ~IS_ON;
    pending_destroy = 1;
  }
  store_object(place, nullptr);
}

// Only logs that a change was asked for on a null object. Number 0 is shown as <null>, just like a
// number without a template name.
void change_null(int32_t n) {
  const char *name = template_name(n);
  if (n == 0 || !name)
    CON_Bug("ChangeObject <null> <null>\n");
  else
    CON_Bug("ChangeObject <null> %s\n", name);
}

void op_change(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *n = GET_INT();
  PE_OPS_FETCHED(n);
  OBJECT *object = object_in(place);
  if (!object) {
    change_null(pe_read32(n));
    return;
  }
  // A number from a variable may lie outside the table.
  if (!template_name(pe_read32(n))) {
    VM_bug("Change obj %d : Could not find character number %d\n", pe_read32(n), pe_read32(n));
    return;
  }
  vrm_change_object(object, template_name(pe_read32(n)));
}

void op_change_by_name(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  int n = getnum4character(name);
  // The name is checked before the object, so when both are bad only the name is reported;
  // op_change checks them the other way round.
  if (!template_name(n)) {
    VM_bug("Change obj %s : Could not find character '%s'\n", name, name);
    return;
  }
  OBJECT *object = object_in(place);
  if (!object) {
    change_null(n);
    return;
  }
  vrm_change_object(object, template_name(n));
}

void op_replace(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *n = GET_INT();
  PE_OPS_FETCHED(n);
  OBJECT *object = object_in(place);
  // A null object is passed over without a message, unlike in op_change.
  if (!object) return;
  if (!template_name(pe_read32(n))) {
    VM_bug("Replace obj %d : Could not find character number %d\n", pe_read32(n), pe_read32(n));
    return;
  }
  vrm_replace_object(object, template_name(pe_read32(n)));
}

void op_replace_by_name(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  int n = getnum4character(name);
  if (!template_name(n)) {
    VM_bug("Replace obj %s : Could not find character '%s'\n", name, name);
    return;
  }
  OBJECT *object = object_in(place);
  vrm_replace_object(object, template_name(n));
}

// --- Moving, turning, animating ----------------------------------------------------

// Reads an object and two integers.
bool object_and_square(OBJECT **object, int32_t *x, int32_t *y) {
  // True means only that all three operands were fetched. The object itself may still be null, and
  // the callers pass it on or test it as they need.
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED_OR(place, false);
  int32_t *px = GET_INT();
  PE_OPS_FETCHED_OR(px, false);
  int32_t *py = GET_INT();
  PE_OPS_FETCHED_OR(py, false);
  *object = object_in(place);
  *x = pe_read32(px);
  *y = pe_read32(py);
  return true;
}

void op_move_object(void) {
  OBJECT *object;
  int32_t x, y;
  if (!object_and_square(&object, &x, &y)) return;
  // The script learns the outcome through ok. op_transfer_object, which goes to move_object
  // directly, leaves ok alone.
  ok = vrm_move_object(object, x, y);
}

// Reads the target object variable and a square, and stores there what the
// lookup finds on the square.
void object_on_square(OBJECT *(*lookup)(int x, int y)) {
  // The variable is fetched first because it comes first in the bytecode, but it is written only
  // after the square is known and the lookup is done.
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *px = GET_INT();
  PE_OPS_FETCHED(px);
  int32_t *py = GET_INT();
  PE_OPS_FETCHED(py);
  store_object(place, lookup(pe_read32(px), pe_read32(py)));
}

void op_get_object(void) { object_on_square(top_visible_object_at); }
void op_get_solid_object(void) { object_on_square(top_solid_object_at); }
void op_get_first_object(void) { object_on_square(first_object_at); }

void op_transfer_object(void) {
  OBJECT *object;
  int32_t x, y;
  if (!object_and_square(&object, &x, &y)) return;
  move_object(object, x, y);
}

void op_show_object(void) {
  OBJECT *object;
  int32_t x, y;
  if (!object_and_square(&object, &x, &y)) return;
  if (object && hook_pe_show_object) hook_pe_show_object(object, x, y);
}

void op_set_sequence(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *n = GET_INT();
  PE_OPS_FETCHED(n);
  int32_t v = pe_read32(n);
  // A number outside the table is not reported; SetSequence is given a null name instead. With a
  // sequence_count of 8, number 7 is looked up and 8 gives null.
  SetSequence(object_in(place), v >= 0 && v < sequence_count ? sequence_table[v].name : nullptr);
}

void op_set_sequence_by_name(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  SetSequence(object_in(place), name);
}

void op_set_direction(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *direction = GET_INT();
  PE_OPS_FETCHED(direction);
  SetDirection(object_in(place), pe_read32(direction));
}

void op_move_to_top(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  raise_to_top(object_in(place));
}

void op_move_to_bottom(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  drop_to_floor(object_in(place));
}

void op_check_hurt(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  CheckHurt(object_in(place));
}

// Gives the message in move_towards something to print for either object when it is null.
const char *name_or_null(const OBJECT *object) { return object ? object_best_name(object) : "Null"; }

void move_towards(int eight_way) {
  // Set before any operand is read, so a failed fetch, a null object or an unset hook all leave -1
  // behind.
  pe_err = -1;
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  OBJECT *o = object_in(object), *t = object_in(target);
  if (!o || !t) {
    CON_Bug("FindPath (%s,%s)\n", name_or_null(o), name_or_null(t));
    return;
  }
  if (hook_pe_pathfinder) pe_err = hook_pe_pathfinder(o, t, eight_way);
}

void op_move_towards(void) { move_towards(1); }
void op_move_towards4(void) { move_towards(0); }

// Bits of the form's flags. They are tested together as the mask 6, so flags of 5 match through
// the 4 bit.
constexpr uint8_t SEQUENCE_LOOPS = 2, SEQUENCE_STEPS = 4;

void op_wait_for_animation(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  OBJECT *object = object_in(place);
  // The loop below does nothing but call the redraw hook, so without one a nonzero sdir would
  // never change and the loop would not end.
  if (!object || !hook_pe_redraw_map) return;
  // A sequence with either bit set is not waited for, and neither is an object in a pocket. An
  // object without a form passes this test.
  if (object->form && (object->form->flags & (SEQUENCE_LOOPS | SEQUENCE_STEPS))) return;
  if (InPocket(object)) return;
  while (object->sdir) hook_pe_redraw_map();
}

}  // namespace

// Slots are opcodes, so a handler can be renamed freely, but its number must stay in step with the
// bytecode.
void vm_install_object_handlers(void) {
  vm_dispatch[19] = op_search_inside;
  vm_dispatch[20] = op_list_after;
  vm_dispatch[24] = op_create;
  vm_dispatch[25] = op_create_by_name;
  vm_dispatch[26] = op_destroy;
  vm_dispatch[41] = op_move_object;
  vm_dispatch[42] = op_transfer_object;
  vm_dispatch[43] = op_show_object;
  vm_dispatch[48] = op_set_sequence;
  vm_dispatch[49] = op_set_sequence_by_name;
  vm_dispatch[52] = op_get_object;
  vm_dispatch[53] = op_get_solid_object;
  vm_dispatch[54] = op_get_first_object;
  vm_dispatch[57] = op_change;
  vm_dispatch[58] = op_change_by_name;
  vm_dispatch[59] = op_replace;
  vm_dispatch[60] = op_replace_by_name;
  vm_dispatch[61] = op_set_direction;
  vm_dispatch[72] = op_move_to_top;
  vm_dispatch[73] = op_move_to_bottom;
  vm_dispatch[75] = op_check_hurt;
  vm_dispatch[109] = op_move_towards;
  vm_dispatch[110] = op_move_towards4;
  vm_dispatch[111] = op_wait_for_animation;
}
