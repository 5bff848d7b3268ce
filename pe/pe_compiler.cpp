// The compiler's two passes: pass 1 declares every name of every file, pass 2
// chooses a keyword row for each statement and emits its code; a function's
// image is assembled when its `end` is reached.
#include "pe/pe_compiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "kernel/hooks.h"
#include "kernel/object.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_error.h"
#include "pe/pe_keywords.h"
#include "pe/pe_syntax.h"

// One block holds every global cell. A symbol's slot is its index here, and an array takes
// consecutive slots. Compiled code carries the cells' addresses, so the block must not move or be
// freed while that code can still run.
int32_t *pe_globals = nullptr;
int pe_global_count = 0;
// Addresses of the global cells that hold objects, one entry for each object variable and each
// element of an object array. pe_forget_object walks this list instead of the symbols, which
// compiler_term frees.
int32_t **pe_object_slots = nullptr;
int pe_object_slot_count = 0;
// Indexed by function number: the local slots that hold objects. They are slot numbers and not
// addresses, and the list is empty for a function whose image has no local cells.
std::vector<std::vector<int>> pe_local_object_slots;
void (*hook_pe_forget_locals)(OBJECT *object) = nullptr;
int (*hook_export_vrm_symbol)(const char *name, void *address) = nullptr;

static bool compiler_ready = false;
// Set by the first pass 2. A global declared after that gets a slot but no cell, so pass 1 must
// have run over all files before pass 2 starts on any.
static bool globals_allocated = false;
static int function_number = 0;      // the next function's number
static int file_functions = 0;       // declared by the file in pass 1
// The next free local slot. It restarts at 0 with each function, while global slots run on across
// all files.
static int local_slots = 0;          // of the function being declared
// The record that the next finished function fills. It moves on at each `end`, so records come out
// in the order of the functions in the file.
static PECOMPILED *next_output = nullptr;
static int outputs_left = 0;
// Pass-1 function counts by file, so that pass 2 never writes more records
// than the driver allocated.
static std::map<std::string, int> declared_functions;

// Local arrays beyond this many cells are refused; so are globals beyond
// the second limit, so that slot and image sizes stay far from overflow.
#define PE_MAX_LOCAL_ARRAY 65536
#define PE_MAX_GLOBAL_SLOTS (16 * 1024 * 1024)

// --- Helpers -------------------------------------------------------------

void pe_stop(const char *message, const char *detail) {
  // Callers count on control not coming back from here: declare_variable, for one, goes on to use
  // a symbol pointer that is null on the failing path.
  compiler_error(pe_line_index, message, detail);
}

// Splits at every byte of 32 or less, so tabs and control characters separate words too. The bytes
// are read as unsigned, or characters above 127 would count as negative and act as blanks. Null or
// blank text gives an empty vector.
std::vector<std::string> pe_words(const char *text) {
  std::vector<std::string> words;
  if (!text) return words;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    while (*p && *p <= 32) p++;
    const unsigned char *start = p;
    while (*p > 32) p++;
    if (p > start) words.emplace_back(reinterpret_cast<const char *>(start), p - start);
  }
  return words;
}

// Null for an index outside the text, which does occur: the checks at the end of a file set
// pe_line_index to one past the last line.
const char *pe_source_line(int index) {
  if (index < 0 || index >= pe_text.lines || !pe_text.line) return nullptr;
  return pe_text.line[index];
}

// Without a hook nothing is exported. A zero result from the hook is only logged, and the global
// stays usable from PE code.
void ExportVRMSymbol(const char *name, void *address) {
  if (!hook_export_vrm_symbol) return;
  if (!hook_export_vrm_symbol(name, address))
    ilog_quiet("PE global '%s' not exported: scripts already have that name\n", name);
}

// --- Entry points ----------------------------------------------------------

void compiler_init(void) {
  // Makes repeated calls harmless; compiler_term clears the flag, after which the built-in words
  // are added again.
  if (compiler_ready) return;
  compiler_ready = true;
  ilog_quiet("Last Opcode = %d (%x)\n", 126, 126);
  pe_add_syntax_words();
  pe_add_system_symbols();
}

void compiler_openfile(const char *name) {
  if (!name) Panic("compiler_openfile passed NULL filename", nullptr);
  TF_free(&pe_text);
  TF_init(&pe_text);
  TF_load(&pe_text, name);
  current_file = name;
  pe_purify(&pe_text);
}

void compiler_closefile(void) {
  TF_free(&pe_text);
  current_file = PE_NO_FILE;
}

// Drops the symbols and the compile state but keeps the global cells and the object slot lists,
// because compiled code and pe_forget_object still use them. pe_compiler_reset is the call that
// frees those as well.
void compiler_term(void) {
  pe_free_symbols();
  pe_control_reset();
  current_function = nullptr;
  local_block = nullptr;
  compiler_ready = false;
}

// Code compiled earlier must not run after this, as the global cells it addresses are gone.
// Clearing globals_allocated lets the next pass 2 allocate anew, and function numbers start from 0
// again.
void pe_compiler_reset(void) {
  compiler_term();
  if (pe_globals) M_free(pe_globals);
  if (pe_object_slots) M_free(pe_object_slots);
  pe_globals = nullptr;
  pe_object_slots = nullptr;
  pe_global_count = pe_object_slot_count = 0;
  std::vector<std::vector<int>>().swap(pe_local_object_slots);
  declared_functions.clear();
  globals_allocated = false;
  function_number = 0;
}

void pe_install_compiler(void) {
  hook_pe_init = compiler_init;
  hook_pe_openfile = compiler_openfile;
  hook_pe_pass1 = compiler_pass1;
  hook_pe_pass2 = compiler_pass2;
  hook_pe_closefile = compiler_closefile;
  hook_pe_term = compiler_term;
  // A destroyed object must not stay in a PE variable.
  hook_pe_forget_object = pe_forget_object;
}

// --- Declarations (pass 1) -------------------------------------------------

static PESYMBOL *declare_variable(const char *name, char kind, int cells, const char *duplicate) {
  // The current function becomes the owner; a null owner marks a global. With 10 global cells in
  // use, an array of 5 gets slot 10 and the next global slot 15.
  PESYMBOL *s = pe_add_symbol(name, kind, current_function);
  if (!s) pe_stop(duplicate, name);
  if (current_function) {
    s->slot = local_slots;
    local_slots += cells;
  } else {
    // The sum is taken in 64 bits, since an array size near the 32-bit limit would wrap and slip
    // under the maximum.
    if (static_cast<int64_t>(pe_global_count) + cells > PE_MAX_GLOBAL_SLOTS)
      pe_stop("Array size is not a valid number",
              pe_format("%s: at most %d global cells, %d in use", name, PE_MAX_GLOBAL_SLOTS,
                        pe_global_count));
    s->slot = pe_global_count;
    pe_global_count += cells;
  }
  return s;
}

static void log_global(const PESYMBOL *s) {
  if (!s->owner) ilog_quiet("Adding %d '%s'\n", s->slot, s->name);
}

static void declare_integer(const char *operands) {
  std::vector<std::string> w = pe_words(operands);
  if (w.empty()) return;  // pass 2 reports the missing name
  const char *name = w[0].c_str();
  if (strchr(name, '[')) pe_stop("Invalid character '[' in variable name", name);
  if (strchr(name, ']')) pe_stop("Invalid character ']' in variable name", name);
  int32_t value = 0;
  // The initial value is the third word, as in `count = 5`; the second is not looked at here. With
  // fewer than three words the value is 0.
  if (w.size() >= 3 && !pe_number_value(w[2].c_str(), &value))
    pe_stop("Tried to declare integer variable as invalid number", w[2].c_str());
  PESYMBOL *s = declare_variable(name, 'i', 1, "Duplicate variable");
  // For a global this holds the initial value only until pe_allocate_globals copies it into the
  // cell and puts the cell's address in its place.
  s->value = value;
  log_global(s);
}

static void declare_const(const char *operands) {
  std::vector<std::string> w = pe_words(operands);
  if (w.empty()) return;
  int32_t value = 0;
  if (w.size() < 3 || !pe_number_value(w[2].c_str(), &value))
    pe_stop("Tried to define a constant to an invalid number", w.size() >= 3 ? w[2].c_str() : nullptr);
  // A constant takes no slot or cell; its number lives in the symbol alone.
  PESYMBOL *s = pe_add_symbol(w[0].c_str(), 'n', current_function);
  if (!s) pe_stop("Duplicate constant", w[0].c_str());
  s->value = value;
}

static void declare_simple(const char *operands, char kind) {
  std::vector<std::string> w = pe_words(operands);
  if (w.empty()) return;
  log_global(declare_variable(w[0].c_str(), kind, 1, "Duplicate variable"));
}

static void declare_object(const char *operands) { declare_simple(operands, 'o'); }
static void declare_tile(const char *operands) { declare_simple(operands, 't'); }

static void declare_string(const char *operands) {
  std::vector<std::string> w = pe_words(operands);
  if (w.empty()) return;
  if (w.size() > 1) pe_stop("String declaration not yet supported", operands);
  declare_simple(operands, 's');
}

// For `list[20]` the brackets are found at 4 and 7, giving the name `list` and the size word `20`.
// The size may also be a visible constant. Only the first word is examined, so `list[ 20 ]` stops
// for want of a closing bracket.
static void declare_array(const char *operands, char kind) {
  std::vector<std::string> w = pe_words(operands);
  if (w.empty()) pe_stop("Something bad happened while declaring array", nullptr);
  const std::string &word = w[0];
  size_t open = word.find('[');
  if (open == std::string::npos)
    pe_stop("Array has no size specified.. should be 'array[100]' etc", word.c_str());
  size_t close = word.find(']', open);
  if (close == std::string::npos)
    pe_stop("Couldn't find closing bracket in array declaration", word.c_str());
  std::string name = word.substr(0, open);
  std::string size_word = word.substr(open + 1, close - open - 1);
  int32_t size = 0;
  if (!pe_number_value(size_word.c_str(), &size))
    pe_stop("Array size is not a valid number", size_word.c_str());
  if (size <= 0) pe_stop("Array is zero length, or less", size_word.c_str());
  // Local cells become part of the function's image, hence the tighter limit; the global total is
  // checked in declare_variable.
  if (current_function && size > PE_MAX_LOCAL_ARRAY)
    pe_stop("Array size is not a valid number",
            pe_format("%s: a local array holds at most %d cells", size_word.c_str(), PE_MAX_LOCAL_ARRAY));
  PESYMBOL *s = declare_variable(name.c_str(), kind, size, "Duplicate variable");
  s->length = size;
  if (!s->owner) {
    ilog_quiet("Creating %s\n", s->name);
    ilog_quiet("Creating %d objects (array) %d-%d\n", size, s->slot, s->slot + size - 1);
  }
}

static void declare_integer_array(const char *operands) { declare_array(operands, 'a'); }
static void declare_string_array(const char *operands) { declare_array(operands, 'b'); }
static void declare_object_array(const char *operands) { declare_array(operands, 'c'); }

static void declare_function(const char *operands) {
  std::vector<std::string> w = pe_words(operands);
  if (current_function) pe_stop("Missing END in previous function", nullptr);
  if (w.empty()) return;  // pass 2 reports it
  PESYMBOL *s = pe_add_symbol(w[0].c_str(), 'f', nullptr);
  if (!s) pe_stop("Duplicate function", w[0].c_str());
  // The number is the symbol's slot and later the index into pe_local_object_slots. It runs on
  // across files, so it stays unique in the whole program.
  s->slot = function_number++;
  // Owners are compared by pointer and not by text, so this must be the symbol's own name;
  // PE_newfunc sets the same pointer again in pass 2.
  current_function = s->name;
  file_functions++;
  local_slots = 0;
}

static void declare_end(const char *) { current_function = nullptr; }
static void declare_local(const char *) { local_block = current_file; }
static void declare_endlocal(const char *) { local_block = nullptr; }

typedef void (*PE_PROCEDURE)(const char *operands);

// Indexed by the declare code of a keyword row, so the order must match those codes. A null entry
// means that the statement declares nothing and pass 1 passes over it.
static const PE_PROCEDURE pe_declare_procedures[PE_DECLARE_COUNT] = {
    /* NONE */ nullptr,
    /* FUNCTION */ declare_function,
    /* END */ declare_end,
    /* LOCAL */ declare_local,
    /* ENDLOCAL */ declare_endlocal,
    /* CONST */ declare_const,
    /* INTEGER */ declare_integer,
    /* INTEGER_ARRAY */ declare_integer_array,
    /* STRING */ declare_string,
    /* STRING_ARRAY */ declare_string_array,
    /* OBJECT */ declare_object,
    /* OBJECT_ARRAY */ declare_object_array,
    /* TILE */ declare_tile,
    /* LABEL */ pe_declare_label,
    /* IF */ pe_declare_if,
    /* AND */ pe_declare_and,
    /* OR */ pe_declare_or,
    /* ELSE */ pe_declare_else,
    /* ENDIF */ pe_declare_endif,
    /* FOR */ pe_declare_for,
    /* NEXT */ pe_declare_next,
    /* DO */ pe_declare_do,
    /* WHILE */ pe_declare_while,
};

// Unlike a null entry, which stops pass 2 with an error, this accepts the statement and produces
// no code.
static void emit_nothing(const char *) {}
static void emit_generic(const char *operands) { pe_emit_generic(operands); }

static const PE_PROCEDURE pe_emit_procedures[PE_EMIT_COUNT] = {
    /* NONE */ nullptr,
    /* GENERIC */ emit_generic,
    /* NOTHING */ emit_nothing,
    /* NEWFUNC */ PE_newfunc,
    /* ENDFUNC */ PE_endfunc,
    /* LABEL */ pe_emit_label,
    /* GOTO */ pe_emit_goto,
    /* IF */ pe_emit_if,
    /* AND */ pe_emit_and,
    /* OR */ pe_emit_or,
    /* ELSE */ PE_else,
    /* ENDIF */ pe_emit_endif,
    /* FOR */ pe_emit_for,
    /* NEXT */ pe_emit_next,
    /* DO */ pe_emit_do,
    /* WHILE */ pe_emit_while,
    /* CONTINUE */ pe_emit_continue,
    /* CALL_BY_NAME */ pe_emit_call_by_name,
    /* TEMPLATE_BY_NAME */ pe_emit_template_by_name,
    /* SEQUENCE_BY_NAME */ pe_emit_sequence_by_name,
};

// --- Passes ----------------------------------------------------------------

// The end of a file: an open block comment or function is reported at the
// line after the last.
static void check_file_end(void) {
  pe_line_index = pe_text.lines;
  if (pe_block_comment) {
    pe_block_comment = 0;
    pe_stop("Missing */ at end of file", nullptr);
  }
}

// Returns the number of functions declared, which is the number of records pass 2 will need for
// this file.
int compiler_pass1(void) {
  file_functions = 0;
  pe_line_number = 0;
  local_block = nullptr;
  pe_block_comment = 0;
  for (int i = 0; i < pe_text.lines; i++) {
    pe_line_index = i;
    pe_line_number = i + 1;
    char *line = pe_text.line[i];
    if (!line || !pe_statement_line(line)) continue;
    if (!pe_quotes_balanced(line)) pe_stop("Missing \" in string", line);
    std::vector<std::string> w = pe_words(line);
    // The first word alone picks the row, because operands may name things declared further down
    // or in a later file. Pass 2 chooses again from the whole line.
    int row = pe_first_row(w[0].c_str());
    if (row < 0) pe_stop("Unknown command", w[0].c_str());
    if (PE_PROCEDURE declare = pe_declare_procedures[pe_keywords[row].declare])
      declare(strrest(line));
  }
  check_file_end();
  if (local_block) pe_stop("Missing endlocal statement in file", nullptr);
  if (current_function) pe_stop("Missing END in previous function", nullptr);
  declared_functions[current_file] = file_functions;
  return file_functions;
}

static void pe_allocate_globals(void) {
  if (globals_allocated) return;
  // Set before the test for zero globals, so that a program without any also goes through here
  // just once.
  globals_allocated = true;
  if (pe_global_count == 0) return;
  ilog_quiet("Allocating space for %d globals\n", pe_global_count);
  pe_globals = static_cast<int32_t *>(M_get(pe_global_count, sizeof(int32_t)));

  // The first walk only counts object cells to size the table; the second fills it. Both must
  // accept the same symbols, or the table would overflow.
  int objects = 0;
  for (PESYMBOL *s = pe_symbols; s; s = s->next)
    if (!s->owner && s->slot >= 0 && (s->kind == 'o' || s->kind == 'c'))
      objects += s->kind == 'o' ? 1 : s->length;
  if (objects) pe_object_slots = static_cast<int32_t **>(M_get(objects, sizeof(int32_t *)));
  pe_object_slot_count = 0;

  for (PESYMBOL *s = pe_symbols; s; s = s->next) {
    if (s->owner || s->slot < 0 || !strchr("iotsabc", s->kind)) continue;
    int32_t *cell = &pe_globals[s->slot];
    *cell = s->kind == 'i' ? s->value : 0;
    // Must follow the store above, which still reads the initial value. The address is cut to 32
    // bits, so the cells have to lie where pe_pointer can restore them from that.
    s->value = pe_address(cell);
    ExportVRMSymbol(s->name, cell);
    int cells = s->kind == 'o' ? 1 : s->kind == 'c' ? s->length : 0;
    for (int k = 0; k < cells; k++) pe_object_slots[pe_object_slot_count++] = cell + k;
  }
}

void compiler_pass2(PECOMPILED *out) {
  next_output = out;
  auto known = declared_functions.find(current_file);
  // A file that pass 1 has not seen gets 0, and its first function then stops in PE_newfunc before
  // any record is written.
  outputs_left = known == declared_functions.end() ? 0 : known->second;
  pe_line_number = 0;
  pe_block_comment = 0;
  pe_allocate_globals();
  for (int i = 0; i < pe_text.lines; i++) {
    pe_line_index = i;
    pe_line_number = i + 1;
    if (!pe_text.line[i]) continue;
    // Later steps are handed the buffer for editing, so they work on a copy and pe_text keeps the
    // line for pe_source_line.
    std::string copy = pe_text.line[i];
    if (!pe_statement_line(copy.data())) continue;
    std::vector<std::string> w = pe_words(copy.c_str());
    int row = pe_select_row(w[0].c_str(), copy.c_str());
    pe_protect_quoted_blanks(copy.data());
    PE_PROCEDURE emit = pe_emit_procedures[pe_keywords[row].emit];
    if (!emit) pe_stop("Compiler error, command has no function", w[0].c_str());
    emit(strrest(copy.c_str()));
  }
  pe_line_index = pe_text.lines;
  // PE_endfunc clears the fragments, so leftovers here mean code that no `end` closed.
  if (!pe_fragments.empty()) pe_stop("Haven't Finished", "end of file");
}

// --- Functions ---------------------------------------------------------------

void PE_newfunc(const char *operands) {
  if (current_function) pe_stop("Missing END in previous function", nullptr);
  std::vector<std::string> w = pe_words(operands);
  PESYMBOL *s = w.empty() ? nullptr : pe_find_symbol(w[0].c_str(), 'f', nullptr);
  if (!s || outputs_left <= 0) pe_stop("Internal error, transient function in PE_newfunc", nullptr);
  current_function = s->name;
  next_output->name = s->name;
  next_output->local = s->local_file ? 1 : 0;
  // Offsets count from the function's first byte, so it must start with nothing left from the one
  // before.
  if (!pe_fragments.empty()) pe_stop("Haven't Finished", "PE_newfunc()");
}

static void check_unused_locals(void) {
  // Labels and constants are exempt. Stops at the first unused local found.
  for (PESYMBOL *s = pe_symbols; s; s = s->next)
    if (s->owner == current_function && s->kind != 'l' && s->kind != 'n' && s->uses == 0)
      pe_stop(pe_format("Local variable '%s' defined but never used", s->name), nullptr);
}

// Lays the image out as header, code, fix-up pairs, local cells. With 40 bytes of code, 2 fix-ups
// and 3 local slots that is 9 + 40 + 16 + 12 = 77 bytes. Without fix-ups the image is the bare
// code.
static void pe_assemble_function(void) {
  check_unused_locals();
  // Taken before the pairs are appended to the same buffer, since the header must tell where the
  // code ends and the pairs begin.
  int64_t code_size = static_cast<int64_t>(pe_code_bytes.size());

  int64_t slots = 0;
  std::vector<int> object_slots;
  for (PESYMBOL *s = pe_symbols; s; s = s->next) {
    if (s->owner != current_function) continue;
    if (strchr("iots", s->kind)) slots += 1;
    if (strchr("abc", s->kind)) slots += s->length;
    if (s->kind == 'o') object_slots.push_back(s->slot);
    if (s->kind == 'c')
      for (int k = 0; k < s->length; k++) object_slots.push_back(s->slot + k);
  }

  // The fix-up pairs follow the code, in code order.
  int pairs = 0;
  if (slots > 0) {
    // Collected first, so that emitting the pairs cannot disturb the walk over pe_fragments.
    std::vector<PEFRAG> marked;
    for (const PEFRAG &f : pe_fragments)
      if (f.local_mark) marked.push_back(f);
    for (const PEFRAG &f : marked) {
      pe_emit_word(f.offset);
      // A mark is the slot plus one, which leaves 0 to mean no local: mark 1 stands for slot 0.
      pe_emit_word(f.local_mark - 1);
      pairs++;
    }
  }
  int header = pairs > 0 ? PE_FIXUP_HEADER_SIZE : 0;
  int64_t allocated = header + code_size + (pairs > 0 ? PE_FIXUP_PAIR_SIZE * pairs + PE_LOCAL_CELL_SIZE * slots : 0);
  if (allocated > INT32_MAX / 2) pe_stop("Function is too large", current_function);

  // Jump offsets count from the start of the image, so they can be settled only once it is known
  // whether the 9 header bytes come first.
  pe_resolve_jumps(header);
  if (allocated == 0) Panic(current_function, "No data!");

  unsigned char *image = static_cast<unsigned char *>(M_get(static_cast<int>(allocated), 1));
  if (header) {
    image[0] = PE_OP_FIXUP_LOCALS;
    pe_write32(image + 1, pairs);
    pe_write32(image + 5, static_cast<int32_t>(code_size + header));
  }
  // The buffer now holds code and pairs, 56 bytes in the example above; the local cells behind
  // them are not written here.
  memcpy(image + header, pe_code_bytes.data(), pe_code_bytes.size());
  next_output->code = image;
  next_output->allocated_size = static_cast<int32_t>(allocated);
  // Counts header and code but neither pairs nor cells: 49 of the 77 bytes in the example.
  next_output->code_size = static_cast<int32_t>(code_size + header);

  PESYMBOL *f = pe_find_symbol(current_function, 'f', nullptr);
  if (f && f->slot >= 0) {
    if (pe_local_object_slots.size() <= static_cast<size_t>(f->slot))
      pe_local_object_slots.resize(f->slot + 1);
    pe_local_object_slots[f->slot] = header ? object_slots : std::vector<int>();
  }
}

void PE_endfunc(const char *) {
  if (!current_function) pe_stop("END before function starts", nullptr);
  // Added before assembly, so running off the last statement returns, and even an empty function
  // has code.
  pe_emit_opcode(PE_OP_RETURN);
  pe_assemble_function();
  next_output++;
  outputs_left--;
  current_function = nullptr;
  if (pe_fragments.empty()) pe_stop("Haven't Started", "PE_endfunc()");
  pe_fragments.clear();
  pe_code_bytes.clear();
  pending_label = nullptr;
}

// --- Objects -----------------------------------------------------------------

void pe_forget_object(OBJECT *object) {
  if (!object) return;
  // Clears every global cell that still points at the object, as a script would otherwise follow a
  // dead pointer. Cells inside function images are left to the hook below.
  for (int i = 0; i < pe_object_slot_count; i++)
    if (pe_pointer(*pe_object_slots[i]) == object) *pe_object_slots[i] = 0;
  if (hook_pe_forget_locals) hook_pe_forget_locals(object);
}
