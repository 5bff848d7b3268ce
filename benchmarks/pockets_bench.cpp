// The turn's sweep of switched-off objects: 20,000 objects, 2,000 chests on
// the map each holding nine items, 1,000 of the items switched off.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kernel/create.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/pockets.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "orvalib/mem.h"
#include "tests/support/object_free.h"

namespace {

OBJECT anchor;
WORLD world;
OBJECT *chest_kind, *item_kind;

void quiet(const char *) {}
// Reads curmap at each call, so set_up must point it at the world before making objects.
OBJECT **loose_list(void) { return &curmap->anchor; }
OBJECT *find_template(const char *name) { return strcmp(name, "chest") == 0 ? chest_kind : item_kind; }

OBJECT *make_template(const char *name, uint32_t flags) {
  OBJECT *t = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
  t->name = const_cast<char *>(name);
  t->flags = flags | IS_ON;
  t->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
  t->activity = -1;
  return t;
}

void set_up(std::vector<OBJECT *> &doomed) {
  MasterList = ActiveList = nullptr;
  // The nodes of the last round were freed, so the cached slots are wiped along with the list
  // heads before registering again; an old slot would point at freed memory.
  memset(LLcache_slots, 0, sizeof LLcache_slots);
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  LL_ForgetAll();
  memset(&anchor, 0, sizeof anchor);
  anchor.flags = IS_ON;
  memset(&world, 0, sizeof world);
  world.w = world.h = 100;
  world_alloc_layers(&world);
  world.anchor = &anchor;
  curmap = &world;
  syspocket = &anchor;
  doomed.clear();
  for (int c = 0; c < 2000; c++) {
    OBJECT *chest = OB_Alloc();
    OB_Init(chest, "chest");
    // A hundred chests to a row, rows five apart: chest 1999 lands on (99, 95), within the 100 x
    // 100 map.
    place_loose_object(c % 100, c / 100 * 5, chest);
    for (int i = 0; i < 9; i++) {
      OBJECT *item = OB_Alloc();
      OB_Init(item, "apple");
      move_to_pocket(item, chest);
      // The fifth of nine items in every second chest, 1,000 in all, so each one to be removed has
      // neighbours on both sides in its pocket.
      if (i == 4 && c % 2 == 0) {
        item->flags &= ~IS_ON;
        doomed.push_back(item);
      }
    }
  }
  // Set by hand, because the items were switched off by writing their flags directly.
  pending_destroy = 1;
}

// Frees what is still on MasterList, then the layers. The next node is read before the current one
// is freed; the anchor and the world are globals and stay.
void tear_down(void) {
  while (MasterList) {
    ML_NODE *n = MasterList;
    MasterList = n->next;
    test_free_object(n->object);
    M_free(n);
  }
  for (void *layer : {static_cast<void *>(world.tiles), static_cast<void *>(world.objmap),
                      static_cast<void *>(world.roof), static_cast<void *>(world.light),
                      static_cast<void *>(world.lightswitch)})
    M_free(layer);
  curmap = nullptr;
}

void BM_SweepPocketedObjects(benchmark::State &state) {
  hook_bug = quiet;
  hook_find_template = find_template;
  hook_loose_list = loose_list;
  chest_kind = make_template("chest", IS_CONTAINER);
  item_kind = make_template("apple", 0);
  movement_init();
  pockets_init();
  create_init();
  std::vector<OBJECT *> doomed;
  for (auto _ : state) {
    // The sweep uses up its switched-off items, so each iteration needs a newly built world, made
    // and freed outside the timing.
    state.PauseTiming();
    set_up(doomed);
    state.ResumeTiming();
    destroy_pending();
    state.PauseTiming();
    tear_down();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SweepPocketedObjects)->Unit(benchmark::kMillisecond);

}  // namespace
