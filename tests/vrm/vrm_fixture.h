// Scry scripts compiled by the project's compiler and run through CallVRM
// on a 12x12 map: a hero (the player, hp 10) on 2,2, a box on 3,3 that is
// `current_object`, a wall on 6,6; a console on a memory swap screen and a
// boot log that log() reads back. Each script gets the imports of PRELUDE.
#pragma once
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "game/vrm.h"
#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/party.h"
#include "kernel/screen.h"
#include "kernel/vrmstate.h"
#include "scry/scry.h"
#include "scry/scrycomp.h"
#include "tests/kernel/pocket_world.h"
#include "tests/support/allegro_system.h"
#include "tests/support/bug_log.h"
#include "tests/support/tempdir.h"

// The imported names must be spelt as the engine registers them, or instances cannot be made. A
// test that needs another symbol adds the import in its own source, which follows this text.
inline const char *const PRELUDE = R"(
import void print(char *format, ...);
import void printf(char *format, ...);
import void printxy(int x, int y, char *format, ...);
import void Bug(char *format, ...);
import void *create_object(char *kind, int x, int y);
import void change_object(void *o, char *kind);
import void *remove_object(void *o);
import void set_object_direction(void *o, int d);
import int turn_l(void *o);
import int turn_r(void *o);
import int move_forward(void *o);
import int object_is_called(void *o, char *name);
import char *best_name(void *o);
import void *find_object_with_tag(int tag, char *kind);
import void *get_tile(int x, int y);
import int is_solid(int x, int y);
import int line_of_sight(int x1, int y1, int x2, int y2);
import void set_light(int x1, int y1, int x2, int y2, int v);
import void scroll_tile(char *name, int dx, int dy);
import void scroll_tile_number(int n, int dx, int dy);
import void *get_object(int x, int y);
import void *get_object_below(void *o);
import int move_object(void *o, int x, int y);
import void set_flag(void *o, int code, int v);
import int get_flag(void *o, int code);
import void default_flag(void *o, int code);
import void set_pflag(void *o, int n, int v);
import int get_pflag(void *o, int n);
import int set_user_flag(char *name, int v);
import int get_user_flag(char *name);
import void add_quantity(void *c, char *kind, int n);
import int count_objects(void *c, char *kind);
import int take_quantity(void *c, char *kind, int n);
import int move_quantity(void *a, void *b, char *kind, int n);
import void move_to_pocket(void *o, void *c);
import int in_pocket(void *o);
import int add_to_party(void *o);
import void remove_from_party(void *o);
import int choose_member(void *o, char *activity);
import void play_sound(char *name);
import void object_sound(char *name, void *o);
import void talk_to(char *file, char *page);
import void set_darkness(int level);
import int lightning(int frames);
import int move_thick(void *o, void *t);
import int move_towards(void *o, void *t);
import int move_towards_8(void *o, void *t);
import void *find_nearest(void *o, char *kind);
import int call_vrm(char *name);
import int call_vrm_number(int n);
import void waitfor(int ms);
import int rnd(int n);
import void *player;
import void *current_object;
import int *storage;
import int game_hour;
)";

// Holds the scripts that the engine sees: vrm_table points into `vrms`, and each entry's name
// points into `names`. The course of a test is start(), add_vrm() or add_entry(), CallVRM() with
// the number returned, then stop(), which frees instances and images.
class VrmWorld : public PocketWorld {
 public:
  // Must stay declared before the log names, because members are initialised in this order and
  // those call dir.at().
  TempDir dir;
  // The log keeps the names it was given.
  std::string log_name = dir.at("bootlog.txt"), prev_name = dir.at("bootlog.prv");
  OBJECT *hero = nullptr, *box = nullptr;
  // Arrays of the fixture itself, because start() hands the tiles pointers to them.
  char tile_names[3][8] = {"grass", "wall", "water"};
  std::vector<VRMFUNC> vrms;
  std::vector<std::string> names;

  static void SetUpTestSuite() { install_allegro_without_display(); }

  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  // Separate from SetUp so that run_cases can rebuild the world between two cases of one test.
  void start() {
    PocketWorld::SetUp();
    ilog_start(log_name.c_str(), prev_name.c_str());
    // The party tables are allocated once and kept for later tests; just their entries are
    // cleared, here and in stop().
    if (!party) party_alloc_tables();
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    // An 8-bit bitmap in memory, so the console can draw without a display. It is made before the
    // console and destroyed after it.
    swapscreen = create_bitmap_ex(8, 640, 480);
    clear_to_color(swapscreen, 0);
    CON_Create(0, 0, 80, 10);
    PreinitialiseVRMs();
    scvcpuCheck_Addresses = 0;  // engine variables live outside the instance
    scvcpuInstruction_Budget = 50000000;
    kind("hero");
    kind("box", IS_CONTAINER);
    kind("coin", IS_QUANTITY);
    kind("apple");
    for (int i = 0; i < 3; i++) pocketworld::tiles[i].name = tile_names[i];
    set_tile(6, 6, pocketworld::WALL);
    hero = on_square("hero", 2, 2);
    hero->stats->hp = hero->stats->intel = 10;
    box = on_square("box", 3, 3);
    box->tag = 4;
    player = hero;
    current_object = box;
    mapx = mapy = 0;
    mapx2 = mapy2 = 7;
    vrms.clear();
    vrms.reserve(16);
    names.clear();
    // Room for 16 names up front, because each VRMFUNC keeps a pointer into its string. If the
    // vector grew, short strings would move and those pointers would dangle, so a world should
    // hold no more than 16 scripts.
    names.reserve(16);
    current_vrm = calling_vrm = nullptr;
  }

  void stop() {
    for (VRMFUNC &v : vrms) {
      // The instance was made from the image, so it goes first. An entry that was never called has
      // no instance.
      if (v.instance) scFree_Instance(static_cast<scInstance *>(v.instance));
      free(v.image);
    }
    vrms.clear();
    // The table pointed into `vrms`, whose entries are gone now.
    vrm_table = nullptr;
    vrm_count = 0;
    scvcpuCheck_Addresses = 0;
    scvcpuInstruction_Budget = 0;
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    current_object = nullptr;
    CON_Destroy();
    destroy_bitmap(swapscreen);
    swapscreen = nullptr;
    // Many tests cause bug reports on purpose; the count must not carry over into the next world.
    bugs_reported = 0;
    ilog_stop();
    PocketWorld::TearDown();
  }

  // Compiles the script (with PRELUDE before it) as the next VRM; its number.
  int add_vrm(const std::string &name, const std::string &source) {
    scScript image = scCompile_Text((std::string(PRELUDE) + source).c_str());
    EXPECT_NE(image, nullptr) << scError_Message << "\n" << source;
    names.push_back(name);
    // Zeroed, so the entry starts without an instance and with no calls; CallVRM makes the
    // instance on the first call.
    VRMFUNC v{};
    v.name = names.back().data();
    v.image = image;
    vrms.push_back(v);
    // Adding an entry can move the vector's storage, so the engine's pointer is set again each
    // time together with the count.
    vrm_table = vrms.data();
    vrm_count = static_cast<int>(vrms.size());
    // The number is the index in the table: the first script added is 0, the second 1.
    return vrm_count - 1;
  }

  // A VRM whose entry point runs the body.
  int add_entry(const std::string &name, const std::string &body) {
    return add_vrm(name, "int vrm_entrypoint() {\n" + body + "\n}\nexport vrm_entrypoint;\n");
  }

  // Gives an empty text while there is no log file, so searches simply find nothing.
  std::string log() const { return dir.exists("bootlog.txt") ? dir.read("bootlog.txt") : std::string(); }

  // The console's lines from the first that holds text down to the bottom.
  static std::string console_text() {
    // Stops at console.last even when that line is blank, so an empty console gives an empty
    // string.
    int first = 0;
    while (first < console.last && !console.lines[first].text[0]) first++;
    std::string text;
    for (int i = first; i <= console.last; i++) text += std::string(i > first ? "\n" : "") + console.lines[i].text;
    return text;
  }

  struct Case {
    const char *name;
    const char *body;
    int result;
    const char *log;  // a bug line the log must hold, or null for none
    std::function<void(VrmWorld &)> check = nullptr;
  };

  // The first case uses the world that SetUp made and later ones get a new one, so the script is
  // number 0 each time if the test added none before.
  void run_cases(const std::vector<Case> &cases) {
    for (size_t i = 0; i < cases.size(); i++) {
      const Case &c = cases[i];
      if (i > 0) {
        stop();
        start();
      }
      int n = add_entry("test", c.body);
      EXPECT_EQ(CallVRM(n), c.result) << c.name;
      expect_bug_line(log(), c.log, c.name);
      // Runs while the case's world still stands, so the check can look at its objects and
      // console.
      if (c.check) c.check(*this);
    }
  }
};
