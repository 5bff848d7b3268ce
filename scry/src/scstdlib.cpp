// The library's natives: the fork controls of the "Instances" header and the
// `string` and `vector` classes of the "stdlib" header, with the header texts
// that the preprocessor includes by bare name. Natives receive the object's
// address first; a by-value `string` or `vector` result is written to the
// object whose address comes before that, and that address is returned.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scry/src/scinternal.h"
#include "scry/src/scnatives.h"

// The fork controls look up the running instance's forks and act on them with its priority raised
// for the duration. The string natives keep one heap buffer per object, read it through helpers
// that accept missing text, and replace it through a single function that frees the old buffer
// after the new one is built. The vector natives work on plain doubles and own nothing. Scripts
// see these functions through the header texts, whose declarations are tied by name to the
// addresses that the two register functions hand over, so a change to a name, parameter list or
// field layout has to be made on both sides.
const char scheader_Instances[] =
    "#ifndef Scry_Internal_Instances\n"
    "#define Scry_Internal_Instances\n"
    "#define scstatus_FREE 0\n"
    "#define scstatus_RUNNING 1\n"
    "#define scstatus_PAUSED 2\n"
    "import void scKill_My_Forked_Instances();\n"
    "import void scKill_Forked(int);\n"
    "import int scGet_Forked_Status(int);\n"
    "import int scGet_Actual_Priority();\n"
    "#endif\n";

// A name in parentheses after c_import is the one looked up in the registration table, which keeps
// overloads apart: `c_import(operator=(int))` binds to "string.operator=(int)", while a plain
// `c_import int length()` binds to "string.length". The fields declared here must match the C++
// structs in order and type, because the natives work directly on the script's objects.
const char scheader_StdLib[] =
    "#ifndef Scry_Internal_StdLib\n"
    "#define Scry_Internal_StdLib\n"
    "#include Instances\n"
    "class string {\n"
    " char *cstr;\n"
    " c_import(string) string();\n"
    " c_import(string_SZ) string(char *x);\n"
    " c_import(string_I) string(int x);\n"
    " c_import(stringCC) string(string& f);\n"
    " c_import ~string();\n"
    " c_import int length();\n"
    " c_import(operator=(int)) string& operator=(int x);\n"
    " c_import string& operator=(string& s);\n"
    " c_import(operator=(char*)) string& operator=(char *s);\n"
    " c_import string operator+(string& x);\n"
    " c_import(operator+(char*)) string operator+(char *s);\n"
    " c_import string sub(int start,int len);\n"
    " c_import string operator()(int start,int len);\n"
    " c_import int cmp(string& x);\n"
    " c_import bool operator==(string& x);\n"
    " c_import bool operator!=(string& x);\n"
    " c_import(operator==(char*)) bool operator==(char *x);\n"
    " c_import bool operator>(string& x);\n"
    " c_import bool operator<(string& x);\n"
    " c_import bool operator>=(string& x);\n"
    " c_import bool operator<=(string& x);\n"
    " c_import void operator+=(string& x);\n"
    " c_import(operator+=(char*)) void operator+=(char* x);\n"
    " c_import void del(int start,int len);\n"
    " c_import void insert(int start,string& x);\n"
    " c_import int find(string& x);\n"
    " c_import int replace(string& what,string& with,bool global=false);\n"
    " c_import int toInt();\n"
    " c_import int operator(int)();\n"
    " c_import char& operator[](int idx);\n"
    " c_import void reconstruct();\n"
    "};\n"
    "class hashInt {\n"
    " void *table;\n"
    " c_import hashInt();\n"
    " c_import ~hashInt();\n"
    " c_import int& operator[](int key);\n"
    " c_import void add(int key,int value);\n"
    " c_import bool exists(int key);\n"
    " c_import void remove(int key);\n"
    " c_import int get(int key);\n"
    " c_import bool empty();\n"
    " c_import int first();\n"
    " c_import int next();\n"
    "};\n"
    "class hashStr {\n"
    " void *table;\n"
    " c_import hashStr();\n"
    " c_import ~hashStr();\n"
    " c_import int& operator[](char *key);\n"
    " c_import void add(char *key,int value);\n"
    " c_import bool exists(char *key);\n"
    " c_import void remove(char *key);\n"
    " c_import int get(char *key);\n"
    " c_import bool empty();\n"
    " c_import char *first();\n"
    " c_import char *next();\n"
    "};\n"
    "struct vector {\n"
    " double x,y,z;\n"
    " c_import(vectorVOID) vector();\n"
    " c_import vector(double,double,double);\n"
    " c_import(vectorCC) vector(vector& v);\n"
    " c_import vector& operator=(vector& v);\n"
    " c_import vector operator+(vector& v);\n"
    " c_import vector operator-(vector& v);\n"
    " c_import vector operator*(vector& v);\n"
    " c_import void operator+=(vector& v);\n"
    " c_import void operator-=(vector& v);\n"
    " c_import void operator*=(vector& v);\n"
    " c_import bool operator==(vector& v);\n"
    " c_import bool operator!=(vector& v);\n"
    " c_import bool operator<(vector& v);\n"
    " c_import bool operator>(vector& v);\n"
    " c_import bool operator<=(vector& v);\n"
    " c_import bool operator>=(vector& v);\n"
    " c_import void normalize();\n"
    " c_import double length();\n"
    "};\n"
    "#endif\n";

// Scripts see instances and scripts as untyped pointers, so these calls can pass them around
// without knowing their layout. Including Instances brings in the status constants as well.
const char scheader_Kernel[] =
    "#ifndef Scry_Internal_Kernel\n"
    "#define Scry_Internal_Kernel\n"
    "#include Instances\n"
    "#define scrights_KERNEL 256\n"
    "#define scrights_USER 0\n"
    "#define scrights_TOP 2147483647\n"
    "typedef void scInstance;\n"
    "typedef void *scScript;\n"
    "import scInstance* scCreate_Instance(scScript script,char *text,...);\n"
    "import scInstance* scFork_Instance(scInstance *inst);\n"
    "import void scFree_Instance(scInstance *inst);\n"
    "import scScript scCompile_File(char *filename);\n"
    "import scScript scCompile_Text(char *text);\n"
    "import scScript scLoad_Script(char *filename);\n"
    "import scInstance* scGet_This();\n"
    "import scInstance* scGet_Forked(scInstance *inst,int number);\n"
    "import scInstance* scGet_Actual_Forked(int number);\n"
    "import void scPause_Instance(scInstance *inst,int flag);\n"
    "import void scKill_Instance(scInstance *inst);\n"
    "import void scKill_Forked_Instances(scInstance *inst);\n"
    "import int scGet_Script_Size(scScript script);\n"
    "import int scCall_Instance(scInstance *inst,int address,...);\n"
    "import int scVCall_Instance(scInstance *inst,int address,int argbytes,int *args);\n"
    "import int scStart_Instance(scInstance *inst,...);\n"
    "import int scGet_Symbol(scInstance *inst,char *name);\n"
    "import int scLaunch_Instance(scInstance *inst,int speed,int address,...);\n"
    "import void scSet_Priority(scInstance *inst,int priority_level);\n"
    "import int scGet_Priority(scInstance *inst);\n"
    "#endif\n";

namespace {

// ---------------------------------------------------------------- Instances

// Runs `work` with the running instance's priority raised to the top.
template <typename Work>
int with_top_priority(Work work) {
  // With no instance running, self is null: the work is still called, and it has to cope with a
  // null argument.
  scInstance *self = scGet_This();
  int saved = self ? self->priority : 0;
  if (self) self->priority = scrightsTOP;
  int result = work(self);
  // The work may end the running instance itself, so the saved priority goes back only if the
  // object still exists; otherwise this would write through a dangling pointer.
  if (self && scinstIsLive(self)) self->priority = saved;
  return result;
}

// The script declares this void, so the 0 merely satisfies the wrapper, which expects an int from
// its work.
int kill_my_forked(void) {
  return with_top_priority([](scInstance *self) {
    scKill_Forked_Instances(self);
    return 0;
  });
}

int kill_forked(int number) {
  return with_top_priority([number](scInstance *self) {
    // A number without a fork, or a call with no running instance, gives null, and the request
    // then ends quietly with 0.
    scInstance *fork = self ? scGet_Forked(self, number) : nullptr;
    if (!fork) return 0;
    if (scrt(fork)->active) {
      // It is running: its run stops when this native returns to it, and
      // whoever runs it frees it.
      scinstEndFork(fork);
      fork->cpu->r[scregENTRY] = 0;
    } else {
      // An inactive fork has no run in progress that could still use it, so it can be killed and
      // freed on the spot, in that order.
      scKill_Instance(fork);
      scFree_Instance(fork);
    }
    return 0;
  });
}

int forked_status(int number) {
  return with_top_priority([number](scInstance *self) {
    scInstance *fork = self ? scGet_Forked(self, number) : nullptr;
    // An unknown or already freed fork reports scstatus_FREE, which the header text gives scripts
    // as 0, so a script can go on asking about a number after the fork is gone.
    return fork ? scGet_Instance_Status(fork) : scstatus_FREE;
  });
}

int actual_priority(void) { return scGet_Priority(scGet_This()); }

// ---------------------------------------------------------------- string

struct String {
  char *cstr;  // plain heap, owned; null for no text
};

// A null object and an object without text both read as "", which lets the callers use strlen and
// strstr without checks. The pointer is borrowed: it goes stale when the string's buffer is
// replaced, and the "" must not be written to.
const char *text_of(const String *s) { return s && s->cstr ? s->cstr : ""; }
int length_of(const String *s) { return static_cast<int>(strlen(text_of(s))); }

// Null stays null, so a string without text remains distinct from one holding "". A failed
// allocation also returns null and so looks like no text.
char *copy_text(const char *t) {
  if (!t) return nullptr;
  size_t n = strlen(t) + 1;
  char *c = static_cast<char *>(malloc(n));
  if (c) memcpy(c, t, n);
  return c;
}

// Takes ownership of t in both cases, freeing it when there is no object to hold it. The old
// buffer is released here, so callers must have finished reading from it, and t must not be that
// same buffer.
void set_text(String *s, char *t) {
  if (!s) {
    free(t);
    return;
  }
  free(s->cstr);
  s->cstr = t;
}

// Builds a new buffer from the first na bytes of a, then b, then c. The explicit length lets
// s_insert pass the head of a longer text: for "abcd" at 2 with "X", na is 2 and c points at "cd",
// giving "abXcd". Plain concatenation passes "" for c.
char *joined(const char *a, size_t na, const char *b, const char *c) {
  size_t nb = strlen(b), nc = strlen(c);
  char *t = static_cast<char *>(malloc(na + nb + nc + 1));
  if (!t) return nullptr;
  memcpy(t, a, na);
  memcpy(t + na, b, nb);
  // The extra byte carries over c's terminator, which ends the whole result.
  memcpy(t + na + nb, c, nc + 1);
  return t;
}

char *decimal(int x) {
  // The longest 32-bit value, "-2147483648", needs 11 characters and a terminator, so 16 bytes are
  // enough.
  char buf[16];
  snprintf(buf, sizeof buf, "%d", x);
  return copy_text(buf);
}

int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Natives hand addresses back to the script as an int, so this relies on addresses that fit in
// one.
int as_int(const void *p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// A constructor receives raw storage, so it overwrites cstr without freeing it. The assignment
// natives go through set_text instead, because their object already owns a buffer; swapping the
// two would free garbage or leak.
int s_construct(String *self) {
  if (self) self->cstr = nullptr;
  return as_int(self);
}
int s_construct_sz(String *self, const char *x) {
  if (self) self->cstr = copy_text(x);
  return as_int(self);
}
int s_construct_i(String *self, int x) {
  if (self) self->cstr = decimal(x);
  return as_int(self);
}
// Copies the text rather than the pointer, so two strings do not end up freeing the same buffer.
int s_construct_cc(String *self, const String *f) {
  if (self) self->cstr = copy_text(f ? f->cstr : nullptr);
  return as_int(self);
}
// Leaves cstr null after freeing it, so a second call has nothing left to free.
int s_destroy(String *self) {
  set_text(self, nullptr);
  return 0;
}
int s_length(String *self) { return length_of(self); }
int s_assign_int(String *self, int x) {
  set_text(self, decimal(x));
  return as_int(self);
}
// The copy is made before set_text frees the old buffer, which is what lets `s = s` keep its text.
int s_assign(String *self, const String *s) {
  set_text(self, copy_text(s ? s->cstr : nullptr));
  return as_int(self);
}
// As in s_assign, the copy comes first, so s may point into this string's own buffer. A null s
// leaves the string without text.
int s_assign_sz(String *self, const char *s) {
  set_text(self, copy_text(s));
  return as_int(self);
}
// The result object is fresh storage, so its old content is not freed. Adding two strings without
// text gives an owned "", not null. With no result object nothing is allocated.
int s_plus(String *result, String *self, const String *x) {
  if (result) result->cstr = joined(text_of(self), strlen(text_of(self)), text_of(x), "");
  return as_int(result);
}
int s_plus_sz(String *result, String *self, const char *s) {
  if (result) result->cstr = joined(text_of(self), strlen(text_of(self)), s ? s : "", "");
  return as_int(result);
}
// Start is clamped before len, because the room left depends on it. For "hello" with start 3 and
// len 9, l is 5, len becomes 2 and the result is "lo"; a negative len gives "".
int s_sub(String *result, String *self, int start, int len) {
  int l = length_of(self);
  start = clamp(start, 0, l);
  len = clamp(len, 0, l - start);
  if (result) result->cstr = joined(text_of(self) + start, static_cast<size_t>(len), "", "");
  return as_int(result);
}
// Two strings without text are equal. If one side alone has no text the result is 1, whichever
// side that is, so a string without text is not equal to one holding "".
int s_cmp(String *self, const String *x) {
  const char *a = self ? self->cstr : nullptr, *b = x ? x->cstr : nullptr;
  if (a && b) return strcmp(a, b);
  return a == b ? 0 : 1;
}
int s_eq(String *self, const String *x) { return s_cmp(self, x) == 0; }
int s_ne(String *self, const String *x) { return s_cmp(self, x) != 0; }
// Unlike s_cmp, this treats missing text and a null pointer as "", so a string without text equals
// "".
int s_eq_sz(String *self, const char *x) { return strcmp(text_of(self), x ? x : "") == 0; }
int s_gt(String *self, const String *x) { return s_cmp(self, x) > 0; }
int s_lt(String *self, const String *x) { return s_cmp(self, x) < 0; }
int s_ge(String *self, const String *x) { return s_cmp(self, x) >= 0; }
int s_le(String *self, const String *x) { return s_cmp(self, x) <= 0; }
int s_del(String *self, int start, int len) {
  int l = length_of(self);
  // A start beyond the end deletes nothing, while a negative one is moved to 0 with len unchanged:
  // del(-2,3) on "hello" removes "hel".
  if (!self || !self->cstr || start > l) return 0;
  start = clamp(start, 0, l);
  len = clamp(len, 0, l - start);
  // Closes the gap in place, and the buffer keeps its size. The ranges can overlap, hence memmove,
  // and the extra byte moves the terminator: for "hello" with start 1 and len 2, three bytes move
  // and "hlo" remains.
  memmove(self->cstr + start, self->cstr + start + len, static_cast<size_t>(l - start - len) + 1);
  return 0;
}
int s_insert(String *self, int start, const String *x) {
  if (!self) return 0;
  const char *own = text_of(self);
  start = clamp(start, 0, length_of(self));
  // The joined text is complete before the old buffer is freed, so x may be this same string. A
  // start past the end appends, and a string without text acts as "".
  set_text(self, joined(own, static_cast<size_t>(start), text_of(x), own + start));
  return 0;
}
// Returns a byte offset, or -1 when x does not occur. An empty or missing x is found at 0, since
// strstr matches an empty pattern at once.
int s_find(String *self, const String *x) {
  const char *t = text_of(self);
  const char *at = strstr(t, text_of(x));
  return at ? static_cast<int>(at - t) : -1;
}
int s_replace(String *self, const String *what, const String *with, int global) {
  // An empty pattern would match at every position, so it is turned away along with missing text.
  // An empty replacement is allowed and simply deletes the matches.
  if (!self || !self->cstr || !what || !what->cstr || !with || !with->cstr || !*what->cstr) return 0;
  const int wl = length_of(what), nl = length_of(with);
  int count = 0;
  // The position is kept as an offset because s_insert swaps the buffer. The search resumes behind
  // the inserted text, so a replacement containing the pattern is not replaced again: "aa" with
  // "a" to "aa" goes to "aaa" with p at 2, then "aaaa" with p at 4, and the count is 2.
  for (int p = 0; p <= length_of(self);) {
    const char *at = strstr(self->cstr + p, what->cstr);
    if (!at) break;
    int pos = static_cast<int>(at - self->cstr);
    s_del(self, pos, wl);
    s_insert(self, pos, with);
    count++;
    if (!global) return 1;
    p = pos + nl;
  }
  return count;
}
// Appending a string without text changes nothing, so missing text stays missing rather than
// turning into "". Appending a string to itself works, as the joined copy is built before the
// buffer is freed.
int s_append(String *self, const String *x) {
  if (!self || !x || !x->cstr) return 0;
  set_text(self, joined(text_of(self), strlen(text_of(self)), x->cstr, ""));
  return 0;
}
int s_append_sz(String *self, const char *x) {
  if (!self || !x) return 0;
  set_text(self, joined(text_of(self), strlen(text_of(self)), x, ""));
  return 0;
}
// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text
// that does not start with a number gives 0.
int s_to_int(String *self) { return static_cast<int>(strtol(text_of(self), nullptr, 0)); }
int s_index(String *self, int idx) {
  if (!self) return 0;
  if (!self->cstr) self->cstr = copy_text("");  // the caller may write through the address
  if (!self->cstr) return 0;
  // An index past the end yields the address of the terminator, and a negative one the first byte.
  // The address holds until the string's buffer is next replaced.
  return as_int(self->cstr + clamp(idx, 0, length_of(self)));
}
int s_reconstruct(String *) { return 0; }

// ---------------------------------------------------------------- vector

struct Vector {
  // Scripts lay out their vectors from the header's `double x,y,z`, so the order and type here
  // cannot change alone.
  double x, y, z;
};

int v_construct(Vector *self) {
  if (self) *self = {0, 0, 0};
  return as_int(self);
}
int v_construct3(Vector *self, double x, double y, double z) {
  if (self) *self = {x, y, z};
  return as_int(self);
}
// Serves as both copy constructor and assignment, which is possible because a vector owns no
// memory. memmove allows both arguments to be the same object.
int v_copy(Vector *self, const Vector *v) {
  if (self && v) memmove(self, v, sizeof *self);
  return as_int(self);
}
int v_destroy(Vector *) { return 0; }
// The cross product, which scripts reach as `*`: (1,0,0) times (0,1,0) is (0,0,1), and swapping
// the operands flips the sign.
Vector cross(const Vector &a, const Vector &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename Op>
int v_make(Vector *result, const Vector *self, const Vector *v, Op op) {
  // The operation returns a finished temporary before the store, so result may be the same object
  // as self or v. The compound operators depend on this. With a null argument the result is left
  // untouched.
  if (result && self && v) *result = op(*self, *v);
  return as_int(result);
}
int v_plus(Vector *r, Vector *s, const Vector *v) {
  return v_make(r, s, v, [](const Vector &a, const Vector &b) { return Vector{a.x + b.x, a.y + b.y, a.z + b.z}; });
}
int v_minus(Vector *r, Vector *s, const Vector *v) {
  return v_make(r, s, v, [](const Vector &a, const Vector &b) { return Vector{a.x - b.x, a.y - b.y, a.z - b.z}; });
}
int v_times(Vector *r, Vector *s, const Vector *v) { return v_make(r, s, v, cross); }
// Uses the left operand as its own result, then drops the returned address for 0, since scripts
// declare the compound operators void.
int v_add_to(Vector *s, const Vector *v) { return v_plus(s, s, v), 0; }
int v_sub_from(Vector *s, const Vector *v) { return v_minus(s, s, v), 0; }
int v_times_by(Vector *s, const Vector *v) { return v_times(s, s, v), 0; }
// The comparison has to hold for x, y and z together, so vectors are only partly ordered: (1,5,0)
// and (2,3,1) are neither less, greater nor equal. A null argument makes the comparison false.
template <typename Cmp>
int v_all(const Vector *a, const Vector *b, Cmp cmp) {
  return a && b && cmp(a->x, b->x) && cmp(a->y, b->y) && cmp(a->z, b->z);
}
int v_eq(Vector *a, const Vector *b) { return v_all(a, b, [](double p, double q) { return p == q; }); }
// The negation of v_eq, not a component-wise test: one differing component is enough, and a null
// argument also counts as different.
int v_ne(Vector *a, const Vector *b) { return !v_eq(a, b); }
int v_lt(Vector *a, const Vector *b) { return v_all(a, b, [](double p, double q) { return p < q; }); }
int v_gt(Vector *a, const Vector *b) { return v_all(a, b, [](double p, double q) { return p > q; }); }
int v_le(Vector *a, const Vector *b) { return v_all(a, b, [](double p, double q) { return p <= q; }); }
int v_ge(Vector *a, const Vector *b) { return v_all(a, b, [](double p, double q) { return p >= q; }); }
double v_length(Vector *s) { return s ? std::sqrt(s->x * s->x + s->y * s->y + s->z * s->z) : 0.0; }
int v_normalize(Vector *s) {
  double l = v_length(s);
  // A length that is infinite or not a number leaves the vector as it is too, since dividing by it
  // would lose the components.
  if (l != 0 && std::isfinite(l)) *s = {s->x / l, s->y / l, s->z / l};  // the zero vector stays
  return 0;
}

struct Native {
  const char *name;
  void *address;
};

// Erases the signature, so the compiler cannot check a native against its declaration in the
// header text; parameter lists have to be kept in step by hand.
template <typename F>
void *fn(F *f) {
  return reinterpret_cast<void *>(f);
}

}  // namespace

// The names must match the imports in the Instances header text exactly, as they are the link
// between a script's call and the function here.
void scRegister_Instances_Natives(void) {
  scRegister_External("scKill_My_Forked_Instances", fn(kill_my_forked));
  scRegister_External("scKill_Forked", fn(kill_forked));
  scRegister_External("scGet_Forked_Status", fn(forked_status));
  scRegister_External("scGet_Actual_Priority", fn(actual_priority));
}

// Makes the header text available under "stdlib" and binds the members it declares. Members with
// the same effect share a function: `sub` with `operator()`, and `toInt` with `operator(int)`.
void scRegister_StdLib(void) {
  scRegister_Header("stdlib", scheader_StdLib);
  const Native natives[] = {
      {"string.string", fn(s_construct)},
      {"string.string_SZ", fn(s_construct_sz)},
      {"string.string_I", fn(s_construct_i)},
      {"string.~string", fn(s_destroy)},
      {"string.length", fn(s_length)},
      {"string.operator=(int)", fn(s_assign_int)},
      {"string.stringCC", fn(s_construct_cc)},
      {"string.operator=", fn(s_assign)},
      {"string.operator=(char*)", fn(s_assign_sz)},
      {"string.operator+", fn(s_plus)},
      {"string.operator+(char*)", fn(s_plus_sz)},
      {"string.sub", fn(s_sub)},
      {"string.operator()", fn(s_sub)},
      {"string.cmp", fn(s_cmp)},
      {"string.operator==", fn(s_eq)},
      {"string.operator!=", fn(s_ne)},
      {"string.operator==(char*)", fn(s_eq_sz)},
      {"string.operator>", fn(s_gt)},
      {"string.operator<", fn(s_lt)},
      {"string.operator>=", fn(s_ge)},
      {"string.operator<=", fn(s_le)},
      {"string.del", fn(s_del)},
      {"string.insert", fn(s_insert)},
      {"string.find", fn(s_find)},
      {"string.replace", fn(s_replace)},
      {"string.operator+=", fn(s_append)},
      {"string.operator+=(char*)", fn(s_append_sz)},
      {"string.toInt", fn(s_to_int)},
      {"string.operator(int)", fn(s_to_int)},
      {"string.operator[]", fn(s_index)},
      {"string.reconstruct", fn(s_reconstruct)},
      {"vector.vectorVOID", fn(v_construct)},
      {"vector.vector", fn(v_construct3)},
      {"vector.vectorCC", fn(v_copy)},
      {"vector.~vector", fn(v_destroy)},
      {"vector.operator=", fn(v_copy)},
      {"vector.operator+", fn(v_plus)},
      {"vector.operator-", fn(v_minus)},
      {"vector.operator*", fn(v_times)},
      {"vector.operator+=", fn(v_add_to)},
      {"vector.operator-=", fn(v_sub_from)},
      {"vector.operator*=", fn(v_times_by)},
      {"vector.operator==", fn(v_eq)},
      {"vector.operator!=", fn(v_ne)},
      {"vector.operator<", fn(v_lt)},
      {"vector.operator>", fn(v_gt)},
      {"vector.operator<=", fn(v_le)},
      {"vector.operator>=", fn(v_ge)},
      {"vector.normalize", fn(v_normalize)},
      {"vector.length", fn(v_length)},
  };
  // Stops the build when a row is added or lost without changing the count, a reminder to compare
  // the table with the header text.
  static_assert(sizeof natives / sizeof natives[0] == 50);
  for (const Native &n : natives) scRegister_External(n.name, n.address);
}
