// A turn's flag tests: 1,000 lookups, in varied case, among 8,000 named flags.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/flags.h"

namespace {

void BM_FlagTestsPerTurn(benchmark::State &state) {
  Clear_tFlags();
  char name[48];
  for (int i = 0; i < 8000; i++) {
    snprintf(name, sizeof name, "Quest_Stage_%d_done", i);
    Set_tFlag(name, i & 1);
  }
  std::vector<std::string> asked;
  for (int i = 0; i < 1000; i++) {
    // Steps of 7919, which shares no factor with 8000, pick 1,000 different flags scattered over
    // the range. Every fiftieth name gets 9000 added, past the last flag 7999, so 20 lookups miss:
    // i = 50 gives 3950 + 9000 = 12950.
    snprintf(name, sizeof name, "quest_stage_%d_DONE", (i * 7919) % 8000 + (i % 50 == 0 ? 9000 : 0));
    asked.push_back(name);
  }
  for (auto _ : state) {
    int on = 0;
    for (const std::string &n : asked) on += Get_tFlag(n.c_str());
    benchmark::DoNotOptimize(on);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  Clear_tFlags();
}
BENCHMARK(BM_FlagTestsPerTurn);

}  // namespace
