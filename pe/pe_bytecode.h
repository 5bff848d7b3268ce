// The form of compiled PE code: the image of one function, the operand kinds
// that follow each opcode byte, the member tables through which structure
// paths reach the fields of objects and tiles, and the compiler's operand
// builders. All multi-byte values are 32-bit little-endian.
#pragma once
#include <cstdint>
#include <cstring>

// Operand kind bytes.
#define PE_IMMEDIATE 0     // 32-bit value
#define PE_VARIABLE 1      // 32-bit cell address
#define PE_PATH 2          // cell address, N, N member positions
#define PE_ELEMENT 4       // array address, 0, length, index operand
#define PE_ELEMENT_PATH 6  // element as for PE_ELEMENT, then N and positions
#define PE_LITERAL 8       // length + 1, text, terminating zero
#define PE_JUMP 0x40       // 32-bit offset from the start of the image
#define PE_OPERATOR_BYTE 0x80   // low four bits: the operator code
#define PE_FOR_FRESH 0x81  // FOR state byte as compiled: enter afresh
#define PE_FOR_RUNNING 0x80

// Opcodes that the compiler produces itself.
#define PE_OP_RETURN 0
#define PE_OP_LET 8
#define PE_OP_GOTO 11
#define PE_OP_FOR 18
#define PE_OP_NO_OPERATION 254
#define PE_OP_FIXUP_LOCALS 255

// The fix-up header: opcode, count of fix-ups, code size with the header.
#define PE_FIXUP_HEADER_SIZE 9
#define PE_FIXUP_PAIR_SIZE 8
#define PE_LOCAL_CELL_SIZE 4

// The longest string literal that the length byte can carry.
#define PE_MAX_LITERAL 254
// Steps of one structure path (the count byte reaches 254).
#define PE_MAX_STEPS 254

// Operand words may stand at any byte of an image, so they are read and
// written byte-wise.
inline int32_t pe_read32(const void *place) {
  int32_t v;
  memcpy(&v, place, 4);
  return v;
}
inline void pe_write32(void *place, int32_t value) { memcpy(place, &value, 4); }
inline void *pe_pointer(int32_t value) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}
inline int32_t pe_address(const void *p) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p));
}

// One row of a member table. Kinds: i integer, s string (the field holds a
// text pointer), o object, > link to the record that sub describes; a blank
// kind marks a field that scripts cannot name. The first row of a table is
// its header (type name and kind), the last has a null name.
struct PEMEMBER {
  const char *name;
  char kind;
  const char *access;  // "R" or "RW"; neither compiler nor VM tests it
  int32_t position;
  const PEMEMBER *sub;
};

// The variable kinds that have member tables: object, tile, object-array
// element, in that order.
struct PESTRUCTTYPE {
  char kind;
  const PEMEMBER *table;
};
extern const PESTRUCTTYPE pe_struct_types[3];
extern const PEMEMBER pe_object_members[];
extern const PEMEMBER pe_element_members[];
extern const PEMEMBER pe_tile_members[];
extern const PEMEMBER pe_stats_members[];
extern const PEMEMBER pe_funcs_members[];
extern const PEMEMBER pe_usedata_members[];
extern const PEMEMBER pe_wield_members[];

// The member table of a variable kind (o, t, c), or null.
const PEMEMBER *pe_member_table(char kind);

// Compiler side: each appends fragments to the function being compiled.
void pe_emit_generic(const char *operands);
void pe_emit_immediate(int32_t value);
void pe_emit_variable(const char *word);
void add_member(const char *word, char kind);
void add_array(const char *word, int inside_path);
void pe_emit_string_literal(const char *text);
void pe_emit_operator(const char *word);
// Emits one operand for a parameter letter and its word.
void pe_emit_letter(char letter, const char *word, const char *operands);
// The value of a number word: a visible constant, else the decimal value.
// 0 when the word is neither or out of the 32-bit range.
int pe_number_value(const char *word, int32_t *value);
// Emit procedures of the rows that look a quoted name up while compiling.
void pe_emit_call_by_name(const char *operands);
void pe_emit_template_by_name(const char *operands);
void pe_emit_sequence_by_name(const char *operands);
