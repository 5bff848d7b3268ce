// Scry compiler: the one instruction emitter. It picks the variant of an
// operation that fits its operands (double, fixed, byte and word forms),
// adds the loads and conversions the choice needs, folds conditional jumps
// on constants and encodes the instruction at the emission position.
#include <cstring>

#include "sccomp.h"

namespace scc {

static void write(const void* p, size_t n) {
  if (C->pos + n > C->code.size()) C->code.resize(C->pos + n);
  memcpy(C->code.data() + C->pos, p, n);
  C->pos += n;
}

static void write32(uint32_t w) {
  uint8_t b[4] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16), (uint8_t)(w >> 24)};
  write(b, 4);
}

void align() {
  uint8_t nop = NOP;
  while (C->pos % 4) write(&nop, 1);
}

static scvOperand describe(const Val& v) {
  int kind = v.flags & kKIND;
  bool r = v.flags & adrREGISTER;
  if (kind) return r ? scvMemReg(kind & 3, v.address) : scvMem(kind & 3);
  return r ? scvReg(v.address) : scvImm();
}

static void operandWord(int op, const Val& v) {
  if (v.flags & adrREGISTER) return;
  if ((v.flags & kKIND) == 0) {
    if (vclass(v) == valDOUBLE && scopDoubleImmediate(op)) {
      uint8_t b[8];
      memcpy(b, &v.v.d, 8);
      write(b, 8);
      return;
    }
    write32((uint32_t)v.v.i);
    return;
  }
  write32((uint32_t)v.address);
}

static int doubleVariant(int op) {
  switch (op) {
    case MOV: return DMOV;
    case ADD: return DADD;
    case SUB: return DSUB;
    case MUL: return DMUL;
    case DIV: return DDIV;
    case CMPE: return DCMPE;
    case CMPG: return DCMPG;
    case CMPL: return DCMPL;
    case CMPNG: return DCMPNG;
    case CMPNL: return DCMPNL;
  }
  if (op >= DADD && op <= DCMPNL) return op;
  if (op == DMOV) return op;
  fail(errCODE, "Invalid `%s' operand for floating", scopMnemonic[op]);
}

static int fixedVariant(int op) {
  if (op == MUL) return FIXMUL;
  if (op == DIV) return FIXDIV;
  return op;
}

static bool isUnsignedOp(int op) {
  return op == DIV || op == CMPG || op == CMPL || op == CMPNG || op == CMPNL || op == MOD || op == SHR;
}

static bool isFloating(int c) { return c == valFLOAT || c == valDOUBLE; }

// After a byte or word load into a register: sign extension for signed values.
static int pendingExtend = 0;

static int choose(int op, Val* a, Val* b) {
  int n = scopOperands(op);
  if (n == 0) return op;
  if (n == 1) {
    if (a->flags & adrADDRESS) {
      if (op != PUSH) fail(errCODE, "Code generation error for %s with ADDRESS value", scopMnemonic[op]);
      return PUSHADR;
    }
    int c = vclass(*a);
    if ((c == valCHAR || c == valSHORT) && inMemory(*a)) toReg(*a);
    if (c == valFLOAT && inMemory(*a) && op != PUSH && op != POP) toReg(*a);
    if (vclass(*a) == valDOUBLE && vsize(*a) == 8) {
      if (op == PUSH) return DPUSH;
      if (op == NEG) return DNEG;
      if (op != DPUSH && op != DNEG) fail(errCODE, "Code generation error for %s with double", scopMnemonic[op]);
    }
    return op;
  }
  if ((a->flags & adrADDRESS) || (b->flags & adrADDRESS))
    fail(errCODE, "Code generation error for %s with ADDRESS value", scopMnemonic[op]);
  bool wantUnsigned = (resolve(a->type).flags & typUNSIGNED) || (resolve(b->type).flags & typUNSIGNED);
  switch (op) {
    case IDBL: case DINT: case FDBL: case DFLT: case DFIX: case FIXDBL: case CMOV: case WMOV:
    case CALLEX: case COPY: case FORK: case DMOV:
      return op;
  }
  if (op == JTRUE || op == JFALSE) {
    if (isImm(*a)) {
      bool zero = vclass(*a) == valDOUBLE ? a->v.d == 0.0 : a->v.i == 0;
      if (op == JTRUE) return zero ? -1 : JMP;
      return zero ? JMP : -1;
    }
    return op;
  }
  if (!inMemory(*a)) {
    int cb = vclass(*b);
    if (inMemory(*b) && (cb == valCHAR || cb == valSHORT)) {
      if (op == MOV && (a->flags & adrREGISTER)) {
        if (!(resolve(b->type).flags & typUNSIGNED)) pendingExtend = cb == valCHAR ? 24 : 16;
        return cb == valCHAR ? CMOV : WMOV;
      }
      toReg(*b);
    }
    int ca = vclass(*a);
    cb = vclass(*b);
    if (ca == valFIXED && !isFloating(cb)) {
      convToFixed(*b);
      op = fixedVariant(op);
    } else if (ca == valINT && cb == valFIXED) {
      convToFixed(*a);
      op = fixedVariant(op);
    } else {
      if (inMemory(*b) && cb == valFLOAT) toReg(*b);
      ca = vclass(*a);
      cb = vclass(*b);
      if (isFloating(ca) || isFloating(cb)) {
        convToDouble(*a);
        convToDouble(*b);
        op = doubleVariant(op);
        wantUnsigned = false;
      }
    }
  } else {
    int ca = vclass(*a);
    switch (ca) {
      case valCHAR:
      case valSHORT: {
        int narrow = ca == valCHAR ? CMOV : WMOV;
        if (op == MOV) {
          convToInt(*b);
          return narrow;
        }
        Val r = *a;
        r.type.flags &= ~typCONST;
        toReg(r);
        emit(op, &r, b);
        freeVal(*b);
        *b = r;
        return narrow;
      }
      case valFIXED:
        convToFixed(*b);
        op = fixedVariant(op);
        break;
      case valFLOAT:
        if (op == MOV) {
          if (isImm(*b)) {
            convToFloatImm(*b);
            return MOV;
          }
          convToDouble(*b);
          return DFLT;
        } else {
          Val r = *a;
          toReg(r);
          emit(op, &r, b);
          freeVal(*b);
          *b = r;
          return DFLT;
        }
      case valDOUBLE:
        convToDouble(*b);
        op = doubleVariant(op);
        wantUnsigned = false;
        break;
      default: {
        int cb = vclass(*b);
        if (inMemory(*b) && (cb == valCHAR || cb == valSHORT || cb == valFLOAT)) toReg(*b);
        if (isFloating(vclass(*b)) && (ca == valINT || ca == valPOINTER)) convToInt(*b);
        break;
      }
    }
  }
  if (wantUnsigned && isUnsignedOp(op)) {
    Val one = immInt(1);
    emit(OPTIONS, &one);
  }
  return op;
}

int emit(int op, Val* a, Val* b) {
  if ((op & 0xFF) == 0) {
    align();
    write32((uint32_t)op);
    return (int)C->pos;
  }
  Val target;
  pendingExtend = 0;
  int chosen = choose(op, a, b);
  if (chosen < 0) return -1;
  int extend = pendingExtend;
  pendingExtend = 0;
  if ((op == JTRUE || op == JFALSE) && chosen == JMP) {
    target = *b;
    a = &target;
  }
  op = chosen;
  int n = scopOperands(op);
  if (n == 0) {
    uint8_t byte = (uint8_t)op;
    write(&byte, 1);
    return (int)C->pos;
  }
  if (op > scopLAST_TWO) fail(errCODE, "Code generation error %s", "for more than 2 opcodes");
  align();
  size_t start = C->pos;
  if (n == 1) {
    Val A = *a;
    if (op == JMP && isImm(A)) A.v.i = A.v.i - (int32_t)(start + 8);
    write32(scvEncode1(op, describe(A)));
    operandWord(op, A);
    return (int)C->pos;
  }
  Val B = *b;
  write32(scvEncode2(op, describe(*a), describe(B)));
  operandWord(op, *a);
  if ((op == JTRUE || op == JFALSE) && isImm(B)) B.v.i = B.v.i - (int32_t)(C->pos + 4);
  operandWord(op, B);
  if (extend && (a->flags & adrREGISTER) && !inMemory(*a)) {
    Val s = immInt(extend);
    emit(SHL, a, &s);
    emit(SHR, a, &s);
  }
  return (int)C->pos;
}

int emit(int op, Val a, Val b) { return emit(op, &a, &b); }
int emit(int op, Val a) { return emit(op, &a, nullptr); }

int emitJump(int op, Val* cond) {
  align();
  int at = (int)C->pos;
  Val t = immInt(0);
  if (op == JMP) {
    emit(JMP, &t);
  } else {
    if (emit(op, cond, &t) < 0) return -1;
  }
  return at;
}

void patchJump(int at, int op, Val* cond, size_t target) {
  if (at < 0) return;
  size_t end = C->pos;
  C->pos = (size_t)at;
  Val t = immInt((int32_t)target);
  if (op == JMP || op == CALL)
    emit(op, &t);
  else
    emit(op, cond, &t);
  C->pos = end;
}

}  // namespace scc
