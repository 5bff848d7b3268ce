// Square queries and the movement rules on a 16x16 world.
#include "kernel/movement.h"

#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "tests/kernel/object_world.h"
#include "tests/support/panic.h"

namespace {

// TILES is the number of kinds, 3, and so also the first number that names no tile.
enum { GRASS, WALL, WATER, TILES };

WORLD world;
// The table has one entry more than the tile_count given to the kernel, so index 3 is real memory
// that still counts as unknown.
TILE tiles[TILES + 1];
std::vector<std::pair<int, OBJECT *>> pe_calls;
// Notes current_object at the moment of the call, because it is null again once move_object has
// returned.
void record_pe(int number) { pe_calls.emplace_back(number, current_object); }
// Looks curmap up on each call, so the loose list follows whichever map is current.
OBJECT **map_loose(void) { return &curmap->anchor; }

}  // namespace

class Squares : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    memset(&world, 0, sizeof world);
    world.w = world.h = 16;
    world_alloc_layers(&world);
    world.anchor = &objworld::anchor;
    curmap = &world;
    hook_loose_list = map_loose;
    memset(tiles, 0, sizeof tiles);
    tiles[WALL].flags = TILE_SOLID | TILE_BLOCKLIGHT;
    // Water is solid too, so a person needs a boat to be let onto it by try_move_object, while an
    // item may go in.
    tiles[WATER].flags = TILE_WATER | TILE_SOLID;
    tile_table = tiles;
    tile_count = TILES;
    mapx = mapy = 0;
    // The view is 8 by 8 squares from (0, 0), so its last square is 7, which mapx2 and mapy2 must
    // agree with. Tests use squares from 8 up to reach the code for things out of view.
    view_w = view_h = 8;
    view_half_w = view_half_h = 4;
    mapx2 = mapy2 = 7;
    player = nullptr;
    syspocket = nullptr;
    pe_calls.clear();
    hook_call_pe = record_pe;
    sys_splash = 5;
    movement_init();
    // The report about invalid tiles is given once until it is rearmed. Without this call a test
    // could miss a report that an earlier test had used up.
    squares_rearm_reports();
    // The order of these calls fixes the sequence numbers that tests pass to kind(): 0 is one
    // square, 1 is 3x2 and 2 is 2x1.
    add_sequence("square", 32, 32);
    add_sequence("wide", 96, 64);    // 3x2 squares
    add_sequence("wagon", 64, 32);   // 2x1
  }

  void TearDown() override {
    LL_ForgetAll();
    // SetUp of the next test zeroes world, which would lose the pointers to these layers, so they
    // are freed here.
    for (void *layer : {static_cast<void *>(world.tiles), static_cast<void *>(world.objmap),
                        static_cast<void *>(world.roof), static_cast<void *>(world.light),
                        static_cast<void *>(world.lightswitch)})
      M_free(layer);
    curmap = nullptr;
    tile_table = nullptr;
    tile_count = 0;
    hook_call_pe = nullptr;
    sys_splash = -1;
    player = nullptr;
    ObjectWorld::TearDown();
  }

  static OBJECT *kind(const char *name, uint32_t flags, int sequence = 0) {
    // An existing template gets new flags but keeps its sequence, since the sequence argument
    // counts only when the template is made. Objects already initialised from it keep the flags
    // they copied.
    OBJECT *t = objworld::find_template(name);
    if (!t) t = add_template(name, sequence);
    t->flags = flags | IS_ON;
    return t;
  }

  // A new object of the kind on top of square (x, y).
  static OBJECT *make(const char *name, int x, int y) {
    // The object starts on the loose list, takes its flags and size from the template, and is then
    // moved to its square. The kind must have been declared with kind() first, since OB_Init
    // panics on an unknown name.
    OBJECT *o = OB_Alloc();
    OB_Init(o, name);
    place_loose_object(x, y, o);
    return o;
  }

  // Writes straight into the layer, so x and y must be from 0 to 15.
  static void set_tile(int x, int y, int tile) { world.tiles[square_index(x, y)] = static_cast<uint16_t>(tile); }
  static std::vector<OBJECT *> square(int x, int y) { return chain(objects_at(x, y)); }
};

TEST_F(Squares, TilesOffTheMapOrUnknownAnswerAsTileZeroOrTheEdge) {
  // Tile 0 is made water so that its answer differs from a plain zero. Squares off the map must
  // still say they are not water, although tile_at gives tile 0 for them as well.
  tiles[GRASS].flags = TILE_WATER;
  set_tile(1, 1, NO_TILE);
  // TILES equals tile_count, which makes it the smallest invalid number.
  set_tile(2, 1, TILES);
  set_tile(3, 1, WALL);
  EXPECT_EQ(tile_at(1, 1), &tiles[GRASS]);
  EXPECT_EQ(tile_is_water(1, 1), 1) << "no tile answers with tile 0's flags";
  EXPECT_EQ(tile_at(2, 1), &tiles[GRASS]);
  EXPECT_EQ(tile_at(2, 1), &tiles[GRASS]);
  EXPECT_EQ(objworld::bugs, std::vector<std::string>{"Invalid map tiles detected\n"}) << "reported once";
  EXPECT_EQ(tile_is_solid(3, 1), 1);
  EXPECT_EQ(square_blocks_light(3, 1), 1);
  struct Off {
    int x, y;
  };
  // -1 and 16 are the first squares past each edge. The extreme values catch a bounds check that
  // works on a computed index, where they could overflow or wrap round into the map.
  for (Off p : {Off{-1, 0}, Off{0, -1}, Off{16, 3}, Off{3, 16}, Off{INT32_MIN, INT32_MAX}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(tile_at(p.x, p.y), &tiles[GRASS]);
    EXPECT_EQ(tile_is_solid(p.x, p.y), 1);
    EXPECT_EQ(tile_is_water(p.x, p.y), 0);
    EXPECT_EQ(square_is_solid(p.x, p.y), 1);
    EXPECT_EQ(square_blocks_light(p.x, p.y), 1);
    EXPECT_EQ(objects_at(p.x, p.y), nullptr);
    EXPECT_EQ(first_object_at(p.x, p.y), nullptr);
  }
}

TEST_F(Squares, SolidObjectsBlockInsideAndOutsideTheView) {
  kind("door", IS_SOLID | CAN_OPEN);
  // (12, 12) is outside the 8x8 view and (2, 2) inside it, so the rule is tested on both sides of
  // the view's edge.
  OBJECT *far = make("door", 12, 12), *near = make("door", 2, 2);
  build_large_object_maps();
  EXPECT_EQ(square_is_solid(12, 12), 1);
  EXPECT_EQ(square_is_solid(2, 2), 1);
  far->flags &= ~IS_ON;
  near->flags &= ~IS_ON;
  // The grids are a snapshot, so they are built again after the flags change.
  build_large_object_maps();
  EXPECT_EQ(square_is_solid(12, 12), 0);
  EXPECT_EQ(square_is_solid(2, 2), 0);

  kind("hut", IS_SOLID, 1);
  OBJECT *hut = make("hut", 3, 3);
  hut->curdir = DIR_DOWN;
  build_large_object_maps();
  // The hut is 96x64 pixels, or 3x2 squares, and has no solid area of its own, so it fills x 3 to
  // 5 and y 3 to 4. The loop also covers the squares around it to catch an area that is one too
  // big.
  for (int y = 2; y <= 6; y++)
    for (int x = 2; x <= 7; x++) {
      bool inside = x >= 3 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(square_is_solid(x, y), inside ? 1 : 0) << x << "," << y;
    }
  EXPECT_EQ(hut->w, 96);
  EXPECT_EQ(hut->h, 64);
}

TEST_F(Squares, LightStopsAtWallsAndBlockingObjects) {
  kind("curtain", DOES_BLOCKLIGHT);
  set_tile(1, 0, WALL);
  OBJECT *curtain = make("curtain", 2, 0);
  EXPECT_EQ(square_blocks_light(0, 0), 0);
  EXPECT_EQ(square_blocks_light(1, 0), 1);
  EXPECT_EQ(square_blocks_light(2, 0), 1);
  // Nothing is rebuilt after this change, so the light query has to read the object's flags at the
  // time it is asked.
  curtain->flags &= ~IS_ON;
  EXPECT_EQ(square_blocks_light(2, 0), 0);
}

TEST_F(Squares, CentringTheView) {
  kind("man", IS_PERSON);
  kind("big", 0, 1);
  add_sequence("huge", 64, 64);
  kind("huge", 0, 3);
  struct Case {
    const char *kind;
    int x, y, mapx, mapy;
  };
  // The view starts at the position less half the view, plus half the object's size in squares,
  // rounded down, and not below 0. For the man 2 - 4 gives 0 and 40 - 4 gives 36, with no limit at
  // the map's far edge. For the two large kinds 10 - 4 + 1 gives 7.
  const Case cases[] = {{"man", 2, 2, 0, 0}, {"man", 40, 5, 36, 1}, {"huge", 10, 10, 7, 7}, {"big", 10, 10, 7, 7}};
  for (const Case &c : cases) {
    OBJECT *real = OB_Alloc();
    OB_Init(real, c.kind);
    // The position is written directly instead of placing the object, because 40 lies off the
    // 16x16 map.
    real->x = c.x;
    real->y = c.y;
    centre_view_on(real);
    EXPECT_EQ(mapx, c.mapx) << c.kind << " at " << c.x;
    EXPECT_EQ(mapy, c.mapy) << c.kind << " at " << c.x;
    EXPECT_EQ(mapx2, mapx + 7);
    EXPECT_EQ(mapy2, mapy + 7);
  }
  // Null must simply be accepted; there is no result to check.
  centre_view_on(nullptr);
}

TEST_F(Squares, QueriesFindTheRightObjectOfASquare) {
  kind("rug", IS_FIXED);
  kind("rock", IS_SOLID);
  kind("ghost", IS_SOLID | IS_INVISIBLE);
  OBJECT *rug = make("rug", 4, 4), *rock = make("rock", 4, 4), *ghost = make("ghost", 4, 4);
  OBJECT *off = make("rug", 4, 4);
  off->flags &= ~IS_ON;
  rug->flags &= ~IS_ON;
  // From the bottom the square holds rug (off), rock, ghost, rug (off). objects_at gives the raw
  // head of the list, while the other queries skip what is switched off. The ghost is solid but
  // invisible, so the solid queries pass over it and both find the rock.
  EXPECT_EQ(objects_at(4, 4), rug);
  EXPECT_EQ(first_object_at(4, 4), rock);
  EXPECT_EQ(top_object_at(4, 4), ghost);
  EXPECT_EQ(top_visible_object_at(4, 4), rock);
  EXPECT_EQ(first_solid_object_at(4, 4), rock);
  EXPECT_EQ(top_solid_object_at(4, 4), rock);
  EXPECT_EQ(top_object_at(5, 5), nullptr);

  // An empty square inside the view finds a large object's active area.
  kind("cart", 0, 1);
  // The cart covers x 1 to 3 and y 1 to 2, but it is linked only into the list of (1, 1). The
  // other squares have empty lists and find it through the active area grid.
  OBJECT *cart = make("cart", 1, 1);
  build_large_object_maps();
  EXPECT_EQ(first_object_at(1, 1), cart);
  EXPECT_EQ(first_object_at(2, 1), cart);
  EXPECT_EQ(first_object_at(3, 2), cart);
  EXPECT_EQ(top_object_at(2, 2), cart);
  EXPECT_EQ(active_area_at(1, 1), nullptr) << "the area's first square stays empty";

  strcpy(rock->personalname, "Boulder");
  EXPECT_EQ(personal_name_on_screen("boulder"), 1);
  EXPECT_EQ(personal_name_on_screen("pebble"), 0);
  // The view now starts at column 8, which leaves the rock in column 4 off screen.
  mapx = 8;
  EXPECT_EQ(personal_name_on_screen("boulder"), 0);
}

TEST_F(Squares, LargeMarksAreCutToTheGrids) {
  kind("giant", IS_SOLID, 1);
  OBJECT *giant = make("giant", 15, 15);
  // From (15, 15) this area would reach square 214, far past the grid, whose last square is 26
  // with the view at 5. The active area starts at square 265 and so lies wholly outside.
  giant->solid_v = AREA{0, 0, 200, 200};
  giant->active_v = AREA{250, 250, 200, 200};
  // Facing up selects the _v areas set above; left and right use the _h ones.
  giant->curdir = DIR_UP;
  view_w = view_h = 40;
  mapx = mapy = 5;
  build_large_object_maps();
  EXPECT_EQ(solid_area_at(15, 15), giant);
  EXPECT_EQ(solid_area_at(26, 26), giant);
  EXPECT_FALSE(on_area_map(27, 27));
  EXPECT_EQ(square_is_solid(14, 15), 0) << "a view wider than the grids answers from the lists";
}

// result is what try_move_object returns, and moved is whether the object then stands on the
// target square. They differ when the object goes into a container, which counts as success
// without arriving on the square.
struct Move {
  const char *what;
  const char *mover;
  int tx, ty;
  int result;
  bool moved;
};

class Movement : public Squares {
 protected:
  OBJECT *hero = nullptr, *friend_ = nullptr;
  void SetUp() override {
    Squares::SetUp();
    kind("hero", IS_PERSON | IS_SOLID | IS_PARTY);
    kind("friend", IS_PERSON | IS_SOLID | IS_PARTY);
    kind("stranger", IS_PERSON | IS_SOLID);
    kind("apple", 0);
    kind("ball", IS_SPIKEPROOF);
    kind("statue", IS_FIXED);
    kind("rock", IS_SOLID);
    kind("chest", IS_CONTAINER);
    kind("crate", IS_CONTAINER | IS_SOLID);
    kind("table", IS_TABLETOP | IS_SOLID);
    kind("boat", IS_BOAT | IS_SOLID);
    kind("wagon", IS_SOLID, 2);
    // Row 0 stays empty for the swaps; things stand on row 5.
    hero = make("hero", 5, 5);
    player = hero;
    friend_ = make("friend", 6, 5);
    make("rock", 5, 7);
    make("chest", 7, 7);
    make("crate", 8, 7);
    make("table", 9, 7);
    make("boat", 11, 7);
    // Row 7 now has one obstacle for each rule: wall at 4, rock at 5, chest at 7, crate at 8,
    // table at 9, bare water at 10 and a boat on water at 11. Square (6, 7) stays free grass.
    set_tile(4, 7, WALL);
    set_tile(10, 7, WATER);
    set_tile(11, 7, WATER);
    build_large_object_maps();
  }

  // Movers other than the hero are made anew on (6, 6), which is no case's target. Distance does
  // not matter to the rules, so they reach every target from there.
  OBJECT *mover(const char *name) {
    if (strcmp(name, "hero") == 0) return hero;
    return make(name, 6, 6);
  }
};

TEST_F(Movement, TheRulesDecideEachMove) {
  const Move moves[] = {
      {"onto grass", "apple", 6, 7, 1, true},
      {"off the map", "apple", 16, 6, 0, false},
      {"a fixed object", "statue", 6, 7, 0, false},
      {"a solid tile", "apple", 4, 7, 0, false},
      {"a solid object", "stranger", 5, 7, 0, false},
      {"a person onto an open chest", "stranger", 7, 7, 1, true},
      {"an item into an open chest", "apple", 7, 7, 1, false},
      {"a spikeproof item onto an open chest", "ball", 7, 7, 1, true},
      {"a person into a solid crate", "stranger", 8, 7, 1, false},
      {"a spikeproof item at a solid crate", "ball", 8, 7, 0, false},
      {"an item onto a table", "apple", 9, 7, 1, true},
      {"a person at a table", "stranger", 9, 7, 0, false},
      {"an item onto solid water", "apple", 10, 7, 1, true},
      {"a person at solid water", "stranger", 10, 7, 0, false},
      {"a person onto a boat", "stranger", 11, 7, 1, true},
      {"a stranger at a party member", "stranger", 6, 5, 0, false},
      {"the player never goes into a pocket", "hero", 8, 7, 1, false},
  };
  for (const Move &m : moves) {
    SCOPED_TRACE(m.what);
    OBJECT *o = mover(m.mover);
    int x = o->x, y = o->y;
    EXPECT_EQ(try_move_object(o, m.tx, m.ty), m.result);
    // An object in a pocket can carry its holder's coordinates, so the position alone does not
    // prove that it stands on the square.
    bool on_target = o->x == m.tx && o->y == m.ty && !(o->flags & IN_POCKET);
    EXPECT_EQ(on_target, m.moved);
    if (!m.moved && !m.result) {
      EXPECT_TRUE(o->x == x && o->y == y && !(o->flags & IN_POCKET));
    }
    if (m.result && !m.moved && o != hero) {
      // A success that did not end on the square must have put the object into the container lying
      // there. The object also becomes fixed, although its template is not.
      OBJECT *holder = top_object_at(m.tx, m.ty);
      EXPECT_EQ(holder->pocket, o) << "went into the container";
      EXPECT_TRUE(o->flags & IN_POCKET);
      EXPECT_TRUE(o->flags & IS_FIXED);
    }
    // Each case starts from the same squares.
    if (on_target && o != hero) {
      // An arrived object is taken off the square and switched off. Otherwise the stranger from
      // the open chest case would lie on top of the chest when the apple's case looks for its
      // holder there.
      LL_Remove(&world.objmap[square_index(o->x, o->y)], o);
      LL_Add(&world.anchor, o);
      o->flags &= ~IS_ON;
    }
    build_large_object_maps();
  }
  EXPECT_EQ(try_move_object(nullptr, 1, 1), 0);
  // A move to the square it already stands on succeeds, although the hero is solid himself.
  EXPECT_EQ(try_move_object(hero, hero->x, hero->y), 1);
}

TEST_F(Movement, ThePlayerSwapsWithAPartyMember) {
  // Both are solid, so the friend has to step aside first. He goes by way of the first empty
  // square, (0, 0), to the hero's old place, and (0, 0) must be empty again afterwards.
  EXPECT_EQ(try_move_object(hero, 6, 5), 1);
  EXPECT_EQ(hero->x, 6);
  EXPECT_EQ(friend_->x, 5);
  EXPECT_EQ(friend_->y, 5);
  EXPECT_EQ(square(6, 5), std::vector<OBJECT *>{hero});
  EXPECT_EQ(objects_at(0, 0), nullptr) << "the empty square is only passed through";
}

TEST_F(Movement, ALargeObjectsAreaMustBeFree) {
  OBJECT *wagon = make("wagon", 1, 10);
  // Facing right makes the horizontal area count, which is two squares wide from the wagon's own
  // square.
  wagon->curdir = DIR_RIGHT;
  ASSERT_TRUE(wagon->flags & IS_LARGE);
  ASSERT_EQ(wagon->solid_h.w, 2);
  make("rock", 4, 10);
  build_large_object_maps();
  // At (3, 10) the wagon would cover 3 and 4, and the rock is on 4. At (2, 10) it covers 2 and 3,
  // where 2 is already its own. At 15 it would need column 16.
  EXPECT_EQ(try_move_object(wagon, 3, 10), 0) << "the square right of the target holds a rock";
  EXPECT_EQ(try_move_object(wagon, 2, 10), 1) << "overlapping its own area is fine";
  EXPECT_EQ(try_move_object(wagon, 15, 10), 0) << "its area would leave the map";
  set_tile(3, 11, WALL);
  EXPECT_EQ(try_move_object(wagon, 2, 11), 0);
}

TEST_F(Movement, WaterWithoutABoatSplashes) {
  kind("fish", IS_SPIKEPROOF);
  OBJECT *man = make("stranger", 9, 6);
  set_tile(10, 6, WATER);
  set_tile(12, 6, WATER);
  // move_object does not ask the movement rules, which would refuse a person on solid water. It
  // moves the object and deals with what follows from that.
  move_object(man, 10, 6);
  EXPECT_TRUE(man->flags & IS_SHADOW);
  ASSERT_EQ(pe_calls.size(), 1u);
  EXPECT_EQ(pe_calls[0].first, 5);
  EXPECT_EQ(pe_calls[0].second, man);
  EXPECT_EQ(current_object, nullptr);
  // The splash belongs to the step from dry ground into water, so a step between two water squares
  // adds no call.
  move_object(man, 12, 6);
  EXPECT_EQ(pe_calls.size(), 1u) << "water to water";
  move_object(man, 13, 6);
  EXPECT_FALSE(man->flags & IS_SHADOW) << "its template has no shadow";
  move_object(man, 11, 7);
  EXPECT_EQ(pe_calls.size(), 1u) << "a boat lies there";
  EXPECT_FALSE(man->flags & IS_SHADOW);
  // The fish stands for what is spikeproof: it enters the same water with neither splash nor
  // shadow.
  OBJECT *fish = make("fish", 9, 6);
  move_object(fish, 10, 6);
  EXPECT_EQ(pe_calls.size(), 1u);
  EXPECT_FALSE(fish->flags & IS_SHADOW);
  EXPECT_TRUE(man->flags & DID_STEPUPDATE);
}

TEST_F(Movement, ContentsTravelAndLostObjectsAreCaught) {
  OBJECT *bag = make("chest", 2, 2), *apple = make("apple", 3, 3);
  EXPECT_EQ(try_move_object(apple, 2, 2), 1);
  ASSERT_EQ(bag->pocket, apple);
  move_object(bag, 2, 3);
  EXPECT_EQ(apple->y, 3);
  // Out of the pocket onto a square: through (0,0), then to the target.
  move_object(apple, 1, 1);
  EXPECT_EQ(bag->pocket, nullptr);
  EXPECT_EQ(square(1, 1), std::vector<OBJECT *>{apple});
  EXPECT_FALSE(apple->flags & IN_POCKET);

  EXPECT_EQ(try_move_object(apple, 2, 3), 1);
  // move_object takes an item out of its container first. With the container off this fails, gives
  // one report and leaves the item in the pocket.
  bag->flags &= ~IS_ON;
  move_object(apple, 1, 2);
  EXPECT_EQ(bag->pocket, apple) << "a switched-off container keeps its contents";
  EXPECT_EQ(objworld::bugs.size(), 1u);

  OBJECT *lost = OB_Alloc();
  OB_Init(lost, "apple");
  // The object claims to be in a pocket at (1, 1), where no container holds it. Its own flags and
  // position contradict the lists, so move_object stops the program.
  lost->flags |= IN_POCKET;
  lost->x = lost->y = 1;
  EXPECT_PANIC(move_object(lost, 2, 2), "move_object\\(apple,1,1\\) Object moved without using move_object");
}

TEST_F(Movement, StackingWithinASquare) {
  kind("rug", IS_FIXED);
  OBJECT *rug = make("rug", 1, 1), *a = make("apple", 1, 1), *b = make("apple", 1, 1), *c = make("apple", 1, 1);
  // Dropping puts c under the loose apples but above the fixed rug. On (2, 1), which has nothing
  // fixed, the dropped apple goes to the very bottom.
  drop_to_floor(c);
  EXPECT_EQ(square(1, 1), (std::vector<OBJECT *>{rug, c, a, b}));
  raise_to_top(a);
  EXPECT_EQ(square(1, 1), (std::vector<OBJECT *>{rug, c, b, a}));
  OBJECT *d = make("apple", 2, 1), *e = make("apple", 2, 1);
  drop_to_floor(e);
  EXPECT_EQ(square(2, 1), (std::vector<OBJECT *>{e, d}));
  OBJECT *f = make("apple", 0, 0), *g = make("apple", 0, 0);
  raise_to_top(f);
  EXPECT_EQ(square(0, 0), (std::vector<OBJECT *>{f, g})) << "already on (0,0): stays where it is";
  // Square (0, 0) is now occupied by f and g, and restacking must still work and leave e linked to
  // the list of its own square.
  drop_to_floor(e);
  EXPECT_EQ(square(2, 1), (std::vector<OBJECT *>{e, d}));
  EXPECT_EQ(e->list_head, &world.objmap[square_index(2, 1)]);
}

TEST_F(Movement, PlacingFromLooseListsAndPockets) {
  OBJECT *chest = make("chest", 3, 3);
  OBJECT *apple = OB_Alloc();
  OB_Init(apple, "apple");
  // place_on_square_or_container is given an object that is in no list, whereas place_loose_object
  // takes one that is still on the loose list.
  LL_Remove(&world.anchor, apple);
  EXPECT_EQ(place_on_square_or_container(3, 3, apple), 1);
  EXPECT_EQ(chest->pocket, apple);
  EXPECT_EQ(apple->x, 0) << "it passed over the first empty square";
  OBJECT *pear = OB_Alloc();
  OB_Init(pear, "apple");
  LL_Remove(&world.anchor, pear);
  // A refusal leaves the pear unlinked, so the next call can place the same object.
  EXPECT_EQ(place_on_square_or_container(16, 3, pear), 0);
  EXPECT_EQ(place_on_square_or_container(4, 3, pear), 1);
  EXPECT_EQ(square(4, 3), std::vector<OBJECT *>{pear});

  OBJECT *loose = OB_Alloc();
  OB_Init(loose, "statue");
  place_loose_object(-1, 0, loose);
  EXPECT_EQ(loose_objects(), std::vector<OBJECT *>{loose}) << "off the map it stays loose";
  place_loose_object(4, 4, loose);
  EXPECT_TRUE(loose_objects().empty());
  EXPECT_TRUE(loose->flags & IS_FIXED) << "its template's";

  int x = -1, y = -1;
  FindEmptySquare(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Every square gets an object, so the search has nothing left to return and must panic.
  for (int sy = 0; sy < 16; sy++)
    for (int sx = 0; sx < 16; sx++)
      if (!objects_at(sx, sy)) make("apple", sx, sy);
  EXPECT_PANIC(FindEmptySquare(&x, &y), "FindEmptySquare failed");
}
