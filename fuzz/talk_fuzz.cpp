// libFuzzer target for conversation page files: tags, links, conditions and
// $-tokens, run through RunConversation on a memory swap screen. The first
// eight input bytes are the keys pressed (number keys and ESC), the rest is
// the page file. After the keys run out ESC (with no ESC page) and 0 are
// pressed in turn, which end every conversation and member choice. A stop
// (exit, Panic) jumps back and is an accepted outcome. Only crashes and
// sanitizer reports are findings.
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_recover.h"
#include "fuzz/fuzz_stop.h"
#include "fuzz/fuzz_world.h"
#include "game/talk.h"
#include "kernel/console.h"
#include "kernel/flags.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "tests/support/map_wipe.h"

static const int KEY_COUNT = 8;
static const int key_choices[] = {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6,
                                  KEY_7, KEY_8, KEY_9, KEY_0, KEY_ESC, KEY_SPACE};
static const uint8_t *keys;
static int keys_used;

static int next_key(void) {
  if (keys_used >= KEY_COUNT) {
    talk.escpage.clear();
    return keys_used++ % 2 ? KEY_ESC : KEY_0;
  }
  return key_choices[keys[keys_used++] % (sizeof key_choices / sizeof *key_choices)];
}

static void quiet(const char *, ...) {}
static std::string path;

static OBJECT *named_person(const char *name) {
  OBJECT *o = OB_Alloc();
  snprintf(o->personalname, OB_NAME_SIZE, "%s", name);
  return o;
}

// Everything a conversation may have made or remembered.
static void forget_world(void) {
  for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
  player = nullptr;
  current_object = nullptr;
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object) NPC_FreeLists(n->object);
  map_wipe();
  Clear_tFlags();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  swapscreen = create_bitmap_ex(8, 640, 480);
  // A console of few lines: every bug report draws it again.
  CON_Create(0, 0, 80, 2);
  party_alloc_tables();
  ilog_hook = quiet;
  talk_wait_key = next_key;
  // The flag index at its largest, made outside any input.
  Init_tFlags();
  for (int i = 0; i < MAX_TFLAGS; i++) Set_tFlag(("f" + std::to_string(i)).c_str(), 1);
  Clear_tFlags();
  // The object lists keep their tails cached, as in the game.
  LLcache_register(&MasterList);
  LLcache_register(&ActiveList);
  fuzz_grow_live_set(4096);
  std::string dir = fuzz_private_dir("talk_fuzz");
  path = dir + "/page.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < KEY_COUNT) return 0;
  fuzz_track_begin();
  fuzz_write_file(path.c_str(), data + KEY_COUNT, size - KEY_COUNT);
  keys = data;
  keys_used = 0;

  Init_tFlags();
  OBJECT *hero = named_person("Bob");
  OBJECT *npc = named_person("Gren");
  player = hero;
  party[0] = hero;
  current_object = npc;
  fuzz_inside = true;
  bool stopped = setjmp(fuzz_stop_return) != 0;
  if (!stopped) RunConversation(path.c_str(), nullptr);
  fuzz_inside = false;
  if (stopped) {
    // The jump left the conversation open: its state goes before the
    // blocks it holds are freed.
    TF_free(&talk.file);
    talk.~TALK_STATE();
    new (&talk) TALK_STATE{};
  }
  forget_world();
  if (stopped) fuzz_track_release();
  fuzz_track_end();
  return 0;
}
