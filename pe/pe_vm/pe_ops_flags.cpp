// Handlers of the flag statements (object, tile, NPC, personal, named and
// local flags) and of the statements that fill variables with a random
// number, an object's name or a function's name.
#include <cstdint>
#include <cstdlib>

#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"

// Connects the flag statements to the game's flag functions, and fills variables with random
// numbers and names. Handlers fetch all their operands in encoded order before they act, so a
// failed fetch ends the VM with nothing changed. The test statements come in pairs that share one
// function and differ in a sense argument, and they finish by reading the jump operand. The
// installer enters the handlers into vm_dispatch.
static const char *const THIS_FILE = "pe/pe_vm/pe_ops_flags.cpp";

namespace {


// --- Handlers ----------------------------------------------------------------------

void take_jump_unless(bool condition) {
  // Read whatever the condition is, because ip has to move past the operand before the body can
  // run.
  int32_t offset = pe_read_jump();
  if (!condition) current_vm->ip = current_vm->code + offset;
}

// Object flag tests: a missing object is no failure.
void object_flag_test(bool sense) {
  OBJECT **place = CHECK_OBJ();
  // A null place is allowed here, so only vm_stop can tell that the fetch ended the VM.
  if (vm_stop) return;
  int32_t *code = GET_INT();
  PE_OPS_FETCHED(code);
  OBJECT *object = place ? object_in(place) : nullptr;
  if (!object) {
    // A missing object counts as having the flag clear: the positive test skips its body and the
    // negated one runs it.
    take_jump_unless(!sense);
    return;
  }
  // Flag values may be any number; comparing with 0 first turns them into a truth value that can
  // be matched against sense.
  take_jump_unless((vrm_get_flag(object, pe_read32(code)) != 0) == sense);
}

void op_if_flag(void) { object_flag_test(true); }
void op_if_not_flag(void) { object_flag_test(false); }

void tile_flag_test(bool sense) {
  int32_t *tile = GET_INT();
  PE_OPS_FETCHED(tile);
  int32_t *code = GET_INT();
  PE_OPS_FETCHED(code);
  // The operand's cell holds the address of a tile record, not a tile number.
  const TILE *t = static_cast<const TILE *>(pe_pointer(pe_read32(tile)));
  take_jump_unless((vrm_get_tile_flag(t, pe_read32(code)) != 0) == sense);
}

void op_if_tile_flag(void) { tile_flag_test(true); }
void op_if_not_tile_flag(void) { tile_flag_test(false); }

void op_set_flag(void) {
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  int32_t *code = GET_INT();
  PE_OPS_FETCHED(code);
  int32_t *value = GET_INT();
  PE_OPS_FETCHED(value);
  vrm_set_flag(object_in(object), pe_read32(code), pe_read32(value));
}

void op_get_flag(void) {
  // The target is encoded first, so its place is fetched first although it is written last.
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  int32_t *code = GET_INT();
  PE_OPS_FETCHED(code);
  pe_write32(target, vrm_get_flag(object_in(object), pe_read32(code)));
}

void op_set_pflag(void) {
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  int32_t *value = GET_INT();
  PE_OPS_FETCHED(value);
  vrm_set_pflag(object_in(object), pe_read32(number), pe_read32(value));
}

void op_get_pflag(void) {
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  pe_write32(target, vrm_get_pflag(object_in(object), pe_read32(number)));
}

void op_set_user_flag(void) {
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  int32_t *value = GET_INT();
  PE_OPS_FETCHED(value);
  // Only the name identifies this flag; no object takes part.
  Set_tFlag(name, pe_read32(value));
}

void op_get_user_flag(void) {
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  pe_write32(target, Get_tFlag(name));
}

void op_set_local(void) {
  OBJECT **character = GET_OBJECT();
  PE_OPS_FETCHED(character);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  int32_t *value = GET_INT();
  PE_OPS_FETCHED(value);
  // The flag is addressed by the character, the name and whoever `player` is at that moment;
  // op_get_local passes the same three.
  NPC_set_lFlag(object_in(character), name, player, pe_read32(value));
}

void op_get_local(void) {
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  OBJECT **character = GET_OBJECT();
  PE_OPS_FETCHED(character);
  const char *name = GET_STRING();
  PE_OPS_FETCHED(name);
  pe_write32(target, NPC_get_lFlag(object_in(character), name, player));
}

void op_reset_flag(void) {
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  int32_t *code = GET_INT();
  PE_OPS_FETCHED(code);
  vrm_default_flag(object_in(object), pe_read32(code));
}

// The variable keeps a pointer to the object's own name or description,
// which live as long as the object and its template.
void op_best_name(void) {
  OBJECT **object = GET_OBJECT();
  PE_OPS_FETCHED(object);
  // Fetched as an object place because the cell receives an address. GET_STRING on that variable
  // later reads the address back and finds the text.
  OBJECT **variable = GET_OBJECT();
  PE_OPS_FETCHED(variable);
  pe_write32(variable, pe_address(object_best_name(object_in(object))));
}

void op_random(void) {
  int32_t *target = GET_INT();
  PE_OPS_FETCHED(target);
  int32_t *minimum = GET_INT();
  PE_OPS_FETCHED(minimum);
  int32_t *maximum = GET_INT();
  PE_OPS_FETCHED(maximum);
  // 64-bit values keep the negation and the sum below from overflowing, even for a minimum of
  // -2147483648.
  int64_t m = pe_read32(minimum), x = pe_read32(maximum);
  if (x < m) {
    // The target gets a defined value before the report, as the script goes on running after
    // VM_bug.
    pe_write32(target, 0);
    VM_bug("Random: maximum is less minimum!\n");
    return;
  }
  int64_t a = m < 0 ? -m : m;
  int64_t range = x + a;
  // No return is needed: a is never negative, so a range of 0 or less means that x is not positive
  // either and the division below is not reached. With both bounds 0, the target becomes 0 and two
  // reports appear.
  if (range <= 0) {
    pe_write32(target, 0);
    VM_bug("Random: maximum and minimum are less than 1\n");
  }
  if (x > 0) {
    pe_write32(target, static_cast<int32_t>(static_cast<int64_t>(rand()) % range - a));
  } else {
    pe_write32(target, 0);
    VM_bug("Random: maximum is less than 1!\n");
  }
}

void op_get_vrm_name(void) {
  OBJECT **variable = GET_OBJECT();
  PE_OPS_FETCHED(variable);
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  // Stores the address of the name, not a copy of its characters.
  pe_write32(variable, pe_address(vrm_name(pe_read32(number))));
}

void op_get_func_name(void) {
  OBJECT **variable = GET_OBJECT();
  PE_OPS_FETCHED(variable);
  int32_t *number = GET_INT();
  PE_OPS_FETCHED(number);
  int32_t n = pe_read32(number);
  // Entry 0 is not accepted as a function. With pefunc_count at 5, numbers 1 to 4 give a name and
  // any other number stores a null address.
  pe_write32(variable, n >= 1 && n < pefunc_count ? pe_address(pefunc_table[n].name) : 0);
}

}  // namespace

// The indices are opcode bytes and must agree with the compiled code. Handler families share this
// table, so a number used twice would go to whichever family is installed last.
void vm_install_flag_handlers(void) {
  vm_dispatch[28] = op_if_flag;
  vm_dispatch[29] = op_if_not_flag;
  vm_dispatch[30] = op_if_tile_flag;
  vm_dispatch[31] = op_if_not_tile_flag;
  vm_dispatch[32] = op_set_flag;
  vm_dispatch[33] = op_get_flag;
  vm_dispatch[34] = op_set_pflag;
  vm_dispatch[35] = op_get_pflag;
  vm_dispatch[36] = op_set_user_flag;
  vm_dispatch[37] = op_get_user_flag;
  vm_dispatch[38] = op_set_local;
  vm_dispatch[39] = op_get_local;
  vm_dispatch[40] = op_reset_flag;
  vm_dispatch[51] = op_best_name;
  vm_dispatch[86] = op_random;
  vm_dispatch[96] = op_get_vrm_name;
  vm_dispatch[97] = op_get_func_name;
}
