// One-fault sources: each stops the compile with its class, message and line.
#include "tests/scryc/scryc_fixture.h"

namespace {

// One row of the table: source is compiled on its own, so rows don't depend on one another and can
// be added or moved freely.
struct Fault {
  const char *source;
  // Compared with errClass. The rows use 1, 2 and 4; the register test further down expects 255.
  int cls;
  const char *message;  // the report after "name(line) Error :"
  int line;
};

class ErrorsTest : public ScrycTest {};

TEST_F(ErrorsTest, OneFaultSources) {
  const Fault faults[] = {
      {"int main() {\n  int x;\n  return y;\n}", 4, "`y' undeclared", 3},
      {"int main() { return 10 / 0; }", 4, "Division by zero", 1},
      {"int main() { return 10 % 0; }", 4, "Division by zero", 1},
      {"int f(int x) { x /= 0; return x; }", 4, "Division by zero", 1},
      {"enum E { A, B };", 2, "Sorry.Enums not implemented yet", 1},
      {"union U { int a; };", 2, "Sorry.Unions not implemented yet", 1},
      {"long x;", 2, "Type long is a 64bit long, yet not supported. \n(if you need 32-bit long, use int instead)", 1},
      {"int x[];", 1, "[] is illegal in Scry. Sorry :-(", 1},
      {"unsigned double d;", 2, "Only char,short and int can be unsigned", 1},
      {"struct S { int a;\n int a; };", 2, "member `a' already in structure", 2},
      {"struct Q { Q q; };", 2, "recursive declaration (struct 'Q' inside itself)", 1},
      {"class C { import int v; };", 2, "A member variable (v) cannot be imported", 1},
      {"void f(int a, int a) { }", 2, "Parameters 1 and 2 has the same name 'a'", 1},
      {"void f(int a = g()) { }", 4, "`g' undeclared", 1},
      {"int g() { return 1; } void f(int a = g()) { }", 2, "Invalid default initializer", 1},
      {"struct P { int x; }; int f(P p) { return 0; } int main() { return f(1); }", 4,
       "`f(int)' could not be found.\nPossible candidates:\nint f(struct P)", 1},
      {"int f(int x) { return 1; } int f(double x) { return 2; } int main() { return f(1); }", 4,
       "Unable to decide which of 2 candidates for function 'f(int)' to use:\nint f(int)\nint f(double)", 1},
      {"int f();\nint main() { return f(); }", 2, "Function `f' declared and not defined!", 1},
      {"class C { public: int g(); };\nint main() { return 0; }", 2, "Function `C.g' declared and not defined!", 1},
      {"int main() { int x = 1; return x +; }", 1, "Invalid expression separator `;'", 1},
      {"int main() { return 1 }", 1, "Parse error at }", 1},
      {"int main() { return 'ab'; }", 1, "too long character constant", 1},
      {"int main() { return 12abc; }", 1, "nondigits in number and not hexadecimal", 1},
      {"int main() { int a; return a ? 1 2; }", 1, "`:' expected", 1},
      {"int main() { 5 = 3; return 0; }", 4, "Invalid lvalue in assignment", 1},
      {"int main() { const int c = 1; c = 2; return c; }", 4, "const value cannot change", 1},
      {"int main() { int *p; return p - 1; }", 4, "Invalid pointer operation", 1},
      {"int main() { double d; return d % 2; }", 4, "Invalid operand%s to %s", 1},
      {"int z = f();\nint f() { return 1; }", 4, "`f' undeclared", 1},
      {"int f() { return 1; } int z = f();", 2, "Illegal initializer", 1},
      {"int a[3] = {1, 2};", 1, "Parse error at }", 1},
      {"char s[2] = \"abc\";", 2, "String of 3 characters does not fit `s' of 2", 1},
      {"int f() { return 0; }\nint f() { return 1; }", 2, "Symbol `f' already defined", 2},
      {"static int g;", 2, "Global symbol `g' declared as static", 1},
      {"int main() { int &r; return 0; }", 2, "reference without initializer", 1},
      {"return 1;", 1, "return in not a function", 1},
      {"}", 1, "`}' without `{'", 1},
      {"int main() { switch (1) { default: break; case 1: break; } return 0; }", 1,
       "default expected to be last in switch", 1},
      {"import(16) int f();", 2, "The number 16 exceeded the maximum number (16) of dispatchers", 1},
      {"import(1)(2) int f();", 2, "Dispatcher descriptor repeated more than once", 1},
      {"import int f(); import int f();", 1, "Function `f' previously declared as imported", 1},
      {"import(x) int f(); import(x) int g(); int main() { return f() + g(); }", 2,
       "Duplicate import name 'x' for symbol 'g'", 1},
      {"int main() { int x; fork (x) { } return 0; } export nothing;", 2, "Unable to export nothing!", 2},
      {"int a[0];", 2, "Array size 0 is not positive", 1},
      {"int a[-2];", 2, "Array size -2 is not positive", 1},
      {"int a[65536][65536];", 2, "Size of type exceeds the 32-bit range", 1},
      {"int operator&&(int a);", 2, "invalid operator function", 1},
      {"#include stdlib\nint main() { string s; s += 1.5; return 0; }", 4,
       "Suitable `operator+=(double)' could not be found.\nPossible candidates:\nvoid operator+=(struct string&)\n"
       "void operator+=(char*)", 2},
      {"int f(char *p) { return 0; } int main() { return f(5); }", 4,
       "`f(int)' could not be found.\nPossible candidates:\nint f(char*)", 1},
      // a global is copied from another only when the two hold the same kind of value
      {"int i = 3; double d = i;", 2, "Illegal initializer", 1},
      {"double d = 3.5; int i = d;", 2, "Illegal initializer", 1},
      {"int a[3] = {7, 8, 9};\nint *p = a;", 2, "Illegal initializer", 2},
      {"int a[1] = {7};\nint *p = a;", 2, "Illegal initializer", 2},
      {"int f() {\n static char a[2000000000];\n static char b[2000000000];\n return 0; }", 2,
       "Data area exceeds the 32-bit range", 3},
      {"char a[2147483641];\nchar b;", 2, "Data area exceeds the 32-bit range", 2},
      {"int f() {\n char a[2147483647];\n return 0; }", 2, "Stack of `f' exceeds the 32-bit range", 2},
      {"int f() { char a[500000000]; char b[500000000]; char c[500000000]; char d[500000000];\n"
       " char e[500000000]; return 0; }", 2, "Stack of `f' exceeds the 32-bit range", 2},
      {"class X { public: int v; X(int a) { v = a; } };\nint main() { X x(1, 2); return 0; }", 4,
       "Constructor `X(int,int)' couldn't be found.\nPossible candidates:\nvoid X(int)", 2},
      {"struct X { int v; };\nint main() { X x(1, 2); return 0; }", 4,
       "Unable to find suitable constructor for initialization", 2},
      {"int x { 1 }", 2, "Invalid variable `x' initialization!", 1},
      {"int main() {\n int x { 3 }; return 0; }", 2, "Invalid variable `x' initialization!", 2},
  };
  for (const auto &f : faults) {
    Compiled c(f.source, false);
    // A source that compiles ends the whole test here, leaving the later rows unchecked, while a
    // wrong message or class below is recorded and the loop goes on.
    ASSERT_FALSE(c.ok) << f.source;
    char head[64];
    snprintf(head, sizeof head, "script(%3d) Error :", f.line);
    // This row's message is a key and not the expected text: the report for d % 2 is spelled out
    // in the branch. The conversion to std::string makes the comparison one of contents, since two
    // char pointers would compare by address.
    if (std::string(f.message) == "Invalid operand%s to %s") {
      EXPECT_EQ(c.r.message, std::string(head) + "Invalid operands to binary %") << f.source;
    } else {
      EXPECT_EQ(c.r.message, std::string(head) + f.message) << f.source;
    }
    EXPECT_EQ(c.r.errClass, f.cls) << f.source << "\n" << c.r.message;
  }
}

TEST_F(ErrorsTest, RegisterOveruse) {
  // every argument waits in a register (a pair for a double) until the call
  std::string e = "x * x";
  // With the first one this makes 131 double arguments, which at two registers apiece ask for 262
  // registers at the same time.
  for (int i = 0; i < 130; i++) e += ", x * x";
  // g is declared and has no body, yet the expected report is the register one: the compile stops
  // inside f before undefined functions are reported.
  std::string deep = "double x; double g(double a, ...); double f() { return g(" + e + "); }";
  Compiled c(deep, false);
  ASSERT_FALSE(c.ok);
  EXPECT_EQ(c.r.errClass, 255) << c.r.message;
  EXPECT_EQ(c.r.message, "script(  1) Error :Compiler error : expression too complex (register overuse)!");
}

// The calls share the global scError_ variables, so their order matters: the failure comes first
// to leave a nonzero number behind, which the following success has to reset.
TEST_F(ErrorsTest, PublicEntryFillsTheErrorStateAndStartsCleanAfterwards) {
  EXPECT_EQ(scCompile_Text("int main() {\n  int x;\n  return y;\n}"), nullptr);
  EXPECT_EQ(scError_Number, 4);
  EXPECT_STREQ(scError_Message, "script(  3) Error :`y' undeclared");
  // The source line is kept as written, with its indentation and without the line end.
  EXPECT_STREQ(scError_Line, "  return y;");
  scScript ok = scCompile_Text("int main() { return 3; } export main;");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(scError_Number, 0);
  // The image returned by scCompile_Text belongs to the caller, who releases it with free.
  free(ok);
  EXPECT_EQ(scCompile_File("/nonexistent/file.scr"), nullptr);
  // The number was already 0 after the success above, so this shows that a file that can't be
  // opened doesn't set it. A caller has to test the returned pointer to notice this failure.
  EXPECT_EQ(scError_Number, 0);
}

// Input that nests without bound has to end in a reported error before the recursion exhausts the
// native stack. The checks look for a part of the message, so most of the limits can change
// without touching the test.
TEST_F(ErrorsTest, DeepNestingEndsInAnError) {
  std::string e(5000, '(');
  e = "int main() { return " + e + "1" + std::string(5000, ')') + "; }";
  Compiled c(e, false);
  ASSERT_FALSE(c.ok);
  EXPECT_NE(c.r.message.find("nested deeper"), std::string::npos) << c.r.message;
  std::string u;
  // The space keeps the signs apart as unary minuses; run together, two of them could be read as
  // one decrement operator.
  for (int i = 0; i < 3000; i++) u += "- ";
  Compiled d("int main() { return " + u + "1; }", false);
  ASSERT_FALSE(d.ok);
  EXPECT_NE(d.r.message.find("nested deeper"), std::string::npos) << d.r.message;
  // assignments group to the right: each one nests the next
  for (const char *op : {"x = ", "x += "}) {
    std::string chain;
    for (int i = 0; i < 100000; i++) chain += op;
    Compiled a("int x; int main() { " + chain + "1; return x; }", false);
    ASSERT_FALSE(a.ok);
    EXPECT_NE(a.r.message.find("nested deeper"), std::string::npos) << a.r.message;
  }
  // types built of very many modifiers, written out or through typedefs
  std::string stars(100000, '*');
  Compiled p("int f(int " + stars + "p) { return 0; } int " + stars + "q; int main() { return f(q); }", false);
  ASSERT_FALSE(p.ok);
  // The printed text is cut to 200 characters because a message that spells out such a type could
  // be enormous.
  EXPECT_NE(p.r.message.find("is too complex"), std::string::npos) << p.r.message.substr(0, 200);
  // The three forms are a plain alias, a pointer and an array of one. For i = 0 they give "typedef
  // T0 T1;", "typedef T0 *T1;" and "typedef T0 T1[1];". Reading *mod from the empty string yields
  // its terminator, which matches neither test. Even the plain alias chain is expected to be
  // refused.
  for (const char *mod : {"", "*", "[1]"}) {
    std::string chain = "typedef int T0;\n";
    for (int i = 0; i < 20000; i++)
      chain += "typedef T" + std::to_string(i) + " " + std::string(*mod == '*' ? "*" : "") + "T" + std::to_string(i + 1) +
               std::string(*mod == '[' ? "[1]" : "") + ";\n";
    Compiled t(chain + "T20000 x; int f(T20000 a) { return 0; } int main() { char *s = typeof(x); return f(x); }", false);
    ASSERT_FALSE(t.ok) << mod;
    EXPECT_NE(t.r.message.find("is too complex"), std::string::npos) << mod << " " << t.r.message;
  }
  std::string ifs, blocks;
  // The comma joins both appends into the one statement of the loop. The 3000 opening braces are
  // left unclosed on purpose: the limit of 200 is reached long before the end of the text could be
  // noticed.
  for (int i = 0; i < 3000; i++) ifs += "if (1) ", blocks += "{";
  for (const std::string &body : {ifs + "return 1;", blocks}) {
    Compiled s("int main() { " + body + " }", false);
    ASSERT_FALSE(s.ok);
    EXPECT_NE(s.r.message.find("Statements nested deeper than 200"), std::string::npos) << s.r.message;
  }
  // a nesting fault leaves nothing behind for the next compile
  Compiled ok("int main() { { { return 1; } } } export main;");
  ASSERT_TRUE(ok.ok) << ok.r.message;
  EXPECT_EQ(ok.call("main"), 1);
}

}  // namespace

namespace {

TEST_F(ErrorsTest, LongTextsInMessagesAreCut) {
  std::string lit = "\"" + std::string(5000, 'q') + "\"";
  // The public entry is used because it copies the report into the global message and line texts,
  // whose lengths are bounded. The offending lexeme is 5002 characters long with its quotes.
  EXPECT_EQ(scCompile_Text(("int main() { return 1 " + lit + "; }").c_str()), nullptr);
  EXPECT_EQ(scError_Number, 1);
  std::string msg = scError_Message;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // where the message is cut stays open.
  EXPECT_EQ(msg.rfind("script(  1) Error :Invalid expression separator :`\"qqq", 0), 0u) << msg.substr(0, 80);
  // Strictly less, so that the terminator fits into the buffer as well.
  EXPECT_LT(msg.size(), (size_t)scERROR_TEXT);
  EXPECT_LE(strlen(scError_Line), 255u);
}

}  // namespace
