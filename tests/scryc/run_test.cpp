// Scry programs compiled, run on the runtime and checked by their results.
#include "tests/scryc/scryc_fixture.h"

namespace {

// A row of the table below: a whole Scry program and the number its main must return. Rows are
// filled by position, source first, so a new field belongs after these two. Each program has to
// export main, because main is looked up by name in the created instance, and a name that isn't
// found fails the address check in call.
struct Program {
  // The literals are raw strings with the delimiter SCRY, so quotes and backslashes reach the Scry
  // compiler undecoded. In the row with '\n' and '\101' it is that compiler which must turn them
  // into 10 and 65. Real line breaks are kept too: the SQ row needs one to end its #define.
  const char *source;
  // Some rows spell the number as a sum, one term for each part of the program. With a = 20 and b
  // = 7 the operators give 20 % 7 = 6, 20 << 2 = 80, 20 >> 1 = 10, 20 & 7 = 4, 20 | 7 = 23 and 20
  // ^ 7 = 19. The check compares ints, so programs that compute in double, float or fixed bring
  // their answer back to int.
  int expected;
};

// Adds nothing to ScrycTest but a suite name. The inherited SetUp matters here: it sets an
// instruction budget, which the row with 100000 loop turns must fit within, and turns on address
// checking for the run.
class RunTest : public ScrycTest {};

// A row that compiles is validated, made into an instance, run through main and compared. Many
// operands are picked so that a wrong rule gives another number: 100 / 10 / 5 is 2 when grouped
// from the left but 50 from the right, and 20 - 7 - 3 is 10 rather than 16. The unsigned row
// divides 0xfffffff0 by 16; as a signed value that would be -16 / 16 = -1, not 0x0fffffff.
TEST_F(RunTest, ProgramsGiveTheirResults) {
  // Where a row checks several things, powers of ten often keep them apart. In the destructor row
  // log gains one digit per destroyed object: b at the end of the inner block, then c and a in
  // reverse order of construction, so 2, 23, 231. In the switch row f(1) falls through from case 1
  // into case 2 and gives 3, f(2) gives 2, f(3) gives 3, and the default's 100 is subtracted
  // again. In the row with T the return value is read before the destructor adds 100, so r is 1
  // and count 101.
  const Program programs[] = {
      {R"SCRY(int main() { return 1 + 2 * 3; } export main;)SCRY", 7},
      {R"SCRY(int main() { return 100 / 10 / 5; } export main;)SCRY", 2},
      {R"SCRY(int main() { int a; a = 100; int b; b = 10; return a / b / 5; } export main;)SCRY", 2},
      {R"SCRY(int main() { int a = 20; int b = 7; return a - b - 3; } export main;)SCRY", 10},
      {R"SCRY(int main() { int a = 20; int b = 7; return a % b + (a << 2) + (a >> 1) + (a & b) + (a | b) + (a ^ b); } export main;)SCRY", 6+80+10+4+23+19},
      {R"SCRY(int main() { int x = 5; x += 3; x -= 1; x *= 4; x /= 2; x %= 5; return x; } export main;)SCRY", 4},
      {R"SCRY(int main() { int x = 6; x <<= 2; x >>= 1; x &= 7; x |= 8; x ^= 1; return x; } export main;)SCRY", 13},
      {R"SCRY(int f(int n) { if (n < 2) return n; return f(n - 1) + f(n - 2); } int main() { return f(20); } export main;)SCRY", 6765},
      {R"SCRY(int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); } int main() { return fact(10); } export main;)SCRY", 3628800},
      {R"SCRY(int main() { int i; int s = 0; for (i = 0; i < 10; i++) s += i; return s; } export main;)SCRY", 45},
      {R"SCRY(int main() { int i = 0; int s = 0; while (i < 5) { s = s + i * i; i++; } return s; } export main;)SCRY", 30},
      {R"SCRY(int main() { int i = 0; do { i += 3; } while (i < 10); return i; } export main;)SCRY", 12},
      {R"SCRY(int g; int main() { g = 42; return g; } export main;)SCRY", 42},
      {R"SCRY(int g = 5; int h = 7; int main() { return g * h; } export main;)SCRY", 35},
      {R"SCRY(int main() { int a[5]; int i; for (i = 0; i < 5; i++) a[i] = i * 2; return a[0] + a[1] + a[4]; } export main;)SCRY", 10},
      {R"SCRY(int a[3] = {4, 5, 6}; int main() { return a[0] * 100 + a[1] * 10 + a[2]; } export main;)SCRY", 456},
      {R"SCRY(int main() { int a[3] = {4, 5, 6}; return a[0] * 100 + a[1] * 10 + a[2]; } export main;)SCRY", 456},
      {R"SCRY(int main() { int x = 5; int *p = &x; *p = 9; return x; } export main;)SCRY", 9},
      {R"SCRY(int main() { int a[4] = {1, 2, 3, 4}; int *p = a; p++; p += 1; return *p + *(p + 1) + p[-1]; } export main;)SCRY", 9},
      {R"SCRY(char *s = "hello"; int main() { return s[1]; } export main;)SCRY", 101},
      {R"SCRY(int len(char *s) { int n = 0; while (s[n]) n++; return n; } int main() { return len("abcdef"); } export main;)SCRY", 6},
      {R"SCRY(struct P { int x; int y; }; int main() { struct P p; p.x = 3; p.y = 4; return p.x * p.y; } export main;)SCRY", 12},
      {R"SCRY(struct P { char c; int i; }; P q = {1, 2}; int main() { return sizeof(P) * 100 + q.c * 10 + q.i; } export main;)SCRY", 812},
      {R"SCRY(struct P { int x; int y; }; int main() { P a; P b; a.x = 1; a.y = 2; b = a; return b.x + b.y * 10; } export main;)SCRY", 21},
      {R"SCRY(struct P { int x; int y; }; int sum(P *p) { return p->x + p->y; } int main() { P a; a.x = 5; a.y = 6; return sum(&a); } export main;)SCRY", 11},
      {R"SCRY(int f(int x) { switch (x) { case 1: return 10; case 2: return 20; default: return 30; } return 0; } int main() { return f(1) + f(2) + f(7); } export main;)SCRY", 60},
      {R"SCRY(int f(int x) { int r = 0; switch (x) { case 1: r += 1; case 2: r += 2; break; case 3: r += 3; break; default: r = 100; } return r; } int main() { return f(1) * 1000 + f(2) * 100 + f(3) * 10 + f(9) - 100; } export main;)SCRY", 3000+200+30},
      {R"SCRY(double d = 1.5; int main() { double e = d * 2.0 + 1.0; return (int)e; } export main;)SCRY", 4},
      {R"SCRY(int main() { double a = 10.0; double b = 4.0; return (int)(a / b * 100.0); } export main;)SCRY", 250},
      {R"SCRY(int main() { float f = 2.5; f = f * 2.0; return (int)f; } export main;)SCRY", 5},
      {R"SCRY(int main() { fixed a = 1.5; fixed b = 2.0; fixed c = a * b; return (int)c; } export main;)SCRY", 3},
      {R"SCRY(int main() { fixed a = 3; a = a / 2; return (int)(a * 10); } export main;)SCRY", 15},
      {R"SCRY(int main() { char c = 200; unsigned char u = 200; return (c < 0) * 1000 + u; } export main;)SCRY", 1200},
      {R"SCRY(int main() { short s = -3; return s * 2; } export main;)SCRY", -6},
      {R"SCRY(int main() { int x = 0; if (0.5) x = 1; return x; } export main;)SCRY", 1},
      {R"SCRY(int main() { double z = 0.0; int x = 5; if (z) x = 1; return x; } export main;)SCRY", 5},
      {R"SCRY(int main() { int a = 3; int b = 0; return (a || b) * 10 + (a && b) + (b || a) * 100 + !!a * 1000; } export main;)SCRY", 1110},
      {R"SCRY(int main() { int a = 3; return a > 2 ? 7 : 9; } export main;)SCRY", 7},
      {R"SCRY(int main() { int a = -5; return -a + - -a + ~a; } export main;)SCRY", 5-5+4},
      {R"SCRY(int f(int a, int b = 10) { return a + b; } int main() { return f(1) + f(1, 2); } export main;)SCRY", 14},
      {R"SCRY(int later(int); int main() { return later(4); } int later(int x) { return x * 3; } export main;)SCRY", 12},
      {R"SCRY(int f(int x) { return x + 1; } int f(char *s) { return s[0]; } int main() { return f(3) + f("a"); } export main;)SCRY", 101},
      {R"SCRY(int main() { return sizeof(int) + sizeof(double) * 10 + sizeof(char) * 100; } export main;)SCRY", 184},
      {R"SCRY(int main() { int x = 0; secured { x = 3; } return x; } export main;)SCRY", 3},
      {R"SCRY(int main() { static int n; n++; return n; } export main;)SCRY", 1},
      {R"SCRY(int counter() { static int n = 10; n++; return n; } int main() { counter(); counter(); return counter(); } export main;)SCRY", 13},
      {R"SCRY(#define SQ(x) ((x) * (x))
int main() { return SQ(3 + 1); } export main;)SCRY", 16},
      {R"SCRY(int main() { return MAXINT == 0x7fffffff; } export main;)SCRY", 1},
      {R"SCRY(int main() { return 'a' + '\n' + '\101' + '\0'; } export main;)SCRY", 97+10+65},
      {R"SCRY(int main() { return 010 + 0x10; } export main;)SCRY", 24},
      {R"SCRY(int main() { int a[2][3]; a[1][2] = 7; a[0][1] = 3; return a[1][2] * 10 + a[0][1] + sizeof(a); } export main;)SCRY", 97},
      {R"SCRY(char buf[8] = "abc"; int main() { return buf[0] + buf[3] + buf[7] + sizeof(buf); } export main;)SCRY", 105},
      {R"SCRY(int main() { char s[6] = "hi"; return s[0] + s[1] + s[2]; } export main;)SCRY", 104+105},
      {R"SCRY(int x = 3; int y = x; int main() { return y; } export main;)SCRY", 3},
      {R"SCRY(int main() { int i; int s = 0; for (i = 0; i < 3; i++) { int j; for (j = 0; j < 3; j++) { int k = i * j; s += k; } } return s; } export main;)SCRY", 9},
      {R"SCRY(int main() { int n = 5; int *p = &n; int **pp = &p; **pp = 11; return n; } export main;)SCRY", 11},
      {R"SCRY(int main() { int a = 7; int b = a++; int c = ++a; return a * 100 + b * 10 + c; } export main;)SCRY", 979},
      {R"SCRY(int main() { unsigned int a = 0xfffffff0; return a / 16 == 0x0fffffff; } export main;)SCRY", 1},
      {R"SCRY(typedef int myint; myint main() { myint a = 4; return a; } export main;)SCRY", 4},
      {R"SCRY(int main() { int a = 5; int x = (a, a + 1); return x; } export main;)SCRY", 6},
      {R"SCRY(int main() { double x = 3.0; x += 1.5; x *= 2.0; return (int)x; } export main;)SCRY", 9},
      {R"SCRY(int main() { char c = 'a'; c += 1; int i = 10; i += c; return i; } export main;)SCRY", 108},
      {R"SCRY(int main() { int a = 10; a = a + (a > 5 ? 1 : 2.5); return a; } export main;)SCRY", 11},
      {R"SCRY(int main() { double a = 1.0; a = 0.5 < a ? a * 4 : 0; return (int)a; } export main;)SCRY", 4},
      {R"SCRY(int main() { int a[3]; int *p = a + 2; *p = 8; return a[2]; } export main;)SCRY", 8},
      {R"SCRY(int main() { int x = 2; int *p = &x; return -*p + -(int)3.7; } export main;)SCRY", -5},
      {R"SCRY(int f(int n) { int r = 1; while (n > 0) { r = r * 2; n--; } return r; } int main() { return f(10); } export main;)SCRY", 1024},
      {R"SCRY(int main() { return 7 / 2 * 2 + 7 % 3; } export main;)SCRY", 7},
      {R"SCRY(int main() { int a = 1; return a == 1 == 1; } export main;)SCRY", 1},
      {R"SCRY(int main() { int a = 2; int b = 3; return (a < b) + (a <= b) * 2 + (a > b) * 4 + (a >= b) * 8 + (a != b) * 16; } export main;)SCRY", 19},
      {R"SCRY(struct V { double x; double y; }; double dot(V *a) { return a->x * a->x + a->y * a->y; } int main() { V v; v.x = 3.0; v.y = 4.0; return (int)dot(&v); } export main;)SCRY", 25},
      {R"SCRY(struct V { int a[3]; int n; }; int main() { V v; v.a[1] = 5; v.n = 2; return v.a[1] * v.n; } export main;)SCRY", 10},
      {R"SCRY(struct Pt { int x; int y; }; Pt pts[3] = {{1, 2}, {3, 4}, {5, 6}}; int main() { return pts[2].y * 10 + pts[1].x; } export main;)SCRY", 63},
      {R"SCRY(int main() { int s = 0; int i; for (i = 0; i < 100000; i++) s += i & 3; return s; } export main;)SCRY", 150000},
      {R"SCRY(int main() { double d = 7.9; int i = d; return i; } export main;)SCRY", 7},
      {R"SCRY(int main() { float f = 1.25; double d = f; return (int)(d * 4); } export main;)SCRY", 5},
      {R"SCRY(int main() { fixed f = 2.5; double d = f; return (int)(d * 2); } export main;)SCRY", 5},
      {R"SCRY(class C { public: int v; int get() { return v; } void set(int x) { v = x; } }; int main() { C c; c.set(9); return c.get(); } export main;)SCRY", 9},
      {R"SCRY(class C { public: int v; C() { v = 5; } C(int x) { v = x; } }; int main() { C a; C b(7); return a.v * 10 + b.v; } export main;)SCRY", 57},
      {R"SCRY(int log; class C { public: int id; C(int i) { id = i; } ~C() { log = log * 10 + id; } }; int run() { C a(1); { C b(2); } C c(3); return 0; } int main() { run(); return log; } export main;)SCRY", 231},
      {R"SCRY(class N { public: int v; N(int x) { v = x; } N operator+(N& o) { N r(v + o.v); return r; } int operator==(int x) { return v == x; } }; int main() { N a(2); N b(5); N c = a + b; return c.v * 10 + (c == 7); } export main;)SCRY", 71},
      {R"SCRY(class A { public: int v; int twice(); }; int A::twice() { return v * 2; } int main() { A a; a.v = 21; return a.twice(); } export main;)SCRY", 42},
      {R"SCRY(class K { public: int n; K() { n = 0; } void operator+=(int x) { n += x; } int operator[](int i) { return n * i; } }; int main() { K k; k += 3; k += 4; return k[2]; } export main;)SCRY", 14},
      {R"SCRY(int g; class G { public: G() { g = 77; } }; G obj; int main() { return g; } export main;)SCRY", 77},
      {R"SCRY(int count; class T { public: T() { count++; } ~T() { count += 100; } }; int f() { T t; return count; } int main() { int r = f(); return r * 1000 + count; } export main;)SCRY", 1101},
      {R"SCRY(struct S { int a; int b; }; S make(int x) { S s; s.a = x; s.b = x * 2; return s; } int main() { S t = make(4); return t.a + t.b; } export main;)SCRY", 12},
      {R"SCRY(int main() { int x = 0; int child; fork (child) { x = 1; } return child > 0; } export main;)SCRY", 1},
  };
  // Rows share no instance, so globals and statics start from their initial values in each one:
  // counter's n begins at 10 and three calls take it to 13.
  for (const auto &p : programs) {
    // Lives for one turn of the loop; its destructor frees the instance before the next row
    // compiles. The constructor reports trouble through ok and test failures instead of throwing.
    Compiled c(p.source);
    // A source that doesn't compile ends the whole test here, since ASSERT returns from the
    // function, and the later rows are not run. The rows have no names, so the source is printed
    // to tell which one failed.
    ASSERT_TRUE(c.ok) << c.r.message << "\n" << p.source;
    // A wrong result is recorded and the loop goes on. If the image compiled but no instance could
    // be created, call returns -999999, which no row expects, so the row fails here as well.
    EXPECT_EQ(c.call("main"), p.expected) << p.source;
  }
}

}  // namespace
