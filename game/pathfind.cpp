// The pathfinder: the search window, the best-first search, the step and
// the path length, and the debug picture of the window.
#include "game/pathfind.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "kernel/console.h"
#include "kernel/hooks.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "pe/pe_vm/pe_ops.h"

namespace {

// Costs are in tenths of a square, the scale heuristic() uses: 10 for a straight step, 14 for a
// diagonal one (10 times the square root of 2, cut to a whole number).
struct Direction {
  int dx, dy, cost;
};

// The order settles ties: neighbours are pushed in table order and the newest of equal keys is
// popped first, so of two neighbours with the same key the later entry here is expanded first.
constexpr Direction DIRECTIONS8[] = {
    {0, -1, 10}, {1, -1, 14}, {1, 0, 10}, {1, 1, 14}, {0, 1, 10}, {-1, 1, 14}, {-1, 0, 10}, {-1, -1, 14},
};
constexpr Direction DIRECTIONS4[] = {{0, -1, 10}, {1, 0, 10}, {0, 1, 10}, {-1, 0, 10}};

constexpr int LAST = PATH_WINDOW - 1;

bool in_window(int column, int row) { return column >= 0 && row >= 0 && column < PATH_WINDOW && row < PATH_WINDOW; }
bool strictly_inside(int column, int row) { return column >= 1 && row >= 1 && column < LAST && row < LAST; }

// The heap's "comes later" order: a higher key, or an equal key entered
// earlier.
bool later(const path_entry &a, const path_entry &b) {
  // The standard heap keeps its greatest element on top, so ranking the later entry as the smaller
  // one brings the lowest key up. Of two entries with key 24 and orders 3 and 5, the one with
  // order 5 is popped first.
  return a.key != b.key ? a.key > b.key : a.order < b.order;
}

void push_open(search_window *w, path_node *node) {
  w->open.push_back({node->key, w->inserted++, node});
  std::push_heap(w->open.begin(), w->open.end(), later);
}

path_node *pop_open(search_window *w) {
  std::pop_heap(w->open.begin(), w->open.end(), later);
  path_node *node = w->open.back().node;
  w->open.pop_back();
  return node;
}

// 3 across and 4 down gives 50; one diagonal square gives 14, the fraction being cut off.
int heuristic(int x, int y, int goal_x, int goal_y) {
  double dx = goal_x - x, dy = goal_y - y;
  return static_cast<int>(std::sqrt(dx * dx + dy * dy) * 10);
}

template <size_t N>
path_node *search(search_window *w, const Direction (&directions)[N], int start_x, int start_y, int goal_x,
                  int goal_y) {
  w->open.clear();
  // A new generation makes the stamps of earlier searches stale, so a window can be searched again
  // without resetting total and parent in its nodes. Blocked marks stay.
  w->generation++;
  if (!in_window(start_x, start_y) || !in_window(goal_x, goal_y)) return nullptr;
  path_node *start = &w->nodes[start_x][start_y], *goal = &w->nodes[goal_x][goal_y];
  start->parent = nullptr;
  start->stamp = w->generation;
  start->total = start->key = 0;
  push_open(w, start);
  while (!w->open.empty()) {
    path_node *current = pop_open(w);
    if (current == goal) {
      w->open.clear();
      return goal;
    }
    for (const Direction &d : directions) {
      int nx = current->x + d.dx, ny = current->y + d.dy;
      if (!in_window(nx, ny)) continue;
      path_node *next = &w->nodes[nx][ny];
      if (next->blocked) continue;
      int h = heuristic(nx, ny, goal_x, goal_y);
      // total adds up the heuristics of the nodes on the way, while key, which orders the heap,
      // holds just the last step and its heuristic. The search is therefore greedy and its path
      // need not be the shortest. From two squares left of the goal, the first step right gets key
      // 20 and total 20, the second key 10 and total 30.
      int total = d.cost + current->total + h;
      // The stamp is tested first because a total from another generation means nothing here. The
      // start has total 0, which no later total can beat, so its parent stays null and the parent
      // chains end there.
      if (next->stamp == w->generation && total >= next->total) continue;
      next->stamp = w->generation;
      next->parent = current;
      next->key = d.cost + h;
      next->total = total;
      push_open(w, next);
    }
  }
  return nullptr;
}

// A solid object on the square: whether the search may still go there.
bool passable(const OBJECT *o, int persons_open) {
  if (o->flags & CAN_OPEN) return true;
  return persons_open && (o->flags & IS_PERSON);
}

// Blocks the whole area, whose offset is relative to the object's square, and skips what lies
// beyond the window. A 3 by 2 area with offset 0,0 at window square 20,20 blocks columns 20 to 22
// and rows 20 to 21.
void block_solid_area(search_window *w, const OBJECT *o, int left, int top) {
  const AREA &a = solid_area(o);
  for (int j = 0; j < a.h; j++)
    for (int i = 0; i < a.w; i++) {
      int c = o->x + a.x + i - left, r = o->y + a.y + j - top;
      if (in_window(c, r)) w->nodes[c][r].blocked = 1;
    }
}

// The debug picture: open squares white, the mover blue, the target red.
BITMAP *imap_bitmap = nullptr;

void show_window(const search_window *w, int mover_c, int mover_r, int target_c, int target_r) {
  if (!swapscreen) return;
  if (!imap_bitmap) imap_bitmap = create_bitmap(PATH_WINDOW, PATH_WINDOW);
  if (!imap_bitmap) return;
  int white = makecol(255, 255, 255);
  for (int c = 0; c < PATH_WINDOW; c++)
    for (int r = 0; r < PATH_WINDOW; r++) putpixel(imap_bitmap, c, r, w->nodes[c][r].blocked ? 0 : white);
  putpixel(imap_bitmap, mover_c, mover_r, makecol(0, 0, 255));
  putpixel(imap_bitmap, target_c, target_r, makecol(255, 0, 0));
  blit(imap_bitmap, swapscreen, 0, 0, imap_x, imap_y, PATH_WINDOW, PATH_WINDOW);
}

// A window built for one call, on the heap: it is too large for the stacks
// of the script machine's callers.
struct Search {
  std::unique_ptr<search_window> window = std::make_unique<search_window>();
  int left = 0, top = 0;
  // Holds build_path_window's answer; goal stays null unless this is 1 and a path was found. The
  // nodes belong to window, so goal and its parents are valid only as long as the Search lives.
  int ready = 0;
  path_node *goal = nullptr;

  Search(const OBJECT *from, const OBJECT *to, int persons_open, int eight_way) {
    ready = build_path_window(window.get(), from, to, persons_open, &left, &top);
    if (ready != 1) return;
    if (show_imap) show_window(window.get(), from->x - left, from->y - top, to->x - left, to->y - top);
    goal = (eight_way ? search_path8 : search_path4)(window.get(), from->x - left, from->y - top, to->x - left,
                                                     to->y - top);
  }
};

// A step refused again after the view moved to the mover: the game's
// "trackstop" decides, with the mover, the target and the step's square.
void hand_to_trackstop(OBJECT *mover, OBJECT *target, int x, int y) {
  // The pathfinder is itself called from a script statement, so the script variables set for
  // "trackstop" are put back afterwards for the script that is still running.
  OBJECT *saved_object = current_object, *saved_victim = victim;
  int saved_x = new_x, saved_y = new_y;
  current_object = mover;
  victim = target;
  new_x = x;
  new_y = y;
  if (hook_call_pe) hook_call_pe(sys_trackstop);
  current_object = saved_object;
  victim = saved_victim;
  new_x = saved_x;
  new_y = saved_y;
}

}  // namespace

void clear_search_window(search_window *w) {
  for (auto &column : w->nodes)
    for (path_node &n : column) n = path_node{nullptr, 0, 0, 0, 1, 0, 0};
  w->open.clear();
  w->inserted = 0;
  w->generation = 0;
}

int build_path_window(search_window *w, const OBJECT *mover, const OBJECT *target, int persons_open, int *left,
                      int *top) {
  clear_search_window(w);
  *left = *top = 0;
  if (!mover || !target) return -1;
  if (mover->x == target->x && mover->y == target->y) return 0;
  if (!on_map(mover->x, mover->y) || !on_map(target->x, target->y)) return -1;
  // Clamped at -1, not 0, so that the map's first column and row lie inside
  // the blocked outer ring.
  *left = std::max(mover->x - PATH_WINDOW_HALF, -1);
  *top = std::max(mover->y - PATH_WINDOW_HALF, -1);
  // A mover at x 40 gives left 8 and column 32, so a target must lie at x 9 to 70. A mover at x 5
  // gives left -1 and column 6, and map column 0 becomes window column 1.
  int tc = target->x - *left, tr = target->y - *top;
  int mc = mover->x - *left, mr = mover->y - *top;
  if (!strictly_inside(tc, tr) || !strictly_inside(mc, mr)) return -1;

  // The inner nodes are opened in a pass of their own: a large object blocks squares the second
  // pass has yet to visit, and opening them there would wipe those marks.
  for (int c = 1; c < LAST; c++)
    for (int r = 1; r < LAST; r++) w->nodes[c][r] = path_node{nullptr, 0, 0, 0, 0, c, r};
  for (int c = 1; c < LAST; c++)
    for (int r = 1; r < LAST; r++) {
      int x = *left + c, y = *top + r;
      if (!on_map(x, y) || tile_is_solid(x, y)) {
        w->nodes[c][r].blocked = 1;
        continue;
      }
      const OBJECT *o = first_solid_object_at(x, y);
      if (!o || passable(o, persons_open)) continue;
      if (o->flags & IS_LARGE)
        block_solid_area(w, o, *left, *top);
      else
        w->nodes[c][r].blocked = 1;
    }
  // Mover and target may be solid themselves. Left blocked, the target's node could not be entered
  // and no path would be found.
  w->nodes[tc][tr].blocked = 0;
  w->nodes[mc][mr].blocked = 0;
  return 1;
}

path_node *search_path8(search_window *w, int start_x, int start_y, int goal_x, int goal_y) {
  return search(w, DIRECTIONS8, start_x, start_y, goal_x, goal_y);
}

path_node *search_path4(search_window *w, int start_x, int start_y, int goal_x, int goal_y) {
  return search(w, DIRECTIONS4, start_x, start_y, goal_x, goal_y);
}

void TurnTowards(OBJECT *object, int x, int y) {
  if (!object) return;
  if (x > object->x) SetDirection(object, DIR_RIGHT);
  if (x < object->x) SetDirection(object, DIR_LEFT);
  if (y > object->y) SetDirection(object, DIR_DOWN);
  if (y < object->y) SetDirection(object, DIR_UP);
}

int pathfinder(OBJECT *mover, OBJECT *target, int eight_way) {
  Search s(mover, target, 0, eight_way);
  if (s.ready != 1) return 0;
  if (!s.goal) return 2;
  path_node *start = &s.window->nodes[mover->x - s.left][mover->y - s.top];
  path_node *step = s.goal;
  // A goal without a parent would be the start itself, which build_path_window has answered with
  // 0. The check keeps the walk back below from following a null parent.
  if (!step->parent) {
    CON_Bug("pathfinder: No parent (please report this bug)\n");
    return 1;
  }
  while (step->parent != start) step = step->parent;

  int x = s.left + step->x, y = s.top + step->y;
  TurnTowards(mover, x, y);
  if (mover->user) {
    mover->user->move_dx = x - mover->x;
    mover->user->move_dy = y - mover->y;
  }
  if (try_move_object(mover, x, y)) return 1;
  // The second try needs the view and the large-object maps set up around the mover. Both go back
  // to the player only after "trackstop" has run, whether or not the step succeeded.
  centre_view_on(mover);
  build_large_object_maps();
  if (!try_move_object(mover, x, y)) hand_to_trackstop(mover, target, x, y);
  centre_view_on(player);
  build_large_object_maps();
  return 1;
}

int path_length(OBJECT *from, OBJECT *to, int eight_way) {
  Search s(from, to, 1, eight_way);
  if (s.ready == 0) return 0;
  if (s.ready != 1 || !s.goal || !s.goal->parent) return -1;
  int links = 0;
  // Three squares away in a straight line makes 3 links and the answer 2, the squares in between.
  // A direct neighbour gives 0, the same as standing on one square.
  for (const path_node *n = s.goal; n->parent; n = n->parent) links++;
  return links - 1;
}

void pathfind_init(void) { hook_pe_pathfinder = pathfinder; }
