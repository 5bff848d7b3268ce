// A 12x12 map for the pocket, quantity and destruction tests: the loose list
// behind the anchor, which is also syspocket; tiles 1 (wall) and 2 (water)
// solid; the pocket and destroy modules installed; PE calls recorded with the
// current_object they saw, and run through `on_call` when a test sets it.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/movement.h"
#include "kernel/pockets.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/world.h"
#include "tests/kernel/object_world.h"

namespace pocketworld {
// TILES comes last, so it equals the number of kinds, 3, and the array below holds one zeroed
// record past them.
enum { GRASS, WALL, WATER, TILES };
inline WORLD world;
inline TILE tiles[TILES + 1];
inline std::vector<std::pair<int, OBJECT *>> pe_calls;
inline std::function<void(int)> on_call;
inline void record_pe(int number) {
  // The call is stored before on_call runs, so a callback already finds its own entry at the back
  // of pe_calls, and calls it triggers are listed after it.
  pe_calls.emplace_back(number, current_object);
  if (on_call) on_call(number);
}
inline OBJECT **map_loose(void) { return &curmap->anchor; }
}  // namespace pocketworld

class PocketWorld : public ObjectWorld {
 protected:
  void SetUp() override {
    using namespace pocketworld;
    ObjectWorld::SetUp();
    memset(&world, 0, sizeof world);
    // The size has to be set before world_alloc_layers, which is given nothing else to size the
    // layers by.
    world.w = world.h = 12;
    world_alloc_layers(&world);
    world.anchor = &objworld::anchor;
    curmap = &world;
    syspocket = &objworld::anchor;
    // MoveToPocket turns away a container that is switched off, so the anchor must be on to serve
    // as syspocket.
    objworld::anchor.flags = IS_ON;
    hook_loose_list = map_loose;
    memset(tiles, 0, sizeof tiles);
    tiles[WALL].flags = TILE_SOLID;
    tiles[WATER].flags = TILE_WATER | TILE_SOLID;
    tile_table = tiles;
    tile_count = TILES;
    mapx = mapy = 0;
    view_w = view_h = 8;
    player = person = nullptr;
    pe_calls.clear();
    on_call = nullptr;
    hook_call_pe = record_pe;
    // Two distinct numbers let a test tell a splash from an erase in pe_calls; TearDown puts back
    // -1, which stands for no function.
    sys_splash = 90;
    sys_erase = 91;
    destroy_hp = -100;
    pending_destroy = 0;
    movement_init();
    pockets_init();
    create_init();
    add_sequence("square", 32, 32);
  }

  void TearDown() override {
    using namespace pocketworld;
    // The walk reaches the objects through MasterList, so it has to come before LL_ForgetAll.
    for (ML_NODE *n = MasterList; n; n = n->next)
      if (n->object) NPC_FreeLists(n->object);
    LL_ForgetAll();
    // The next SetUp zeroes the world, which would lose these pointers, so the layers are released
    // here.
    for (void *layer : {static_cast<void *>(world.tiles), static_cast<void *>(world.objmap),
                        static_cast<void *>(world.roof), static_cast<void *>(world.light),
                        static_cast<void *>(world.lightswitch)})
      M_free(layer);
    curmap = nullptr;
    syspocket = nullptr;
    tile_table = nullptr;
    tile_count = 0;
    hook_call_pe = nullptr;
    hook_move_to_pocket = nullptr;
    hook_take_object = nullptr;
    hook_locate_container = nullptr;
    hook_destroy_object = nullptr;
    hook_pe_forget_object = nullptr;
    on_call = nullptr;
    sys_splash = sys_erase = -1;
    player = person = nullptr;
    pending_destroy = 0;
    memset(active_area_map, 0, sizeof active_area_map);
    memset(solid_area_map, 0, sizeof solid_area_map);
    ObjectWorld::TearDown();
  }

  static void set_tile(int x, int y, int tile) { curmap->tiles[square_index(x, y)] = static_cast<uint16_t>(tile); }

  static OBJECT *kind(const char *name, uint32_t flags = 0) {
    // An existing template is reused, and its flags are replaced rather than merged, so a second
    // call with the same name redefines the kind.
    OBJECT *t = objworld::find_template(name);
    if (!t) t = add_template(name);
    t->flags = flags | IS_ON;
    return t;
  }

  // A new object of the kind, still on the loose list.
  static OBJECT *loose_one(const char *name) {
    OBJECT *o = OB_Alloc();
    OB_Init(o, name);
    return o;
  }

  static OBJECT *on_square(const char *name, int x, int y) {
    OBJECT *o = loose_one(name);
    place_loose_object(x, y, o);
    return o;
  }

  static OBJECT *inside(const char *name, OBJECT *container) {
    OBJECT *o = loose_one(name);
    // New arrivals go to the head of the pocket, so of two calls the later object comes first.
    move_to_pocket(o, container);
    return o;
  }

  static OBJECT *stack(const char *name, int quantity, OBJECT *container) {
    OBJECT *o = inside(name, container);
    // The number is written straight into the record, so tests can give negative stacks or a
    // quantity to a kind that has none.
    o->stats->quantity = quantity;
    return o;
  }

  static std::vector<OBJECT *> at(int x, int y) { return chain(curmap->objmap[square_index(x, y)]); }

  static bool alive(const OBJECT *o) {
    // Only addresses are compared and o is not read, so the question may be asked about an object
    // that has already been freed.
    for (ML_NODE *n = MasterList; n; n = n->next)
      if (n->object == o) return true;
    return false;
  }
};
