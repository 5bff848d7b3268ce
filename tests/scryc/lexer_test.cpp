// The lexer and the preprocessor as tables of texts and their results.
#include "tests/scryc/scryc_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// The lexemes of a text, or the error report.
std::vector<std::string> lex(const std::string &text, std::string *error = nullptr) {
  // The lexer works on the context that the global scc::C points to, so a local one is installed
  // for this call and the previous one put back at the end. Catching Fail here lets both outcomes
  // reach that restoring step.
  scc::Ctx ctx;
  scc::Ctx *saved = scc::C;
  scc::C = &ctx;
  // Error reports take their file name from this list, hence "script(  1) Error :" in the
  // expectations.
  ctx.names.push_back("script");
  std::vector<std::string> out;
  try {
    scc::sourceFromText(ctx.src, text, 0);
    // Lines and their info entries run in parallel, so both lose their last element together.
    ctx.src.lines.pop_back();  // without the appended comment line
    ctx.src.info.pop_back();
    while (scc::readToken(ctx.src)) out.push_back(ctx.src.lex);
  } catch (const scc::Fail &) {
    // The caller's string is written only on failure. The lexemes read before the fault are still
    // returned.
    if (error) *error = ctx.message;
  }
  scc::C = saved;
  return out;
}

using V = std::vector<std::string>;

TEST(LexerTest, Tokens) {
  // The longest operator wins, so a<<=b holds one "<<=", but "&=" is not an operator here and
  // splits in two. A number swallows dots, which keeps 1..2 whole while a.b becomes three lexemes.
  // Quoted lexemes keep their quotes, but their escapes are already decoded: '\'' comes out as
  // three quote characters.
  const std::pair<const char *, V> cases[] = {
      {"a<<=b", {"a", "<<=", "b"}},
      {"a<<b", {"a", "<<", "b"}},
      {"a<=b", {"a", "<=", "b"}},
      {"a=-b", {"a", "=", "-", "b"}},
      {"x+=1", {"x", "+=", "1"}},
      {"x&=1", {"x", "&", "=", "1"}},
      {"3.14 a.b 1..2", {"3.14", "a", ".", "b", "1..2"}},
      {"0x1F 017 42", {"0x1F", "017", "42"}},
      {"...  .. x", {"...", "..", "x"}},
      {"}[", {"}", "["}},
      {"p->x && q || !r", {"p", "->", "x", "&&", "q", "||", "!", "r"}},
      {"f(a,b);", {"f", "(", "a", ",", "b", ")", ";"}},
      {"a[]::b", {"a", "[]", "::", "b"}},
      {"\"a\\n\\tb\\\\\\\"\"", {"\"a\n\tb\\\"\""}},
      {"'\\n' '\\'' 'x'", {"'\n'", "'''", "'x'"}},
      {"\"two\nlines\"", {"\"two\nlines\""}},
      {"a ## b # c", {"a", "##", "b", "#", "c"}},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(lex(text), expected) << text;
}

TEST(LexerTest, LongWordsAndOpenStrings) {
  // 127 characters is the longest word accepted. One more fails, and the report quotes the first
  // 127.
  std::string w127(127, 'a'), w128(128, 'b');
  EXPECT_EQ(lex(w127), V{w127});
  std::string err;
  lex(w128, &err);
  EXPECT_EQ(err, "script(  1) Error :Too long lexema " + std::string(127, 'b'));
  // a long string literal is one lexeme
  std::string big = "\"" + std::string(5000, 'x') + "\"";
  EXPECT_EQ(lex(big), V{big});
  // Clears the report of the long word, since a run of lex without a fault would leave it in
  // place.
  err.clear();
  lex("x \"open", &err);
  EXPECT_EQ(err, "script(  1) Error :End of file reached inside string definition");
}

// Returns the preprocessed text, or the marker "<error>" with the report in error if one was asked
// for. Included files are looked up from dir.
std::string pre(const std::string &text, std::string *error = nullptr, const std::string &dir = "") {
  scc::Result r;
  if (!scc::preprocessText(text, r, dir)) {
    if (error) *error = r.message;
    return "<error>";
  }
  return r.preprocessed;
}

TEST(PreprocessorTest, Directives) {
  const std::pair<const char *, const char *> cases[] = {
      {"int a; // note", "int a; \n   "},
      {"a /* b */ c", "a   c\n   "},
      {"a /* one\ntwo\nthree */ b", "a \n\n b\n   "},
      {"#define N 10\nint x = N;", "\nint x =  10;\n   "},
      {"#define A B\n#define B 7\nA", "\n\n  7\n   "},
      {"#define ADD(x, y) ((x)+(y))\nADD(1, 2)", "\n ((1)+(2))\n   "},
      {"#define S(x) #x\nS(a \"b\")", "\n \"a \\\"b\\\"\"\n   "},
      {"#define CAT(a, b) a ## b\nCAT(foo, bar)", "\n foobar\n   "},
      {"#define LONG 1 + \\\n 2\nLONG", "\n\n 1 + 2\n   "},
      {"#define X 1\n#undef X\nX", "\n\nX\n   "},
      {"#ifdef NOPE\nhidden\n#endif\nshown", "\n\n\nshown\n   "},
      {"#ifndef NOPE\nshown\n#else\nhidden\n#endif", "\nshown\n\n\n\n   "},
      {"#define Y\n#if defined Y\na\n#else\nb\n#endif", "\n\na\n\n\n\n   "},
      {"#if ! defined Y\na\n#endif", "\na\n\n   "},
      {"#ifdef NOPE\n#ifdef Scry\nx\n#else\ny\n#endif\n#endif", "\n\n\n\n\n\n\n   "},
      {"#define A\n#ifdef B\n1\n#elif A\n2\n#else\n3\n#endif", "\n\n\n\n2\n\n\n\n   "},
      {"Scry true false bool NULL", "94 1 0 int (void*)0\n   "},
      {"c_import int f();", "import(1) int f();\n   "},
      {"\"// not a comment\" x", "\"// not a comment\" x\n   "},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(pre(text), expected) << text;
}

TEST(PreprocessorTest, Errors) {
  const std::pair<const char *, const char *> cases[] = {
      {"x\n#define A 1\n#define A 2", "script(  3) Error :Macro `A' redefined"},
      {"#undef Q", "script(  1) Error :Undefining not defined macro"},
      {"#bogus", "script(  1) Error :Undefined or invalid # directive"},
      {"#if Q", "script(  1) Error :Unknown #Q directive"},
      {"#ifdef Q\n", "script(  2) Error :#endif missing after #if"},
      {"#endif", "script(  1) Error :#endif without #if"},
      {"#else", "script(  1) Error :#else without #if"},
      {"#elif Q", "script(  1) Error :#elif without #if"},
      {"#define F(x) x\nint a = F;", "script(  2) Error :Macro `F' requires parameters"},
      {"#define F(x) x\nF(1, 2)", "script(  2) Error :Too many parameters for macro `F'"},
      {"#define F(x, y) x\nF(1)", "script(  2) Error :Too few parameters for macro `F'"},
      {"a # define X", "script(  1) Error :Parse error at # directive"},
      {"#include \"/nonexistent/x.h\"", "script(  1) Error :Unable to include file `/nonexistent/x.h'"},
      {"#include Nowhere", "script(  1) Error :Unable to include internal `Nowhere'"},
      {"#define A A\nA", "script(  2) Error :Macro `A' expands without end"},
      {"#define", "script(  1) Error :Parse error"},
  };
  for (const auto &[text, expected] : cases) {
    // Fresh for each row, so a row that gives no report can't pass on the text of the one before.
    std::string err;
    EXPECT_EQ(pre(text, &err), "<error>") << text;
    EXPECT_EQ(err, expected) << text;
  }
}

TEST(PreprocessorTest, IncludesAndTitle) {
  TempDir dir;
  dir.write("part.h", "int part = 5;\nint bad = missing;\n");
  // A file that includes itself would go on forever, so it exercises the depth limit of 100.
  dir.write("self.h", "#include \"self.h\"\n");
  scc::Result r;
  ASSERT_TRUE(scc::preprocessText("a\n#include \"part.h\"\nb", r, dir.path));
  EXPECT_EQ(r.preprocessed, "a\n#! 0 \"part.h\"\nint part = 5;\nint bad = missing;\n#! 2 \"!!_internal_Script\"\nb\n   ");
  // errors in the included file name it and its own line
  scc::Result c;
  ASSERT_FALSE(scc::compileText("int a;\n#include \"part.h\"\nint b;", c, dir.path));
  EXPECT_EQ(c.message, "part.h(  2) Error :`missing' undeclared");
  scc::Result s;
  ASSERT_FALSE(scc::preprocessText("#include \"self.h\"", s, dir.path));
  EXPECT_NE(s.message.find("Includes nested deeper than 100"), std::string::npos) << s.message;
  // the internal header of the library
  Compiled h("#include Instances\nint f() { return scstatus_PAUSED; }\nint g() { return y; }", false);
  ASSERT_FALSE(h.ok);
  EXPECT_EQ(h.r.message, "script(  3) Error :`y' undeclared");
  // #title names the file in messages and the image's chunk
  scc::Result t;
  ASSERT_FALSE(scc::compileText("#title \"Orc\"\n#author Me\nint f() { return z; }", t));
  EXPECT_EQ(t.message, "Orc(  3) Error :`z' undeclared");
  // Title and author are filled in although the compile failed on a later line. The title loses
  // its quotes, and the author is accepted without any.
  EXPECT_EQ(t.title, "Orc");
  EXPECT_EQ(t.author, "Me");
}

TEST(PreprocessorTest, LineEndsAndEmptyText) {
  // A carriage return, a line feed and the pair of them each end one line. The final line feed
  // does not add an empty line before the appended one.
  EXPECT_EQ(pre("a\r\nb\rc\n"), "a\nb\nc\n   ");
  EXPECT_EQ(pre(""), "   ");
}

}  // namespace
