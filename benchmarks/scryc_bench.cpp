// The Scry compiler and compiled Scry on the runtime: a generated
// 20,000-line source, a 10,000,000-iteration loop and fib(30). The same
// work in PE is in pe_bench.cpp (BM_Compile20000Lines, BM_ForLoop).
#include <benchmark/benchmark.h>

#include <string>

#include "scry/scry.h"
#include "scry/src/sccomp.h"

namespace {

// 1000 globals and functions of about ten lines with locals, loops, calls.
std::string source20000(int &lines) {
  std::string s;
  lines = 0;
  // The loop header counts each global as one line, so lines is 1000 when the functions begin.
  for (int g = 0; g < 1000; g++, lines++) s += "int g" + std::to_string(g) + " = " + std::to_string(g) + ";\n";
  // Functions are added until the counter reaches 20,000. The index f passes 1000, so the modulo
  // in the body wraps: f1500 reads g500.
  for (int f = 0; lines < 20000; f++) {
    std::string n = std::to_string(f);
    s += "int f" + n + "(int a)\n{\n  int n;\n  int t = a;\n  for (n = 1; n < 10; n++)\n";
    s += "    t = t + g" + std::to_string(f % 1000) + " * n;\n  if (t > 5)\n    t = t - 1;\n";
    // Each function calls the one before it, which is already defined, so no forward declarations
    // are needed. f0 has none before it and returns t, which ends the chain.
    s += f ? "  return t + f" + std::to_string(f - 1) + "(1);\n}\n" : "  return t;\n}\n";
    lines += 11;
  }
  return s;
}

void BM_Compile20000Lines(benchmark::State &state) {
  scInit_Library();
  int lines = 0;
  std::string source = source20000(lines);
  for (auto _ : state) {
    // The result is created inside the loop, so every pass starts empty and its construction and
    // release are timed too.
    scc::Result r;
    if (!scc::compileText(source, r)) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.image.data());
  }
  state.counters["lines"] = lines;
  // A rate counter is divided by the elapsed time, so it needs the lines of all iterations
  // together.
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Compile20000Lines)->Unit(benchmark::kMillisecond);

// Compiles a source and calls its exported `main` once per iteration.
void runMain(benchmark::State &state, const char *source) {
  scInit_Library();
  scc::Result r;
  if (!scc::compileText(source, r)) {
    state.SkipWithError(r.message.c_str());
    return;
  }
  scInstance *in = scCreate_Instance(r.image.data(), "");
  if (!in) {
    state.SkipWithError(scError_Message);
    return;
  }
  // The symbol is looked up once, outside the timed loop.
  int entry = scGet_Symbol(in, "main");
  int result = 0;
  for (auto _ : state) result = scCall_Instance(in, entry);
  state.counters["result"] = result;
  scFree_Instance(in);
}

void BM_Loop10M(benchmark::State &state) {
  // total is at most 1,000,000,000 before an addition of at most 10,000,000, so it stays within a
  // 32-bit int.
  runMain(state,
          "int total;\n"
          "int main() {\n"
          "  int i;\n"
          "  total = 0;\n"
          "  for (i = 1; i <= 10000000; i++) {\n"
          "    total = total + i;\n"
          "    if (total > 1000000000) total = 0;\n"
          "  }\n"
          "  return total;\n"
          "}\n"
          "export main;\n");
  // The count of loop passes becomes a rate, and kInvert turns it into seconds per pass:
  // 100,000,000 passes a second show as 10 ns.
  state.counters["ns_per_iteration"] =
      benchmark::Counter(1e7 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Loop10M)->Unit(benchmark::kMillisecond);

void BM_Fib30(benchmark::State &state) {
  runMain(state,
          "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
          "int main() { return fib(30); }\n"
          "export main;\n");
}
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond);

}  // namespace
