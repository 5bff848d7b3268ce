// The party table, the election of the player, activities and shown names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "tests/kernel/object_world.h"
#include "tests/support/panic.h"

using objworld::bugs;

using Objects = std::vector<OBJECT *>;
using Names = std::vector<std::string>;

namespace {

// The PE functions of the test game, in table order.
struct Script {
  const char *name;
  // A local function cannot be given by name: set_activity_by_name reports it and then treats it
  // as not found.
  bool local;
};
const Script game_scripts[] = {{"walk", false}, {"follower", false}, {"player_action", false},
                               {"secret", true}};
// These are indexes into game_scripts, so reordering that table means changing them too.
constexpr int WALK = 0, FOLLOWER = 1, PLAYER_ACTION = 2;

// Filled through hook_resume_schedule, which removefromparty calls for a living member that
// leaves. The hook here only records, so the object's activity stays as it was.
std::vector<OBJECT *> resumed;
void record_resume(OBJECT *o) { resumed.push_back(o); }

}  // namespace

// Adds a party table, a small script table and a "person" template to the object world. The kernel
// reaches all of these through globals, so SetUp points them at this fixture's data and TearDown
// detaches them before that data goes away.
class Party : public ObjectWorld {
 protected:
  // The kernel's table pointers lead straight into these four members, which therefore have to
  // live until TearDown has cleared the pointers.
  std::vector<PEFUNC> funcs;
  SPRITE sprite{};
  SEQUENCE sequence{};
  OBJECT character{};

  void SetUp() override {
    // This comes first because it empties the lists and installs default hooks, some of which are
    // replaced below.
    ObjectWorld::SetUp();
    hook_loose_list = nullptr;  // objects here need no map
    // The tables are allocated once and kept from test to test, so the loop below empties the
    // slots and names that the last test filled.
    if (!party) party_alloc_tables();
    for (int i = 0; i < MAX_PARTY; i++) {
      party[i] = nullptr;
      // As the game start leaves them.
      if (!partyname[i]) partyname[i] = static_cast<char *>(M_get(PARTY_NAME_SIZE, 1));
      partyname[i][0] = '\0';
    }
    player = nullptr;
    resumed.clear();
    hook_resume_schedule = record_resume;
    load_scripts(game_scripts);
    sys_follower = FOLLOWER;
    // This becomes sequence number 0, the one add_template uses by default for all four facings.
    add_sequence("stand", 32, 32);
    add_template("person")->stats->hp = 10;
  }

  void TearDown() override {
    // The slots hold plain pointers to objects that ObjectWorld::TearDown frees, so they are
    // emptied first. The name buffers stay allocated for the next test.
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    player = nullptr;
    hook_resume_schedule = nullptr;
    sys_follower = -1;
    free_lookups();
    pefunc_table = nullptr;
    pefunc_count = 0;
    sprite_table = nullptr;
    sprite_count = 0;
    sequence_table = nullptr;
    sequence_count = 0;
    character_table = nullptr;
    character_count = 0;
    // The base goes last because it frees the objects and templates that the globals cleared above
    // could still refer to.
    ObjectWorld::TearDown();
  }

  // Builds the name lookups over a script table of our own; the lookups need
  // one sprite, sequence and character besides.
  template <size_t N>
  void load_scripts(const Script (&scripts)[N]) {
    // Assigning can move the vector's storage, so pefunc_table is set from it only afterwards.
    funcs.assign(N, PEFUNC{});
    for (size_t i = 0; i < N; i++) {
      funcs[i].name = const_cast<char *>(scripts[i].name);
      funcs[i].local = scripts[i].local;
    }
    sprite.name = const_cast<char *>("dummy");
    sequence.name = const_cast<char *>("dummy");
    character.name = const_cast<char *>("dummy");
    sprite_table = &sprite;
    sprite_count = 1;
    sequence_table = &sequence;
    sequence_count = 1;
    character_table = &character;
    character_count = 1;
    pefunc_table = funcs.data();
    pefunc_count = static_cast<int>(N);
    // The lookups are built from the tables, so every pointer and count above must be in place by
    // now.
    Init_Lookups();
    // The lookups install the resource tables' template and sequence
    // finders; the objects here come from the test world's.
    hook_find_template = objworld::find_template;
    hook_is_template = objworld::is_template;
    hook_find_sequence = objworld::find_sequence;
    hook_sequence = objworld::sequence_number;
  }

  // A person with its own short description and hit points.
  static OBJECT *person(const char *shown, int hp = 10) {
    OBJECT *o = OB_Alloc();
    OB_Init(o, "person");
    // Only the pointer is stored, so the caller's text must stay alive and unmoved for as long as
    // the test uses the object's name.
    o->shortdesc = const_cast<char *>(shown);
    o->stats->hp = hp;
    return o;
  }

  static Objects slots(int count) { return Objects(party, party + count); }

  static std::vector<std::string> names(int count) { return std::vector<std::string>(partyname, partyname + count); }

  // Counts listings instead of stopping at the first, so that an object listed twice shows up as
  // an error.
  static int times_active(const OBJECT *o) {
    int n = 0;
    for (ML_NODE *node = ActiveList; node; node = node->next) n += node->object == o;
    return n;
  }
};

TEST_F(Party, JoiningTakesTheLowestFreeSlotWithTheShownNameAndTheFollowerActivity) {
  OBJECT *a = person("a farmer"), *b = person("a smith");
  strcpy(b->personalname, "Brom");
  // Brom is shown only because of this flag; the farmer, whose name is not known, goes into the
  // table under the short description.
  b->stats->npcflags |= KNOW_NAME;
  EXPECT_EQ(addtoparty(a), 0);
  EXPECT_EQ(addtoparty(b), 1);
  EXPECT_EQ(slots(3), (Objects{a, b, nullptr}));
  EXPECT_EQ(names(3), (Names{"a farmer", "Brom", ""}));
  for (OBJECT *o : {a, b}) {
    EXPECT_TRUE(o->flags & IS_PARTY);
    EXPECT_EQ(o->activity, FOLLOWER);
    EXPECT_EQ(o->target, nullptr);
    EXPECT_EQ(times_active(o), 1);
  }
}

TEST_F(Party, JoiningWithoutAFollowerFunctionGivesNoActivity) {
  // With no follower function the join still succeeds and sets the party flag; only the activity
  // and the listing are left out.
  sys_follower = -1;
  OBJECT *a = person("a farmer");
  EXPECT_EQ(addtoparty(a), 0);
  EXPECT_TRUE(a->flags & IS_PARTY);
  EXPECT_EQ(a->activity, -1);
  EXPECT_EQ(ActiveList, nullptr);
}

TEST_F(Party, ALongShortDescriptionIsCutToTheNameBuffer) {
  std::string longer(300, 'x');
  OBJECT *a = person(longer.c_str());
  ASSERT_EQ(addtoparty(a), 0);
  // One byte of the buffer is kept for the terminator, hence the size less one.
  EXPECT_EQ(std::string(partyname[0]), longer.substr(0, PARTY_NAME_SIZE - 1));
  EXPECT_EQ(partyname[1][0], '\0');
}

TEST_F(Party, EverySlotFillsAndTheNextJoinIsRefused) {
  Objects members;
  Names shown;
  // All the names are built before any c_str() is taken, because growing the vector would move the
  // strings and leave the members with dangling descriptions.
  for (int i = 0; i < MAX_PARTY; i++) shown.push_back("member " + std::to_string(i));
  for (int i = 0; i < MAX_PARTY; i++) {
    members.push_back(person(shown[i].c_str()));
    ASSERT_EQ(addtoparty(members.back()), i);
  }
  OBJECT *extra = person("one too many");
  // A refused join must leave the object untouched: no flag, no activity, no listing.
  EXPECT_EQ(addtoparty(extra), -1);
  EXPECT_FALSE(extra->flags & IS_PARTY);
  EXPECT_EQ(extra->activity, -1);
  EXPECT_EQ(times_active(extra), 0);
  EXPECT_EQ(slots(MAX_PARTY), members);

  // Leaving from the last slot and from the first: the table stays packed.
  removefromparty(members[127]);
  EXPECT_EQ(party[127], nullptr);
  removefromparty(members[0]);
  // Members 1 to 126 have moved down into slots 0 to 125. Two slots are now free, and the next
  // join takes the lower one, 126.
  EXPECT_EQ(slots(126), Objects(members.begin() + 1, members.begin() + 127));
  EXPECT_EQ(names(126), Names(shown.begin() + 1, shown.begin() + 127));
  EXPECT_EQ(party[126], nullptr);
  EXPECT_EQ((Names{partyname[126], partyname[127]}), (Names{"", ""}));
  EXPECT_EQ(addtoparty(extra), 126);
}

TEST_F(Party, LeavingClosesTheGapAndTheNamesMoveWithTheMembers) {
  OBJECT *m[4] = {person("zero"), person("one"), person("two"), person("three")};
  for (OBJECT *o : m) addtoparty(o);
  removefromparty(m[1]);
  // "two" and "three" each move down one slot and slot 3 is emptied, so the member that left comes
  // back at the end and not in its old place.
  EXPECT_EQ(slots(4), (Objects{m[0], m[2], m[3], nullptr}));
  EXPECT_EQ(names(4), (Names{"zero", "two", "three", ""}));
  EXPECT_EQ(addtoparty(m[1]), 3);
  EXPECT_EQ(names(4), (Names{"zero", "two", "three", "one"}));
}

TEST_F(Party, WhenThePlayerLeavesTheLastLivingMemberInSlotOrderLeads) {
  OBJECT *lead = person("lead"), *first = person("first"), *dead = person("dead", 0),
         *last = person("last"), *after = person("after dead", -3);
  // The slots follow this order, not the declarations: two dead members sit behind "last", so an
  // election that simply took the highest slot would fail.
  for (OBJECT *o : {lead, first, last, dead, after}) addtoparty(o);
  ASSERT_EQ(elect_player(0), 1);
  EXPECT_EQ(lead->activity, PLAYER_ACTION);

  removefromparty(lead);
  // Once the gap has closed, the living members stand in slots 0 and 1, and the one in slot 1 ends
  // up as player.
  EXPECT_EQ(player, last);
  EXPECT_EQ(last->activity, PLAYER_ACTION);
  EXPECT_EQ(times_active(last), 1);
  EXPECT_EQ(times_active(first), 0);  // taken off by the elections
  // Elections pass over the dead, which keep the activity they got on joining.
  EXPECT_EQ(dead->activity, FOLLOWER);
  EXPECT_EQ(slots(5), (Objects{first, last, dead, after, nullptr}));
  EXPECT_EQ(names(4), (Names{"first", "last", "dead", "after dead"}));
  EXPECT_FALSE(lead->flags & IS_PARTY);
  EXPECT_EQ(resumed, (Objects{lead}));
}

TEST_F(Party, WhenThePlayerLeavesWithNobodyAliveThereIsNoPlayer) {
  OBJECT *lead = person("lead"), *dead = person("dead", 0);
  addtoparty(lead);
  addtoparty(dead);
  elect_player(0);
  removefromparty(lead);
  // The old player must not stay in the global after leaving, even when nobody can take over.
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(slots(2), (Objects{dead, nullptr}));
}

TEST_F(Party, ADeadMemberLosesItsActivityALivingOneGoesBackToItsSchedule) {
  struct Case {
    int hp;
    bool keeps_party_flag;
    int activity;
    bool resumed;
  };
  // Hit points of 0 or less count as dead: the member leaves the table but keeps its party flag,
  // loses its activity and is not sent to a schedule. With 1 hit point each of these is the other
  // way round.
  for (const Case &c : {Case{0, true, -1, false}, Case{-5, true, -1, false}, Case{1, false, FOLLOWER, true}}) {
    SCOPED_TRACE(c.hp);
    resumed.clear();
    OBJECT *o = person("member", c.hp);
    addtoparty(o);
    removefromparty(o);
    EXPECT_EQ(party[0], nullptr);
    EXPECT_EQ(bool(o->flags & IS_PARTY), c.keeps_party_flag);
    EXPECT_EQ(o->activity, c.activity);
    EXPECT_EQ(times_active(o), c.activity < 0 ? 0 : 1);
    EXPECT_EQ(resumed, c.resumed ? Objects{o} : Objects{});
  }
}

TEST_F(Party, LeavingNeedsAMember) {
  OBJECT *a = person("a"), *stranger = person("stranger");
  addtoparty(a);
  // Neither an outsider nor null may shift the table, change an activity or call the schedule
  // hook.
  removefromparty(stranger);
  removefromparty(nullptr);
  EXPECT_EQ(slots(2), (Objects{a, nullptr}));
  EXPECT_EQ(stranger->activity, -1);
  EXPECT_TRUE(resumed.empty());
}

TEST_F(Party, AMemberInSeveralSlotsLeavesItsLastSlot) {
  OBJECT *twice = person("twice"), *b = person("b");
  addtoparty(twice);
  addtoparty(b);
  addtoparty(twice);
  // The member holds slots 0 and 2 and gives up slot 2. Giving up slot 0 would leave b first and
  // "twice" second.
  removefromparty(twice);
  EXPECT_EQ(slots(3), (Objects{twice, b, nullptr}));
}

TEST_F(Party, AnElectionTakesTheLivingOffActiveListAndGivesThePlayerItsActivity) {
  OBJECT *a = person("a"), *dead = person("dead", 0), *b = person("b");
  for (OBJECT *o : {a, dead, b}) addtoparty(o);
  EXPECT_EQ(elect_player(2), 1);
  EXPECT_EQ(player, b);
  EXPECT_EQ(b->activity, PLAYER_ACTION);
  // Joining listed all three. The election takes a and b off, leaves the dead one alone and lists
  // b again behind it with the player's activity.
  EXPECT_EQ(objects_of(ActiveList), (Objects{dead, b}));
  EXPECT_TRUE(bugs.empty());
}

TEST_F(Party, AnElectionOfNoMemberIsReported) {
  OBJECT *a = person("a");
  addtoparty(a);
  // A valid player is set first, so that each failed election below can be seen to leave it in
  // place.
  elect_player(0);
  struct Case {
    int slot;
    const char *report;
  };
  // Slot 5 is inside the table but empty; -1 and 128 lie just outside it, so the range has to be
  // checked before the slot is read.
  for (const Case &c : {Case{5, "Election: party member 5 not present\n"}, Case{-1, "Election: party member -1 not present\n"},
                        Case{MAX_PARTY, "Election: party member 128 not present\n"}}) {
    bugs.clear();
    EXPECT_EQ(elect_player(c.slot), 0);
    EXPECT_EQ(bugs, std::vector<std::string>{c.report});
    EXPECT_EQ(player, a);
  }
}

TEST_F(Party, AnElectedPlayerWithoutAPlayerFunctionHasNoActivity) {
  const Script without[] = {{"follower", false}};
  // SetUp has already built lookups over the full table, so they are released before load_scripts
  // replaces the entries beneath them.
  free_lookups();
  load_scripts(without);
  // The follower is entry 0 in this shorter table, so the index set by SetUp no longer fits.
  sys_follower = 0;
  OBJECT *a = person("a farmer");
  addtoparty(a);
  EXPECT_EQ(elect_player(0), 1);
  EXPECT_EQ(player, a);
  // The election still succeeds, but the follower activity from joining is gone and nothing
  // replaces it.
  EXPECT_EQ(a->activity, -1);
  EXPECT_EQ(times_active(a), 0);
  EXPECT_EQ(bugs, std::vector<std::string>{"Couldn't find activity script called 'player_action' for a farmer\n"});
}

TEST_F(Party, SetActivityPutsTheObjectOnActiveListOnce) {
  OBJECT *o = person("a"), *goal = person("goal");
  set_activity(o, WALK, goal);
  // A second activity replaces both number and target, here with a null target, and does not list
  // the object again.
  set_activity(o, FOLLOWER, nullptr);
  EXPECT_EQ(o->activity, FOLLOWER);
  EXPECT_EQ(o->target, nullptr);
  EXPECT_EQ(times_active(o), 1);

  // A negative number changes nothing, neither activity nor target; taking an activity away needs
  // clear_activity.
  set_activity(o, -1, goal);
  EXPECT_EQ(o->activity, FOLLOWER);
  EXPECT_EQ(o->target, nullptr);
  EXPECT_EQ(times_active(o), 1);

  clear_activity(o);
  EXPECT_EQ(o->activity, -1);
  EXPECT_EQ(o->target, nullptr);
  EXPECT_EQ(ActiveList, nullptr);
}

TEST_F(Party, ClearingAnActivityTakesEveryListingOff) {
  OBJECT *o = person("a");
  o->activity = WALK;
  // Two listings are made by hand, since set_activity keeps to one; stopping after the first
  // removal would leave a node behind.
  ML_Add(&ActiveList, o);
  ML_Add(&ActiveList, o);
  clear_activity(o);
  EXPECT_EQ(ActiveList, nullptr);
}

TEST_F(Party, SetActivityByNameFindsTheFunctionOrTakesTheActivityAway) {
  OBJECT *goal = person("goal");
  struct Case {
    const char *name;
    int activity;
    OBJECT *target;
    std::vector<std::string> reports;
  };
  // Case is ignored, so "WALK" finds "walk". A local function gives two reports, the refusal and
  // then the failed search, and a null name is reported as an empty one.
  const Case cases[] = {
      {"WALK", WALK, goal, {}},
      {"nowhere", -1, nullptr, {"Couldn't find activity script called 'nowhere' for a farmer\n"}},
      {"secret", -1, nullptr,
       {"PE script 'secret' is local.. can't call it directly\n",
        "Couldn't find activity script called 'secret' for a farmer\n"}},
      {nullptr, -1, nullptr, {"Couldn't find activity script called '' for a farmer\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    bugs.clear();
    OBJECT *o = person("a farmer");
    // Each object starts with an activity and a target, so the failing cases prove that both are
    // taken away and not merely left unset.
    set_activity(o, FOLLOWER, goal);
    set_activity_by_name(o, c.name, goal);
    EXPECT_EQ(o->activity, c.activity);
    EXPECT_EQ(o->target, c.target);
    EXPECT_EQ(times_active(o), c.activity < 0 ? 0 : 1);
    EXPECT_EQ(bugs, c.reports);
  }
}

TEST_F(Party, SetActivityByNameOfNothingIsReported) {
  // A null object is only reported here, whereas set_activity stops the program for one when the
  // number is not negative.
  set_activity_by_name(nullptr, "walk", nullptr);
  EXPECT_EQ(bugs, std::vector<std::string>{"Tried to assign activity walk to NULL\n"});
  EXPECT_EQ(ActiveList, nullptr);
}

TEST_F(Party, JoiningOfNothingIsReportedAndRefused) {
  // The result is the same -1 as for a full table; only the report tells the two apart.
  EXPECT_EQ(addtoparty(nullptr), -1);
  EXPECT_EQ(bugs, std::vector<std::string>{"addtoparty passed NULL object\n"});
  EXPECT_EQ(party[0], nullptr);
}

TEST_F(Party, GivingOrTakingTheActivityOfNothingStopsTheProgram) {
  EXPECT_PANIC(set_activity(nullptr, 3, nullptr), "Tried to assign activity to NULL");
  EXPECT_PANIC(clear_activity(nullptr), "Tried to delete activity from NULL");
  set_activity(nullptr, -1, nullptr);  // a negative number is refused first
}

TEST_F(Party, TheShownNameIsThePersonalNameOnlyOnceItIsKnown) {
  struct Case {
    const char *personal;
    bool known;
    const char *shown;
  };
  // A personal name of "-" or an empty one counts as no name, so the short description is shown
  // even when the name is known.
  for (const Case &c : {Case{"Brom", false, "a smith"}, Case{"Brom", true, "Brom"}, Case{"-", true, "a smith"},
                        Case{"", true, "a smith"}}) {
    SCOPED_TRACE(std::string(c.personal) + (c.known ? " known" : ""));
    OBJECT *o = person("a smith");
    strcpy(o->personalname, c.personal);
    if (c.known) o->stats->npcflags |= KNOW_NAME;
    EXPECT_STREQ(object_best_name(o), c.shown);
  }
  EXPECT_STREQ(object_best_name(nullptr), "Nothing");
  OBJECT bare = blank("rock");
  bare.shortdesc = const_cast<char *>("a rock");
  // The personal name is filled in so that only the missing statistics can keep it from being
  // shown; they must be tested for null before their flags are read.
  bare.personalname = const_cast<char *>("Rocky");
  EXPECT_STREQ(object_best_name(&bare), "a rock");  // no statistics: nothing known
}

TEST_F(Party, TheStartUpTablesComeWithTheActivityHookInstalled) {
  // party_alloc_tables overwrites both globals, so the shared tables are set aside here and put
  // back at the end for the tests that follow.
  OBJECT **saved_party = party;
  char **saved_names = partyname;
  party_alloc_tables();
  EXPECT_EQ(hook_set_activity, &set_activity);
  for (int i = 0; i < MAX_PARTY; i++) {
    EXPECT_EQ(party[i], nullptr);
    EXPECT_EQ(partyname[i], nullptr);
  }
  // The new name slots are still null, so freeing the two arrays releases everything this call
  // allocated for them.
  M_free(party);
  M_free(partyname);
  party = saved_party;
  partyname = saved_names;
}
