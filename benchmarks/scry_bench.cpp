// The VCPU's speed on a 10,000,000-pass arithmetic loop and on recursive
// calls (fib(30)); the programs come from the test assembler. Items per
// second are VCPU instructions per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "benchmarks/lua_reference.h"
#include "scry/scry.h"
#include "tests/support/scasm.h"

namespace {

// Must equal the limit written in the CMPL of loop_program and in the Lua text, or the reported
// rate and the ratio are wrong.
constexpr int loop_passes = 10000000;
// Counts ADD, XOR, ADD, MOV, CMPL and JTRUE. The few instructions before and after the loop are
// left out.
constexpr int64_t loop_instructions_per_pass = 6;

// CMPL overwrites its first operand with the result, so the counter r2 is copied to r4 and
// compared there.
const char *loop_program =
    ".export main main 0\n.initcode init\ninit:\nRET\nmain:\n"
    "MOV r2, 0\nMOV r3, 0\n"
    "loop:\nADD r3, r2\nXOR r3, 0x55\nADD r2, 1\nMOV r4, r2\nCMPL r4, 10000000\nJTRUE r4, loop\n"
    "MOV r0, r3\nRET\n";

// The argument is at [f:8] and is reloaded after each compare or call. The first result is pushed
// right after ENTER's frame, so it is found at [f:-4] for the final ADD, and each ADD sp, 4 drops
// one pushed argument.
const char *fib_program =
    ".export fib fib 4\n.initcode init\ninit:\nRET\n"
    "fib:\nENTER\nMOV r2, [f:8]\nCMPL r2, 2\nJFALSE r2, rec\nMOV r0, [f:8]\nLEAVE\nRET\n"
    "rec:\nMOV r2, [f:8]\nSUB r2, 1\nPUSH r2\nCALL fib\nADD sp, 4\nPUSH r0\n"
    "MOV r2, [f:8]\nSUB r2, 2\nPUSH r2\nCALL fib\nADD sp, 4\nADD r0, [f:-4]\nLEAVE\nRET\n";

// fib(30): 1346268 inner calls of 18 instructions, 1346269 leaves of 7.
constexpr int64_t fib_instructions = 1346268LL * 18 + 1346269LL * 7;

// The destructor body runs before the members are destroyed, so the instance is freed while the
// image it was created from still exists.
struct Program {
  ScAsm code;
  scInstance *instance;
  explicit Program(const char *text) : code(scasm(text)), instance(nullptr) {
    if (!code.error.empty()) fprintf(stderr, "scry_bench: %s\n", code.error.c_str());
    instance = scCreate_Instance(code.image.data(), "");
  }
  ~Program() { scFree_Instance(instance); }
};

void BM_ScryArithmeticLoop(benchmark::State &state) {
  Program p(loop_program);
  int main = scGet_Symbol(p.instance, "main");
  // The CPU clock is read around the whole loop, so the time covers all iterations, not one.
  double start = cpu_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(scCall_Instance(p.instance, main));
  double ours = cpu_seconds() - start;
  if (scError_Number) state.SkipWithError(scError_Message);
  // r2 and r3 are locals; the XOR keeps the sum from being folded away.
  report_ratio(state, "Scry/Lua", ours,
               lua_seconds("",
                           "local a, b = 0, 0\n"
                           "repeat\n"
                           "  b = b + a; b = b ~ 0x55; a = a + 1\n"
                           "until not (a < 10000000)\n"
                           "return b"));
  state.SetItemsProcessed(state.iterations() * loop_passes * loop_instructions_per_pass);
}
BENCHMARK(BM_ScryArithmeticLoop)->Unit(benchmark::kMillisecond);

void BM_ScryFib30(benchmark::State &state) {
  Program p(fib_program);
  int fib = scGet_Symbol(p.instance, "fib");
  int result = 0;
  double start = cpu_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(result = scCall_Instance(p.instance, fib, 30));
  double ours = cpu_seconds() - start;
  // Only the last result is checked. fib(30) is 832040, and if the VCPU set an error its message
  // is reported instead of the general one.
  if (result != 832040) state.SkipWithError(scError_Number ? scError_Message : "fib(30) gave a wrong result");
  report_ratio(state, "Scry/Lua", ours,
               lua_seconds("local function fib(n)\n"
                           "  if n < 2 then return n end\n"
                           "  return fib(n - 1) + fib(n - 2)\n"
                           "end\n"
                           "FIB = fib",
                           "return FIB(30)"));
  state.SetItemsProcessed(state.iterations() * fib_instructions);
}
BENCHMARK(BM_ScryFib30)->Unit(benchmark::kMillisecond);

}  // namespace
