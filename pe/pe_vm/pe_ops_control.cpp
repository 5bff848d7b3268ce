// Handlers of control flow: return, calls, assignment and arithmetic, jumps,
// the IF tests, FOR, DO/WHILE, break, the local fix-up and the debugging
// opcodes; the operator functions; the handler of opcodes without one.
#include <climits>
#include <cstdio>

#include "kernel/console.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_symbols.h"
#include "pe/pe_vm/pe_vm.h"

// Carries out the statements that steer a VM. Each handler fetches its operands in encoded order,
// which moves ip, and then writes a cell, starts a call or sends ip elsewhere in the code.
// Arithmetic and comparisons share apply_operator, which picks a function from vm_operators; the
// IF handlers end in jump_unless, which falls into the body when the condition holds. op_break and
// the loop tests communicate through break_flag. The installer at the end enters everything into
// the two tables and has to run before any of these opcodes is executed.
static const char *const THIS_FILE = "pe/pe_vm/pe_ops_control.cpp";

// After a fetch that gave nothing: return at once when the fetch ended the
// VM, otherwise end it here.
#define PE_FETCHED(place)                                 \
  if (!(place)) {                                         \
    if (!vm_stop) VM_fault(THIS_FILE, __LINE__);          \
    return;                                               \
  }

// Offsets count from the start of the code, not from ip, so offset 0 is the first byte of the
// code.
static void take_jump(int32_t offset) { current_vm->ip = current_vm->code + offset; }

// Reads the jump operand and takes it unless the condition holds.
static void jump_unless(bool condition) {
  // The operand is read even when the jump is not taken; otherwise ip would stay on it instead of
  // on the body.
  int32_t offset = pe_read_jump();
  if (!condition) take_jump(offset);
}

static int32_t apply_operator(int32_t a, unsigned char op, int32_t b) {
  // The mask keeps the index within 0 to 15, so 0x12 selects entry 2. Entries are called without a
  // null test, so all sixteen must hold a function.
  return vm_operators[op & 15](a, b);
}

// --- Operators -------------------------------------------------------------------

static int32_t op_add(int32_t a, int32_t b) {
  // Adding as unsigned makes overflow wrap, where signed overflow would be undefined: 2147483647 +
  // 1 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static int32_t op_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
static int32_t op_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Division by 0 gives 0; INT_MIN / -1 wraps to INT_MIN instead of trapping.
static int32_t op_div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return op_sub(0, a);
  return a / b;
}
static int32_t op_mod(int32_t a, int32_t b) {
  // Any number divided by -1 leaves remainder 0, and answering early avoids INT_MIN % -1, which
  // can trap.
  if (b == 0 || b == -1) return 0;
  return a % b;
}
// Comparisons yield 1 or 0, so the same table serves both IF tests and assignments.
static int32_t op_eq(int32_t a, int32_t b) { return a == b; }
static int32_t op_ne(int32_t a, int32_t b) { return a != b; }
static int32_t op_lt(int32_t a, int32_t b) { return a < b; }
static int32_t op_le(int32_t a, int32_t b) { return a <= b; }
static int32_t op_gt(int32_t a, int32_t b) { return a > b; }
static int32_t op_ge(int32_t a, int32_t b) { return a >= b; }

int32_t vm_op_unknown_operator(int32_t a, int32_t b) {
  CON_Bug("Unknown operator! Either 'if %d ? %d' or let x = %d ? %d\n", a, b, a, b);
  VM_stacktrace();
  // The VM carries on; in an IF this 0 counts as false and the body is skipped.
  return 0;
}

// --- Handlers --------------------------------------------------------------------

void vm_op_default(void) {
  char message[64];
  snprintf(message, sizeof message, "Invalid VM opcode 0x%02x", *vm_opcode_address);
  VM_crash(message);
}

static void op_return(void) {
  DelVM();
  DumpVM();
}

static void op_callvrm(void) {
  int32_t *number = GET_INT_FAST();
  PE_FETCHED(number);
  // Without the hook the statement does nothing, but its operand has been consumed and ip is right
  // for the next opcode.
  if (hook_call_vrm) hook_call_vrm(pe_read32(number));
}

static void op_call(void) {
  int32_t *number = GET_INT_FAST();
  PE_FETCHED(number);
  int32_t n = pe_read32(number);
  if (debugvm) ilog_quiet("calling %d/%d\n", n, pefunc_count);
  CallVMbyNumber(n);
}

static void op_let(void) {
  int32_t *target = GET_INT_FAST();
  PE_FETCHED(target);
  int32_t *source = GET_INT_FAST();
  PE_FETCHED(source);
  pe_write32(target, pe_read32(source));
}

static void op_let_expression(void) {
  int32_t *target = GET_INT_FAST();
  PE_FETCHED(target);
  int32_t *a = GET_INT_FAST();
  PE_FETCHED(a);
  // The operator byte lies between the two operands, so it can only be read between their fetches.
  unsigned char op = *current_vm->ip++;
  int32_t *b = GET_INT_FAST();
  PE_FETCHED(b);
  // Both values are read before the write, so the target may also be an operand: with x = 3 and y
  // = 10, x = y - x stores 7.
  pe_write32(target, apply_operator(pe_read32(a), op, pe_read32(b)));
}

static void op_add_to(void) {
  int32_t *target = GET_INT_FAST();
  PE_FETCHED(target);
  unsigned char op = *current_vm->ip++;
  int32_t *value = GET_INT_FAST();
  PE_FETCHED(value);
  pe_write32(target, apply_operator(pe_read32(target), op, pe_read32(value)));
}

static void op_goto(void) { take_jump(pe_read_jump()); }

static void op_if_compare(void) {
  int32_t *a = GET_INT_FAST();
  PE_FETCHED(a);
  unsigned char op = *current_vm->ip++;
  int32_t *b = GET_INT_FAST();
  PE_FETCHED(b);
  jump_unless(apply_operator(pe_read32(a), op, pe_read32(b)) != 0);
}

static void op_if_called(void) {
  OBJECT **place = GET_OBJECT();
  PE_FETCHED(place);
  const char *text = GET_STRING();
  PE_FETCHED(text);
  // Resolved only after the text is fetched, so that ip is on the jump operand whichever branch
  // follows.
  OBJECT *object = object_in(place);
  if (!object) {
    VM_bug("If object is called '%s': Object has not been initialised!\n", text);
    // A false condition takes the jump: a missing object counts as not having the name.
    jump_unless(false);
    return;
  }
  // stricmp ignores case, so "Lamp" matches "lamp".
  jump_unless(stricmp(object->name, text) == 0);
}

// A missing object (a broken path) counts as null.
static int32_t checked_value(void) {
  // The 0 also comes back when the fetch ended the VM, so callers test vm_stop before they use the
  // value or read the jump.
  OBJECT **place = CHECK_OBJ();
  return place ? pe_read32(place) : 0;
}

static void op_if_same(void) {
  int32_t a = checked_value();
  if (vm_stop) return;
  int32_t b = checked_value();
  if (vm_stop) return;
  // Compares object addresses, not names. Two missing objects are both 0 and therefore count as
  // the same.
  jump_unless(a == b);
}

static void op_if_different(void) {
  int32_t a = checked_value();
  if (vm_stop) return;
  int32_t b = checked_value();
  if (vm_stop) return;
  jump_unless(a != b);
}

static void op_if_exists(void) {
  int32_t v = checked_value();
  if (vm_stop) return;
  jump_unless(v != 0);
}

static void op_if_not_exists(void) {
  int32_t v = checked_value();
  if (vm_stop) return;
  jump_unless(v == 0);
}

static void op_for(void) {
  int32_t *variable = GET_INT_FAST();
  PE_FETCHED(variable);
  int32_t *start = GET_INT_FAST();
  PE_FETCHED(start);
  int32_t *end = GET_INT_FAST();
  PE_FETCHED(end);
  // The loop keeps its state in a byte of its own bytecode. Leaving through the bound sets it back
  // to PE_FOR_FRESH, so that the loop can be entered again.
  unsigned char *state = current_vm->ip++;
  int32_t offset = pe_read_jump();

  int32_t from = pe_read32(start), to = pe_read32(end);
  // Equal bounds count as downward. From 5 to 5 the value 5 is not below the end, so that pass
  // runs, and the next value, 4, leaves the loop.
  int32_t step = from < to ? 1 : -1;
  int32_t v = pe_read32(variable);
  if (*state & 1) {
    v = op_sub(v, step);
    *state = PE_FOR_RUNNING;
  }
  v = op_add(v, step);
  pe_write32(variable, v);
  // The end value itself still gets a pass. Counting up to 3 leaves at 4, and the variable keeps
  // that 4 afterwards.
  if ((step == 1 && v > to) || (step == -1 && v < to)) {
    take_jump(offset);
    *state = PE_FOR_FRESH;
  }
}

// A non-zero value jumps back for another pass unless a break is pending. The flag is cleared
// either way, so one break cannot also end an enclosing loop.
static void while_test(int32_t value, int32_t offset) {
  if (value != 0 && break_flag == 0) take_jump(offset);
  break_flag = 0;
}

static void op_while(void) {
  int32_t *value = GET_INT_FAST();
  PE_FETCHED(value);
  int32_t v = pe_read32(value);
  // Reading the jump moves ip past it, so when the loop ends execution continues with the
  // statement behind it.
  while_test(v, pe_read_jump());
}

static void op_while_compare(void) {
  int32_t *a = GET_INT_FAST();
  PE_FETCHED(a);
  unsigned char op = *current_vm->ip++;
  int32_t *b = GET_INT_FAST();
  PE_FETCHED(b);
  int32_t v = apply_operator(pe_read32(a), op, pe_read32(b));
  while_test(v, pe_read_jump());
}

// Does not move ip; the flag takes effect when the next while_test runs.
static void op_break(void) { break_flag = 1; }

static void op_dump_vm(void) {
  // Switches debugvm on for this one dump and then puts the user's setting back.
  unsigned char saved = debugvm;
  debugvm = 1;
  DumpVM();
  debugvm = saved;
}

static void op_no_operation(void) {}

// Gives this call's copy its own locals: each listed operand word's initial
// value goes into its slot, and the word becomes the slot's address.
static void op_fixup_locals(void) {
  unsigned char *code = current_vm->code;
  int32_t count = pe_read32(current_vm->ip);
  int32_t table = pe_read32(current_vm->ip + 4);
  current_vm->ip += 8;
  // Positions in the table count from here, just behind the two operand words, and not from the
  // start of the code.
  unsigned char *after = current_vm->ip;
  // The local cells follow directly after the count pairs of position and slot.
  unsigned char *locals = code + table + PE_FIXUP_PAIR_SIZE * count;
  for (int32_t i = 0; i < count; i++) {
    int32_t position = pe_read32(code + table + PE_FIXUP_PAIR_SIZE * i);
    int32_t slot = pe_read32(code + table + PE_FIXUP_PAIR_SIZE * i + 4);
    unsigned char *word = after + position;
    unsigned char *cell = locals + PE_LOCAL_CELL_SIZE * slot;
    // The initial value must be saved before the next line overwrites the word with an address.
    // For the same reason this may run only once per copy of the code: a second run would take the
    // addresses for initial values.
    pe_write32(cell, pe_read32(word));
    pe_write32(word, pe_address(cell));
  }
}

// The indices are the opcode bytes found in compiled code, so changing one breaks code compiled
// with the old number. Operator numbers must stay below 16, because apply_operator looks no
// further.
void vm_install_control_handlers(void) {
  vm_dispatch[0] = op_return;
  vm_dispatch[1] = op_callvrm;
  vm_dispatch[7] = op_call;
  vm_dispatch[8] = op_let;
  vm_dispatch[9] = op_let_expression;
  vm_dispatch[10] = op_add_to;
  vm_dispatch[11] = op_goto;
  vm_dispatch[12] = op_if_compare;
  vm_dispatch[13] = op_if_called;
  vm_dispatch[14] = op_if_same;
  vm_dispatch[15] = op_if_different;
  vm_dispatch[16] = op_if_exists;
  vm_dispatch[17] = op_if_not_exists;
  vm_dispatch[18] = op_for;
  vm_dispatch[92] = op_while;
  vm_dispatch[93] = op_while_compare;
  vm_dispatch[94] = op_break;
  vm_dispatch[253] = op_dump_vm;
  vm_dispatch[254] = op_no_operation;
  vm_dispatch[255] = op_fixup_locals;

  vm_operators[PE_OP_ADD] = op_add;
  vm_operators[PE_OP_SUB] = op_sub;
  vm_operators[PE_OP_DIV] = op_div;
  vm_operators[PE_OP_MUL] = op_mul;
  vm_operators[PE_OP_EQ] = op_eq;
  vm_operators[PE_OP_NE] = op_ne;
  vm_operators[PE_OP_LT] = op_lt;
  vm_operators[PE_OP_LE] = op_le;
  vm_operators[PE_OP_GT] = op_gt;
  vm_operators[PE_OP_GE] = op_ge;
  vm_operators[PE_OP_MOD] = op_mod;
}
