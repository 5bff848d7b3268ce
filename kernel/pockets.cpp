#include "kernel/pockets.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"

// Walks through pocket trees stop here whatever the data holds.
constexpr size_t WALK_LIMIT = 50000000;
constexpr int WEIGH_LIMIT = 1000;

static int weigh_entries = 0;
static bool weigh_report_armed = true;

static unsigned hex(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

static const char *name_of(const OBJECT *o) { return o && o->name ? o->name : ""; }

void pockets_init(void) {
  hook_move_to_pocket = MoveToPocket;
  hook_take_object = TakeObject;
  hook_locate_container = locate_container;
}

static OBJECT **square_list(int x, int y) { return &curmap->objmap[square_index(x, y)]; }

static OBJECT **loose_head(void) {
  OBJECT **head = hook_loose_list ? hook_loose_list() : nullptr;
  return head && *head ? head : nullptr;
}

static bool is_square_head(OBJECT **mark) {
  if (!curmap || !curmap->objmap) return false;
  OBJECT **first = curmap->objmap, **end = first + static_cast<ptrdiff_t>(curmap->w) * curmap->h;
  return mark >= first && mark < end;
}

// The object whose pocket field the mark points at.
static OBJECT *holder_of_mark(OBJECT **mark) {
  return reinterpret_cast<OBJECT *>(reinterpret_cast<char *>(mark) - offsetof(OBJECT, pocket));
}

static bool list_holds(const OBJECT *head, const OBJECT *o) {
  size_t steps = 0;
  for (const OBJECT *p = head; p && steps < WALK_LIMIT; p = p->next, steps++)
    if (p == o) return true;
  return false;
}

static bool in_square_list(const OBJECT *o) {
  return on_map(o->x, o->y) && list_holds(*square_list(o->x, o->y), o);
}

static void push_pocket(OBJECT *container, OBJECT *o) {
  o->next = container->pocket;
  container->pocket = o;
  o->list_head = &container->pocket;
  o->flags |= IN_POCKET;
}

int InPocket(OBJECT *object) {
  if (!object) Panic("InPocket: Given a NULL pointer", nullptr);
  if (object->flags & IN_POCKET) return 1;
  return in_square_list(object) ? 0 : 1;
}

// ---- finding the holder ----

// Depth first through the pocket tree below `top`: the object whose pocket
// directly holds `o`.
static OBJECT *search_tree(OBJECT *top, const OBJECT *o, std::vector<OBJECT *> &holders) {
  holders.assign(1, top);
  size_t visited = 0;
  while (!holders.empty() && visited < WALK_LIMIT) {
    OBJECT *h = holders.back();
    holders.pop_back();
    // Pushed in reverse so that the first item's tree is searched first.
    size_t mark = holders.size();
    for (OBJECT *p = h->pocket; p && visited < WALK_LIMIT; p = p->next, visited++) {
      if (p == o) return h;
      if (p->pocket) holders.push_back(p);
    }
    for (size_t a = mark, b = holders.size(); a + 1 < b; a++, b--) std::swap(holders[a], holders[b - 1]);
  }
  return nullptr;
}

static OBJECT *search_everywhere(const OBJECT *o) {
  std::vector<OBJECT *> holders;
  if (curmap && curmap->objmap)
    for (int y = 0; y < curmap->h; y++)
      for (int x = 0; x < curmap->w; x++)
        for (OBJECT *s = *square_list(x, y); s; s = s->next)
          if (s->pocket)
            if (OBJECT *h = search_tree(s, o, holders)) return h;
  // Objects that scripts create start in syspocket; the loose objects may
  // hold things too.
  if (syspocket)
    if (OBJECT *h = search_tree(syspocket, o, holders)) return h;
  if (OBJECT **loose = loose_head())
    for (OBJECT *p = *loose; p; p = p->next)
      if (p != syspocket && p->pocket)
        if (OBJECT *h = search_tree(p, o, holders)) return h;
  return nullptr;
}

// The list marks that LL_Add and the pocket routines leave say where an
// object is. They are believed only when every step up to a square, the
// loose list or the anchor checks out, so that the answer is the one the
// whole search would give. Fills `holders` from the direct holder upward;
// false when the marks cannot be trusted.
static bool holders_by_marks(const OBJECT *o, std::vector<OBJECT *> &holders) {
  holders.clear();
  OBJECT **loose = loose_head();
  const OBJECT *cur = o;
  OBJECT **mark = o->list_head;
  for (size_t depth = 0; depth < WALK_LIMIT; depth++) {
    if (!mark) return cur != o && (cur == syspocket || (loose && cur == *loose));
    if (is_square_head(mark) || mark == loose) return list_holds(*mark, cur);
    OBJECT *holder = holder_of_mark(mark);
    if (!list_holds(holder->pocket, cur)) return false;
    holders.push_back(holder);
    cur = holder;
    mark = holder->list_head;
  }
  return false;
}

OBJECT *locate_container(OBJECT *object) {
  if (!object) return nullptr;
  std::vector<OBJECT *> holders;
  if (holders_by_marks(object, holders)) return holders.empty() ? nullptr : holders.front();
  return search_everywhere(object);
}

int in_tree_of(OBJECT *object, OBJECT *holder) {
  if (!object || !holder) return 0;
  if (object == holder) return 1;
  std::vector<OBJECT *> holders;
  if (holders_by_marks(object, holders)) {
    for (OBJECT *h : holders)
      if (h == holder) return 1;
    return 0;
  }
  size_t steps = 0;
  for (OBJECT *c = locate_container(object); c && steps < WALK_LIMIT; c = locate_container(c), steps++)
    if (c == holder) return 1;
  return 0;
}

// ---- putting into pockets ----

static bool on_loose_list(const OBJECT *o, OBJECT **loose) {
  if (!loose) return false;
  if (o->list_head == loose) return true;
  if (o->list_head) return false;
  return list_holds(*loose, o);
}

static void refuse_cycle(const OBJECT *o) {
  kernel_bug("EMERGENCY: Object '%s' vanished up it's own arse\n", name_of(o));
}

void move_to_pocket(OBJECT *object, OBJECT *container) {
  if (!object || !container) {
    kernel_bug("MoveToPocket(%x,%x) attempted\n", hex(object), hex(container));
    return;
  }
  OBJECT **loose = loose_head();
  if (object == syspocket || (loose && object == *loose)) return;  // the anchor holds the map
  // Into its own tree would close a loop that no walk could leave.
  if (in_tree_of(container, object)) {
    refuse_cycle(object);
    return;
  }
  if (on_loose_list(object, loose)) {
    LL_Remove(loose, object);
    push_pocket(container, object);
    return;
  }
  if (InPocket(object)) {
    OBJECT *from = locate_container(object);
    if (!from) Panic("move_to_pocket: This object could not be found:", name_of(object));
    LL_Remove(&from->pocket, object);
    push_pocket(container, object);
    return;
  }
  // Straight from its square: it keeps the square's x and y, and no other
  // square is visited on the way.
  LL_Remove(square_list(object->x, object->y), object);
  push_pocket(container, object);
  object->flags |= IS_FIXED;
  build_large_object_maps();
}

void MoveToPocket(OBJECT *object, OBJECT *container) {
  if (!object || !container) {
    kernel_bug("MoveToPocket(%x,%x) attempted\n", hex(object), hex(container));
    return;
  }
  if (!(container->flags & IS_ON)) return;
  if (object == container) {
    kernel_bug("Object '%s' tried to vanish up it's own arse\n", name_of(object));
    return;
  }
  if (object == player) return;
  move_to_pocket(object, container);
}

void TakeObject(int x, int y, OBJECT *container) {
  if (!container) return;
  if (!on_map(x, y)) {
    char text[128];
    snprintf(text, sizeof text, "TakeObject(%d,%d) Attempted to get outside map boundary", x, y);
    Panic(text, "\"Something reached for an object beyond the edge of the world\"");
  }
  OBJECT *o = top_object_at(x, y);
  // The top object may be part of a large object standing elsewhere.
  if (!o || !list_holds(*square_list(x, y), o)) return;
  if (in_tree_of(container, o)) {
    refuse_cycle(o);
    return;
  }
  LL_Remove(square_list(x, y), o);
  push_pocket(container, o);
  o->flags |= IS_FIXED;
  build_large_object_maps();
}

// ---- taking out ----

int take_from_pocket(OBJECT *object, OBJECT *container, int x, int y) {
  if (!object || !container || !container->pocket || !(container->flags & IS_ON)) return 0;
  if (square_is_solid(x, y)) {
    OBJECT *solid = top_solid_object_at(x, y);
    if (!solid) return 0;
    if (!(solid->flags & (IS_CONTAINER | IS_TABLETOP))) return 0;
  }
  if (!list_holds(container->pocket, object)) return 0;
  LL_Remove(&container->pocket, object);
  place_on_square_or_container(x, y, object);
  move_contents_to(object, object->x, object->y);
  return 1;
}

int force_from_pocket_to(OBJECT *object, OBJECT *container, int x, int y) {
  if (!object || !container || !(container->flags & IS_ON)) return 0;
  // Off the map it would be in no list at all.
  if (!on_map(x, y) || !list_holds(container->pocket, object)) return 0;
  LL_Remove(&container->pocket, object);
  place_on_square(x, y, object);
  move_contents_to(object, x, y);
  return 1;
}

void spill_pocket(OBJECT *object, int x, int y) {
  if (!object) return;
  if (WIELD *w = object->wield) {
    OBJECT *shown[] = {w->head, w->neck, w->body, w->legs, w->feet, w->arms, w->l_hand, w->r_hand, w->l_finger};
    for (OBJECT *o : shown)
      if (o) o->flags &= ~IS_INVISIBLE;
  }
  if (!on_map(x, y)) return;
  while (OBJECT *o = object->pocket) {
    LL_Remove(&object->pocket, o);
    place_on_square(x, y, o);
    move_contents_to(o, x, y);
  }
}

// ---- finding and counting ----

// Visits the objects of the list that starts at `first` and, depth first,
// everything in their pockets, without recursion and within WALK_LIMIT.
// `visit` gives 1 to stop there (the walk returns that object), 0 to go on
// and -1 to go on without entering the object's pocket. Without siblings
// only `first` and its contents are visited.
template <class Visit>
static OBJECT *walk_tree(OBJECT *first, bool with_siblings, Visit visit) {
  std::vector<OBJECT *> cursors{first};  // the next object at each depth
  size_t visited = 0;
  while (!cursors.empty() && visited++ < WALK_LIMIT) {
    OBJECT *o = cursors.back();
    if (!o) {
      cursors.pop_back();
      continue;
    }
    cursors.back() = o == first && !with_siblings ? nullptr : o->next;
    int verdict = visit(o);
    if (verdict > 0) return o;
    if (verdict == 0 && o->pocket) cursors.push_back(o->pocket);
  }
  return nullptr;
}

OBJECT *find_by_tag(int tag) {
  if (!curmap || !curmap->objmap) return nullptr;
  for (int y = 0; y < curmap->h; y++)
    for (int x = 0; x < curmap->w; x++)
      if (OBJECT *o = walk_tree(*square_list(x, y), true, [tag](OBJECT *p) { return p->tag == tag ? 1 : 0; }))
        return o;
  return nullptr;
}

int kind_is_quantity(const char *kind) {
  OBJECT *t = hook_find_template && kind ? hook_find_template(kind) : nullptr;
  return t && (t->flags & IS_QUANTITY) ? 1 : 0;
}

int items_in(const OBJECT *object, int quantity_kind) {
  if (!quantity_kind) return 1;
  int q = object->stats ? object->stats->quantity : 0;
  return q > 0 ? q : 0;
}

static bool is_kind(const OBJECT *o, const char *kind) {
  return (o->flags & IS_ON) && o->name && stricmp(o->name, kind) == 0;
}

int count_named(OBJECT *pocket, const char *kind) {
  if (!kind) return 0;
  int quantity = kind_is_quantity(kind);
  long long total = 0;
  walk_tree(pocket, true, [&](OBJECT *o) {
    if (is_kind(o, kind)) total += items_in(o, quantity);
    return 0;
  });
  return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

OBJECT *find_named(OBJECT *pocket, const char *kind) {
  if (!kind) return nullptr;
  return walk_tree(pocket, true, [kind](OBJECT *o) { return is_kind(o, kind) ? 1 : 0; });
}

// ---- weight and bulk ----

static int clamp(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

int WeighObject(OBJECT *pocket) {
  if (++weigh_entries > WEIGH_LIMIT) {
    if (weigh_report_armed) kernel_bug("OH NO!  Too much recursion in WeighObject!\n");
    weigh_report_armed = false;
    return 0;
  }
  weigh_report_armed = true;
  long long total = 0;
  for (OBJECT *o = pocket; o; o = o->next) {
    if (!(o->flags & IS_ON)) continue;
    if (o->stats) total += o->stats->weight;
    if (o->pocket) total += WeighObject(o->pocket);
  }
  return clamp(total);
}

int total_weight(OBJECT *object) {
  if (!object || !(object->flags & IS_ON)) return 0;
  weigh_entries = 0;
  long long total = object->stats ? object->stats->weight : 0;
  total += WeighObject(object->pocket);
  return clamp(total);
}

int total_bulk(OBJECT *object) {
  if (!object || !(object->flags & IS_ON)) return 0;
  long long total = 0;
  walk_tree(object, false, [&](OBJECT *o) {
    if (!(o->flags & IS_ON)) return -1;  // nor what it holds
    if (o->stats) total += o->stats->bulk;
    return 0;
  });
  return clamp(total);
}
