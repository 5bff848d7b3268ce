// Scry compiler: declarations. Base types with their modifiers, declarators
// (pointers, references, arrays, parameter lists with defaults, qualified
// member names), operator function names and struct and class bodies with
// the layout of their members.
#include <algorithm>
#include <cstring>

#include "sccomp.h"

namespace scc {

// Turns the current lexemes into new symbols whose type is a base plus a string of modifiers.
// readTypeBase yields a nameless symbol with the base, and readDeclarator then fills in the name
// and puts the modifiers in front; struct and script bodies call the pair again for their members,
// so the functions recurse. They share the source position, the signature table and the enclosing
// type in `C->cls`. Each is entered with its first lexeme already read and leaves the first one it
// did not use. A null or -1 result means no declaration began here, and the position is back where
// it was, so the caller can try another reading.
constexpr int kMaxDeclDepth = 64;
constexpr size_t kMaxParams = 200;

static bool is(const char* t) { return C->src.lex == t; }
static bool atEnd() { return C->src.lex.empty(); }

// Counts nested readTypeBase and readDeclarator calls so that deeply nested source ends in a
// report, not a stack overflow. A constructor that throws runs no destructor, so the count then
// stays raised; this does no harm because fail ends the compilation and its context.
struct DeclGuard {
  DeclGuard() {
    if (++C->declDepth > kMaxDeclDepth) fail(errDECL, "Declaration nested deeper than %d levels", kMaxDeclDepth);
  }
  ~DeclGuard() { C->declDepth--; }
};

// The index doubles as the val number stored in `Type::main`, so kTypeNames must keep the order of
// the valINT to valVOID constants.
static int builtinNumber(const std::string& n) {
  for (int i = 0; i < 9; i++)
    if (n == kTypeNames[i]) return i;
  return -1;
}

// Makes the lexeme that starts after p current again. Passing a saved copy of `Source::saved`
// therefore re-reads the lexeme that was current when the copy was taken.
static void backTo(const Pos& p) {
  setPosition(C->src, p.line, p.col);
  next();
}

// The next multiple of a: roundUp(5, 4) is 8 / 4 * 4 = 8. An alignment of 1, 0 or -1 returns n
// unchanged, which covers a struct with no variables yet.
static int roundUp(int n, int a) { return a > 1 ? (n + a - 1) / a * a : n; }

static Sym* readStructBody(Sym* st);

// Inside a script declaration, or a struct declared in one, a struct's name
// is qualified: the script's name, the enclosing structs' names and its own,
// joined by ".".
static bool inScriptContext() {
  return C->cls && ((C->cls->type.flags & typTYPE) == typSCRIPT || (C->cls->flags & adrSCRIPT));
}

// A type name as written inside a script context: the innermost qualified
// type of that name, else the plain one.
static Sym* findScopedType(const std::string& name) {
  // With "S.A" as the enclosing type and T as the name, the lookups are "S.A.T", then "S.T", and
  // at last plain "T".
  if (inScriptContext()) {
    std::string scope = C->cls->name;
    while (!scope.empty()) {
      if (Sym* t = findType(scope + "." + name)) return t;
      size_t dot = scope.rfind('.');
      scope = dot == std::string::npos ? std::string() : scope.substr(0, dot);
    }
  }
  return findType(name);
}

static Sym* readStruct(bool isClass) {
  nextRequired();
  std::string name = C->src.lex;
  if (isPunct((unsigned char)name[0])) fail(errDECL, "Identifier required in struct declaration");
  if (!validIdentifier(name)) fail(errDECL, "Invalid identifier `%s' in struct declaration", name.c_str());
  bool scripted = inScriptContext();
  // The name was validated before the prefix went on, since the qualified form contains a dot.
  if (scripted) name = C->cls->name + "." + name;
  Sym* st = findType(name);
  // A typedef that stands for a struct is refused too, because structOf then gives the struct's
  // symbol and not the typedef's.
  if (st && structOf(st->type) != st) fail(errDECL, "`%s' already defined as non-structure", name.c_str());
  // The symbol is registered before any body is read, so members can point to their own struct,
  // and a later definition completes the same symbol that earlier uses already hold.
  if (!st) {
    st = C->newSym(name);
    st->flags = adrTYPEDEF | (scripted ? adrSCRIPT : 0);
    st->type.flags = typSTRUCT;
    st->type.sym = st;
    st->isClass = isClass;
    C->types[name] = st;
    C->typeOrder.push_back(st);
  }
  next();
  if (is("{")) {
    if (st->complete) fail(errDECL, "duplicate definition of `%s'", name.c_str());
    st->isClass = isClass;
    readStructBody(st);
  }
  // Each use gets a nameless symbol of its own that links to the struct, because the declarator
  // writes its name and modifiers into it; the struct's symbol must not change.
  Sym* d = C->newSym();
  d->type.flags = typSTRUCT;
  d->type.sym = st;
  return d;
}

static void addMember(Sym* st, Sym* m);

// The next word of a script object for member m, at the end of the script's
// member list.
static void addScriptSlot(Sym* script, Sym* m) {
  // Slots are one word apart whatever the member's type, so the order of these calls fixes the
  // offsets. A function of a struct declared in the script takes its slot when the struct's body
  // is read, ahead of the script members written after it.
  m->address = script->structSize;
  script->structSize += 4;
  addMember(script, m);
}

// A member function of a struct declared inside a script is a slot of the
// script too, named by the structs below the script and the function
// (P.f, P.Q.f); the function's own record takes the slot's offset.
static void addScriptStructFunction(Sym* st, Sym* fn) {
  // For the struct "S.P.Q" and the function f, the part before the first dot finds the script S,
  // and the rest gives the entry name "P.Q.f".
  size_t dot = st->name.find('.');
  if (dot == std::string::npos) return;
  Sym* script = findType(st->name.substr(0, dot));
  if (!script || (script->type.flags & typTYPE) != typSCRIPT) return;
  Sym* entry = C->newSym(st->name.substr(dot + 1) + "." + fn->name);
  entry->type = fn->type;
  entry->flags = adrKNOWN | adrSCRIPT;
  entry->line = fn->line;
  addScriptSlot(script, entry);
  fn->address = entry->address;
  fn->flags = kCODE | adrKNOWN | adrSCRIPT;
}

// script Name { members }: the functions and variables another script
// exports, each reached through a word of the script object.
static Sym* readScript() {
  if (C->cls && (C->cls->type.flags & typTYPE) == typSCRIPT) fail(errDECL, "script cannot be a member of script");
  nextRequired();
  std::string name = C->src.lex;
  if (isPunct((unsigned char)name[0])) fail(errDECL, "Identifier required in script declaration");
  if (!validIdentifier(name)) fail(errDECL, "Invalid identifier `%s' in script declaration", name.c_str());
  Sym* st = findType(name);
  if (st && (st->type.flags & typTYPE) != typSCRIPT) fail(errDECL, "`%s' already defined as non-script", name.c_str());
  if (!st) {
    st = C->newSym(name);
    st->flags = adrTYPEDEF;
    st->type.flags = typSCRIPT;
    st->type.sym = st;
    // The first member goes after the scsobjFIRST_FUNCTION words at the head of the object. The
    // size counter is the next free offset while members are read.
    st->structSize = scsobjFIRST_FUNCTION * 4;
    st->structAlign = 4;
    C->types[name] = st;
    C->typeOrder.push_back(st);
  }
  next();
  if (is("{")) {
    if (st->complete) fail(errDECL, "duplicate definition of `%s'", name.c_str());
    Sym* savedCls = C->cls;
    // Setting the class makes inScriptContext true, so structs declared in the body get qualified
    // names and type lookups try the script's scope first.
    C->cls = st;
    nextRequired();
    st->structSize = scsobjFIRST_FUNCTION * 4;
    while (!is("}")) {
      if (C->src.lex.empty()) fail(errSYNTAX, "Parse error");
      Sym* d = readDeclaration();
      if (!d) fail(errDECL, "not a type in type definition");
      // a struct declared in the script takes no slot
      if (d->name.empty() && (d->type.flags & typTYPE) == typSTRUCT && d->type.params.empty() && is(";")) {
        next();
        continue;
      }
      bool first = true;
      while (true) {
        if (d->name.empty()) fail(errDECL, first ? "member name not specified in struct declaration" : "type name not specified in type definition");
        if (!validIdentifier(d->name)) fail(errDECL, "Invalid identifier `%s' in declaration", d->name.c_str());
        // Only a script held by value is recursive; a pointer to it leaves modifiers after resolve
        // and passes.
        if (structOf(d->type) == st && resolve(d->type).params.empty())
          fail(errDECL, "recursive declaration (script '%s' inside itself)", name.c_str());
        // A script allows one member per name, whatever the signature, unlike a struct, whose
        // functions may be overloaded.
        if (!membersNamed(st, d->name).empty()) fail(errDECL, "member `%s' already in script", d->name.c_str());
        if (isFunction(d->type)) defineParameters(d, nullptr, false);
        if (is("{")) fail(errDECL, "What? You want to define function `%s'? It'll come in the script!", d->name.c_str());
        d->flags = adrKNOWN | adrSCRIPT;
        addScriptSlot(st, d);
        first = false;
        if (is(",")) {
          nextRequired();
          d = readNextDeclarator(d);
          continue;
        }
        if (!is(";")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
        next();
        break;
      }
    }
    st->complete = true;
    C->cls = savedCls;
    next();
  }
  Sym* d = C->newSym();
  d->type.flags = typSCRIPT;
  d->type.sym = st;
  return d;
}

Sym* readTypeBase() {
  DeclGuard guard;
  if (atEnd()) return nullptr;
  Source& s = C->src;
  unsigned char c0 = (unsigned char)s.lex[0];
  // Returns before anything is consumed, so the caller can read the same lexeme as an expression
  // or, in a parameter list, take the parenthesis for something else.
  if (isPunct(c0) || c0 == '(' || c0 == ')' || c0 == ';' || c0 == '"' || c0 == '\'') return nullptr;
  if (is("struct") || is("class")) return readStruct(is("class"));
  if (is("script")) return readScript();
  if (is("union")) fail(errDECL, "Sorry.Unions not implemented yet");
  if (is("enum")) fail(errDECL, "Sorry.Enums not implemented yet");
  uint32_t flags = 0;
  bool sawSigned = false, sawUnsigned = false, any = false;
  // Modifiers may come in any order and may repeat. Once one is consumed there is no way back to
  // "no type here", so an unknown word after them is an error and not a null result.
  while (true) {
    if (is("static")) flags |= typSTATIC;
    else if (is("const")) flags |= typCONST;
    else if (is("unsigned")) sawUnsigned = true, flags |= typUNSIGNED;
    else if (is("signed")) sawSigned = true;
    else if (is("register")) flags |= typREGISTER;
    else break;
    any = true;
    nextRequired();
  }
  if (sawSigned && sawUnsigned) fail(errDECL, "Declare both signed and unsigned?");
  Sym* d = C->newSym();
  int b = builtinNumber(s.lex);
  if (b == valLONG)
    fail(errDECL, "Type long is a 64bit long, yet not supported. \n(if you need 32-bit long, use int instead)");
  if (b >= 0 && b != valREGISTER) {
    if (sawUnsigned && b != valCHAR && b != valSHORT && b != valINT) fail(errDECL, "Only char,short and int can be unsigned");
    d->type.flags = flags;
    d->type.main = b;
    next();
    return d;
  }
  // Without a type name, signed and unsigned mean int. In `unsigned n;` the lexeme n stays current
  // for the declarator.
  if (sawSigned || sawUnsigned) {
    d->type.flags = flags;
    d->type.main = valINT;
    return d;
  }
  Sym* ty = findScopedType(s.lex);
  if (ty) {
    // Remembers where the type name starts, since it may turn out to be the beginning of a
    // qualified member name or of a constructor.
    Pos at = s.saved;
    next();
    // Script.Struct (and further nested names): a struct declared in a script
    while ((is("::") || is(".")) && ((ty->type.flags & typTYPE) == typSCRIPT || (ty->flags & adrSCRIPT))) {
      Pos sep = s.saved;
      nextRequired();
      Sym* inner = findType(ty->name + "." + s.lex);
      if (!inner) {
        // The word after the separator is no nested type, so the separator becomes current again
        // and the test below the loop can treat the word as a member.
        backTo(sep);
        break;
      }
      ty = inner;
      at = s.saved;
      next();
    }
    if (is("::") || is(".")) {
      if (!structOf(ty->type)) fail(errDECL, "`%s' is not a structure", ty->name.c_str());
      // a member defined outside its type (its constructor and destructor
      // too): the declarator reads the qualified name
      backTo(at);
      // void is a placeholder base: the name just seen is read again by readDeclarator as part of
      // the declared name.
      d->type.flags = flags;
      d->type.main = valVOID;
      return d;
    }
    // In class P, `P(int a);` has no type of its own. The base becomes void and P is read again as
    // the function's name, while `P *next;` goes on as an ordinary type.
    if (C->cls && ty == C->cls && is("(")) {
      // the class's own constructor
      backTo(at);
      d->type.flags = flags;
      d->type.main = valVOID;
      return d;
    }
    // The symbol is linked, not expanded; resolve follows the link when the underlying type is
    // needed.
    d->type.flags = flags | typUSERDEFINED;
    d->type.sym = ty;
    return d;
  }
  if (any) fail(errDECL, "invalid type modifier");
  return nullptr;
}

// Builds one spelling for each operator, so `operator[]` and `operator[ ]` give the same name for
// member lookup. The operator's last lexeme is still current on return, and the caller steps past
// it.
std::string readOperatorName() {
  nextRequired();
  std::string l = C->src.lex;
  static const char* const one[] = {"!", "%", "&", "*", "+", "-", "/", "<", "=", ">", "^", "|", "~"};
  static const char* const two[] = {"==", "<=", ">=", "+=", "-=", "/=", "*=", "%=", "++", "--", "!=", "<<", ">>", "[]"};
  for (const char* o : two)
    if (l == o) return "operator" + l;
  if (l == "<<=" || l == ">>=") return "operator" + l;
  for (const char* o : one)
    if (l == o) {
      // "^=", "&=" and "|=" come as two lexemes
      const Source& s = C->src;
      // Looks at the raw character right after the lexeme, so the "=" has to touch the operator to
      // be joined to it.
      if ((l == "^" || l == "&" || l == "|") && s.line < s.lines.size() && s.col < s.lines[s.line].size() &&
          s.lines[s.line][s.col] == '=') {
        next();
        return "operator" + l + "=";
      }
      return "operator" + l;
    }
  if (l == "(") {
    nextRequired();
    if (is(")")) return "operator()";
    std::string t = C->src.lex;
    if (t == "int" || t == "double") {
      nextRequired();
      if (!is(")")) fail(errDECL, "invalid operator function");
      return "operator(" + t + ")";
    }
    if (t == "char") {
      nextRequired();
      if (!is("*")) fail(errDECL, "invalid operator function");
      nextRequired();
      if (!is(")")) fail(errDECL, "invalid operator function");
      return "operator(char*)";
    }
    fail(errDECL, "invalid operator function");
  }
  if (l == "[") {
    nextRequired();
    if (!is("]")) fail(errDECL, "invalid operator function");
    return "operator[]";
  }
  fail(errDECL, "invalid operator function");
}

// "(" parameter declarations ")": the signature's index, or -1 when the
// parenthesis holds no declarations (the position is then back at "(").
static int readParameterList() {
  Source& s = C->src;
  // Taken while "(" is current, so going back to it makes the parenthesis current again.
  Pos open = s.saved;
  nextRequired();
  // The entry is made first, so its index is fixed before nested lists add theirs: in `f(int
  // (*g)(char))`, with an empty table, f gets 0 and g's type gets 1. The contents are filled in at
  // the end.
  C->sigs.emplace_back();
  int idx = (int)C->sigs.size() - 1;
  if (is(")")) {
    next();
    return idx;
  }
  std::vector<Sym*> params;
  std::vector<Val*> defaults;
  bool varargs = false;
  while (true) {
    if (is("...")) {
      varargs = true;
      nextRequired();
      if (!is(")")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
      break;
    }
    Sym* p = readDeclaration();
    // Failing on the first item means that the parenthesis holds something else, such as
    // constructor arguments. The failed attempt added no further signature, so pop_back removes
    // exactly this one. After a first parameter the list is certain, and the same failure is an
    // error.
    if (!p) {
      if (params.empty()) {
        backTo(open);
        C->sigs.pop_back();
        return -1;
      }
      fail(errDECL, "Parameter declaration expected at %s", C->src.lex.c_str());
    }
    Val* def = nullptr;
    if (is("=")) {
      nextRequired();
      // A default must be known at compile time: an unchanged code position proves that the
      // expression emitted nothing, and the value must be an immediate or an address.
      size_t before = C->pos;
      Val v;
      readSubExp(1, v, true);
      if (C->pos != before || !isImm(v)) {
        if (!(v.flags & adrADDRESS) || C->pos != before) fail(errDECL, "Invalid default initializer");
      }
      // The signature keeps a pointer, so the value is moved into the context's store, which lasts
      // as long as the compilation.
      def = C->newVal(v);
    }
    for (size_t k = 0; k < params.size(); k++)
      if (!p->name.empty() && params[k]->name == p->name)
        fail(errDECL, "Parameters %d and %d has the same name '%s'", (int)k + 1, (int)params.size() + 1, p->name.c_str());
    if (params.size() >= kMaxParams) fail(errDECL, "Too many parameters (at most %zu)", kMaxParams);
    params.push_back(p);
    defaults.push_back(def);
    if (is(")")) break;
    if (!is(",")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    nextRequired();
  }
  next();
  // f(void) declares no parameters
  if (params.size() == 1 && params[0]->name.empty() && valType(params[0]->type) == valVOID &&
      params[0]->type.params.empty()) {
    params.clear();
    defaults.clear();
  }
  Sig& sg = C->sigs[idx];
  sg.params = std::move(params);
  sg.defaults = std::move(defaults);
  sg.varargs = varargs;
  return idx;
}

void readDeclarator(Sym* d) {
  DeclGuard guard;
  Source& s = C->src;
  std::string prefix, inner, suffix, name;
  // each "*" or "&" goes in front of those before it
  while (is("*") || is("&")) {
    prefix += s.lex;
    nextRequired();
  }
  // Modifiers are stored outermost first: `*&r` collects "*&" and becomes "&*", a reference to a
  // pointer.
  std::reverse(prefix.begin(), prefix.end());
  if (is("(")) {
    // a parenthesised declarator, unless a parameter list begins here
    Pos open = s.saved;
    nextRequired();
    // A plain word counts as a declared name only when it names no type, so `int (x)` declares x,
    // but `int (int)` goes back to "(" and is read as a parameter list.
    bool declarator = is("*") || is("&") || is("(") || (validIdentifier(s.lex) && !findType(s.lex) && builtinNumber(s.lex) < 0 &&
                                                      !is("const") && !is("unsigned") && !is("signed") && !is("static"));
    if (declarator) {
      Sym tmp;
      readDeclarator(&tmp);
      if (!is(")")) fail(errSYNTAX, "Parse error at %s", "`)'");
      next();
      inner = tmp.type.params;
      name = tmp.name;
    } else {
      backTo(open);
    }
  } else if (is("~")) {
    nextRequired();
    name = "~" + s.lex;
    next();
  } else if (is("operator")) {
    name = readOperatorName();
    next();
  } else if (!atEnd() && (validIdentifier(s.lex) || findType(s.lex))) {
    name = s.lex;
    next();
    // qualified member names: Type::member or Type.member
    while ((is("::") || is(".")) && findType(name.substr(name.rfind('.') + 1))) {
      Sym* st = findType(name.substr(name.rfind('.') + 1));
      if (!structOf(st->type)) fail(errDECL, "`%s' is not a structure", st->name.c_str());
      // The member is looked up at once, so the type's body must have been read already.
      if (!st->complete) fail(errDECL, "Structure `%s' was not fully specified", st->name.c_str());
      nextRequired();
      std::string member;
      if (is("~")) {
        nextRequired();
        member = "~" + s.lex;
      } else if (is("operator")) {
        member = readOperatorName();
      } else {
        member = s.lex;
      }
      if (!findMember(st, member)) fail(errDECL, "`%s' is not a member of %s", member.c_str(), st->name.c_str());
      name += "." + member;
      next();
    }
  }
  while (true) {
    if (is("[]")) fail(errSYNTAX, "[] is illegal in Scry. Sorry :-(");
    if (is("[")) {
      std::string dims;
      while (is("[")) {
        nextRequired();
        if (is("]")) fail(errSYNTAX, "[] is illegal in Scry. Sorry :-(");
        // As with parameter defaults, the size expression may not emit code.
        size_t before = C->pos;
        Val v;
        readSubExp(1, v, true);
        if (C->pos != before || !isImm(v) || vclass(v) != valINT) fail(errDECL, "Constant integer array size expected");
        if (v.v.i <= 0) fail(errDECL, "Array size %d is not positive", v.v.i);
        if (!is("]")) fail(errDECL, "`]' expected instead of `%s'", C->src.lex.c_str());
        dims += "[" + std::to_string(v.v.i) + "]";
        next();
      }
      suffix += dims;
      continue;
    }
    if (is("(")) {
      int idx = readParameterList();
      // The parenthesis is current again and is left to the caller.
      if (idx < 0) break;
      suffix += "(" + std::to_string(idx) + ")";
      continue;
    }
    break;
  }
  // What stands in the inner parentheses binds first, then the suffixes, then the prefix. So
  // `*f(int)` gives "(0)*", a function returning a pointer, and `(*f)(int)` gives "*(0)", a
  // pointer to a function, if the signature's index is 0.
  std::string params = inner + suffix + prefix;
  // "&" only first or right after a parameter list
  for (size_t i = 0; i < params.size(); i++)
    if (params[i] == '&' && i > 0 && params[i - 1] != ')') fail(errDECL, "invalid reference");
  if (!params.empty() && params[0] == '&' && params.find('(') != std::string::npos) fail(errDECL, "invalid reference");
  d->name = name;
  d->type.params = params + d->type.params;
  // Must come before sizeOf, which has to walk the modifiers and typedef links that this call
  // limits.
  checkTypeSize(d->type, name);
  // the total size must fit the 32-bit range
  if (!isFunction(d->type) && params.find('[') != std::string::npos) sizeOf(d->type);
}

Sym* readDeclaration() {
  Sym* d = readTypeBase();
  if (!d) return nullptr;
  readDeclarator(d);
  return d;
}

Sym* readNextDeclarator(Sym* prev) {
  Sym* d = C->newSym();
  d->type = prev->type;
  // In `int *a, b;` the star belongs to a alone, so b starts again from the bare base type.
  d->type.params.clear();
  readDeclarator(d);
  return d;
}

// The member's name must be final by now, because it is the key in the index. Functions of the
// same name share one entry there, in declaration order.
static void addMember(Sym* st, Sym* m) {
  m->owner = st;
  st->members.push_back(m);
  st->memberIndex[m->name].push_back(m);
}

static Sym* readStructBody(Sym* st) {
  Sym* savedCls = C->cls;
  Sym* savedThis = C->thisSym;
  C->cls = st;
  nextRequired();
  // The size is the end of the last variable so far, and -1 means that no variable has set the
  // alignment yet.
  int size = 0, align = -1;
  while (!is("}")) {
    if (atEnd()) fail(errSYNTAX, "Parse error");
    // Access labels are checked for their colon and then dropped; nothing records them on the
    // members.
    if (is("public") || is("private") || is("protected")) {
      nextRequired();
      if (!is(":")) fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
      nextRequired();
      continue;
    }
    bool imported = false;
    int dispatcher = 0;
    std::string importName;
    bool haveName = false;
    if (is("import")) {
      imported = true;
      nextRequired();
      readImportOptions(dispatcher, importName, haveName);
    }
    Sym* d;
    // "~" is punctuation, for which readTypeBase would return null, so the void base is made here.
    if (is("~")) {
      // a destructor: no type of its own
      d = C->newSym();
      d->type.main = valVOID;
      readDeclarator(d);
    } else {
      d = readDeclaration();
    }
    if (!d) fail(errDECL, "not a type in type definition");
    bool first = true;
    while (true) {
      if (d->name.empty()) {
        // Only a nested struct declaration such as `struct Q { int a; };` may go without a name,
        // and it adds no member.
        if (!(first && structOf(d->type) && d->type.params.empty()))
          fail(errDECL, first ? "member name not specified in struct declaration" : "type name not specified in type definition");
      } else {
        if (!validIdentifier(d->name) && d->name[0] != '~')
          fail(errDECL, "Invalid identifier `%s' in declaration", d->name.c_str());
        bool fn = isFunction(d->type);
        if (!fn) {
          if (imported) fail(errDECL, "A member variable (%s) cannot be imported", d->name.c_str());
          Sym* inner = structOf(d->type);
          // A struct held by value needs a known size. The self test comes first because an inline
          // function body marks this struct complete early, and the completeness test alone would
          // then let it contain itself.
          if (inner && resolve(d->type).params.empty()) {
            if (inner == st) fail(errDECL, "recursive declaration (struct '%s' inside itself)", st->name.c_str());
            if (!inner->complete) fail(errDECL, "struct '%s' not fully specified", inner->name.c_str());
          }
          // Variables clash only with variables here; a function of the same name does not count.
          for (Sym* m : membersNamed(st, d->name))
            if (!isFunction(m->type)) fail(errDECL, "member `%s' already in structure", d->name.c_str());
          int a = alignOf(d->type);
          // The first variable sets the struct's alignment and later ones leave it. With int
          // aligned to 4, `int a; char b;` puts a at 0 and b at 4, and the end at 5 is rounded to
          // 8.
          if (align < 0) align = a;
          size = roundUp(size, a);
          d->address = size;
          d->flags = adrKNOWN;
          // The sum is taken in 64 bits, because adding two large int sizes could overflow before
          // the check.
          long long grown = (long long)size + sizeOf(d->type);
          if (grown > 0x7fffffff) fail(errDECL, "Size of struct `%s' exceeds the 32-bit range", st->name.c_str());
          size = (int)grown;
          addMember(st, d);
        } else {
          if (!first) fail(errDECL, "function can be declared one at a time!");
          Sym* existing = nullptr;
          for (Sym* m : membersNamed(st, d->name))
            if (sameSignature(m->type, d->type)) existing = m;
          if (existing) fail(errDECL, "member `%s' already in structure", d->name.c_str());
          if (imported) {
            d->flags = kIND | adrPOINTER;
            d->v.i = dispatcher;
            if (haveName) d->importName = importName;
            d->address = -1;
          } else {
            d->flags = kCODE | adrKNOWN;
            d->address = -1;
          }
          addMember(st, d);
          // This replaces the address and flags set just above with those of the script slot, so
          // it has to follow them.
          if (!imported && (st->flags & adrSCRIPT)) addScriptStructFunction(st, d);
          defineParameters(d, st, false);
          if (is("{")) {
            if (imported) fail(errDECL, "What? You want to define function `%s'? It's already imported!", d->name.c_str());
            // The body is compiled at once, so the struct is given a provisional layout and marked
            // complete. The function sees the members declared above it, and the size they have
            // reached.
            st->structSize = roundUp(size, align);
            st->structAlign = align < 0 ? 0 : align;
            st->complete = true;
            readFunctionBody(d, -1, st);
            C->cls = st;
            // A function with a body ends without ";" or ",", so the member loop goes on with the
            // lexeme that follows it.
            break;
          }
        }
      }
      first = false;
      if (is(",")) {
        nextRequired();
        d = readNextDeclarator(d);
        continue;
      }
      if (is(";")) {
        next();
        break;
      }
      fail(errSYNTAX, "Parse error at %s", C->src.lex.c_str());
    }
  }
  // A struct with no variables ends with alignment 0 and size 0.
  if (align < 0) align = 0;
  st->structAlign = align;
  st->structSize = roundUp(size, align);
  st->complete = true;
  // A struct may be declared inside another type or a function, so the enclosing class and `this`
  // come back before reading goes on.
  C->cls = savedCls;
  C->thisSym = savedThis;
  next();
  return st;
}

}  // namespace scc
