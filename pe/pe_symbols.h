// PE symbols: every declared name, the syntax words, the engine variables
// that scripts reach by name, the operators and the named constants.
#pragma once
#include <cstdint>
#include <vector>

// Kinds: i integer, o object, t tile, s string, a integer array, b string
// array, c object array, n constant, f function, l label, p operator,
// e "=" and "==", E "<>" and "!=", = the word "=", 0 the word "null".
struct PESYMBOL {
  char *name;          // own copy; compared without regard to case
  int32_t value;       // initial value, constant, operator code or cell address
  int32_t length;      // elements of an array, else 0
  int32_t slot;        // local or global slot, function number; -1 for built-ins
  int32_t uses;        // operands that use a local variable
  char kind;
  const char *owner;       // function name, or null for a global symbol
  const char *local_file;  // file whose local block declared it, or null
  PESYMBOL *next;
};

// In order of declaration.
extern PESYMBOL *pe_symbols;

// The compiler's place: the file and function being compiled, and the
// file-local marker that new symbols get (null outside a local block).
extern const char *current_file;
extern const char *current_function;
extern const char *local_block;
extern const char *const PE_NO_FILE;  // current_file while no file is open

// Operator codes, as operator operands carry them.
enum PE_OPERATOR {
  PE_OP_ADD = 1,
  PE_OP_SUB,
  PE_OP_DIV,
  PE_OP_MUL,
  PE_OP_EQ,
  PE_OP_NE,
  PE_OP_LT,
  PE_OP_LE,
  PE_OP_GT,
  PE_OP_GE,
  PE_OP_MOD
};

// The script results that live in the PE subsystem: `ok` (also named
// `success` in scripts) and `err` (pe_err: `err` is a C library function).
extern int32_t ok;
extern int32_t pe_err;

// Appends a symbol with value, length, slot and use count 0 and the marker
// local_block; null when one of that kind, name and owner exists.
PESYMBOL *pe_add_symbol(const char *name, char kind, const char *owner);
// A symbol of the kind owned by the function, else a global one, either
// only when it is not local to another file.
PESYMBOL *pe_find_symbol(const char *name, char kind, const char *function);
// Only a symbol of the kind owned by the function / only a global one; both
// only when it is not local to another file.
PESYMBOL *pe_find_owned_symbol(const char *name, char kind, const char *function);
PESYMBOL *pe_find_global_symbol(const char *name, char kind);
// Every symbol of that name (any case) in order of declaration, or null.
const std::vector<PESYMBOL *> *pe_symbols_named(const char *name);
// 1 when the symbol may be used while current_file is compiled.
int pe_symbol_visible(const PESYMBOL *s);
// The first symbol of that name, of any kind, owner or file.
PESYMBOL *pe_find_any_symbol(const char *name);
// Frees every symbol.
void pe_free_symbols(void);

// "<>" and "!=" (E), "=" and "==" (e), "=" (=).
void pe_add_syntax_words(void);
// The engine variables, operators and constants.
void pe_add_system_symbols(void);
