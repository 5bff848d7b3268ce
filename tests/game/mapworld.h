// A small game for the map-file tests: sprites of 32x32 and 64x32 pixels,
// character templates for a player, a friend, a chest, a bag, coins, a door,
// a 64x32 wagon and a boat, grass, wall and water tiles and a few PE function
// names, with every report, every output line and every PE call captured.
// Each test runs in a fresh directory holding the map "testmap".
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "game/mapfile.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/capture_text.h"
#include "tests/support/mapgen.h"
#include "tests/support/map_wipe.h"
#include "tests/support/tempdir.h"
#include "tests/support/tiny_resources.h"

namespace mapworld {

// The capture functions below append to these or take from them, and SetUp empties all five, so a
// test sees only what happened since its own start. As inline variables they are one set, shared
// by all source files that include the header.
inline std::vector<std::string> bugs;
inline std::string output;
inline std::vector<std::pair<int, OBJECT *>> pe_calls;  // number, person
inline std::deque<int> keys;
inline std::deque<std::string> lines;

inline void capture_bug(const char *text) { bugs.push_back(text); }
inline constexpr ILOG_HOOK capture_output = capture_text<&output>;
// Stores `person` as it is at the moment of the call, because that global may have changed by the
// time the test looks.
inline void capture_pe(int number) { pe_calls.emplace_back(number, person); }
// Hands out the queued keys front first, then 0 once the queue is empty, so a test fills `keys`
// before the code under test asks for one.
inline int next_key(void) {
  if (keys.empty()) return 0;
  int k = keys.front();
  keys.pop_front();
  return k;
}
// The size given to snprintf counts the terminator, so the buffer must hold maximum + 1 bytes:
// with maximum 3, "abcd" arrives as "abc". With no line queued it returns 0 and leaves the buffer
// alone.
inline int next_line(char *buffer, int maximum) {
  if (lines.empty()) return 0;
  snprintf(buffer, static_cast<size_t>(maximum) + 1, "%s", lines.front().c_str());
  lines.pop_front();
  return 1;
}

enum Tile { GRASS = 0, WALL = 1, WATER = 2 };
// These numbers are positions in the functions[] array in SetUp, where entry 3 is "open_door", so
// the two lists must change together.
enum Function { PE_SPLASH = 0, PE_CHEST_INIT = 1, PE_WALK = 2, PE_OPEN = 3 };

struct Kind {
  const char *name;
  uint32_t flags;
  int sequence;
  int init;  // PE function number, -1 none
};

// Row order matters: SetUp gives template i an hp of 10 + i, so coins in row 4 get 14, the value
// that fixture_objects repeats. A row inserted higher up shifts the ones below it.
inline const Kind kinds[] = {
    {"player", IS_PERSON, 0, -1},  {"friend", IS_PERSON, 0, -1},
    {"chest", IS_CONTAINER, 0, PE_CHEST_INIT}, {"bag", IS_CONTAINER, 0, -1},
    {"coins", IS_QUANTITY, 0, -1}, {"door", IS_SOLID | CAN_OPEN, 0, -1},
    {"wagon", IS_SOLID, 1, -1},    {"boat", IS_BOAT, 0, -1},
};


}  // namespace mapworld

class MapWorld : public testing::Test {
 protected:
  // Must stay above cwd, whose initializer reads dir.path. Members are destroyed in reverse order,
  // so cwd goes first and the directory after it.
  TempDir dir;
  ScopedCwd cwd{dir.path};
  ILOG_HOOK saved_hook = nullptr;
  SPRITE *sprite_frames[2] = {};

  void SetUp() override {
    using namespace mapworld;
    bugs.clear();
    output.clear();
    pe_calls.clear();
    keys.clear();
    lines.clear();
    MasterList = ActiveList = nullptr;
    // The slots are cleared before the two lists are registered; clearing afterwards would wipe
    // out the registrations.
    memset(LLcache_slots, 0, sizeof LLcache_slots);
    LLcache_register(&MasterList);
    LLcache_register(&ActiveList);
    memset(&world_map, 0, sizeof world_map);
    curmap = &world_map;
    mapx = mapy = 0;
    view_w = view_h = 8;
    view_half_w = view_half_h = 4;
    loading_savegame = 0;
    reset_stats = reset_funcs = 0;
    player = person = syspocket = nullptr;
    current_object = nullptr;
    strcpy(mapfile, "testmap");
    map_width = map_height = 10;
    // The output hook is the one hook whose earlier value is kept and put back; TearDown sets the
    // others to null.
    saved_hook = ilog_hook;
    ilog_hook = capture_output;
    hook_bug = capture_bug;
    hook_call_pe = capture_pe;
    map_read_key = next_key;
    map_read_line = next_line;

    static const TinySprite sprites[] = {{"square", "square_seq", 32, 32}, {"wide", "wide_seq", 64, 32}};
    // The order of the sprites gives the numbers used in kinds[].sequence: 0 is the 32x32 square,
    // 1 the wide one for the wagon.
    tiny_sequences(sprites, 2);
    character_count = static_cast<int>(std::size(kinds));
    character_table = static_cast<OBJECT *>(M_get(character_count, sizeof(OBJECT)));
    for (int i = 0; i < character_count; i++) {
      OBJECT *t = &character_table[i];
      tiny_template(t, kinds[i].name, kinds[i].flags | IS_ON);
      t->funcs->icache = kinds[i].init;
      // The name is fixed, so a second kind with an init function of its own would need its name
      // chosen here too.
      if (kinds[i].init >= 0) strcpy(t->funcs->init_name, "chest_init");
      t->stats->hp = 10 + i;
      t->stats->quantity = 1;
      // Both point at one string literal, so they must not be written to or freed; TearDown leaves
      // them out of its M_free calls.
      t->desc = t->shortdesc = const_cast<char *>("No description");
      for (int16_t &d : t->dirseq) d = static_cast<int16_t>(kinds[i].sequence);
    }
    static const char *const functions[] = {"splash", "chest_init", "walk", "open_door"};
    tiny_functions(functions, 4);
    sys_splash = PE_SPLASH;
    tiny_tiles(3);
    tile_table[WALL].flags = TILE_SOLID | TILE_BLOCKLIGHT;
    tile_table[WATER].flags = TILE_WATER | TILE_SOLID;
    Init_Lookups();
  }

  void TearDown() override {
    using namespace mapworld;
    // The map goes while the templates still exist, and each template's own blocks go before the
    // table that holds the pointers to them.
    wipe();
    free_lookups();
    for (int i = 0; i < character_count; i++) {
      OBJECT *t = &character_table[i];
      M_free(t->personalname);
      M_free(t->stats);
      M_free(t->maxstats);
      M_free(t->funcs);
    }
    M_free(character_table);
    for (int i = 0; i < sequence_count; i++) M_free(sequence_table[i].frames);
    M_free(sequence_table);
    M_free(sprite_table);
    M_free(pefunc_table);
    M_free(tile_table);
    // These globals outlive the fixture, so pointers and counts are reset together; a count left
    // standing would send later loops through a null table.
    character_table = nullptr;
    sequence_table = nullptr;
    sprite_table = nullptr;
    pefunc_table = nullptr;
    tile_table = nullptr;
    character_count = sequence_count = sprite_count = pefunc_count = tile_count = 0;
    sys_splash = -1;
    ilog_hook = saved_hook;
    hook_bug = nullptr;
    hook_call_pe = nullptr;
    hook_loose_list = nullptr;
    hook_find_template = nullptr;
    hook_is_template = nullptr;
    hook_find_sequence = nullptr;
    hook_sequence = nullptr;
    hook_first_solid_object_at = nullptr;
    hook_tile_is_solid = nullptr;
    curmap = nullptr;
    memset(LLcache_slots, 0, sizeof LLcache_slots);
  }

  static void wipe() { map_wipe(); }

  void write(const std::string &name, const std::string &bytes) { dir.write(name, bytes); }

  // The fixture map: 10x8, grass with a wall at (3,0)..(3,7) except (3,4),
  // water at (7,2)..(8,3); a roof over (1,1) and a lightmap at (2,1).
  static std::vector<uint16_t> fixture_tiles() {
    // One entry for each of the 10x8 squares, row by row, at y * 10 + x: the wall at (3,5) is
    // entry 53.
    std::vector<uint16_t> t(80, mapworld::GRASS);
    for (int y = 0; y < 8; y++)
      if (y != 4) t[y * 10 + 3] = mapworld::WALL;
    for (int y = 2; y <= 3; y++)
      for (int x = 7; x <= 8; x++) t[y * 10 + x] = mapworld::WATER;
    return t;
  }

  // The fourth argument numbers the objects from 1 to 7 and the fifth refers back to such a
  // number: the bag names the chest (2) and the coins name the bag (3), all on square (5,5).
  static std::vector<mapgen::Object> fixture_objects() {
    using mapgen::Object;
    using mapgen::obj;
    std::vector<Object> v;
    Object player = obj("player", 1, 1, 1, 0);
    player.personal_name = "Hero";
    player.has_stats = true;
    player.stats.hp = 25;
    player.stats.quantity = 1;
    v.push_back(player);
    Object chest = obj("chest", 5, 5, 2, 0);
    v.push_back(chest);
    Object bag = obj("bag", 5, 5, 3, 2);
    v.push_back(bag);
    Object coins = obj("coins", 5, 5, 4, 3);
    coins.has_stats = true;
    // The same hp as the coins template, so the quantity, 30 against 1, is what sets this object's
    // stats apart.
    coins.stats.hp = 14;
    coins.stats.quantity = 30;
    v.push_back(coins);
    Object door = obj("door", 3, 4, 5, 0);
    door.has_funcs = true;
    door.use_function = "open_door";
    v.push_back(door);
    Object wagon = obj("wagon", 6, 6, 6, 0);
    wagon.curdir = 3;
    v.push_back(wagon);
    Object guard = obj("friend", 2, 2, 7, 0);
    guard.personal_name = "Tove";
    mapgen::ScheduleEntry e;
    e.hour = 8;
    e.minute = 30;
    e.function = "walk";
    e.target = 1;
    e.target_name = "player";
    guard.schedule.push_back(e);
    v.push_back(guard);
    return v;
  }

  void write_fixture(const std::vector<mapgen::Object> &objects, const mapgen::Z1Options &options = {}) {
    using namespace mapgen;
    write("testmap.map", map_file(10, 8, fixture_tiles()));
    write("testmap.mz1", z1_file(objects, options));
    std::vector<uint8_t> roof(80, 0), light(80, 0);
    // Entry 11 is 1 * 10 + 1, square (1,1); entry 12 below is square (2,1).
    roof[11] = 1;
    light[12] = 1;
    write("testmap.mz2", layer_file(Z2_COOKIE, roof));
    write("testmap.mz3", layer_file(Z3_COOKIE, light));
  }

  static OBJECT *at(int x, int y) { return curmap->objmap[square_index(x, y)]; }

  static std::vector<std::string> kinds_of(OBJECT *head) {
    std::vector<std::string> v;
    for (OBJECT *o = head; o; o = o->next) v.push_back(o->name);
    return v;
  }

  // Counts reports that contain the text anywhere; a report that contains it twice still counts
  // once.
  static int bug_count(const std::string &text) {
    int n = 0;
    for (const std::string &b : mapworld::bugs)
      if (b.find(text) != std::string::npos) n++;
    return n;
  }

  // Walks MasterList alone, so an object that is also on ActiveList is not counted twice.
  static int live_objects() {
    int n = 0;
    for (ML_NODE *node = MasterList; node; node = node->next) n++;
    return n;
  }
};
