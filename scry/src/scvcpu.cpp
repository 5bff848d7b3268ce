// The VCPU interpreter: one loop over the code words of an instance, decoding
// each instruction from its first word. Every fetch, jump target, stack
// operation and segment access is checked against its area, and special
// registers are written only where the machine allows it, so a hostile
// image stops with a runtime error instead of reaching outside its memory.
#include <cerrno>
#include <climits>
#include <cmath>
#include <array>
#include <cstring>

#include "scry/src/scinternal.h"

// Execution alternates between two interpreters that share one register file. run_plain runs plain
// integer instructions with SP, FRAME and the code position in locals, and returns the position of
// the first instruction it will not finish. scvcpuRun then decodes that instruction itself,
// resolves its operands to pointers, carries it out and enters run_plain again. The handover works
// because run_plain writes SP and FRAME back on leaving and moves its position only past completed
// instructions. Native calls, script calls, forks, yielding and error reports happen in scvcpuRun
// alone, which also keeps this variable pointing at the running instance.
scInstance *scvcpu_current;
// Read once on entry to scvcpuRun. Nonzero makes it test addresses held in registers, and script
// objects taken from the stack, against the instance's own areas before use.
int scvcpuCheck_Addresses;
// Zero or less means no limit. The count starts anew in each call of scvcpuRun and is capped at
// UINT32_MAX. The error comes when the count reaches zero at a fetch: with 3, two instructions run
// and the third is refused.
int64_t scvcpuInstruction_Budget;

namespace {

inline uint32_t ld32(const unsigned char *p) { return scrd32(p); }
// memcpy because operand places are checked for range, not for alignment, so a word may start at
// any byte.
inline void st32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }
inline double ldd(const unsigned char *p) {
  double d;
  memcpy(&d, p, 8);
  return d;
}
inline void std8(unsigned char *p, double d) { memcpy(p, &d, 8); }
inline float ldf(const unsigned char *p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}

// Bytes each operand of an instruction reads or writes (0: its value only).
struct Sizes {
  // `a` belongs to the first operand, which is the destination where there is one, and `b` to the
  // second. One-operand instructions use just `a`.
  uint8_t a, b;
};
constexpr auto make_sizes() {
  std::array<Sizes, 64> t{};
  // Four bytes is the default. The assignments after it override it, so an exception has to stay
  // below the loops.
  for (auto &s : t) s = {4, 4};
  // The double comparisons are in this range too: their first operand is read as 8 bytes although
  // the result stored there is a 4-byte 0 or 1.
  for (int op = scopDADD; op <= scopDCMPNL; op++) t[op] = {8, 8};
  t[scopDPUSH] = {8, 0};
  t[scopDNEG] = {8, 0};
  // Size 0 makes resolve work out the place without reading it, and lets the address equal the end
  // of an area.
  t[scopPUSHADR] = {0, 0};
  t[scopCMOV] = {1, 1};
  t[scopWMOV] = {2, 2};
  t[scopDMOV] = {8, 8};
  // The conversions differ on their two sides: IDBL reads a 4-byte integer and writes an 8-byte
  // double, DINT the reverse.
  t[scopIDBL] = {8, 4};
  t[scopDINT] = {4, 8};
  t[scopFDBL] = {8, 4};
  t[scopDFLT] = {4, 8};
  t[scopDFIX] = {4, 8};
  t[scopFIXDBL] = {8, 4};
  return t;
}
constexpr auto sizes = make_sizes();

// Tells after which opcodes a special register named as first operand must be written back from
// its scratch copy.
constexpr auto make_writes() {
  std::array<bool, 64> t{};
  for (int op = scopFIRST_TWO; op <= scopLAST_TWO; op++) t[op] = true;
  // CALLEX and the conditional jumps just read their first operand. Were they marked as writers, a
  // JTRUE on the FRAME register would end in "cannot be written" instead of testing it.
  t[scopXCHG] = t[scopCALLEX] = t[scopCOPY] = t[scopJTRUE] = t[scopJFALSE] = false;
  t[scopPOP] = t[scopNEG] = t[scopDNEG] = t[scopNOT] = true;
  return t;
}
constexpr auto writes_dst = make_writes();

constexpr auto make_double_imm() {
  std::array<bool, 64> t{};
  for (int op = 0; op < scopCOUNT; op++) t[op] = scopDoubleImmediate(op);
  return t;
}
// For these opcodes an immediate takes two code words, so resolve fetches a second word and ip
// advances by 8 instead of 4.
constexpr auto double_imm = make_double_imm();

// The integer operations of both interpreter paths; `u` is the one-shot
// unsigned bit.
inline uint32_t alu(uint32_t op, uint32_t a, uint32_t b, bool u) {
  switch (op) {
    case scopMOV: return b;
    // Unsigned arithmetic gives the wrap that signed overflow would leave undefined: 0x7FFFFFFF +
    // 1 becomes 0x80000000.
    case scopADD: return a + b;
    case scopSUB: return a - b;
    case scopMUL: return a * b;
    case scopAND: return a & b;
    case scopOR: return a | b;
    case scopXOR: return a ^ b;
    // The mask keeps the count in 0 to 31, since C++ leaves larger shifts undefined. A count of 33
    // shifts by 1.
    case scopSHL: return a << (b & 31);
    case scopANDL: return a && b;
    case scopORL: return a || b;
    case scopCMPE: return a == b;
    // With a = 0xFFFFFFFF and b = 1 the result is 1 when `u` is set, but 0 otherwise, because a is
    // then -1.
    case scopCMPG: return u ? a > b : static_cast<int32_t>(a) > static_cast<int32_t>(b);
    case scopCMPL: return u ? a < b : static_cast<int32_t>(a) < static_cast<int32_t>(b);
    case scopCMPNG: return u ? a <= b : static_cast<int32_t>(a) <= static_cast<int32_t>(b);
    case scopCMPNL: return u ? a >= b : static_cast<int32_t>(a) >= static_cast<int32_t>(b);
    // An opcode without a case yields its own first operand, so the caller stores the destination
    // back unchanged.
    default: return a;
  }
}
// A packed word of four NOPs.
constexpr uint32_t kNopWord = scopNOP * 0x01010101u;

// Relies on the four ordered comparisons having consecutive opcodes. CMPE is left out because
// equality does not depend on the sign, so it leaves a pending unsigned bit for a later
// instruction. DIV, MOD and SHR clear the bit in their own cases.
constexpr bool clears_unsigned(uint32_t op) { return op >= scopCMPG && op <= scopCMPNL; }

// Two-operand integer instructions that the interpreter's short path runs.
constexpr auto make_fast() {
  std::array<bool, 64> t{};
  // Each arithmetic opcode listed here needs a case in alu(). DIV, MOD and SHR have none, so
  // adding one of them here alone would turn it into an instruction that changes nothing.
  for (int op : {scopMOV, scopADD, scopSUB, scopMUL, scopAND, scopOR, scopXOR, scopSHL, scopANDL, scopORL, scopCMPE,
                 scopCMPG, scopCMPL, scopCMPNG, scopCMPNL, scopJTRUE, scopJFALSE})
    t[op] = true;
  return t;
}
constexpr auto fast_op = make_fast();

// Converts toward zero without the undefined behaviour of an out-of-range cast: -2.7 gives -2, 3e9
// gives INT_MAX and NaN gives 0.
int saturate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT_MAX;
  if (d <= -2147483648.0) return INT_MIN;
  return static_cast<int>(d);
}

// An operand resolved to its place.
struct Operand {
  unsigned char *p;   // where the value lies
  uint32_t value;     // the operand's word (the immediate, the register, or the word at p)
  int special;        // a special register written through a scratch copy, or -1
  // Holds an immediate, a special register's copy or an import slot's word. `p` may point into
  // this array, so copying an Operand would leave the copy's `p` aimed at the old object.
  uint32_t scratch[2];
};


// The areas the short loop below may address besides the registers.
struct FastAreas {
  unsigned char *data;
  uint32_t data_size;
  unsigned char *stack;
  uint32_t stack_size;
};
struct FastPosition {
  // `ip` is a byte offset into the code, at the next instruction to run. `left` is the remaining
  // count, which stays untouched when there is no budget.
  uint32_t ip, left;
};

// Runs the plain integer instructions from ip on, with its few values in
// processor registers: a general register destination, a register,
// immediate or data/frame word at an immediate offset as source; stack
// adjustments; PUSH and CALL of a register or an immediate; packed ENTER,
// LEAVE, NOP and RET into a caller. It stops before the first instruction
// that is anything else, that would fault or that would use up the budget,
// uncounted, for the full interpreter to run. Each instruction is decoded
// from its code word and every handler dispatches the next one itself, so
// the branch predictor sees each handler's own successor.
//
// Without a budget (`counted` false) the count is not kept: the full
// interpreter's count only matters when a budget is set.
#if defined(__GNUC__) && !defined(__clang__)
// Keeps each handler's own dispatch jump instead of merging them into one.
#define SC_OWN_DISPATCH __attribute__((optimize("no-crossjumping")))
#else
#define SC_OWN_DISPATCH
#endif
// A 64-entry table of the handlers of one operand form (suffix), by opcode.
#define FORM_TABLE(f)                                                                                     \
  &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out,                      /* 0-9 */    \
      &&out, &&mov##f, &&out, &&out, &&out, &&add##f, &&sub##f, &&mul##f, &&out, &&cmpe##f, /* 10-19 */  \
      &&cmpg##f, &&cmpl##f, &&cmpng##f, &&cmpnl##f, &&out, &&and_##f, &&or_##f, &&xor_##f, &&andl##f,     \
      &&orl##f, &&shl##f, &&out, &&jtrue##f, &&jfalse##f, /* 20-33 */                                     \
      &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out,   \
      &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out, &&out,   \
      &&out, &&out /* 34-63 */
// On return, registers and memory hold the effects of the instructions before the returned ip. No
// error is reported from here: whatever would fault is handed back for scvcpuRun to decode again
// and report.
template <bool counted>
__attribute__((noinline)) SC_OWN_DISPATCH FastPosition run_plain(uint32_t *r, const unsigned char *code,
                                                                 uint32_t code_len, FastPosition at,
                                                                 const FastAreas &areas) {
  // The tables are positional, and these five numbers do not pin down the opcodes between them.
  // Moving or inserting an opcode means editing both this table and FORM_TABLE.
  static_assert(scopPUSH == 1 && scopCALL == 10 && scopMOV == 11 && scopJFALSE == 33 && scopFIRST_ZERO == 55,
                "the handler table below follows the opcode numbers");
  // Indexed by opcode alone. `out` marks what this loop does not run, and opcodes 55 to 63 are
  // packed words of zero-operand instructions.
  static const void *const handler[64] = {
      &&out,  &&push, &&out,   &&out,  &&out,  &&out,  &&out,  &&out,  &&out,   &&out,                   // 0-9
      &&call, &&mov,  &&out,   &&out,  &&out,  &&add,  &&sub,  &&mul,  &&out,   &&cmpe,                  // 10-19
      &&cmpg, &&cmpl, &&cmpng, &&cmpnl, &&out, &&and_, &&or_,  &&xor_, &&andl,  &&orl,                   // 20-29
      &&shl,  &&out,  &&jtrue, &&jfalse, &&out, &&out, &&out,  &&out,  &&out,   &&out,                   // 30-39
      &&out,  &&out,  &&out,   &&out,  &&out,  &&out,  &&out,  &&out,  &&out,   &&out,                   // 40-49
      &&out,  &&out,  &&out,   &&out,  &&out,  &&packed, &&packed, &&packed, &&packed, &&packed,         // 50-59
      &&packed, &&packed, &&packed, &&packed};                                                          // 60-63
  // The common operand forms of the integer instructions have handlers of
  // their own, picked by the opcode and the form bits of the first word:
  // register destination with a register, immediate or memory source.
  static const void *const reg_reg[64] = {FORM_TABLE(_rr)};
  static const void *const reg_imm[64] = {FORM_TABLE(_ri)};
  static const void *const reg_mem[64] = {FORM_TABLE(_rm)};
  // The bits of the first word that choose a handler. The SEG1 bits are included although a
  // register destination has no segment: a word with any of them set then misses the dedicated
  // forms and gets the general handler.
  constexpr uint32_t kKeyMask = scv2OPCODE_MASK | scv2MEM1 | scv2MEM2 | scv2REG1 | (7u << scv2SEG1_SHIFT) | scv2REG2;
  // Label addresses belong to one function body, so the counted and uncounted instantiations each
  // fill a table of their own.
  static const void *keyed[kKeyMask + 1];
  // The first loop gives all keys the handler of their opcode, so one-operand and packed words,
  // which use the form bits for other things, still land correctly. The second loop then overrides
  // the keys of the dedicated forms and must come after it.
  [[maybe_unused]] static const bool keyed_ready = ({  // filled once, under the static's own guard
    for (uint32_t k = 0; k <= kKeyMask; k++) keyed[k] = handler[k & scv2OPCODE_MASK];
    for (uint32_t op = scopFIRST_TWO; op <= scopLAST_TWO; op++) {
      // Opcodes without dedicated forms, such as DIV, keep the entry from the first loop.
      if (reg_reg[op] == &&out) continue;
      keyed[op | scv2REG1 | scv2REG2] = reg_reg[op];
      // An immediate source is the form with neither REG2 nor MEM2 set.
      keyed[op | scv2REG1] = reg_imm[op];
      // Memory at an immediate offset only. MEM2 together with REG2, an address held in a
      // register, keeps the general handler, which leaves the loop.
      keyed[op | scv2REG1 | scv2MEM2] = reg_mem[op];
    }
    true;
  });
  constexpr uint32_t kEnterWord = scvPack0(scopENTER), kLeaveRetWord = scvPack0(scopLEAVE, scopRET),
                     kRetWord = scvPack0(scopRET), kLeaveWord = scvPack0(scopLEAVE);

  unsigned char *const stack = areas.stack;
  const uint32_t stack_size = areas.stack_size;
  // FRAME holds a 32-bit address inside the stack, while SP is an offset from its start, from 0 to
  // stack_size. Subtracting this base turns a frame value into an offset comparable with SP.
  const uint32_t stack_base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
  // A RET with SP at this value returns from the outermost function, which ends the run instead of
  // popping a return offset.
  const uint32_t entry = r[scregENTRY];
  uint32_t ip = at.ip, left = at.left;
  // Until then the entries in `r` are stale, so handlers have to use these copies. OPERANDS
  // substitutes them when a source names SP or FRAME.
  uint32_t sp = r[scregSP], frame = r[scregFRAME];  // written back on the way out
  // `ip` stays at the first word of the current instruction while `next` moves past the words it
  // consumes. That is why a handler can go to `out` at any point and hand the instruction back
  // whole.
  uint32_t w, next, b, ra;

  // The next instruction, when there is one and the budget leaves room for it.
#define DISPATCH()                                  \
  do {                                              \
    if (ip >= code_len || (counted && left <= 1)) goto out; \
    w = ld32(code + ip);                            \
    next = ip + 4;                                  \
    goto *keyed[w & kKeyMask];                      \
  } while (0)
// The one place where ip moves. Jumps, calls and returns work by changing `next` beforehand, and
// the range of the new position is tested by DISPATCH before the fetch.
#define DONE()   \
  do {           \
    ip = next;   \
    if (counted) left--; \
    DISPATCH();  \
  } while (0)
  // `b` := the data or frame word at the immediate offset at `next` (which
  // moves past it); another segment or a word outside goes to `fail`.
#define SOURCE_WORD(fail)                                               \
  do {                                                                  \
    const uint32_t seg = (w >> scv2SEG2_SHIFT) & 3;                     \
    if (seg < scsegDATA || next >= code_len) goto fail;                 \
    uint32_t off = ld32(code + next), size = areas.data_size;           \
    const unsigned char *area = areas.data;                             \
    if (seg == scsegFRAME) {                                            \
      off = frame + off - stack_base;                                   \
      size = stack_size;                                                \
      area = stack;                                                     \
    }                                                                   \
    if (size < 4 || off > size - 4) goto fail;                          \
    b = ld32(area + off);                                               \
    next += 4;                                                          \
  } while (0)
  // A two-operand instruction's general-register destination `ra` and its
  // source value `b`; anything else leaves for the full interpreter.
#define OPERANDS()                                                      \
  do {                                                                  \
    if ((w & (scv2MEM1 | scv2REG1)) != scv2REG1) goto out;              \
    ra = (w >> scv2R1_SHIFT) & 0xFF;                                    \
    if (w & scv2MEM2) {                                                 \
      if (w & scv2REG2) goto out;                                       \
      SOURCE_WORD(out);                                                 \
    } else if (w & scv2REG2) {                                          \
      const uint32_t rb = w >> scv2R2_SHIFT;                            \
      if (rb < scregGENERAL) b = r[rb];                                 \
      else if (rb == scregSP) b = sp;                                   \
      else if (rb == scregFRAME) b = frame;                             \
      else if (rb == scregIP) goto out;                                 \
      else b = r[rb];                                                   \
    } else {                                                            \
      if (next >= code_len) goto out;                                   \
      b = ld32(code + next);                                            \
      next += 4;                                                        \
    }                                                                   \
  } while (0)
  // The three common forms of `label`: each decodes only what its form
  // has and leaves anything unusual to the general handler `label`, which
  // decodes the word again.
#define FORMS(label, ...) FORMS_TO(label, label, __VA_ARGS__)
  // The same, with the immediate form's special destinations going to `special`.
#define FORMS_TO(label, special, ...)                                        \
  label##_rr : {                                                             \
    ra = (w >> scv2R1_SHIFT) & 0xFF;                                         \
    const uint32_t rb = w >> scv2R2_SHIFT;                                   \
    if (ra >= scregGENERAL || rb >= scregGENERAL) goto label;                \
    b = r[rb];                                                               \
    __VA_ARGS__;                                                             \
    DONE();                                                                  \
  }                                                                          \
  label##_ri : {                                                             \
    ra = (w >> scv2R1_SHIFT) & 0xFF;                                         \
    if (ra >= scregGENERAL) goto special;                                    \
    if (next >= code_len) goto label;                                        \
    b = ld32(code + next);                                                   \
    next += 4;                                                               \
    __VA_ARGS__;                                                             \
    DONE();                                                                  \
  }                                                                          \
  label##_rm : {                                                             \
    ra = (w >> scv2R1_SHIFT) & 0xFF;                                         \
    if (ra >= scregGENERAL) goto label;                                      \
    SOURCE_WORD(label);                                                      \
    __VA_ARGS__;                                                             \
    DONE();                                                                  \
  }
  // The three forms and the general handler of an instruction whose
  // destination is a general register.
#define HANDLERS(label, ...)                 \
  FORMS(label, __VA_ARGS__)                  \
  label : {                                  \
    OPERANDS();                              \
    if (ra >= scregGENERAL) goto out;        \
    __VA_ARGS__;                             \
    DONE();                                  \
  }
// `b` is already a copy of the source when `d` is assigned, so naming the same register twice
// works.
#define ALU(label, expr) HANDLERS(label, uint32_t &d = r[ra]; d = (expr))
  // The comparisons honour and clear the one-shot unsigned bit.
#define CMP(label, rel)                                                                             \
  HANDLERS(label, uint32_t &d = r[ra]; const uint32_t options = r[scregOPTIONS];                    \
           d = (options & scoptUNSIGNED) ? d rel b : static_cast<int32_t>(d) rel static_cast<int32_t>(b); \
           r[scregOPTIONS] = options & ~scoptUNSIGNED)
// The distance counts from the end of the instruction, operand words included, and wraps modulo
// 2^32: 0xFFFFFFF0 jumps back 16 bytes. Fetches compare just the start of a word with code_len, so
// they rely on positions staying multiples of four.
#define JUMP(label, when)                      \
  HANDLERS(label, if ((r[ra] != 0) == (when)) { \
    if (b & 3) goto out;                       \
    next += b;                                 \
  })

  // Enters the threaded code. The handlers below are reached by goto alone, since each ends in its
  // own dispatch or leaves.
  DISPATCH();

  // These expressions have to give the same results as alu(): the operand form decides which of
  // the two runs an instruction.
  ALU(mov, b)
  ALU(mul, d * b)
  ALU(and_, d & b)
  ALU(or_, d | b)
  ALU(xor_, d ^ b)
  ALU(shl, d << (b & 31))
  ALU(andl, d && b)
  ALU(orl, d || b)
  ALU(cmpe, d == b)
  CMP(cmpg, >)
  CMP(cmpl, <)
  CMP(cmpng, <=)
  CMP(cmpnl, >=)
  JUMP(jtrue, true)
  JUMP(jfalse, false)

  FORMS_TO(add, add_special, r[ra] += b)
  FORMS_TO(sub, sub_special, r[ra] -= b)
  // SP moved by an immediate, as around every call.
add_special : {
  // Goes to the general handler before `b` or `next` has changed, because that handler reads the
  // operand again.
  if (ra != scregSP || next >= code_len) goto add;
  b = ld32(code + next);
  // The sum wraps, so a negative immediate works: with SP at 100, adding 0xFFFFFFFC gives 96. A
  // result beyond stack_size is left for scvcpuRun to report.
  if (sp + b > stack_size) goto out;
  sp += b;
  next += 4;
  DONE();
}
sub_special : {
  if (ra != scregSP || next >= code_len) goto sub;
  b = ld32(code + next);
  // Going below zero wraps to a huge value and fails the same test: 8 - 16 is 0xFFFFFFF8.
  if (sp - b > stack_size) goto out;
  sp -= b;
  next += 4;
  DONE();
}
add : {
  OPERANDS();
  if (ra < scregGENERAL) {
    r[ra] += b;
  } else {
    // SP is the one special register this loop lets an instruction change. Other destinations go
    // to scvcpuRun, whose write_back decides whether they may be written.
    if (ra != scregSP || sp + b > stack_size) goto out;
    sp += b;
  }
  DONE();
}
sub : {
  OPERANDS();
  if (ra < scregGENERAL) {
    r[ra] -= b;
  } else {
    if (ra != scregSP || sp - b > stack_size) goto out;
    sp -= b;
  }
  DONE();
}

  // PUSH and CALL of a general register or an immediate.
#define ONE_OPERAND()                                  \
  do {                                                 \
    if (w & scv1MEM) goto out;                         \
    if (w & scv1REG) {                                 \
      const uint32_t rn = (w >> scv1R_SHIFT) & 0xFF;   \
      if (rn >= scregGENERAL) goto out;                \
      b = r[rn];                                       \
    } else {                                           \
      if (next >= code_len) goto out;                  \
      b = ld32(code + next);                           \
      next += 4;                                       \
    }                                                  \
    if (sp < 4) goto out;                              \
  } while (0)
push : {
  // Also leaves when fewer than 4 bytes remain below SP, so the subtraction that follows cannot
  // wrap.
  ONE_OPERAND();
  sp -= 4;
  st32(stack + sp, b);
  DONE();
}
call : {
  ONE_OPERAND();
  if (b == 0xFFFFFFFFu || (b & 3)) goto out;
  sp -= 4;
  // The return position is a code offset that lies past CALL's operand word. The target's range is
  // not tested here, as the next dispatch does that.
  st32(stack + sp, next);
  next = b;
  DONE();
}

packed : {
  // The words a compiled function opens and closes with first.
  if (w == kEnterWord) {
    if (sp < 4) goto out;
    sp -= 4;
    // The caller's frame is saved as an offset into the stack, and LEAVE adds the base again. With
    // SP at 4000 and the old frame at offset 4040, the word 4040 is stored at 3996 and FRAME
    // becomes the base plus 3996.
    st32(stack + sp, frame - stack_base);
    frame = stack_base + sp;
    DONE();
  }
  if (w == kLeaveRetWord || w == kRetWord || w == kLeaveWord) {
    // Worked on copies, so a LEAVE that succeeds before a RET that does not leaves sp and frame as
    // they were.
    uint32_t s = sp, f = frame;
    if (w != kRetWord) {
      const uint32_t to = f - stack_base;
      // A frame below the stack's start wraps to a large offset and is refused. In a stack of 4096
      // bytes the highest accepted offset is 4092.
      if (to > stack_size || to > stack_size - 4) goto out;
      f = ld32(stack + to) + stack_base;
      s = to + 4;
    }
    if (w != kLeaveWord) {
      // Tests `s`, not `sp`, because a LEAVE in the same word has already moved it. At the entry
      // level scvcpuRun must take the RET to end the run.
      if (s == entry || s > stack_size - 4) goto out;
      const uint32_t to = ld32(stack + s);
      if (to & 3) goto out;
      s += 4;
      next = to;
    }
    sp = s;
    frame = f;
    DONE();
  }
  // Any other packed word of ENTER, LEAVE, NOP and RET into a caller, worked
  // on copies so that a word with anything else is left whole.
  uint32_t s = sp, f = frame;
  for (int k = 0; k < 4; k++) {
    const uint32_t byte = (w >> (8 * k)) & 0xFF;
    if (byte == scopNOP) continue;
    if (byte == scopENTER) {
      if (s < 4) goto out;
      s -= 4;
      // Writing to the stack before the whole word is accepted does no harm: if a later byte
      // leaves the loop, scvcpuRun repeats the ENTER and stores the same word at the same place.
      st32(stack + s, f - stack_base);
      f = stack_base + s;
    } else if (byte == scopLEAVE) {
      const uint32_t to = f - stack_base;
      if (to > stack_size || to > stack_size - 4) goto out;
      f = ld32(stack + to) + stack_base;
      s = to + 4;
    } else if (byte == scopRET) {
      if (s == entry || s > stack_size - 4) goto out;
      const uint32_t to = ld32(stack + s);
      if (to & 3) goto out;
      s += 4;
      next = to;
      // The bytes after a RET are not executed, since control has moved to the return position.
      break;
    } else {
      // WAIT, CLI, STI and unknown bytes end up here. The copies are dropped and scvcpuRun runs
      // the word from byte 0.
      goto out;
    }
  }
  sp = s;
  frame = f;
  DONE();
}

out:
  // All exits have to pass through here, or scvcpuRun would continue with an outdated stack
  // pointer and frame.
  r[scregSP] = sp;
  r[scregFRAME] = frame;
  return {ip, left};
#undef DISPATCH
#undef DONE
#undef OPERANDS
#undef ALU
#undef CMP
#undef JUMP
#undef ONE_OPERAND
#undef SOURCE_WORD
#undef FORMS
#undef FORMS_TO
#undef HANDLERS
}
#undef FORM_TABLE
#undef SC_OWN_DISPATCH
}  // namespace

// Multiplies two 16.16 fixed-point numbers: 1.5 * 2.0 is 0x18000 * 0x20000 = 0x300000000, and
// shifting by 16 gives 0x30000, or 3.0. The shift rounds down, so -1 times 1 gives -1 and not 0.
int scvcpuFixMul(int a, int b) {
  int64_t product = static_cast<int64_t>(a) * b;
  // For 200.0 * 200.0 the product is 40000 * 2^32 and the top part is 1, so the result does not
  // fit: 40000 exceeds the largest 16.16 value, just under 32768.
  int64_t top = product >> 47;  // bits 47-63 must agree for bits 16-47 to hold the result
  if (top != 0 && top != -1) {
    errno = ERANGE;
    // Overflow returns the largest magnitude with the sign of the true product, and errno is the
    // sole sign that it happened.
    return (a < 0) != (b < 0) ? -INT_MAX : INT_MAX;
  }
  return static_cast<int>(product >> 16);
}

// Divides two 16.16 fixed-point numbers by their magnitudes and applies the sign last, so it
// truncates toward zero: 1.0 / 3.0 is 0x100000000 / 0x30000 = 21845, and -1.0 / 3.0 is -21845.
int scvcpuFixDiv(int a, int b) {
  // Negated in 64 bits because the magnitude of INT_MIN, 2147483648, does not fit an int.
  uint64_t ma = a < 0 ? -static_cast<uint64_t>(static_cast<int64_t>(a)) : static_cast<uint64_t>(a);
  uint64_t mb = b < 0 ? -static_cast<uint64_t>(static_cast<int64_t>(b)) : static_cast<uint64_t>(b);
  bool negative = (a < 0) != (b < 0);
  uint64_t q = 0;
  // The first test also catches a zero divisor, as any value is >= 0, and must stay before the
  // division. Even 0 / 0 therefore gives the saturated result with ERANGE.
  if (ma >> 16 >= mb || (q = (ma << 16) / mb) > 0x7FFFFFFFu) {
    errno = ERANGE;
    q = 0x7FFFFFFFu;
  }
  return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

// Runs the instance from its saved IP. Returns 1 when it has ended, 0 when it yielded and can be
// resumed by another call, and -1 after an error. A positive slice lets WAIT yield and sets at
// which preemption mark the run gives way. A negative one does not yield at marks.
int scvcpuRun(scInstance *instance, int slice) {
  scInstanceRT *rt = scrt(instance);
  const scImageInfo &g = rt->geo;
  uint32_t *const r = instance->cpu->r;
  unsigned char *const rbytes = reinterpret_cast<unsigned char *>(r);
  const unsigned char *const code = instance->image + g.code_off;
  const uint32_t code_len = g.code_len;
  // Registers are 32 bits wide, so the areas must lie at addresses that fit in 32 bits.
  unsigned char *const data = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(r[scregDATA]));
  unsigned char *const consts = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(r[scregCONST]));
  unsigned char *const stack = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(r[scregSTACK]));
  const unsigned char *const imports = instance->image + g.import_off;
  const uint32_t stack_size = g.stack_size;
  const bool checked = scvcpuCheck_Addresses != 0;

  int64_t budget = scvcpuInstruction_Budget;
  // Without a budget the counter still runs down from UINT32_MAX in the main loop, where it is
  // refilled on reaching zero.
  uint32_t left = budget > 0 && budget < UINT32_MAX ? static_cast<uint32_t>(budget) : UINT32_MAX;
  int countdown = slice;
  uint32_t ip = r[scregIP];
  int status = -1;
  Operand A, B;
  double dv;
  uint32_t pushed;  // the word PUSH pushes, or CALL's target

  scvcpu_current = instance;
  // Balanced by the decrement at `finish`, so no path after this may return directly.
  rt->active++;

// Stores ip first, because during a run the IP register lags behind the local copy. The lambdas
// below cannot jump to `failed`, so they report for themselves and return false.
#define FAIL(...)                  \
  do {                             \
    r[scregIP] = ip;               \
    scerrRuntime(__VA_ARGS__);     \
    goto failed;                   \
  } while (0)

  // True when [address, address + n) lies in one of the instance's own areas.
  auto own = [&](uint32_t address, uint32_t n) {
    auto in = [&](const unsigned char *base, uint32_t size) {
      // An address below the area wraps to a large offset, so one comparison covers both ends.
      uint32_t off = address - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
      // `n <= size` has to come first to keep size - n from wrapping. With a size of 100 and n =
      // 8, the last accepted offset is 92.
      return n <= size && off <= size - n;
    };
    // The general registers count as own memory because PUSHADR can push the address of a
    // register.
    return in(data, g.data_size) || in(stack, stack_size) || in(consts, g.const_len) ||
           in(rbytes, scregGENERAL * 4);
  };

  // Moves SP only on success, so a failed push leaves the stack unchanged.
  auto push = [&](uint32_t v) {
    uint32_t sp = r[scregSP];
    if (sp < 4) return false;
    sp -= 4;
    st32(stack + sp, v);
    r[scregSP] = sp;
    return true;
  };
  // Refuses when fewer than 4 bytes lie between SP and the stack's end, leaving SP and *v alone.
  // SP equal to stack_size means the stack is empty.
  auto pop = [&](uint32_t *v) {
    uint32_t sp = r[scregSP];
    if (sp > stack_size - 4) return false;
    *v = ld32(stack + sp);
    r[scregSP] = sp + 4;
    return true;
  };

  // The word of a data or frame operand at the immediate offset at `at`
  // (which moves past it), or null when that is another form or outside.
  auto fast_word = [&](uint32_t &at, uint32_t seg) -> unsigned char * {
    if (seg < scsegDATA || at >= code_len) return nullptr;
    uint32_t off = ld32(code + at), size = g.data_size;
    unsigned char *area = data;
    if (seg == scsegFRAME) {
      off = r[scregFRAME] + off - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
      size = stack_size;
      area = stack;
    }
    // `at` is advanced after this test, so on failure the operand word can still be fetched again.
    if (size < 4 || off > size - 4) return nullptr;
    at += 4;
    return area + off;
  };

  // Resolves one operand. `n` is the bytes the instruction accesses at it.
  // Returns false after reporting the fault.
  auto resolve = [&](Operand &o, bool memory, bool reg, uint32_t seg, uint32_t regno, uint32_t n,
                     bool dbl) __attribute__((always_inline)) {
    // Marks an ordinary place. It becomes a register number just for a special register used as a
    // value, which tells the caller that a write-back may be due.
    o.special = -1;
    uint32_t base;
    if (reg) {
      // Takes in the special registers and, for accesses above 4 bytes, a first register too high
      // to have a partner. Neither can be used in place as a value.
      if (regno >= scregGENERAL || (n > 4 && regno > scregLAST_PAIR)) {
        if (n > 4) {
          if (!memory) {
            r[scregIP] = ip;
            scerrRuntime("Register pair %u,%u lies outside the general registers", regno, regno + 1);
            return false;
          }
        }
        // The handler writes into the copy, and write_back decides afterwards whether the real
        // register may change.
        if (!memory) {
          r[scregIP] = ip;
          o.scratch[0] = r[regno];
          o.scratch[1] = 0;
          o.p = reinterpret_cast<unsigned char *>(o.scratch);
          o.value = o.scratch[0];
          o.special = static_cast<int>(regno);
          return true;
        }
      }
      // Brings the register up to date before it is read as an address.
      if (regno == scregIP) r[scregIP] = ip;
      base = r[regno];
      if (!memory) {
        // Points straight into the register file, so an 8-byte access takes this register and the
        // one after it.
        o.p = rbytes + regno * 4;
        o.value = base;
        return true;
      }
    } else {
      if (ip >= code_len) {
        scerrRuntime("Operand fetch at %u outside the code", ip);
        return false;
      }
      base = ld32(code + ip);
      // Operand words are consumed in the order they are resolved, and jumps count from the
      // position after the last one.
      ip += 4;
      if (!memory) {
        // An immediate gets a place too, so handlers can treat all operands as pointers. A result
        // written to an immediate destination is simply dropped.
        o.scratch[0] = base;
        o.scratch[1] = 0;
        if (dbl) {
          if (ip >= code_len) {
            scerrRuntime("Operand fetch at %u outside the code", ip);
            return false;
          }
          o.scratch[1] = ld32(code + ip);
          ip += 4;
        }
        o.p = reinterpret_cast<unsigned char *>(o.scratch);
        o.value = base;
        return true;
      }
    }
    const char *area = nullptr;
    switch (seg) {
      case scsegCONST:
        // As in own(), the size is compared first so that the subtraction cannot wrap. COPY can
        // bring an `n` larger than the whole area.
        if (n > g.const_len || base > g.const_len - n)
          area = "constant area";
        else
          o.p = consts + base;
        break;
      case scsegDATA:
        if (n > g.data_size || base > g.data_size - n)
          area = "data area";
        else
          o.p = data + base;
        break;
      case scsegFRAME: {
        // `base` may be a negative offset and the sum wraps: with FRAME at stack offset 3996,
        // 0xFFFFFFFC gives 3992.
        uint32_t off = r[scregFRAME] + base - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
        if (n > stack_size || off > stack_size - n)
          area = "stack frame";
        else
          o.p = stack + off;
        break;
      }
      default:
        // This segment has two meanings. With a register, the register itself holds the address.
        // With an immediate, the word is an offset into the import area and has to be marked in
        // slot_map.
        if (reg) {
          if (checked && !own(base, n)) area = "instance's memory";
          o.p = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(base));
        } else {
          if (base >= g.import_len || !rt->slot_map[base]) area = "import slots";
          // The slot's word is copied, so an instruction that writes to this operand changes the
          // copy and not the import table.
          o.scratch[0] = area ? 0 : ld32(imports + base);
          o.scratch[1] = 0;
          o.p = reinterpret_cast<unsigned char *>(o.scratch);
          // The scratch copy has room for 8 bytes, and COPY can ask for more.
          if (n > 8) area = "import slot";
        }
    }
    if (area) {
      r[scregIP] = ip;
      scerrRuntime("Access of %u bytes at %u outside the %s", n, base, area);
      return false;
    }
    // Shorter operands get the value 0, because reading a whole word could run past the end of the
    // area. CMOV, WMOV and short COPYs work through `p` instead.
    o.value = n >= 4 ? ld32(o.p) : 0;
    return true;
  };

  // Writes a special register through its scratch copy, where allowed.
  auto write_back = [&](const Operand &o) {
    uint32_t v = o.scratch[0];
    switch (o.special) {
      case scregSP:
        // Equality is accepted, as SP at stack_size is the empty stack.
        if (v > stack_size) {
          r[scregIP] = ip;
          scerrRuntime("Stack pointer %d outside the stack", static_cast<int>(v));
          return false;
        }
        r[scregSP] = v;
        return true;
      case scregCOPY:
      case scregOPTIONS: r[o.special] = v; return true;
      // Covers IP and FRAME too: they change through jumps, calls, ENTER and LEAVE, not as the
      // destination of an instruction.
      default:
        r[scregIP] = ip;
        scerrRuntime("Register %d cannot be written", o.special);
        return false;
    }
  };

  const FastAreas areas{data, g.data_size, stack, stack_size};
  for (;;) {
    {
      // Tried again after each instruction handled below. The budget is fixed for the whole call,
      // so the same instantiation is used throughout.
      FastPosition at = budget > 0 ? run_plain<true>(r, code, code_len, {ip, left}, areas)
                                   : run_plain<false>(r, code, code_len, {ip, left}, areas);
      ip = at.ip;
      left = at.left;
    }
    if (ip >= code_len) FAIL("Instruction fetch at %d outside the code", static_cast<int>(ip));
    // run_plain stops at a count of 1, so with a budget the step to zero and its error happen
    // here.
    if (--left == 0) {
      if (budget > 0) FAIL("Instruction budget of %lld used up", static_cast<long long>(budget));
      left = UINT32_MAX;
    }
    const uint32_t w = ld32(code + ip);
    // From here on ip is past the first word, which is why messages about the opcode use ip - 4.
    ip += 4;
    const uint32_t op = w & scv2OPCODE_MASK;

    if (op >= scopFIRST_ZERO) {
      // Packed zero-operand instructions, byte 0 first.
      for (int k = 0; k < 4; k++) {
        uint32_t b = (w >> (8 * k)) & 0xFF;
        switch (b) {
          case scopRET: {
            // SP back at the entry level means there is no caller inside this run, so the
            // function's end ends the run.
            if (r[scregSP] == r[scregENTRY]) {
              status = 1;
              goto done;
            }
            uint32_t to;
            if (!pop(&to)) FAIL("Stack underflow at RET");
            if (to & 3) FAIL("Return to %d, which is no code word", static_cast<int>(to));
            ip = to;
            // Ends the loop over the bytes, as the rest of this word no longer applies.
            k = 4;
            break;
          }
          case scopWAIT:
            if (slice > 0) {
              status = 0;
              goto done;
            }
            break;
          // CLI and STI nest: after two CLIs, two STIs are needed before a preemption mark may
          // yield. An STI without a matching CLI is an error. WAIT yields whatever this count is.
          case scopCLI: r[scregCLI]++; break;
          case scopSTI:
            if (r[scregCLI] == 0) FAIL("multitasking violation");
            r[scregCLI]--;
            break;
          case scopENTER: {
            uint32_t saved = r[scregFRAME] - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
            if (!push(saved)) FAIL("Stack overflow");
            r[scregFRAME] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack)) + r[scregSP];
            break;
          }
          case scopLEAVE: {
            uint32_t sp = r[scregFRAME] - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
            if (sp > stack_size) FAIL("Frame pointer outside the stack at LEAVE");
            r[scregSP] = sp;
            uint32_t saved;
            if (!pop(&saved)) FAIL("Stack underflow at LEAVE");
            r[scregFRAME] = saved + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
            break;
          }
          case scopNOP: break;
          default: FAIL("Unknown opcode %d in the script at %d!\n", static_cast<int>(b), static_cast<int>(ip - 4));
        }
        // The rest of the word is padding.
        if (k < 3 && (w >> (8 * (k + 1))) == (kNopWord >> (8 * (k + 1)))) break;
      }
      continue;
    }

    if (op >= scopFIRST_TWO) {
      const uint32_t b1 = (w >> 8) & 0xFF;
      // The common integer forms: a general register or a data/frame word at
      // an immediate offset, with a register, immediate or such a word as source.
      if (fast_op[op]) {
        const uint32_t ip0 = ip;
        unsigned char *pa = nullptr;
        uint32_t b = 0;
        bool fast = true;
        if (!(w & scv2MEM1)) {
          uint32_t ra = (w >> scv2R1_SHIFT) & 0xFF;
          fast = (b1 & 1) && ra < scregGENERAL;
          pa = rbytes + ra * 4;
        } else {
          fast = !(b1 & 1) && (pa = fast_word(ip, (b1 >> 1) & 3)) != nullptr;
        }
        if (fast) {
          if (!(w & scv2MEM2)) {
            if (b1 & 0x10) {
              uint32_t rb = w >> scv2R2_SHIFT;
              // The IP register is out of date here, so a source naming it goes to resolve, which
              // refreshes it. The other registers are current, because run_plain has written SP
              // and FRAME back.
              fast = rb != scregIP;
              b = r[rb];
            } else if (ip < code_len) {
              b = ld32(code + ip);
              ip += 4;
            } else {
              fast = false;
            }
          } else {
            const unsigned char *pb = (b1 & 0x10) ? nullptr : fast_word(ip, (b1 >> 5) & 3);
            fast = pb != nullptr;
            if (fast) b = ld32(pb);
          }
        }
        if (!fast) ip = ip0;  // the general path decodes it again and reports any fault
        if (fast) {
          const uint32_t a = ld32(pa);
          if (op == scopJTRUE || op == scopJFALSE) {
            if ((a != 0) == (op == scopJTRUE)) {
              if (b & 3) FAIL("Jump by %d, which is no code word", static_cast<int>(b));
              ip += b;
            }
          } else {
            st32(pa, alu(op, a, b, r[scregOPTIONS] & scoptUNSIGNED));
            if (clears_unsigned(op)) r[scregOPTIONS] &= ~scoptUNSIGNED;
          }
          continue;
        }
      }
      const Sizes sz = sizes[op];
      uint32_t na = sz.a, nb = sz.b;
      if (op == scopCOPY) {
        // COPY takes its length from a register. Zero or a negative count becomes 0: the operands
        // are still resolved, but nothing is moved.
        int32_t count = static_cast<int32_t>(r[scregCOPY]);
        na = nb = count > 0 ? static_cast<uint32_t>(count) : 0;
      }
      // XCHG lies inside the two-operand range but has no implementation, so it is rejected before
      // its operands are read.
      if (op == scopXCHG) FAIL("Unknown opcode:%d in the script at %d!\n", static_cast<int>(op), static_cast<int>(ip - 4));
      const bool mem_a = w & scv2MEM1, mem_b = w & scv2MEM2;
      // The first operand must be resolved before the second, because their words follow the
      // instruction in that order.
      if (!resolve(A, mem_a, b1 & 1, (b1 >> 1) & 3, (w >> scv2R1_SHIFT) & 0xFF, na, double_imm[op])) goto failed;
      if (!resolve(B, mem_b, b1 & 0x10, (b1 >> 5) & 3, w >> scv2R2_SHIFT, nb, double_imm[op])) goto failed;
      unsigned char *const pa = A.p;
      const uint32_t a = A.value, b = B.value;
      bool opt_unsigned = r[scregOPTIONS] & scoptUNSIGNED;
      switch (op) {
        case scopCALLEX: {
          r[scregIP] = ip;
          const uint32_t descriptor = b;
          // The descriptor packs the call: its upper bits select the dispatcher, and the rest
          // holds the argument byte count and the flags tested below.
          const int index = static_cast<int>(descriptor >> scdescDISPATCHER_SHIFT);
          const uint32_t bytes = descriptor & scdescARGBYTES;
          void *native = nullptr;
          if (!(descriptor & scdescSCRIPT)) {
            // Tested before the slot is read. In a script call `a` is an offset into the object
            // instead, so the test does not apply there.
            if (a >= g.import_len || !rt->slot_map[a]) FAIL("CALLEX through %d, which is no import slot", static_cast<int>(a));
            native = reinterpret_cast<void *>(static_cast<uintptr_t>(ld32(imports + a)));
          }
          // Cleared so that a nonzero value after the call comes from this call.
          scError_Number = 0;
          scDispatcher dispatcher = scdisp_table[index];
          if (!dispatcher) FAIL("Undefined dispatcher (%d) used!\n", index);
          scdispArgument_Bytes = static_cast<int>(bytes);
          const uint32_t sp = r[scregSP];
          if (descriptor & scdescSCRIPT) {
            // The word at SP is the object and the arguments follow it. Testing sp first keeps
            // stack_size - sp - 4 from wrapping.
            if (sp > stack_size - 4 || bytes > stack_size - sp - 4) FAIL("Script call with arguments outside the stack");
            uint32_t object = ld32(stack + sp);
            // The object's first 8 bytes include its instance pointer at offset 4, and the
            // function's code offset lies at `a`.
            if (checked && (!own(object, 8) || !own(object + a, 4))) FAIL("Script call through a bad script object");
            const unsigned char *o = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(object));
            scInstance *other = reinterpret_cast<scInstance *>(static_cast<uintptr_t>(ld32(o + 4)));
            int address = static_cast<int>(ld32(o + a));
            int result = scVCall_Instance(other, address, static_cast<int>(bytes), reinterpret_cast<int *>(stack + sp + 4));
            // A nested scvcpuRun sets this to null when it finishes, so it has to be restored
            // before execution goes on here.
            scvcpu_current = instance;
            if (scError_Number != 0) goto failed;
            r[0] = static_cast<uint32_t>(result);
            // A double comes back in registers 0 and 1 of the called instance. Its upper half is
            // fetched only if that instance is still live, since the call may have ended it.
            if ((descriptor & scdescDOUBLE) && scinstIsLive(other)) r[1] = other->cpu->r[1];
          } else {
            if (bytes > stack_size - sp) FAIL("Native call with arguments outside the stack");
            if (!native) FAIL("Native call through an unbound import");
            uint32_t discard[2];
            // A discarded result goes to a throwaway buffer, so registers 0 and 1 keep their
            // values. Otherwise the dispatcher writes straight into the registers from 0 on.
            void *result = (descriptor & scdescDISCARD) ? static_cast<void *>(discard) : static_cast<void *>(rbytes);
            dispatcher(result, native, stack + sp, static_cast<int>(bytes), descriptor);
            scvcpu_current = instance;
          }
          // SP is read again instead of using the earlier copy, and the sum is made in 64 bits so
          // that it cannot wrap.
          if (r[scregSP] + static_cast<uint64_t>(bytes) > stack_size) FAIL("Stack underflow after a call");
          r[scregSP] += bytes;
          if (scError_Number == scerrPRIORITY) FAIL("Priority violation!");
          // Other error numbers set by a native function do not stop the script. A priority
          // violation does, and is tested before this line wipes it.
          scError_Number = 0;
          if (instance->paused) {
            status = 0;
            goto done;
          }
          if (r[scregENTRY] == 0) {  // killed by the native
            status = 1;
            goto done;
          }
          break;
        }
        case scopCOPY:
          if (na) {
            // A register or immediate place holds at most the general registers from it on.
            for (uint32_t k = 0; k < 2; k++) {
              const Operand &o = k ? B : A;
              // Memory operands were already checked for the full length by resolve.
              if (k ? mem_b : mem_a) continue;
              uint32_t regno = (w >> (k ? scv2R2_SHIFT : scv2R1_SHIFT)) & 0xFF;
              bool general = (b1 & (k ? 0x10 : 1)) && o.special < 0;
              uint32_t room = general ? (scregGENERAL - regno) * 4 : 4;
              if (na > room) FAIL("COPY of %u bytes outside its registers", na);
            }
            // memmove because the two ranges may overlap.
            memmove(pa, B.p, na);
          }
          break;
        case scopDIV:
        case scopMOD: {
          if (b == 0) FAIL("Division by zero");
          uint32_t v;
          // With a = 0xFFFFFFFE and b = 2, DIV gives 0x7FFFFFFF when the bit is set and -1 when it
          // is not. The signed remainder takes the sign of the dividend: -7 % 3 is -1.
          if (opt_unsigned)
            v = op == scopDIV ? a / b : a % b;
          else if (static_cast<int32_t>(a) == INT_MIN && static_cast<int32_t>(b) == -1)
            v = op == scopDIV ? a : 0;  // the one quotient that does not fit wraps
          else
            v = static_cast<uint32_t>(op == scopDIV ? static_cast<int32_t>(a) / static_cast<int32_t>(b)
                                                    : static_cast<int32_t>(a) % static_cast<int32_t>(b));
          st32(pa, v);
          r[scregOPTIONS] &= ~scoptUNSIGNED;
          break;
        }
        case scopSHR:
          // Shifting 0x80000000 by 4 gives 0x08000000 when unsigned, and 0xF8000000 when signed,
          // as the sign bit is copied in.
          st32(pa, opt_unsigned ? a >> (b & 31) : static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31)));
          r[scregOPTIONS] &= ~scoptUNSIGNED;
          break;
        case scopJTRUE:
        case scopJFALSE:
          if ((a != 0) == (op == scopJTRUE)) {
            if (b & 3) FAIL("Jump by %d, which is no code word", static_cast<int>(b));
            ip += b;
          }
          break;
        case scopDADD: std8(pa, ldd(pa) + ldd(B.p)); break;
        case scopDSUB: std8(pa, ldd(pa) - ldd(B.p)); break;
        case scopDMUL: std8(pa, ldd(pa) * ldd(B.p)); break;
        // Unlike DIV, a zero divisor is no error: IEEE arithmetic gives an infinity or NaN.
        case scopDDIV: std8(pa, ldd(pa) / ldd(B.p)); break;
        case scopDCMPE: st32(pa, ldd(pa) == ldd(B.p)); break;
        case scopDCMPG: st32(pa, ldd(pa) > ldd(B.p)); break;
        case scopDCMPL: st32(pa, ldd(pa) < ldd(B.p)); break;
        // Written as <= and not as the negation of >, so a NaN operand gives 0 here as well as in
        // DCMPG.
        case scopDCMPNG: st32(pa, ldd(pa) <= ldd(B.p)); break;
        case scopDCMPNL: st32(pa, ldd(pa) >= ldd(B.p)); break;
        case scopFIXMUL: st32(pa, static_cast<uint32_t>(scvcpuFixMul(static_cast<int>(a), static_cast<int>(b)))); break;
        case scopFIXDIV: st32(pa, static_cast<uint32_t>(scvcpuFixDiv(static_cast<int>(a), static_cast<int>(b)))); break;
        case scopCMOV:
          // A byte moved to a register fills the whole word: 0xAB over 0x12345678 leaves
          // 0x000000AB. In memory just the one byte changes, so its neighbours survive.
          if (!mem_a) st32(pa, 0);
          *pa = *B.p;
          break;
        case scopWMOV:
          if (!mem_a) st32(pa, 0);
          memcpy(pa, B.p, 2);
          break;
        // Register pairs can overlap, as when registers 1 and 2 are moved to 2 and 3.
        case scopDMOV: memmove(pa, B.p, 8); break;
        case scopIDBL: std8(pa, static_cast<double>(static_cast<int32_t>(b))); break;
        case scopDINT: st32(pa, static_cast<uint32_t>(saturate(ldd(B.p)))); break;
        case scopFDBL: std8(pa, static_cast<double>(ldf(B.p))); break;
        case scopDFLT: {
          float f = static_cast<float>(ldd(B.p));
          memcpy(pa, &f, 4);
          break;
        }
        case scopDFIX:
          // 1.5 becomes 98304, or 0x18000. 40000.0 would need 2621440000 and is saturated to
          // INT_MAX.
          dv = ldd(B.p) * 65536.0;
          st32(pa, static_cast<uint32_t>(saturate(dv)));
          break;
        case scopFIXDBL: std8(pa, static_cast<int32_t>(b) / 65536.0); break;
        case scopFORK: {
          // A literal -1 as first operand ends the current fork. The form is tested as well as the
          // value, so a register that happens to hold -1 still starts a fork.
          if (!mem_a && !(b1 & 1) && a == 0xFFFFFFFFu) {
            if (!instance->root) FAIL("FORK -1 outside a fork");
            r[scregIP] = ip;
            scinstEndFork(instance);
            status = 1;
            goto done;
          }
          if (b & 3) FAIL("Fork target %d is no code word", static_cast<int>(b));
          // Saved before the instance is forked, so its IP register names the instruction after
          // this FORK.
          r[scregIP] = ip;
          scInstance *fork = scFork_Instance(instance);
          if (!fork) FAIL("Out of memory for a fork");
          // With the same entry level, the fork's RET at that level ends its run just as it would
          // end this one.
          fork->cpu->r[scregENTRY] = r[scregENTRY];
          scinstLaunchFork(fork, slice);
          st32(pa, static_cast<uint32_t>(fork->fork_number));
          // The parent goes on at `b`, which is an absolute code offset and not a distance as in
          // the jumps.
          ip = b;
          break;
        }
        default:  // the shared integer operations
          st32(pa, alu(op, a, b, opt_unsigned));
          if (clears_unsigned(op)) r[scregOPTIONS] &= ~scoptUNSIGNED;
      }
      // Done after the operation, when the scratch copy holds the result. A refused register ends
      // the run with its old value intact.
      if (A.special >= 0 && writes_dst[op] && !write_back(A)) goto failed;
      continue;
    }

    // One-operand instructions.
    if (op == scopNAO) {
      // This opcode is valid solely as the complete preemption mark, so the whole word is
      // compared.
      if (w == scvPREEMPT_MARK) {
        // With a slice of 3 the third mark yields. If CLI is in force then, the count stays at 0
        // and the first mark after the matching STI yields.
        if (countdown > 0) countdown--;
        if (countdown == 0 && r[scregCLI] == 0) {
          status = 0;
          goto done;
        }
        continue;
      }
      FAIL("Unknown opcode:%d in the script at %d!\n", static_cast<int>(op), static_cast<int>(ip - 4));
    }
    // The short path: PUSH and CALL of a general register or an immediate.
    if ((op == scopPUSH || op == scopCALL) && !(w & scv1MEM) &&
        (!(w & scv1REG) || ((w >> scv1R_SHIFT) & 0xFF) < scregGENERAL) && (w & scv1REG || ip < code_len)) {
      if (w & scv1REG) {
        pushed = r[(w >> scv1R_SHIFT) & 0xFF];
      } else {
        pushed = ld32(code + ip);
        ip += 4;
      }
      goto push_or_call;
    }
    {
      // One-operand words have their own layout: bit 0 marks memory, bit 1 a register, and bits 2
      // and 3 give the segment.
      const uint32_t b1 = (w >> 8) & 0xFF;
      const bool mem = b1 & 1;
      if (!resolve(A, mem, b1 & 2, (b1 >> 2) & 3, (w >> scv1R_SHIFT) & 0xFF, sizes[op].a, double_imm[op]))
        goto failed;
      unsigned char *const pa = A.p;
      const uint32_t a = A.value;
      switch (op) {
        case scopPUSH:
        case scopCALL:
          pushed = a;
          goto push_or_call;
        case scopPUSHADR: {
          // A scratch word lives only for this instruction: an import's address
          // is its bound address, an immediate has none.
          uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pa));
          if (pa == reinterpret_cast<unsigned char *>(A.scratch)) {
            // Special registers are turned away here too, since their place is also a scratch
            // copy. What passes is an import slot.
            if (!mem || (b1 & 2)) FAIL("PUSHADR of a value without an address");
            address = A.scratch[0];
          }
          if (!push(address)) FAIL("Stack overflow");
          break;
        }
        case scopDPUSH: {
          uint32_t sp = r[scregSP];
          // The 8 bytes are tested as one, so a double is not left half pushed.
          if (sp < 8) FAIL("Stack overflow");
          memcpy(stack + sp - 8, pa, 8);
          r[scregSP] = sp - 8;
          break;
        }
        case scopPOP: {
          uint32_t v;
          // The pop comes before the store, so for POP into SP the popped value replaces the
          // incremented stack pointer.
          if (!pop(&v)) FAIL("Stack underflow");
          st32(pa, v);
          break;
        }
        // Subtracting from unsigned zero lets 0x80000000 map to itself without signed overflow.
        case scopNEG: st32(pa, 0u - a); break;
        case scopDNEG: std8(pa, -ldd(pa)); break;
        case scopNOT: st32(pa, a == 0); break;
        // Replaces the whole register. The unsigned bit set this way lasts until the next ordered
        // integer comparison, DIV, MOD or SHR, which clears it.
        case scopOPTIONS: r[scregOPTIONS] = a; break;
        case scopJMP:
          if (a & 3) FAIL("Jump by %d, which is no code word", static_cast<int>(a));
          // Relative to the position after JMP's operand. A target outside the code is reported by
          // the next fetch.
          ip += a;
          break;
        default: break;
      }
      if (A.special >= 0 && writes_dst[op] && !write_back(A)) goto failed;
    }
    continue;

  // Reached by goto from both operand paths. The target is tested before the return position is
  // pushed, so a refused CALL leaves the stack as it was.
  push_or_call:
    if (op == scopCALL) {
      if (pushed == 0xFFFFFFFFu) FAIL("not defined function called");
      if (pushed & 3) FAIL("Call of %d, which is no code word", static_cast<int>(pushed));
      if (!push(ip)) FAIL("Stack overflow");
      ip = pushed;
    } else if (!push(pushed)) {
      FAIL("Stack overflow");
    }
  }
#undef FAIL

failed:
  status = -1;
  goto finish;
done:
  // Saves the position after the last instruction, from which a yielded instance resumes. The
  // error path skips this, because FAIL has already stored its own.
  r[scregIP] = ip;
finish:
  rt->active--;
  // Left null rather than restored to an earlier instance, so code that calls scvcpuRun from
  // inside a run must set it again.
  scvcpu_current = nullptr;
  return status;
}
