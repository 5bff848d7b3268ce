// Scry compiler: types as modifier texts, value records, the register pool,
// loading values into registers, addresses, conversions, string constants,
// import options and import slots.
#include <cmath>
#include <cstring>

#include "sccomp.h"

namespace scc {

// ---- symbols in scope ------------------------------------------------------

Sym* Ctx::newSym(const std::string& name) {
  // Callers keep the returned pointers in the index, the chain and the globals list, so symStore
  // must hold its elements at fixed addresses while it grows at the end.
  symStore.emplace_back();
  symStore.back().name = name;
  symStore.back().line = src.line;
  return &symStore.back();
}

Val* Ctx::newVal(const Val& v) {
  valStore.push_back(v);
  return &valStore.back();
}

// Symbols of one name share an index vector in order of declaration, newest last; findSymbol takes
// the last, so an inner declaration hides an outer one. A symbol declared while a function is
// being compiled goes into the chain, otherwise into the globals.
void addSymbol(Sym* s) {
  C->symIndex[s->name].push_back(s);
  if (C->func)
    C->chain.push_back(s);
  else
    C->globals.push_back(s);
}

// Takes the symbol out of the name index alone; the chain still holds it. The search runs from the
// end because a local is normally among the newest entries. The vector may be left empty, which is
// why the lookups below test for that as well as for a missing key.
void removeLocal(Sym* s) {
  auto it = C->symIndex.find(s->name);
  if (it == C->symIndex.end()) return;
  auto& v = it->second;
  for (size_t i = v.size(); i-- > 0;)
    if (v[i] == s) {
      v.erase(v.begin() + i);
      break;
    }
}

Sym* findSymbol(const std::string& name) {
  auto it = C->symIndex.find(name);
  if (it == C->symIndex.end() || it->second.empty()) return nullptr;
  return it->second.back();
}

// The result points at the live index entry, so declaring or removing a symbol of this name while
// walking it changes the list underfoot.
const std::vector<Sym*>* findAll(const std::string& name) {
  auto it = C->symIndex.find(name);
  if (it == C->symIndex.end() || it->second.empty()) return nullptr;
  return &it->second;
}

Sym* findType(const std::string& name) {
  auto it = C->types.find(name);
  return it == C->types.end() ? nullptr : it->second;
}

// A null structure or an unknown name gives a shared empty list, so callers can loop without a
// test. As in the symbol index, the last entry is the newest, and findMember returns that one.
const std::vector<Sym*>& membersNamed(Sym* st, const std::string& name) {
  static const std::vector<Sym*> none;
  if (!st) return none;
  auto it = st->memberIndex.find(name);
  return it == st->memberIndex.end() ? none : it->second;
}

Sym* findMember(Sym* st, const std::string& name) {
  const auto& all = membersNamed(st, name);
  return all.empty() ? nullptr : all.back();
}

// ---- types -----------------------------------------------------------------

static size_t modEnd(const std::string& p, size_t i) {
  // Modifiers are stored as text with the outermost first. The result is the index just past the
  // one at i: for "[10]*" and i = 0 the bracket closes at 3, so the next modifier starts at 4. A
  // bracket must have its closing partner.
  char c = p[i];
  if (c == '[') return p.find(']', i) + 1;
  if (c == '(') return p.find(')', i) + 1;
  return i + 1;
}

// Peels off the outermost modifier and leaves flags and symbol alone: "*[4]" becomes "[4]". The
// text must not be empty.
static Type rest(const Type& t) {
  Type r = t;
  r.params = t.params.substr(modEnd(t.params, 0));
  return r;
}

// Follows typedef names until a modifier or a real base type turns up. A typedef below a modifier
// stays closed, so "*" over a typedef comes back unchanged, and code that peels modifiers has to
// resolve again afterwards.
Type resolve(const Type& t) {
  Type r = t;
  int guard = 0;
  while (r.params.empty() && (r.flags & typTYPE) == typUSERDEFINED && r.sym) {
    // Flags such as const or unsigned written on the typedef name are added to those of the type
    // behind it; the base kind itself comes from the inner type.
    uint32_t extra = r.flags & ~typTYPE;
    r = r.sym->type;
    r.flags |= extra;
    if (++guard > 1000) internal(" <sctypSizeOf:type> src/vars");
  }
  return r;
}

// The type routines walk modifiers and typedefs recursively: a type may
// hold only so many of them.
constexpr size_t kMaxTypeModifiers = 512;

// Counts characters of modifier text, not modifiers, plus one for each typedef level: "[100]"
// costs 5. Since each level adds at least one, even a typedef chain that loops back on itself hits
// the limit and ends.
void checkTypeSize(const Type& t, const std::string& name) {
  size_t count = 0;
  for (const Type* cur = &t;; cur = &cur->sym->type) {
    count += cur->params.size() + 1;
    if (count > kMaxTypeModifiers) fail(errDECL, "Type of `%s' is too complex", name.c_str());
    if ((cur->flags & typTYPE) != typUSERDEFINED || !cur->sym) return;
  }
}

Type intType() { return basicType(valINT); }
Type basicType(int cls) {
  Type t;
  t.main = cls;
  return t;
}

int sizeOf(const Type& t0) {
  Type t = resolve(t0);
  if (!t.params.empty()) {
    char c = t.params[0];
    if (c == '&' || c == '(' || c == '*') return 4;
    if (c == '[') {
      // The element count is read straight from the text and stops at the bracket, so "[]" counts
      // as 0. Inner dimensions are sized first: "[3][4]*" is 3 * (4 * 4) = 48. The product is
      // formed in 64 bits so that the range test sees the real value.
      long long n = atoll(t.params.c_str() + 1);
      long long e = sizeOf(rest(t));
      long long total = n * e;
      if (total > 0x7fffffff) fail(errDECL, "Size of type exceeds the 32-bit range");
      return (int)total;
    }
  }
  switch (t.flags & typTYPE) {
    case typPREDEFINED: return kTypeSizes[t.main];
    // With no modifiers left, resolve stops at a typedef only if it has no symbol, so the result
    // here is 0.
    case typUSERDEFINED: return t.sym ? sizeOf(t.sym->type) : 0;
    case typSTRUCT: return t.sym ? t.sym->structSize : 0;
    case typSCRIPT: return t.sym ? t.sym->structSize : 12;
  }
  fail(errINTERNAL, "internal compiler error");
}

// An array is aligned like its element; other modifiers stand for a 4-byte word. The result can be
// 0, for valCHAR for instance, so a caller must not divide by it unchecked.
int alignOf(const Type& t0) {
  Type t = resolve(t0);
  if (!t.params.empty()) {
    char c = t.params[0];
    if (c == '[') return alignOf(rest(t));
    return 4;
  }
  switch (t.flags & typTYPE) {
    case typPREDEFINED:
      switch (t.main) {
        case valSHORT: return 2;
        case valINT: case valFLOAT: case valDOUBLE: case valFIXED: return 4;
        default: return 0;
      }
    case typUSERDEFINED: return t.sym ? alignOf(t.sym->type) : 0;
    case typSTRUCT: return t.sym ? t.sym->structAlign : 0;
    case typSCRIPT: return 4;
  }
  return 0;
}

// Looks at the outermost modifier without resolving typedefs. A pointer to a function starts with
// '*' and so does not count as a function.
bool isFunction(const Type& t) { return !t.params.empty() && t.params[0] == '('; }

// For a function the question is asked of its result: "(3)&" is a reference, because the call
// yields one.
bool isReference(const Type& t0) {
  Type t = t0;
  while (!t.params.empty() && t.params[0] == '(') t = rest(t);
  t = resolve(t);
  return !t.params.empty() && t.params[0] == '&';
}

// References and function levels are transparent: "(3)&" over int has class valINT, the class of
// what is finally read. Each peeled level is resolved again so a typedef beneath it opens up.
// Whatever modifier then remains, arrays included, makes it valPOINTER.
int valType(const Type& t0) {
  Type t = resolve(t0);
  while (!t.params.empty() && (t.params[0] == '&' || t.params[0] == '(')) t = resolve(rest(t));
  if (!t.params.empty()) return valPOINTER;
  switch (t.flags & typTYPE) {
    case typPREDEFINED: return t.main;
    case typUSERDEFINED: return t.sym ? valType(t.sym->type) : valINT;
    case typSTRUCT: return valSTRUCT;
    case typSCRIPT: return valSCRIPT;
  }
  internal(" <sctypGetValType> src/vars");
}

Type deeper(const Type& t0) {
  Type t = resolve(t0);
  if (!t.params.empty()) {
    char c = t.params[0];
    // Dereferencing a function yields the same function.
    if (c == '(') return t;
    if (c == '*' || c == '&' || c == '[') {
      Type r = rest(t);
      // The mask clears const only where t lacks it. Since rest copied t's flags, a const array or
      // pointer hands its const on to the element.
      r.flags &= ~typCONST | (t.flags & typCONST);
      return r;
    }
  }
  fail(errEXPR, "Invalid operand%s to %s", "", "unary `*' (not a pointer)");
}

// The number inside the parentheses is an index into C->sigs, so "(12)*" uses signature 12 and
// returns a pointer. The reference goes into the shared table; changes through it affect all types
// with that number.
Sig& sigOf(const Type& t) {
  if (!isFunction(t)) internal(" <sctypIsFunction:type> src/vars");
  return C->sigs[atoi(t.params.c_str() + 1)];
}

Type resultType(const Type& t) { return isFunction(t) ? rest(t) : t; }

Sym* structOf(const Type& t0) {
  Type t = resolve(t0);
  if (!t.params.empty()) return nullptr;
  if ((t.flags & typTYPE) == typSTRUCT || (t.flags & typTYPE) == typSCRIPT) return t.sym;
  return nullptr;
}

std::string typeText(const Type& t0, const std::string& name) {
  Type t = t0;
  std::string base;
  switch (t.flags & typTYPE) {
    case typPREDEFINED:
      base = (t.main == valLONG || t.main == valREGISTER) ? "union or enum" : kTypeNames[t.main];
      break;
    case typUSERDEFINED:
      // A typedef that directly names a structure is printed under its own name; other typedefs
      // are spelled out as the type behind them.
      if (t.sym && structOf(t.sym->type) && t.sym->type.params.empty())
        base = "struct " + t.sym->name;
      else
        base = t.sym ? typeText(t.sym->type) : "?";
      break;
    case typSTRUCT:
    case typSCRIPT:
      base = t.sym ? ((t.flags & typTYPE) == typSCRIPT ? "script " : "struct ") + t.sym->name : "struct";
      break;
  }
  // the declarator part, built outwards from the name
  std::string decl;
  bool named = false;
  // Sets named even if there is no name to print, because the flag marks that the declarator's
  // centre has been passed.
  auto placeName = [&] {
    if (!named && !name.empty()) {
      decl += (decl.empty() || (decl.back() != '*' && decl.back() != '&') ? " " : "") + name;
    }
    named = true;
  };
  size_t i = 0;
  const std::string& p = t.params;
  // Prefix marks go to the front of decl, suffixes to its end. For "[3]*" and the name a, decl
  // grows from " a" to " a[3]" to "* a[3]", so the base type comes out in front of an array of
  // three pointers.
  while (i < p.size()) {
    size_t e = modEnd(p, i);
    char c = p[i];
    if (c == '*' || c == '&') {
      decl = std::string(1, c) + decl;
    } else if (c == '[') {
      placeName();
      decl += p.substr(i, e - i);
    } else if (c == '(') {
      if (!decl.empty() && named) decl = "(" + decl + ")";
      else placeName();
      Sig& sg = C->sigs[atoi(p.c_str() + i + 1)];
      std::string list = "(";
      for (size_t k = 0; k < sg.params.size(); k++) {
        if (k) list += ",";
        list += typeText(sg.params[k]->type);
      }
      if (sg.varargs) list += sg.params.empty() ? "..." : ",...";
      decl += list + ")";
    }
    i = e;
  }
  // With pointers or references alone, or no modifiers, nothing has placed the name yet.
  if (!named && !name.empty()) decl += " " + name;
  return base + decl;
}

static bool isKeywordOrType(const std::string& n) {
  for (const char* k : kKeywords)
    if (n == k) return true;
  for (const char* k : kTypeNames)
    if (n == k) return true;
  return false;
}

bool validIdentifier(const std::string& n) {
  if (n.empty() || (n[0] >= '0' && n[0] <= '9')) return false;
  // Operator names contain signs that isWordChar would refuse, so what follows the prefix is not
  // checked.
  if (n.compare(0, 8, "operator") == 0) return true;
  for (char c : n)
    if (!isWordChar((unsigned char)c)) return false;
  return !isKeywordOrType(n);
}

// ---- values ----------------------------------------------------------------

int vclass(const Val& v) { return valType(v.type); }
int vsize(const Val& v) { return sizeOf(v.type); }
// A value is in exactly one of three states: memory if a kind bit is set, otherwise a register or
// an immediate depending on adrREGISTER. For memory, adrREGISTER means that the register holds the
// address, not the value.
bool inMemory(const Val& v) { return (v.flags & kKIND) != 0; }
bool isImm(const Val& v) { return (v.flags & kKIND) == 0 && !(v.flags & adrREGISTER); }
bool isRegVal(const Val& v) { return (v.flags & kKIND) == 0 && (v.flags & adrREGISTER); }

Val immInt(int32_t i) {
  Val v;
  v.address = -1;
  v.flags = adrKNOWN;
  v.v.i = i;
  v.type = intType();
  v.type.flags |= typCONST;
  return v;
}

Val immDouble(double d) {
  Val v = immInt(0);
  v.v.d = d;
  v.type.main = valDOUBLE;
  return v;
}

Val regVal(int r, int cls) {
  Val v;
  v.address = r;
  v.flags = adrREGISTER;
  v.type = basicType(cls);
  return v;
}

// Passes on just the flags that say where and how the value is stored; the symbol's other flags
// stay reachable through v.sym.
Val symVal(Sym* s) {
  Val v;
  v.address = s->address;
  v.flags = s->flags & (kKIND | adrKNOWN | adrREGISTER | adrPOINTER | adrSCRIPT | adrADDRESS);
  v.type = s->type;
  v.sym = s;
  v.v = s->v;
  return v;
}

double immNumber(const Val& v) {
  switch (vclass(v)) {
    case valDOUBLE: return v.v.d;
    case valFLOAT: return v.v.f;
    // convToFixed and this function share one format: 16 fraction bits, so 98304 reads as 1.5.
    case valFIXED: return v.v.i / 65536.0;
    default:
      // The stored word is signed; without this step an unsigned 0xFFFFFFFF would read as -1
      // instead of 4294967295.
      if (v.type.flags & typUNSIGNED) return (double)(uint32_t)v.v.i;
      return v.v.i;
  }
}

// Hands out the lowest free register from 2 up, so 0 and 1 never come from the pool. The caller
// owns it until freeVal or freeAllRegs.
int takeReg() {
  for (int r = 2; r < scregGENERAL; r++)
    if (!C->regUsed[r]) {
      C->regUsed[r] = true;
      return r;
    }
  fail(errINTERNAL, "Compiler error : expression too complex (register overuse)!");
}

// A double occupies r and r + 1. The pair may start at an odd number; both halves just have to be
// free.
int takePair() {
  for (int r = 2; r <= scregLAST_PAIR; r++)
    if (!C->regUsed[r] && !C->regUsed[r + 1]) {
      C->regUsed[r] = C->regUsed[r + 1] = true;
      return r;
    }
  fail(errINTERNAL, "Compiler error : expression too complex (register overuse)!");
}

void freeVal(const Val& v) {
  if (!(v.flags & adrREGISTER)) return;
  int r = v.address;
  // Registers outside the pool, such as the base registers, are ignored, so any value can be
  // passed in.
  if (r < 2 || r >= scregGENERAL) return;
  C->regUsed[r] = false;
  // The second half is released only if the register holds the double itself. For a double in
  // memory the register holds an address, and r + 1 may belong to another value.
  if ((v.flags & kKIND) == 0 && vclass(v) == valDOUBLE && r + 1 < scregGENERAL) C->regUsed[r + 1] = false;
}

void freeAllRegs() { memset(C->regUsed, 0, sizeof C->regUsed); }

Val reg(int r) { return regVal(r, valINT); }

static int baseRegister(int kind) {
  switch (kind) {
    case kCONST: return rCONST;
    case kDATA: return rDATA;
    case kFRAME: return rFRAME;
    case kCODE: return rCODE;
  }
  // Other kinds, kIND among them, have no base to add: their register already contains the full
  // address.
  return -1;
}

// Memory whose address word is stored at the value's place: load that
// address, the value becomes the memory at it.
static void loadPointer(Val& v) {
  // The copy loses adrPOINTER and is typed int so that the MOV fetches the address word itself,
  // not the data it leads to.
  Val place = v;
  place.flags &= ~adrPOINTER;
  place.type = intType();
  int r = takeReg();
  Val rv = reg(r);
  emit(MOV, &rv, &place);
  // Released after the MOV, so the new register cannot be the one the address was read through.
  freeVal(place);
  v.flags = kIND | adrREGISTER;
  v.address = r;
}

// Adds a base register to an offset and describes the memory there as type t. The sum is made in a
// fresh register, so from is not altered, and it is not freed either; that is left to the caller.
Val memoryAt(Val from, int baseReg, const Type& t) {
  int r = takeReg();
  emit(MOV, reg(r), from);
  emit(ADD, reg(r), reg(baseReg));
  Val m;
  m.address = r;
  m.flags = kIND | adrREGISTER;
  m.type = t;
  return m;
}

void toReg(Val& v) {
  // Here the value is an address, not the contents at it, so it is computed rather than loaded.
  if (v.flags & adrADDRESS) {
    getAddress(v, 3);
    return;
  }
  if (inMemory(v)) {
    if (v.flags & adrPOINTER) loadPointer(v);
    int cls = vclass(v);
    Val old = v;
    Val nv;
    switch (cls) {
      case valINT: case valCHAR: case valFIXED: case valSHORT: case valPOINTER: case valSCRIPT: {
        int r = takeReg();
        nv = regVal(r, cls);
        nv.type = v.type;
        nv.type.flags &= ~typCONST;
        emit(MOV, &nv, &old);
        break;
      }
      // Registers hold floating values as doubles, so a float is widened while it is loaded and
      // the result has class valDOUBLE. Callers have to look at the class again after toReg.
      case valFLOAT: {
        int r = takePair();
        nv = regVal(r, valDOUBLE);
        emit(FDBL, &nv, &old);
        break;
      }
      case valDOUBLE: {
        int r = takePair();
        nv = regVal(r, valDOUBLE);
        nv.type.flags = v.type.flags & typUNSIGNED;
        emit(DMOV, &nv, &old);
        break;
      }
      default: internal(" <scvalPutToRegister> src/vars");
    }
    // The old address register is given back only after the load has been emitted, which keeps
    // source and target apart.
    freeVal(old);
    nv.sym = v.sym;
    if (cls != valFLOAT && cls != valDOUBLE) nv.type = v.type;
    nv.type.flags &= ~typCONST;
    if (cls == valFLOAT) nv.type = basicType(valDOUBLE);
    v = nv;
    return;
  }
  if (v.flags & adrREGISTER) {
    // Registers outside the pool are copied into one from it, so later code can change the value
    // without touching the special register.
    if (v.address >= scregGENERAL) {
      Val special = v;
      int r = takeReg();
      v = reg(r);
      emit(MOV, &v, &special);
      return;
    }
    // The register may have been freed while the value was still being carried around; using it
    // again means claiming it again, with its partner for a double.
    C->regUsed[v.address] = true;
    if (vclass(v) == valDOUBLE) C->regUsed[v.address + 1] = true;
    return;
  }
  // an immediate
  int cls = vclass(v);
  Val imm = v;
  if (cls == valFLOAT) {
    imm.v.d = v.v.f;
    imm.type = basicType(valDOUBLE);
    cls = valDOUBLE;
  }
  if (cls == valDOUBLE) {
    v = regVal(takePair(), valDOUBLE);
    emit(DMOV, &v, &imm);
  } else {
    // Char and short immediates become int here. A pointer keeps its full type, const is dropped
    // because the register is a working copy, and unsigned is kept.
    v = regVal(takeReg(), cls == valFIXED ? valFIXED : valINT);
    if (cls == valPOINTER) v.type = imm.type;
    v.type.flags = (v.type.flags & ~typCONST) | (imm.type.flags & typUNSIGNED);
    emit(MOV, &v, &imm);
  }
}

// Turns a memory value into a register holding its address. The situation picks the error text; 3
// means that v carries adrADDRESS and its type is already that of the address, so no further '*'
// is put in front.
void getAddress(Val& v, int situation) {
  if (situation == 3 && !(v.flags & adrADDRESS)) internal(" <scvalGetAddress:situ!=3||(val->adr.flags&adrADDRESS)> src/vars");
  if (!inMemory(v)) {
    static const char* const msgs[4] = {"Not a lvalue to unary &", "this is invalid(?)", "Invalid reference initializer",
                                        "Invalid ADDRESS value"};
    fail(errEXPR, "%s", msgs[situation]);
  }
  // Must come before the kind is read: loadPointer changes it to kIND with a register, so the code
  // below reuses that register and adds no base.
  if (v.flags & adrPOINTER) loadPointer(v);
  Type t = v.type;
  if (situation != 3) t.params = "*" + t.params;
  int kind = v.flags & kKIND;
  int base = baseRegister(kind);
  Val r;
  if (v.flags & adrREGISTER) {
    r = regVal(v.address, valINT);
    C->regUsed[v.address] = true;
  } else {
    // A plain place is offset plus base: frame offset 8 gives a MOV of 8 and an ADD of rFRAME.
    r = regVal(takeReg(), valINT);
    Val off = immInt(v.address);
    emit(MOV, &r, &off);
  }
  if (base >= 0) {
    Val b = reg(base);
    emit(ADD, &r, &b);
  }
  r.type = t;
  r.type.flags &= ~typCONST;
  r.sym = v.sym;
  v = r;
}

// Makes an array in memory that belongs to a symbol into a pointer to its first element, "[4]*"
// becoming "**". Other values pass through unchanged.
void arrayToPointer(Val& v) {
  if (vclass(v) != valPOINTER || !v.sym) return;
  Type t = resolve(v.type);
  if (t.params.empty() || t.params[0] != '[') return;
  if (!inMemory(v)) return;
  Type elem = deeper(t);
  Sym* s = v.sym;
  // Setting the flag satisfies getAddress in situation 3, which then leaves the type alone; the
  // pointer type is written afterwards.
  v.flags |= adrADDRESS;
  getAddress(v, 3);
  v.type = elem;
  v.type.params = "*" + elem.params;
  v.sym = s;
}

void derefReference(Val& v) {
  // A function whose result is a reference is not one itself; there is no address to follow before
  // the call.
  if (isFunction(v.type)) return;
  Type t = resolve(v.type);
  if (t.params.empty() || t.params[0] != '&') return;
  loadPointer(v);
  v.type = t;
  v.type.params = t.params.substr(1);
}

void checkConst(const Val& v) {
  if (resolve(v.type).flags & typCONST) fail(errEXPR, "const value cannot change");
}

// Replaces the whole type, so modifiers, symbol and const go; only the signedness survives.
static void setClass(Val& v, int cls) {
  uint32_t keep = v.type.flags & typUNSIGNED;
  v.type = basicType(cls);
  v.type.flags = keep;
}

static int32_t doubleToInt(double d) {
  // out-of-range values saturate, NaN is 0
  if (std::isnan(d)) return 0;
  // The limits are tested before the cast because C++ leaves casting an out-of-range double
  // undefined.
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return (int32_t)0x80000000u;
  return (int32_t)d;
}

// A float or double value converted by one instruction into a new register.
static void fromDouble(Val& v, int op, int cls) {
  if (vclass(v) == valFLOAT) toReg(v);  // held as a double from here
  Val src = v;
  // The result register is taken while the source is still held, so the two cannot overlap.
  Val r = regVal(takeReg(), cls);
  emit(op, &r, &src);
  freeVal(src);
  v = r;
}

void convToDouble(Val& v) {
  int cls = vclass(v);
  if (cls == valDOUBLE) return;
  // Immediates are converted at compile time and emit nothing; this holds for the three
  // conversions below as well.
  if (isImm(v)) {
    double d;
    switch (cls) {
      case valINT: case valCHAR: case valSHORT: case valPOINTER: d = immNumber(v); break;
      case valFIXED: d = v.v.i * (1 / 65536.0); break;
      case valFLOAT: d = v.v.f; break;
      default: fail(errCONV, "Illegal type conversion %s", " to double");
    }
    v.v.d = d;
    setClass(v, valDOUBLE);
    v.type.flags &= ~typUNSIGNED;
    return;
  }
  switch (cls) {
    case valCHAR: case valSHORT: case valINT: case valPOINTER: case valFIXED: case valFLOAT: {
      if (cls == valCHAR || cls == valSHORT) toReg(v);
      if (v.flags & adrPOINTER) toReg(v);
      Val src = v;
      Val d = regVal(takePair(), valDOUBLE);
      emit(cls == valFIXED ? FIXDBL : cls == valFLOAT ? FDBL : IDBL, &d, &src);
      freeVal(src);
      v = d;
      return;
    }
    default: fail(errCONV, "Illegal type conversion %s", " to double");
  }
}

void convToInt(Val& v) {
  int cls = vclass(v);
  // Pointers count as ints already and keep their pointer type.
  if (cls == valINT || cls == valPOINTER) return;
  if (isImm(v)) {
    switch (cls) {
      case valCHAR: case valSHORT: break;
      // Drops the 16 fraction bits: 98304, which is 1.5, becomes 1.
      case valFIXED: v.v.i >>= 16; break;
      case valFLOAT: v.v.i = doubleToInt(v.v.f); break;
      case valDOUBLE: v.v.i = doubleToInt(v.v.d); break;
      default: internal(" <scvalConvToInt> src/vars");
    }
    setClass(v, valINT);
    return;
  }
  switch (cls) {
    case valCHAR: case valSHORT:
      toReg(v);
      setClass(v, valINT);
      return;
    case valFIXED: {
      toReg(v);
      setClass(v, valINT);
      Val sh = immInt(16);
      emit(SHR, &v, &sh);
      return;
    }
    case valFLOAT:
    case valDOUBLE:
      fromDouble(v, DINT, valINT);
      return;
    default: fail(errCONV, "Illegal type conversion %s", " to int");
  }
}

void convToFixed(Val& v) {
  int cls = vclass(v);
  if (cls == valFIXED) return;
  if (isImm(v)) {
    switch (cls) {
      // Shifted as unsigned because shifting a negative signed number left was undefined before
      // C++20. High bits are lost: 40000 wraps to -25536.0, whereas the floating cases below
      // saturate.
      case valINT: case valCHAR: case valSHORT: v.v.i = (int32_t)((uint32_t)v.v.i << 16); break;
      case valFLOAT: v.v.i = doubleToInt(v.v.f * 65536.0); break;
      case valDOUBLE: v.v.i = doubleToInt(v.v.d * 65536.0); break;
      // Other classes are left as they are without an error, so callers have to sort them out
      // first, as convToDeclared and convParam do.
      default: return;
    }
    setClass(v, valFIXED);
    return;
  }
  switch (cls) {
    case valINT: case valCHAR: case valSHORT: {
      toReg(v);
      Val sh = immInt(16);
      // The shift is emitted before the value is relabelled, so emit does not see a fixed operand.
      emit(SHL, &v, &sh);
      setClass(v, valFIXED);
      return;
    }
    case valFLOAT:
    case valDOUBLE:
      fromDouble(v, DFIX, valFIXED);
      return;
    default: return;
  }
}

void convToFloatImm(Val& v) {
  // The number is read out before the value fields are overwritten below.
  double d = immNumber(v);
  if (vclass(v) == valFIXED) d = v.v.i / 65536.0;
  v.v.i = 0;
  v.v.f = (float)d;
  setClass(v, valFLOAT);
}

void convToDeclared(Val& v, const Type& target) {
  int tc = valType(target);
  int vc = vclass(v);
  Type rt = resolve(target);
  // Equal classes need no code, just the new type, so pointers to different things convert by
  // relabelling.
  if (tc == vc) {
    v.type = target;
    v.type.flags &= ~typCONST;
    return;
  }
  auto accepts = [&](std::initializer_list<int> l) {
    for (int c : l)
      if (c == vc) return true;
    return false;
  };
  switch (tc) {
    case valINT: case valCHAR: case valSHORT:
      if (!accepts({valINT, valCHAR, valSHORT, valFIXED, valFLOAT, valDOUBLE, valPOINTER})) break;
      convToInt(v);
      // Char and short targets also yield an int with the target's signedness; cutting the value
      // to the narrower width is not done here.
      v.type = basicType(valINT);
      v.type.flags = rt.flags & typUNSIGNED;
      return;
    case valFIXED:
      if (!accepts({valINT, valCHAR, valSHORT, valFLOAT, valDOUBLE})) break;
      convToFixed(v);
      return;
    case valFLOAT:
      if (!accepts({valINT, valCHAR, valSHORT, valFIXED, valDOUBLE})) break;
      // A float immediate can stay a float; a value computed at run time becomes a double, the
      // form registers hold.
      if (isImm(v)) convToFloatImm(v);
      else convToDouble(v);
      return;
    case valDOUBLE:
      if (!accepts({valINT, valCHAR, valSHORT, valFIXED, valFLOAT})) break;
      convToDouble(v);
      return;
    case valPOINTER:
      if (vc == valFLOAT || vc == valDOUBLE) fail(errEXPR, "Illegal cast %s", "from floating to pointer");
      // The bits are reused as an address, so the value has to be exactly one 4-byte word.
      if (vsize(v) != 4) fail(errEXPR, "Illegal cast %s", "to pointer");
      if (vc == valCHAR || vc == valSHORT) toReg(v);
      v.type = target;
      v.type.flags &= ~typCONST;
      return;
  }
  fail(errEXPR, "Illegal cast %s", "");
}

// Unlike convToDeclared, a class that does not fit is reported by returning false, leaving v
// unchanged. Success does not mean that v has the formal's type: equal classes and int against
// pointer pass untouched, and a float formal may receive a double.
bool convParam(Val& v, const Type& formal) {
  int fc = valType(formal);
  int vc = vclass(v);
  if (fc == vc || (fc == valINT && vc == valPOINTER) || (fc == valPOINTER && vc == valINT)) return true;
  switch (fc) {
    case valINT: case valCHAR: case valSHORT:
      if (vc == valSTRUCT || vc == valSCRIPT || vc == valVOID) return false;
      convToInt(v);
      return true;
    case valFIXED:
      if (vc == valSTRUCT || vc == valSCRIPT || vc == valVOID || vc == valPOINTER) return false;
      convToFixed(v);
      return true;
    case valFLOAT: case valDOUBLE:
      if (vc == valSTRUCT || vc == valSCRIPT || vc == valVOID || vc == valPOINTER) return false;
      convToDouble(v);
      return true;
  }
  return false;
}

// ---- string constants ------------------------------------------------------

Val stringConst(const std::string& text) {
  int off;
  // While a sink is set, strings are appended there and each use gets its own copy. Otherwise
  // equal texts share one offset in the constant pool.
  if (C->stringSink) {
    off = C->stringSinkBase + (int)C->stringSink->size();
    C->stringSink->insert(C->stringSink->end(), text.begin(), text.end());
    C->stringSink->push_back(0);
  } else {
    auto it = C->strings.find(text);
    if (it != C->strings.end()) {
      off = it->second;
    } else {
      // The offset is the pool size before the append: "ab" added at size 10 gets offset 10 and
      // the next string 13, after the zero byte.
      off = (int)C->consts.size();
      C->consts.insert(C->consts.end(), text.begin(), text.end());
      C->consts.push_back(0);
      C->strings.emplace(text, off);
    }
  }
  Val v;
  v.address = off;
  v.v.i = off;
  // Marked as an address in the constant area, so toReg goes through getAddress and adds rCONST to
  // the offset.
  v.flags = adrKNOWN | adrADDRESS | kCONST;
  v.type = basicType(valCHAR);
  v.type.flags = typCONST;
  v.type.params = "*";
  return v;
}

// ---- imports ---------------------------------------------------------------

static void appendWord(std::vector<uint8_t>& b, int32_t w) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)((uint32_t)w >> (8 * i)));
}

void importSlot(Sym* s) {
  // An address of -1 means that no slot exists yet; repeated calls for a symbol therefore do
  // nothing.
  if (s->address != -1) return;
  std::string name = s->importName.empty() ? s->name : s->importName;
  if (s->owner) {
    Sym* cls = s->owner;
    name = cls->name + "." + name;
  }
  // Checked after the owner's name has been put in front, so two classes may import members of the
  // same name.
  if (C->importNames.count(name))
    fail(errDECL, "Duplicate import name '%s' for symbol '%s'", name.c_str(), s->name.c_str());
  C->importNames.emplace(name, 1);
  std::vector<uint8_t>& t = C->imports;
  t.insert(t.end(), name.begin(), name.end());
  t.push_back(0);
  while (t.size() % 4) t.push_back(0);
  // The address is that of the first word after the padded name. In an empty table "print" takes 6
  // bytes with its zero, is padded to 8, and the slot is at 8 with its second word at 12.
  s->address = (int32_t)t.size();
  appendWord(t, 0);
  // The second word tells functions from data: argument bytes for a function, -1 for anything
  // else.
  appendWord(t, isFunction(s->type) ? s->argBytes : -1);
}

// Reads groups in parentheses, in either order: one starting with a digit is the dispatcher,
// another is the import name, each allowed once. Without a name, importName keeps its earlier
// content, so callers must check haveName.
void readImportOptions(int& dispatcher, std::string& importName, bool& haveName) {
  bool haveDispatcher = false;
  haveName = false;
  dispatcher = 0;
  while (lexIs(C->src, "(")) {
    nextRequired();
    if (C->src.lex[0] >= '0' && C->src.lex[0] <= '9') {
      if (haveDispatcher) fail(errDECL, "Dispatcher descriptor repeated more than once");
      // A constant expression leaves C->pos where it was; comparing it afterwards rejects
      // expressions that emitted code.
      size_t before = C->pos;
      Val v;
      // Saved for the error message, since readSubExp moves the lexer on.
      std::string text = C->src.lex;
      readSubExp(1, v, true);
      if (!isImm(v) || vclass(v) != valINT || C->pos != before)
        fail(errDECL, "Constant integer expected instead of %s", text.c_str());
      if (v.v.i < 0 || v.v.i > 15)
        fail(errDECL, "The number %d exceeded the maximum number (%d) of dispatchers", v.v.i, 16);
      dispatcher = v.v.i;
      haveDispatcher = true;
    } else {
      if (haveName) fail(errDECL, "Function already has an import name '%s'", importName.c_str());
      std::string name;
      int depth = 0;
      bool first = true;
      // Inner parentheses belong to the name: in "(f(int))" the first ')' only lowers depth to 0
      // and is appended, the second ends the loop.
      while (depth > 0 || !lexIs(C->src, ")")) {
        // The name is glued together from tokens, so a gap between them would vanish unnoticed.
        // Blanks before the first token are allowed.
        if (!first && (C->src.blanks > 0 || C->src.breaks > 0))
          fail(errDECL, "Import name cannot contain spaces nor new-line characters (possibly thou hast ')' omited)");
        if (lexIs(C->src, "(")) depth++;
        if (lexIs(C->src, ")")) depth--;
        name += C->src.lex;
        first = false;
        nextRequired();
      }
      importName = name;
      haveName = true;
    }
    if (!lexIs(C->src, ")")) fail(errDECL, "`)' expected instead of `%s'", C->src.lex.c_str());
    nextRequired();
  }
}

}  // namespace scc
