// The pathfinder: one step of a non-player object towards a target along a
// path found by a best-first search in a 64x64-square window around the
// mover, in 8 or 4 directions; and the length of such a path.
#pragma once
#include <vector>

struct OBJECT;

constexpr int PATH_WINDOW = 64;
// The window's left column and top row lie this far before the mover's.
constexpr int PATH_WINDOW_HALF = 32;

struct path_node {
  path_node *parent;  // reached from; null for the start
  int total;          // sum of the keys along the path from the start
  int key;            // step cost plus heuristic: the open list's order
  int stamp;          // the search generation that last reached it
  int blocked;        // 1: cannot be entered
  int x, y;           // column and row in the window
};

// An entry of the open list: the order is ascending key and, among equal
// keys, the newest entry first.
struct path_entry {
  int key;
  unsigned order;  // insertion count: higher is newer
  path_node *node;
};

struct search_window {
  path_node nodes[PATH_WINDOW][PATH_WINDOW];  // [column][row]
  std::vector<path_entry> open;               // a heap in the order above
  unsigned inserted;
  int generation;
};

// A window whose nodes are all blocked and zero otherwise, generation 0.
void clear_search_window(search_window *window);

// Builds the window around the mover for a path to the target: its map
// origin goes to left, top. 1: ready to search; 0: mover and target on one
// square; -1: the target not strictly inside the window, or mover or target
// off the map. persons_open: people on a square do not block it.
int build_path_window(search_window *window, const OBJECT *mover, const OBJECT *target, int persons_open,
                      int *left, int *top);

// Best-first search from the start to the goal node (window columns and
// rows): the goal node, its parents leading back to the start, or null.
path_node *search_path8(search_window *window, int start_x, int start_y, int goal_x, int goal_y);
path_node *search_path4(search_window *window, int start_x, int start_y, int goal_x, int goal_y);

// One step of the mover towards the target. 0: on the target's square, or
// the target out of reach of the window; 2: no path; 1: a step was taken or
// tried (a step refused twice hands over to the script function
// "trackstop"). The step goes into the mover's move_dx, move_dy.
int pathfinder(OBJECT *mover, OBJECT *target, int eight_way);
// Steps of the path from one object to the other, minus one; 0 on the same
// square; -1 out of reach or no path. People do not block it.
int path_length(OBJECT *from, OBJECT *to, int eight_way);
// Faces the object towards the square; vertical facing wins.
void TurnTowards(OBJECT *object, int x, int y);

// Installs the pathfinder as the PE statements' move_towards.
void pathfind_init(void);
