// Handlers of the statements that put objects into pockets and take them
// out, weigh and count what a container holds, take and move quantities,
// manage the party and give objects activities or take them away. The
// pocket and quantity work goes through the world model's guarded routines,
// so no statement can close a pocket loop or leave a negative quantity.
#include <cstdint>
#include <cstring>

#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/hooks.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "orvalib/mem.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_symbols.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"

// Carries out script statements about containers, activities, the party and quantities. Handlers
// fetch their operands in compiled order, often through the shared two-object readers, and then
// hand the objects to world-model routines that do the real work. Those readers prove only that
// the operands were fetched, so a handler that needs an object to exist tests for null itself.
// Answers reach the script through a target variable, through ok for the quantity moves, or
// through a jump for the pocket tests. Script functions given by number are turned into names for
// the party routines, while activities given by name are turned into numbers.
static const char *const THIS_FILE = "pe/pe_vm/pe_ops_pockets.cpp";

// May be null, in which case op_resync_everything does nothing.
void (*hook_pe_resume_all_schedules)(void) = nullptr;

namespace {

// The jump operand is consumed in both cases. When the condition holds, execution runs on into the
// body; otherwise it continues at the offset, counted from the start of the code.
void take_jump_unless(bool condition) {
  int32_t offset = pe_read_jump();
  if (!condition) current_vm->ip = current_vm->code + offset;
}

// Reads two objects.
bool two_objects(OBJECT **a, OBJECT **b) {
  // Gives the objects in the order they stand in the bytecode. True does not mean they exist:
  // either may be null.
  OBJECT **pa = GET_OBJECT();
  PE_OPS_FETCHED_OR(pa, false);
  OBJECT **pb = GET_OBJECT();
  PE_OPS_FETCHED_OR(pb, false);
  *a = object_in(pa);
  *b = object_in(pb);
  return true;
}

// Reads two objects and a square.
bool two_objects_and_square(OBJECT **a, OBJECT **b, int32_t *x, int32_t *y) {
  // The objects come before the square in the bytecode. On false, x and y are unset and the caller
  // must return without using them.
  if (!two_objects(a, b)) return false;
  int32_t *px = GET_INT();
  PE_OPS_FETCHED_OR(px, false);
  int32_t *py = GET_INT();
  PE_OPS_FETCHED_OR(py, false);
  *x = pe_read32(px);
  *y = pe_read32(py);
  return true;
}

// --- Pockets -----------------------------------------------------------------------

void op_move_to_pocket(void) {
  OBJECT *object, *container;
  // The item comes first and the container second, as in the other pocket statements. Neither is
  // tested for null here; both go to the routine as they are.
  if (!two_objects(&object, &container)) return;
  vrm_move_to_pocket(object, container);
}

void op_transfer_to_pocket(void) {
  OBJECT *object, *container;
  if (!two_objects(&object, &container)) return;
  vrm_transfer_to_pocket(object, container);
}

void op_move_from_pocket(void) {
  OBJECT *object, *container;
  int32_t x, y;
  if (!two_objects_and_square(&object, &container, &x, &y)) return;
  // ok is not set by this statement or by the forced form below, so a script that tests ok
  // afterwards sees an older result.
  take_from_pocket(object, container, x, y);
}

void op_force_from_pocket(void) {
  OBJECT *object, *container;
  int32_t x, y;
  if (!two_objects_and_square(&object, &container, &x, &y)) return;
  force_from_pocket_to(object, container, x, y);
}

void op_spill(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  vrm_spill_contents(object_in(place));
}

void op_spill_at(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *x = GET_INT();
  PE_OPS_FETCHED(x);
  int32_t *y = GET_INT();
  PE_OPS_FETCHED(y);
  vrm_spill_contents_at(object_in(place), pe_read32(x), pe_read32(y));
}

void op_get_weight(void) {
  // The variable that takes the answer stands before the object in the bytecode, so it must be
  // fetched first. op_get_bulk, op_find_container and op_count keep the same order.
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  pe_write32(target, total_weight(object_in(place)));
}

void op_get_bulk(void) {
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  pe_write32(target, total_bulk(object_in(place)));
}

void in_pocket_test(bool sense) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  OBJECT *object = object_in(place);
  if (!object) {
    VM_bug("If_In_Pocket: Object has not been initialised!\n");
    // The jump operand must be read even after the error, or it would be run as the next
    // statement. Passing false skips the body for both forms, so a null object counts neither as
    // in a pocket nor as out of one.
    take_jump_unless(false);
    return;
  }
  // The result is reduced to true or false before it is compared, so any nonzero value counts as
  // being in a pocket.
  take_jump_unless((InPocket(object) != 0) == sense);
}

void op_if_in_pocket(void) { in_pocket_test(true); }
void op_if_not_in_pocket(void) { in_pocket_test(false); }

void op_resync_everything(void) {
  if (hook_pe_resume_all_schedules) hook_pe_resume_all_schedules();
}

void op_find_container(void) {
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  // The answer is a pointer, so it is converted to its 32-bit script form before it is written.
  pe_write32(target, pe_address(vrm_find_container(object_in(place))));
}

// --- Activities --------------------------------------------------------------------

const char *const NO_OBJECT = "Do_Activity: Object has not been initialised!\n";
// These texts are shared by the four start handlers and the check below, and are printed through
// "%s" rather than used as the format.
const char *const NO_TARGET = "Do_Activity: Target has not been initialised!\n";

void op_start_activity(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  OBJECT *object = object_in(place);
  if (!object) {
    VM_bug("%s", NO_OBJECT);
    return;
  }
  // The null third argument means the activity starts without a target; the "at" forms pass an
  // object there.
  set_activity(object, pe_read32(number), nullptr);
}

void op_start_activity_by_name(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  OBJECT *object = object_in(place);
  if (!object) {
    VM_bug("%s", NO_OBJECT);
    return;
  }
  // The name is turned into a script number only once the object is known to exist, and from there
  // on the path is the same as for the numbered form.
  set_activity(object, getnum4script(name), nullptr);
}

// The object and the target an activity starts with; both must be there.
static bool object_and_target(OBJECT **place, OBJECT **target, OBJECT **object, OBJECT **t) {
  *object = object_in(place);
  *t = object_in(target);
  // The object is tested before the target, so when both are null only the first message appears.
  if (!*object) {
    VM_bug("%s", NO_OBJECT);
    return false;
  }
  if (!*t) {
    VM_bug("%s", NO_TARGET);
    return false;
  }
  return true;
}

void op_start_activity_at(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  OBJECT *object, *t;
  // All three operands have been fetched by now, so a refused start still leaves the instruction
  // pointer at the next statement.
  if (object_and_target(place, target, &object, &t)) set_activity(object, pe_read32(number), t);
}

void op_start_activity_by_name_at(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  OBJECT *object, *t;
  if (object_and_target(place, target, &object, &t)) set_activity(object, getnum4script(name), t);
}

void op_stop_activity(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  OBJECT *object = object_in(place);
  // Checked here so that clear_activity is never called with a null object; op_resume_activity
  // guards its own call in the same way.
  if (!object) {
    VM_bug("stop_activity: Object has not been initialised!\n");
    return;
  }
  clear_activity(object);
}

void op_resume_activity(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  OBJECT *object = object_in(place);
  if (!object) {
    VM_bug("resume_activity: Object has not been initialised!\n");
    return;
  }
  vrm_resume_schedule(object);
}

// --- The party ---------------------------------------------------------------------

const char *script_name(int32_t n) {
  // Turns a script function number into its name, or null when it lies outside the table. With a
  // pefunc_count of 100, 99 is looked up and 100 gives null. An entry without a name gives null as
  // well.
  return n >= 0 && n < pefunc_count ? pefunc_table[n].name : nullptr;
}

void op_set_leader(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *first = GET_INT();
  PE_OPS_FETCHED(first);
  int32_t *second = GET_INT();
  PE_OPS_FETCHED(second);
  // The bytecode holds function numbers, but the party routine takes names. A number outside the
  // table is not reported here and arrives as null.
  vrm_choose_leader(object_in(place), script_name(pe_read32(first)), script_name(pe_read32(second)));
}

void op_set_member(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  vrm_choose_member(object_in(place), script_name(pe_read32(number)));
}

void op_add_member(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  addtoparty(object_in(place));
}

void op_del_member(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  vrm_remove_from_party(object_in(place));
}

void op_move_party_to(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  vrm_move_party_to_object(object_in(place));
}

void op_move_party_from(void) {
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  int32_t *x = GET_INT();
  PE_OPS_FETCHED(x);
  int32_t *y = GET_INT();
  PE_OPS_FETCHED(y);
  // Object, x and y are passed on in bytecode order, and ok is left alone.
  vrm_move_party_from_object(object_in(place), pe_read32(x), pe_read32(y));
}

// --- Quantities --------------------------------------------------------------------

void op_take(void) {
  // The operands are compiled as count, name, container, so the container is known only after the
  // other two have been read.
  int32_t *count = GET_INT();
  PE_OPS_FETCHED(count);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  OBJECT *container = object_in(place);
  if (!container) {
    VM_bug("Take: Object has not been initialised!\n");
    return;
  }
  // ok becomes exactly 1 or 0. When the container is null the handler has already returned, and ok
  // keeps its earlier value.
  ok = take_quantity(container, name, pe_read32(count)) ? 1 : 0;
}

void op_move(void) {
  int32_t *count = GET_INT();
  PE_OPS_FETCHED(count);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  OBJECT *from, *to;
  // Count and name come first, then the source, then the destination. Both objects are read before
  // either is tested, so the whole statement is consumed even when the source is null.
  if (!two_objects(&from, &to)) return;
  if (!from) {
    VM_bug("Move: source object has not been initialised!\n");
    return;
  }
  if (!to) {
    VM_bug("Move: destination object has not been initialised!\n");
    return;
  }
  // Reported through ok as in op_take; a null source or destination leaves ok as it was.
  ok = transfer_quantity(from, to, name, pe_read32(count)) ? 1 : 0;
}

void op_count(void) {
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  OBJECT **place = GET_OBJECT();
  PE_OPS_FETCHED(place);
  OBJECT *container = object_in(place);
  // On a null container the target variable keeps its old value; it is not set to zero.
  if (!container) {
    VM_bug("Count: Object has not been initialised!\n");
    return;
  }
  // Counting starts at the first item in the pocket, so the container is not counted even if it
  // bears the name itself.
  pe_write32(target, count_named(container->pocket, name));
}

void op_copy_schedule(void) {
  OBJECT *from, *to;
  if (!two_objects(&from, &to)) return;
  // Both ends are needed. The message prints "Null" for the one that is absent, since
  // object_best_name is called only for real objects.
  if (!from || !to) {
    CON_Bug("CopySchedule(%s -> %s)\n", from ? object_best_name(from) : "Null", to ? object_best_name(to) : "Null");
    return;
  }
  // A source without a schedule leaves the destination's own schedule in place. Copying an object
  // to itself is stopped here because memcpy must not be given overlapping memory.
  if (!from->schedule || from == to) return;
  // A block is allocated only when the destination has none; an existing one is reused and
  // overwritten.
  if (!to->schedule) to->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
  // The whole array of OB_SCHEDULES entries is copied, not just those in use, so every old entry
  // of the destination is replaced. Each object keeps its own block, and later changes to entries
  // in one do not show in the other.
  memcpy(to->schedule, from->schedule, OB_SCHEDULES * sizeof(SCHEDULE));
}

}  // namespace

// Must run before a script uses these statements, as the VM finds the handlers by opcode in this
// table. The slots do not overlap those of the other install functions.
void vm_install_pocket_handlers(void) {
  vm_dispatch[64] = op_move_to_pocket;
  vm_dispatch[65] = op_transfer_to_pocket;
  vm_dispatch[66] = op_move_from_pocket;
  vm_dispatch[67] = op_force_from_pocket;
  vm_dispatch[68] = op_spill;
  vm_dispatch[69] = op_spill_at;
  vm_dispatch[77] = op_get_weight;
  vm_dispatch[78] = op_get_bulk;
  vm_dispatch[80] = op_if_in_pocket;
  vm_dispatch[81] = op_if_not_in_pocket;
  vm_dispatch[82] = op_resync_everything;
  vm_dispatch[98] = op_start_activity;
  vm_dispatch[99] = op_start_activity_by_name;
  vm_dispatch[100] = op_start_activity_at;
  vm_dispatch[101] = op_start_activity_by_name_at;
  vm_dispatch[102] = op_stop_activity;
  vm_dispatch[103] = op_resume_activity;
  vm_dispatch[104] = op_find_container;
  vm_dispatch[105] = op_set_leader;
  vm_dispatch[106] = op_set_member;
  vm_dispatch[107] = op_add_member;
  vm_dispatch[108] = op_del_member;
  vm_dispatch[115] = op_take;
  vm_dispatch[116] = op_move;
  vm_dispatch[117] = op_count;
  vm_dispatch[118] = op_copy_schedule;
  vm_dispatch[127] = op_move_party_to;
  vm_dispatch[128] = op_move_party_from;
}
