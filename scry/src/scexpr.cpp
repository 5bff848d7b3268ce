// Scry compiler: expressions. A recursive reader from assignment down to
// primary expressions; binary operators group left to right, assignment and
// ?: right to left. Constant operands are folded while they are read.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../scry.h"
#include "sccomp.h"

namespace scc {

constexpr int kMaxExprDepth = 200;

void next() { readToken(C->src); }

void nextRequired() {
  if (!readToken(C->src)) fail(errSYNTAX, "Parse error");
}

static bool atEnd() { return C->src.lex.empty(); }
static bool is(const char* t) { return C->src.lex == t; }
static char nextRawChar() {
  const Source& s = C->src;
  if (s.line >= s.lines.size() || s.col >= s.lines[s.line].size()) return 0;
  return s.lines[s.line][s.col];
}

struct DepthGuard {
  DepthGuard() {
    if (++C->exprDepth > kMaxExprDepth) fail(errEXPR, "Expression nested deeper than %d levels", kMaxExprDepth);
  }
  ~DepthGuard() { C->exprDepth--; }
};

// ---- small helpers -----------------------------------------------------------

static bool isIntClass(int c) { return c == valINT || c == valCHAR || c == valSHORT; }
static bool isFloatClass(int c) { return c == valFLOAT || c == valDOUBLE; }
static bool isUnsigned(const Val& v) { return resolve(v.type).flags & typUNSIGNED; }

// A value as a 0/1 (or non-zero) int usable as a condition; doubles
// compare with 0.0.
void toCondition(Val& v) {
  int c = vclass(v);
  if (c == valSTRUCT || c == valSCRIPT) fail(errEXPR, "Invalid operand%s to %s", "", "condition");
  if (v.flags & adrADDRESS) getAddress(v, 3);
  arrayToPointer(v);
  if (isImm(v)) {
    if (isFloatClass(c) || c == valFIXED) {
      double d = immNumber(v);
      if (c == valFIXED) d = v.v.i;
      v = immInt(d != 0.0);
    }
    return;
  }
  if (isFloatClass(c)) {
    toReg(v);
    Val z = immDouble(0.0);
    emit(CMPE, &v, &z);  // becomes DCMPE: 1 when equal to 0.0
    C->regUsed[v.address + 1] = false;
    v = regVal(v.address, valINT);
    emit(NOT, &v);
    return;
  }
  convToInt(v);
  if (!isImm(v)) toReg(v);
}

// Reading code only to measure it: registers, frame and code come back, and
// the temporaries it built are forgotten (their construction is thrown away
// with the code, so no destructor may run on them).
struct DryRun {
  size_t pos;
  int frame;
  bool regs[256];
  size_t temporaries;
  DryRun() : pos(C->pos), frame(C->frameCounter), temporaries(C->temporaries.size()) {
    memcpy(regs, C->regUsed, sizeof regs);
    C->dryRun++;
  }
  ~DryRun() {
    C->dryRun--;
    C->code.resize(pos);
    C->pos = pos;
    C->frameCounter = frame;
    memcpy(C->regUsed, regs, sizeof regs);
    if (C->temporaries.size() > temporaries) C->temporaries.resize(temporaries);
  }
};

// ---- registers around calls ---------------------------------------------------

static std::vector<int> saveRegisters() {
  std::vector<int> saved;
  for (int r = 0; r < scregGENERAL; r++)
    if (C->regUsed[r]) {
      saved.push_back(r);
      emit(PUSH, reg(r));
    }
  return saved;
}

static void restoreRegisters(const std::vector<int>& saved) {
  for (size_t i = saved.size(); i-- > 0;) emit(POP, reg(saved[i]));
}

// ---- overloads -----------------------------------------------------------------

static bool exactMatch(const Type& f0, const Type& a0) {
  Type f = resolve(f0), a = resolve(a0);
  if (!f.params.empty() && f.params[0] == '&') f = deeper(f);
  if (!a.params.empty() && a.params[0] == '&') a = deeper(a);
  int fc = valType(f), ac = valType(a);
  if (fc == ac) {
    if (fc == valPOINTER) {
      Type fe = deeper(f), ae = deeper(a);
      return valType(fe) == valType(ae) && (valType(fe) != valPOINTER || exactMatch(fe, ae)) &&
             (valType(fe) != valSTRUCT || sizeOf(fe) == sizeOf(ae));
    }
    if (fc == valSTRUCT || fc == valSCRIPT) return sizeOf(f) == sizeOf(a);
    return fc != valVOID;
  }
  if ((fc == valFIXED || fc == valFLOAT || fc == valDOUBLE) &&
      (ac == valINT || ac == valFIXED || ac == valFLOAT || ac == valDOUBLE))
    return true;
  return false;
}

// The constructor of a class that takes one argument of that type: a value
// passed to a parameter of the class is made into a temporary by it.
static Sym* castConstructor(const Type& formal, const Type& arg) {
  Type f = resolve(formal);
  if (!f.params.empty() && f.params[0] == '&') f = deeper(f);
  Sym* st = structOf(f);
  if (!st || !f.params.empty() || (structOf(arg) == st && resolve(arg).params.empty())) return nullptr;
  for (Sym* c : membersNamed(st, st->name)) {
    if (!isFunction(c->type)) continue;
    Sig& sg = sigOf(c->type);
    if (sg.params.size() == 1 && exactMatch(sg.params[0]->type, arg)) return c;
  }
  return nullptr;
}

static bool looseMatch(const Type& f0, const Type& a0) {
  if (exactMatch(f0, a0)) return true;
  if (castConstructor(f0, a0)) return true;
  Type f = resolve(f0), a = resolve(a0);
  if (!f.params.empty() && f.params[0] == '&') f = deeper(f);
  int fc = valType(f), ac = valType(a);
  if (fc == valPOINTER && ac == valPOINTER) {
    return valType(deeper(f)) == valVOID || valType(deeper(a)) == valVOID;
  }
  // arithmetic arguments convert to arithmetic parameters
  auto arith = [](int c) { return c == valINT || c == valCHAR || c == valSHORT || c == valFIXED || c == valFLOAT || c == valDOUBLE; };
  return arith(fc) && arith(ac);
}

static bool functionOK(Sym* fn, std::vector<Val>& args, bool loose) {
  if (!isFunction(fn->type)) return false;
  Sig& sg = sigOf(fn->type);
  size_t i = 0;
  for (; i < args.size(); i++) {
    if (i >= sg.params.size()) return sg.varargs;
    const Type& ft = sg.params[i]->type;
    if (!(loose ? looseMatch(ft, args[i].type) : exactMatch(ft, args[i].type))) return false;
  }
  for (; i < sg.params.size(); i++)
    if (!sg.defaults[i]) return false;
  return true;
}

bool sameSignature(const Type& a, const Type& b) {
  if (!isFunction(a) || !isFunction(b)) return false;
  Sig& x = sigOf(a);
  Sig& y = sigOf(b);
  if (x.params.size() != y.params.size() || x.varargs != y.varargs) return false;
  for (size_t i = 0; i < x.params.size(); i++)
    if (!exactMatch(x.params[i]->type, y.params[i]->type) || !exactMatch(y.params[i]->type, x.params[i]->type))
      return false;
  return true;
}

static std::string callText(const std::string& name, std::vector<Val>& args) {
  std::string t = name + "(";
  for (size_t i = 0; i < args.size(); i++) {
    if (i) t += ",";
    t += typeText(args[i].type);
  }
  return t + ")";
}

Sym* findFunction(const std::string& name, const std::vector<Sym*>* a, const std::vector<Sym*>* b,
                  std::vector<Val>& args, const char* message) {
  std::vector<Sym*> all;
  if (a)
    for (Sym* s : *a)
      if (s->name == name && isFunction(s->type)) all.push_back(s);
  if (b)
    for (Sym* s : *b)
      if (s->name == name && isFunction(s->type)) all.push_back(s);
  std::vector<Sym*> found;
  for (int pass = 0; pass < 2 && found.empty(); pass++)
    for (Sym* s : all)
      if (functionOK(s, args, pass == 1)) found.push_back(s);
  if (found.size() == 1) return found[0];
  std::string call = callText(name, args);
  if (found.empty()) {
    if (!message) return nullptr;
    std::string cands;
    if (!all.empty()) {
      cands = "\nPossible candidates:";
      for (Sym* s : all) cands += "\n" + typeText(s->type, s->name);
    }
    fail(errEXPR, message, call.c_str(), cands.c_str());
  }
  std::string list;
  for (Sym* s : found) list += "\n" + typeText(s->type, s->name);
  fail(errEXPR, "Unable to decide which of %d candidates for function '%s' to use:%s", (int)found.size(),
       call.c_str(), list.c_str());
}

// ---- calls -------------------------------------------------------------------------

std::vector<Val> readParameters() {
  if (!is("(")) internal(" <scvalReadParameters:lexeq(\"(\")> src/expr");
  std::vector<Val> args;
  nextRequired();
  if (is(")")) {
    next();
    return args;
  }
  while (true) {
    Val v;
    readSubExp(1, v, true);
    if (args.size() >= 255) fail(errEXPR, "Too many arguments (at most %d)", 255);
    args.push_back(v);
    if (is(")")) break;
    if (!is(",")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    nextRequired();
  }
  next();
  return args;
}

// Stack space for an object that lives until the function returns.
static Val frameTemp(const Type& t) {
  Val v;
  v.address = reserveLocal(sizeOf(t));
  v.flags = kFRAME | adrKNOWN;
  v.type = t;
  return v;
}

// A temporary object whose destructor runs at the end of the statement.
static Val newTemporary(const Type& t) {
  Val v = frameTemp(t);
  Sym* ts = C->newSym("");
  ts->type = t;
  ts->address = v.address;
  ts->flags = kFRAME | adrKNOWN;
  C->temporaries.push_back(ts);
  return v;
}

// Pushes one argument of the formal type; returns the bytes pushed.
static int pushArgument(Val a, const Type* formal, int index, Sym* fn) {
  if (formal && isReference(*formal)) {
    if (!inMemory(a) && !(a.flags & adrADDRESS)) fail(errEXPR, "Incompatible type for parameter %d to function %s", index, fn->name.c_str());
    a.flags |= adrADDRESS;
    emit(PUSH, &a);
    return 4;
  }
  arrayToPointer(a);
  if (formal) {
    if (!convParam(a, *formal)) fail(errEXPR, "Incompatible type for parameter %d to function %s", index, fn->name.c_str());
  } else if (vclass(a) == valFLOAT || vclass(a) == valCHAR || vclass(a) == valSHORT) {
    if (vclass(a) == valFLOAT) convToDouble(a);
    else convToInt(a);
  }
  int fc = formal ? valType(*formal) : vclass(a);
  if (fc == valSTRUCT || fc == valSCRIPT) {
    int size = round4(vsize(a));
    Val cnt = reg(rCOPY);
    emit(MOV, cnt, immInt(vsize(a)));
    emit(SUB, reg(rSP), immInt(size));
    Val dst = memoryAt(reg(rSP), rSTACK, a.type);
    emit(COPY, &dst, &a);
    C->regUsed[dst.address] = false;
    return size;
  }
  if (fc == valFLOAT) {
    if (isImm(a)) {
      convToFloatImm(a);
      emit(PUSH, &a);
    } else {
      convToDouble(a);
      Val r0 = regVal(0, valINT);
      emit(DFLT, &r0, &a);
      emit(PUSH, &r0);
    }
    return 4;
  }
  if (fc == valDOUBLE) {
    if (isImm(a)) convToDouble(a);
    emit(PUSH, &a);
    return 8;
  }
  emit(PUSH, &a);
  return 4;
}

static uint32_t structCode(int size) {
  switch (size) {
    case 1: return scdescSTRUCT1;
    case 2: return scdescSTRUCT2;
    case 4: return scdescSTRUCT4;
    case 8: return scdescSTRUCT8;
  }
  return scdescSTRUCT_OTHER;
}

// Pushes the arguments, calls, and moves the result out of register 0.
static void pushAndCall(Sym* fn, Val& out, std::vector<Val>& args, Val* object, const Val& temp, bool structResult,
                        bool resultNeeded) {
  Sig& sg = sigOf(fn->type);
  Type rt = resultType(fn->type);
  int rc = valType(rt);
  bool refResult = !rt.params.empty() && rt.params[0] == '&';
  size_t total = std::max(args.size(), sg.params.size());
  int bytes = 0;
  for (size_t i = total; i-- > 0;) {
    const Type* formal = i < sg.params.size() ? &sg.params[i]->type : nullptr;
    Val a = i < args.size() ? args[i] : *sg.defaults[i];
    bytes += pushArgument(a, formal, (int)i + 1, fn);
  }
  if (object && !(fn->flags & adrSCRIPT)) {
    Val o = *object;
    o.flags |= adrADDRESS;
    emit(PUSH, &o);
    bytes += 4;
  } else if (object) {
    bytes += 4;  // taken back: the script object word is no argument
  }
  if (structResult) {
    Val t = temp;
    t.flags |= adrADDRESS;
    emit(PUSH, &t);
    bytes += 4;
  }
  bool imported = fn->flags & adrPOINTER;
  if (fn->flags & adrSCRIPT) {
    // through the script object: its address on top, the function's word
    // offset in it as the target
    if (!object) fail(errEXPR, "Invalid script '%s' access", fn->name.c_str());
    Val o = *object;
    o.flags |= adrADDRESS;
    emit(PUSH, &o);
    bytes -= 4;
    uint32_t d = ((uint32_t)bytes & scdescARGBYTES_WRITE) | scdescSCRIPT;
    if ((rc == valFLOAT || rc == valDOUBLE) && !refResult) d |= scdescDOUBLE;
    Val slot = immInt(fn->address);
    Val desc = immInt((int32_t)d);
    emit(CALLEX, &slot, &desc);
    emit(ADD, reg(rSP), immInt(4));
  } else if (imported) {
    if (bytes / 4 > scNATIVE_MAX_WORDS)
      fail(errEXPR, "Native `%s' takes %d argument words; the call bridge passes at most %d", fn->name.c_str(),
           bytes / 4, scNATIVE_MAX_WORDS);
    importSlot(fn);
    uint32_t d = (uint32_t)bytes & scdescARGBYTES_WRITE;
    if (rc == valVOID && rt.params.empty()) d |= scdescDISCARD;
    if (structResult) d |= structCode(sizeOf(rt));
    if ((rc == valFLOAT || rc == valDOUBLE) && !refResult) d |= scdescDOUBLE;
    if (object) d |= scdescMEMBER;
    d |= (uint32_t)(fn->v.i & 15) << scdescDISPATCHER_SHIFT;
    Val slot = immInt(fn->address);
    Val desc = immInt((int32_t)d);
    emit(CALLEX, &slot, &desc);
  } else {
    align();
    int at = (int)C->pos;
    int32_t target = fn->address;
    if (target < 0) {
      if (C->dryRun > 0) {
        target = -1;
      } else {
        // joins the chain of calls patched when the body is compiled
        target = fn->address;
        fn->address = -at;
      }
    }
    Val t = immInt(target);
    emit(CALL, &t);
    if (bytes) emit(ADD, reg(rSP), immInt(bytes));
  }
  if (structResult) {
    out = temp;
    return;
  }
  if ((rc == valVOID && rt.params.empty()) || !resultNeeded) {
    // nothing to keep: register 0 is not moved into a register of its own
    out = immInt(0);
    out.type = basicType(valVOID);
    return;
  }
  if ((rc == valFLOAT || rc == valDOUBLE) && !refResult) {
    out = regVal(takePair(), valDOUBLE);
    emit(DMOV, out, regVal(0, valDOUBLE));
    return;
  }
  out = regVal(takeReg(), valINT);
  emit(MOV, out, reg(0));
  out.type = rt;
  out.type.flags &= ~typCONST;
}


void callFunction(Sym* fn, Val& out, std::vector<Val>& args, Val* object, bool resultNeeded) {
  if (!fn || !isFunction(fn->type)) internal(" <scvalCallFunction:sym> src/expr");
  Sig& sg = sigOf(fn->type);
  Type rt = resultType(fn->type);
  int rc = valType(rt);
  bool refResult = !rt.params.empty() && rt.params[0] == '&';
  Val temp;
  bool structResult = (rc == valSTRUCT || rc == valSCRIPT) && !refResult;
  if (structResult) temp = newTemporary(rt);
  if (!sg.varargs && args.size() > sg.params.size())
    fail(errEXPR, "Too many parameters to function `%s'", fn->name.c_str());
  // class casts first: their temporaries take stack space before the pushes
  for (size_t i = 0; i < args.size() && i < sg.params.size(); i++) {
    Sym* ctor = castConstructor(sg.params[i]->type, args[i].type);
    if (!ctor) continue;
    Type ft = resolve(sg.params[i]->type);
    if (!ft.params.empty() && ft.params[0] == '&') ft = deeper(ft);
    Val temp = newTemporary(ft);
    std::vector<Val> one{args[i]};
    Val obj = temp;
    Val ignored;
    callFunction(ctor, ignored, one, &obj, false);
    args[i] = temp;
  }
  // registers in use are saved once every temporary has its stack space,
  // so the pushes and pops stay paired around the call
  auto saved = saveRegisters();
  pushAndCall(fn, out, args, object, temp, structResult, resultNeeded);
  restoreRegisters(saved);
  if (refResult && !structResult && isRegVal(out)) derefReference(out);
}

// Whether the postfix expression that began at `start` and ends at the
// current lexeme is the whole expression of an expression statement.
static bool wholeStatement(const Pos& start) {
  return C->statementTop && C->dryRun == 0 && start.line == C->statementStart.line &&
         start.col == C->statementStart.col && is(";");
}

// Calls `name` among the candidates with the arguments at "(".
static void callNamed(const std::string& name, const std::vector<Sym*>* a, const std::vector<Sym*>* b, Val& out,
                      Val* object, const char* message, const Pos* start = nullptr) {
  auto args = readParameters();
  Sym* fn = findFunction(name, a, b, args, message);
  callFunction(fn, out, args, object, !(start && wholeStatement(*start)));
  for (auto& v : args) freeVal(v);
}

bool callOperator(const std::string& op, Val& left, Val* right, Val& out, bool resultNeeded) {
  Sym* st = structOf(left.type);
  auto cands = membersNamed(st, op);
  if (cands.empty()) return false;
  std::vector<Val> args;
  if (right) args.push_back(*right);
  Sym* fn = findFunction(op, &cands, nullptr, args, "Suitable `%s' could not be found.%s");
  Val obj = left;
  callFunction(fn, out, args, &obj, resultNeeded);
  return true;
}

Val constructTemp(Sym* cls) {
  Type t;
  t.flags = typSTRUCT;
  t.sym = cls;
  return newTemporary(t);
}


// ---- literals --------------------------------------------------------------------

static Val readNumber(const std::string& t) {
  if (t.find('.') != std::string::npos) {
    char* end;
    double d = strtod(t.c_str(), &end);
    if (*end) fail(errSYNTAX, "nondigits in number and not hexadecimal");
    return immDouble(d);
  }
  char* end;
  errno = 0;
  unsigned long long n = strtoull(t.c_str(), &end, 0);
  if (*end) fail(errSYNTAX, "nondigits in number and not hexadecimal");
  return immInt((int32_t)(uint32_t)n);
}

static Val readCharLiteral(const std::string& t) {
  std::string body = t.substr(1, t.size() - 2);
  int value;
  if (body.size() >= 2 && body[0] == '\\') {
    if (body[1] >= '0' && body[1] <= '7') {
      size_t k = 1;
      value = 0;
      while (k < body.size() && body[k] >= '0' && body[k] <= '7' && k < 4) value = value * 8 + (body[k++] - '0');
      if (k != body.size()) fail(errSYNTAX, "too long character constant");
    } else {
      if (body.size() != 2) fail(errSYNTAX, "too long character constant");
      value = (unsigned char)body[1];
    }
  } else {
    if (body.size() != 1) fail(errSYNTAX, "too long character constant");
    value = (unsigned char)body[0];
  }
  return immInt(value);
}

// ---- folding -------------------------------------------------------------------

static bool fold(const std::string& op, Val& l, const Val& r) {
  int lc = vclass(l), rc = vclass(r);
  bool floating = isFloatClass(lc) || isFloatClass(rc);
  bool fixed = !floating && (lc == valFIXED || rc == valFIXED);
  bool cmp = op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
  if (floating) {
    if (op == "%" || op == "<<" || op == ">>" || op == "&" || op == "|" || op == "^")
      fail(errEXPR, "Invalid operand%s to %s", "s", ("binary " + op).c_str());
    double a = lc == valFIXED ? l.v.i / 65536.0 : immNumber(l), b = rc == valFIXED ? r.v.i / 65536.0 : immNumber(r);
    double res;
    if (op == "+") res = a + b;
    else if (op == "-") res = a - b;
    else if (op == "*") res = a * b;
    else if (op == "/") {
      if (b == 0.0) fail(errEXPR, "Division by zero");
      res = a / b;
    } else if (op == "==") res = a == b;
    else if (op == "!=") res = a != b;
    else if (op == "<") res = a < b;
    else if (op == "<=") res = a <= b;
    else if (op == ">") res = a > b;
    else if (op == ">=") res = a >= b;
    else return false;
    l = immDouble(res);
    return true;
  }
  uint32_t a = (uint32_t)l.v.i, b = (uint32_t)r.v.i;
  if (fixed) {
    if (lc != valFIXED) a <<= 16;
    if (rc != valFIXED) b <<= 16;
  }
  bool uns = isUnsigned(l) || isUnsigned(r);
  int32_t sa = (int32_t)a, sb = (int32_t)b;
  int32_t res;
  if (op == "+") res = (int32_t)(a + b);
  else if (op == "-") res = (int32_t)(a - b);
  else if (op == "*") res = fixed ? scvcpuFixMul(sa, sb) : (int32_t)(a * b);
  else if (op == "/" || op == "%") {
    if (b == 0) fail(errEXPR, "Division by zero");
    if (fixed && op == "/") res = scvcpuFixDiv(sa, sb);
    else if (uns) res = (int32_t)(op == "/" ? a / b : a % b);
    else if (sa == INT_MIN && sb == -1) res = op == "/" ? INT_MIN : 0;
    else res = op == "/" ? sa / sb : sa % sb;
  } else if (op == "<<") res = (int32_t)(a << (b & 31));
  else if (op == ">>") res = uns ? (int32_t)(a >> (b & 31)) : sa >> (b & 31);
  else if (op == "&") res = (int32_t)(a & b);
  else if (op == "|") res = (int32_t)(a | b);
  else if (op == "^") res = (int32_t)(a ^ b);
  else if (op == "==") res = a == b;
  else if (op == "!=") res = a != b;
  else if (op == "<") res = uns ? a < b : sa < sb;
  else if (op == "<=") res = uns ? a <= b : sa <= sb;
  else if (op == ">") res = uns ? a > b : sa > sb;
  else if (op == ">=") res = uns ? a >= b : sa >= sb;
  else return false;
  l = immInt(res);
  if (fixed && !cmp) l.type.main = valFIXED;
  if (uns && !cmp) l.type.flags |= typUNSIGNED;
  return true;
}

static int opcodeOf(const std::string& op) {
  if (op == "+") return ADD;
  if (op == "-") return SUB;
  if (op == "*") return MUL;
  if (op == "/") return DIV;
  if (op == "%") return MOD;
  if (op == "<<") return SHL;
  if (op == ">>") return SHR;
  if (op == "&") return AND;
  if (op == "|") return OR;
  if (op == "^") return XOR;
  if (op == "==" || op == "!=") return CMPE;
  if (op == "<") return CMPL;
  if (op == "<=") return CMPNG;
  if (op == ">") return CMPG;
  if (op == ">=") return CMPNL;
  return -1;
}

static bool vanishes(const std::string& op, const Val& r) {
  if (!isImm(r) || !isIntClass(vclass(r))) return false;
  int v = r.v.i;
  if (op == "+" || op == "-" || op == "|" || op == "^" || op == "<<" || op == ">>") return v == 0;
  if (op == "*" || op == "/") return v == 1;
  if (op == "&") return v == -1;
  return false;
}

// Scales an int operand by the size of the pointed-to element.
static void scaleIndex(Val& idx, int size) {
  if (size == 1) return;
  if (isImm(idx)) {
    idx.v.i = (int32_t)((uint32_t)idx.v.i * (uint32_t)size);
    return;
  }
  toReg(idx);
  emit(MUL, idx, immInt(size));
}

static void binaryOp(const std::string& op, Val& l, Val& r) {
  int lc = vclass(l), rc = vclass(r);
  if (lc == valSTRUCT) {
    Val out;
    if (!callOperator("operator" + op, l, &r, out, true))
      fail(errEXPR, "Invalid operand%s to %s", "s", op.c_str());
    l = out;
    return;
  }
  if (rc == valSTRUCT) fail(errEXPR, "Invalid argument to operator %s", op.c_str());
  if (r.flags & adrADDRESS) getAddress(r, 3);
  if (l.flags & adrADDRESS) getAddress(l, 3);
  arrayToPointer(l);
  arrayToPointer(r);
  lc = vclass(l);
  rc = vclass(r);
  if (op == "+" && isIntClass(lc) && rc == valPOINTER) {
    std::swap(l, r);
    std::swap(lc, rc);
  }
  bool cmp = op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
  if (lc == valPOINTER && !cmp) {
    if (op != "+") fail(errEXPR, "Invalid pointer operation");
    if (!isIntClass(rc)) fail(errEXPR, "Invalid 2nd argument to operator+");
    convToInt(r);
    scaleIndex(r, sizeOf(deeper(l.type)));
  }
  if ((op == "*" || op == "/" || op == "%") && rc == valPOINTER) fail(errEXPR, "Invalid pointer operation");
  if (op == "%" && (isFloatClass(lc) || isFloatClass(rc))) fail(errEXPR, "Invalid operand%s to %s", "s", "binary %");
  if ((op == "<<" || op == ">>" || op == "&" || op == "^" || op == "|") && (isFloatClass(lc) || isFloatClass(rc)))
    fail(errEXPR, "Invalid operand%s to %s", "s", ("binary " + op).c_str());
  if (isImm(l) && isImm(r) && lc != valPOINTER && rc != valPOINTER) {
    if (fold(op, l, r)) return;
  }
  if ((op == "/" || op == "%") && isImm(r) && !isFloatClass(rc) && r.v.i == 0 && isImm(l))
    fail(errEXPR, "Division by zero");
  if (vanishes(op, r) && !cmp) {
    if (isImm(l)) toReg(l);
    return;
  }
  Type keep = l.type;
  Sym* keepSym = l.sym;
  toReg(l);
  if (vclass(l) == valCHAR || vclass(l) == valSHORT) l.type = basicType(valINT), l.type.flags = keep.flags & typUNSIGNED;
  emit(opcodeOf(op), &l, &r);
  freeVal(r);
  if (cmp) {
    if (vclass(l) == valDOUBLE) C->regUsed[l.address + 1] = false;
    l = regVal(l.address, valINT);
    if (op == "!=") emit(NOT, &l);
  } else if (lc == valPOINTER) {
    l.type = keep;
    l.sym = keepSym;
  }
}

// ---- the levels ----------------------------------------------------------------

static const char* const kLevelOps[13][5] = {
    {}, {}, {}, {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", "<=", ">", ">="}, {"<<", ">>"}, {"+", "-"},
    {"*", "/", "%"}};

static bool levelOp(int level) {
  for (const char* o : kLevelOps[level]) {
    if (!o) break;
    if (C->src.lex == o) {
      // "&", "|" and "^" followed by "=" are compound assignments
      if ((level == 5 || level == 6 || level == 7) && nextRawChar() == '=') return false;
      return true;
    }
  }
  return false;
}

static bool readUnary(Val& out, bool required);

static bool readBinary(int level, Val& out, bool required) {
  if (level > 12) return readUnary(out, required);
  if (!readBinary(level + 1, out, required)) return false;
  while (levelOp(level)) {
    std::string op = C->src.lex;
    nextRequired();
    if (op == "&&" || op == "||") {
      bool isAnd = op == "&&";
      if (vclass(out) == valSTRUCT) fail(errEXPR, "Invalid argument to operator %s", op.c_str());
      toCondition(out);
      if (isImm(out)) {
        bool decided = isAnd ? out.v.i == 0 : out.v.i != 0;
        Val r;
        if (decided) {
          DryRun dry;
          readBinary(level + 1, r, true);
          out = immInt(isAnd ? 0 : 1);
        } else {
          readBinary(level + 1, r, true);
          if (vclass(r) == valSTRUCT) fail(errEXPR, "Invalid argument to operator %s", op.c_str());
          toCondition(r);
          if (isImm(r)) {
            out = immInt(r.v.i != 0);
          } else {
            toReg(r);
            emit(ORL, r, r);
            out = r;
          }
        }
        continue;
      }
      toReg(out);
      if (!isAnd) emit(ORL, out, out);
      int j = emitJump(isAnd ? JFALSE : JTRUE, &out);
      Val cond = out;
      Val r;
      readBinary(level + 1, r, true);
      if (vclass(r) == valSTRUCT) fail(errEXPR, "Invalid argument to operator %s", op.c_str());
      toCondition(r);
      emit(isAnd ? ANDL : ORL, &out, &r);
      freeVal(r);
      align();
      patchJump(j, isAnd ? JFALSE : JTRUE, &cond, C->pos);
      out.type = intType();
      continue;
    }
    Val r;
    readBinary(level + 1, r, true);
    binaryOp(op, out, r);
  }
  return true;
}

static bool readConditional(Val& out, bool required) {
  if (!readBinary(3, out, required)) return false;
  if (!is("?")) return true;
  nextRequired();
  toCondition(out);
  toReg(out);
  Val cond = out;
  int j1 = emitJump(JFALSE, &cond);
  freeVal(cond);
  Val x;
  readSubExp(1, x, true);
  if (x.flags & adrADDRESS) getAddress(x, 3);
  arrayToPointer(x);
  if (vclass(x) == valSTRUCT) fail(errEXPR, "Invalid operand%s to %s", "s", "?:");
  toReg(x);
  if (!is(":")) fail(errSYNTAX, "`:' expected");
  nextRequired();
  int j2 = emitJump(JMP, nullptr);
  align();
  patchJump(j1, JFALSE, &cond, C->pos);
  Val y;
  readSubExp(2, y, true);
  if (y.flags & adrADDRESS) getAddress(y, 3);
  arrayToPointer(y);
  int xc = vclass(x);
  if (xc == valDOUBLE) convToDouble(y);
  else if (xc == valFIXED) convToFixed(y);
  else convToInt(y);
  if (!(isRegVal(y) && y.address == x.address)) {
    emit(xc == valDOUBLE ? DMOV : MOV, &x, &y);
    freeVal(y);
  }
  align();
  patchJump(j2, JMP, nullptr, C->pos);
  C->regUsed[x.address] = true;
  if (xc == valDOUBLE) C->regUsed[x.address + 1] = true;
  out = x;
  return true;
}

static bool isAssignOp(std::string& op) {
  const std::string& l = C->src.lex;
  if (l == "=" || l == "+=" || l == "-=" || l == "*=" || l == "/=" || l == "%=" || l == "<<=" || l == ">>=") {
    op = l;
    return true;
  }
  if ((l == "&" || l == "|" || l == "^") && nextRawChar() == '=') {
    op = l + "=";
    return true;
  }
  return false;
}

static bool readAssignment(Val& out, bool required) {
  DepthGuard depth;  // the right operand nests one assignment deeper
  if (!readConditional(out, required)) return false;
  std::string op;
  if (!isAssignOp(op)) return true;
  if (op.size() == 2 && (op[0] == '&' || op[0] == '|' || op[0] == '^')) next();  // the "="
  nextRequired();
  Val& l = out;
  Val r;
  readAssignment(r, true);
  int lc = vclass(l);
  if (lc == valSTRUCT) {
    Val res;
    if (callOperator("operator" + op, l, &r, res, true)) {
      out = res;
      return true;
    }
    if (op != "=") fail(errEXPR, "Invalid operand%s to %s", "s", op.c_str());
    if (!inMemory(l)) fail(errEXPR, "Invalid lvalue in assignment");
    if (vclass(r) != valSTRUCT) fail(errEXPR, "Invalid operand%s to %s", "s", "=");
    if (vsize(r) != vsize(l)) fail(errEXPR, "Incompatible struct in copy.");
    if (vsize(l) == 4) {
      Val a = l, b = r;
      a.type = intType();
      b.type = intType();
      emit(MOV, &a, &b);
    } else {
      emit(MOV, reg(rCOPY), immInt(vsize(l)));
      emit(COPY, &l, &r);
    }
    freeVal(r);
    return true;
  }
  if (!inMemory(l)) fail(errEXPR, "Invalid lvalue in assignment");
  checkConst(l);
  if (vclass(r) == valSTRUCT) fail(errEXPR, "Invalid operand%s to %s", "s", op.c_str());
  if (r.flags & adrADDRESS) getAddress(r, 3);
  arrayToPointer(r);
  if (op == "=") {
    if (lc == valPOINTER && isFloatClass(vclass(r))) fail(errEXPR, "Illegal cast %s", "from floating to pointer");
    emit(MOV, &l, &r);
    freeVal(r);
    return true;
  }
  std::string bop = op.substr(0, op.size() - 1);
  if ((bop == "/" || bop == "%") && isImm(r) && !isFloatClass(vclass(r)) && r.v.i == 0) fail(errEXPR, "Division by zero");
  if ((bop == "%" || bop == "<<" || bop == ">>" || bop == "&" || bop == "|" || bop == "^") &&
      (isFloatClass(lc) || isFloatClass(vclass(r))))
    fail(errEXPR, "Invalid operand%s to %s", "s", ("binary " + bop).c_str());
  if (lc == valPOINTER) {
    if (bop != "+" && bop != "-") fail(errEXPR, "Invalid pointer operation");
    convToInt(r);
    scaleIndex(r, sizeOf(deeper(l.type)));
  }
  if (vanishes(bop, r) && bop != "%" && bop != "&") return true;
  emit(opcodeOf(bop), &l, &r);
  freeVal(r);
  return true;
}

// Reads "(" type ")" when a type follows; the position is kept otherwise.
static bool readCastType(Type& t) {
  Source& s = C->src;
  Pos at{s.line, s.col};
  std::string lex = s.lex;
  next();
  Sym* d = readDeclaration();
  if (!d) {
    setPosition(s, at.line, at.col);
    s.lex = lex;
    return false;
  }
  if (!d->name.empty()) fail(errSYNTAX, "Parse error at %s", d->name.c_str());
  t = d->type;
  return true;
}

static void expectClose() {
  if (!is(")")) fail(errSYNTAX, "`%s' instead of `)'", C->src.lex.c_str());
  next();
}

static void makeDeref(Val& v) {
  Type t = resolve(v.type);
  if (valType(t) != valPOINTER || t.params.empty()) fail(errEXPR, "Not a pointer or table");
  Type elem = deeper(t);
  if (t.params[0] == '[' && inMemory(v)) {
    v.type = elem;
    return;
  }
  toReg(v);
  v.flags = kIND | adrREGISTER;
  v.type = elem;
}

static bool readPostfix(Val& out, bool required);

static bool readUnary(Val& out, bool required) {
  DepthGuard depth;
  if (atEnd()) {
    if (required) fail(errSYNTAX, "Parse error");
    return false;
  }
  const std::string& l = C->src.lex;
  if (l == "!" || l == "~" || l == "-" || l == "+") {
    char op = l[0];
    nextRequired();
    readUnary(out, true);
    int c = vclass(out);
    if (c == valSTRUCT) {
      Val res;
      if (!callOperator(std::string("operator") + op, out, nullptr, res, true))
        fail(errEXPR, "Invalid operand%s to %s", "", (std::string("unary ") + op).c_str());
      out = res;
      return true;
    }
    if (out.flags & adrADDRESS) getAddress(out, 3);
    arrayToPointer(out);
    c = vclass(out);
    if (op == '+') return true;
    if (op == '!') {
      if (isImm(out) && (c == valFIXED || isFloatClass(c))) fail(errEXPR, "Invalid operand%s to %s", "", "unary !");
      toCondition(out);
      if (isImm(out)) {
        out = immInt(out.v.i == 0);
        return true;
      }
      toReg(out);
      emit(NOT, &out);
      out.type = intType();
      return true;
    }
    if (op == '~') {
      if (isFloatClass(c)) fail(errEXPR, "Invalid operand%s to %s", "", "unary ~");
      if (isImm(out)) {
        out.v.i = ~out.v.i;
        return true;
      }
      toReg(out);
      emit(XOR, out, immInt(-1));
      return true;
    }
    // unary minus
    if (isImm(out)) {
      if (c == valDOUBLE) out.v.d = -out.v.d;
      else if (c == valFLOAT) out.v.f = -out.v.f;
      else out.v.i = (int32_t)(0u - (uint32_t)out.v.i);
      return true;
    }
    toReg(out);
    emit(NEG, &out);
    return true;
  }
  if (l == "++" || l == "--") {
    bool inc = l == "++";
    nextRequired();
    readPostfix(out, true);
    if (vclass(out) == valSTRUCT) {
      Val res;
      if (!callOperator(inc ? "operator++" : "operator--", out, nullptr, res, true))
        fail(errEXPR, "Invalid operand%s to %s", "", inc ? "++" : "--");
      out = res;
      return true;
    }
    if (!inMemory(out)) fail(errEXPR, inc ? "Invalid lvalue in increment" : "Invalid lvalue in decrement");
    checkConst(out);
    Val one = immInt(vclass(out) == valPOINTER ? sizeOf(deeper(out.type)) : 1);
    emit(inc ? ADD : SUB, &out, &one);
    Val copy = out;
    toReg(copy);
    out = copy;
    return true;
  }
  if (l == "&") {
    nextRequired();
    readUnary(out, true);
    getAddress(out, 0);
    return true;
  }
  if (l == "*") {
    nextRequired();
    readUnary(out, true);
    if (out.flags & adrADDRESS) getAddress(out, 3);
    makeDeref(out);
    return true;
  }
  if (l == "sizeof" || l == "typeof") {
    bool isSize = l == "sizeof";
    nextRequired();
    if (!is("(")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    Type t;
    if (readCastType(t)) {
      expectClose();
    } else {
      nextRequired();
      Val v;
      {
        DryRun dry;
        readCommaExpression(v, true);
      }
      t = v.type;
      expectClose();
    }
    if (isSize) {
      Type st = resolve(t);
      if (!st.params.empty() && st.params[0] == '&') st = deeper(st);
      out = immInt(sizeOf(st));
    } else {
      std::string text = typeText(t);
      if (text.empty()) fail(errSYNTAX, "typeof() requires type or variable");
      out = stringConst(text);
    }
    return true;
  }
  if (l == "(") {
    Type t;
    if (readCastType(t)) {
      if (!is(")")) fail(errSYNTAX, "`%s' instead of `)'", C->src.lex.c_str());
      nextRequired();
      readUnary(out, true);
      if (out.flags & adrADDRESS) getAddress(out, 3);
      arrayToPointer(out);
      convToDeclared(out, t);
      return true;
    }
  }
  return readPostfix(out, required);
}

static void memberAccess(Val& v, Sym* st, const std::string& name) {
  Sym* m = findMember(st, name);
  if (!m || isFunction(m->type) || (m->flags & adrTYPEDEF))
    fail(errEXPR, "`%s' is not a member of `%s'", name.c_str(), v.sym ? v.sym->name.c_str() : st->name.c_str());
  if ((st->type.flags & typTYPE) == typSCRIPT) {
    // the other script's data address plus the variable's offset there
    if (!(m->flags & adrSCRIPT)) internal(" <SubExpr::Struct:scvalGetValType(val)!=valSCRIPT||(sc->adr.flags&adrSCRIPT)> src/expr");
    Val base = v;
    base.type = intType();
    Val off = v;
    off.type = intType();
    if (off.flags & adrREGISTER) {
      int r = takeReg();
      emit(MOV, reg(r), reg(v.address));
      emit(ADD, reg(r), immInt(m->address));
      off.address = r;
    } else {
      off.address += m->address;
    }
    toReg(base);
    emit(ADD, &base, &off);
    freeVal(off);
    v = base;
    v.flags = kIND | adrREGISTER;
    v.type = m->type;
    v.sym = m;
    return;
  }
  bool constObj = resolve(v.type).flags & typCONST;
  if (m->address) {
    if (v.flags & adrREGISTER) {
      emit(ADD, reg(v.address), immInt(m->address));
    } else {
      v.address += m->address;
    }
  }
  v.type = m->type;
  if (constObj) v.type.flags |= typCONST;
  v.sym = m;
}

static bool readPrimary(Val& out, bool required);

static bool readPostfix(Val& out, bool required) {
  const Pos start = C->src.saved;
  if (is("(")) {
    nextRequired();
    readCommaExpression(out, true);
    if (!is(")")) fail(errSYNTAX, "`)' expected");
    next();
  } else if (!readPrimary(out, required)) {
    return false;
  }
  while (true) {
    if (is("[")) {
      if (vclass(out) == valSTRUCT) {
        nextRequired();
        Val idx;
        readCommaExpression(idx, true);
        if (!is("]")) fail(errSYNTAX, "`]' expected");
        next();
        Val res;
        if (!callOperator("operator[]", out, &idx, res, true)) fail(errEXPR, "Invalid operand%s to %s", "s", "[]");
        out = res;
        continue;
      }
      if (out.flags & adrADDRESS) getAddress(out, 3);
      Type t = resolve(out.type);
      if (valType(t) != valPOINTER || t.params.empty()) fail(errEXPR, "Indexing not table or pointer");
      nextRequired();
      Val idx;
      readCommaExpression(idx, true);
      if (!is("]")) fail(errSYNTAX, "`]' expected");
      next();
      if (idx.flags & adrADDRESS) getAddress(idx, 3);
      convToInt(idx);
      Type elem = deeper(t);
      int esize = sizeOf(elem);
      if (t.params[0] == '[' && inMemory(out)) {
        if (isImm(idx)) {
          int32_t off = (int32_t)((uint32_t)idx.v.i * (uint32_t)esize);
          if (out.flags & adrREGISTER) {
            if (off) emit(ADD, reg(out.address), immInt(off));
          } else {
            out.address += off;
          }
        } else {
          toReg(idx);
          if (esize != 1) emit(MUL, idx, immInt(esize));
          if (out.flags & adrREGISTER) {
            emit(ADD, idx, reg(out.address));
            C->regUsed[out.address] = false;
          } else if (out.address) {
            emit(ADD, idx, immInt(out.address));
          }
          out.flags = (out.flags & kKIND) | adrREGISTER | adrKNOWN;
          out.address = idx.address;
        }
      } else if (t.params[0] == '*' || t.params[0] == '[') {
        toReg(out);
        if (isImm(idx)) {
          int32_t off = (int32_t)((uint32_t)idx.v.i * (uint32_t)esize);
          if (off) emit(ADD, out, immInt(off));
        } else {
          if (esize != 1) {
            toReg(idx);
            emit(MUL, idx, immInt(esize));
          }
          emit(ADD, &out, &idx);
          freeVal(idx);
        }
        out.flags = kIND | adrREGISTER;
      } else {
        fail(errEXPR, "Indexing not table nor pointer");
      }
      out.type = elem;
      continue;
    }
    if (is(".") || is("->")) {
      bool arrow = is("->");
      if (arrow) {
        if (out.flags & adrADDRESS) getAddress(out, 3);
        Type t = resolve(out.type);
        if (valType(t) != valPOINTER) fail(errEXPR, "Not a pointer in `->'");
        makeDeref(out);
        if (valType(out.type) != valSTRUCT && valType(out.type) != valSCRIPT)
          fail(errEXPR, "not a struct or script in binary `->'");
      } else if (vclass(out) != valSTRUCT && vclass(out) != valSCRIPT) {
        fail(errEXPR, "not a struct or script in binary `.'");
      }
      Sym* st = structOf(out.type);
      nextRequired();
      std::string name = C->src.lex;
      if (name == "~") {
        nextRequired();
        name = "~" + C->src.lex;
      } else if (name == "operator") {
        name = readOperatorName();
      }
      next();
      if (is("(")) {
        auto cands = membersNamed(st, name);
        std::string msg = "%s is not a function member of `" + (out.sym ? out.sym->name : st->name) + "'.%s";
        Val obj = out;
        Val res;
        callNamed(name, &cands, nullptr, res, &obj, msg.c_str(), &start);
        out = res;
        continue;
      }
      memberAccess(out, st, name);
      continue;
    }
    if (is("++") || is("--")) {
      bool inc = is("++");
      if (vclass(out) == valSTRUCT) {
        Val one = immInt(1), res;
        if (!callOperator(inc ? "operator++" : "operator--", out, &one, res, true))
          fail(errEXPR, "Invalid operand%s to %s", "", inc ? "++" : "--");
        out = res;
        next();
        continue;
      }
      if (!inMemory(out)) fail(errEXPR, inc ? "Invalid lvalue in increment" : "Invalid lvalue in decrement");
      checkConst(out);
      next();
      // as a whole statement the old value is not loaded
      bool keepOld = !wholeStatement(start);
      Val old = out;
      if (keepOld) toReg(old);
      if (out.flags & adrREGISTER) C->regUsed[out.address] = true;
      Val one = immInt(vclass(out) == valPOINTER ? sizeOf(deeper(out.type)) : 1);
      emit(inc ? ADD : SUB, &out, &one);
      freeVal(out);
      if (keepOld) {
        out = old;
      } else {
        out = immInt(0);
        out.type = basicType(valVOID);
      }
      continue;
    }
    break;
  }
  return true;
}

static void loadSymbol(Val& out, Sym* s) {
  out = symVal(s);
  if (s->flags & adrPOINTER) {
    importSlot(s);
    out.address = s->address;
    // the slot holds the variable's address
    Val slot = out;
    slot.flags = kIND;
    slot.type = intType();
    int r = takeReg();
    Val rv = reg(r);
    emit(MOV, &rv, &slot);
    out.flags = kIND | adrREGISTER;
    out.address = r;
  }
  if (isReference(out.type)) derefReference(out);
}

// `this` of the member function being compiled, in a register.
static Val thisPointer() {
  Val t = symVal(C->thisSym);
  toReg(t);
  return t;
}

static bool readPrimary(Val& out, bool required) {
  const Pos start = C->src.saved;
  if (atEnd()) {
    if (required) fail(errSYNTAX, "Parse error");
    return false;
  }
  std::string l = C->src.lex;
  unsigned char c0 = (unsigned char)l[0];
  if (c0 == '"') {
    std::string text = l.substr(1, l.size() - 2);
    next();
    // adjacent literals join
    while (!atEnd() && C->src.lex[0] == '"') {
      text += C->src.lex.substr(1, C->src.lex.size() - 2);
      next();
    }
    out = stringConst(text);
    return true;
  }
  if (c0 == '\'') {
    out = readCharLiteral(l);
    next();
    return true;
  }
  if (c0 >= '0' && c0 <= '9') {
    out = readNumber(l);
    next();
    return true;
  }
  if (l == "this" && C->thisSym) {
    out = thisPointer();
    out.type = C->thisSym->type;
    next();
    return true;
  }
  if (C->cls && C->thisSym && !isPunct(c0)) {
    auto ms = membersNamed(C->cls, l);
    if (!ms.empty() && !(ms.back()->flags & adrTYPEDEF)) {
      next();
      if (is("(")) {
        Val self = thisPointer();
        self.flags = kIND | adrREGISTER;
        self.type.flags = typSTRUCT;
        self.type.sym = C->cls;
        self.type.params.clear();
        callNamed(l, &ms, nullptr, out, &self, "`%s' could not be found.%s", &start);
        return true;
      }
      if (isFunction(ms.back()->type)) fail(errEXPR, "At the moment getting the address of a function is not implemented!");
      Val self = thisPointer();
      self.flags = kIND | adrREGISTER;
      self.type.flags = typSTRUCT;
      self.type.sym = C->cls;
      self.type.params.clear();
      memberAccess(self, C->cls, l);
      out = self;
      if (isReference(out.type)) derefReference(out);
      return true;
    }
  }
  Sym* s = isPunct(c0) ? nullptr : findSymbol(l);
  if (s) {
    next();
    if (isFunction(s->type)) {
      if (!is("(")) fail(errEXPR, "At the moment getting the address of a function is not implemented!");
      const std::vector<Sym*>* members = nullptr;
      std::vector<Sym*> ms;
      if (C->cls) {
        ms = membersNamed(C->cls, l);
        members = &ms;
      }
      callNamed(l, members, findAll(l), out, nullptr, "`%s' could not be found.%s", &start);
      return true;
    }
    loadSymbol(out, s);
    if (is("(")) {
      if (vclass(out) == valSTRUCT) {
        Sym* st = structOf(out.type);
        auto cands = membersNamed(st, "operator()");
        Val obj = out;
        callNamed("operator()", &cands, nullptr, out, &obj, "Proper `%s' could not be found.%s", &start);
        return true;
      }
      fail(errEXPR, "`%s' is not a function", l.c_str());
    }
    return true;
  }
  Sym* ty = isPunct(c0) ? nullptr : findType(l);
  if (ty && structOf(ty->type) == ty) {
    next();
    if (!is("(")) internal(" <scRead_SubExp::constructor:lexeq(\"(\")> src/expr");
    Val temp = constructTemp(ty);
    auto cands = membersNamed(ty, ty->name);
    Val obj = temp;
    Val ignored;
    callNamed(ty->name, &cands, nullptr, ignored, &obj, "Constructor `%s' couldn't be found.%s");
    out = temp;
    return true;
  }
  if (!required) return false;
  if (isPunct(c0)) fail(errSYNTAX, "Invalid expression separator `%s'", l.c_str());
  if (validIdentifier(l)) fail(errEXPR, "`%s' undeclared", l.c_str());
  fail(errSYNTAX, "Parse error at %s", l.c_str());
}

bool readSubExp(int level, Val& out, bool required) {
  DepthGuard depth;
  switch (level) {
    case 1: return readAssignment(out, required);
    case 2: return readConditional(out, required);
    case 13: return readUnary(out, required);
    case 14: return readPostfix(out, required);
    case 15: return readPrimary(out, required);
  }
  return readBinary(level, out, required);
}

void readCommaExpression(Val& out, bool required) {
  if (!readSubExp(1, out, required)) {
    out = immInt(0);
    out.type = basicType(valVOID);
    return;
  }
  while (true) {
    const std::string& l = C->src.lex;
    if (l == ";" || l == ")" || l == "]" || l == ":" || l == "}") return;
    if (l == ",") {
      nextRequired();
      freeVal(out);
      readSubExp(1, out, true);
      continue;
    }
    if (l.empty()) fail(errSYNTAX, "Parse error");
    if (isPunct((unsigned char)l[0])) fail(errSYNTAX, "Invalid expression separator :`%s'", l.c_str());
    fail(errSYNTAX, "Parse error at %s", l.c_str());
  }
}

bool readExpression(Val& out, bool required) {
  nextRequired();
  freeAllRegs();
  readCommaExpression(out, required);
  return !(isImm(out) && vclass(out) == valVOID && out.v.i == 0 && !required);
}

bool readExpressionKeep(Val& out, bool required) {
  bool saved[256];
  memcpy(saved, C->regUsed, sizeof saved);
  nextRequired();
  readCommaExpression(out, required);
  memcpy(C->regUsed, saved, sizeof saved);
  return true;
}

}  // namespace scc
