// The savegame tests' world: the map tests' small game, loaded, with a party,
// flags, a clock, activities, user data, conversation memory, local flags,
// wield slots and storage set, and a description of all of it that names
// objects by their place (square order, pockets depth first), so that a
// restored world can be compared with the saved one field by field.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/savegame.h"
#include "game/savemisc.h"
#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "tests/game/mapworld.h"

// Fills a small loaded world with recognisable values, turns its whole state into a map from text
// keys to text values, and compares two such maps. SetUp() writes and loads the fixture, then
// looks up the named objects, whose pointers set_game_state() needs. describe() numbers objects
// through places(), so its output holds no addresses and can be taken before a save and again
// after a restore. restore_ok() looks the pointers up again by square, so copies made before it
// should not be used afterwards.
class SaveWorld : public MapWorld {
 protected:
  OBJECT *hero = nullptr, *guard = nullptr, *chest = nullptr, *bag = nullptr, *door = nullptr, *wagon = nullptr;

  void SetUp() override {
    MapWorld::SetUp();
    create_init();
    pockets_init();
    // The party tables are globals that outlive a test, so they and the name buffers are allocated
    // once and blanked for each later test. describe() reads every partyname entry, so none may
    // stay null.
    if (!party) party_alloc_tables();
    for (int i = 0; i < MAX_PARTY; i++) {
      if (!partyname[i]) partyname[i] = static_cast<char *>(M_get(1, PARTY_NAME_SIZE));
      party[i] = nullptr;
      partyname[i][0] = '\0';
    }
    Clear_tFlags();
    memset(storage, 0, sizeof storage);
    write_fixture(fixture_objects());
    load_world();
    find_objects();
  }

  void TearDown() override {
    // The map tests' wipe frees objects without their conversation memory.
    for (ML_NODE *n = MasterList; n; n = n->next)
      if (n->object && n->object->stats) NPC_FreeLists(n->object);
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    Clear_tFlags();
    hook_destroy_object = nullptr;
    hook_purge_references = nullptr;
    hook_move_to_pocket = nullptr;
    hook_take_object = nullptr;
    hook_locate_container = nullptr;
    MapWorld::TearDown();
  }

  void find_objects() {
    hero = at(1, 1);
    guard = at(2, 2);
    door = at(3, 4);
    chest = at(5, 5);
    // A missing chest or an empty pocket leaves bag null, yet set_game_state() dereferences bag,
    // so the fixture must put an object in the chest.
    bag = chest ? chest->pocket : nullptr;
    wagon = at(6, 6);
  }

  // Everything the savemisc file holds, set to values of its own.
  void set_game_state() {
    player = hero;
    party[0] = hero;
    party[1] = guard;
    hero->flags |= IS_PARTY;
    guard->flags |= IS_PARTY;
    snprintf(partyname[0], PARTY_NAME_SIZE, "%s", object_best_name(hero));
    snprintf(partyname[1], PARTY_NAME_SIZE, "%s", object_best_name(guard));
    // Slot 0 gets -300, slot 1 gets -293 and so on. No two slots match, so a shifted array shows
    // up in the comparison.
    for (int i = 0; i < STORAGE_SIZE; i++) storage[i] = i * 7 - 300;
    Set_tFlag("met_owner", 1);
    Set_tFlag("Gold_Found", 1);
    Set_tFlag("never", 0);
    game_minute = 17;
    game_hour = 9;
    game_day = 3;
    game_month = 4;
    game_year = 1201;
    days_passed = 123;
    day_of_week = 4;
    set_activity(hero, mapworld::PE_WALK, nullptr);
    set_activity(guard, mapworld::PE_SPLASH, hero);  // function 0
    set_activity(wagon, mapworld::PE_OPEN, bag);
    hero->user->user3 = 9;
    hero->user->poison = -2;
    hero->user->move_dx = -1;
    bag->user->potion9 = 12345;
    NPC_BeenRead(guard, "start", hero);
    NPC_BeenRead(guard, "second", hero);
    NPC_BeenRead(door, "knock", guard);
    NPC_set_lFlag(guard, "trusts", hero, 1);
    NPC_set_lFlag(guard, "fears", wagon, 1);
    hero->wield->head = bag;
    hero->wield->l_finger = door;
    guard->wield->r_hand = chest;
  }

  // The place of every object: square order, pockets depth first.
  static std::map<const OBJECT *, int> places() {
    std::map<const OBJECT *, int> index;
    std::vector<OBJECT *> stack;
    for (int y = 0; y < curmap->h; y++)
      for (int x = 0; x < curmap->w; x++)
        for (OBJECT *o = at(x, y); o; o = o->next) {
          stack.assign(1, o);
          while (!stack.empty()) {
            OBJECT *item = stack.back();
            stack.pop_back();
            // The size is read before the insertion, so numbers run 0, 1, 2 in visiting order. If
            // the first object is a chest holding A and B, with C inside A, the result is chest 0,
            // A 1, C 2, B 3.
            index.emplace(item, static_cast<int>(index.size()));
            std::vector<OBJECT *> inside;
            for (OBJECT *p = item->pocket; p; p = p->next) inside.push_back(p);
            // Pushed in reverse so that the first pocket object is on top and is visited next,
            // with its own contents before its siblings.
            stack.insert(stack.end(), inside.rbegin(), inside.rend());
          }
        }
    return index;
  }

  // Field name to value for the whole game state.
  static std::map<std::string, std::string> describe() {
    std::map<std::string, std::string> d;
    std::map<const OBJECT *, int> index = places();
    // References become place numbers. An object the walk did not reach has no number and appears
    // as unplaced, with its name.
    auto ref = [&](const OBJECT *o) {
      if (!o) return std::string("none");
      auto at = index.find(o);
      return at == index.end() ? std::string("unplaced ") + (o->name ? o->name : "") : "#" + std::to_string(at->second);
    };
    // The map iterates in address order, which can vary between runs, but the keys carry the place
    // number, so the description does not depend on it. Every placed object needs stats, which is
    // read without a null test.
    for (const auto &[o, i] : index) {
      std::string k = "#" + std::to_string(i) + " ";
      d[k + "kind"] = o->name;
      d[k + "square"] = std::to_string(o->x) + "," + std::to_string(o->y);
      d[k + "flags"] = std::to_string(o->flags);
      d[k + "personal name"] = o->personalname ? o->personalname : "";
      d[k + "light"] = std::to_string(o->light);
      d[k + "frame"] = std::to_string(o->sptr) + "/" + std::to_string(o->slen) + "/" + std::to_string(o->sdir);
      d[k + "hp"] = std::to_string(o->stats->hp);
      d[k + "quantity"] = std::to_string(o->stats->quantity);
      d[k + "npcflags"] = std::to_string(o->stats->npcflags);
      d[k + "pflags"] = std::to_string(o->stats->pflags);
      // Index 0 is a valid function, so only a negative or too large index is printed as a number.
      d[k + "activity"] = o->activity >= 0 && o->activity < pefunc_count ? pefunc_table[o->activity].name
                                                                         : std::to_string(o->activity);
      d[k + "target"] = ref(o->target);
      const int *user = reinterpret_cast<const int *>(o->user);
      // The user block is read as 34 consecutive ints, so it must be at least that long. An object
      // without one gives zeros and compares equal to one whose block is all zero.
      for (int w = 0; w < 34; w++) d[k + "user word " + std::to_string(w)] = std::to_string(user ? user[w] : 0);
      // The ten wield slots are read as an array starting at head, which relies on them lying side
      // by side from there. An object without a wield block shows none in each slot.
      OBJECT *const *slot = o->wield ? &o->wield->head : nullptr;
      for (int s = 0; s < 10; s++) d[k + "wield " + std::to_string(s)] = ref(slot ? slot[s] : nullptr);
      for (const auto &[list, name] : {std::pair{o->stats->npctalk, "npctalk"}, std::pair{o->stats->lflags, "lflags"}}) {
        std::string notes;
        // Notes are joined in list order, so a restore that reverses a list is reported even when
        // the same notes are present.
        for (const TALKNODE *n = list; n; n = n->next) notes += std::string(n->name) + "@" + ref(n->object) + ";";
        d[k + name] = notes;
      }
    }
    d["player"] = ref(player);
    for (int i = 0; i < MAX_PARTY; i++) {
      d["party " + std::to_string(i)] = ref(party[i]);
      d["party name " + std::to_string(i)] = partyname[i];
    }
    for (int i = 0; i < tflag_count; i++)
      if (tflag_name[i]) d[std::string("flag ") + tflag_name[i]] = std::to_string(tflag_value[i]);
    int clock[] = {game_minute, game_hour, game_day, game_month, game_year, days_passed, day_of_week};
    for (int i = 0; i < 7; i++) d["clock " + std::to_string(i)] = std::to_string(clock[i]);
    for (int i = 0; i < STORAGE_SIZE; i++) d["storage " + std::to_string(i)] = std::to_string(storage[i]);
    std::string active;
    for (ML_NODE *n = ActiveList; n; n = n->next) active += ref(n->object) + " ";
    d["active list"] = active;
    return d;
  }

  // Field-by-field comparison with the name of every field that differs.
  static void expect_same(const std::map<std::string, std::string> &expected,
                          const std::map<std::string, std::string> &actual) {
    // This pass finds lost and changed keys; the one below finds keys that only the restored world
    // has. Neither kind of failure is fatal, so one run reports every difference.
    for (const auto &[key, value] : expected) {
      auto at = actual.find(key);
      if (at == actual.end())
        ADD_FAILURE() << "missing after the restore: " << key << " = " << value;
      else
        EXPECT_EQ(at->second, value) << key;
    }
    for (const auto &[key, value] : actual)
      if (!expected.count(key)) ADD_FAILURE() << "new after the restore: " << key << " = " << value;
  }

  static std::string file(const std::string &name) {
    std::vector<unsigned char> bytes;
    savemisc_read_file(name.c_str(), &bytes);
    return std::string(bytes.begin(), bytes.end());
  }

  void save_ok() {
    // This start value is what the failure message shows if the save fails without giving a
    // reason. A failed ASSERT leaves only this helper, so the calling test goes on.
    std::string error = "unset";
    ASSERT_TRUE(savegame_save(SAVEGAME_TITLE, &error)) << error;
  }

  void restore_ok() {
    std::string error;
    ASSERT_TRUE(savegame_restore(&error)) << error;
    find_objects();
    if (player != hero) hero = player;  // the player was saved elsewhere
  }
};
