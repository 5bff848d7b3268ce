// A small world for the object and list tests: a loose-object list behind
// its anchor, character templates, sequences of sized frames, a 16x16 grid of
// solid tiles and solid objects, and every report the kernel makes captured.
// The lists are process-wide, so every test starts from empty lists with
// MasterList and ActiveList registered in cache slots 0 and 1, and whatever
// a test leaves alive is freed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/vrmstate.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"
#include "tests/support/capture_text.h"
#include "tests/support/object_free.h"
#include "tests/support/tiny_resources.h"

namespace objworld {

constexpr int GRID = 16;

inline OBJECT anchor;
inline OBJECT *loose = nullptr;
inline std::vector<std::string> bugs;
inline std::string output;  // what went through ilog_hook
inline std::vector<OBJECT *> templates;
inline std::deque<SPRITE> sprites;
inline std::deque<SEQUENCE> sequences;
inline std::vector<const OBJECT *> purged;
inline bool solid_tile[GRID][GRID];
inline OBJECT *solid_object[GRID][GRID];
inline std::vector<int> activity_calls;  // numbers given to the hook, when installed

inline void capture_bug(const char *text) { bugs.push_back(text); }

inline constexpr ILOG_HOOK capture_output = capture_text<&output>;

inline OBJECT *find_template(const char *name) {
  for (OBJECT *t : templates)
    if (stricmp(t->name, name) == 0) return t;
  return nullptr;
}

inline int is_template(const void *p) {
  for (OBJECT *t : templates)
    if (t == p) return 1;
  return 0;
}

inline SEQUENCE *find_sequence(const char *name) {
  for (SEQUENCE &s : sequences)
    if (stricmp(s.name, name) == 0) return &s;
  return nullptr;
}

inline SEQUENCE *sequence_number(int n) {
  return n >= 0 && n < static_cast<int>(sequences.size()) ? &sequences[n] : nullptr;
}

inline OBJECT **loose_list(void) { return &loose; }

inline OBJECT *first_solid_at(int x, int y) {
  return x >= 0 && y >= 0 && x < GRID && y < GRID ? solid_object[y][x] : nullptr;
}

// Off the grid counts as a solid tile, as the hook's contract asks.
inline int tile_solid(int x, int y) {
  return x >= 0 && y >= 0 && x < GRID && y < GRID ? solid_tile[y][x] : 1;
}

inline void record_purge(OBJECT *o) { purged.push_back(o); }


inline void free_nodes(ML_NODE *&head) {
  while (head) {
    ML_NODE *next = head->next;
    M_free(head);
    head = next;
  }
}

}  // namespace objworld

class ObjectWorld : public testing::Test {
 protected:
  ILOG_HOOK saved_hook = nullptr;

  void SetUp() override {
    using namespace objworld;
    MasterList = ActiveList = nullptr;
    ML_changed = 0;
    memset(LLcache_slots, 0, sizeof LLcache_slots);
    ASSERT_EQ(LLcache_register(&MasterList), 0);
    ASSERT_EQ(LLcache_register(&ActiveList), 1);
    // The last test's objects were freed by hand.
    LL_ForgetAll();
    memset(&anchor, 0, sizeof anchor);
    anchor.name = const_cast<char *>("Linkedlist entrypoint object");
    loose = &anchor;
    bugs.clear();
    output.clear();
    purged.clear();
    activity_calls.clear();
    current_vrm = nullptr;
    memset(solid_tile, 0, sizeof solid_tile);
    memset(solid_object, 0, sizeof solid_object);
    loading_savegame = 0;
    edit_mode = 0;
    probe_ivo = 0;
    current_object = victim = nullptr;
    saved_hook = ilog_hook;
    ilog_hook = capture_output;

    hook_bug = capture_bug;
    hook_find_template = find_template;
    hook_is_template = is_template;
    hook_find_sequence = find_sequence;
    hook_sequence = sequence_number;
    hook_loose_list = loose_list;
    hook_set_activity = nullptr;
    hook_purge_references = record_purge;
    hook_first_solid_object_at = first_solid_at;
    hook_tile_is_solid = tile_solid;
  }

  void TearDown() override {
    using namespace objworld;
    std::vector<OBJECT *> alive;
    for (ML_NODE *n = MasterList; n; n = n->next)
      if (n->object) alive.push_back(n->object);
    free_nodes(MasterList);
    free_nodes(ActiveList);
    for (OBJECT *o : alive) test_free_object(o);
    for (OBJECT *t : templates) test_free_object(t);
    templates.clear();
    for (SEQUENCE &s : sequences) M_free(s.frames);
    sequences.clear();
    sprites.clear();
    memset(LLcache_slots, 0, sizeof LLcache_slots);
    ilog_hook = saved_hook;
    hook_bug = nullptr;
    hook_find_template = nullptr;
    hook_is_template = nullptr;
    hook_find_sequence = nullptr;
    hook_sequence = nullptr;
    hook_loose_list = nullptr;
    hook_set_activity = nullptr;
    hook_purge_references = nullptr;
    hook_first_solid_object_at = nullptr;
    hook_tile_is_solid = nullptr;
    current_vrm = nullptr;
    loading_savegame = 0;
    edit_mode = 0;
    probe_ivo = 0;
  }

  // A sequence of `frames` frames, all w x h pixels; its number is its index.
  static int add_sequence(const char *name, int w, int h, int frames = 1) {
    using namespace objworld;
    sprites.push_back(SPRITE{const_cast<char *>(name), nullptr, nullptr, 0, static_cast<uint16_t>(w),
                             static_cast<uint16_t>(h), static_cast<uint16_t>(w * h)});
    SEQUENCE s{};
    s.name = const_cast<char *>(name);
    s.frames = static_cast<SPRITE **>(M_get(frames, sizeof(SPRITE *)));
    for (int i = 0; i < frames; i++) s.frames[i] = &sprites.back();
    s.frame_count = frames;
    sequences.push_back(s);
    return static_cast<int>(sequences.size()) - 1;
  }

  // A template as the characters section leaves a new one: no activity, no
  // bound functions, its four facings all showing `sequence`.
  static OBJECT *add_template(const char *name, int sequence = 0) {
    OBJECT *t = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
    tiny_template(t, name, 0);
    strcpy(t->personalname, "-");
    t->desc = t->shortdesc = const_cast<char *>("No description");
    for (int16_t &d : t->dirseq) d = static_cast<int16_t>(sequence);
    objworld::templates.push_back(t);
    return t;
  }

  // A record that is neither allocated by OB_Alloc nor in any list.
  static OBJECT blank(const char *name) {
    OBJECT o{};
    o.name = const_cast<char *>(name);
    return o;
  }

  static std::vector<OBJECT *> loose_objects() {
    std::vector<OBJECT *> v;
    for (OBJECT *p = objworld::anchor.next; p; p = p->next) v.push_back(p);
    return v;
  }

  static std::vector<OBJECT *> objects_of(ML_NODE *head) {
    std::vector<OBJECT *> v;
    for (ML_NODE *n = head; n; n = n->next) v.push_back(n->object);
    return v;
  }

  static std::vector<OBJECT *> chain(OBJECT *head) {
    std::vector<OBJECT *> v;
    for (OBJECT *p = head; p; p = p->next) v.push_back(p);
    return v;
  }

  static std::string hexof(const void *p) {
    char text[16];
    snprintf(text, sizeof text, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
  }
};
