// The machine's state, calls by name and number, the run loop, the end of
// a call, the stack trace, the crash report and the code listing.
#include "pe/pe_vm/pe_vm.h"

#include <cstdio>
#include <cstring>

#include "kernel/console.h"
#include "kernel/hooks.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_compiler.h"
#include "pe/pe_keywords.h"
#include "pe/pe_vm/pe_ops.h"

VM *vm_list = nullptr;
VM *current_vm = nullptr;
// Raised by DelVM when the running call ends; VM_run lowers it on leaving that call's loop, and
// AddVM when a new call starts. A handler whose fetch gave null reads it to tell an ended call
// from an empty operand.
int vm_stop = 0;
unsigned char *vm_opcode_address = nullptr;
int vm_ready = 0;
int32_t break_flag = 0;
PE_HANDLER vm_dispatch[256];
PE_OPERATOR_FN vm_operators[16];
const char *vm_operator_names[16];
char last_called_function[PE_FUNCTION_NAME_SIZE];
void (*hook_call_vrm)(int number) = nullptr;

static int vm_depth = 0;

// The record and the code block of the last call that ended at each depth,
// kept for the next call there: a call still gets a copy of its own, but
// without an allocation and a release each time.
struct Spare {
  VM *vm;
  unsigned char *code;
  int32_t capacity;  // bytes of code
};
static Spare spares[VM_MAX_DEPTH + 1];

// Takes over the record and its code block; the caller must not free them. Outside the range of
// spares both are released instead.
static void keep_spare(VM *vm, int depth) {
  if (depth < 0 || depth > VM_MAX_DEPTH) {
    M_free(vm->code);
    M_free(vm);
    return;
  }
  Spare &s = spares[depth];
  if (s.vm) M_free(s.vm);
  if (s.code) M_free(s.code);
  s.vm = vm;
  s.code = vm->code;
  // The image plus its closing zero byte. A 121-byte block reused for a 50-byte image is noted as
  // 51 from then on: the figure can fall below the block's real size but not exceed it.
  s.capacity = vm->copy_size + 1;
}

static const char *const operator_names[16] = {"<!>", "+",  "-",  "/",    "*",    "=",    "!=",   "<",
                                               "<=",  ">",  ">=", "MOD",  "?12?", "?13?", "?14?", "?15?"};

// Clears the object locals of every running call that hold the object.
static void forget_locals(OBJECT *object) {
  for (VM *vm = vm_list; vm; vm = vm->next) {
    if (vm->number < 0 || static_cast<size_t>(vm->number) >= pe_local_object_slots.size()) continue;
    const std::vector<int> &slots = pe_local_object_slots[vm->number];
    if (slots.empty()) continue;
    // Bytes 1-4 of the copy hold the number of fixup pairs and bytes 5-8 the offset of their
    // table; the local cells start right behind the last pair.
    int32_t table = pe_read32(vm->code + 5);
    int32_t pairs = pe_read32(vm->code + 1);
    unsigned char *locals = vm->code + table + PE_FIXUP_PAIR_SIZE * pairs;
    for (int slot : slots) {
      unsigned char *cell = locals + PE_LOCAL_CELL_SIZE * slot;
      // Cells hold 32-bit object addresses. Only the running copies change, so the function's
      // image and later calls are untouched.
      if (cell + 4 <= vm->code + vm->copy_size && pe_pointer(pe_read32(cell)) == object) pe_write32(cell, 0);
    }
  }
}

static void call_pe(int number) { CallVMbyNumber(number); }

void InitVM(void) {
  // The defaults go in first: run after the installers, these loops would wipe out their handlers
  // and operators.
  for (PE_HANDLER &h : vm_dispatch) h = vm_op_default;
  for (PE_OPERATOR_FN &f : vm_operators) f = vm_op_unknown_operator;
  vm_install_control_handlers();
  vm_install_object_handlers();
  vm_install_pocket_handlers();
  vm_install_flag_handlers();
  vm_install_text_handlers();
  vm_install_light_handlers();
  vm_install_map_handlers();
  for (int i = 0; i < 16; i++) vm_operator_names[i] = operator_names[i];
  hook_call_pe = call_pe;
  hook_pe_forget_locals = forget_locals;
  vm_ready = 1;
  ilog_quiet("Script VM initialised\n");
}

// --- The call stack ------------------------------------------------------------

static void log_stack(void) {
  ilog_quiet("\n");
  ilog_quiet("VM Stack trace:\n");
  ilog_quiet("Earliest\n");
  for (VM *vm = vm_list; vm; vm = vm->next) {
    ilog_quiet("  %s (%s)\n", vm->name, vm->file);
    if (vm == current_vm) break;
  }
  ilog_quiet("Latest\n");
}

void VM_stacktrace(void) {
  if (!current_vm) {
    CON_Bug("Serious..  not in a function.  Error in game loop?\n");
    return;
  }
  CON_Bug("Error in function %s, in file %s\n", current_vm->name, current_vm->file);
  log_stack();
}

// Appends a record at the end of the list, taking the spare of this depth if there is one. It
// leaves code, ip and current_vm to the caller, so start_call must fill them before anything runs.
VM *AddVM(void) {
  VM *vm;
  Spare *s = vm_depth <= VM_MAX_DEPTH ? &spares[vm_depth] : nullptr;
  if (s && s->vm) {
    vm = s->vm;
    s->vm = nullptr;
    memset(vm, 0, sizeof *vm);
  } else {
    vm = static_cast<VM *>(M_get(1, sizeof(VM)));
  }
  if (!vm_list) {
    vm_list = vm;
  } else {
    VM *last = vm_list;
    while (last->next) last = last->next;
    last->next = vm;
  }
  vm_depth++;
  vm_stop = 0;
  return vm;
}

// Ends the running call: its record leaves the end of the list and goes to the spares, and the
// caller's record becomes current_vm, or null after the earliest call. The raised vm_stop then
// makes VM_run return.
void DelVM(void) {
  vm_stop = 1;
  if (!current_vm) {
    CON_Bug("DelVM: No running VM\n");
    return;
  }
  if (!vm_list) VM_crash("DelVM: running VM outside the VM list");
  VM *previous = nullptr;
  for (VM *vm = vm_list; vm; vm = vm->next)
    if (vm->next == current_vm) previous = vm;
  if (previous) {
    previous->next = nullptr;
    // The same slot that the call took from: the third nested call starts at depth 2, raises
    // vm_depth to 3 and comes back to slot 2.
    keep_spare(current_vm, vm_depth - 1);
    current_vm = previous;
  } else if (current_vm == vm_list) {
    keep_spare(current_vm, vm_depth - 1);
    vm_list = current_vm = nullptr;
  } else {
    Panic("DelVM: Holy f---!  Could not delete virtual machine!", nullptr);
  }
  vm_depth--;
}

static void check_ready(void) {
  if (!vm_ready) Panic("Tried to use PEVM before InitVM()", "Aiee!");
}

// Runs function n to its end before returning. Both callers have checked n against pefunc_count,
// since it indexes pefunc_table unchecked here.
static void start_call(int n) {
  if (vm_depth >= VM_MAX_DEPTH) {
    CON_Bug("CALL: Calls nested deeper than %d levels, %s not called\n", VM_MAX_DEPTH, pefunc_table[n].name);
    VM_stacktrace();
    return;
  }
  const PEFUNC &f = pefunc_table[n];
  // Picked before AddVM raises vm_depth; afterwards the index would name the next deeper slot.
  Spare &s = spares[vm_depth];
  VM *vm = AddVM();
  vm->copy_size = f.allocated_size;
  vm->code_size = f.code_size;
  // The block is the image and one zero byte beyond it, as a fresh one.
  if (s.code && f.allocated_size >= 0 && s.capacity >= f.allocated_size + 1) {
    // A spare of capacity 121 serves an image of up to 120 bytes. The whole image is written
    // afresh, so locals of the ended call do not carry over.
    vm->code = s.code;
    if (f.code)
      memcpy(vm->code, f.code, f.allocated_size);
    else
      memset(vm->code, 0, f.allocated_size);
    vm->code[f.allocated_size] = 0;
  } else {
    if (s.code) M_free(s.code);
    vm->code = static_cast<unsigned char *>(M_get(f.allocated_size, 1));
    if (f.code) memcpy(vm->code, f.code, f.allocated_size);
  }
  s.code = nullptr;
  current_vm = vm;
  vm->name = f.name;
  vm->file = f.file;
  vm->ip = vm->code;
  vm->number = n;
  DumpVM();
  VM_run();
}

static void remember_call(const char *name) {
  size_t n = name ? strnlen(name, sizeof last_called_function - 1) : 0;
  if (n) memcpy(last_called_function, name, n);
  last_called_function[n] = 0;
}

void CallVMbyName(const char *name) {
  check_ready();
  if (!name) {
    CON_Bug("Tried to call NULL function\n");
    VM_stacktrace();
    return;
  }
  remember_call(name);
  int n = getnum4script(name);
  if (n < 0 || n >= pefunc_count) return;
  start_call(n);
}

int CallVMbyNumber(int number) {
  check_ready();
  if (number < 0 || number >= pefunc_count) {
    CON_Bug("CALL: Invalid function %d (0x%x)\n", number, static_cast<unsigned>(number));
    VM_stacktrace();
    return 0;
  }
  remember_call(pefunc_table[number].name);
  start_call(number);
  return 1;
}

void VM_run(void) {
  if (!current_vm) Panic("VM started on an empty stomach", nullptr);
  while (current_vm) {
    VM *vm = current_vm;
    // The limit is code_size, not copy_size: the bytes of the copy behind the code are not run as
    // opcodes.
    if (vm->ip < vm->code || vm->ip >= vm->code + vm->code_size) {
      vm_opcode_address = vm->ip;
      VM_crash("VM ran outside its code");
    }
    // Noted before ip moves on, so that a crash report and the listing's arrow point at the opcode
    // and not at its operands.
    vm_opcode_address = vm->ip;
    unsigned char op = *vm->ip++;
    if (debugvm) ilog_quiet("MK: %04x [%02x]\n", static_cast<unsigned>(vm_opcode_address - vm->code), op);
    // The handler may end this call or run another one, so vm must not be used after it: its
    // record may already be back among the spares.
    vm_dispatch[op]();
    if (vm_stop) {
      // Lowered here for the caller's sake: when a handler of A calls B, B's end stops only B's
      // loop, and A's loop finds 0 and goes on.
      vm_stop = 0;
      return;
    }
  }
}

void VM_crash(const char *message) {
  if (!current_vm) {
    CON_Bug("All virtual machines shut down.\n");
    return;
  }
  VM_stacktrace();
  ilog_quiet(">>> VIRTUAL MACHINE CRASHED...\n");
  ilog_quiet(">>> DISASSEMBLY FOLLOWS...\n");
  ilog_quiet(">>> IP = 0x%x\n", static_cast<unsigned>(vm_opcode_address - current_vm->code));
  ilog_quiet("==========================\n");
  // DumpVM prints nothing while debugvm is 0.
  debugvm = 1;
  DumpVM();
  ilog_quiet("==========================\n");
  static char detail[PE_FUNCTION_NAME_SIZE + 256];
  snprintf(detail, sizeof detail, "In function %s in file %s, check bootlog.txt", current_vm->name,
           current_vm->file);
  Panic(message, detail);
}

// --- Listing ---------------------------------------------------------------------

// One operand of the listing, read at the instruction pointer; false when
// the listing cannot go on inside the copy.
static bool list_operand(const unsigned char *end) {
  // A reference to the running call's own ip, because pe_skip_operand and GET_STRING read and move
  // that same pointer.
  unsigned char *&ip = current_vm->ip;
  if (ip >= end) return false;
  unsigned char kind = *ip;
  switch (kind) {
    case PE_IMMEDIATE:
      if (ip + 5 > end) return false;
      ilog_quiet("%d ", pe_read32(ip + 1));
      ip += 5;
      return true;
    case PE_VARIABLE:
      if (ip + 5 > end) return false;
      ilog_quiet("[%x] ", static_cast<unsigned>(pe_read32(ip + 1)));
      ip += 5;
      return true;
    case PE_PATH:
    case PE_ELEMENT:
    case PE_ELEMENT_PATH:
      ilog_quiet("[%x] ", static_cast<unsigned>(pe_address(pe_skip_operand())));
      return ip <= end;
    case PE_LITERAL: {
      if (ip + 2 > end || ip + 2 + ip[1] > end) return false;
      ilog_quiet("%s ", GET_STRING());
      return true;
    }
    case PE_JUMP:
      if (ip + 5 > end) return false;
      ilog_quiet(" jmp->%x ", static_cast<unsigned>(pe_read32(ip + 1)));
      ip += 5;
      return true;
    case PE_FOR_FRESH: ip++; return true;
    default:
      // The high bit marks an operator and the low four bits number it: 0x81 gives entry 1, "+".
      if (kind & 0x80) {
        ilog_quiet("%s ", vm_operator_names[kind & 15] ? vm_operator_names[kind & 15] : operator_names[kind & 15]);
        ip++;
      } else {
        ilog_quiet("??? ");
      }
      return true;
  }
}

void DumpVM(void) {
  if (!debugvm) return;
  if (!current_vm) {
    ilog_quiet("DumpVM: Not running.\n");
    return;
  }
  VM *vm = current_vm;
  ilog_quiet("(%s)\n", vm->name);
  ilog_quiet("(%x-%x)\n", static_cast<unsigned>(pe_address(vm->code)),
             static_cast<unsigned>(pe_address(vm->code + vm->copy_size)));
  // The listing borrows the running call's ip for list_operand, so it must be put back or the call
  // would go on from the wrong place.
  unsigned char *saved = vm->ip;
  const unsigned char *code_end = vm->code + vm->code_size;
  const unsigned char *copy_end = vm->code + vm->copy_size;
  vm->ip = vm->code;
  while (vm->ip < code_end) {
    unsigned char *start = vm->ip;
    unsigned char op = *vm->ip++;
    const char *row = pe_opcode_row(op);
    // The row's first byte is the operand count and its text follows; 255 stands for two plain
    // 32-bit words without markers.
    int count = static_cast<unsigned char>(row[0]);
    ilog_quiet("%s", start == vm_opcode_address ? "-> " : "   ");
    ilog_quiet("%04x ", static_cast<unsigned>(start - vm->code));
    ilog_quiet(" [%02x] %s ", op, row + 1);
    if (count == 255) {
      if (vm->ip + 8 > copy_end) break;
      ilog_quiet("%d ", pe_read32(vm->ip));
      ilog_quiet("[%x] ", static_cast<unsigned>(pe_read32(vm->ip + 4)));
      vm->ip += 8;
    } else {
      bool ok = true;
      for (int i = 0; i < count && ok; i++) ok = list_operand(copy_end);
      if (!ok) {
        ilog_quiet("\n");
        break;
      }
    }
    ilog_quiet("\n");
  }
  vm->ip = saved;
}

// --- Object walks ------------------------------------------------------------------

void VM_call_tree(OBJECT *first, int number) {
  // Depth first, each object before its pocket. The next link is read only after the call and the
  // pocket walk, so an object that the call links in behind o is visited too.
  for (OBJECT *o = first; o; o = o->next) {
    if (!(o->flags & IS_ON)) continue;
    current_object = o;
    CallVMbyNumber(number);
    // The call may have switched the object off or emptied its pocket.
    if ((o->flags & IS_ON) && o->pocket) VM_call_tree(o->pocket, number);
  }
}
