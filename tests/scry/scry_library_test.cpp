// The library's shared parts: registries, dictionaries, tracked memory,
// buffers, the error state and options, the headers and the stdlib natives.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/scry/scry_fixture.h"

namespace {

// The two functions serve as distinct addresses to register and are not called, so what they
// return does not matter to the test.
int first_bug() { return 1; }
int second_bug() { return 2; }

TEST_F(ScryTest, RegisteringANameTwiceKeepsOneNode) {
  scRegister_External("Bug", reinterpret_cast<void *>(first_bug));
  // The second registration goes through the other entry point but finds the same name, so it must
  // overwrite the address in the existing node instead of adding a node.
  scRegister_External_Arg("Bug", reinterpret_cast<void *>(second_bug));
  int count = 0;
  // Counting needs a walk of the whole list, because scdictFind stops at the first match and would
  // hide a duplicate behind it.
  for (scSymbol *s = scdictFirst(scExternals); s; s = s->next)
    if (!strcmp(s->name, "Bug")) count++;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(scdictFind(scdictFirst(scExternals), "Bug")->address, reinterpret_cast<intptr_t>(second_bug));
}

TEST_F(ScryTest, HeadersRegisteredAtInitialisation) {
  scSymbol *instances = scdictFind(scdictFirst(scHeaders), "Instances");
  ASSERT_TRUE(instances);
  // For a header symbol the address field holds a pointer to the header's text, not to a function.
  const char *text = reinterpret_cast<const char *>(instances->address);
  EXPECT_NE(strstr(text, "#ifndef Scry_Internal_Instances"), nullptr);
  EXPECT_NE(strstr(text, "import int scGet_Forked_Status(int);"), nullptr);
  scSymbol *stdlib = scdictFind(scdictFirst(scHeaders), "stdlib");
  ASSERT_TRUE(stdlib);
  EXPECT_NE(strstr(reinterpret_cast<const char *>(stdlib->address), "c_import(string_SZ) string(char *x);"), nullptr);
  // A header that was not registered at start is simply absent, and the lookup gives null.
  EXPECT_EQ(scdictFind(scdictFirst(scHeaders), "Kernel"), nullptr);
  for (const char *n : {"string.operator()", "vector.length", "scKill_Forked", "scGet_Actual_Priority"})
    EXPECT_TRUE(scdictFind(scdictFirst(scExternals), n)) << n;
  EXPECT_EQ(scdictFind(scdictFirst(scExternals), "hashInt.add"), nullptr);
}

// The callback receives nothing but the symbol, so the count lives outside it and has to be zeroed
// before each use.
int popped;
// The callback takes over the symbol it is handed and frees it, so a popped symbol must not be
// touched afterwards.
void count_pop(scSymbol *s) {
  popped++;
  scsymFree(s);
}

TEST_F(ScryTest, Dictionaries) {
  scDictionary *d = scdictNew();
  scSymbol *a = scdictAdd(d, "a", 1, 0, nullptr);
  scdictAdd(d, "b", 2, 0, nullptr);
  // This symbol is built by hand so that a second "a" can go to the tail through scdictAppend. Its
  // remaining fields rely on scmemAlloc returning zeroed memory.
  scSymbol *late = static_cast<scSymbol *>(scmemAlloc(sizeof(scSymbol)));
  late->name = scmemStrdup("a");
  scdictAppend(d, late);
  EXPECT_EQ(scdictFind(scdictFirst(d), "a"), a);  // the first match wins
  EXPECT_EQ(scdictFind(scdictFirst(d), "A"), nullptr);
  // Removal unlinks the symbol and hands it back without freeing it, which is why the same node
  // can be pushed again below.
  EXPECT_EQ(scdictRemove(d, "a"), a);
  EXPECT_EQ(scdictFind(scdictFirst(d), "a"), late);
  scdictPush(d, a);
  EXPECT_EQ(scdictFirst(d), a);
  popped = 0;
  // The list is now a, b, late. Popping stops in front of late, so a and b go through the
  // callback, which gives the count of 2, and late stays as the head.
  scdictPopUntil(d, late, count_pop);
  EXPECT_EQ(popped, 2);
  EXPECT_EQ(scdictFirst(d), late);
  scdictFree(d);
}

// A function symbol refers to its parameters through text: the params string lists their addresses
// in hex, with a default value's address after an equals sign. Freeing the function has to parse
// that text to reach the blocks.
TEST_F(ScryTest, SymbolFreeWalksItsParameterText) {
  scSymbol *f = static_cast<scSymbol *>(scmemAlloc(sizeof(scSymbol)));
  f->name = scmemStrdup("f");
  scSymbol *p1 = static_cast<scSymbol *>(scmemAlloc(sizeof(scSymbol)));
  p1->name = scmemStrdup("x");
  scSymbol *p2 = static_cast<scSymbol *>(scmemAlloc(sizeof(scSymbol)));
  p2->name = scmemStrdup("y");
  void *def = scmemAlloc(8);
  char text[128];
  // Builds a list with a leading star, a plain parameter, one with a default, and a closing
  // ellipsis, so the walk has to step over the marks that are not addresses. The addresses must be
  // printed in hex.
  snprintf(text, sizeof text, "*(%lx,%lx=%lx,...)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p1)),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p2)),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(def)));
  f->params = scmemStrdup(text);
  scsymFree(f);  // ASan reports whatever is left behind
  // This symbol has no name, and its list holds letters that are not hex digits. The free must
  // report the bad text as error 255 instead of following it as an address.
  scSymbol *bad = static_cast<scSymbol *>(scmemAlloc(sizeof(scSymbol)));
  bad->params = scmemStrdup("(zz)");
  scsymFree(bad);
  EXPECT_EQ(scError_Number, 255);
  EXPECT_STREQ(scError_Message, "Internal compiler error at function params!");
}

TEST_F(ScryTest, TrackedMemory) {
  char *a = static_cast<char *>(scmemAlloc(16));
  ASSERT_TRUE(a);
  for (int i = 0; i < 16; i++) EXPECT_EQ(a[i], 0);
  char *b = scmemStrdup("text");
  EXPECT_STREQ(b, "text");
  // Growing from 16 to 100000 bytes may move the block, so the tracking record has to follow the
  // new address for the later scmemFree to work.
  a = static_cast<char *>(scmemRealloc(a, 100000));
  ASSERT_TRUE(a);
  scmemFree(b);
  scmemUntrack(nullptr);
  // Addresses 4091 bytes apart share a hash value, as they would with a remainder by 4091, so
  // different blocks can meet in one bucket.
  EXPECT_EQ(scmemHash(a), scmemHash(a + 4091));
  scmemFree(a);
  // A compilation's sweep: forget the earlier records, free what came after.
  void *kept = malloc(8);
  scmemTrack(kept);
  // The reset drops the records without freeing the blocks. The malloc block therefore survives
  // scmemFreeAll and is released by hand at the end; had its record stayed, it would be freed
  // twice.
  scmemReset();
  // The two results are dropped on purpose, as the sweep has to find the blocks through their
  // records alone.
  scmemAlloc(32);
  scmemStrdup("gone");
  scmemFreeAll();
  free(kept);
}

TEST_F(ScryTest, BufferGrowth) {
  scBuffer b;
  scbufInit(&b, 4090);
  // Setting the length directly brings the buffer close to its limit without thousands of appends.
  b.length = 4074;
  scbufAppend(&b, 1, "y");
  // One more byte would still fit, 4075 of 4090, yet the capacity goes up by 768 to 4858. The
  // buffer grows before it is full, so the room left near the end is kept as a margin.
  EXPECT_EQ(b.capacity, 4858);
  EXPECT_EQ(b.length, 4075);
  scbufAlign(&b);
  EXPECT_EQ(b.length, 4076);
  scbufAppendInt(&b, 0x01020304);
  // The integer starts at the aligned offset 4076 with its low byte first, so the byte there is 4.
  EXPECT_EQ(b.data[4076], 4);
  scbufAppendString(&b, "ab");
  // The integer ends at 4080, and "ab" adds three bytes with its terminator, giving 4083.
  EXPECT_EQ(b.length, 4083);
  // Dropping more than the buffer holds stops at zero instead of making the length negative.
  scbufDrop(&b, 10000);
  EXPECT_EQ(b.length, 0);
  scbufFree(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0);
}

TEST_F(ScryTest, RuntimeReportFraming) {
  scerrRuntime("first %d", 1);
  EXPECT_EQ(scError_Number, 101);
  // The gap before the colon is where the place of the error goes. No instance is running here, so
  // it stays empty.
  EXPECT_STREQ(scError_Message, "Runtime error  in :first 1");
  // While an error is pending, a further report is joined to the message with a comma and a line
  // break, so the first cause stays in front.
  scerrRuntime("second");
  EXPECT_STREQ(scError_Message, "Runtime error  in :first 1,\nRuntime error  in :second");
  // A nonzero number set earlier is kept by a later report. Setting the number to 0 is what makes
  // the next report start a new message.
  scError_Number = 102;
  scerrRuntime("third");
  EXPECT_EQ(scError_Number, 102);
  scError_Number = 0;
  scerrRuntime("fresh");
  EXPECT_STREQ(scError_Message, "Runtime error  in :fresh");
  // Long reports stay inside the buffer.
  std::string big(3000, 'z');
  for (int i = 0; i < 3; i++) scerrRuntime("%s", big.c_str());
  EXPECT_LT(strlen(scError_Message), sizeof scError_Message);
}

// scerrCompilePlace takes a va_list, so this wrapper turns ordinary arguments into one. It fixes
// the file name and line number that the expected texts contain.
void compile_place(const char *line, const char *format, ...) {
  va_list values;
  va_start(values, format);
  scerrCompilePlace("test.sc", 7, line, 1, format, values);
  va_end(values);
}

TEST_F(ScryTest, CompileReportFraming) {
  compile_place("int x = ;", scError_Formats[0], "`;'");
  EXPECT_EQ(scError_Number, 1);
  EXPECT_STREQ(scError_Message, "test.sc(  7) Error :Parse error at `;'");
  EXPECT_STREQ(scError_Line, "int x = ;");
  // The message grows with a second report, but the source line is replaced. A null line becomes a
  // fixed placeholder.
  compile_place(nullptr, "again");
  EXPECT_STREQ(scError_Message, "test.sc(  7) Error :Parse error at `;',\ntest.sc(  7) Error :again");
  EXPECT_STREQ(scError_Line, "<unknown line>");
  std::string long_line(600, 'q');
  compile_place(long_line.c_str(), "x");
  // A source line of 600 characters is cut to 255, which leaves room for the terminator in 256
  // bytes.
  EXPECT_EQ(strlen(scError_Line), 255u);
}

void progress(int) {}

TEST_F(ScryTest, Options) {
  EXPECT_EQ(scGet_Option(0), 94);
  EXPECT_EQ(scGet_Option(1), 1);
  EXPECT_EQ(scGet_Option(3), 0);
  // The return value tells whether the option was accepted: 0 here means that option 0 can be read
  // but not set.
  EXPECT_EQ(scSet_Option(0, 5), 0);
  EXPECT_EQ(scSet_Option(1100, 5), 1);
  // The 5 stored above reads back as 1, so this option keeps a flag and not the number given.
  EXPECT_EQ(scGet_Option(1100), 1);
  EXPECT_EQ(scSet_Option(1100, 0), 1);
  EXPECT_EQ(scGet_Option(1100), 0);
  EXPECT_EQ(scGet_Option(1101), 4000);
  EXPECT_EQ(scSet_Option(1101, 8000), 1);
  EXPECT_EQ(scOption_Stack_Size(), 8000);
  // Puts back the 4000 that this test expects to find at its start.
  scSet_Option(1101, 4000);
  EXPECT_EQ(scSet_Option(1001, 1), 1);
  EXPECT_EQ(scSet_Option(1002, 1), 1);
  EXPECT_EQ(scSet_Option(1003), 1);
  EXPECT_EQ(scSet_Option(1005, progress), 1);
  EXPECT_EQ(scOption_Progress, progress);
  scSet_Option(1005, static_cast<void (*)(int)>(nullptr));
  // An unknown option reads as 0, the same as a flag that is off. Only the result of scSet_Option
  // tells the two apart.
  EXPECT_EQ(scGet_Option(4242), 0);
  EXPECT_EQ(scSet_Option(4242, 1), 0);
}

// ---------------------------------------------------------------- stdlib natives

struct Str {
  // Null stands for a string without text. The natives treat it as empty, with length 0.
  char *cstr;
};
struct Vec {
  double x, y, z;
};

// A missing name fails the test with EXPECT and not ASSERT, because the ASSERT macros return
// without a value and cannot be used in a function that returns one.
void *native(const char *name) {
  scSymbol *s = scdictFind(scdictFirst(scExternals), name);
  EXPECT_TRUE(s) << name;
  return s ? reinterpret_cast<void *>(s->address) : nullptr;
}

// Arguments are laid out as consecutive four-byte slots, and the dispatcher is told their size in
// bytes. Two arguments therefore give 8.
int call(const char *name, std::vector<int> args) {
  return scdispCallInt(native(name), args.data(), static_cast<int>(args.size() * 4));
}
// A pointer has to fit one four-byte slot, so this keeps the full address only where pointers are
// 32 bits wide.
int ptr(const void *p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// Methods take the object's address as their first argument, so the constructor fills a local Str
// in place. Str has no destructor in C++, so whoever calls this must pass the result to drop.
Str make(const char *t) {
  Str s{nullptr};
  call("string.string_SZ", {ptr(&s), ptr(t)});
  return s;
}
void drop(Str &s) { call("string.~string", {ptr(&s)}); }

TEST_F(ScryTest, StringNatives) {
  Str hello = make("hello"), none{nullptr}, one = make("a"), result{nullptr};
  EXPECT_EQ(call("string.length", {ptr(&hello)}), 5);
  EXPECT_EQ(call("string.length", {ptr(&none)}), 0);
  EXPECT_EQ(call("string.cmp", {ptr(&none), ptr(&none)}), 0);
  EXPECT_NE(call("string.cmp", {ptr(&none), ptr(&one)}), 0);
  EXPECT_EQ(call("string.operator==", {ptr(&none), ptr(&none)}), 1);
  EXPECT_EQ(call("string.operator!=", {ptr(&none), ptr(&one)}), 1);
  EXPECT_EQ(call("string.operator<", {ptr(&one), ptr(&hello)}), 1);
  EXPECT_EQ(call("string.operator==(char*)", {ptr(&hello), ptr("hello")}), 1);
  EXPECT_EQ(call("string.operator==(char*)", {ptr(&none), ptr("")}), 1);

  // Covers how a range is clamped on "hello": 2,10 is cut at the end to "llo", and start -3
  // becomes 0 while the length stays 2, giving "he". A start past the end or a negative length
  // gives empty text.
  struct Sub {
    int start, len;
    const char *text;
  } subs[] = {{2, 10, "llo"}, {9, 1, ""}, {-3, 2, "he"}, {1, -5, ""}, {0, 5, "hello"}};
  for (const Sub &s : subs) {
    // A native that returns a string takes the address for the result as a first argument, ahead
    // of the object, and returns that same address.
    EXPECT_EQ(call("string.sub", {ptr(&result), ptr(&hello), s.start, s.len}), ptr(&result));
    // Even an empty result owns real text, not a null pointer.
    ASSERT_TRUE(result.cstr);
    EXPECT_STREQ(result.cstr, s.text) << s.start << "," << s.len;
    drop(result);
  }
  call("string.operator()", {ptr(&result), ptr(&none), 0, 3});
  EXPECT_STREQ(result.cstr, "");
  drop(result);

  struct Del {
    int start, len;
    // Deletion clamps the same way: start -2 with length 1 removes the "h", while a start past the
    // end or a negative length leaves the text as it was.
    const char *text;
  } dels[] = {{1, 2, "hlo"}, {3, 9, "hel"}, {9, 1, "hello"}, {-2, 1, "ello"}, {1, -4, "hello"}};
  for (const Del &d : dels) {
    Str s = make("hello");
    call("string.del", {ptr(&s), d.start, d.len});
    EXPECT_STREQ(s.cstr, d.text) << d.start << "," << d.len;
    drop(s);
  }
  Str hi = make("hi"), bang = make("!");
  // A position beyond the end appends. Inserting a string without text changes nothing, and
  // inserting into one creates its text.
  call("string.insert", {ptr(&hi), 99, ptr(&bang)});
  EXPECT_STREQ(hi.cstr, "hi!");
  call("string.insert", {ptr(&hi), -4, ptr(&none)});
  EXPECT_STREQ(hi.cstr, "hi!");
  call("string.insert", {ptr(&none), 0, ptr(&bang)});
  EXPECT_STREQ(none.cstr, "!");
  // The string is used again below as one without text and dropped a second time at the end, so
  // this relies on the destructor clearing the pointer.
  drop(none);

  Str l = make("l"), L = make("L"), empty = make("");
  Str g = make("hello"), o = make("hello");
  // The last argument chooses between replacing all matches and just the first, and the result is
  // the number replaced. An empty search text matches nothing.
  EXPECT_EQ(call("string.replace", {ptr(&g), ptr(&l), ptr(&L), 1}), 2);
  EXPECT_STREQ(g.cstr, "heLLo");
  EXPECT_EQ(call("string.replace", {ptr(&o), ptr(&l), ptr(&L), 0}), 1);
  EXPECT_STREQ(o.cstr, "heLlo");
  EXPECT_EQ(call("string.replace", {ptr(&o), ptr(&empty), ptr(&L), 1}), 0);
  EXPECT_STREQ(o.cstr, "heLlo");
  EXPECT_EQ(call("string.replace", {ptr(&none), ptr(&l), ptr(&L), 1}), 0);
  Str ll = make("ll"), lll = make("lll");
  EXPECT_EQ(call("string.replace", {ptr(&g), ptr(&L), ptr(&lll), 1}), 2);  // the inserted text is not searched again
  EXPECT_STREQ(g.cstr, "hellllllo");

  EXPECT_EQ(call("string.find", {ptr(&hello), ptr(&ll)}), 2);
  EXPECT_EQ(call("string.find", {ptr(&hello), ptr(&L)}), -1);
  Str hex = make("0x1F"), oct = make("010");
  // The number's prefix picks the base: 0x1F is read as hex and gives 31, and a leading zero makes
  // 010 octal, which is 8.
  EXPECT_EQ(call("string.toInt", {ptr(&hex)}), 31);
  EXPECT_EQ(call("string.operator(int)", {ptr(&oct)}), 8);
  EXPECT_EQ(call("string.toInt", {ptr(&none)}), 0);
  // Indexing returns the address of the character, not its value. Past the end, or on a string
  // without text, it still gives a readable zero character.
  char *at = reinterpret_cast<char *>(call("string.operator[]", {ptr(&hello), 1}));
  EXPECT_EQ(*at, 'e');
  at = reinterpret_cast<char *>(call("string.operator[]", {ptr(&hello), 99}));
  EXPECT_EQ(*at, 0);
  at = reinterpret_cast<char *>(call("string.operator[]", {ptr(&none), 3}));
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, 0);

  Str n{nullptr};
  call("string.string_I", {ptr(&n), -42});
  EXPECT_STREQ(n.cstr, "-42");
  call("string.operator=(int)", {ptr(&n), 7});
  EXPECT_STREQ(n.cstr, "7");
  call("string.operator+=", {ptr(&n), ptr(&bang)});
  call("string.operator+=(char*)", {ptr(&n), ptr("?")});
  call("string.operator+=(char*)", {ptr(&n), 0});
  EXPECT_STREQ(n.cstr, "7!?");
  call("string.operator=", {ptr(&n), ptr(&n)});  // self-assignment keeps the text
  EXPECT_STREQ(n.cstr, "7!?");
  call("string.operator+", {ptr(&result), ptr(&n), ptr(&hello)});
  EXPECT_STREQ(result.cstr, "7!?hello");
  drop(result);
  call("string.operator+(char*)", {ptr(&result), ptr(&none), 0});
  EXPECT_STREQ(result.cstr, "");
  drop(result);
  Str copy{nullptr};
  call("string.stringCC", {ptr(&copy), ptr(&hello)});
  EXPECT_STREQ(copy.cstr, "hello");
  EXPECT_NE(copy.cstr, hello.cstr);
  // Assigning a null char pointer releases the copied text, so the plain constructor called next
  // has nothing to lose when it sets the pointer to null.
  call("string.operator=(char*)", {ptr(&copy), 0});
  EXPECT_EQ(copy.cstr, nullptr);
  call("string.string", {ptr(&copy)});
  EXPECT_EQ(copy.cstr, nullptr);
  for (Str *s : {&hello, &one, &hi, &bang, &l, &L, &empty, &g, &o, &ll, &lll, &hex, &oct, &n, &none}) drop(*s);
}

TEST_F(ScryTest, VectorNatives) {
  Vec a{}, b{}, r{};
  double x[2] = {1, 0};
  int args[7];
  args[0] = ptr(&a);
  // The call needs 28 bytes: one slot for the object and two for each of three doubles. memcpy is
  // used because the doubles start at odd slots, where an int array need not be aligned for them.
  memcpy(&args[1], &x[0], 8);
  memcpy(&args[3], &x[1], 8);
  memcpy(&args[5], &x[1], 8);
  scdispCallInt(native("vector.vector"), args, 28);
  EXPECT_EQ(a.x, 1);
  b = {0, 1, 0};
  // The star is the cross product: x axis times y axis gives the z axis.
  call("vector.operator*", {ptr(&r), ptr(&a), ptr(&b)});
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.z, 1);
  call("vector.operator+", {ptr(&r), ptr(&a), ptr(&b)});
  EXPECT_EQ(r.x + r.y, 2);
  // The comparison goes by component, not by length. With a = 1,0,0 and r = 1,1,0 the x values are
  // equal, so <= holds and < fails although r is longer.
  EXPECT_EQ(call("vector.operator<=", {ptr(&a), ptr(&r)}), 1);
  EXPECT_EQ(call("vector.operator<", {ptr(&a), ptr(&r)}), 0);
  EXPECT_EQ(call("vector.operator==", {ptr(&a), ptr(&a)}), 1);
  EXPECT_EQ(call("vector.operator!=", {ptr(&a), ptr(&b)}), 1);
  call("vector.operator-=", {ptr(&r), ptr(&b)});
  EXPECT_EQ(call("vector.operator==", {ptr(&r), ptr(&a)}), 1);
  Vec v{3, 0, 4};
  int self = ptr(&v);
  // The length comes back as a double, so it needs the dispatcher for floating-point results. The
  // vector 3,0,4 gives 5, and normalizing it makes z 4/5.
  EXPECT_EQ(scdispCallDouble(native("vector.length"), &self, 4), 5.0);
  call("vector.normalize", {ptr(&v)});
  EXPECT_DOUBLE_EQ(v.z, 0.8);
  Vec zero{};
  // A zero vector has no direction and stays zero, so no division by its length may happen.
  call("vector.normalize", {ptr(&zero)});
  EXPECT_EQ(zero.x, 0);
  call("vector.vectorVOID", {ptr(&v)});
  EXPECT_EQ(v.x + v.y + v.z, 0);
  call("vector.vectorCC", {ptr(&v), ptr(&b)});
  EXPECT_EQ(v.y, 1);
}

}  // namespace
