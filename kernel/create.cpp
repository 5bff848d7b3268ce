/*
 * Creates objects with their first contents, takes and moves counted items between containers,
 * runs the scripts that damage calls for, and destroys objects. Taking items only clears IS_ON and
 * sets pending_destroy; destroy_pending later destroys what is switched off. DestroyObject unlinks
 * an object from its pocket, the loose list or its map square before its tree is freed. Since a
 * script can destroy objects under a running routine, such routines put the addresses of their
 * local pointers in held, and purge_references sets them to null.
 */
#include "kernel/create.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "kernel/flags.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

unsigned char pending_destroy = 0;

// Object pointers that a routine holds across a script call; freeing an
// object clears every one of them that points at it.
static std::vector<OBJECT **> held;

// During a sweep: the objects whose references were already cleared in one
// walk of MasterList, and the switched-off objects not yet freed.
static const std::unordered_set<const OBJECT *> *sweep_purged = nullptr;
// Both pointers refer to local sets of destroy_pending, so they must be null again before it
// returns.
static std::unordered_set<const OBJECT *> *sweep_left = nullptr;

// Narrows the address to an unsigned, so on a 64-bit build only its low half shows; good for log
// lines, not for telling objects apart.
static unsigned hex(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

static const char *name_of(const OBJECT *o) { return o && o->name ? o->name : ""; }

void create_init(void) {
  hook_destroy_object = DestroyObject;
  hook_purge_references = purge_references;
}

// Without the hook the result is null, so every kind then counts as unknown.
static OBJECT *template_of(const char *kind) {
  return hook_find_template && kind ? hook_find_template(kind) : nullptr;
}

// A negative number stands for "no script", and without the hook the call does nothing.
static void run_pe(int number) {
  if (number >= 0 && hook_call_pe) hook_call_pe(number);
}

// Gives the address of the head pointer, not the head itself, so that LL_Remove can change it. An
// empty list also gives null, so a non-null result can be dereferenced twice.
static OBJECT **loose_head(void) {
  OBJECT **head = hook_loose_list ? hook_loose_list() : nullptr;
  return head && *head ? head : nullptr;
}

// ---- creating ----

static OBJECT *new_object(const char *kind) {
  OBJECT *o = OB_Alloc();
  OB_Init(o, kind);
  return o;
}

// The contents are added on each call, also in edit mode, while DID_INIT keeps the init script
// from running again. Items made here get neither contents nor an init run of their own.
void populate_object(OBJECT *object) {
  if (!object || !object->funcs) return;
  FUNCS *f = object->funcs;
  // Keeps the loop inside the contains array whatever count the template carries.
  int n = std::clamp(f->ncontains, 0, FUNCS_CONTAINS);
  for (int i = 0; i < n; i++) {
    OBJECT *item = new_object(f->contains[i]);
    SetDirection(item, DIR_DOWN);
    MoveToPocket(item, object);
  }
  if (edit_mode || (object->flags & DID_INIT)) return;
  // The init function may destroy the object.
  size_t depth = held.size();
  // If the script destroys the object, purge_references nulls this parameter through its
  // registered address, and the flag is not written to freed memory.
  held.push_back(&object);
  if (f->icache != -1) run_pe(f->icache);
  if (object) object->flags |= DID_INIT;
  // The entry points at a local variable, so it must be gone before the return. Cutting back to
  // the old depth leaves the entries of outer calls in place.
  held.resize(depth);
}

// Adds in 64 bits and clamps: INT_MAX + 1 stays INT_MAX instead of overflowing into a negative
// stack.
static int saturated_add(int a, int b) {
  long long s = static_cast<long long>(a) + b;
  return s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : static_cast<int>(s);
}

// Quantity kinds are kept as one object with a number, so the count is added to a stack already in
// the container if there is one. Other kinds get one populated object per item. A null kind is
// refused by the first test, so the later messages can print it.
void create_in_container(OBJECT *container, const char *kind, int count) {
  if (!template_of(kind)) {
    kernel_bug("Cannot create unknown object %s\n", kind ? kind : "");
    return;
  }
  if (count < 0) {
    kernel_bug("Cannot create %d of object %s\n", count, kind);
    return;
  }
  if (!container) {
    kernel_bug("create_in_container: no container for %s\n", kind);
    return;
  }
  if (kind_is_quantity(kind)) {
    // A count of 0 skips the merge and makes a separate stack holding 0.
    if (count != 0)
      if (OBJECT *stack = find_named(container->pocket, kind)) {
        // A negative stack counts as empty: -3 with 5 added becomes 5, not 2.
        if (stack->stats) stack->stats->quantity = saturated_add(std::max(stack->stats->quantity, 0), count);
        return;
      }
    OBJECT *stack = new_object(kind);
    if (stack->stats) stack->stats->quantity = count;
    MoveToPocket(stack, container);
    return;
  }
  for (int i = 0; i < count; i++) {
    OBJECT *o = new_object(kind);
    populate_object(o);
    MoveToPocket(o, container);
  }
}

// ---- quantities ----

// Takes `count` items of the kind out of the pocket tree: stacks go down,
// emptied stacks and single items are switched off for the next sweep.
// Each stack taken from is reported with the items it gave.
template <typename Taken>
static int take_items(OBJECT *container, const char *kind, int count, Taken taken) {
  // With 5 owed and stacks of 3 and 10, the first is switched off and reports 3, then the second
  // drops to 8 and reports 2.
  int quantity = kind_is_quantity(kind);
  int owed = count;
  while (owed > 0) {
    OBJECT *o = find_named(container->pocket, kind);
    if (!o) {
      // The callers have already counted the tree through wanted, so this is reached only when the
      // count and the search disagree. What was taken up to here stays taken.
      kernel_bug("take_quantity: financial irregularities detected in object %s\n", name_of(container));
      return 0;
    }
    if (!quantity && o->stats) o->stats->quantity = 1;
    int items = items_in(o, quantity);
    if (items > owed) {
      o->stats->quantity = items - owed;
      taken(owed);
      owed = 0;
    } else {
      // The emptied stack keeps its number, raised to 0 if negative; the cleared IS_ON is what
      // takes it out of use, and pending_destroy lets the sweep run.
      if (o->stats) o->stats->quantity = std::max(o->stats->quantity, 0);
      o->flags &= ~IS_ON;
      pending_destroy = 1;
      owed -= items;
      if (items > 0) taken(items);
    }
  }
  return 1;
}

// A count of 0 means one; a negative one, an unknown kind or a shortage
// refuses before anything changes.
static int wanted(OBJECT *container, const char *kind, int count) {
  if (!container || !template_of(kind) || count < 0) return 0;
  // Raising 0 to 1 leaves 0 free to mean refusal in the result.
  if (count == 0) count = 1;
  return count_named(container->pocket, kind) < count ? 0 : count;
}

int take_quantity(OBJECT *container, const char *kind, int count) {
  int n = wanted(container, kind, count);
  if (!n) return 0;
  return take_items(container, kind, n, [](int) {});
}

int transfer_quantity(OBJECT *from, OBJECT *to, const char *kind, int count) {
  // Items given to a switched-off container would stay nowhere.
  if (!to || !(to->flags & IS_ON)) return 0;
  int n = wanted(from, kind, count);
  if (!n) return 0;
  // Quantities are recreated in the target as each source stack gives them up, merging with a
  // stack there; single items are moved as the objects they are.
  if (kind_is_quantity(kind))
    return take_items(from, kind, n, [&](int items) { create_in_container(to, kind, items); });
  for (int i = 0; i < n; i++)
    if (OBJECT *o = find_named(from->pocket, kind)) move_to_pocket(o, to);
  return 1;
}

// ---- damage ----

void CheckHurt(OBJECT *object) {
  // Walks from the given object along its next links, not into pockets. A loss of hp that leaves
  // some runs the hurt script; at 0 or below the kill script runs, or, where there is none, the
  // erase script once hp is under destroy_hp.
  if (!object) {
    ilog_quiet("CheckHurt NULL\n");
    return;
  }
  OBJECT *saved = current_object;
  OBJECT *cur = object, *next = nullptr;
  // A script may destroy any of these, itself or the whole list.
  size_t depth = held.size();
  held.push_back(&saved);
  held.push_back(&cur);
  held.push_back(&next);
  for (; cur; cur = next) {
    // Read before any script runs, because cur may be gone afterwards. If a script frees the
    // following object, next turns null and the walk ends there.
    next = cur->next;
    if (!(cur->flags & IS_ON) || !cur->stats || !cur->funcs) continue;
    // Not registered in held, so it keeps the address after cur is nulled; it is only compared,
    // not dereferenced.
    OBJECT *was = cur;
    // With hp 3 and oldhp 8 the hurt script runs and oldhp becomes 3, so the same wound does not
    // trigger it again.
    if (cur->stats->hp < cur->stats->oldhp) {
      if (cur->stats->hp > 0 && cur->funcs->hcache != -1) {
        current_object = cur;
        run_pe(cur->funcs->hcache);
        current_object = saved;
      }
      // The hurt script destroyed the object, and purge_references cleared cur.
      if (!cur) continue;
      cur->stats->oldhp = cur->stats->hp;
    }
    if (cur->stats->hp > 0) continue;
    if (cur->funcs->kcache != -1) {
      current_object = cur;
      run_pe(cur->funcs->kcache);
      if (cur && current_object == cur) cur->stats->oldhp = cur->stats->hp;
      current_object = saved;
    } else if (cur->stats->hp < destroy_hp) {
      current_object = cur;
      ilog_quiet("DoErase: %x\n", hex(cur));
      run_pe(sys_erase);
      // The held pointers are cleared only when the object is freed. Comparing with was drops it
      // from saved and victim even if the erase script left it in memory.
      if (saved == was) saved = nullptr;
      if (victim == was) victim = nullptr;
      current_object = saved;
    }
  }
  held.resize(depth);
}

// ---- destroying ----

template <typename Match>
static void clear_references(OBJECT *o, Match refers) {
  // The predicate is also given null pointers and must reject them; otherwise talk nodes without
  // an object would lose their names and schedule entries without a target their hours.
  if (refers(o->enemy)) o->enemy = nullptr;
  if (refers(o->target)) o->target = nullptr;
  if (o->stats) {
    if (refers(o->stats->owner)) o->stats->owner = nullptr;
    for (TALKNODE *list : {o->stats->npctalk, o->stats->lflags})
      for (TALKNODE *n = list; n; n = n->next)
        if (refers(n->object)) {
          n->object = nullptr;
          if (n->name) n->name[0] = '\0';
        }
  }
  if (o->schedule)
    for (int i = 0; i < OB_SCHEDULES; i++) {
      SCHEDULE &s = o->schedule[i];
      if (!refers(s.target)) continue;
      s.target = nullptr;
      s.hour = 0xFF;
    }
  if (WIELD *w = o->wield) {
    // Treats the wield slots as an array beginning at head, so WIELD must keep these 14 pointers
    // adjacent.
    OBJECT **slot = &w->head;
    for (int i = 0; i < 14; i++)
      if (refers(slot[i])) slot[i] = nullptr;
  }
}

// Every object of MasterList; nodes without an object are reported and
// dropped, and the walk starts again.
template <typename Visit>
static void walk_master_list(Visit visit) {
// Empty nodes are removed in a first pass, so visit gets a non-null object. The second pass reads
// the next link after visit returns, so visit must not free nodes.
restart:
  for (ML_NODE **link = &MasterList; *link; link = &(*link)->next) {
    ML_NODE *node = *link;
    if (node->object) continue;
    kernel_bug("NULL in masterlist at %x\n", hex(node));
    // The cache must let go of the node before it is freed, or it would keep a dangling pointer.
    if (LLcache_get(&MasterList) == node) LLcache_upd(&MasterList, nullptr);
    *link = node->next;
    M_free(node);
    ML_changed = 1;
    goto restart;
  }
  for (ML_NODE *n = MasterList; n; n = n->next) visit(n->object);
}

// Closes the gaps, also dropping members that are switched off. If the second of three leaves, the
// third moves to slot 1 and the names are swapped, so the leaver's name ends up in slot 2 and is
// blanked with the rest of the tail.
static void drop_from_party(const OBJECT *object) {
  if (!party) return;
  int kept = 0;
  for (int slot = 0; slot < MAX_PARTY; slot++) {
    OBJECT *m = party[slot];
    if (!m || m == object || !(m->flags & IS_ON)) continue;
    if (kept != slot) {
      party[kept] = m;
      if (partyname) std::swap(partyname[kept], partyname[slot]);
    }
    kept++;
  }
  for (int slot = kept; slot < MAX_PARTY; slot++) {
    party[slot] = nullptr;
    if (partyname && partyname[slot]) partyname[slot][0] = '\0';
  }
}

// Lets purge_references skip the rebuild when the object occupies neither grid.
static bool on_grid(OBJECT *grid[AREA_MAP_SIZE][AREA_MAP_SIZE], const OBJECT *object) {
  for (int r = 0; r < AREA_MAP_SIZE; r++)
    for (int c = 0; c < AREA_MAP_SIZE; c++)
      if (grid[r][c] == object) return true;
  return false;
}

void purge_references(OBJECT *object) {
  if (!object) return;
  // In a sweep, destroy_pending has already cleared the references to this object, which saves a
  // full walk of MasterList for each one freed.
  if (!sweep_purged || !sweep_purged->count(object))
    walk_master_list([object](OBJECT *o) { clear_references(o, [object](const OBJECT *p) { return p == object; }); });
  // Tells the sweep that this object is gone, perhaps as part of another's pocket, so that it is
  // not destroyed twice.
  if (sweep_left) sweep_left->erase(object);
  for (OBJECT **p : held)
    if (*p == object) *p = nullptr;
  if (player == object) player = nullptr;
  if (person == object) person = nullptr;
  if (current_object == object) current_object = nullptr;
  if (victim == object) victim = nullptr;
  // The grids are rebuilt from the squares, which no longer hold it.
  if (on_grid(active_area_map, object) || on_grid(solid_area_map, object)) build_large_object_maps();
  if (edit_mode) return;
  if (hook_pe_forget_object) hook_pe_forget_object(object);
  drop_from_party(object);
}

// Covers a single pointer and the fields of the object it still leads to, without walking
// MasterList.
void purge_references_in(OBJECT **pointer, OBJECT *object) {
  if (!pointer || !object) return;
  if (*pointer == object) *pointer = nullptr;
  if (*pointer) clear_references(*pointer, [object](const OBJECT *p) { return p == object; });
}

// Every object of the tree below `object` and the object itself.
static void tree_of(OBJECT *object, std::vector<OBJECT *> &out) {
  // The list serves as its own work queue: objects appended are visited later for their pockets.
  // Indexing survives the reallocation that would break iterators, and starting at the old size
  // lets several trees share one list.
  size_t first = out.size();
  out.push_back(object);
  for (size_t i = first; i < out.size(); i++)
    for (OBJECT *p = out[i]->pocket; p; p = p->next) {
      // A pocket chain leading back to the root ends here, which keeps such a loop from running
      // forever.
      if (p == object) break;
      out.push_back(p);
    }
}

void DestroyObject(OBJECT *object) {
  if (!object) Panic("DestroyObject: Attempted to destroy NULL", nullptr);
  OBJECT **loose = loose_head();
  // The system pocket and the first object of the loose list hold their lists in place, so they
  // are refused.
  if (object == syspocket || (loose && object == *loose)) {
    kernel_bug("DestroyObject: the anchor object %s stays\n", name_of(object));
    return;
  }
  if (InPocket(object)) {
    if (OBJECT *container = locate_container(object)) {
      if (player && player->wield) {
        OBJECT **slot = &player->wield->head;
        for (int i = 0; i < 10; i++)
          if (slot[i] == object) slot[i] = nullptr;
      }
      LL_Remove(&container->pocket, object);
    } else {
      bool is_loose = false;
      if (loose)
        for (OBJECT *p = *loose; p && !is_loose; p = p->next) is_loose = p == object;
      // In a pocket by its own account, yet in no container and not in the loose list: there is no
      // list to unlink it from.
      if (!is_loose) {
        char detail[160];
        snprintf(detail, sizeof detail, "obj %s at %d,%d (id %d iid %d)", name_of(object), object->x, object->y,
                 object->save_id, object->parent_id);
        Panic("DestroyObject: Object has no physical existence", detail);
      }
      kernel_bug("Removing loose object %s\n", name_of(object));
      LL_Remove(loose, object);
    }
  } else {
    // The square is found from x and y, so these must still name the square whose list holds the
    // object.
    LL_Remove(&curmap->objmap[square_index(object->x, object->y)], object);
    build_large_object_maps();
  }
  // The statistics go with the object; what it remembered goes first.
  std::vector<OBJECT *> tree;
  // The tree is collected while the pockets are still linked; after FreePockets its pointers would
  // lead to freed objects.
  tree_of(object, tree);
  for (OBJECT *o : tree) NPC_FreeLists(o);
  FreePockets(object);
  LL_Kill(object);
}

void destroy_pending(void) {
  if (!pending_destroy) return;
  // Objects are only gathered during the walk, because destroying them there would change
  // MasterList under it.
  std::vector<OBJECT *> doomed;
  OBJECT **loose = loose_head();
  walk_master_list([&](OBJECT *o) {
    bool anchor = o == syspocket || (loose && o == *loose);
    if (!(o->flags & IS_ON) && !anchor) doomed.push_back(o);
  });
  // Everything that goes with them, so that one walk of MasterList clears
  // the references to all of them.
  std::vector<OBJECT *> going;
  // A doomed object inside another doomed one is listed twice here; the set below removes the
  // duplicate.
  for (OBJECT *o : doomed) tree_of(o, going);
  std::unordered_set<const OBJECT *> purged(going.begin(), going.end());
  std::unordered_set<const OBJECT *> left(doomed.begin(), doomed.end());
  walk_master_list([&](OBJECT *o) { clear_references(o, [&](const OBJECT *p) { return p && purged.count(p); }); });
  sweep_purged = &purged;
  sweep_left = &left;
  // If a switched-off bag holds a switched-off coin, destroying the bag frees the coin too and
  // purge_references takes it out of left. The test uses only the address, so a freed object is
  // not touched.
  for (OBJECT *o : doomed)
    if (left.count(o)) DestroyObject(o);
  sweep_purged = nullptr;
  sweep_left = nullptr;
  pending_destroy = 0;
}

// A linear search giving the first match in MasterList order, or null; nodes without an object are
// passed over.
OBJECT *find_by_save_id(int id) {
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object && n->object->save_id == id) return n->object;
  return nullptr;
}
