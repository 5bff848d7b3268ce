// IF, FOR and DO structures, labels and jumps. Pass 1 declares the internal
// labels each structure needs; pass 2 emits tests and jumps as fragments,
// and at the function's end every jump gets its label's offset.
#include <cstring>
#include <unordered_map>

#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_compiler.h"
#include "pe/pe_keywords.h"
#include "pe/pe_syntax.h"

// Fragments stand in emission order, and each offset indexes pe_code_bytes. One with label_ref set
// is the operand of a jump to its label; one without it that has a label is the place where that
// label stands. pe_resolve_jumps tells the two apart by that flag alone.
std::vector<PEFRAG> pe_fragments;
std::vector<uint8_t> pe_code_bytes;
// Waits for the statement that follows the label: the next pe_emit_opcode hangs it on its fragment
// and clears it. There is room for one only, so the old label must be carried before another is
// set.
PESYMBOL *pending_label = nullptr;

// Both passes use this stack: pass 1 to match openers with closers, pass 2 to find the labels
// again by the opener's line.
static int pe_if_stack[PE_IF_STACK_SIZE];
static int pe_if_depth = 0;

void pe_control_reset(void) {
  // Given back, not just emptied: nothing of a compile outlives its reset.
  std::vector<PEFRAG>().swap(pe_fragments);
  std::vector<uint8_t>().swap(pe_code_bytes);
  pending_label = nullptr;
  // Only the depth is reset. Old entries are overwritten by new pushes before pe_if_top can read
  // them.
  pe_if_depth = 0;
}

// --- Fragments ---------------------------------------------------------------

PEFRAG *pe_new_fragment(const void *bytes, int size) {
  PEFRAG f{};
  f.offset = static_cast<int32_t>(pe_code_bytes.size());
  f.size = size;
  const uint8_t *b = static_cast<const uint8_t *>(bytes);
  pe_code_bytes.insert(pe_code_bytes.end(), b, b + size);
  pe_fragments.push_back(f);
  // The pointer may go stale at the next fragment, since push_back can move the vector, so callers
  // set their fields at once.
  return &pe_fragments.back();
}

void pe_emit_opcode(int opcode) {
  uint8_t b = static_cast<uint8_t>(opcode);
  PEFRAG *f = pe_new_fragment(&b, 1);
  // Only an opcode takes the pending label, so a jump lands on the start of an instruction and not
  // on one of its operands.
  if (pending_label) {
    f->label = pending_label;
    pending_label = nullptr;
  }
}

void pe_emit_byte(int value) {
  uint8_t b = static_cast<uint8_t>(value);
  pe_new_fragment(&b, 1);
}

void pe_emit_word(int32_t value) {
  uint8_t b[4];
  pe_write32(b, value);
  pe_new_fragment(b, 4);
}

static PESYMBOL *find_label(const std::string &name) {
  return pe_find_symbol(name.c_str(), 'l', current_function);
}

// A jump operand is the PE_JUMP byte and a 32-bit word, five bytes in all. The word stays zero
// here because a forward jump's target has no offset yet; pe_resolve_jumps fills it in.
void pe_emit_jump(const char *label_name) {
  PESYMBOL *label = current_function ? pe_find_symbol(label_name, 'l', current_function) : nullptr;
  if (label && !label->owner) label = nullptr;  // labels belong to functions
  if (!label) pe_stop("Label not known", label_name);
  pe_emit_byte(PE_JUMP);
  uint8_t zero[4] = {};
  PEFRAG *f = pe_new_fragment(zero, 4);
  f->label_ref = 1;
  f->label = label;
}

std::string pe_internal_label(int line, const char *suffix) {
  return std::string("@@") + std::to_string(line) + "@@" + suffix;
}

// --- The structure stack ---------------------------------------------------

void pe_if_push(int line) {
  if (pe_if_depth >= PE_IF_STACK_SIZE) pe_stop("Too many nested IF statements", nullptr);
  pe_if_stack[pe_if_depth++] = line;
}

void pe_if_pop(void) {
  if (pe_if_depth <= 0) pe_stop("Internal error: IF stack underflow", nullptr);
  pe_if_stack[--pe_if_depth] = 0;
}

// Zero stands for an empty stack, so callers test the line itself.
int pe_if_top(void) { return pe_if_depth > 0 ? pe_if_stack[pe_if_depth - 1] : 0; }

static bool label_exists(int line, const char *suffix) {
  return find_label(pe_internal_label(line, suffix)) != nullptr;
}

static bool declare_internal(int line, const char *suffix) {
  PESYMBOL *s = pe_add_symbol(pe_internal_label(line, suffix).c_str(), 'l', current_function);
  return s != nullptr;
}

// --- Pass 1 --------------------------------------------------------------------

void pe_declare_label(const char *operands) {
  if (!current_function) pe_stop("Labels can only be declared inside functions", nullptr);
  std::vector<std::string> w = pe_words(operands);
  if (w.empty()) return;
  if (!pe_add_symbol(w[0].c_str(), 'l', current_function))
    pe_stop("Duplicate label in current function", w[0].c_str());
}

// The "if" label is a mark rather than a jump target: no emitter here places it, but ELSE and
// ENDIF look it up to see that the innermost open structure is an IF and not a loop.
void pe_declare_if(const char *) {
  if (!current_function) pe_stop("IF statement outside a function", nullptr);
  if (!declare_internal(pe_line_number, "if")) pe_stop("Internal error handling IF statement", nullptr);
  pe_if_push(pe_line_number);
}

void pe_declare_and(const char *) {
  if (!current_function) pe_stop("AND statement outside a function", nullptr);
  if (!pe_if_top()) pe_stop("AND statement without IF", nullptr);
}

void pe_declare_or(const char *) {
  if (!current_function) pe_stop("OR statement outside a function", nullptr);
  if (!pe_if_top()) pe_stop("OR statement without IF", nullptr);
  // Both labels carry the OR's own line. "or" is where its test starts, for an IF just above that
  // fails; "or_else" is what follows the test, for one that holds.
  if (!declare_internal(pe_line_number, "or") || !declare_internal(pe_line_number, "or_else"))
    pe_stop("Internal error handling OR statement", nullptr);
}

void pe_declare_else(const char *) {
  int t = pe_if_top();
  if (!t) pe_stop("ELSE statement without IF", nullptr);
  // The label takes the IF's line, not the ELSE's, so a second ELSE for the same IF fails to
  // declare and stops the compile.
  if (!label_exists(t, "if") || !declare_internal(t, "else"))
    pe_stop("Error handling ELSE statement: missing IF or ENDIF?", nullptr);
}

void pe_declare_endif(const char *) {
  int t = pe_if_top();
  if (!t) pe_stop("ENDIF statement without IF", nullptr);
  if (!label_exists(t, "if") || !declare_internal(t, "endif"))
    pe_stop("Error handling ENDIF statement: missing IF or previous ENDIF?", nullptr);
  // The enclosing structure becomes the top again. Once every structure is closed the stack is
  // empty, as pass 2 needs it when it pushes the same lines anew.
  pe_if_pop();
}

void pe_declare_for(const char *) {
  if (!current_function) pe_stop("FOR loop outside a function", nullptr);
  if (!declare_internal(pe_line_number, "for")) pe_stop("Internal error handling FOR loop", nullptr);
  pe_if_push(pe_line_number);
}

void pe_declare_next(const char *) {
  int t = pe_if_top();
  if (!t) pe_stop("NEXT statement without FOR", nullptr);
  // An IF left open inside the loop would be on top here; its line has no "for" label, so the
  // compile stops.
  if (!label_exists(t, "for") || !declare_internal(t, "next"))
    pe_stop("Error handling NEXT statement: missing FOR?", nullptr);
  pe_if_pop();
}

void pe_declare_do(const char *) {
  if (!current_function) pe_stop("DO/WHILE loop outside a function", nullptr);
  if (!declare_internal(pe_line_number, "do")) pe_stop("Internal error handling DO loop", nullptr);
  pe_if_push(pe_line_number);
}

void pe_declare_while(const char *) {
  int t = pe_if_top();
  if (!t) pe_stop("WHILE statement without DO", nullptr);
  if (!label_exists(t, "do") || !declare_internal(t, "while"))
    pe_stop("Error handling WHILE statement: missing DO?", nullptr);
  pe_if_pop();
}

// --- Pass 2 --------------------------------------------------------------------

static void make_pending(int line, const char *suffix, const char *missing) {
  PESYMBOL *label = find_label(pe_internal_label(line, suffix));
  if (!label) pe_stop(missing, nullptr);
  // This overwrites whatever was pending, so callers first let an opcode take the old label.
  pending_label = label;
}

// A no-operation gives the waiting label a place. Without it, two ENDIFs in a row would lose the
// inner label, and pe_resolve_jumps would stop on a jump to it.
static void carry_pending_label(void) {
  if (pending_label) pe_emit_opcode(PE_OP_NO_OPERATION);
}

void pe_emit_label(const char *operands) {
  if (pending_label) {
    // An internal label may share its spot with a user label and gets a no-operation of its own;
    // two user labels with no code between them stop the compile.
    if (!strchr(pending_label->name, '@'))
      pe_stop("You cannot have two labels for the same line", nullptr);
    pe_emit_opcode(PE_OP_NO_OPERATION);
  }
  std::vector<std::string> w = pe_words(operands);
  PESYMBOL *label = w.empty() ? nullptr : find_label(w[0]);
  if (!label || !label->owner) pe_stop("Internal error: Transient label detected", nullptr);
  pending_label = label;
}

void pe_emit_goto(const char *operands) {
  std::vector<std::string> w = pe_words(operands);
  pe_emit_opcode(PE_OP_GOTO);
  pe_emit_jump(w.empty() ? "" : w[0].c_str());
}

static void emit_goto_label(const std::string &name) {
  pe_emit_opcode(PE_OP_GOTO);
  pe_emit_jump(name.c_str());
}

// Whether the source line after the current one is an `or` statement.
static bool next_line_is_or(void) {
  // Only the very next source line counts: a blank line between the two gives no words and so
  // false.
  const char *next = pe_source_line(pe_line_index + 1);
  if (!next) return false;
  std::vector<std::string> w = pe_words(next);
  return !w.empty() && stricmp(w[0].c_str(), "or") == 0;
}

// Where a failing test of the structure opened on line t goes.
static std::string failure_target(int t) {
  std::string else_label = pe_internal_label(t, "else");
  // Pass 1 has already declared the labels of the whole function, so this lookup sees an ELSE that
  // is still ahead in the source.
  if (find_label(else_label)) return else_label;
  std::string endif_label = pe_internal_label(t, "endif");
  if (!find_label(endif_label)) pe_stop("Missing ENDIF", endif_label.c_str());
  return endif_label;
}

static void emit_test(const char *operands, const std::string &target) {
  pe_emit_generic(operands);
  pe_emit_jump(target.c_str());
}

// An IF or AND test that holds jumps over an OR on the next line.
static void jump_over_next_or(void) {
  int m = pe_line_number + 1;
  if (!label_exists(m, "or_else")) pe_stop("Internal error handling OR statement (or else)", nullptr);
  emit_goto_label(pe_internal_label(m, "or_else"));
  pending_label = find_label(pe_internal_label(m, "or"));
}

void pe_emit_if(const char *operands) {
  int l = pe_line_number;
  pe_if_push(l);
  bool or_follows = next_line_is_or();
  // With an OR on the next line a failing test has a second chance, so it goes there and not yet
  // to the ELSE or ENDIF.
  std::string target = or_follows ? pe_internal_label(l + 1, "or") : failure_target(l);
  emit_test(operands, target);
  if (or_follows) jump_over_next_or();
}

void pe_emit_and(const char *operands) {
  int t = pe_if_top();
  emit_test(operands, failure_target(t));
  if (strcmp(pe_keywords[pe_current_row].letters, "o??s") != 0 && next_line_is_or())
    jump_over_next_or();
}

void pe_emit_or(const char *operands) {
  int t = pe_if_top();
  emit_test(operands, failure_target(t));
  // This picks the wording of the error only; the label is placed the same way for either kind of
  // row.
  bool literal = strchr(pe_keywords[pe_current_row].letters, 's') != nullptr;
  make_pending(pe_line_number, "or_else",
               literal ? "Internal error handling OR statement (transience)"
                       : "Internal error handling OR statement (no or_else)");
}

void PE_else(const char *) {
  int t = pe_if_top();
  if (!label_exists(t, "else")) pe_stop("Internal error: Transient ELSE in PE_else()", nullptr);
  if (!label_exists(t, "endif")) pe_stop("No matching ENDIF statement", nullptr);
  // The goto ends the true branch and must come before the new label: it takes any label still
  // pending, and "else" then falls on the first statement of the other branch.
  emit_goto_label(pe_internal_label(t, "endif"));
  make_pending(t, "else", "Internal error: Transient ELSE in PE_else()");
}

void pe_emit_endif(const char *) {
  carry_pending_label();
  int t = pe_if_top();
  pe_if_pop();
  make_pending(t, "endif", "Internal error: Transient IF statement");
}

void pe_emit_for(const char *operands) {
  int l = pe_line_number;
  const char *letters = pe_keywords[pe_current_row].letters;
  std::vector<std::string> w = pe_words(operands);
  // The assignment of the start value, with the FOR statement's own kinds.
  pe_emit_opcode(PE_OP_LET);
  // For "for i = 1 to 10" with the row "i=n?n", positions 0 and 2 are the variable and the start
  // value, and words 0 and 2 are "i" and "1". Letters and words line up by position.
  pe_emit_letter(letters[0], w[0].c_str(), operands);
  pe_emit_letter(letters[2], w[2].c_str(), operands);
  pe_if_push(l);
  // The label is set after the LET, so the goto of NEXT comes back to the loop statement and does
  // not assign the start value again.
  make_pending(l, "for", "Internal error: Transient FOR loop");
  if (!label_exists(l, "next")) pe_stop("Missing NEXT statement", nullptr);
  pe_emit_generic(operands);
  // The state byte and the jump operand are the two extra operands that operand_count adds for
  // PE_ROW_FOR, in this order.
  pe_emit_byte(PE_FOR_FRESH);
  pe_emit_jump(pe_internal_label(l, "next").c_str());
}

void pe_emit_next(const char *) {
  int t = pe_if_top();
  pe_if_pop();
  if (!label_exists(t, "for")) pe_stop("Internal error: Transient FOR statement", nullptr);
  if (!label_exists(t, "next")) pe_stop("Internal error: Transient NEXT statement", nullptr);
  emit_goto_label(pe_internal_label(t, "for"));
  // "next" falls on whatever follows the loop, which is the target of the FOR statement's jump
  // operand.
  make_pending(t, "next", "Internal error: Transient NEXT statement");
}

void pe_emit_do(const char *) {
  carry_pending_label();
  pe_if_push(pe_line_number);
  make_pending(pe_line_number, "do", "Internal error: Transient DO statement");
}

void pe_emit_while(const char *operands) {
  int t = pe_if_top();
  pe_if_pop();
  if (!label_exists(t, "do")) pe_stop("Internal error: Transient DO statement", nullptr);
  if (!label_exists(t, "while")) pe_stop("Internal error: Transient WHILE statement", nullptr);
  // Here the jump operand names the top of the loop, not a failure target as in an IF.
  emit_test(operands, pe_internal_label(t, "do"));
  make_pending(t, "while", "Internal error: Transient WHILE statement");
}

void pe_emit_continue(const char *) {
  int t = pe_if_top();
  std::string target;
  if (label_exists(t, "do"))
    target = pe_internal_label(t, "do");
  else if (label_exists(t, "for"))
    target = pe_internal_label(t, "for");
  else
    pe_stop("CONTINUE without DO/WHILE or FOR loop", nullptr);
  emit_goto_label(target);
}

// --- Jumps -------------------------------------------------------------------------

void pe_resolve_jumps(int header) {
  // The first fragment that carries a label places it.
  std::unordered_map<const PESYMBOL *, int32_t> placed;
  // The header shifts every target: a label on the fragment at offset 20 with a header of 8
  // resolves to 28.
  for (const PEFRAG &f : pe_fragments)
    if (!f.label_ref && f.label) placed.emplace(f.label, f.offset + header);
  for (PEFRAG &ref : pe_fragments) {
    if (!ref.label_ref) continue;
    auto at = placed.find(ref.label);
    if (at == placed.end()) {
      ilog_quiet("Cannot find label 0x%x\n", static_cast<unsigned>(pe_address(ref.label)));
      ilog_quiet("It is called %s\n", ref.label->name);
      // Lists the labelled fragments, J for a jump and a blank for a placing, so that the label
      // without a placing can be found.
      for (const PEFRAG &f : pe_fragments)
        if (f.label) ilog_quiet("> %s (%c)\n", f.label->name, f.label_ref ? 'J' : ' ');
      pe_stop("Cannot find label", ref.label->name);
    }
    // The word is patched at its plain offset, because pe_code_bytes is indexed without the
    // header; only the value written includes it.
    pe_write32(&pe_code_bytes[ref.offset], at->second);
  }
}
