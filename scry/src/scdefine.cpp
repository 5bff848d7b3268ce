// Scry compiler: definitions. Declarators become globals, statics, locals,
// prototypes and functions; function bodies get their frame, the calls
// compiled before the body are patched, and static locals become globals.
#include <cstring>

#include "sccomp.h"

namespace scc {

static bool is(const char* t) { return C->src.lex == t; }

// Frame space for a local: the stack pointer moves with it, except inside a
// switch, whose bodies' locals are reserved when it starts (a case label
// jumps over the declarations before it). Gives the local's frame offset.
int reserveLocal(int bytes) {
  int at = takeFrame(bytes);
  if (C->noPush == 0) {
    int r = round4(bytes);
    if (r == 4)
      emit(PUSH, immInt(0));
    else
      emit(SUB, reg(rSP), immInt(r));
  }
  return at;
}

// The stack size becomes four times the largest local, and every frame
// offset must stay a 32-bit number.
static void checkFrame(int bytes) {
  long long low = (long long)C->frameCounter - (((long long)bytes + 3) & ~3LL);
  if (4LL * bytes > 0x7fffffff || low < -0x7fffffffLL)
    fail(errDECL, "Stack of `%s' exceeds the 32-bit range", C->func ? C->func->name.c_str() : "");
}

int takeFrame(int bytes) {
  checkFrame(bytes);
  if (4 * bytes > C->stackSize) C->stackSize = 4 * bytes;
  C->frameCounter -= round4(bytes);
  if (C->frameCounter < C->frameLow) C->frameLow = C->frameCounter;
  return C->frameCounter;
}

// A global or static variable's place in the data area.
static void placeData(Sym* d, int size, bool wordAligned) {
  long long at = wordAligned ? ((C->dataCounter + 3LL) & ~3LL) : C->dataCounter;
  long long end = at + size;
  if (end > 0x7fffffff) fail(errDECL, "Data area exceeds the 32-bit range");
  d->address = (int32_t)at;
  d->flags = kDATA | adrKNOWN;
  C->dataCounter = (int)end;
}

int defineParameters(Sym* fn, Sym* cls, bool define) {
  Sig& sg = sigOf(fn->type);
  Type rt = resultType(fn->type);
  int rc = valType(rt);
  int off = 8;
  if ((rc == valSTRUCT || rc == valSCRIPT) && (rt.params.empty() || rt.params[0] != '&')) off += 4;
  int args = 0;
  if (cls) {
    if (define) {
      Sym* t = C->newSym("this");
      t->type.flags = typSTRUCT;
      t->type.sym = cls;
      t->type.params.push_back('*');  // a pointer to the class
      t->address = off;
      t->flags = kFRAME | adrKNOWN;
      C->thisSym = t;
    }
    off += 4;
    args += 4;
  }
  for (size_t i = 0; i < sg.params.size(); i++) {
    Sym* p = sg.params[i];
    int slot = round4(sizeOf(p->type));
    if (valType(p->type) == valFLOAT) slot = 4;
    if (define) {
      if (p->name.empty()) fail(errEXPR, "Parameter %d to function '%s' is anonymous", (int)i + 1, fn->name.c_str());
      p->address = off;
      p->flags = kFRAME | adrKNOWN;
      addSymbol(p);
    }
    off += slot;
    args += slot;
  }
  fn->argBytes = args;
  return args;
}

static int32_t codeWord(size_t at) {
  int32_t w;
  memcpy(&w, C->code.data() + at, 4);
  return w;
}

void readFunctionBody(Sym* fn, int oldAddress, Sym* cls) {
  if (C->func) fail(errDECL, "Function '%s'in function definition", fn->name.c_str());
  initChainLeave();
  align();
  // calls compiled before the body: each CALL's operand links to the previous one
  int32_t link = oldAddress;
  while (link < -1) {
    size_t at = (size_t)-link;
    int32_t prev = codeWord(at + 4);
    patchJump((int)at, CALL, nullptr, C->pos);
    link = prev;
  }
  fn->address = (int32_t)C->pos;
  fn->defined = 1;
  emit(ENTER);
  Sym* savedCls = C->cls;
  Sym* savedThis = C->thisSym;
  C->func = fn;
  C->cls = cls;
  C->thisSym = nullptr;
  C->initFrame = C->frameCounter;
  C->frameCounter = 0;
  C->secured = 0;
  size_t mark = C->chain.size();
  defineParameters(fn, cls, true);
  size_t paramsEnd = C->chain.size();
  std::vector<Sym*> statics;
  statics.swap(C->functionStatics);
  // The whole frame is reserved on entry (its size is known at the closing
  // brace): locals and temporaries keep their offsets on every path through
  // the body, however branches and case labels skip their declarations.
  align();
  int reserveAt = (int)C->pos;
  emit(SUB, reg(rSP), immInt(0));
  int savedNoPush = C->noPush, savedLow = C->frameLow;
  C->noPush = 1;
  C->frameLow = 0;
  nextRequired();
  readBlock();
  closeScope(paramsEnd);  // the body's outermost objects, before the frame goes
  {
    size_t end = C->pos;
    C->pos = (size_t)reserveAt;
    emit(SUB, reg(rSP), immInt(-C->frameLow));
    C->pos = end;
  }
  C->noPush = savedNoPush;
  C->frameLow = savedLow;
  emit(LEAVE);
  emit(RET);
  // parameters leave scope without destruction: the type still refers to them
  while (C->chain.size() > mark) {
    removeLocal(C->chain.back());
    C->chain.pop_back();
  }
  for (Sym* s : C->functionStatics) {
    removeLocal(s);
    s->name = "%STATIC:" + fn->name + "-" + s->name;
  }
  C->functionStatics.swap(statics);
  C->func = nullptr;
  C->frameCounter = C->initFrame;
  C->cls = savedCls;
  C->thisSym = savedThis;
  initChainEnter();
}

// A function of that name and parameter list among `list`.
static Sym* sameFunction(const std::vector<Sym*>* list, const Type& t, const std::string& name) {
  if (!list) return nullptr;
  Sym* found = nullptr;
  for (Sym* s : *list) {
    if (s->name != name || !sameSignature(s->type, t)) continue;
    if (found) fail(errEXPR, "Too many same functions '%s'", name.c_str());
    found = s;
  }
  return found;
}

static void constructObject(Sym* var, bool withArgs) {
  Sym* st = structOf(var->type);
  if (!st || !resolve(var->type).params.empty()) return;
  std::vector<Sym*> cands = membersNamed(st, st->name);
  if (!withArgs && cands.empty()) return;
  Val obj = symVal(var);
  std::vector<Val> args;
  if (withArgs) args = readParameters();  // the arguments of "X x(...)"
  if (withArgs && cands.empty()) fail(errEXPR, "Unable to find suitable constructor for initialization");
  // with arguments, no fitting constructor is an error that lists the candidates
  Sym* fn = findFunction(st->name, &cands, nullptr, args, withArgs ? "Constructor `%s' couldn't be found.%s" : nullptr);
  if (!fn) return;
  Val ignored;
  callFunction(fn, ignored, args, &obj, false);
}

void readDefinition(Sym* d) {
  bool first = true;
  while (true) {
    if (d->name.empty()) {
      if (!(first && structOf(d->type) && d->type.params.empty())) fail(errDECL, "Declaration of anonymous variable");
    } else if (d->name.find('.') != std::string::npos) {
      // Type::member defined outside its class
      size_t dot = d->name.rfind('.');
      std::string clsName = d->name.substr(0, dot), member = d->name.substr(dot + 1);
      Sym* st = findType(clsName.substr(clsName.rfind('.') + 1));
      std::vector<Sym*> cands = membersNamed(st, member);
      Sym* m = sameFunction(&cands, d->type, member);
      if (!m || !isFunction(d->type)) fail(errDECL, "Function %s is not a member of %s", member.c_str(), clsName.c_str());
      if (is("{")) {
        if (m->defined) fail(errDECL, "Symbol `%s' already defined", d->name.c_str());
        if (m->flags & adrPOINTER)
          fail(errDECL, "What? You want to define function `%s'? It's already imported!", d->name.c_str());
        int old = m->address;
        m->type = d->type;  // the definition's parameter names
        readFunctionBody(m, old, st);
        return;
      }
    } else if (isFunction(d->type)) {
      if (!first) fail(errDECL, "Forbidden function declaration");
      if (C->func && is("{")) fail(errDECL, "Function '%s'in function definition", d->name.c_str());
      Sym* existing = sameFunction(findAll(d->name), d->type, d->name);
      if (existing && !isFunction(existing->type)) existing = nullptr;
      if (is("{")) {
        if (existing && (existing->defined || (existing->flags & adrPOINTER)))
          fail(errDECL, "Symbol `%s' already defined", d->name.c_str());
        Sym* fn = existing;
        int old = -1;
        if (fn) {
          old = fn->address;
          fn->type = d->type;
        } else {
          fn = d;
          fn->flags = kCODE | adrKNOWN;
          fn->address = -1;
          addSymbol(fn);
        }
        readFunctionBody(fn, old, nullptr);
        return;
      }
      if (!existing) {
        d->flags = kCODE | adrKNOWN;
        d->address = -1;
        defineParameters(d, nullptr, false);
        if (C->func) {
          C->globals.push_back(d);
          C->symIndex[d->name].push_back(d);
        } else {
          addSymbol(d);
        }
      }
    } else {
      if (!validIdentifier(d->name)) fail(errDECL, "Invalid identifier `%s' in declaration", d->name.c_str());
      bool isStatic = d->type.flags & typSTATIC;
      d->type.flags &= ~typSTATIC;
      int size = sizeOf(d->type);
      if (valType(d->type) == valVOID && resolve(d->type).params.empty())
        fail(errDECL, "Variable `%s' declared void", d->name.c_str());
      Sym* st = structOf(d->type);
      if (st && resolve(d->type).params.empty() && !st->complete)
        fail(errDECL, "struct '%s' not fully specified", st->name.c_str());
      bool local = C->func && !isStatic;
      if (C->func) {
        if (isStatic) {
          placeData(d, size, false);
          C->globals.push_back(d);
          C->symIndex[d->name].push_back(d);
          C->functionStatics.push_back(d);
        } else {
          checkFrame(size);
          d->address = C->frameCounter - round4(size);
          d->flags = kFRAME | adrKNOWN;
          addSymbol(d);
        }
      } else {
        if (isStatic) fail(errDECL, "Global symbol `%s' declared as static", d->name.c_str());
        placeData(d, size, true);
        addSymbol(d);
      }
      if (!local) C->dataEnd = std::max(C->dataEnd, d->address + size);
      // a static object is built once, by the initialisation routine: the
      // function's code jumps over its construction
      bool staticObject = C->func && isStatic && st && resolve(d->type).params.empty() &&
                          (is("=") || is("(") || !membersNamed(st, st->name).empty());
      int skip = -1;
      int fnFrame = 0, fnNoPush = 0, fnLow = 0;
      size_t fnTemps = 0;
      if (staticObject) {
        skip = emitJump(JMP, nullptr);
        initChainEnter();
        // the construction runs in the initialisation routine's frame
        fnFrame = C->frameCounter, fnNoPush = C->noPush, fnLow = C->frameLow;
        fnTemps = C->temporaries.size();
        C->frameCounter = C->initFrame;
        C->noPush = 0;
      }
      if (is("{")) fail(errDECL, "Invalid variable `%s' initialization!", d->name.c_str());
      if (is("=")) {
        readInitialization(d, local);
      } else {
        if (isReference(d->type)) fail(errDECL, "reference without initializer");
        if (local) d->address = reserveLocal(size);
        if (is("(")) {
          if (!st || !resolve(d->type).params.empty()) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
          constructObject(d, true);
        } else if (st) {
          constructObject(d, false);
        }
      }
      if (staticObject) {
        // and so do its temporaries
        for (size_t i = fnTemps; i < C->temporaries.size(); i++) countAndDestruct(C->temporaries[i]);
        C->temporaries.resize(fnTemps);
        C->initFrame = C->frameCounter;
        C->frameCounter = fnFrame, C->noPush = fnNoPush, C->frameLow = fnLow;
        initChainLeave();
        align();
        patchJump(skip, JMP, nullptr, C->pos);
      }
    }
    if (is(",")) {
      nextRequired();
      d = readNextDeclarator(d);
      first = false;
      continue;
    }
    if (is(";")) {
      next();
      return;
    }
    if (is("}")) return;
    if (C->src.lex.empty()) fail(errSYNTAX, "Parse error");
    fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
  }
}

}  // namespace scc
