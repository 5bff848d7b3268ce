// Scry compiler: initialisers. Globals and statics become initialisation
// records of the image; locals are initialised by code, aggregates by
// copying a constant template and storing the elements that are not
// constant.
#include <cstring>

#include "sccomp.h"

namespace scc {

// Turns the text after `=` in a declaration into image bytes, emitted code or both.
// readInitialization picks the route from the type, the storage and the next token; aggregates and
// globals go through readDirect, which recurses into arrays and structs and reaches readScalar for
// single values. Each reader appends the bytes of its own element to `out`, while `off` follows
// the same element's place in the variable, so the two must advance together. What is known only
// at load time becomes an extra record of a global, and what is known only at run time becomes a
// store into a local. The current token in C->src is shared, and each reader leaves it just past
// what it consumed.
static bool is(const char* t) { return C->src.lex == t; }

// Initialised data goes into the image: a tiny source must not make a huge one.
constexpr int kMaxInitBytes = 1 << 24;

static void checkInitSize(const Sym* var, int size) {
  if (size > kMaxInitBytes)
    fail(errDECL, "Initializer of `%s' is too large (%d bytes, at most %d)", var->name.c_str(), size, kMaxInitBytes);
}

// Writes the low byte first on any host: -2 becomes FE FF FF FF. The cast to unsigned comes before
// the shift, so a negative word needs no special case.
static void put32(std::vector<uint8_t>& b, int32_t w) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)((uint32_t)w >> (8 * i)));
}

namespace {

struct InitCtx {
  Sym* var;
  bool local;
  std::vector<uint8_t> extras;  // extra records of a global
};

}  // namespace

// Only the kind bits of the variable's flags are kept, and the const flag is dropped because this
// store gives the element its first value. For a local, the address must be reserved before this
// is called.
static Val elementPlace(InitCtx& c, int off, const Type& t) {
  Val v;
  v.address = c.var->address + off;
  v.flags = (c.var->flags & kKIND) | adrKNOWN;
  v.type = t;
  v.type.flags &= ~typCONST;
  return v;
}

// `v` is taken by value, so the conversion leaves the caller's operand alone. The value is
// converted to the class of the target first, since the same number has different bytes as an int,
// a float or a double.
static void writeImm(std::vector<uint8_t>& out, Val v, const Type& t) {
  int cls = valType(t);
  int size = sizeOf(t);
  uint8_t b[8] = {};
  switch (cls) {
    case valDOUBLE:
      convToDouble(v);
      memcpy(b, &v.v.d, 8);
      break;
    case valFLOAT:
      convToFloatImm(v);
      memcpy(b, &v.v.f, 4);
      break;
    case valFIXED:
      convToFixed(v);
      memcpy(b, &v.v.i, 4);
      break;
    default:
      convToInt(v);
      memcpy(b, &v.v.i, 4);
  }
  // Only the first `size` bytes are kept. On a little-endian host a one-byte target given 300
  // (0x12C) receives 2C.
  out.insert(out.end(), b, b + size);
}

// Tells a lone name from the start of an expression: in `= a;` the token after `a` ends the
// element, in `= a + 1;` it does not.
static bool endsElement() { return is(",") || is("}") || is(";"); }

static void readDirect(InitCtx& c, const Type& type, std::vector<uint8_t>& out, int off);

static void readScalar(InitCtx& c, const Type& t, std::vector<uint8_t>& out, int off) {
  int cls = valType(t);
  int size = sizeOf(t);
  if (!c.local && !C->src.lex.empty() && validIdentifier(C->src.lex)) {
    // a global copied from another global or from an imported variable: the
    // bytes are copied as they are, so only a source that holds the same kind
    // of value qualifies (an array's bytes are no pointer to it)
    Sym* s = findSymbol(C->src.lex);
    Type st = s ? resolve(s->type) : Type{};
    if (s && !isFunction(s->type) && valType(st) == cls && sizeOf(st) == size &&
        (st.params.empty() || st.params[0] != '[')) {
      // The position is kept because one token of lookahead is needed. If the name turns out to
      // begin a longer expression, the source is set back and the name is read again by
      // readSubExp.
      Pos at = C->src.saved;
      next();
      if (endsElement()) {
        int kind = s->flags & kKIND;
        bool imported = s->flags & adrPOINTER;
        if (kind == kDATA || imported) {
          if (imported) importSlot(s);
          // Zeros hold the place until load, when the copy record overwrites them. For `int b =
          // a;` with `a` at 8 and `b` at 12 the record is the four words 12, scinitCOPY_DATA, 8,
          // 4.
          out.insert(out.end(), size, 0);
          put32(c.extras, c.var->address + off);
          put32(c.extras, imported ? scinitCOPY_IMPORT : scinitCOPY_DATA);
          put32(c.extras, s->address);
          put32(c.extras, size);
          return;
        }
        internal(" <scsReadDirectInitialization:imported> src/initial");
      }
      setPosition(C->src, at.line, at.col);
      next();
    }
  }
  freeAllRegs();
  Val v;
  readSubExp(1, v, true);
  if (v.flags & adrADDRESS) {
    if (cls != valPOINTER) fail(errDECL, "Illegal initializer");
    getAddress(v, 3);
  }
  arrayToPointer(v);
  int vc = vclass(v);
  // A pointer accepts another pointer or an integer constant, such as 0; an integer known only at
  // run time is refused.
  if (cls == valPOINTER && vc != valPOINTER && !(isImm(v) && vc == valINT)) fail(errDECL, "Illegal initializer");
  if (vc == valSTRUCT || vc == valSCRIPT) fail(errDECL, "Illegal initializer");
  if (isImm(v)) {
    writeImm(out, v, t);
    return;
  }
  // A constant has already gone into the bytes above, for locals too. What remains needs code to
  // compute it, and in this path only a local may have that.
  if (!c.local) fail(errDECL, "Illegal initializer");
  Val place = elementPlace(c, off, t);
  emit(MOV, &place, &v);
  freeVal(v);
  // The zeros keep `out` in step with the offsets. They do not undo the store just emitted,
  // because the template's COPY was emitted before any element was read.
  out.insert(out.end(), size, 0);
}

// The first character of the resolved type's params selects the case: `*` for a pointer, `[` for
// an array, and otherwise a braced struct or a single value.
static void readDirect(InitCtx& c, const Type& type, std::vector<uint8_t>& out, int off) {
  Type t = resolve(type);
  const std::string& p = t.params;
  if (!p.empty() && p[0] == '*') {
    if (!C->src.lex.empty() && C->src.lex[0] == '"') {
      if (valType(deeper(t)) != valCHAR) fail(errDECL, "Illegal array initialization with string");
      std::string text = C->src.lex.substr(1, C->src.lex.size() - 2);
      Val s = stringConst(text);
      // A string's address is not known until the image is loaded, so a global gets four zero
      // bytes and a three-word record: target offset, kind, offset in the constant area.
      if (!c.local) {
        out.insert(out.end(), 4, 0);
        put32(c.extras, c.var->address + off);
        put32(c.extras, scinitCONST_PTR);
        put32(c.extras, s.address);
      } else {
        getAddress(s, 3);
        Val place = elementPlace(c, off, t);
        emit(MOV, &place, &s);
        freeVal(s);
        out.insert(out.end(), 4, 0);
      }
      next();
      return;
    }
    if (is("{")) fail(errDECL, "Don't use {} in initialization of pointer.");
    readScalar(c, t, out, off);
    return;
  }
  if (!p.empty() && p[0] == '[') {
    int n = atoi(p.c_str() + 1);
    Type elem = deeper(t);
    int esize = sizeOf(elem);
    if (!C->src.lex.empty() && C->src.lex[0] == '"') {
      if (valType(elem) != valCHAR || !resolve(elem).params.empty()) fail(errDECL, "Illegal array initialization with string");
      std::string text = C->src.lex.substr(1, C->src.lex.size() - 2);
      // A text of exactly n characters is accepted and stored without a closing zero: `char s[3] =
      // "abc"` fills all three bytes, while "ab" is padded with one zero.
      if ((long long)text.size() > n)
        fail(errDECL, "String of %d characters does not fit `%s' of %d", (int)text.size(), c.var->name.c_str(), n);
      out.insert(out.end(), text.begin(), text.end());
      out.insert(out.end(), (size_t)(n - (int)text.size()), 0);
      next();
      return;
    }
    if (!is("{")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    nextRequired();
    // Exactly n elements are required, so `{1, 2}` for three ints stops at the brace. For an array
    // of two rows of three ints, esize is 12 and the second row starts at off + 12.
    for (int i = 0; i < n; i++) {
      readDirect(c, elem, out, off + i * esize);
      if (i < n - 1) {
        if (!is(",")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
        nextRequired();
      }
    }
    if (is(",")) nextRequired();
    if (!is("}")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    next();
    return;
  }
  Sym* st = structOf(t);
  if (st && is("{")) {
    nextRequired();
    // `out` may already hold earlier elements of an enclosing aggregate, so member offsets are
    // measured from here and not from its beginning.
    size_t start = out.size();
    bool firstMember = true;
    for (Sym* m : st->members) {
      // Functions and typedefs among the members hold no data; they take neither a value nor a
      // comma from the list.
      if (isFunction(m->type) || (m->flags & adrTYPEDEF)) continue;
      if (!firstMember) {
        if (!is(",")) fail(errDECL, "`,' expected instead of `%s'", C->src.lex.c_str());
        nextRequired();
      }
      firstMember = false;
      while ((int)(out.size() - start) < m->address) out.push_back(0);
      readDirect(c, m->type, out, off + m->address);
    }
    if (is(",")) nextRequired();
    if (!is("}")) fail(errDECL, "`}' expected instead of `%s'", C->src.lex.c_str());
    // The tail is then padded to structSize, otherwise the next struct of an array would begin
    // short of its stride.
    next();
    while ((int)(out.size() - start) < st->structSize) out.push_back(0);
    return;
  }
  readScalar(c, t, out, off);
}

// A local scalar's first value: pushed, which gives the local its slot, or
// stored into a slot reserved beforehand inside a switch.
static void storeLocal(Sym* var, Val& v, const Type& t) {
  int size = sizeOf(t);
  if (C->noPush) {
    // The slot must exist before symVal builds the operand from the variable's address.
    var->address = reserveLocal(size);
    Val place = symVal(var);
    place.type = t;
    place.type.flags &= ~typCONST;
    emit(MOV, &place, &v);
    freeVal(v);
    return;
  }
  // A computed float goes through a double and DFLT into register 0, which is typed as an int, so
  // what gets pushed is a plain word.
  if (valType(t) == valFLOAT && !isImm(v)) {
    Val r0 = regVal(0, valINT);
    convToDouble(v);
    emit(DFLT, &r0, &v);
    v = r0;
  }
  emit(PUSH, &v);
  freeVal(v);
  var->address = takeFrame(size);
}

// Entered with `=` as the current token. References, structs given by value and local scalars are
// finished with code alone, local aggregates with a template plus code, and other globals with
// records.
void readInitialization(Sym* var, bool local) {
  if (isFunction(var->type)) fail(errDECL, "Declaring function `%s' with `='", var->name.c_str());
  nextRequired();
  Type t = resolve(var->type);
  int size = sizeOf(t);
  if (isReference(t)) {
    if (!local) fail(errDECL, "invalid initialization of reference `%s'", var->name.c_str());
    freeAllRegs();
    Val v;
    readSubExp(1, v, true);
    if (vclass(v) != valType(deeper(t))) fail(errDECL, "types do not match for initialization of reference `%s'", var->name.c_str());
    getAddress(v, 2);
    // A reference is held as the address of its target, so it is stored like an int whatever type
    // it refers to.
    storeLocal(var, v, intType());
    return;
  }
  Sym* st = structOf(t);
  checkInitSize(var, size);
  // For a struct the token decides: `S b = {1, 2};` is read member by member, while `S b = a;` is
  // one value handed to a constructor or copied whole.
  bool aggregate = (!t.params.empty() && t.params[0] == '[') || (st && is("{"));
  if (st && !aggregate) {
    freeAllRegs();
    Val v;
    readSubExp(1, v, true);
    std::vector<Val> args{v};
    Sym* ctor = findFunction(st->name, &membersNamed(st, st->name), nullptr, args, nullptr);
    if (!ctor && !(vclass(v) == valSTRUCT && vsize(v) == size))
      fail(errDECL, "invalid initializer for `%s'", var->name.c_str());
    if (local) var->address = reserveLocal(size);
    if (ctor) {
      // the class's constructor that takes the value
      Val obj = symVal(var);
      Val ignored;
      callFunction(ctor, ignored, args, &obj, false);
      return;
    }
    Val place = symVal(var);
    emit(MOV, reg(rCOPY), immInt(size));
    emit(COPY, &place, &v);
    return;
  }
  InitCtx c{var, local, {}};
  if (local && !aggregate) {
    freeAllRegs();
    Val v;
    readSubExp(1, v, true);
    if (v.flags & adrADDRESS) getAddress(v, 3);
    arrayToPointer(v);
    convToDeclared(v, t);
    storeLocal(var, v, t);
    return;
  }
  if (local) {
    // the template lies in the constant area; strings used by the
    // initialiser follow it
    while (C->consts.size() % 4) C->consts.push_back(0);
    int tmpl = (int)C->consts.size();
    var->address = reserveLocal(size);
    emit(MOV, reg(rCOPY), immInt(size));
    // The template's offset goes into the code before its bytes exist, so nothing may be appended
    // to C->consts until they are added below.
    Val src = memoryAt(immInt(tmpl), rCONST, t);
    Val dst = symVal(var);
    emit(COPY, &dst, &src);
    std::vector<uint8_t> sink;
    // Strings met while the elements are read are collected apart and numbered from the template's
    // end: with the template at 40 and a size of 12, the first one lies at 52.
    C->stringSink = &sink;
    C->stringSinkBase = tmpl + size;
    std::vector<uint8_t> bytes;
    readDirect(c, t, bytes, 0);
    C->stringSink = nullptr;
    if ((int)bytes.size() > size) internal(" <sciReadInitialization:size<=type_size> src/initial");
    // The bytes must fill the whole size, or the strings appended after them would not lie at the
    // offsets already given out.
    bytes.resize(size, 0);
    C->consts.insert(C->consts.end(), bytes.begin(), bytes.end());
    C->consts.insert(C->consts.end(), sink.begin(), sink.end());
    return;
  }
  std::vector<uint8_t> bytes;
  readDirect(c, t, bytes, 0);
  if ((int)bytes.size() != size) internal(" <sciReadInitialization:size==type_size> src/initial");
  // A plain record is the address, the byte count and the bytes, unpadded. The extras follow it
  // because records are applied in order and theirs must overwrite the zeros left here.
  put32(C->records, var->address);
  put32(C->records, size);
  C->records.insert(C->records.end(), bytes.begin(), bytes.end());
  C->records.insert(C->records.end(), c.extras.begin(), c.extras.end());
}

}  // namespace scc
