// Creating objects from a template as a map load does, and checking script
// pointers against a map full of live objects.
//
// Objects go on the loose-object list behind an anchor and on MasterList,
// whose cached tail keeps appends constant; the loose list keeps a tail of
// its own. Every iteration frees what it made, outside the timed part.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/resource.h"
#include "orvalib/mem.h"

namespace {

OBJECT anchor;
OBJECT *loose = &anchor;
OBJECT villager;
STATS villager_stats, villager_max;
FUNCS villager_funcs;
SPRITE frame;
SPRITE *frames[2] = {&frame, &frame};
SEQUENCE walk;

OBJECT **loose_list(void) { return &loose; }
OBJECT *find_template(const char *name) { return strcmp(name, "villager") == 0 ? &villager : nullptr; }
SEQUENCE *sequence_number(int n) { return n == 0 ? &walk : nullptr; }
void no_bugs(const char *) {}

void set_up_world(void) {
  static bool done = false;
  if (done) return;
  done = true;
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  frame.w = 48;
  frame.h = 64;
  walk.name = const_cast<char *>("walk");
  walk.frames = frames;
  walk.frame_count = 2;
  villager.name = const_cast<char *>("villager");
  villager.stats = &villager_stats;
  villager.maxstats = &villager_max;
  villager.funcs = &villager_funcs;
  villager.activity = -1;
  villager.flags = IS_PERSON | IS_SOLID;
  villager_stats.hp = 12;
  OB_FixFuncs(&villager);
  hook_find_template = find_template;
  hook_sequence = sequence_number;
  hook_loose_list = loose_list;
  hook_bug = no_bugs;
}

std::vector<OBJECT *> make_objects(int count) {
  std::vector<OBJECT *> made;
  made.reserve(count);
  for (int i = 0; i < count; i++) {
    OBJECT *o = OB_Alloc();
    OB_Init(o, "villager");
    made.push_back(o);
  }
  return made;
}

// From the front, so that each removal finds its object first in line.
void free_objects(const std::vector<OBJECT *> &made) {
  for (OBJECT *o : made) OB_Free(o);
}

// range(0): the number of objects made in one go.
void BM_AllocAndInit(benchmark::State &state) {
  set_up_world();
  int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<OBJECT *> made = make_objects(count);
    benchmark::DoNotOptimize(made.back());
    state.PauseTiming();
    free_objects(made);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}
BENCHMARK(BM_AllocAndInit)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

// One check per script access; the newest object is the last of MasterList,
// the worst case of a live one, and a foreign pointer walks both lists.
void BM_CheckAmongLiveObjects(benchmark::State &state) {
  set_up_world();
  std::vector<OBJECT *> made = make_objects(10000);
  OBJECT stranger{};
  const OBJECT *targets[] = {made.front(), made[made.size() / 2], made.back(), &stranger};
  const OBJECT *target = targets[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(OB_Check(target));
  free_objects(made);
}
BENCHMARK(BM_CheckAmongLiveObjects)->ArgName("first_middle_last_foreign")->DenseRange(0, 3);

}  // namespace
