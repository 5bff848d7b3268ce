// Scry compiler: statements and blocks, the control statements, the
// language's own statements (fork, secured, __vcpu, import, export), scope
// ends with their destructors, and the initialisation chain.
#include <cstring>

#include "sccomp.h"

namespace scc {

// Statements are compiled in one pass: the current token picks a reader, which emits code at
// C->pos and leaves the first token after the statement as the current one. Forward jumps are
// emitted with a placeholder and patched when their target is reached, after aligning. Source that
// must be compiled out of order, a for loop's step and a switch's labels, is skipped first and
// read again by moving the source position. Locals collect on C->chain, and closing a scope emits
// their destructor calls and removes them. The readers share their state through C, so what one
// changes for a nested statement, it restores afterwards.
static bool is(const char* t) { return C->src.lex == t; }
static bool atEnd() { return C->src.lex.empty(); }
// Lets readStatement skip the attempt at a declaration. The end test comes first because an empty
// token has no first character.
static bool startsPunct() { return !atEnd() && isPunct((unsigned char)C->src.lex[0]); }

constexpr int kMaxCases = 1000;
// Nested statements are read by recursion, so this bounds the compiler's own stack use on deeply
// nested source.
constexpr int kMaxStatementDepth = 200;

// ---- the initialisation chain ----------------------------------------------------

void initChainLeave() {
  // Initialisation code lies in pieces between other code, joined by jumps. Leaving a piece writes
  // a jump with an open target, and initChainEnter later points it at the next piece. If nothing
  // was emitted since entering, no jump is written and the earlier one stays pending: with a jump
  // at 40 and an empty piece at 100, the next entry points 40 past the empty piece.
  align();
  if (C->pos != C->chainResume) {
    C->chainJump = (int)C->pos;
    emit(JMP, immInt(0));
  }
}

void initChainEnter() {
  align();
  // A negative chainJump means no piece has been left yet, so there is no jump to point here.
  if (C->chainJump >= 0) {
    C->chainResume = C->pos;
    patchJump(C->chainJump, JMP, nullptr, C->pos);
  }
}

// ---- scope ends ----------------------------------------------------------------------

static Sym* destructorOf(Sym* st) {
  // Returns null for a type without a destructor. If members of that name exist but none can be
  // called without arguments, compilation stops with an internal error.
  std::vector<Sym*> cands = membersNamed(st, "~" + st->name);
  if (cands.empty()) return nullptr;
  std::vector<Val> none;
  Sym* fn = findFunction("~" + st->name, &cands, nullptr, none, nullptr);
  if (!fn) internal(" <scsymCountAndDestruct:fsym> src/compiler");
  return fn;
}

void countAndDestruct(Sym* s) {
  // A reference does not own its object, so it is skipped; so is a type with parts in params, such
  // as a pointer, since the symbol is then not itself a struct object.
  if (isFunction(s->type) || isReference(s->type)) return;
  Sym* st = structOf(s->type);
  if (!st || !resolve(s->type).params.empty()) return;
  Sym* fn = destructorOf(st);
  if (!fn) return;
  Val obj = symVal(s);
  std::vector<Val> none;
  Val ignored;
  callFunction(fn, ignored, none, &obj, false);
}

// Destructor calls for every object of the function defined so far,
// innermost first; r0 and r1 keep the returned value around them.
static void destructAll() {
  // The first pass only finds out whether there is a destructor to call, so a function without one
  // gets no needless pushes and pops around its return.
  bool any = false;
  for (size_t i = C->chain.size(); i-- > 0;) {
    Sym* s = C->chain[i];
    Sym* st = structOf(s->type);
    if (st && resolve(s->type).params.empty() && !isReference(s->type) && (s->flags & kKIND) == kFRAME &&
        s->address <= 0 && destructorOf(st))
      any = true;
  }
  if (!any) return;
  emit(PUSH, reg(0));
  emit(PUSH, reg(1));
  // Positive frame addresses are left out; readReturn finds the hidden result pointer up there, at
  // 8. The symbols stay on the chain, because a return can sit in mid-function and the code after
  // it still uses them.
  for (size_t i = C->chain.size(); i-- > 0;) {
    Sym* s = C->chain[i];
    if ((s->flags & kKIND) == kFRAME && s->address <= 0) countAndDestruct(s);
  }
  emit(POP, reg(1));
  emit(POP, reg(0));
}

// The statement's own temporaries are destroyed at its end; those of an
// enclosing statement (a condition's) wait for that one.
static void afterStatement(size_t before, size_t temporaries) {
  // A statement that emitted no code, such as a typedef, needs no mark and no cleanup.
  if (C->pos == before) return;
  if (C->preempt) emit((int)scvPREEMPT_MARK);
  for (size_t i = temporaries; i < C->temporaries.size(); i++) countAndDestruct(C->temporaries[i]);
  if (C->temporaries.size() > temporaries) C->temporaries.resize(temporaries);
}

// ---- blocks -------------------------------------------------------------------------

void readBlock() {
  if (C->func) {
    // Inside a function the block ends at its "}", which is consumed here. Outside one the block
    // is the whole source, so a "}" there has no partner.
    while (!is("}")) {
      if (atEnd()) fail(errSYNTAX, "Parse error at %s", " end of file");
      readStatement();
    }
    // Uses next rather than nextRequired, since this brace may be the last token of the source.
    next();
  } else {
    while (!atEnd()) {
      if (is("}")) fail(errSYNTAX, "`}' without `{'");
      readStatement();
    }
  }
}

// The symbols defined since `mark` leave scope, newest first, with their
// destructors.
void closeScope(size_t mark) {
  while (C->chain.size() > mark) {
    Sym* s = C->chain.back();
    // The call is emitted while the symbol is still in scope, because it needs the symbol's
    // address and type.
    countAndDestruct(s);
    removeLocal(s);
    C->chain.pop_back();
  }
}

static void readInnerBlock() {
  size_t mark = C->chain.size();
  int frame = C->frameCounter;
  nextRequired();
  readBlock();
  // Destructors come before the stack pointer is raised, as the objects still lie in the space
  // being released.
  closeScope(mark);
  // The frame counter falls as locals are declared: going from -8 to -20 means 12 bytes to
  // release. Inside a switch the stack pointer did not move for them, so nothing is added back.
  int released = frame - C->frameCounter;
  if (released > 0 && C->noPush == 0) emit(ADD, reg(rSP), immInt(released));
  // Resetting the counter lets the next block use the same frame addresses again.
  C->frameCounter = frame;
}

// ---- conditions -------------------------------------------------------------------------

static Val readCondition(const char* keyword) {
  // Starts on the "(", because readExpression moves to the next token itself, and ends on the
  // token after ")". Callers keep the returned value, since both emitting and patching the
  // conditional jump take it.
  if (!is("(")) fail(errSYNTAX, "`%s' instead of `(' required after %s", C->src.lex.c_str(), keyword);
  Val v;
  readExpression(v, true);
  if (!is(")")) fail(errSYNTAX, "`)' missing");
  nextRequired();
  toCondition(v);
  return v;
}

// Skips the tokens of a for loop's step up to its ")".
static void skipToClose() {
  int depth = 0;
  while (true) {
    if (atEnd()) fail(errSYNTAX, "`)' missing");
    // For a step like `i = f(a, (b))` the depth goes 1, 2, 1, 0, and the next ")" is the loop's
    // own. It stays the current token, so the caller steps past it.
    if (is("(")) depth++;
    if (is(")")) {
      if (depth == 0) return;
      depth--;
    }
    next();
  }
}

static void readFor() {
  nextRequired();
  if (!is("(")) fail(errSYNTAX, "`%s' instead of `(' required after for", C->src.lex.c_str());
  Val init;
  // The code is laid out as init, condition, body, step, jump to the condition. The source has the
  // step before the body, so it is skipped now and compiled once the body is done.
  readExpression(init, false);
  if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  align();
  size_t top = C->pos;
  Val cond;
  nextRequired();
  freeAllRegs();
  // Stays -1 when there is no condition; then no exit jump exists and there is nothing to patch at
  // the end.
  int j = -1;
  if (!is(";")) {
    // the condition, as the other loops read it
    readCommaExpression(cond, true);
    toCondition(cond);
    j = emitJump(JFALSE, &cond);
  }
  if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  Source& s = C->src;
  // The read position just behind the ";", so that readExpression, which advances first, picks up
  // the step's first token later.
  Pos step{s.line, s.col};
  nextRequired();
  skipToClose();
  nextRequired();
  readStatement();
  // the step, read again from where it stands in the source
  Pos after = s.saved;
  std::string lexAfter = s.lex;
  setPosition(s, step.line, step.col);
  Val stepVal;
  readExpression(stepVal, false);
  if (!is(")")) fail(errSYNTAX, "`)' missing");
  setPosition(s, after.line, after.col);
  next();
  emit(JMP, immInt((int32_t)top));
  align();
  if (j >= 0) patchJump(j, JFALSE, &cond, C->pos);
}

static void readSwitch() {
  nextRequired();
  if (!is("(")) fail(errSYNTAX, "`%s' instead of `(' required after switch", C->src.lex.c_str());
  Val value;
  readExpression(value, true);
  if (!is(")")) fail(errSYNTAX, "`)' missing");
  nextRequired();
  if (!is("{")) fail(errSYNTAX, "`{' missing");
  // The value is brought into one register up front, because every label comparison further down
  // uses that register.
  if (value.flags & adrADDRESS) getAddress(value, 3);
  convToInt(value);
  toReg(value);
  int valueReg = value.address;
  // the outermost switch reserves the frame space of every local its
  // bodies declare (its size is known at the closing brace)
  bool reserves = C->noPush == 0;
  int frame = C->frameCounter;
  int savedLow = C->frameLow;
  C->frameLow = frame;
  align();
  int reserveAt = (int)C->pos;
  // A placeholder amount, overwritten once the bodies are read; the later instruction must take up
  // the same room as this one.
  if (reserves) emit(SUB, reg(rSP), immInt(0));
  C->noPush++;
  // the comparisons follow the bodies; the bodies start after a jump to them
  int toChain = emitJump(JMP, nullptr);
  struct Case {
    Pos label;     // where the label's expression begins
    size_t body;   // the body's first instruction
  };
  std::vector<Case> cases;
  std::vector<int> breaks;
  bool haveDefault = false;
  size_t defaultBody = 0;
  size_t mark = C->chain.size();
  nextRequired();
  Source& s = C->src;
  while (!is("}")) {
    if (atEnd()) fail(errSYNTAX, "Parse error at %s", " end of file");
    if (is("case")) {
      if (haveDefault) fail(errSYNTAX, "default expected to be last in switch");
      // The count is tested before the new case is added, so 999 cases fit and the next one is
      // refused.
      if ((int)cases.size() + 1 >= kMaxCases) fail(errINTERNAL, "Too many cases in switch (max:%d)", kMaxCases);
      Pos label{s.line, s.col};
      // the label is compiled with the comparisons; skip it here
      nextRequired();
      int depth = 0;
      // A ":" inside parentheses belongs to the label, so `case (a ? b : c):` ends at the second
      // one. Meeting ";" or a brace first means the colon was forgotten.
      while (depth > 0 || !is(":")) {
        if (atEnd()) fail(errSYNTAX, "`:' missing");
        if (is("(")) depth++;
        if (is(")")) depth--;
        if (is(";") || is("{") || is("}")) fail(errSYNTAX, "`:' missing");
        nextRequired();
      }
      nextRequired();
      align();
      // Labels in a row get the same body address. No jump is written between bodies, so control
      // falls from one into the next unless a break stands there.
      cases.push_back({label, C->pos});
      continue;
    }
    if (is("default")) {
      if (haveDefault) fail(errSYNTAX, "default expected to be last in switch");
      nextRequired();
      if (!is(":")) fail(errSYNTAX, "`:' missing");
      nextRequired();
      align();
      haveDefault = true;
      defaultBody = C->pos;
      continue;
    }
    if (is("break")) {
      nextRequired();
      if (!is(";")) fail(errSYNTAX, "`;' missing");
      nextRequired();
      // The end of the switch is not known yet, so the jump is collected and patched along with
      // the others.
      breaks.push_back(emitJump(JMP, nullptr));
      continue;
    }
    C->regUsed[valueReg] = true;
    readStatement();
  }
  // Remembers where the closing "}" begins, since reading the labels moves the source position
  // away.
  Pos after = s.saved;
  closeScope(mark);  // locals of the bodies leave scope here
  C->noPush--;
  // Measured from the lowest address the bodies reached: a frame of -8 and a low of -28 reserve 20
  // bytes. The line below carries the low mark out to an enclosing switch.
  int reserved = frame - C->frameLow;
  C->frameLow = std::min(savedLow, C->frameLow);
  C->frameCounter = frame;
  if (reserves) {
    size_t end = C->pos;
    C->pos = (size_t)reserveAt;
    emit(SUB, reg(rSP), immInt(reserved));
    C->pos = end;
  }
  // Keeps the last body from running on into the comparisons that follow it.
  breaks.push_back(emitJump(JMP, nullptr));
  // the comparison chain, in source order
  align();
  patchJump(toChain, JMP, nullptr, C->pos);
  for (auto& c : cases) {
    setPosition(s, c.label.line, c.label.col);
    freeAllRegs();
    // freeAllRegs also released the register holding the switch value, so it is claimed again
    // before the label expression can take it.
    C->regUsed[valueReg] = true;
    Val label;
    nextRequired();
    readCommaExpression(label, true);
    if (label.flags & adrADDRESS) getAddress(label, 3);
    convToInt(label);
    toReg(label);
    Val v = reg(valueReg);
    // Labels are compared at run time in source order, so they need not be constants, and the
    // first match wins. The body's address is already known, so the jump is patched at once.
    emit(CMPE, &label, &v);
    int j = emitJump(JTRUE, &label);
    patchJump(j, JTRUE, &label, c.body);
  }
  // Reached when no comparison matched: control goes to the default body, or straight to the end
  // if there is none.
  if (haveDefault)
    emit(JMP, immInt((int32_t)defaultBody));
  else
    breaks.push_back(emitJump(JMP, nullptr));
  align();
  for (int b : breaks) patchJump(b, JMP, nullptr, C->pos);
  // The break jumps land before this addition, so the reserved space is given back once, whichever
  // of them was taken.
  if (reserves && reserved > 0) emit(ADD, reg(rSP), immInt(reserved));
  setPosition(s, after.line, after.col);
  // The first call reads the closing "}" again, and the second moves past it.
  next();
  next();
}

static void readReturn() {
  Sym* fn = C->func;
  Type rt = resultType(fn->type);
  int rc = valType(rt);
  bool ref = !rt.params.empty() && rt.params[0] == '&';
  if (rc == valVOID && rt.params.empty()) {
    nextRequired();
    if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  } else {
    Val v;
    readExpression(v, true);
    if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    // A reference result travels as the address of the object, in register 0.
    if (ref) {
      getAddress(v, 2);
      emit(MOV, reg(0), v);
    } else if ((rc == valSTRUCT || rc == valSCRIPT)) {
      // Structs are copied byte for byte without conversion, so the class and the size must both
      // agree.
      if (vclass(v) != rc || vsize(v) != sizeOf(rt)) fail(errEXPR, "Illegal cast %s", "");
      Val ptr;
      // The caller passes the address for a struct result at frame offset 8. It is loaded into a
      // register, and COPY then writes through it, with the byte count in rCOPY.
      ptr.address = 8;
      ptr.flags = kFRAME | adrKNOWN;
      ptr.type = intType();
      int r = takeReg();
      emit(MOV, reg(r), ptr);
      Val dst;
      dst.address = r;
      dst.flags = kIND | adrREGISTER;
      dst.type = rt;
      emit(MOV, reg(rCOPY), immInt(sizeOf(rt)));
      emit(COPY, &dst, &v);
    } else {
      if (v.flags & adrADDRESS) getAddress(v, 3);
      arrayToPointer(v);
      if (rc == valFLOAT) {
        // A float result is widened, so it leaves the function as a double, like a double result.
        convToDouble(v);
      } else {
        convToDeclared(v, rt);
      }
      if (vclass(v) == valDOUBLE) {
        if (!(isRegVal(v) && v.address == 0)) emit(DMOV, regVal(0, valDOUBLE), v);
      } else if (!(isRegVal(v) && v.address == 0)) {
        emit(MOV, reg(0), v);
      }
    }
  }
  if (!C->temporaries.empty()) {
    // the statement's temporaries go before the frame does, the value kept
    emit(PUSH, reg(0));
    emit(PUSH, reg(1));
    // Covers temporaries of enclosing statements too, since the return skips their ends. The list
    // itself is not cut, because the path that does not return here still has to destroy them.
    for (Sym* t : C->temporaries) countAndDestruct(t);
    emit(POP, reg(1));
    emit(POP, reg(0));
  }
  destructAll();
  // The return jumps past the STI at the end of the secured statements around it, so one is
  // emitted here per open level. The counter stays as it is, since the code that follows is still
  // inside them.
  for (int i = 0; i < C->secured; i++) emit(STI);
  emit(LEAVE);
  emit(RET);
  next();
}

static void readImport() {
  if (C->func) fail(errDECL, "Illegal import declaration inside a function");
  nextRequired();
  int dispatcher = 0;
  std::string importName;
  bool haveName = false;
  readImportOptions(dispatcher, importName, haveName);
  Sym* d = readDeclaration();
  if (!d) fail(errDECL, "Invalid import declaration at `%s'", C->src.lex.c_str());
  if (!is(";")) fail(errDECL, "`;' expected after import declaration");
  if (d->name.empty()) fail(errDECL, "Declaration of anonymous variable");
  if (!validIdentifier(d->name)) fail(errDECL, "Invalid identifier `%s' in declaration", d->name.c_str());
  // These flags mark the symbol as imported, which is what the check for an earlier import tests
  // below. The address -1 means it has no code of its own.
  d->flags = kIND | adrPOINTER;
  d->v.i = dispatcher;
  if (haveName) d->importName = importName;
  d->address = -1;
  d->type.flags &= ~typSTATIC;
  if (isFunction(d->type)) {
    defineParameters(d, nullptr, false);
    // A function of this name that was already imported, or that has a body, is an error, even
    // with other parameters. Mere prototypes, whose address is still -1, are dropped, so calls
    // find the import.
    if (auto* all = findAll(d->name)) {
      for (Sym* e : *all) {
        if (!isFunction(e->type)) continue;
        if (e->flags & adrPOINTER) fail(errSYNTAX, "Function `%s' previously declared as imported", d->name.c_str());
        if (e->address != -1) fail(errSYNTAX, "Symbol `%s' already defined", d->name.c_str());
      }
      // prototypes give way to the import
      auto& v = C->symIndex[d->name];
      // Runs backwards so that erasing an entry does not shift those still to be looked at.
      for (size_t i = v.size(); i-- > 0;)
        if (isFunction(v[i]->type)) v.erase(v.begin() + i);
    }
  }
  addSymbol(d);
  next();
}

static void readExport() {
  nextRequired();
  std::string name;
  while (true) {
    if (!validIdentifier(C->src.lex)) fail(errDECL, "Invalid identifier `%s' in declaration", C->src.lex.c_str());
    name += C->src.lex;
    nextRequired();
    // Both spellings are stored with a dot, so `a::b` and `a.b` count as the same export.
    if (is(".") || is("::")) {
      name += ".";
      nextRequired();
      continue;
    }
    break;
  }
  if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  // The set filters out repeats, while the vector keeps the order in which names were first
  // exported.
  if (!C->exportSet.count(name)) {
    C->exportSet.emplace(name, 1);
    C->exports.push_back(name);
  }
  next();
}

static void readTypedef() {
  nextRequired();
  Sym* d = readDeclaration();
  if (!d) fail(errDECL, "not a type in type definition");
  if (d->name.empty()) {
    // A typedef may go without a name if it defines a struct directly, as the struct then supplies
    // its own.
    if (!(structOf(d->type) && d->type.params.empty())) fail(errDECL, "type name not specified in type definition");
  } else {
    if (!validIdentifier(d->name)) fail(errDECL, "invalid identifier `%s' in declaration", d->name.c_str());
    if (findType(d->name)) fail(errDECL, "duplicate definition `%s'", d->name.c_str());
    d->flags = adrKNOWN;
    d->type.flags &= ~typSTATIC;
    C->types[d->name] = d;
  }
  if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  next();
}

static void readFork() {
  nextRequired();
  Val var;
  bool haveVar = false;
  if (is("(")) {
    Source& s = C->src;
    // The start of the "(", to which reading returns when the parentheses turn out to belong to
    // the statement.
    Pos open = s.saved;
    nextRequired();
    // "fork (x) statement" names the variable; any other "(" starts the statement
    if (validIdentifier(s.lex) && findSymbol(s.lex) && !isFunction(findSymbol(s.lex)->type)) {
      freeAllRegs();
      readSubExp(1, var, true);
      if (is(")")) {
        if (!inMemory(var)) fail(errEXPR, "Invalid lvalue in assignment");
        if (vclass(var) != valINT) fail(errEXPR, "int variable required in fork");
        haveVar = true;
        nextRequired();
      } else {
        setPosition(s, open.line, open.col);
        next();
      }
    } else {
      setPosition(s, open.line, open.col);
      next();
    }
  }
  if (!haveVar) {
    // a fixed 0 in register 0, so no stale -1 can end the parent
    emit(MOV, reg(0), immInt(0));
    var = reg(0);
  }
  align();
  int at = (int)C->pos;
  // The target is open until the statement has been compiled; the instruction is then written
  // again at the same place with the address behind it.
  emit(FORK, var, immInt(0));
  readStatement();
  // Ends the forked instance after its statement, so it does not run on into the code that
  // follows.
  emit(FORK, immInt(-1), immInt(-1));
  align();
  size_t end = C->pos;
  C->pos = (size_t)at;
  emit(FORK, var, immInt((int32_t)end));
  C->pos = end;
}

static void readVcpu() {
  nextRequired();
  if (!is("(")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  nextRequired();
  while (true) {
    Val v;
    size_t before = C->pos;
    freeAllRegs();
    readSubExp(1, v, true);
    // The position check catches an expression that folds to no constant but emits code, which
    // would otherwise mix with the raw bytes.
    if (!isImm(v) || vclass(v) != valINT || C->pos != before) fail(errSYNTAX, "__vcpu requires constants as parameters");
    // Keeps the low 8 bits, so 300 is stored as 44.
    uint8_t b = (uint8_t)v.v.i;
    // Cuts the buffer back to the write position, so the pushed byte lands exactly at C->pos.
    C->code.resize(C->pos);
    C->code.push_back(b);
    C->pos++;
    if (is(")")) break;
    if (!is(",")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    nextRequired();
  }
  nextRequired();
  if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  // The bytes may end at an odd place, so the position is aligned before the next instruction.
  align();
  next();
}

static void skipMarkers() {
  Source& s = C->src;
  while (is("#")) {
    size_t line = s.lexLine;
    nextRequired();
    if (!is("!")) fail(errINTERNAL, "Internal compiler error");
    nextRequired();
    bool number = s.lex[0] >= '0' && s.lex[0] <= '9' && s.lexLine == line;
    if (!number && line != 0) fail(errSYNTAX, "Parse error at %s", s.lex.c_str());
    setPosition(s, line, s.lines[line].size() + 1);
    next();
  }
}

namespace {
// A guard object, so that the count also drops on the early returns of readStatement. 200 nested
// statements are accepted and the next one fails.
struct StatementDepth {
  StatementDepth() {
    if (++C->stmtDepth > kMaxStatementDepth) fail(errSYNTAX, "Statements nested deeper than %d", kMaxStatementDepth);
  }
  ~StatementDepth() { C->stmtDepth--; }
};
}  // namespace

// The host's progress callback hears the share of source lines done
// whenever it changes.
static void reportProgress() {
  if (!optionProgress || C->src.lines.empty()) return;
  int percent = (int)(C->src.line * 100 / C->src.lines.size());
  if (percent == C->lastProgress) return;
  C->lastProgress = percent;
  optionProgress(percent);
}

void readStatement() {
  StatementDepth depth;
  reportProgress();
  skipMarkers();
  if (atEnd()) return;
  // Taken before anything is compiled, so that afterStatement can tell whether code was added and
  // which temporaries belong to this statement.
  size_t before = C->pos;
  size_t temporaries = C->temporaries.size();
  // A copy, because the source's current token changes as soon as reading goes on, while the tests
  // below still need the first word.
  const std::string l = C->src.lex;
  bool inFunc = C->func != nullptr;
  if (l == ";") {
    next();
    return;
  }
  if (l == "}") {
    if (!inFunc) fail(errSYNTAX, "parse:`}' without `{'");
    // The brace stays the current token, for the enclosing readBlock to see and consume.
    return;
  }
  if (l == "{") {
    if (!inFunc) fail(errSYNTAX, "Parse error at %s", "{");
    readInnerBlock();
  } else if (l == "__vcpu") {
    readVcpu();
  } else if (l == "secured") {
    emit(CLI);
    nextRequired();
    // Tells a return inside the body how many STI instructions it has to emit before leaving.
    C->secured++;
    readStatement();
    C->secured--;
    emit(STI);
  } else if (l == "fork") {
    readFork();
  } else if (l == "import") {
    readImport();
  } else if (l == "export") {
    readExport();
  } else if (l == "typedef") {
    readTypedef();
  } else if (l == "return") {
    if (!inFunc) fail(errSYNTAX, "return in not a function");
    readReturn();
  } else if (l == "if" || l == "switch" || l == "for" || l == "while" || l == "do") {
    if (!inFunc) fail(errSYNTAX, "Parse error at %s", l.c_str());
    if (l == "if") {
      nextRequired();
      Val c = readCondition("if");
      int j = emitJump(JFALSE, &c);
      readStatement();
      if (is("else")) {
        // Ends the true branch by jumping over the else part. It is emitted before the false jump
        // is patched, so a false condition lands behind it.
        int j2 = emitJump(JMP, nullptr);
        align();
        patchJump(j, JFALSE, &c, C->pos);
        nextRequired();
        readStatement();
        align();
        patchJump(j2, JMP, nullptr, C->pos);
      } else {
        align();
        patchJump(j, JFALSE, &c, C->pos);
      }
    } else if (l == "while") {
      align();
      // Taken before the condition is compiled, so the jump at the end of the body evaluates the
      // condition afresh.
      size_t top = C->pos;
      nextRequired();
      Val c = readCondition("while");
      int j = emitJump(JFALSE, &c);
      readStatement();
      emit(JMP, immInt((int32_t)top));
      align();
      patchJump(j, JFALSE, &c, C->pos);
    } else if (l == "do") {
      align();
      size_t top = C->pos;
      nextRequired();
      readStatement();
      if (!is("while")) fail(errSYNTAX, "while expected instead of '%s'", C->src.lex.c_str());
      nextRequired();
      Val c = readCondition("while");
      if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
      // The target lies behind, so its address is already known and the jump needs no patching.
      Val t = immInt((int32_t)top);
      emit(JTRUE, &c, &t);
      next();
    } else if (l == "for") {
      readFor();
    } else {
      readSwitch();
    }
  } else {
    Sym* d = nullptr;
    if (!startsPunct()) d = readDeclaration();
    // A null result means the tokens do not form a declaration, and the statement is then read as
    // an expression, which is accepted only inside a function.
    if (d) {
      readDefinition(d);
    } else {
      if (!inFunc) fail(errSYNTAX, "Parse error at %s", l.c_str());
      freeAllRegs();
      Val v;
      // Tells the expression reader that it is at the start of a statement, and where that start
      // is. The flag is cleared right afterwards so that other expressions do not see it.
      C->statementTop = true;
      C->statementStart = C->src.saved;
      readCommaExpression(v, false);
      C->statementTop = false;
      if (!is(";")) {
        if (atEnd()) fail(errSYNTAX, "Parse error");
        fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
      }
      next();
    }
  }
  afterStatement(before, temporaries);
}

}  // namespace scc
