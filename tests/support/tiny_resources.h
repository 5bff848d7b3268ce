// The smallest resource tables that objects can be made from, in pieces:
// sprites each shown by a one-frame sequence, character templates left as
// the characters section leaves a new one, the PE function names and blank
// tiles. tiny_resources puts them together for the savegame benchmark and
// fuzz target, which build worlds without a resource file; the map
// benchmark, the map loader's fuzz target and the test worlds take the
// pieces they need. tiny_quiet silences reports for the benchmarks and fuzz
// targets.
#pragma once
#include <cstdint>

#include "kernel/create.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"

// Reports and bug notes go nowhere: the benchmarks and fuzz targets keep
// only what they measure or find.
inline void tiny_quiet_report(const char *, ...) {}
inline void tiny_quiet_bug(const char *) {}
inline void tiny_quiet(void) {
  ilog_hook = tiny_quiet_report;
  hook_bug = tiny_quiet_bug;
}

struct TinyKind {
  const char *name;
  uint32_t flags;
};

struct TinySprite {
  const char *name;
  const char *sequence;
  uint16_t w, h;
};

// One template record: its name texts, stats and event table allocated,
// no event function bound and no activity.
inline void tiny_template(OBJECT *t, const char *name, uint32_t flags) {
  t->name = const_cast<char *>(name);
  t->flags = flags;
  t->personalname = static_cast<char *>(M_get(OB_NAME_SIZE, 1));
  t->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
  t->funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
  OB_FixFuncs(t);
  FUNCS *f = t->funcs;
  f->ucache = f->tcache = f->kcache = f->lcache = f->scache = f->hcache = f->icache = f->wcache = -1;
  t->activity = -1;
}

// The sprites, sequence i showing sprite i as its one frame.
inline void tiny_sequences(const TinySprite *sprites, int count) {
  sprite_count = count;
  sprite_table = static_cast<SPRITE *>(M_get(count, sizeof(SPRITE)));
  sequence_count = count;
  sequence_table = static_cast<SEQUENCE *>(M_get(count, sizeof(SEQUENCE)));
  for (int i = 0; i < count; i++) {
    const TinySprite &s = sprites[i];
    sprite_table[i] = SPRITE{const_cast<char *>(s.name), nullptr, nullptr, 0, s.w, s.h,
                             static_cast<uint16_t>(s.w * s.h)};
    sequence_table[i].name = const_cast<char *>(s.sequence);
    sequence_table[i].frames = static_cast<SPRITE **>(M_get(1, sizeof(SPRITE *)));
    sequence_table[i].frames[0] = &sprite_table[i];
    sequence_table[i].frame_count = 1;
  }
}

// A character template per kind, IS_ON added to its flags.
inline void tiny_characters(const TinyKind *kinds, int count) {
  character_count = count;
  character_table = static_cast<OBJECT *>(M_get(count, sizeof(OBJECT)));
  for (int i = 0; i < count; i++) tiny_template(&character_table[i], kinds[i].name, IS_ON | kinds[i].flags);
}

inline void tiny_functions(const char *const *functions, int count) {
  pefunc_count = count;
  pefunc_table = static_cast<PEFUNC *>(M_get(count, sizeof(PEFUNC)));
  for (int i = 0; i < count; i++) pefunc_table[i].name = const_cast<char *>(functions[i]);
}

inline void tiny_tiles(int count) {
  tile_count = count;
  tile_table = static_cast<TILE *>(M_get(count, sizeof(TILE)));
}

// One 32x32 sprite in one sequence, a template per kind (5 hit points, a
// description), the functions, one tile; then the name lookups.
inline void tiny_resources(const TinyKind *kinds, int kind_count, const char *const *functions, int function_count) {
  static const TinySprite square = {"square", "square_seq", 32, 32};
  tiny_sequences(&square, 1);
  tiny_characters(kinds, kind_count);
  for (int i = 0; i < kind_count; i++) {
    OBJECT *t = &character_table[i];
    t->stats->hp = 5;
    t->shortdesc = t->desc = const_cast<char *>("thing");
  }
  tiny_functions(functions, function_count);
  tiny_tiles(1);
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
