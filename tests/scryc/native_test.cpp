// Imports of natives and engine variables registered by the test host.
#include "tests/scryc/scryc_fixture.h"

namespace {

int host_value = 0;
int seen_args[4];
double last_double = 0;

extern "C" int twice(int x) { return 2 * x; }
extern "C" int add3(int a, int b, int c) {
  seen_args[0] = a;
  seen_args[1] = b;
  seen_args[2] = c;
  return a + b + c;
}
extern "C" double half(double d) { return d / 2; }
extern "C" void note(int x) { seen_args[3] = x; }
extern "C" int text_length(const char *s) { return (int)strlen(s); }
extern "C" void keep_double(double d) { last_double = d; }

class NativeTest : public ScrycTest {
 protected:
  void SetUp() override {
    ScrycTest::SetUp();
    scvcpuCheck_Addresses = 0;  // engine variables live outside the instance
    scRegister_External("twice", reinterpret_cast<void *>(twice));
    scRegister_External("add3", reinterpret_cast<void *>(add3));
    scRegister_External("half", reinterpret_cast<void *>(half));
    scRegister_External("note", reinterpret_cast<void *>(note));
    scRegister_External("text_length", reinterpret_cast<void *>(text_length));
    scRegister_External("keep_double", reinterpret_cast<void *>(keep_double));
    scRegister_External("host_value", &host_value);
  }
};

TEST_F(NativeTest, NativesAndEngineVariables) {
  host_value = 17;
  Compiled c(R"(
import int twice(int);
import int add3(int, int, int);
import double half(double);
import void note(int);
import(strlen_alias) int measure(char *);
import int host_value;
import void keep_double(double);
int main() {
  note(5);
  keep_double(2.5);
  host_value = host_value + 1;
  return twice(21) + add3(1, 2, 3) * 100 + (int)half(9.0) * 10000 + measure("abc") * 1000000;
}
export main;)", false);
  // "strlen_alias" is not registered: creation fails with an unresolved reference
  ASSERT_TRUE(c.ok) << c.r.message;
  EXPECT_EQ(scCreate_Instance(c.r.image.data(), ""), nullptr);
  EXPECT_NE(std::string(scError_Message).find("Unresolved reference to `strlen_alias'"), std::string::npos);

  scRegister_External("strlen_alias", reinterpret_cast<void *>(text_length));
  Compiled d(c.r.preprocessed);
  ASSERT_TRUE(d.ok) << d.r.message;
  EXPECT_EQ(d.call("main"), 42 + 600 + 40000 + 3000000);
  EXPECT_EQ(seen_args[0], 1);
  EXPECT_EQ(seen_args[1], 2);
  EXPECT_EQ(seen_args[2], 3);
  EXPECT_EQ(seen_args[3], 5);
  EXPECT_EQ(last_double, 2.5);
  EXPECT_EQ(host_value, 18);
}

TEST_F(NativeTest, CallexDescriptorCarriesResultKindAndDispatcher) {
  Compiled c(R"(
import double half(double);
import(1) int twice(int);
c_import void note(int);
int main() { half(1.0); twice(2); note(3); return 0; }
export main;)", false);
  ASSERT_TRUE(c.ok) << c.r.message;
  // find the CALLEX instructions in the code and read their descriptors
  int code = c.word(schdrCODE), len = c.word(schdrCODE_LEN);
  std::vector<uint32_t> descriptors;
  for (int at = code; at + 12 <= code + len; at += 4) {
    uint32_t w = (uint32_t)c.word(at);
    if ((w & scv2OPCODE_MASK) == scopCALLEX && (w & (scv2REG1 | scv2REG2 | scv2MEM1 | scv2MEM2)) == 0)
      descriptors.push_back((uint32_t)c.word(at + 8));
  }
  ASSERT_EQ(descriptors.size(), 3u);
  EXPECT_EQ(descriptors[0], 8u | scdescDOUBLE);
  EXPECT_EQ(descriptors[1], 4u | (1u << scdescDISPATCHER_SHIFT));
  EXPECT_EQ(descriptors[2], 4u | scdescDISCARD | (1u << scdescDISPATCHER_SHIFT));
}

TEST_F(NativeTest, GlobalCopiedFromEngineVariable) {
  host_value = 99;
  Compiled c("import int host_value; int copy = host_value; int main() { return copy; } export main;");
  ASSERT_TRUE(c.ok) << c.r.message;
  EXPECT_EQ(c.call("main"), 99);
}

TEST_F(NativeTest, TooManyArgumentWordsForTheBridge) {
  Compiled c("import int many(int,int,int,int,int,int,int,int,int,int,int,int,int);"
             "int main() { return many(1,2,3,4,5,6,7,8,9,10,11,12,13); }", false);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.r.errClass, 4);
  EXPECT_NE(c.r.message.find("at most 12"), std::string::npos) << c.r.message;
}

}  // namespace

namespace {

// The library's own classes of the "stdlib" header: imported constructors,
// destructors, members and operators, struct results by value.
TEST_F(NativeTest, StdlibStringAndVector) {
  const std::pair<const char *, int> programs[] = {
      {"int main() { string s(\"hello\"); return s.length(); }", 5},
      {"int main() { string a(\"ab\"); string b(\"cd\"); string c = a + b; string d = c.sub(1, 2);"
       " return c.length() * 10 + (d == \"bc\") + (a < b) * 100; }", 141},
      {"int main() { string s; s = \"x\"; s += \"yz\"; return s.length() * 10 + s[1]; }", 30 + 'y'},
      {"int main() { string s(\"0x1F\"); string t(42); return s.toInt() + t.length() * 100; }", 231},
      {"int len(string s) { return s.length(); } int main() { string a(\"ab\"); a += \"c\"; return len(\"abcd\") * 10 + len(a); }",
       43},
      {"int main() { vector a(1.0, 0.0, 0.0); vector b(0.0, 1.0, 0.0); vector c = a * b;"
       " return (int)(c.z * 10 + c.length()); }", 11},
  };
  for (const auto &[body, expected] : programs) {
    std::string source = std::string("#include stdlib\n") + body + "\nexport main;";
    Compiled c(source);
    ASSERT_TRUE(c.ok) << c.r.message << "\n" << source;
    EXPECT_EQ(c.call("main"), expected) << body;
  }
}

}  // namespace

namespace {

// A script type: another instance's exports reached through a script object
// that the host binds.
TEST_F(NativeTest, ScriptObjectCallsAnotherInstance) {
  Compiled b("int counter = 7; int add(int a, int b) { counter++; return a + b; } double half(double d) { return d / 2; }\n"
             "export add; export counter; export half;");
  ASSERT_TRUE(b.ok) << b.r.message;
  Compiled a("script B { int add(int a, int b); int counter; double half(double d); };\n"
             "B other;\n"
             "int main() { int s = other.add(2, 3); return s * 1000 + other.counter * 10 + (int)other.half(9.0); }\n"
             "export main; export other;");
  ASSERT_TRUE(a.ok) << a.r.message;
  ASSERT_NE(a.instance, nullptr);
  int *object = a.global("other");
  ASSERT_EQ(scBind_Script(object, b.instance, "script{add;counter;half;}"), 1);
  EXPECT_EQ(a.call("main"), 5000 + 80 + 4);
  EXPECT_EQ(a.call("main"), 5000 + 90 + 4);
}

// A struct declared inside a script declaration is named by the script:
// B.Point outside it, Point inside; the structs declared in it take no slot.
TEST_F(NativeTest, StructDeclaredInsideAScript) {
  const std::pair<const char *, int> programs[] = {
      {"script B { struct Point { int x; int y; }; int sumOf(Point *p); Point origin; };\n"
       "B.Point q;\n"
       "int main() { B.Point p; p.x = 3; p.y = 4; q = p; q.y++; return sizeof(B.Point) * 100 + q.x * 10 + q.y; }",
       835},
      // the plain name outside the script is another struct
      {"struct P { int a; int b; int c; }; script B { struct P { int a; }; P get(); };\n"
       "int main() { P x; B.P y; return sizeof(x) * 10 + sizeof(y); }",
       124},
      // a struct nested in a struct of the script
      {"script B { struct P { struct Q { int a; int b; int c; }; Q q; int k; }; };\n"
       "int main() { B.P.Q q; B.P p; p.q.c = 5; return sizeof(q) * 100 + sizeof(p) * 10 + p.q.c; }",
       1365},
      // the script object's size counts only the function and variable slots
      {"script B { struct P { int a; }; int f(); P p; };\nint main() { return sizeof(B); }",
       (scsobjFIRST_FUNCTION + 2) * 4},
      // a member function of a struct of the script takes a slot of its own
      {"script B { struct P { int a; int f(); }; int g(); };\nint main() { return sizeof(B); }",
       (scsobjFIRST_FUNCTION + 2) * 4},
      // so do those of nested structs, each overload apart
      {"script B { struct P { struct Q { int a; int f(); int f(int x); }; int h(); Q q; }; int g; };\n"
       "int main() { B.P p; return sizeof(B) * 100 + sizeof(p); }",
       (scsobjFIRST_FUNCTION + 4) * 4 * 100 + 4},
  };
  for (const auto &[body, expected] : programs) {
    std::string source = std::string(body) + "\nexport main;";
    Compiled c(source);
    ASSERT_TRUE(c.ok) << c.r.message << "\n" << source;
    EXPECT_EQ(c.call("main"), expected) << body;
  }
}

// The struct of a script declaration passed to the other instance, which
// declares the same layout as a plain struct.
TEST_F(NativeTest, ScriptStructReachesTheOtherInstance) {
  Compiled b("struct Point { int x; int y; }; int sumOf(Point *p) { return p->x * 10 + p->y; }\nexport sumOf;");
  ASSERT_TRUE(b.ok) << b.r.message;
  Compiled a("script B { struct Point { int x; int y; }; int sumOf(Point *p); };\n"
             "B other;\n"
             "int main() { B.Point p; p.x = 4; p.y = 2; return other.sumOf(&p); }\n"
             "export main; export other;");
  ASSERT_TRUE(a.ok) << a.r.message;
  int *object = a.global("other");
  ASSERT_EQ(scBind_Script(object, b.instance, "script{sumOf;}"), 1);
  EXPECT_EQ(a.call("main"), 42);
}

// A member function of a struct of a script declaration is a slot of the
// script object, bound by its qualified name (P.f); the members after it come
// in the following slots.
TEST_F(NativeTest, ScriptStructFunctionTakesASlot) {
  Compiled b("struct P { int k; int f(); }; int P::f() { return k + 1; }\n"
             "int counter = 5; int g(int x) { counter++; return x * 3; }\n"
             "export P.f; export g; export counter;");
  ASSERT_TRUE(b.ok) << b.r.message;
  Compiled a("script B { struct P { int k; int f(); }; int g(int x); int counter; };\n"
             "B other;\n"
             "int main() { return other.g(4) * 100 + other.counter; }\n"
             "export main; export other;");
  ASSERT_TRUE(a.ok) << a.r.message;
  int *object = a.global("other");
  ASSERT_EQ(scBind_Script(object, b.instance, "script{P.f;g;counter;}"), 1);
  int pf = scGet_Symbol(b.instance, "P.f");
  ASSERT_NE(pf, -1);
  EXPECT_EQ(object[scsobjFIRST_FUNCTION], pf);
  // g and counter sit in the two slots after P.f's
  EXPECT_EQ(a.call("main"), 1200 + 6);
  EXPECT_EQ(a.call("main"), 1200 + 7);
}

TEST_F(NativeTest, ScriptDeclarationFaults) {
  const std::pair<const char *, const char *> faults[] = {
      {"script S { int f() { return 1; } };", "What? You want to define function `f'? It'll come in the script!"},
      {"script S { int f(); int f(); };", "member `f' already in script"},
      {"struct S { int a; }; script S { int f(); };", "`S' already defined as non-script"},
      {"script S { int f(); }; script S { int g(); };", "duplicate definition of `S'"},
      {"script S { struct P { int a; }; struct P { int b; }; };", "duplicate definition of `S.P'"},
  };
  for (const auto &[source, message] : faults) {
    Compiled c(source, false);
    ASSERT_FALSE(c.ok) << source;
    EXPECT_EQ(c.r.message, std::string("script(  1) Error :") + message);
    EXPECT_EQ(c.r.errClass, 2);
  }
}

}  // namespace

namespace {

std::vector<int> exit_log;
extern "C" void log_exit(int id) { exit_log.push_back(id); }

// The exit routine destroys the global objects newest first, the reverse
// of their construction.
TEST_F(NativeTest, GlobalObjectsAreDestroyedNewestFirst) {
  scRegister_External("log_exit", reinterpret_cast<void *>(log_exit));
  exit_log.clear();
  Compiled c("import void log_exit(int);\n"
             "class T { public: int id; T(int i) { id = i; } ~T() { log_exit(id); } };\n"
             "T first(1); int between; T second(2); T third(3);\n"
             "int main() { return first.id + second.id * 10 + third.id * 100; } export main;");
  ASSERT_TRUE(c.ok) << c.r.message;
  EXPECT_EQ(c.call("main"), 321);
  EXPECT_TRUE(exit_log.empty());
  scFree_Instance(c.instance);
  c.instance = nullptr;
  EXPECT_EQ(exit_log, (std::vector<int>{3, 2, 1}));
}

}  // namespace
