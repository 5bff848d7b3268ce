// Frees every object and the map's layers, so that a map can load again in
// the same process: for the map tests, their benchmarks and the fuzz target.
#pragma once
#include <cstring>
#include <vector>

#include "game/mapfile.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/world.h"
#include "orvalib/mem.h"
#include "tests/support/object_free.h"

inline void map_wipe(void) {
  FastFind_ID_end();
  std::vector<OBJECT *> alive;
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object) alive.push_back(n->object);
  for (ML_NODE **head : {&MasterList, &ActiveList})
    while (*head) {
      ML_NODE *next = (*head)->next;
      M_free(*head);
      *head = next;
    }
  for (OBJECT *o : alive) test_free_object(o);
  LL_ForgetAll();
  memset(LLcache_slots, 0, sizeof LLcache_slots);
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  for (void *layer : {static_cast<void *>(world_map.tiles), static_cast<void *>(world_map.objmap),
                      static_cast<void *>(world_map.roof), static_cast<void *>(world_map.light),
                      static_cast<void *>(world_map.lightswitch), static_cast<void *>(world_map.anchor)})
    if (layer) M_free(layer);
  memset(&world_map, 0, sizeof world_map);
}
