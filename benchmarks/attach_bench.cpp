// Attaching 8,000 archive members with ifile_attach, as a large datafile's
// mount does, and then finding members by name.
//
// The attach table is global and never gives entries back; its entries are
// plain records, so each iteration starts from an empty table by setting
// ifile_count back to 0 outside the timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "orvalib/ifile.h"

namespace {

const int MEMBERS = 8000;

// Member names as a project's archive holds them: folders, mixed case.
const std::vector<std::string> &member_names(bool shuffled) {
  static std::vector<std::string> sorted, random;
  if (sorted.empty()) {
    const char *folders[] = {"sprites", "Maps", "sound", "MUSIC", "backings", "pe", "vrm", "Conv"};
    char buf[64];
    for (int i = 0; i < MEMBERS; i++) {
      snprintf(buf, sizeof buf, "%s/Item%05d.dat", folders[i % 8], i);
      sorted.push_back(buf);
    }
    random = sorted;
    std::mt19937 rng(1);
    std::shuffle(random.begin(), random.end(), rng);
    std::sort(sorted.begin(), sorted.end());
  }
  return shuffled ? random : sorted;
}

// range(0): 0 = names arrive in sorted order, 1 = in random order.
void BM_AttachMembers(benchmark::State &state) {
  const std::vector<std::string> &names = member_names(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    ifile_count = 0;
    state.ResumeTiming();
    for (int i = 0; i < MEMBERS; i++)
      benchmark::DoNotOptimize(ifile_attach(names[static_cast<size_t>(i)].c_str(), "game.rar", 100, i * 100));
  }
  if (ifile_count != MEMBERS) state.SkipWithError("not every member was attached");
  state.SetItemsProcessed(state.iterations() * MEMBERS);
  ifile_count = 0;
}
BENCHMARK(BM_AttachMembers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Attaching a name that is there already: the binary search alone.
void BM_AttachKnownName(benchmark::State &state) {
  const std::vector<std::string> &names = member_names(true);
  ifile_count = 0;
  for (const std::string &n : names) ifile_attach(n.c_str(), "game.rar", 100, 0);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ifile_attach(names[i].c_str(), "other.rar", 1, 0));
    i = (i + 1) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
  ifile_count = 0;
}
BENCHMARK(BM_AttachKnownName);

}  // namespace
