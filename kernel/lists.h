// Object lists. Intrusive lists run through OBJECT::next (the map's
// loose-object list, every square, every pocket; an object is in at most one).
// Node lists hold pointers without touching the objects: MasterList holds
// every live object, ActiveList every object with an activity. Appends to a
// node list go through a cached tail so that they need not walk the list.
#pragma once

struct OBJECT;

struct ML_NODE {
  OBJECT *object;
  ML_NODE *next;
};

// The cached tail of one node list; a slot whose head is null is free.
struct LLCACHE {
  ML_NODE **head;
  ML_NODE *tail;
};

#define LLCACHE_SLOTS 16

extern ML_NODE *MasterList;
extern ML_NODE *ActiveList;
// Set by every append and removal on a node list; only the turn loop clears it.
extern unsigned char ML_changed;
extern LLCACHE LLcache_slots[LLCACHE_SLOTS];

// LL_Add marks the object with the list's head (OBJECT::list_head) and
// LL_Remove clears it; an object linked or unlinked by hand carries no
// mark, or a wrong one.
void LL_Add(OBJECT **head, OBJECT *object);
// LL_Add for a caller that knows the list's last object (loaders that
// append thousands): `last` is trusted only while it still ends that list;
// otherwise, or when null, the list is walked as by LL_Add.
void LL_AddAfter(OBJECT **head, OBJECT *last, OBJECT *object);
void LL_Remove(OBJECT **head, OBJECT *object);
// Forgets the object as the cached tail of the loose-object list (LL_Kill
// calls it); LL_ForgetAll forgets the cached tail whatever it is, for lists
// thrown away without LL_Remove.
void LL_Forget(const OBJECT *object);
void LL_ForgetAll(void);
// Move an object one place within the map's loose-object list. Results: 0
// done (or nothing to do), 1 fewer than two objects follow the anchor, 2 a
// null object, 3 the anchor itself.
int LL_MoveUp(OBJECT *object);
int LL_MoveDown(OBJECT *object);

void ML_Add(ML_NODE **head, OBJECT *object);
void ML_AddActive(ML_NODE **head, OBJECT *object);
void ML_Del(ML_NODE **head, OBJECT *object);
int ML_Check(ML_NODE **head, const OBJECT *object);
int ML_Query(ML_NODE **head, const char *name);
int ML_CheckNode(ML_NODE *start, ML_NODE *node);

int LLcache_register(ML_NODE **head);
ML_NODE *LLcache_get(ML_NODE **head);
void LLcache_upd(ML_NODE **head, ML_NODE *node);
int LLcache_check(const char *file, int line);
