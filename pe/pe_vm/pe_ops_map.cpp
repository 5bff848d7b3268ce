// Handlers of the statements that ask what lies on a square, test squares
// and lines of sight, find objects by kind, tag or nearness, walk the view
// window, scroll tiles, switch lights, flash lightning and wait for or
// advance time.
#include <cstdint>

#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "orvalib/strlib.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"

// Carries out script statements that look at or act on the map. A handler takes its operands from
// the running bytecode in their compiled order, since each fetch moves the VM's instruction
// pointer, and then calls the kernel or world model with the values. Results go back into a
// fetched target cell, or, for the conditional statements, into a changed instruction pointer.
// Waiting, lightning, restarting and the clock are reached through function pointers set from
// elsewhere. The install function at the end enters the handlers in the dispatch table.
static const char *const THIS_FILE = "pe/pe_vm/pe_ops_map.cpp";

// These four start out null and are tested before each call. With one unset, its statement still
// consumes its operands and otherwise does nothing.
void (*hook_pe_lightning)(int frames) = nullptr;
void (*hook_pe_restart)(void) = nullptr;
void (*hook_pe_wait)(int milliseconds) = nullptr;
void (*hook_pe_normalise_clock)(void) = nullptr;

namespace {

// A script cell holds a pointer as a 32-bit value, so the pointer is converted by pe_address
// first. The untyped parameter lets op_get_tile store a tile in a cell fetched as an object place.
void store_pointer(OBJECT **place, const void *pointer) { pe_write32(place, pe_address(pointer)); }

// The offset is read whether or not it is used, so that when the condition holds the instruction
// pointer already stands on the statement's body. The offset counts from the start of the code,
// not from the current position: with 40 and a false condition, execution goes on at code + 40.
void take_jump_unless(bool condition) {
  int32_t offset = pe_read_jump();
  if (!condition) current_vm->ip = current_vm->code + offset;
}

// An operand compiled as a plain immediate: the method byte, then the value.
int32_t plain_immediate(void) {
  // The method byte is stepped over without being looked at, so an operand compiled in another way
  // would be misread here.
  current_vm->ip++;
  int32_t n = pe_read32(current_vm->ip);
  current_vm->ip += 4;
  return n;
}

// The window includes both of its edges: with mapx 10 and mapx2 20, columns 10 and 20 both count.
// A null object is off screen.
bool on_screen(const OBJECT *o) { return o && o->x >= mapx && o->x <= mapx2 && o->y >= mapy && o->y <= mapy2; }

// The object must not be null, but it may lack stats, in which case it is passed over.
bool alive_and_thinking(const OBJECT *o) { return o->stats && o->stats->hp > 0 && o->stats->intel > 0; }

void op_lightning(void) {
  int32_t frames = plain_immediate();
  if (hook_pe_lightning) hook_pe_lightning(frames);
}

// Reads a target place and a square.
bool target_and_square(OBJECT ***target, int32_t *x, int32_t *y) {
  *target = GET_OBJECT();
  // When this helper returns false, x and y have not been written, so the caller must leave at
  // once.
  PE_OPS_FETCHED_OR(*target, false);
  int32_t *px = GET_INT();
  PE_OPS_FETCHED_OR(px, false);
  int32_t *py = GET_INT();
  PE_OPS_FETCHED_OR(py, false);
  *x = pe_read32(px);
  *y = pe_read32(py);
  return true;
}

void op_get_tile(void) {
  OBJECT **target;
  int32_t x, y;
  if (target_and_square(&target, &x, &y)) store_pointer(target, tile_at(x, y));
}

void op_get_object_below(void) {
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  store_pointer(target, vrm_get_object_below(object_in(object)));
}

void op_if_line_of_sight(void) {
  OBJECT **first = GET_OBJECT();
  PE_OPS_FETCHED(first);
  OBJECT **second = GET_OBJECT();
  PE_OPS_FETCHED(second);
  // The offset is consumed before the objects are checked, so the jump can still be taken when one
  // of them is null.
  int32_t offset = pe_read_jump();
  OBJECT *a = object_in(first), *b = object_in(second);
  bool sight = false;
  if (!a)
    VM_bug("If_line_of_sight: Object1 has not been initialised!\n");
  else if (!b)
    VM_bug("If_line_of_sight: Object2 has not been initialised!\n");
  else
    sight = vrm_line_of_sight(a->x, a->y, b->x, b->y) != 0;
  // An uninitialised object is reported and then treated as no line of sight, so the script skips
  // the body.
  if (!sight) current_vm->ip = current_vm->code + offset;
}

void op_if_solid(void) {
  int32_t *x = GET_INT();
  PE_OPS_FETCHED(x);
  int32_t *y = GET_INT();
  PE_OPS_FETCHED(y);
  take_jump_unless(square_is_solid(pe_read32(x), pe_read32(y)) != 0);
}

void op_restart(void) {
  if (hook_pe_restart) hook_pe_restart();
}

// Reads dx and dy; a negative step has 32 added, written back into its
// operand.
bool scroll_steps(int32_t *dx, int32_t *dy) {
  int32_t *px = GET_INT();
  PE_OPS_FETCHED_OR(px, false);
  int32_t *py = GET_INT();
  PE_OPS_FETCHED_OR(py, false);
  // A step of -4 becomes 28. As the sum is stored in the operand itself, a later run that reads
  // the same cell finds 28 and leaves it alone. The addition is made once, so -40 becomes -8 and
  // stays negative.
  if (pe_read32(px) < 0) pe_write32(px, pe_read32(px) + 32);
  if (pe_read32(py) < 0) pe_write32(py, pe_read32(py) + 32);
  *dx = pe_read32(px);
  *dy = pe_read32(py);
  return true;
}

void op_scroll_tile_number(void) {
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  int32_t n = pe_read32(number);
  // The number may come from a variable, so it is checked before it indexes the table: with a
  // tile_count of 10, 0 to 9 are accepted.
  if (n < 0 || n >= tile_count) {
    CON_Bug("No such tile number %d in %s\n", n, last_called_function);
    // The steps are passed over unchanged, so the next statement is read
    // where it starts.
    for (int i = 0; i < 2; i++) {
      int32_t *step = GET_INT();
      PE_OPS_FETCHED(step);
    }
    return;
  }
  int32_t dx, dy;
  if (scroll_steps(&dx, &dy)) vrm_set_tile_scroll(&tile_table[n], dx, dy);
}

void op_scroll_tile(void) {
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  int32_t dx, dy;
  // The steps are read before the name is looked up, so an unknown tile still leaves the
  // instruction pointer at the next statement.
  if (!scroll_steps(&dx, &dy)) return;
  TILE *tile = vrm_tile_named(name);
  if (!tile) {
    CON_Bug("No such tile '%s' in %s\n", name, last_called_function);
    return;
  }
  vrm_set_tile_scroll(tile, dx, dy);
}

void op_wait(void) {
  int32_t *milliseconds = GET_INT();
  PE_OPS_FETCHED(milliseconds);
  if (hook_pe_wait) hook_pe_wait(pe_read32(milliseconds));
}

void onscreen_test(bool sense) {
  // A null place does not by itself mean a failed fetch here, which is why vm_stop is tested
  // instead. With the VM still running, a null place counts as a null object.
  OBJECT **place = CHECK_OBJ();
  if (vm_stop) return;
  OBJECT *object = place ? object_in(place) : nullptr;
  // For a null object on_screen gives false, so the body of the "not onscreen" form runs and that
  // of the "onscreen" form is skipped.
  take_jump_unless(on_screen(object) == sense);
}

void op_if_onscreen(void) { onscreen_test(true); }
void op_if_not_onscreen(void) { onscreen_test(false); }

// Runs script function f once for each square whose top visible object is alive and thinking, row
// by row from the top left. Objects beneath the top one are not visited. The window bounds are
// read again as the loops go on, so a function that scrolls the view changes the walk, and an
// object that moves right or down may be met twice.
void op_for_all_onscreen(void) {
  int32_t f = plain_immediate();
  OBJECT *saved = current_object;
  for (int y = mapy; y <= mapy2; y++) {
    for (int x = mapx; x <= mapx2; x++) {
      current_object = top_visible_object_at(x, y);
      if (current_object && alive_and_thinking(current_object)) CallVMbyNumber(f);
    }
  }
  // The called functions see their object through current_object, so the caller's own value has to
  // be put back.
  current_object = saved;
}

void op_check_time(void) {
  if (hook_pe_normalise_clock) hook_pe_normalise_clock();
}

void op_find_nearest(void) {
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  store_pointer(target, vrm_find_nearest(object_in(object), name));
}

void op_find_tag(void) {
  OBJECT **target = GET_OBJECT();
  PE_OPS_FETCHED(target);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  int32_t *tag = GET_INT();
  PE_OPS_FETCHED(tag);
  store_pointer(target, vrm_find_object_with_tag(pe_read32(tag), name));
}

// The rectangle between the last light_start and the last light_end object
// of the tag takes the value.
void op_light_tag(void) {
  int32_t *tag = GET_INT();
  PE_OPS_FETCHED(tag);
  int32_t *value = GET_INT();
  PE_OPS_FETCHED(value);
  int32_t t = pe_read32(tag);
  OBJECT *start = nullptr, *end = nullptr;
  // The list is walked to its end without stopping at a match, which is what makes the last start
  // and the last end win.
  for (ML_NODE *n = MasterList; n; n = n->next) {
    OBJECT *o = n->object;
    // The name is tested for null here because stricmp needs a real string.
    if (!o || o->tag != t || !o->name) continue;
    if (stricmp(o->name, "light_start") == 0) start = o;
    if (stricmp(o->name, "light_end") == 0) end = o;
  }
  // Both corners are needed, so if either is absent a message is logged and no light changes.
  if (!start) {
    CON_Bug("Cannot find LIGHT_START object with tag %d\n", t);
    return;
  }
  if (!end) {
    CON_Bug("Cannot find LIGHT_END object with tag %d\n", t);
    return;
  }
  vrm_set_light(start->x, start->y, end->x, end->y, pe_read32(value));
}

}  // namespace

// The index is the statement's opcode, so it must agree with the bytecode. No slot here is also
// filled by the other install functions, so the order in which they run does not matter.
void vm_install_map_handlers(void) {
  vm_dispatch[50] = op_lightning;
  vm_dispatch[55] = op_get_tile;
  vm_dispatch[56] = op_get_object_below;
  vm_dispatch[74] = op_if_line_of_sight;
  vm_dispatch[76] = op_if_solid;
  vm_dispatch[89] = op_restart;
  vm_dispatch[90] = op_scroll_tile_number;
  vm_dispatch[91] = op_scroll_tile;
  vm_dispatch[112] = op_wait;
  vm_dispatch[113] = op_if_onscreen;
  vm_dispatch[114] = op_if_not_onscreen;
  vm_dispatch[119] = op_for_all_onscreen;
  vm_dispatch[120] = op_check_time;
  vm_dispatch[121] = op_find_nearest;
  vm_dispatch[122] = op_find_tag;
  vm_dispatch[123] = op_light_tag;
}
