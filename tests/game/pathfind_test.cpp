// The pathfinder on maps written as text: results, first steps and path
// lengths in 8 and 4 directions, ties, walls, water, doors, people, large
// objects, the window's and the map's edges, the refused step, and the
// search checked against a literal sorted-list form of it on random windows.
#include "game/pathfind.h"

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "kernel/movement.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "tests/kernel/pocket_world.h"

namespace {

// Drives pathfinder, path_length and the two raw searches and compares their answers with
// hand-worked or independently computed ones. The fixture tests turn text into a map, let the
// mover head for the target, then check the returned code, the square the mover ends on and the
// calls collected in trackstops. A step changes the map, so path lengths are measured before
// pathfinder runs, and loops over several maps go through TearDown and SetUp between cases. The
// PathSearch tests need no world: they fill the nodes of a search_window by hand.
struct TrackstopCall {
  int number;
  OBJECT *object, *victim;
  int x, y;
};
std::vector<TrackstopCall> trackstops;

constexpr int TRACKSTOP = 7;

}  // namespace

class Pathfind : public PocketWorld {
 protected:
  // Set by load when the map text holds their letter; a map without one leaves the earlier pointer
  // in place.
  OBJECT *mover = nullptr, *target = nullptr;

  void SetUp() override {
    PocketWorld::SetUp();
    view_half_w = view_half_h = 4;
    mapx2 = mapy2 = 7;
    trackstops.clear();
    // The globals are copied at the moment of the call, because pathfinder puts the old values
    // back before it returns.
    pocketworld::on_call = [](int number) {
      trackstops.push_back({number, current_object, victim, new_x, new_y});
    };
    sys_trackstop = TRACKSTOP;
    squares_rearm_reports();
    kind("mover", IS_PERSON | IS_SOLID);
    kind("target", IS_PERSON | IS_SOLID);
    // These flags decide the expected results: a gem can be stepped onto, a rock stops the search,
    // and a door, though solid too, lets it through because of CAN_OPEN.
    kind("gem", 0);
    kind("rock", IS_SOLID);
    kind("door", IS_SOLID | CAN_OPEN);
    kind("person", IS_PERSON | IS_SOLID);
    kind("wagon", IS_SOLID | IS_LARGE);
  }

  void TearDown() override {
    sys_trackstop = -1;
    PocketWorld::TearDown();
  }

  // The map's size is the test's: the fixture's map is made again.
  static void resize(int w, int h) {
    WORLD &world = pocketworld::world;
    for (void *layer : {static_cast<void *>(world.tiles), static_cast<void *>(world.objmap),
                        static_cast<void *>(world.roof), static_cast<void *>(world.light),
                        static_cast<void *>(world.lightswitch)})
      M_free(layer);
    // The size has to be set before the layers are allocated, since the world is all that call is
    // given. The new object map starts without the old one's objects, so objects are placed after
    // resizing.
    world.w = w;
    world.h = h;
    world_alloc_layers(&world);
  }

  // The map as rows of text: '#' wall, '~' water, 'M' the mover, 'T' the
  // target (a person), 'G' the target (a gem), 'o' a rock, 'd' a door, 'p'
  // another person, '.' grass.
  void load(const std::vector<std::string> &rows) {
    using namespace pocketworld;
    // The first row gives the width, so there must be at least one row and none may be shorter
    // than the first.
    resize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < world.h; y++)
      for (int x = 0; x < world.w; x++) {
        char c = rows[y][x];
        // Letters other than '#' and '~' stand on grass, so an object's own flags alone decide
        // whether its square is passable.
        set_tile(x, y, c == '#' ? WALL : c == '~' ? WATER : GRASS);
        if (c == 'M') mover = on_square("mover", x, y);
        if (c == 'T') target = on_square("target", x, y);
        if (c == 'G') target = on_square("gem", x, y);
        if (c == 'o') on_square("rock", x, y);
        if (c == 'd') on_square("door", x, y);
        if (c == 'p') on_square("person", x, y);
      }
    build_large_object_maps();
  }

  // A map of w x h grass squares with the mover and the target placed.
  void open_map(int w, int h, int mx, int my, int tx, int ty) {
    // Both squares must lie on the map and differ: on a shared square the 'T' would overwrite the
    // 'M' and no mover would be placed.
    std::vector<std::string> rows(h, std::string(w, '.'));
    rows[my][mx] = 'M';
    rows[ty][tx] = 'T';
    load(rows);
  }
};

TEST_F(Pathfind, TablesOfSmallMaps) {
  struct Case {
    const char *name;
    std::vector<std::string> rows;
    int eight;
    // 1 when a step was tried, 2 when the search found no way. The third result, 0, is for targets
    // that are not searched for at all and has tests of its own.
    int result;      // pathfinder
    int dx, dy;      // its first step
    // Counts the squares strictly between the two: from x 1 to x 4 in the open field there are 2,
    // neighbours give 0, and no path gives -1.
    int length;      // path_length
  } cases[] = {
      {"open field, 8 ways", {"......", ".M..T.", "......"}, 1, 1, 1, 0, 2},
      {"open field, 4 ways", {"......", ".M..T.", "......"}, 0, 1, 1, 0, 2},
      // East and south tie at key 32: the later, south, is taken first.
      {"tie: the later neighbour first", {".....", ".M...", ".....", "...T.", "....."}, 0, 1, 0, 1, 3},
      {"diagonal, 8 ways", {".....", ".M...", ".....", "...T.", "....."}, 1, 1, 1, 1, 1},
      {"over a wall, 8 ways", {".......", ".M.#.T.", "...#...", "...#...", "......."}, 1, 1, 1, 0, 3},
      {"over a wall, 4 ways", {".......", ".M.#.T.", "...#...", "...#...", "......."}, 0, 1, 1, 0, 5},
      {"walled in: no path", {"......", ".M.###", "...#T#", "...###"}, 1, 2, 0, 0, -1},
      {"walled in, 4 ways", {"......", ".M.###", "...#T#", "...###"}, 0, 2, 0, 0, -1},
      {"diagonal gap, 8 ways", {"..#...", ".M#...", "##....", "....T."}, 1, 1, 1, 1, 2},
      {"diagonal gap, 4 ways: none", {"..#...", ".M#...", "##....", "....T."}, 0, 2, 0, 0, -1},
      {"a door opens", {"...#...", ".M.d.T.", "...#..."}, 1, 1, 1, 0, 3},
      {"a rock blocks", {"...#...", ".M.o.T.", "...#..."}, 1, 2, 0, 0, -1},
      {"a person blocks the step but not the length", {"...#...", ".M.p.T.", "...#..."}, 0, 2, 0, 0, 3},
      {"water blocks", {"...~...", ".M.~.T.", "...~..."}, 1, 2, 0, 0, -1},
      {"adjacent gem: stepped onto", {".MG."}, 1, 1, 1, 0, 0},
      // East and south tie again; the mover goes south first.
      {"diagonal gem, 4 ways", {".M..", "..G."}, 0, 1, 0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    load(c.rows);
    int mx = mover->x, my = mover->y;
    // Must come before pathfinder, whose step would shorten the path: the open field's 2 would
    // become 1.
    EXPECT_EQ(path_length(mover, target, c.eight), c.length);
    EXPECT_EQ(pathfinder(mover, target, c.eight), c.result);
    if (c.result == 1) {
      EXPECT_EQ(mover->user->move_dx, c.dx);
      EXPECT_EQ(mover->user->move_dy, c.dy);
      EXPECT_EQ(mover->x, mx + c.dx) << "the step was taken";
      EXPECT_EQ(mover->y, my + c.dy);
    } else {
      EXPECT_EQ(mover->x, mx);
      EXPECT_EQ(mover->y, my);
    }
    // Each step taken in this table lands on a free square. Even the door case only moves to (2,
    // 1), one square short of the door.
    EXPECT_TRUE(trackstops.empty());
    // Every case gets a fresh fixture. Ending on SetUp leaves one for the framework's own TearDown
    // to undo.
    TearDown();
    SetUp();
  }
}

TEST_F(Pathfind, WalksAroundAWallToTheTarget) {
  load({"..........", ".M...#....", ".....#..T.", ".....#....", ".....#....", ".........."});
  for (int eight : {1, 0}) {
    move_object(mover, 1, 1);
    std::vector<std::pair<int, int>> steps;
    // A refused step also returns 1, so the trackstop record is what ends the walk. The limit of
    // 30 turns keeps a mover that wanders from looping forever.
    for (int turn = 0; turn < 30 && pathfinder(mover, target, eight) == 1 && trackstops.empty(); turn++) {
      steps.emplace_back(mover->x, mover->y);
      ASSERT_EQ(tile_is_solid(mover->x, mover->y), 0) << mover->x << "," << mover->y;
    }
    // The last step is refused: the target is a person.
    ASSERT_EQ(trackstops.size(), 1u) << eight;
    int dx = std::abs(mover->x - target->x), dy = std::abs(mover->y - target->y);
    EXPECT_LE(std::max(dx, dy), 1) << "next to the target";
    // In 4 directions the mover must end beside the target; a diagonal neighbour would give 2
    // here.
    if (!eight) {
      EXPECT_EQ(dx + dy, 1);
    }
    EXPECT_EQ(path_length(mover, target, eight), 0);
    trackstops.clear();
  }
}

TEST_F(Pathfind, ARefusedStepGoesToTrackstop) {
  load({"......", ".MT...", "......"});
  // A separate player, and values of 11 and 12 that match no square in play, make it visible
  // whether the globals are restored after the call.
  player = on_square("mover", 5, 2);
  current_object = player;
  victim = nullptr;
  new_x = 11;
  new_y = 12;
  EXPECT_EQ(pathfinder(mover, target, 1), 1) << "a step was tried";
  ASSERT_EQ(trackstops.size(), 1u);
  EXPECT_EQ(trackstops[0].number, TRACKSTOP);
  EXPECT_EQ(trackstops[0].object, mover);
  EXPECT_EQ(trackstops[0].victim, target);
  EXPECT_EQ(trackstops[0].x, 2);
  EXPECT_EQ(trackstops[0].y, 1);
  EXPECT_EQ(current_object, player) << "put back";
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(new_x, 11);
  EXPECT_EQ(new_y, 12);
  EXPECT_EQ(mover->x, 1);
  EXPECT_EQ(mover->user->move_dx, 1);
  EXPECT_EQ(mover->curdir, DIR_RIGHT) << "turned towards the step";
  EXPECT_EQ(mapx, 1) << "the view is centred on the player (5 - 4) again";
}

TEST_F(Pathfind, TurnTowardsLetsTheVerticalFacingWin) {
  load({"...", ".M.", "..."});
  struct Case {
    int x, y, dir;
  } cases[] = {{2, 1, DIR_RIGHT}, {0, 1, DIR_LEFT}, {1, 2, DIR_DOWN}, {1, 0, DIR_UP},
               {2, 2, DIR_DOWN}, {0, 0, DIR_UP},   {2, 0, DIR_UP}};
  for (const Case &c : cases) {
    // Starts from a facing other than the expected one, so a call that does nothing fails.
    SetDirection(mover, c.dir == DIR_UP ? DIR_DOWN : DIR_UP);
    TurnTowards(mover, c.x, c.y);
    EXPECT_EQ(mover->curdir, c.dir) << c.x << "," << c.y;
  }
  SetDirection(mover, DIR_LEFT);
  TurnTowards(mover, 1, 1);
  EXPECT_EQ(mover->curdir, DIR_LEFT) << "its own square: no turn";
}

TEST_F(Pathfind, LargeObjectsBlockTheirSolidArea) {
  const std::vector<std::string> rows = {"..........", "....M.....", "#####...##", "..........",
                                         "......T..."};
  // The gap in the wall is columns 5 to 7 and the wagon stands at column 5. An area starting at 0
  // and 3 wide fills it; one starting at 1 and 2 wide covers columns 6 and 7 and leaves 5 open.
  struct Case {
    int dir;
    AREA area;
    int result;
  } cases[] = {
      {DIR_RIGHT, {0, 0, 3, 1}, 2},  // covers the whole gap
      {DIR_DOWN, {0, 0, 1, 1}, 1},   // only its own square
      {DIR_LEFT, {1, 0, 2, 1}, 1},   // two squares right of it; its own is free
  };
  for (const Case &c : cases) {
    load(rows);
    OBJECT *wagon = on_square("wagon", 5, 2);
    wagon->flags |= IS_LARGE;  // a one-square picture: large by hand
    wagon->curdir = c.dir;
    // Both areas are set alike, so the outcome does not depend on which of them the facing
    // selects.
    wagon->solid_h = wagon->solid_v = c.area;
    // load built these maps before the wagon existed, so they are built again once its flags and
    // areas are final.
    build_large_object_maps();
    EXPECT_EQ(pathfinder(mover, target, 1), c.result) << c.dir;
    if (c.result == 1) {
      EXPECT_GE(path_length(mover, target, 1), 0);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Pathfind, TheWindowReachesThirtyOneBackAndThirtyOn) {
  struct Case {
    // The mover at x 40 sits in window column 32, so a target's column is tx - 8. Columns 0 and 63
    // are the blocked ring, and a target there gives 0, not the 2 of a failed search.
    int tx;
    // Reaching x 70 takes 30 steps with 29 squares between; reaching x 9 takes 31 steps with 30
    // between.
    int result, length;
  } cases[] = {
      {72, 0, -1},  // column 64
      {71, 0, -1},  // column 63, the outer ring
      {70, 1, 29},  // column 62
      {9, 1, 30},   // column 1
      {8, 0, -1},   // column 0
  };
  for (const Case &c : cases) {
    open_map(80, 6, 40, 3, c.tx, 3);
    EXPECT_EQ(path_length(mover, target, 1), c.length) << c.tx;
    EXPECT_EQ(pathfinder(mover, target, 1), c.result) << c.tx;
    TearDown();
    SetUp();
  }
}

TEST_F(Pathfind, TheMapsFirstRowAndColumnAreReachable) {
  // Every target has a 0 coordinate. If the window started at map square 0, that row or column
  // would fall on the blocked ring and all these lengths would be -1.
  struct Case {
    int mx, my, tx, ty;
    int length;
  } cases[] = {
      {3, 3, 0, 0, 2}, {2, 5, 0, 5, 1}, {5, 2, 5, 0, 1}, {30, 30, 0, 0, 29}, {1, 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    open_map(40, 40, c.mx, c.my, c.tx, c.ty);
    EXPECT_EQ(path_length(mover, target, 1), c.length) << c.mx << "," << c.my;
    // In the last case the mover already stands next to the person, so its step is refused, yet a
    // tried step still counts as 1.
    EXPECT_EQ(pathfinder(mover, target, 1), 1);
    TearDown();
    SetUp();
  }
}

TEST_F(Pathfind, SquaresOffTheMapAreBlocked) {
  // At the right edge the wall can only be passed inside the map.
  load({"......", "....#.", "...M#T", "....#.", "......"});
  // One shortest way is (3,1), (4,0), (5,1) and then the target: 3 squares between, using the open
  // top row.
  EXPECT_EQ(path_length(mover, target, 1), 3);
  EXPECT_EQ(pathfinder(mover, target, 1), 1);
  TearDown();
  SetUp();
  // Now the wall fills the map's whole height. The window extends past the map, so a search that
  // treated squares out there as open would find a way round.
  load({"....#.", "...M#T", "....#."});
  EXPECT_EQ(path_length(mover, target, 1), -1) << "no way round off the map";
  EXPECT_EQ(pathfinder(mover, target, 0), 2);
}

TEST_F(Pathfind, DefinedResultsForOddMoversAndTargets) {
  load({"......", ".M..T.", "......"});
  // The mover as its own target is no search, so 0, but its length is also 0, as nothing lies
  // between; a null object gives -1 instead.
  EXPECT_EQ(pathfinder(mover, mover, 1), 0) << "the target is the mover";
  EXPECT_EQ(path_length(mover, mover, 0), 0);
  EXPECT_EQ(pathfinder(mover, nullptr, 1), 0);
  EXPECT_EQ(path_length(nullptr, target, 1), -1);

  // Just off each side, far off, and a value so low that subtracting 2 from it already overflows
  // an int.
  struct Off {
    int x, y;
  } offs[] = {{-1, 1}, {6, 1}, {1, -40}, {1000000, 5}, {INT32_MIN + 1, 0}};
  for (Off off : offs)
    for (OBJECT *moved : {target, mover}) {
      int x = moved->x, y = moved->y;
      // Only the coordinates change, not the object's place in the map's lists, so putting them
      // back restores everything.
      moved->x = off.x;
      moved->y = off.y;
      EXPECT_EQ(pathfinder(mover, target, 1), 0) << (moved == mover ? "mover " : "target ") << off.x << "," << off.y;
      EXPECT_EQ(path_length(mover, target, 1), -1);
      moved->x = x;
      moved->y = y;
    }

  // No user data to keep the step in: the step is still taken.
  USEDATA *user = mover->user;
  mover->user = nullptr;
  EXPECT_EQ(pathfinder(mover, target, 1), 1);
  EXPECT_EQ(mover->x, 2);
  mover->user = user;
  STATS *stats = mover->stats;
  // The mover now stands at x 2 and the target at x 4, so this second step still lands on free
  // grass.
  mover->stats = nullptr;
  EXPECT_EQ(pathfinder(mover, target, 1), 1) << "nor are statistics needed";
  EXPECT_EQ(mover->x, 3);
  mover->stats = stats;
}

// The search as a sorted singly linked list, written out literally.
struct ReferenceSearch {
  struct Node {
    Node *parent = nullptr;
    // Nodes start blocked, and the test fills only 1 to 62, so the outer ring stays closed. A
    // stamp of 0 matches no search, because generation is raised before its first use.
    int total = 0, key = 0, stamp = 0, blocked = 1, x = 0, y = 0;
  };
  Node nodes[PATH_WINDOW][PATH_WINDOW];
  int generation = 0;

  Node *run(int sx, int sy, int gx, int gy, bool eight) {
    // Each entry is dx, dy and cost, 14 standing for a diagonal's 10 times the square root of 2.
    // The order matters: among equal keys the neighbour added later is taken first.
    static const int d8[8][3] = {{0, -1, 10}, {1, -1, 14}, {1, 0, 10},  {1, 1, 14},
                                 {0, 1, 10},  {-1, 1, 14}, {-1, 0, 10}, {-1, -1, 14}};
    static const int d4[4][3] = {{0, -1, 10}, {1, 0, 10}, {0, 1, 10}, {-1, 0, 10}};
    const int(*dirs)[3] = eight ? d8 : d4;
    int count = eight ? 8 : 4;
    generation++;
    // Holds pointers, so a node improved while waiting is in the list twice, and its older entry
    // keeps its place although the key it points to has changed.
    std::list<Node *> open;
    Node *start = &nodes[sx][sy], *goal = &nodes[gx][gy];
    start->parent = nullptr;
    start->stamp = generation;
    open.push_back(start);
    while (!open.empty()) {
      Node *current = open.front();
      open.pop_front();
      // Tested when taken out, not when added, so a goal still waiting in the list can be given a
      // better parent.
      if (current == goal) return goal;
      for (int i = 0; i < count; i++) {
        int nx = current->x + dirs[i][0], ny = current->y + dirs[i][1];
        if (nx < 0 || ny < 0 || nx >= PATH_WINDOW || ny >= PATH_WINDOW) continue;
        Node *n = &nodes[nx][ny];
        if (n->blocked) continue;
        // Straight-line distance times 10, cut to a whole number: 1 across and 2 down gives 22.
        int h = static_cast<int>(std::sqrt(double((gx - nx) * (gx - nx) + (gy - ny) * (gy - ny))) * 10);
        // The parent's total already contains its own distance estimate, so estimates add up along
        // the path. From (5,5) to (7,7), (6,5) gets 10 + 0 + 22 = 32 and (7,5) after it 10 + 32 +
        // 20 = 62.
        int total = dirs[i][2] + current->total + h;
        // An equal total does not replace the earlier parent. This also keeps the start at total 0
        // with no parent, since no route back to it can be cheaper.
        if (n->stamp == generation && total >= n->total) continue;
        n->stamp = generation;
        n->parent = current;
        // The list is ordered by this step and estimate alone, without the cost so far: (7,5) in
        // the example above has key 30 though its total is 62.
        n->key = dirs[i][2] + h;
        n->total = total;
        // Stops at the first entry whose key is not smaller, which puts the new node ahead of its
        // equals.
        auto at = open.begin();
        while (at != open.end() && (*at)->key < n->key) ++at;
        open.insert(at, n);
      }
    }
    return nullptr;
  }
};

TEST(PathSearch, MatchesTheSortedListOnRandomWindows) {
  // A fixed seed gives the same windows on every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  auto window = std::make_unique<search_window>();
  auto reference = std::make_unique<ReferenceSearch>();
  int found = 0;
  for (int round = 0; round < 300; round++) {
    clear_search_window(window.get());
    // The share of blocked squares runs from 10 to 49 percent, covering open windows as well as
    // ones with no path.
    int density = 10 + round % 40;
    for (int c = 1; c < PATH_WINDOW - 1; c++)
      for (int r = 1; r < PATH_WINDOW - 1; r++) {
        // Drawn once and used for both windows, which must be identical for the comparison to mean
        // anything.
        bool blocked = static_cast<int>(random() % 100) < density;
        window->nodes[c][r] = path_node{nullptr, 0, 0, 0, blocked ? 1 : 0, c, r};
        reference->nodes[c][r] = ReferenceSearch::Node{nullptr, 0, 0, 0, blocked ? 1 : 0, c, r};
      }
    // Gives 1 to 62, inside the blocked ring. Start and goal may coincide; both searches then
    // return that node at once.
    int sx = 1 + random() % 62, sy = 1 + random() % 62, gx = 1 + random() % 62, gy = 1 + random() % 62;
    for (auto *n : {&window->nodes[sx][sy], &window->nodes[gx][gy]}) n->blocked = 0;
    for (auto *n : {&reference->nodes[sx][sy], &reference->nodes[gx][gy]}) n->blocked = 0;
    // Two searches in one window, as generations: the second must not see
    // the first's nodes.
    for (bool eight : {true, false}) {
      path_node *got = (eight ? search_path8 : search_path4)(window.get(), sx, sy, gx, gy);
      ReferenceSearch::Node *want = reference->run(sx, sy, gx, gy, eight);
      ASSERT_EQ(got == nullptr, want == nullptr) << "round " << round;
      if (!got) continue;
      found++;
      // Follows parents from goal to start, so the whole route has to match, not just its end or
      // its length.
      for (; got && want; got = got->parent, want = want->parent) {
        ASSERT_EQ(got->x, want->x) << "round " << round << (eight ? " 8" : " 4");
        ASSERT_EQ(got->y, want->y);
      }
      ASSERT_EQ(got == nullptr, want == nullptr) << "same length";
    }
  }
  // Each round can add two, one per search, up to 600. Without this check, two searches that never
  // found anything would agree and pass.
  EXPECT_GT(found, 200) << "most windows have a path";
}

TEST(PathSearch, EqualKeysTakeTheNewerEntryFirst) {
  // From (5,5) to (7,7) in 4 ways east and south tie; south was added later.
  auto window = std::make_unique<search_window>();
  clear_search_window(window.get());
  for (int c = 1; c < 63; c++)
    for (int r = 1; r < 63; r++) window->nodes[c][r] = path_node{nullptr, 0, 0, 0, 0, c, r};
  path_node *goal = search_path4(window.get(), 5, 5, 7, 7);
  ASSERT_NE(goal, nullptr);
  // Goes back until the parent is the start, which leaves the first step. Its rivals (6,5) and
  // (5,6) both have key 10 + 22 = 32.
  path_node *first = goal;
  while (first->parent && first->parent->parent) first = first->parent;
  EXPECT_EQ(first->x, 5);
  EXPECT_EQ(first->y, 6);
  EXPECT_EQ(search_path4(window.get(), 5, 5, 0, 7), nullptr) << "the blocked ring";
  EXPECT_EQ(search_path8(window.get(), 5, 5, 5, 5), &window->nodes[5][5]) << "start is goal";
}

TEST_F(Pathfind, ShowImapDrawsTheWindowOnTheSwapScreen) {
  if (!system_driver) {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  }
  // At 32 bits a pixel reads back exactly as makecol made it, so colours can be compared directly.
  set_color_depth(32);
  BITMAP *saved = swapscreen;
  swapscreen = create_bitmap(640, 480);
  // Green is none of the colours the picture uses, so a pixel left green was not drawn on.
  clear_to_color(swapscreen, makecol(0, 255, 0));
  show_imap = 1;
  imap_x = 384;
  imap_y = 240;
  load({"....", ".M#T", "...."});
  EXPECT_EQ(pathfinder(mover, target, 1), 1);
  // Switched off at once, since the flag is global and later searches would draw too.
  show_imap = 0;
  // The window starts one square before the map: map square (x, y) is
  // pixel (385 + x, 241 + y).
  EXPECT_EQ(getpixel(swapscreen, 384, 240), 0) << "the blocked ring";
  EXPECT_EQ(getpixel(swapscreen, 385, 241), makecol(255, 255, 255)) << "open";
  EXPECT_EQ(getpixel(swapscreen, 385 + 2, 241 + 1), 0) << "the wall";
  // Still the starting square although the step has been taken: the picture shows the positions
  // the search began with.
  EXPECT_EQ(getpixel(swapscreen, 385 + 1, 241 + 1), makecol(0, 0, 255)) << "the mover";
  EXPECT_EQ(getpixel(swapscreen, 385 + 3, 241 + 1), makecol(255, 0, 0)) << "the target";
  EXPECT_EQ(getpixel(swapscreen, 385 + 4, 241 + 1), 0) << "off the map";
  EXPECT_EQ(getpixel(swapscreen, 384 + 64, 240), makecol(0, 255, 0)) << "64 pixels wide";
  destroy_bitmap(swapscreen);
  // The shared screen pointer goes back to its old value, as the test's own bitmap has just been
  // destroyed.
  swapscreen = saved;
}
