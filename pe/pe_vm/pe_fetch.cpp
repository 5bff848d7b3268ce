// Operand fetch: the kind byte, then the operand decoded for what the
// handler wants (a value's place, an object's place, a test, a text).
// Faults that make the operand unusable end the running VM with a report.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "kernel/console.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_vm/pe_vm.h"

namespace {

// Decodes the operands behind a VM opcode. A fetch reads the kind byte at current_vm->ip and moves
// ip past the operand as it decodes it, so handlers must fetch in the order the operands are
// encoded. The public getters differ mainly in the FETCH mode they pass, which decides the kinds
// accepted, whether a null in a path is a fault, and whether the result is a cell's address or the
// text it leads to. A fault that ends the VM returns null with vm_stop set, and callers test that
// before reporting anything themselves.
enum FETCH { FETCH_INT, FETCH_OBJECT, FETCH_CHECK, FETCH_STRING };

// The addresses walked, for the null-data report.
std::string chain;

// Words follow kind bytes without padding, so one may start at any address; hence pe_read32 and
// the step of 4 bytes.
int32_t read_word(void) {
  int32_t v = pe_read32(current_vm->ip);
  current_vm->ip += 4;
  return v;
}

// The stack trace has to come before DelVM, which takes the running VM away. Callers return right
// after this and leave current_vm alone.
void end_vm(const char *indent) {
  CON_Bug("%sCurrent VM cannot continue.\n", indent);
  VM_stacktrace();
  CON_Bug("Terminating crashed VM...\n");
  DelVM();
}

void dump_or_hint(const char *indent) {
  if (debugvm) {
    CON_Bug("%sDumping VM to bootlog.txt...\n", indent);
    DumpVM();
  } else {
    CON_Bug("%sIf repeatable, run KAV with -DebugVM for more info.\n", indent);
  }
}

// These widths put continuation lines under the text that follows "DANGER!  " (9 characters) and
// "ERROR:  " (8 characters).
const char *const STRUCT_INDENT = "         ";
const char *const ARRAY_INDENT = "        ";

void null_structure(void) {
  CON_Bug("DANGER!  Trying to access NULL structure\n");
  dump_or_hint(STRUCT_INDENT);
  end_vm(STRUCT_INDENT);
}

void null_data(void) {
  CON_Bug("DANGER!  Encountered NULL data in structure lookup!\n");
  // The chain is filled only while debugvm is set, so there is nothing to print otherwise. Each
  // entry ends in "->", which gives lines such as "5f10->5f18->NULL".
  if (debugvm) {
    CON_Bug("%sDereference chain:\n", STRUCT_INDENT);
    CON_Bug("%s%sNULL\n", STRUCT_INDENT, chain.c_str());
  }
  dump_or_hint(STRUCT_INDENT);
  end_vm(STRUCT_INDENT);
}

// A number stored in an object variable names no object: following it
// would read anywhere.
void not_an_object(const void *record) {
  CON_Bug("DANGER!  %x is not a live object\n", static_cast<unsigned>(pe_address(record)));
  dump_or_hint(STRUCT_INDENT);
  end_vm(STRUCT_INDENT);
}

bool is_tile_record(const void *record) {
  const char *p = static_cast<const char *>(record), *start = reinterpret_cast<const char *>(tile_table);
  // The remainder test refuses an address inside a record: only offsets 0, sizeof(TILE), 2 *
  // sizeof(TILE) and so on, below the table's end, count as tiles.
  return tile_table && p >= start && p < start + tile_count * sizeof(TILE) && (p - start) % sizeof(TILE) == 0;
}

// Paths start at an object or a tile.
bool known_record(int32_t record) {
  const void *p = pe_pointer(record);
  return OB_IsLive(static_cast<const OBJECT *>(p)) || is_tile_record(p);
}

void array_fault(void) {
  dump_or_hint(ARRAY_INDENT);
  end_vm(ARRAY_INDENT);
}

void add_to_chain(const void *address) {
  if (!debugvm) return;
  char text[16];
  snprintf(text, sizeof text, "%x->", static_cast<unsigned>(pe_address(address)));
  // The length is tested before the append, so the last entry may take the chain slightly past
  // 4000 characters; after that it stops growing.
  if (chain.size() < 4000) chain += text;
}

// The element of an array operand (the kind byte already read); null after
// the array report has ended the VM.
unsigned char *array_element(bool in_path) {
  // Encoded as the array's address, a zero byte, the length, and then the index as a complete
  // operand with its own kind byte. The index may therefore be an array element itself, which
  // brings the code back here.
  int32_t array = read_word();
  current_vm->ip++;  // the byte 0
  int32_t length = read_word();
  int32_t *index = GET_INT();
  if (!index) {
    // The inner fetch has already reported and ended the VM; a second report would call DelVM
    // again.
    if (vm_stop) return nullptr;
    CON_Bug("ERROR:  Array pointer corrupt\n");
    array_fault();
    return nullptr;
  }
  if (!array) {
    CON_Bug("ERROR:  Array pointer corrupt\n");
    array_fault();
    return nullptr;
  }
  int32_t v = pe_read32(index);
  // Valid indices run from 0 to length - 1: with a length of 10, both -1 and 10 end the VM.
  if (v < 0 || v >= length) {
    CON_Bug("ERROR:  Array access out of bounds\n");
    CON_Bug("        Array is %d elements long, tried to access %d\n", length, v);
    array_fault();
    return nullptr;
  }
  if (debugvm) {
    ilog_quiet("Before\n");
    ilog_quiet("%x/%x\n", static_cast<unsigned>(v), static_cast<unsigned>(length));
    ilog_quiet("array = %x\n", static_cast<unsigned>(array));
  }
  // Elements are 4-byte cells and the sum is in bytes, so index 3 lies 12 bytes into the array.
  unsigned char *element = static_cast<unsigned char *>(pe_pointer(array)) + 4 * v;
  if (debugvm) {
    ilog_quiet("After\n");
    ilog_quiet("%x/%x\n", static_cast<unsigned>(v), static_cast<unsigned>(length));
    ilog_quiet(in_path ? "array = %x\n" : "Now array = %x\n", static_cast<unsigned>(pe_address(element)));
  }
  return element;
}

// The steps of a path from the cell that holds its starting record.
void *walk_path(unsigned char *cell, FETCH mode) {
  int steps = *current_vm->ip++;
  unsigned char *positions = current_vm->ip;
  // Skips all offsets before any test, so that ip stands on the next operand even when the walk
  // stops early. FETCH_CHECK depends on this, because its handlers carry on after a null.
  current_vm->ip += 4 * steps;
  chain.clear();
  add_to_chain(cell);
  int32_t record = pe_read32(cell);
  if (!record) {
    if (mode != FETCH_CHECK) null_structure();
    return nullptr;
  }
  // Unlike a null, a start that is neither a live object nor a tile ends the VM in FETCH_CHECK
  // mode too.
  if (!known_record(record)) {
    not_an_object(pe_pointer(record));
    return nullptr;
  }
  unsigned char *address = nullptr;
  int32_t value = 0;
  for (int i = 0; i < steps; i++) {
    // Each step adds an offset to the current record and reads the cell there as the next record.
    // With offsets 8 and 20, the cell at record + 8 gives the second record, and the result is the
    // cell 20 bytes into that one.
    address = static_cast<unsigned char *>(pe_pointer(record)) + pe_read32(positions + 4 * i);
    add_to_chain(address);
    value = pe_read32(address);
    if (!value && i + 1 < steps) {
      if (mode != FETCH_CHECK) null_data();
      return nullptr;
    }
    record = value;
  }
  if (!value) {
    // Zero is an ordinary number and the cell may be about to be written, so FETCH_INT accepts it
    // where the other modes see a missing object or text.
    if (mode == FETCH_INT) return address;
    if (mode != FETCH_CHECK) null_data();
    return nullptr;
  }
  return mode == FETCH_STRING ? pe_pointer(value) : address;
}

// Leaves the VM running and vm_stop clear, so the caller's own null check decides what happens
// next.
void *unknown_method(unsigned char kind, FETCH mode) {
  CON_Bug("Fatal: Unknown data method '%x' in %s\n", kind,
          mode == FETCH_OBJECT ? "GET_OBJECT()" : "CHECK_OBJ()");
  return nullptr;
}

// A length byte comes first, then the text. The result points into the bytecode and carries no
// length, so the text needs its own terminator and lasts only as long as the code does.
void *literal(void) {
  int length = *current_vm->ip++;
  char *text = reinterpret_cast<char *>(current_vm->ip);
  current_vm->ip += length;
  return text;
}

// A path from an array element: the element's cell holds the record.
void *element_path(FETCH mode) {
  unsigned char *element = array_element(true);
  return element ? walk_path(element, mode) : nullptr;
}

void *fetch(FETCH mode) {
  unsigned char kind = *current_vm->ip++;
  switch (kind) {
    case PE_IMMEDIATE:
      if (mode == FETCH_INT) {
        // The number is not copied: the result points at the word inside the bytecode, and a write
        // through it would change the code.
        void *place = current_vm->ip;
        current_vm->ip += 4;
        return place;
      }
      return mode == FETCH_STRING ? literal() : unknown_method(kind, mode);
    case PE_VARIABLE: {
      void *cell = pe_pointer(read_word());
      // The operand word is the address of the variable's cell. A string needs one more step,
      // since the cell holds the address of the text.
      if (mode != FETCH_STRING) return cell;
      return cell ? pe_pointer(pe_read32(cell)) : nullptr;
    }
    case PE_PATH: return walk_path(static_cast<unsigned char *>(pe_pointer(read_word())), mode);
    case PE_ELEMENT: return mode == FETCH_STRING ? element_path(mode) : array_element(false);
    case PE_ELEMENT_PATH: return element_path(mode);
    default:
      if (kind & PE_LITERAL) {
        if (mode == FETCH_STRING) return literal();
        return mode == FETCH_INT ? element_path(mode) : unknown_method(kind, mode);
      }
      return mode == FETCH_OBJECT || mode == FETCH_CHECK ? unknown_method(kind, mode) : element_path(mode);
  }
}

}  // namespace

static_assert(PE_IMMEDIATE == 0 && PE_VARIABLE == 1, "pe_plain_int reads these kinds");

int32_t *GET_INT(void) {
  // A null from pe_plain_int leads to the full fetch, which reads the kind byte again, so the
  // quick route must not have moved ip.
  int32_t *place = pe_plain_int();
  return place ? place : static_cast<int32_t *>(fetch(FETCH_INT));
}
OBJECT **GET_OBJECT(void) { return static_cast<OBJECT **>(fetch(FETCH_OBJECT)); }
OBJECT **CHECK_OBJ(void) { return static_cast<OBJECT **>(fetch(FETCH_CHECK)); }

OBJECT *object_in(OBJECT **place) {
  OBJECT *object = static_cast<OBJECT *>(pe_pointer(pe_read32(place)));
  // A dead object is reported and then treated like a null one, while the VM keeps running;
  // callers have to expect null.
  if (!object || OB_IsLive(object)) return object;
  CON_Bug("DANGER!  %x is not a live object; taken as none\n", static_cast<unsigned>(pe_address(object)));
  VM_stacktrace();
  return nullptr;
}
const char *GET_STRING(void) { return static_cast<const char *>(fetch(FETCH_STRING)); }

int32_t pe_read_jump(void) {
  current_vm->ip++;  // the marker
  return read_word();
}

// Passes over an operand without following paths or reporting faults. The address it returns is a
// best effort, and null means that none could be told.
void *pe_skip_operand(void) {
  unsigned char *&ip = current_vm->ip;
  unsigned char kind = *ip++;
  switch (kind) {
    case PE_IMMEDIATE: {
      void *place = ip;
      ip += 4;
      return place;
    }
    case PE_VARIABLE: return pe_pointer(read_word());
    case PE_PATH: {
      void *cell = pe_pointer(read_word());
      int steps = *ip++;
      ip += 4 * steps;
      return cell;
    }
    case PE_ELEMENT:
    case PE_ELEMENT_PATH: {
      int32_t array = read_word();
      ip++;
      int32_t length = read_word();
      // The index: an immediate or a variable can be read without faults.
      unsigned char index_kind = *ip;
      int32_t v = -1;
      bool known = false;
      // Peeks at the index without moving ip; the recursive call below then steps over it,
      // whatever its kind.
      if (index_kind == PE_IMMEDIATE) {
        v = pe_read32(ip + 1);
        known = true;
      } else if (index_kind == PE_VARIABLE) {
        void *cell = pe_pointer(pe_read32(ip + 1));
        if (cell) {
          v = pe_read32(cell);
          known = true;
        }
      }
      pe_skip_operand();
      if (kind == PE_ELEMENT_PATH) {
        int steps = *ip++;
        ip += 4 * steps;
        return nullptr;
      }
      return known && v >= 0 && v < length ? pe_pointer(array) : nullptr;
    }
    default: return nullptr;
  }
}

void VM_fault(const char *file, int line) {
  CON_Bug("ERROR:  Null pointer in %s at %d\n", file, line);
  if (debugvm) {
    if (!current_vm) {
      CON_Bug("No running VM!\n");
      return;
    }
    CON_Bug("        Dumping VM to bootlog.txt...\n");
    // Printed relative to the start of the code, the same measure that jump offsets use.
    CON_Bug("(ip = 0x%x)\n", static_cast<unsigned>(current_vm->ip - current_vm->code));
    DumpVM();
  } else {
    CON_Bug("        If repeatable, run KAV with -DebugVM for more info.\n");
  }
  CON_Bug("        Current VM cannot continue.\n");
  VM_stacktrace();
  CON_Bug("Terminating crashed VM...\n");
  DelVM();
}

void VM_bug(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign in a name is not taken as a format.
  // Text beyond 4095 characters is cut. The VM is not ended.
  CON_Bug("%s", text);
  VM_stacktrace();
}
