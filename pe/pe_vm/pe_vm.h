// The PE virtual machine: one VM record per running call, each with its own
// copy of the function's image; the records form the call stack from the
// earliest caller to the running call. A run loop dispatches every opcode
// through a table of 256 handlers.
#pragma once
#include <cstdint>

struct OBJECT;

struct VM {
  const char *name;  // the PEFUNC entry's
  const char *file;  // the PEFUNC entry's
  unsigned char *code;
  int32_t copy_size;
  int32_t code_size;
  unsigned char *ip;
  VM *next;
  int number;  // the function's number in pefunc_table
};

typedef void (*PE_HANDLER)(void);
typedef int32_t (*PE_OPERATOR_FN)(int32_t a, int32_t b);

extern VM *vm_list;
extern VM *current_vm;
extern int vm_stop;
extern unsigned char *vm_opcode_address;
extern int vm_ready;
extern int32_t break_flag;
extern PE_HANDLER vm_dispatch[256];
extern PE_OPERATOR_FN vm_operators[16];
extern const char *vm_operator_names[16];

// The name of the function most recently entered by name or number.
#define PE_FUNCTION_NAME_SIZE 4096
extern char last_called_function[PE_FUNCTION_NAME_SIZE];

// Calls nest at most this deep; a deeper call is reported and not made.
#define VM_MAX_DEPTH 1000

void InitVM(void);
void CallVMbyName(const char *name);
int CallVMbyNumber(int number);
VM *AddVM(void);
void DelVM(void);
void VM_run(void);
void VM_stacktrace(void);
void VM_crash(const char *message);
void DumpVM(void);
void VM_call_tree(OBJECT *first, int number);

// CallVRM (number): the VRM caller installs it. Null: nothing runs.
extern void (*hook_call_vrm)(int number);

// Operand fetch. Each reads one operand at the running VM's instruction
// pointer and moves the pointer past it; null means nothing, and vm_stop
// then tells whether the routine has ended the running VM itself.
int32_t *GET_INT(void);
// GET_INT's two common forms (an immediate, a variable with a cell), read
// in line by the busiest handlers; null, with the pointer unmoved, for any
// other operand, which GET_INT then reads.
inline int32_t *pe_plain_int(void) {
  unsigned char *ip = current_vm->ip;
  int32_t *place;
  if (*ip == 0) {  // an immediate
    place = reinterpret_cast<int32_t *>(ip + 1);
  } else if (*ip == 1) {  // a variable
    uint32_t cell;
    __builtin_memcpy(&cell, ip + 1, 4);
    place = reinterpret_cast<int32_t *>(static_cast<uintptr_t>(cell));
    if (!place) return nullptr;
  } else {
    return nullptr;
  }
  current_vm->ip = ip + 5;
  return place;
}
inline int32_t *GET_INT_FAST(void) {
  int32_t *place = pe_plain_int();
  return place ? place : GET_INT();
}
OBJECT **GET_OBJECT(void);
// The object that a fetched place holds, or null. A value that names no
// live object (a number stored in an object variable) is reported with the
// stack trace and taken as none.
OBJECT *object_in(OBJECT **place);
OBJECT **CHECK_OBJ(void);
const char *GET_STRING(void);
// For the disassembly: moves past one operand of kind 0, 1, 2, 4 or 6 and
// gives its base address, or null.
void *pe_skip_operand(void);
// Reads a jump operand (marker and offset) and gives the offset.
int32_t pe_read_jump(void);

// Handler reports. VM_fault ends the running VM after a fetch that gave
// nothing without ending it; VM_bug reports and lets the VM go on.
void VM_fault(const char *file, int line);
void VM_bug(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The handler of opcodes without a handler, and of unknown operators.
void vm_op_default(void);
int32_t vm_op_unknown_operator(int32_t a, int32_t b);
// Puts the control-flow handlers and the operators into their tables.
void vm_install_control_handlers(void);
