// Compiled PE: a long FOR loop, many calls of a function with locals, reads
// through objects (each checked against the live-object set) beside the
// same loop on plain integers, and the compile of a large generated source.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"
#include "pe/pe_compiler.h"
#include "pe/pe_error.h"
#include "pe/pe_vm/pe_vm.h"
#include "benchmarks/lua_reference.h"
#include "tests/support/map_wipe.h"
#include "tests/support/tempdir.h"

namespace {

void silent(const char *, ...) {}

void free_functions() {
  for (int i = 0; i < pefunc_count; i++) {
    M_free(pefunc_table[i].name);
    if (pefunc_table[i].code) M_free(pefunc_table[i].code);
  }
  if (pefunc_table) M_free(pefunc_table);
  pefunc_table = nullptr;
  pefunc_count = 0;
}

// Compiles one source file as the scripts section does.
void compile(const TempDir &dir, const std::string &source) {
  free_functions();
  pe_compiler_reset();
  dir.write("bench.pe", source);
  static std::string path;
  path = dir.at("bench.pe");
  compiler_init();
  compiler_openfile(path.c_str());
  int count = compiler_pass1();
  compiler_closefile();
  pefunc_table = static_cast<PEFUNC *>(M_get(count, sizeof(PEFUNC)));
  compiler_openfile(path.c_str());
  std::vector<PECOMPILED> out(count);
  if (count) compiler_pass2(out.data());
  for (const PECOMPILED &c : out) {
    PEFUNC &p = pefunc_table[pefunc_count++];
    p.name = static_cast<char *>(M_get(static_cast<int>(strlen(c.name)) + 1, 1));
    strcpy(p.name, c.name);
    p.file = const_cast<char *>(path.c_str());
    p.code = c.code;
    p.code_size = c.code_size;
    p.allocated_size = c.allocated_size;
  }
  compiler_closefile();
  compiler_term();
}

int number_of(const char *name) {
  for (int i = 0; i < pefunc_count; i++)
    if (stricmp(pefunc_table[i].name, name) == 0) return i;
  return -1;
}

// The time of one statement, from the statements that one run executes.
void count_statements(benchmark::State &state, double per_run) {
  state.counters["ns_per_statement"] =
      benchmark::Counter(per_run * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void setup() {
  if (!party) party_alloc_tables();
  ilog_hook = silent;
  InitVM();
}

// Each iteration runs four statements: the FOR step, the arithmetic, the IF
// test and the jump back.
void BM_ForLoop(benchmark::State &state) {
  setup();
  TempDir dir;
  compile(dir,
          "integer total\n"
          "function loop\n"
          "  integer i\n"
          "  for i = 1 to 1000000\n"
          "    add total + i\n"
          "    if total > 1000000000\n"
          "      let total = 0\n"
          "    endif\n"
          "  next\n"
          "end\n");
  int n = number_of("loop");
  double start = cpu_seconds();
  for (auto _ : state) CallVMbyNumber(n);
  double ours = cpu_seconds() - start;
  // total is a global in the PE source, so it is one in Lua too.
  report_ratio(state, "PE/Lua", ours,
               lua_seconds("total = 0",
                           "for i = 1, 1000000 do\n"
                           "  total = total + i\n"
                           "  if total > 1000000000 then total = 0 end\n"
                           "end"));
  count_statements(state, 4.0 * 1000000);
  free_functions();
  pe_compiler_reset();
}
BENCHMARK(BM_ForLoop)->Unit(benchmark::kMillisecond);

void BM_CallsWithLocals(benchmark::State &state) {
  setup();
  TempDir dir;
  std::string callee = "integer total\nfunction callee\n";
  for (int i = 0; i < 10; i++) callee += "  integer l" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  for (int i = 0; i < 10; i++) callee += "  add total + l" + std::to_string(i) + "\n";
  callee += "end\nfunction caller\n  integer i\n  for i = 1 to 100000\n    call callee\n  next\nend\n";
  compile(dir, callee);
  int n = number_of("caller");
  double start = cpu_seconds();
  for (auto _ : state) CallVMbyNumber(n);
  double ours = cpu_seconds() - start;
  std::string lua_callee = "total = 0\nfunction callee()\n";
  for (int i = 0; i < 10; i++) lua_callee += "  local l" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  for (int i = 0; i < 10; i++) lua_callee += "  total = total + l" + std::to_string(i) + "\n";
  lua_callee += "end";
  report_ratio(state, "PE/Lua", ours, lua_seconds(lua_callee, "for i = 1, 100000 do callee() end"));
  state.SetItemsProcessed(state.iterations() * 100000);
  free_functions();
  pe_compiler_reset();
}
BENCHMARK(BM_CallsWithLocals)->Unit(benchmark::kMillisecond);

// Each iteration runs the FOR step and two statements that reach the
// player: a member read through a path (its start checked) and a flag test
// (its object checked); range(0) other live objects fill the set. The
// integer form runs the same loop on globals: the difference per statement
// is the cost of the checks and of the path walk together.
void run_reads(benchmark::State &state, const char *body) {
  setup();
  LLcache_register(&MasterList);
  player = OB_Alloc();
  player->flags |= IS_ON;
  player->stats->hp = 3;
  for (int64_t i = 0; i < state.range(0); i++) OB_Alloc();
  TempDir dir;
  compile(dir, std::string("integer total\ninteger hp = 3\ninteger on = 1\nfunction loop\n  integer i\n"
                           "  for i = 1 to 1000000\n") +
                   body + "  next\nend\n");
  int n = number_of("loop");
  for (auto _ : state) CallVMbyNumber(n);
  count_statements(state, 3.0 * 1000000);
  free_functions();
  pe_compiler_reset();
  player = nullptr;
  map_wipe();
}

void BM_ObjectReads(benchmark::State &state) {
  run_reads(state, "    add total + player.stats.hp\n    if_flag player IS_ON\n    endif\n");
}
BENCHMARK(BM_ObjectReads)->ArgName("live_objects")->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_IntegerReads(benchmark::State &state) {
  run_reads(state, "    add total + hp\n    if on == 1\n    endif\n");
}
BENCHMARK(BM_IntegerReads)->ArgName("live_objects")->Arg(0)->Unit(benchmark::kMillisecond);

// 20,000 lines: globals, and functions of ten statements each.
void BM_Compile20000Lines(benchmark::State &state) {
  setup();
  TempDir dir;
  std::string source;
  int lines = 0;
  for (int g = 0; g < 1000; g++, lines++) source += "integer g" + std::to_string(g) + " = " + std::to_string(g) + "\n";
  for (int f = 0; lines < 20000; f++) {
    source += "function f" + std::to_string(f) + "\n  integer n\n  for n = 1 to 10\n";
    source += "    add g" + std::to_string(f % 1000) + " + n\n    if n > 5\n      let n = n + 1\n    endif\n";
    source += "  next\n  print player.stats.hp\nend\n";
    lines += 10;
  }
  for (auto _ : state) compile(dir, source);
  state.counters["lines"] = lines;
  free_functions();
  pe_compiler_reset();
}
BENCHMARK(BM_Compile20000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
