// Frees an object and its sub-records outright, whatever lists still hold
// it: for fixtures that throw a whole world away at once.
#pragma once
#include "kernel/object.h"
#include "orvalib/mem.h"

inline void test_free_object(OBJECT *o) {
  void *parts[] = {o->personalname, o->stats, o->maxstats, o->funcs, o->wield, o->schedule, o->user};
  for (void *p : parts)
    if (p) M_free(p);
  OB_RemoveLive(o);
  M_free(o);
}
