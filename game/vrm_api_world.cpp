// The world-model half of the script API: pockets with the quantity merge,
// changing an object's kind, choosing the player, and the questions and
// changes about squares, tiles, lights and tags.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "orvalib/strlib.h"

// Carries out script requests on the live game objects, the party and the current map. Most calls
// check their pointers, report or quietly drop a bad one, and pass the work to the kernel
// routines. Removal takes two stages: an object loses IS_ON and pending_destroy is set, and
// vrm_delete_pending later runs the sweep. Questions are answered by walking shared lists such as
// MasterList, ActiveList and the object chains of curmap's squares. Path lengths come through the
// hook below when one is installed, else from plain distance.
int (*hook_path_length)(OBJECT *from, OBJECT *to, int eight_way) = nullptr;

namespace {

// A quantity object merges into the container's stack of its kind; it is
// switched off and left for the sweep.
bool merge_quantity(OBJECT *object, OBJECT *container) {
  // False tells both callers that nothing was merged and that the ordinary pocket routine must
  // take the object. Null pointers end up there as well.
  if (!object || !container || !(object->flags & IS_QUANTITY)) return false;
  // Into its own tree: left to the pocket routine, which refuses it.
  if (in_tree_of(container, object)) return false;
  // Read before the object is switched off. An object of 20 adds 20 to the container, and one
  // without stats adds 0.
  int count = object->stats ? object->stats->quantity : 0;
  create_in_container(container, object->name, count);
  // The object is not freed here, so pointers the script still holds stay usable until the pending
  // sweep runs.
  object->flags &= ~IS_ON;
  pending_destroy = 1;
  return true;
}

void make_player(OBJECT *object, const char *activity) {
  // Both choosing calls come here last, after the party's activities were cleared, so the new
  // player's own activity is not wiped again.
  player = object;
  set_activity_by_name(object, activity, nullptr);
}

int steps_between(OBJECT *from, OBJECT *to) {
  // The hook may answer with a negative length, which vrm_find_nearest takes as no way through.
  // Without a hook the larger of the two offsets counts, as diagonal steps are allowed: from (2,3)
  // to (5,10) gives max(3,7) = 7.
  if (hook_path_length) return hook_path_length(from, to, 1);
  return std::max(std::abs(from->x - to->x), std::abs(from->y - to->y));
}

bool is_kind(const OBJECT *object, const char *kind) { return object->name && stricmp(object->name, kind) == 0; }

}  // namespace

// Differs from vrm_transfer_to_pocket just in the kernel routine that takes over when no merge was
// made.
void vrm_move_to_pocket(OBJECT *object, OBJECT *container) {
  if (!merge_quantity(object, container)) MoveToPocket(object, container);
}

void vrm_transfer_to_pocket(OBJECT *object, OBJECT *container) {
  if (!merge_quantity(object, container)) move_to_pocket(object, container);
}

void vrm_change_object(OBJECT *object, const char *kind) {
  if (!object || !kind) return;
  // OB_Init builds the object anew as the other kind, so what must outlive the change is copied
  // out first: party membership, stats, personal name, the talk and resurrect names and tcache.
  uint32_t party_bit = object->flags & IS_PARTY;
  // Copied by value, since OB_Init may give the object another stats block.
  STATS stats{};
  if (object->stats) stats = *object->stats;
  char name[OB_NAME_SIZE] = "";
  if (object->personalname) memcpy(name, object->personalname, OB_NAME_SIZE);
  char talk[FUNCS_TALK_SIZE] = "";
  char resurrect[FUNCS_NAME_SIZE] = "";
  int tcache = -1;
  if (object->funcs) {
    memcpy(talk, object->funcs->talk_name, FUNCS_TALK_SIZE);
    memcpy(resurrect, object->funcs->resurrect_name, FUNCS_NAME_SIZE);
    tcache = object->funcs->tcache;
  }
  OB_Init(object, kind);
  // Each block is tested again after OB_Init, because the new kind need not have the same blocks
  // as the old one. What has no place to go back to is dropped.
  if (object->stats) *object->stats = stats;
  if (object->personalname) memcpy(object->personalname, name, OB_NAME_SIZE);
  if (object->funcs) {
    memcpy(object->funcs->resurrect_name, resurrect, FUNCS_NAME_SIZE);
    memcpy(object->funcs->talk_name, talk, FUNCS_TALK_SIZE);
    object->funcs->tcache = tcache;
  }
  // Just the party bit is carried over; the other flags are those of the new kind.
  object->flags = (object->flags & ~IS_PARTY) | party_bit;
}

void vrm_replace_object(OBJECT *object, const char *kind) {
  if (!object || !kind) return;
  unsigned char saved = loading_savegame;
  // OB_Init runs as in normal play even while a savegame is loading, and the old value is put back
  // right after it. Unlike vrm_change_object, nothing of the old object is kept by this call.
  loading_savegame = 0;
  OB_Init(object, kind);
  loading_savegame = saved;
  // The new kind may cover other squares than the old one, so the maps of large objects are
  // rebuilt.
  build_large_object_maps();
}

int vrm_choose_member(OBJECT *object, const char *activity) {
  if (!object) return 0;
  // The activities of all party members are cleared, the chosen one's included, so this must come
  // before make_player. The object itself need not be in the party.
  if (party)
    for (int i = 0; i < MAX_PARTY; i++)
      if (party[i]) clear_activity(party[i]);
  make_player(object, activity);
  return 1;
}

int vrm_choose_leader(OBJECT *object, const char *activity, const char *followers) {
  if (!object) return 0;
  if (party) {
    for (int i = 0; i < MAX_PARTY; i++) {
      OBJECT *member = party[i];
      if (!member) continue;
      clear_activity(member);
      // The chosen leader is skipped here and gets its own activity from make_player; the other
      // members get the followers' one.
      if (member != object) set_activity_by_name(member, followers, nullptr);
    }
  }
  make_player(object, activity);
  return 1;
}

OBJECT *vrm_get_object_below(OBJECT *object) {
  if (!object) {
    CON_Bug("get_object_below(NULL);\n");
    return nullptr;
  }
  // A pocketed object lies on no square, so there is nothing below it.
  if (object->flags & IN_POCKET) return nullptr;
  OBJECT *first = first_object_at(object->x, object->y);
  if (!first) {
    CON_Bug("get_object_below found nothing: map corrupt?\n");
    return nullptr;
  }
  // The chain runs from the bottom object upwards, so the first one has nothing under it.
  if (first == object) return nullptr;
  // The links lead one way, so the object below is found as the one whose next is this object.
  // Null also comes back when the object is not in the chain of its own square.
  for (OBJECT *o = first; o; o = o->next)
    if (o->next == object) return o;
  return nullptr;
}

// Every square between the two, the ends excepted, must let the sight
// through: not solid, or solid only by a table top.
// Counted wide: the ends come from scripts and may lie anywhere; a line
// that leaves the map meets its solid outside at once.
int vrm_line_of_sight(int x1, int y1, int x2, int y2) {
  long long dx = std::llabs(static_cast<long long>(x2) - x1), dy = std::llabs(static_cast<long long>(y2) - y1);
  // The longer axis sets the number of steps, and the shorter one moves along when its sum
  // overflows.
  long long n = std::max(dx, dy);
  long long row_sum = 0, column_sum = 0;
  int x = x1, y = y1;
  // The first pass leaves both sums at or below n and moves nothing, hence n + 2 passes to arrive
  // at the far end. From (0,0) to (3,1), n is 3: x moves on passes 1, 2 and 3, y on pass 3 alone,
  // and the squares tested are (1,0) and (2,0).
  for (long long step = 0; step < n + 2; step++) {
    bool end = (x == x1 && y == y1) || (x == x2 && y == y2);
    if (!end && square_is_solid(x, y)) {
      // A square that is solid with no solid object on it is blocked by the map itself, so it
      // stops the sight too.
      OBJECT *top = top_solid_object_at(x, y);
      if (!top || !(top->flags & IS_TABLETOP)) return 0;
    }
    row_sum += dy;
    column_sum += dx;
    if (row_sum > n) {
      if (y1 != y2) y += y2 > y1 ? 1 : -1;
      row_sum -= n;
    }
    if (column_sum > n) {
      if (x1 != x2) x += x2 > x1 ? 1 : -1;
      column_sum -= n;
    }
  }
  return 1;
}

// Case is ignored and the first match in the table wins. The pointer leads into tile_table itself,
// so changes through it affect the tile wherever it is used.
TILE *vrm_tile_named(const char *name) {
  if (!name) return nullptr;
  for (int i = 0; i < tile_count; i++)
    if (tile_table[i].name && stricmp(tile_table[i].name, name) == 0) return &tile_table[i];
  return nullptr;
}

void vrm_set_tile_scroll(TILE *tile, int dx, int dy) {
  // Negative speeds are stored as their counterpart modulo 32, so -1 becomes 31. The tile must not
  // be null; both callers below look it up or check its range first.
  if (dx < 0) dx += 32;
  if (dy < 0) dy += 32;
  tile->sdx = dx;
  tile->sdy = dy;
  // Stopping the scroll also puts the picture back to its unshifted place, else it would stay
  // frozen at the last offset.
  if (dx == 0 && dy == 0) tile->sx = tile->sy = 0;
}

void vrm_scroll_tile(const char *name, int dx, int dy) {
  TILE *tile = vrm_tile_named(name);
  if (!tile) {
    CON_Bug("No such tile '%s'\n", name ? name : "<NULL>");
    return;
  }
  vrm_set_tile_scroll(tile, dx, dy);
}

void vrm_scroll_tile_number(int number, int dx, int dy) {
  if (number < 0 || number >= tile_count) {
    CON_Bug("No such tile number %d\n", number);
    return;
  }
  vrm_set_tile_scroll(&tile_table[number], dx, dy);
}

void vrm_set_light(int x1, int y1, int x2, int y2, int value) {
  int w = curmap ? curmap->w : 0, h = curmap ? curmap->h : 0;
  if (x1 < 0 || y1 < 0 || x2 >= w || y2 >= h) {
    CON_Bug("Tried to Set Light (%d,%d-%d,%d) outside map (%d,%d-%d,%d)\n", x1, y1, x2, y2, 0, 0, w, h);
    return;
  }
  // Both ends belong to the range: x from 3 to 7 is 5 squares. A range with x2 just below x1 has
  // width 0 and changes nothing.
  int width = x2 - x1 + 1;
  if (width < 0) {
    CON_Bug("Bogus light range (%d,%d to %d,%d)\n", x1, y1, x2, y2);
    return;
  }
  if (!curmap->lightswitch) return;
  // The squares of a row lie side by side, so a row is filled at once. memset stores just the low
  // byte of the value.
  for (int y = y1; y <= y2; y++) memset(curmap->lightswitch + square_index(x1, y), value, static_cast<size_t>(width));
}

OBJECT *vrm_find_nearest(OBJECT *object, const char *kind) {
  if (!object || !kind) {
    CON_Bug("find_nearest(%s,%s)\n", object && object->name ? object->name : "Null", kind ? kind : "Null");
    return nullptr;
  }
  if (!curmap) return nullptr;
  // The window is at most 32 squares each way. A searcher at x = 20 looks at 4 to 35; at x = 5 the
  // start is held at 0 and the window is 0 to 31. At the far edges it is cut short instead.
  int x0 = std::max(object->x - 16, 0), y0 = std::max(object->y - 16, 0);
  int x_end = std::min(x0 + 32, curmap->w), y_end = std::min(y0 + 32, curmap->h);
  // Owned by the searcher, by nobody, by another.
  OBJECT *best[3] = {};
  int length[3] = {};
  for (int y = y0; y < y_end; y++) {
    for (int x = x0; x < x_end; x++) {
      for (OBJECT *o = curmap->objmap[square_index(x, y)]; o; o = o->next) {
        if (!(o->flags & IS_ON) || !is_kind(o, kind)) continue;
        int d = steps_between(o, object);
        if (d < 0) continue;
        OBJECT *owner = o->stats ? o->stats->owner : nullptr;
        int cls = owner == object ? 0 : owner == nullptr ? 1 : 2;
        // The nearest is kept per ownership class. On equal lengths the one met first stays, going
        // row by row from the top.
        if (!best[cls] || d < length[cls]) {
          best[cls] = o;
          length[cls] = d;
        }
      }
    }
  }
  // Class comes before distance: an object of the searcher's own 12 steps away is chosen over an
  // unowned one beside it.
  for (OBJECT *o : best)
    if (o) return o;
  return nullptr;
}

// The first match in MasterList order is returned. A null kind accepts any kind, whereas
// vrm_find_objects_with_tag stores nothing for a null kind.
OBJECT *vrm_find_object_with_tag(int tag, const char *kind) {
  for (ML_NODE *n = MasterList; n; n = n->next) {
    OBJECT *o = n->object;
    if (o && o->tag == tag && (!kind || is_kind(o, kind))) return o;
  }
  return nullptr;
}

// --- Objects -------------------------------------------------------------------------

OBJECT *vrm_create_object(const char *kind, int x, int y) {
  OBJECT *object = OB_Alloc();
  OB_Init(object, kind);
  SetDirection(object, DIR_DOWN);
  place_loose_object(x, y, object);
  populate_object(object);
  return object;
}

// Puts the console on the screen at once, so an error message is seen without waiting for the next
// normal redraw.
void vrm_redraw(void) {
  CON_Draw();
  Show_Swapscreen();
}

OBJECT *vrm_remove_object(OBJECT *object) {
  if (!object) {
    CON_Bug("remove_object: attempt to remove NULL\n");
    vrm_redraw();
    return nullptr;
  }
  if (object == player) {
    CON_Bug("remove_object: cannot remove the PLAYER\n");
    vrm_redraw();
    return nullptr;
  }
  // The object is just marked, and it is returned so that the script can go on using it until the
  // sweep.
  object->flags &= ~IS_ON;
  pending_destroy = 1;
  return object;
}

void vrm_delete_pending(void) { destroy_pending(); }

void vrm_set_object_direction(OBJECT *object, int direction) {
  if (object) SetDirection(object, direction);
}

void vrm_set_object_sequence(OBJECT *object, const char *sequence) {
  if (object && sequence) SetSequence(object, sequence);
}

void vrm_check_object(OBJECT *object, const char *text) {
  // A null object passes silently; one that fails OB_Check ends in Panic, after the script's text
  // has been written out to tell which check it was.
  if (!object || OB_Check(object)) return;
  CON_Bug("check_object detected a Fuck-up in VRM-space (\"%s\")\n", text ? text : "<NULL>");
  Panic("Fuck-up detected, check logfile", nullptr);
}

int vrm_object_is_called(OBJECT *object, const char *name) {
  if (!object || !name) return 0;
  if (!object->name) Panic("check_object", "Object has NULL name");
  return stricmp(object->name, name) == 0 ? 1 : 0;
}

const char *vrm_best_name(OBJECT *object) { return object ? object_best_name(object) : "<NULL>"; }

// --- Finding -------------------------------------------------------------------------

void vrm_find_objects_with_tag(int tag, const char *kind, int *count, OBJECT **array) {
  if (!array || !count || *count <= 0) return;
  // On entry count holds the room in the array, on return the number stored. With no room, or a
  // null array, it is left untouched.
  int room = *count, stored = 0;
  for (ML_NODE *n = MasterList; n && stored < room; n = n->next) {
    OBJECT *o = n->object;
    if (o && kind && o->tag == tag && is_kind(o, kind)) array[stored++] = o;
  }
  *count = stored;
}

int vrm_count_active_objects(void) {
  int count = 0;
  for (const ML_NODE *n = ActiveList; n; n = n->next) count++;
  return count;
}

int vrm_object_onscreen(OBJECT *object) {
  if (!object) {
    CON_Bug("Tried to find out if NULL is onscreen\n");
    return 0;
  }
  // Both edges count as visible, so mapx2 and mapy2 are the last column and row on the screen.
  return object->x >= mapx && object->x <= mapx2 && object->y >= mapy && object->y <= mapy2 ? 1 : 0;
}

// --- Activities ------------------------------------------------------------------------

void vrm_add_goal(OBJECT *object, int, const char *activity, OBJECT *target) {
  // The unnamed number is accepted for the scripts' sake and has no effect here.
  if (object && activity) set_activity_by_name(object, activity, target);
}

void vrm_end_goal(OBJECT *object) {
  if (object) clear_activity(object);
}
void vrm_wipe_goals(OBJECT *object) { vrm_end_goal(object); }
void vrm_kill_goals(OBJECT *object) { vrm_end_goal(object); }

void vrm_set_object_behaviour(int) { CON_Bug("set_object_behaviour() is obsolete, please use add_goal() instead\n"); }

void vrm_resume_schedule(OBJECT *object) {
  if (object && hook_resume_schedule) hook_resume_schedule(object);
}

// --- Moving and turning ------------------------------------------------------------------

int vrm_move_object(OBJECT *object, int x, int y) { return try_move_object(object, x, y) ? 1 : 0; }

static int step(OBJECT *object, int sign) {
  if (!object) return 0;
  int dx = 0, dy = 0;
  switch (object->curdir) {
    case DIR_UP: dy = -1; break;
    case DIR_DOWN: dy = 1; break;
    case DIR_LEFT: dx = -1; break;
    case DIR_RIGHT: dx = 1; break;
    default: return 0;
  }
  // Set before the move is tried, so the flag is there even when the way is blocked.
  object->flags |= DID_STEPUPDATE;
  // Moving backward keeps the facing: an object at (5,5) that faces up goes to (5,6) with sign -1.
  return try_move_object(object, object->x + sign * dx, object->y + sign * dy) ? 1 : 0;
}

int vrm_move_forward(OBJECT *object) { return step(object, 1); }
int vrm_move_backward(OBJECT *object) { return step(object, -1); }

// Indexed by direction: up, down, left, right.
static constexpr int LEFT_OF[4] = {DIR_LEFT, DIR_RIGHT, DIR_DOWN, DIR_UP};
// The inverse of LEFT_OF, so a left turn followed by a right turn restores the direction. Both
// tables rely on the direction values being 0 to 3 in the order named above.
static constexpr int RIGHT_OF[4] = {DIR_RIGHT, DIR_LEFT, DIR_UP, DIR_DOWN};

static int turn(OBJECT *object, const int (&table)[4]) {
  if (!object) return 0;
  // A direction outside the table leaves the object as it is. The result is read back after the
  // turn.
  if (object->curdir >= 0 && object->curdir < 4) SetDirection(object, table[object->curdir]);
  return object->curdir;
}

int vrm_turn_l(OBJECT *object) { return turn(object, LEFT_OF); }
int vrm_turn_r(OBJECT *object) { return turn(object, RIGHT_OF); }

static int sign_of(int v) { return (v > 0) - (v < 0); }

int vrm_move_thick(OBJECT *object, OBJECT *target) {
  if (!object || !target) {
    CON_Bug("MoveThick (%s,%s)\n", object && object->name ? object->name : "Null",
            target && target->name ? target->name : "Null");
    return 0;
  }
  // One step straight at the target, diagonals included, with no path search: from (5,5) to (9,2)
  // gives dx 1 and dy -1.
  int dx = sign_of(target->x - object->x), dy = sign_of(target->y - object->y);
  if (object->user) {
    object->user->move_dx = dx;
    object->user->move_dy = dy;
  }
  if (dy < 0) SetDirection(object, DIR_UP);
  if (dy > 0) SetDirection(object, DIR_DOWN);
  // The horizontal direction is set last, so on a diagonal step the object ends up facing left or
  // right.
  if (dx < 0) SetDirection(object, DIR_LEFT);
  if (dx > 0) SetDirection(object, DIR_RIGHT);
  try_move_object(object, object->x + dx, object->y + dy);
  object->flags |= DID_STEPUPDATE;
  // 1 means that both objects were given, not that the step succeeded.
  return 1;
}

// --- Pockets and quantities --------------------------------------------------------------

void vrm_spill_contents(OBJECT *container) {
  if (container) spill_pocket(container, container->x, container->y);
}

void vrm_spill_contents_at(OBJECT *container, int x, int y) {
  if (container) spill_pocket(container, x, y);
}

int vrm_in_pocket(OBJECT *object) { return object ? InPocket(object) : 0; }

OBJECT *vrm_find_container(OBJECT *object) { return object ? locate_container(object) : nullptr; }

OBJECT *vrm_search_container(OBJECT *container, const char *kind) {
  return container ? find_named(container->pocket, kind) : nullptr;
}

int vrm_count_objects(OBJECT *container, const char *kind) {
  return container ? count_named(container->pocket, kind) : 0;
}

int vrm_move_quantity(OBJECT *from, OBJECT *to, const char *kind, int count) {
  if (!from) {
    CON_Bug("move_quantity with NULL source\n");
    return 0;
  }
  if (!to) {
    CON_Bug("move_quantity with NULL destination\n");
    return 0;
  }
  return transfer_quantity(from, to, kind, count);
}

// --- Named and local flags ---------------------------------------------------------------

int vrm_set_user_flag(const char *name, int value) {
  Set_tFlag(name, value);
  // The flag is read back, so the script gets what is really stored.
  return Get_tFlag(name);
}

int vrm_set_local(OBJECT *object, OBJECT *person, const char *name, int value) {
  // The flag belongs to the person and is kept under the name and the object together; note that
  // the argument order differs from the script call's.
  NPC_set_lFlag(person, name, object, value);
  return NPC_get_lFlag(person, name, object);
}

int vrm_get_local(OBJECT *object, OBJECT *person, const char *name) { return NPC_get_lFlag(person, name, object); }

// --- The party -------------------------------------------------------------------------

void vrm_remove_from_party(OBJECT *object) {
  if (!object) return;
  // Membership ends first, then the schedule is taken up again, if a hook for that is installed.
  removefromparty(object);
  vrm_resume_schedule(object);
}

void vrm_move_party_to_object(OBJECT *container) {
  if (!party || !container) return;
  for (int i = 0; i < MAX_PARTY; i++)
    if (party[i]) move_to_pocket(party[i], container);
}

void vrm_move_party_from_object(OBJECT *container, int x, int y) {
  if (!party || !container) return;
  for (int i = 0; i < MAX_PARTY; i++)
    if (party[i]) force_from_pocket_to(party[i], container, x, y);
}

int vrm_rnd(int n) {
  // Zero would divide by zero. For n = 6 the result is 0 to 5, and -6 gives the same range, as the
  // remainder takes the sign of rand().
  if (n == 0) return 0;
  return rand() % n;
}
