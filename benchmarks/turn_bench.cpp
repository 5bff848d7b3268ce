// One turn of the game with 5,000 active objects whose activities do
// nothing: the cost of the turn's own walks (the active list, the
// schedules, the party) around the script calls.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/game.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "orvalib/mem.h"

namespace {

constexpr int ACTIVE = 5000, SIDE = 100;

int calls = 0;
void count_call(int) { calls++; }
// Allegro's key format has the scancode in the high byte and the character in the low one. Every
// key read gets a space at once, so a turn need not wait for a player.
int space_key(void) { return KEY_SPACE << 8 | ' '; }

void set_up(void) {
  static bool done = false;
  if (done) return;
  done = true;
  install_allegro(SYSTEM_NONE, &errno, atexit);
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  party_alloc_tables();
  static WORLD world;
  curmap = &world;
  world.w = world.h = SIDE;
  world_alloc_layers(&world);
  sys_scheduler = sys_status = sys_all_dead = sys_follower = -1;
  sys_update_life = 0;
  hook_call_pe = count_call;
  game_read_key = space_key;
  game_prepare();
  // The bound is inclusive: object 0 is the player and 1 to 5000 are the villagers, so 5,001
  // objects are made.
  for (int i = 0; i <= ACTIVE; i++) {
    OBJECT *o = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
    o->name = const_cast<char *>(i ? "villager" : "player");
    o->flags = IS_ON;
    o->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
    o->stats->hp = o->stats->intel = 10;
    o->stats->npcflags = i % 2 ? IS_BIOLOGICAL : 0;
    o->x = i % SIDE;
    // Objects fill the map row by row, one to a square: number 250 stands at x 50, y 2.
    o->y = i / SIDE % SIDE;
    o->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
    // Every slot gets the hour 0xFF, which lies outside 0 to 23.
    for (int h = 0; h < OB_SCHEDULES; h++) o->schedule[h].hour = 0xFF;
    o->activity = -1;
    ML_Add(&MasterList, o);
    set_activity(o, 1, nullptr);
    if (!i) {
      player = o;
      party[0] = o;
      o->flags |= IS_PARTY;
    }
  }
}

void BM_TurnWithActiveObjects(benchmark::State &state) {
  set_up();
  for (auto _ : state) {
    game_turn();
    benchmark::DoNotOptimize(calls);
  }
  // Items are the villagers. The player is active as well but not counted.
  state.SetItemsProcessed(state.iterations() * ACTIVE);
}
BENCHMARK(BM_TurnWithActiveObjects);

}  // namespace
