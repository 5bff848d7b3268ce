// Registers object records that do not come from OB_Alloc (fixtures on the
// stack) as live for as long as the guard lives, so that scripts may name
// them.
#pragma once
#include <initializer_list>
#include <vector>

#include "kernel/object.h"

struct LiveObjects {
  std::vector<const OBJECT *> objects;
  LiveObjects(std::initializer_list<const OBJECT *> list) : objects(list) {
    for (const OBJECT *o : objects) OB_AddLive(o);
  }
  LiveObjects(const LiveObjects &) = delete;
  LiveObjects &operator=(const LiveObjects &) = delete;
  ~LiveObjects() {
    for (const OBJECT *o : objects) OB_RemoveLive(o);
  }
};
