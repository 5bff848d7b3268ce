/*
 * Keeps objects in two kinds of list and remembers tails to save the walk on appends. The LL_
 * functions link objects through their own next field and record the head in list_head, by which a
 * later add sees that an object is already held. One remembered tail serves the loose-object list,
 * whose head comes from hook_loose_list. The ML_ functions allocate a node per entry and look up
 * the tail in LLcache_slots, so a head should be registered before its first append. Both kinds of
 * tail are hints: when one fails its check, the list is walked.
 */
#include "kernel/lists.h"

#include <cstdint>

#include "kernel/hooks.h"
#include "kernel/object.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

ML_NODE *MasterList = nullptr;
ML_NODE *ActiveList = nullptr;
unsigned char ML_changed = 0;
LLCACHE LLcache_slots[LLCACHE_SLOTS];

// Keeps the low 32 bits of the address to suit %x, so on a 64-bit host two pointers can print
// alike.
static unsigned hex(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

static const char *name_of(const OBJECT *object) { return object ? object->name : nullptr; }

// Free slots have a null head, so a null argument is refused first; otherwise it would match one
// of them.
static LLCACHE *cache_of(ML_NODE **head) {
  if (!head) return nullptr;
  for (LLCACHE &slot : LLcache_slots)
    if (slot.head == head) return &slot;
  return nullptr;
}

// Forgetting the tail of a list that has no cache is not worth a report.
static void cache_forget(ML_NODE **head) {
  if (LLCACHE *slot = cache_of(head)) slot->tail = nullptr;
}

static OBJECT *loose_anchor(void) {
  OBJECT **head = hook_loose_list ? hook_loose_list() : nullptr;
  return head ? *head : nullptr;
}

// The last object appended to the map's loose-object list, so that creating
// thousands of objects does not walk the list each time. It is trusted only
// while it is still marked as a member of that list and nothing follows it.
static OBJECT **loose_tail_head = nullptr;
static OBJECT *loose_tail = nullptr;

static OBJECT **loose_head_address(void) { return hook_loose_list ? hook_loose_list() : nullptr; }

// Reads the object itself, so a remembered tail must still be allocated: LL_Forget has to run
// before that object is freed.
static bool ends_list(const OBJECT *last, OBJECT **head) { return last && !last->next && last->list_head == head; }

// The last object of the list, or null for an empty one.
static OBJECT *walk_to_end(OBJECT **head, const OBJECT *object) {
  OBJECT *last = nullptr;
  for (OBJECT *p = *head; p; p = p->next) {
    if (p == object) Panic("LL_Add: Object is already in a list", object->name);
    last = p;
  }
  return last;
}

void LL_Add(OBJECT **head, OBJECT *object) { LL_AddAfter(head, nullptr, object); }

// Looks for the end in order of cost: the caller's last, then the remembered loose tail, then a
// full walk. The walk also catches an object that was linked by hand and so carries no mark.
void LL_AddAfter(OBJECT **head, OBJECT *last, OBJECT *object) {
  if (!head) Panic("LL_Add: Attempted to add object to NULL", name_of(object));
  if (!object) Panic("LL_Add: Attempted to add NULL object to list", nullptr);
  // Linking an object that a list holds would cut that list or close a loop.
  if (object->list_head) Panic("LL_Add: Object is already in a list", object->name);
  if (!ends_list(last, head))
    last = head == loose_tail_head && ends_list(loose_tail, head) ? loose_tail : walk_to_end(head, object);
  object->next = nullptr;
  object->list_head = head;
  if (last)
    last->next = object;
  else
    *head = object;
  if (head == loose_head_address()) {
    loose_tail_head = head;
    loose_tail = object;
  }
}

// Finds the object by walking from head, not by its mark. An object that is not there is a panic,
// so the caller must know which list holds it.
void LL_Remove(OBJECT **head, OBJECT *object) {
  if (!head) Panic("LL_Remove: Attempted to remove object from NULL", name_of(object));
  if (!object) Panic("LL_Remove: Attempted to remove NULL object from list", nullptr);
  OBJECT **link = head;
  while (*link && *link != object) link = &(*link)->next;
  if (!*link) Panic("LL_Remove: Could not find object in the list", object->name);
  *link = object->next;
  object->next = nullptr;
  object->list_head = nullptr;
  LL_Forget(object);
}

void LL_Forget(const OBJECT *object) {
  if (object && object == loose_tail) {
    loose_tail = nullptr;
    loose_tail_head = nullptr;
  }
}

void LL_ForgetAll(void) {
  loose_tail = nullptr;
  loose_tail_head = nullptr;
}

// With anchor A followed by B, C and D, moving C stops at prev B and before_prev A, and relinks to
// A, C, B, D. A remembered tail needs no update here: once moved up it has a successor, and
// ends_list rejects it.
int LL_MoveUp(OBJECT *object) {
  OBJECT *anchor = loose_anchor();
  if (!anchor || !anchor->next || !anchor->next->next) return 1;
  if (!object) return 2;
  if (object == anchor) return 3;
  OBJECT *before_prev = nullptr, *prev = anchor;
  while (prev->next && prev->next != object) {
    before_prev = prev;
    prev = prev->next;
  }
  // Not in the list, or already first behind the anchor, which stays first.
  if (prev->next != object || prev == anchor) return 0;
  before_prev->next = object;
  prev->next = object->next;
  object->next = prev;
  return 0;
}

// Moving B in A, B, C, D gives A, C, B, D. The last object has no successor to trade places with
// and stays put.
int LL_MoveDown(OBJECT *object) {
  OBJECT *anchor = loose_anchor();
  if (!anchor || !anchor->next || !anchor->next->next) return 1;
  if (!object) return 2;
  if (object == anchor) return 3;
  OBJECT *prev = anchor;
  while (prev->next && prev->next != object) prev = prev->next;
  if (prev->next != object) return 0;
  OBJECT *after = object->next;
  if (!after) return 0;
  prev->next = after;
  object->next = after->next;
  after->next = object;
  return 0;
}

void ML_Add(ML_NODE **head, OBJECT *object) {
  if (!object) Panic("ML_Add: Tried to add NULL to list\n", nullptr);
  if (!head) Panic("ML_Add: Tried to add to a NULL list\n", object->name);
  ML_NODE *node = static_cast<ML_NODE *>(M_get(1, sizeof(ML_NODE)));
  node->object = object;
  node->next = nullptr;
  if (!*head) {
    *head = node;
  } else {
    // A missing slot or a forgotten tail gives null and leads to the walk below. A tail that has a
    // successor is stale, and linking the new node to it would cut off the nodes behind it.
    ML_NODE *last = LLcache_get(head);
    if (last && last->next) {
      kernel_bug("Cache Expired\n");
      cache_forget(head);
      last = nullptr;
    }
    if (!last)
      for (last = *head; last->next; last = last->next) {
      }
    last->next = node;
  }
  LLcache_upd(head, node);
  ML_changed = 1;
}

// Activity -1 keeps an object off the list; a null object goes on to ML_Add, which panics.
void ML_AddActive(ML_NODE **head, OBJECT *object) {
  if (object && object->activity == -1) return;
  ML_Add(head, object);
  ML_changed = 1;
}

// Frees the first node that holds the object; a second entry for the same object stays. The tail
// is forgotten because it may be the freed node, so the next append walks the list.
void ML_Del(ML_NODE **head, OBJECT *object) {
  if (!object) Panic("ML_Del: Attempted to remove NULL object from list", nullptr);
  if (!head) Panic("ML_Del: Attempted to remove object from a NULL list", object->name);
  if (!*head) return;
  cache_forget(head);
  ML_NODE **link = head;
  while (*link && (*link)->object != object) link = &(*link)->next;
  if (!*link) return;
  ML_NODE *node = *link;
  *link = node->next;
  M_free(node);
  ML_changed = 1;
  cache_forget(head);
}

int ML_Check(ML_NODE **head, const OBJECT *object) {
  if (!object) {
    kernel_bug("ML_Check for NULL");
    return 0;
  }
  if (!head) return 0;
  for (ML_NODE *n = *head; n; n = n->next)
    if (n->object == object) return 1;
  return 0;
}

int ML_Query(ML_NODE **head, const char *name) {
  if (!name) {
    kernel_bug("ML_Query for NULL");
    return 0;
  }
  if (!head) return 0;
  int count = 0;
  for (ML_NODE *n = *head; n; n = n->next)
    if (n->object && stricmp(n->object->name, name) == 0) count++;
  return count;
}

static void dump_nodes(ML_NODE *start) {
  ilog_hook("Il Problemo: dumping to log\n");
  for (ML_NODE *n = start; n; n = n->next) ilog_quiet("%x,%x\n", hex(n), hex(n->object));
}

// Compares addresses and does not read through node, so a stale pointer can be tested. A miss
// dumps the whole list to the log.
int ML_CheckNode(ML_NODE *start, ML_NODE *node) {
  if (!node) return 0;
  for (ML_NODE *n = start; n; n = n->next)
    if (n == node) return 1;
  dump_nodes(start);
  return 0;
}

// Slots are filled from 0 upward, so the index follows the order of registration. The tail starts
// null even if the list already has nodes; the first append then walks.
int LLcache_register(ML_NODE **head) {
  if (!head) return -1;
  for (int i = 0; i < LLCACHE_SLOTS; i++) {
    if (!LLcache_slots[i].head) {
      LLcache_slots[i].head = head;
      LLcache_slots[i].tail = nullptr;
      return i;
    }
  }
  kernel_bug("LLcache_register: Failed - Too many caches.\n");
  return -1;
}

ML_NODE *LLcache_get(ML_NODE **head) {
  LLCACHE *slot = cache_of(head);
  return slot ? slot->tail : nullptr;
}

void LLcache_upd(ML_NODE **head, ML_NODE *node) {
  LLCACHE *slot = cache_of(head);
  if (!slot) {
    kernel_bug("LLcache_upd: couldn't update %x : no such cache (%x)\n", hex(node), hex(head));
    return;
  }
  slot->tail = node;
}

// Slot 1 is compared with ActiveList, so that list has to be the second one registered. The tail
// passes wherever it sits in the list, last or not; a null tail fails without a dump.
int LLcache_check(const char *file, int line) {
  ML_NODE *tail = LLcache_slots[1].tail;
  if (tail) {
    for (ML_NODE *n = ActiveList; n; n = n->next)
      if (n == tail) return 1;
    dump_nodes(ActiveList);
  }
  ilog_hook("LL consistency check failed at: %s:%d\n", file ? file : "", line);
  return 0;
}
