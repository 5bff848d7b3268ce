/*
 * Keeps the object lists of the map squares in step with the objects' positions and pockets, and
 * answers which object lies where. A square's list runs from bottom to top, so appending puts an
 * object on top. try_move_object applies the blocking rules and then uses move_object, which
 * relinks the object, carries its contents along and handles water; the placing functions link
 * objects that no square holds yet. Large objects are found through two grids laid out relative to
 * mapx and mapy, so build_large_object_maps must run again once objects or the view have moved.
 */
#include "kernel/movement.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"

OBJECT *active_area_map[AREA_MAP_SIZE][AREA_MAP_SIZE];
OBJECT *solid_area_map[AREA_MAP_SIZE][AREA_MAP_SIZE];

static unsigned hex(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

static const char *name_of(const OBJECT *o) { return o && o->name ? o->name : ""; }

void movement_init(void) {
  hook_first_solid_object_at = first_solid_object_at;
  hook_tile_is_solid = tile_is_solid;
}

static OBJECT **square_list(int x, int y) { return &curmap->objmap[square_index(x, y)]; }

// Grid coordinates count from the view's corner less the margin: with mapx 20 and a margin of 5, x
// 15 would be column 0. The grids themselves are indexed row first.
bool on_area_map(int x, int y) {
  int c = x - (mapx - AREA_MAP_MARGIN), r = y - (mapy - AREA_MAP_MARGIN);
  return c >= 0 && r >= 0 && c < AREA_MAP_SIZE && r < AREA_MAP_SIZE;
}

OBJECT *solid_area_at(int x, int y) {
  if (!on_area_map(x, y)) return nullptr;
  return solid_area_map[y - (mapy - AREA_MAP_MARGIN)][x - (mapx - AREA_MAP_MARGIN)];
}

OBJECT *active_area_at(int x, int y) {
  if (!on_area_map(x, y)) return nullptr;
  return active_area_map[y - (mapy - AREA_MAP_MARGIN)][x - (mapx - AREA_MAP_MARGIN)];
}

static void mark(OBJECT *grid[AREA_MAP_SIZE][AREA_MAP_SIZE], int x, int y, OBJECT *o) {
  // Large areas and wide view windows reach past the grid; those marks are cut.
  if (!on_area_map(x, y)) return;
  grid[y - (mapy - AREA_MAP_MARGIN)][x - (mapx - AREA_MAP_MARGIN)] = o;
}

// The area depends on the facing direction, so turning a large object changes the squares it
// covers and the grids need a rebuild.
const AREA &solid_area(const OBJECT *o) {
  return o->curdir == DIR_LEFT || o->curdir == DIR_RIGHT ? o->solid_h : o->solid_v;
}

static const AREA &active_area(const OBJECT *o) {
  return o->curdir == DIR_LEFT || o->curdir == DIR_RIGHT ? o->active_h : o->active_v;
}

static OBJECT *template_of(const OBJECT *o) {
  return hook_find_template && o->name ? hook_find_template(o->name) : nullptr;
}

// ---- square queries ----

OBJECT *objects_at(int x, int y) { return on_map(x, y) ? *square_list(x, y) : nullptr; }

// An empty square inside the view falls back to the large object whose active area covers it. That
// object stands on another square, so following next from the result walks that square's list, not
// the one at x, y.
OBJECT *first_object_at(int x, int y) {
  if (!on_map(x, y)) return nullptr;
  OBJECT *o = *square_list(x, y);
  if (!o && in_view(x, y)) o = active_area_at(x, y);
  while (o && !(o->flags & IS_ON)) o = o->next;
  return o;
}

OBJECT *top_object_at(int x, int y) {
  if (!on_map(x, y)) return nullptr;
  OBJECT *head = *square_list(x, y);
  // The large-object fallback applies to an empty list alone; a square whose objects are all
  // switched off gives null.
  if (!head) return first_object_at(x, y);
  OBJECT *top = nullptr;
  for (OBJECT *o = head; o; o = o->next)
    if (o->flags & IS_ON) top = o;
  return top;
}

OBJECT *top_visible_object_at(int x, int y) {
  if (!on_map(x, y)) return nullptr;
  OBJECT *head = *square_list(x, y);
  if (!head) return first_object_at(x, y);
  OBJECT *top = nullptr;
  for (OBJECT *o = head; o; o = o->next)
    if ((o->flags & IS_ON) && !(o->flags & IS_INVISIBLE)) top = o;
  return top;
}

static bool visible_solid(const OBJECT *o) {
  return (o->flags & IS_ON) && (o->flags & IS_SOLID) && !(o->flags & IS_INVISIBLE);
}

OBJECT *first_solid_object_at(int x, int y) {
  if (!on_map(x, y)) return nullptr;
  for (OBJECT *o = *square_list(x, y); o; o = o->next)
    if (visible_solid(o)) return o;
  return nullptr;
}

OBJECT *top_solid_object_at(int x, int y) {
  if (!on_map(x, y)) return nullptr;
  OBJECT *top = nullptr;
  for (OBJECT *o = *square_list(x, y); o; o = o->next)
    if (visible_solid(o)) top = o;
  if (top) return top;
  // Without a visible solid object, this pass also accepts an invisible one, or a large object
  // whose active area covers the square.
  for (OBJECT *o = first_object_at(x, y); o; o = o->next)
    if (o->flags & IS_SOLID) return o;
  return nullptr;
}

// ---- pockets, until the pockets module installs its own ----

static bool in_square_list(const OBJECT *o) {
  if (!on_map(o->x, o->y)) return false;
  for (const OBJECT *p = *square_list(o->x, o->y); p; p = p->next)
    if (p == o) return true;
  return false;
}

// An object that its own square does not list counts as pocketed even without the flag. That
// includes loose objects, which is why place_loose_object unlinks them itself.
static bool in_pocket(const OBJECT *o) { return (o->flags & IN_POCKET) || !in_square_list(o); }

static bool holds_directly(const OBJECT *container, const OBJECT *o) {
  for (const OBJECT *p = container->pocket; p; p = p->next)
    if (p == o) return true;
  return false;
}

// Returns the direct holder, not the outermost one. Without the hook it searches, depth first, the
// pockets of objects that lie on squares; syspocket is not covered, so move_object tries that
// beforehand.
static OBJECT *find_container(OBJECT *o) {
  if (hook_locate_container) return hook_locate_container(o);
  if (!curmap) return nullptr;
  std::vector<OBJECT *> holders;
  for (int y = 0; y < curmap->h; y++)
    for (int x = 0; x < curmap->w; x++)
      for (OBJECT *s = *square_list(x, y); s; s = s->next) {
        if (!s->pocket) continue;
        holders.assign(1, s);
        // Bounded by the number of live objects, so that a pocket loop
        // cannot keep the search going.
        size_t visited = 0;
        while (!holders.empty() && visited++ < 1000000) {
          OBJECT *h = holders.back();
          holders.pop_back();
          for (OBJECT *p = h->pocket; p; p = p->next) {
            if (p == o) return h;
            if (p->pocket) holders.push_back(p);
          }
        }
      }
  return nullptr;
}

static void pocket_from_square(int x, int y, OBJECT *o, OBJECT *container) {
  LL_Remove(square_list(x, y), o);
  o->next = container->pocket;
  container->pocket = o;
  // The object is linked by hand at the front, so the mark is set here too; without it LL_AddAfter
  // would accept an object that a pocket still holds.
  o->list_head = &container->pocket;
  // load_on_square reverses this: it clears IN_POCKET and takes IS_FIXED back from the template.
  o->flags |= IS_FIXED | IN_POCKET;
  build_large_object_maps();
}

static void take_object(int x, int y, OBJECT *container) {
  if (hook_take_object) {
    hook_take_object(x, y, container);
    return;
  }
  if (!container || !on_map(x, y)) return;
  if (OBJECT *o = top_object_at(x, y))
    if (in_square_list(o)) pocket_from_square(x, y, o, container);
}

static void pocket_into(OBJECT *o, OBJECT *container) {
  if (hook_move_to_pocket) {
    hook_move_to_pocket(o, container);
    return;
  }
  if (!o || !container) {
    kernel_bug("MoveToPocket(%x,%x) attempted\n", hex(o), hex(container));
    return;
  }
  if (!(container->flags & IS_ON)) return;
  if (o == container) {
    kernel_bug("Object '%s' tried to vanish up it's own arse\n", name_of(o));
    return;
  }
  if (o == player) return;
  if (!in_pocket(o)) pocket_from_square(o->x, o->y, o, container);
}

// ---- moving ----

void move_contents_to(OBJECT *object, int x, int y) {
  if (!object) return;
  // An explicit stack replaces recursion through nested pockets. The object's own x and y are left
  // to the caller, and the cap ends the walk if pockets form a loop.
  std::vector<OBJECT *> holders{object};
  size_t visited = 0;
  while (!holders.empty() && visited++ < 1000000) {
    OBJECT *h = holders.back();
    holders.pop_back();
    for (OBJECT *p = h->pocket; p; p = p->next) {
      if (p == object) break;
      p->x = x;
      p->y = y;
      if (p->pocket) holders.push_back(p);
    }
  }
}

static bool boat_from(OBJECT *first, const OBJECT *except) {
  for (OBJECT *o = first; o; o = o->next)
    if (o != except && (o->flags & IS_BOAT)) return true;
  return false;
}

// Does not ask whether the target is blocked; that is try_move_object's part. A pocketed object is
// first brought onto a square, then moved like the others. One that has no holder at all is a
// panic.
void move_object(OBJECT *object, int x, int y) {
  if (!object || !curmap) return;
  if (object->x == x && object->y == y) return;
  if (!on_map(x, y)) return;

  if (in_pocket(object)) {
    if (syspocket && (syspocket->flags & IS_ON) && holds_directly(syspocket, object)) {
      LL_Remove(&syspocket->pocket, object);
      place_on_square(x, y, object);
    } else {
      OBJECT *container = find_container(object);
      if (!container) {
        char text[256];
        snprintf(text, sizeof text, "move_object(%s,%d,%d) Object moved without using move_object",
                 name_of(object), object->x, object->y);
        Panic(text, "\"It lies in no square, no container and not in syspocket\"");
      }
      // hook_locate_container may name a container that does not hold the object directly, and
      // LL_Remove would panic on that pocket.
      if (!(container->flags & IS_ON) || !holds_directly(container, object)) {
        kernel_bug("move_object(%s,%d,%d): its container '%s' is switched off\n", name_of(object), x, y,
                   name_of(container));
        return;
      }
      LL_Remove(&container->pocket, object);
      // The object now lies on square 0, 0 as a starting point, and the ordinary move below takes
      // it to x, y.
      place_on_square(0, 0, object);
    }
    if (object->x == x && object->y == y) return;
  }

  int ox = object->x, oy = object->y;
  // Both squares are examined before the lists change, and the object itself is left out, so a
  // boat does not count as its own support.
  OBJECT *old_first = first_object_at(ox, oy);
  OBJECT *new_first = first_object_at(x, y);
  bool old_boat = boat_from(old_first, object);
  bool new_boat = boat_from(new_first, object);

  LL_Remove(square_list(ox, oy), object);
  object->x = x;
  object->y = y;
  move_contents_to(object, x, y);
  object->flags |= DID_STEPUPDATE;
  LL_Add(square_list(x, y), object);
  build_large_object_maps();

  // Water counts only where no other boat lies. Going from open water to open water sets both
  // values and returns early, so there is no second splash; on leaving, IS_SHADOW falls back to
  // the template's setting.
  bool left = tile_is_water(ox, oy) && !old_boat;
  bool entered = tile_is_water(x, y) && !new_boat;
  if (left) {
    if (!entered && (object->flags & IS_SHADOW)) {
      OBJECT *t = template_of(object);
      object->flags &= ~IS_SHADOW;
      if (t) object->flags |= t->flags & IS_SHADOW;
    }
    return;
  }
  if (entered && !(object->flags & IS_SPIKEPROOF)) {
    if (!(object->flags & IS_BOAT)) object->flags |= IS_SHADOW;
    // The splash script runs with the moved object as current_object, and the previous one must be
    // restored for the script that caused the move.
    OBJECT *saved = current_object;
    current_object = object;
    if (hook_call_pe) hook_call_pe(sys_splash);
    current_object = saved;
  }
}

// Returns 1 when the move was carried out or handed to a container, or the object is already
// there, and 0 when it is refused.
int try_move_object(OBJECT *object, int x, int y) {
  if (!object) return 0;
  if (object->x == x && object->y == y) return 1;
  if (!on_map(x, y)) return 0;
  if (object->flags & IS_FIXED) return 0;

  if (object->flags & IS_LARGE) {
    const AREA &a = solid_area(object);
    // Tests the whole solid area at the target: with a.x -1 and a.w 3, a move to x 10 checks
    // columns 9 to 11. Squares blocked by the object itself are let through, since a one-step move
    // overlaps its old area.
    for (int j = 0; j < a.h; j++)
      for (int i = 0; i < a.w; i++) {
        int sx = x + a.x + i, sy = y + a.y + j;
        if (square_is_solid(sx, sy) && top_solid_object_at(sx, sy) != object) return 0;
        if (tile_is_solid(sx, sy)) return 0;
      }
  }

  bool allowed = true;
  if (square_is_solid(x, y)) {
    OBJECT *other = top_solid_object_at(x, y);
    allowed = false;
    if (other == object) {
      move_object(object, x, y);
      return 1;
    }
    bool water = tile_is_water(x, y);
    // A solid square without a solid object is blocked by its tile; if that is water, anything but
    // a person may enter.
    if (water && !other && !(object->flags & IS_PERSON)) allowed = true;
    if (other) {
      if (water && (other->flags & IS_BOAT)) allowed = true;
      // The player trades places with a party member by way of an empty square. With the player at
      // 5,5, the member at 6,5 and 0,3 empty, the player goes to 0,3, the member to 5,5 and the
      // player to 6,5.
      if ((other->flags & IS_PARTY) && object == player) {
        int ex, ey;
        FindEmptySquare(&ex, &ey);
        int px = object->x, py = object->y;
        move_object(object, ex, ey);
        move_object(other, px, py);
        move_object(object, x, y);
        return 1;
      }
      if ((other->flags & IS_TABLETOP) && !(object->flags & IS_PERSON) && object != player) allowed = true;
      if ((other->flags & IS_CONTAINER) && !(object->flags & IS_SPIKEPROOF)) {
        pocket_into(object, other);
        return 1;
      }
    }
  }

  // Comes before the refusal below, so a container on top takes the object even when the square is
  // blocked.
  if (!(object->flags & (IS_PERSON | IS_SPIKEPROOF))) {
    OBJECT *top = top_object_at(x, y);
    if (top && (top->flags & IS_CONTAINER)) {
      pocket_into(object, top);
      return 1;
    }
  }

  if (!allowed) return 0;
  move_object(object, x, y);
  return 1;
}

// ---- placing ----

void load_on_square(int x, int y, OBJECT *object, OBJECT *last) {
  // The object must be in no list, or LL_AddAfter panics. The grids are not rebuilt here, so after
  // a run of loads the caller has to call build_large_object_maps once; place_on_square does both.
  if (!object || !on_map(x, y)) return;
  object->x = x;
  object->y = y;
  if (OBJECT *t = template_of(object)) object->flags = (object->flags & ~IS_FIXED) | (t->flags & IS_FIXED);
  object->flags &= ~IN_POCKET;
  LL_AddAfter(square_list(x, y), last, object);
}

void place_on_square(int x, int y, OBJECT *object) {
  if (!object || !on_map(x, y)) return;
  load_on_square(x, y, object, nullptr);
  build_large_object_maps();
}

int place_on_square_or_container(int x, int y, OBJECT *object) {
  if (!object) return 0;
  object->next = nullptr;
  if (!on_map(x, y)) return 0;
  for (OBJECT *c = first_object_at(x, y); c; c = c->next) {
    if (!(c->flags & IS_CONTAINER)) continue;
    int ex, ey;
    // take_object works on the top object of a square, so the object is first put on an empty
    // square, where no other can be picked by mistake. The container nearest the bottom gets it.
    FindEmptySquare(&ex, &ey);
    place_on_square(ex, ey, object);
    take_object(ex, ey, c);
    return 1;
  }
  place_on_square(x, y, object);
  return 1;
}

void place_loose_object(int x, int y, OBJECT *object) {
  // Off the map it would be in no list at all; it stays loose instead.
  if (!object || !on_map(x, y)) return;
  // Panics if the object is not in the loose list. The removal also clears list_head, without
  // which the placing would be refused.
  LL_Remove(&curmap->anchor, object);
  place_on_square(x, y, object);
}

void drop_to_floor(OBJECT *object) {
  if (!object || !curmap || in_pocket(object)) return;
  OBJECT **head = square_list(object->x, object->y);
  LL_Remove(head, object);
  // The object goes just above the topmost fixed one: with F1, a, F2, b on the square and F1 and
  // F2 fixed, the result is F1, a, F2, object, b.
  OBJECT *last_fixed = nullptr;
  for (OBJECT *o = *head; o; o = o->next)
    if (o->flags & IS_FIXED) last_fixed = o;
  if (last_fixed) {
    object->next = last_fixed->next;
    last_fixed->next = object;
  } else {
    object->next = *head;
    *head = object;
  }
  object->list_head = head;
}

void raise_to_top(OBJECT *object) {
  if (!object || !curmap || in_pocket(object)) return;
  int x = object->x, y = object->y;
  move_object(object, 0, 0);
  move_object(object, x, y);
}

// Scans row by row from 0, 0. Empty means that the square's list is empty; the tile may still be
// solid or water, and a large object may cover it.
void FindEmptySquare(int *x, int *y) {
  if (curmap)
    for (int sy = 0; sy < curmap->h; sy++)
      for (int sx = 0; sx < curmap->w; sx++)
        if (!*square_list(sx, sy)) {
          *x = sx;
          *y = sy;
          return;
        }
  Panic("FindEmptySquare failed", "Map probably corrupted");
}

void build_large_object_maps(void) {
  memset(active_area_map, 0, sizeof active_area_map);
  memset(solid_area_map, 0, sizeof solid_area_map);
  if (!curmap || !curmap->objmap) return;
  // The scan reaches beyond the view so that large objects standing just outside still mark
  // squares inside it. Where areas overlap, the object scanned last wins.
  int x0 = mapx - AREA_MAP_MARGIN, x1 = mapx + view_w + 3;
  int y0 = mapy - AREA_MAP_MARGIN, y1 = mapy + view_h + 3;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > curmap->w - 1) x1 = curmap->w - 1;
  if (y1 > curmap->h - 1) y1 = curmap->h - 1;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      for (OBJECT *o = *square_list(x, y); o; o = o->next) {
        if (!(o->flags & IS_ON)) continue;
        if (o->flags & IS_LARGE) {
          if (o->flags & IS_SOLID) {
            const AREA &s = solid_area(o);
            // The object's w and h are updated as a side effect, just for large solid objects
            // within the scan: an area of 2 by 3 gives 64 by 96.
            o->w = s.w * 32;
            o->h = s.h * 32;
            for (int j = 0; j < s.h; j++)
              for (int i = 0; i < s.w; i++) mark(solid_area_map, x + s.x + i, y + s.y + j, o);
          }
          const AREA &a = active_area(o);
          for (int j = 0; j < a.h; j++)
            for (int i = 0; i < a.w; i++)
              if (i || j) mark(active_area_map, x + a.x + i, y + a.y + j, o);
        } else if (o->flags & IS_SOLID) {
          mark(solid_area_map, x, y, o);
        }
      }
}

int personal_name_on_screen(const char *name) {
  if (!name || !curmap) return 0;
  for (int y = mapy; y < mapy + view_h; y++)
    for (int x = mapx; x < mapx + view_w; x++) {
      if (!on_map(x, y)) continue;
      // first_object_at brings in large objects that reach into the view from outside, so their
      // names are found too.
      for (OBJECT *o = first_object_at(x, y); o; o = o->next)
        if (o->personalname && stricmp(o->personalname, name) == 0) return 1;
    }
  return 0;
}
