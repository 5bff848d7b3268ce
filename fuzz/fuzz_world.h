// Grows the engine's live-object set to its largest size outside any input,
// so that no input's rehash is freed by fuzz_track_release while the set
// still uses it. Call from LLVMFuzzerInitialize, before any map exists.
#pragma once
#include <vector>

#include "kernel/object.h"

inline void fuzz_grow_live_set(int objects) {
  std::vector<OBJECT *> made;
  for (int i = 0; i < objects; i++) made.push_back(OB_Alloc());
  for (OBJECT *o : made) LL_Kill(o);
}
