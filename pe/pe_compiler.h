// The PE compiler: two passes over every source file that the resource
// file names, the function being compiled as a list of code fragments, its
// labels and control structures, and the globals area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/resource.h"
#include "pe/pe_symbols.h"

struct OBJECT;

// Entry points, called by the scripts section in this order (through the
// hooks that pe_install_compiler sets).
void compiler_init(void);
void compiler_openfile(const char *name);
int compiler_pass1(void);
void compiler_pass2(PECOMPILED *out);
void compiler_closefile(void);
void compiler_term(void);

// Installs the compiler into the resource compiler's scripts-section hooks.
void pe_install_compiler(void);

// Forgets everything a compile made (functions, slots, globals), so that a
// program that compiles more than one set of sources starts afresh.
void pe_compiler_reset(void);

// One piece of the function being compiled. The bytes live in
// pe_code_bytes from offset on.
struct PEFRAG {
  int32_t offset;
  int32_t size;
  int32_t local_mark;    // local slot + 1 on a local's address word, else 0
  int32_t array_length;  // on the address fragment of an array element
  uint8_t label_ref;     // the 32-bit word of a jump operand
  PESYMBOL *label;       // the label jumped to, or the label placed here
};
extern std::vector<PEFRAG> pe_fragments;
extern std::vector<uint8_t> pe_code_bytes;
extern PESYMBOL *pending_label;

// Emission primitives (each appends one fragment).
PEFRAG *pe_new_fragment(const void *bytes, int size);
void pe_emit_opcode(int opcode);
void pe_emit_byte(int value);
void pe_emit_word(int32_t value);
void pe_emit_jump(const char *label_name);

// The stack of open IF, FOR and DO structures (their line numbers).
#define PE_IF_STACK_SIZE 255
void pe_if_push(int line);
void pe_if_pop(void);
int pe_if_top(void);
// "@@line@@suffix"
std::string pe_internal_label(int line, const char *suffix);

// Control-structure procedures, bound to their keyword rows.
void pe_declare_if(const char *operands);
void pe_declare_and(const char *operands);
void pe_declare_or(const char *operands);
void pe_declare_else(const char *operands);
void pe_declare_endif(const char *operands);
void pe_declare_for(const char *operands);
void pe_declare_next(const char *operands);
void pe_declare_do(const char *operands);
void pe_declare_while(const char *operands);
void pe_declare_label(const char *operands);
void pe_emit_label(const char *operands);
void pe_emit_goto(const char *operands);
void pe_emit_if(const char *operands);
void pe_emit_and(const char *operands);
void pe_emit_or(const char *operands);
void PE_else(const char *operands);
void pe_emit_endif(const char *operands);
void pe_emit_for(const char *operands);
void pe_emit_next(const char *operands);
void pe_emit_do(const char *operands);
void pe_emit_while(const char *operands);
void pe_emit_continue(const char *operands);
// Gives every jump its label's offset; stops the compile on a label that
// no fragment carries.
void pe_resolve_jumps(int header);
// Resets the fragments, the pending label and the IF stack.
void pe_control_reset(void);

// Function boundaries.
void PE_newfunc(const char *operands);
void PE_endfunc(const char *operands);

// The globals: one 32-bit cell per global slot, and the cells that hold
// objects (the object variables and the elements of object arrays).
extern int32_t *pe_globals;
extern int pe_global_count;
extern int32_t **pe_object_slots;
extern int pe_object_slot_count;

// The local slots of each compiled function (by number) that hold objects.
extern std::vector<std::vector<int>> pe_local_object_slots;

// Clears every global object cell that holds the object, and the object
// cells of running functions (through hook_pe_forget_locals).
void pe_forget_object(OBJECT *object);
// Installed by the virtual machine: clears the object locals of every
// running call that hold the object. Null: no machine runs.
extern void (*hook_pe_forget_locals)(OBJECT *object);

// Registers a PE global for VRM scripts. The script library installs the
// registration, which gives 0 when the name is taken already (the engine's
// entry is then kept). Null: nothing is exported.
void ExportVRMSymbol(const char *name, void *address);
extern int (*hook_export_vrm_symbol)(const char *name, void *address);

// Splits operands into words at blanks (codes 1 to 32).
std::vector<std::string> pe_words(const char *text);
// The line of source at the index, or null past the last line.
const char *pe_source_line(int index);
// Stops the compile at the current line.
[[noreturn]] void pe_stop(const char *message, const char *detail);
// A message built in a temporary buffer.
