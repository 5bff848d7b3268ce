// The smallest resource tables that objects can be made from: one 32x32
// sprite in one sequence, a character template per kind (every flag set
// given, IS_ON added, no event functions, no activity), the PE function
// names given and one tile; then the name lookups. For the savegame
// benchmark and fuzz target, which build worlds without a resource file.
#pragma once
#include <cstdint>

#include "kernel/create.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/mem.h"

struct TinyKind {
  const char *name;
  uint32_t flags;
};

inline void tiny_resources(const TinyKind *kinds, int kind_count, const char *const *functions, int function_count) {
  sprite_count = 1;
  sprite_table = static_cast<SPRITE *>(M_get(1, sizeof(SPRITE)));
  sprite_table[0] = SPRITE{const_cast<char *>("square"), nullptr, nullptr, 0, 32, 32, 1024};
  sequence_count = 1;
  sequence_table = static_cast<SEQUENCE *>(M_get(1, sizeof(SEQUENCE)));
  sequence_table[0].name = const_cast<char *>("square_seq");
  sequence_table[0].frames = static_cast<SPRITE **>(M_get(1, sizeof(SPRITE *)));
  sequence_table[0].frames[0] = &sprite_table[0];
  sequence_table[0].frame_count = 1;
  character_count = kind_count;
  character_table = static_cast<OBJECT *>(M_get(kind_count, sizeof(OBJECT)));
  for (int i = 0; i < kind_count; i++) {
    OBJECT *t = &character_table[i];
    t->name = const_cast<char *>(kinds[i].name);
    t->flags = IS_ON | kinds[i].flags;
    t->personalname = static_cast<char *>(M_get(OB_NAME_SIZE, 1));
    t->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
    t->maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
    t->funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
    OB_FixFuncs(t);
    FUNCS *f = t->funcs;
    f->ucache = f->tcache = f->kcache = f->lcache = f->scache = f->hcache = f->icache = f->wcache = -1;
    t->stats->hp = 5;
    t->shortdesc = t->desc = const_cast<char *>("thing");
    t->activity = -1;
  }
  pefunc_count = function_count;
  pefunc_table = static_cast<PEFUNC *>(M_get(function_count, sizeof(PEFUNC)));
  for (int i = 0; i < function_count; i++) pefunc_table[i].name = const_cast<char *>(functions[i]);
  tile_count = 1;
  tile_table = static_cast<TILE *>(M_get(1, sizeof(TILE)));
  Init_Lookups();
}

// What a world of objects needs beside the tables: the node lists' tail
// caches, the destroy and pocket hooks, the party and its name texts.
inline void tiny_world_services(void) {
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  create_init();
  pockets_init();
  party_alloc_tables();
  for (int i = 0; i < MAX_PARTY; i++) partyname[i] = static_cast<char *>(M_get(1, PARTY_NAME_SIZE));
}
