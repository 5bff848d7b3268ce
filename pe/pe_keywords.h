// The PE keyword table: one row per keyword and operand signature. A row
// names the opcode the statement compiles to, one parameter letter per
// operand word, and the procedures that declare names in pass 1 and emit
// code in pass 2. The procedures are named by number here; the compiler
// binds each number to its routine.
#pragma once
#include <cstdint>

// The longest signature has six letters.
#define PE_MAX_LETTERS 7

// Pass-1 procedures.
enum PE_DECLARE : uint8_t {
  PE_DECLARE_NONE,
  PE_DECLARE_FUNCTION,
  PE_DECLARE_END,
  PE_DECLARE_LOCAL,
  PE_DECLARE_ENDLOCAL,
  PE_DECLARE_CONST,
  PE_DECLARE_INTEGER,
  PE_DECLARE_INTEGER_ARRAY,
  PE_DECLARE_STRING,
  PE_DECLARE_STRING_ARRAY,
  PE_DECLARE_OBJECT,
  PE_DECLARE_OBJECT_ARRAY,
  PE_DECLARE_TILE,
  PE_DECLARE_LABEL,
  PE_DECLARE_IF,  // `if` and every if_ keyword
  PE_DECLARE_AND,
  PE_DECLARE_OR,
  PE_DECLARE_ELSE,
  PE_DECLARE_ENDIF,
  PE_DECLARE_FOR,
  PE_DECLARE_NEXT,
  PE_DECLARE_DO,
  PE_DECLARE_WHILE,
  PE_DECLARE_COUNT
};

// Pass-2 procedures. PE_EMIT_NONE is a row without one; PE_EMIT_NOTHING is
// a procedure that emits no code (declarations).
enum PE_EMIT : uint8_t {
  PE_EMIT_NONE,
  PE_EMIT_GENERIC,  // pe_emit_generic
  PE_EMIT_NOTHING,
  PE_EMIT_NEWFUNC,  // PE_newfunc
  PE_EMIT_ENDFUNC,  // PE_endfunc
  PE_EMIT_LABEL,
  PE_EMIT_GOTO,
  PE_EMIT_IF,
  PE_EMIT_AND,
  PE_EMIT_OR,
  PE_EMIT_ELSE,  // PE_else
  PE_EMIT_ENDIF,
  PE_EMIT_FOR,
  PE_EMIT_NEXT,
  PE_EMIT_DO,
  PE_EMIT_WHILE,
  PE_EMIT_CONTINUE,
  PE_EMIT_CALL_BY_NAME,      // `call` with a quoted function name
  PE_EMIT_TEMPLATE_BY_NAME,  // `create`, `change`, `replace` with a quoted template
  PE_EMIT_SEQUENCE_BY_NAME,  // `set_sequence` with a quoted sequence
  PE_EMIT_COUNT
};

struct PEKEYWORD {
  const char *keyword;  // compared without regard to case; null ends the table
  int32_t opcode;       // 0 for rows that emit no opcode of their own
  char letters[PE_MAX_LETTERS + 1];
  PE_EMIT emit;
  PE_DECLARE declare;
  int32_t operand_count;  // operands in the bytecode, for the disassembler
};

extern const PEKEYWORD *const pe_keywords;
extern const int pe_keyword_rows;  // rows before the end row

// The row that the emit procedures read.
extern int pe_current_row;

// The first row of the keyword (any case) or -1; makes it the current row.
int pe_first_row(const char *keyword);
// The last row of the run of rows that starts at first with its keyword.
int pe_keyword_last_row(int first);
// For the disassembler: a temporary text whose first byte is the operand
// count of the first row with the opcode and whose rest is its keyword;
// count 0 and "Invalid Opcode" for an opcode that no row has.
const char *pe_opcode_row(int opcode);
