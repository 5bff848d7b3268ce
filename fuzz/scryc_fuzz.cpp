// Fuzz target for the Scry compiler: the input is one source text,
// preprocessed and compiled. A compile error is an accepted outcome when it
// comes with a report; an image must pass the runtime's image validator.
// Crashes, hangs and sanitizer reports are findings.
//
// Built with SCRYC_FUZZ_DRIVER the file has its own main, which compiles a
// fixed corpus of seeds and of mutations made from them (the test command
// runs it), or the files named on its command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scry/scry.h"
#include "scry/src/sccomp.h"

static const char *header(const char *name) {
  scSymbol *s = scHeaders ? scdictFind(scdictFirst(scHeaders), name) : nullptr;
  return s ? reinterpret_cast<const char *>(s->address) : nullptr;
}

static void compile_one(const std::string &text) {
  static bool ready = [] {
    scInit_Library();
    scc::headerLookup = header;
    return true;
  }();
  (void)ready;
  scc::Result r;
  if (scc::compileText(text, r)) {
    if (scValidate_Image(r.image.data(), (uint32_t)r.image.size()) != 1) {
      fprintf(stderr, "image refused by the validator: %s\n", scError_Message);
      abort();
    }
  } else if (r.message.empty() || r.errClass == 0) {
    fprintf(stderr, "a failed compile without a report\n");
    abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  compile_one(std::string(reinterpret_cast<const char *>(data), size));
  return 0;
}

static const char *const kSeeds[] = {
    "int f(int n) { if (n < 2) return n; return f(n - 1) + f(n - 2); }\nint main() { return f(10); }\nexport main;\n",
    "#define SQ(x) ((x)*(x))\nstruct P { int x; char c; double d; };\nP p = {1, 'a', 2.5};\n"
    "int main() { int a[3] = {1, 2, 3}; int *q = a; q++; return SQ(*q) + p.x; }\n",
    "class C { public: int v; C(int x) { v = x; } ~C() { v = 0; } C operator+(C& o) { C r(v + o.v); return r; } };\n"
    "int main() { C a(1); C b(2); C c = a + b; switch (c.v) { case 3: return 1; default: break; } return 0; }\n",
    "import(1) int twice(int);\nimport int engine_var;\nint g = engine_var;\n"
    "int main() { int i; double d = 0; for (i = 0; i < 10; i++) d += i * 0.5; fork { secured { g++; } } return (int)d; }\n",
    "#include Instances\n#ifdef Scry\nint s = scstatus_PAUSED;\n#else\nint s = 0;\n#endif\n"
    "char *t = \"text\\n\"; int main() { do { s--; } while (s > 0); return t[0] + sizeof(double) + (s ? 1 : 2); }\n",
};

#ifdef SCRYC_FUZZ_DRIVER
static std::vector<std::string> mutations(const std::string &seed) {
  std::vector<std::string> out;
  uint32_t state = 12345;
  auto rnd = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  static const char kBytes[] = "(){}[];,.*&+-/%<>=!~^|?:#\"' \n0123456789abcxyzintchar";
  for (size_t cut = 0; cut < seed.size(); cut += 7) out.push_back(seed.substr(0, cut));
  for (int k = 0; k < 400; k++) {
    std::string m = seed;
    int edits = 1 + rnd() % 4;
    for (int e = 0; e < edits && !m.empty(); e++) {
      size_t at = rnd() % m.size();
      switch (rnd() % 3) {
        case 0: m[at] = kBytes[rnd() % (sizeof kBytes - 1)]; break;
        case 1: m.erase(at, 1 + rnd() % 3); break;
        default: m.insert(at, 1, kBytes[rnd() % (sizeof kBytes - 1)]);
      }
    }
    out.push_back(m);
  }
  return out;
}

int main(int argc, char **argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; i++) {
      FILE *f = fopen(argv[i], "rb");
      if (!f) continue;
      std::string text;
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      fclose(f);
      compile_one(text);
    }
    return 0;
  }
  size_t count = 0;
  for (const char *seed : kSeeds) {
    compile_one(seed);
    for (const std::string &m : mutations(seed)) {
      compile_one(m);
      count++;
    }
  }
  printf("%zu mutations compiled\n", count);
  return 0;
}
#endif
