// Named flags, personal flags and the conversation-memory lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/flags.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/scriptvars.h"
#include "tests/kernel/object_world.h"
#include "tests/support/panic.h"

using objworld::bugs;

using Texts = std::vector<std::string>;

// Exercises three kinds of game memory: a global table of named flags, a 32-bit word of personal
// flags on each object, and two linked lists in a character's statistics that record pages read
// and local flags. Every test starts with an empty flag table and no current player, since both
// are globals that outlive a test. The calls under test either work, report a bug as text or stop
// the program; the reports are collected in a list that tests compare word for word. The linked
// lists hang off the objects, so TearDown frees them before the base fixture takes the world
// apart.
class Flags : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    hook_loose_list = nullptr;  // objects here need no map
    Clear_tFlags();
    player = nullptr;
    add_sequence("stand", 32, 32);
    // This is the default kind that person() asks for, so it has to be registered before a test
    // creates its first object.
    add_template("person");
  }

  void TearDown() override {
    // The walk goes through MasterList and its objects, so it has to come before the base
    // TearDown.
    for (ML_NODE *n = MasterList; n; n = n->next) NPC_FreeLists(n->object);
    Clear_tFlags();
    player = nullptr;
    ObjectWorld::TearDown();
  }

  static OBJECT *person(const char *kind = "person") {
    OBJECT *o = OB_Alloc();
    OB_Init(o, kind);
    return o;
  }

  // A copy of one list entry: the name compares by its text, the object by its address.
  struct Node {
    std::string name;
    const OBJECT *object;
    bool operator==(const Node &) const = default;
  };

  static std::vector<Node> nodes(const TALKNODE *list) {
    std::vector<Node> v;
    // Building a std::string needs a real C string, so even a cleared node must keep an empty name
    // and not a null one.
    for (const TALKNODE *n = list; n; n = n->next) v.push_back({n->name, n->object});
    return v;
  }
};


// ---- named flags ----

TEST_F(Flags, NamedFlagsAreFoundWithoutRegardToCase) {
  Set_tFlag("Met_The_King", 1);
  EXPECT_EQ(Get_tFlag("met_the_king"), 1);
  EXPECT_EQ(Get_tFlag("MET_THE_KING"), 1);
  // A third spelling must land in the slot of the first: the value goes from 1 to 7 while the
  // count stays at 1.
  Set_tFlag("met_THE_king", 7);
  EXPECT_EQ(tflag_count, 1);
  EXPECT_EQ(Get_tFlag("Met_The_King"), 7);
  EXPECT_STREQ(tflag_name[0], "Met_The_King");  // the first spelling stays
}

TEST_F(Flags, NamedFlagsFillSlotsInOrder) {
  Set_tFlag("a", 1);
  Set_tFlag("b", 2);
  // This finds slot 0 and changes its value from 1 to 3, so "c" takes slot 2 and slot 3 stays
  // null.
  Set_tFlag("A", 3);
  Set_tFlag("c", 4);
  EXPECT_EQ(tflag_count, 3);
  EXPECT_EQ((Texts{tflag_name[0], tflag_name[1], tflag_name[2]}), (Texts{"a", "b", "c"}));
  EXPECT_EQ(tflag_name[3], nullptr);
  EXPECT_EQ(Get_tFlag("a"), 3);
}

// Asking must not use up a slot, or scripts that only test flags would fill the table.
TEST_F(Flags, AFlagNeverSetReadsZeroAndIsNotCreated) {
  EXPECT_EQ(Get_tFlag("nobody_set_me"), 0);
  EXPECT_EQ(Get_tFlag(nullptr), 0);
  EXPECT_EQ(tflag_count, 0);
  EXPECT_EQ(tflag_name[0], nullptr);
}

TEST_F(Flags, NamedFlagValuesAreSignedBytes) {
  struct Case {
    int set, read;
  };
  // Only the low eight bits are kept and read as signed: 300 is 256 + 44 and reads 44, 128 reads
  // -128, and -129 has the low byte 0x7F and reads 127.
  for (const Case &c : {Case{300, 44}, Case{127, 127}, Case{128, -128}, Case{255, -1}, Case{256, 0}, Case{-1, -1},
                        Case{-129, 127}}) {
    Set_tFlag("v", c.set);
    EXPECT_EQ(Get_tFlag("v"), c.read) << c.set;
  }
}

TEST_F(Flags, ALongNameIsCutToWhatASavegameHolds) {
  std::string a(5000, 'q'), b = a, c = a;
  b.back() = 'r';         // differs only past the cut: the same flag
  c[FLAG_NAME_MAX - 1] = 'S';  // differs within it: a flag of its own
  Set_tFlag(a.c_str(), 1);
  Set_tFlag(b.c_str(), 2);
  Set_tFlag(c.c_str(), 3);
  // Three calls make two slots, because a and b are equal once cut and share the first one.
  EXPECT_EQ(tflag_count, 2);
  EXPECT_EQ(std::string(tflag_name[0]), a.substr(0, FLAG_NAME_MAX));
  EXPECT_EQ(Get_tFlag(a.c_str()), 2);
  EXPECT_EQ(Get_tFlag(a.substr(0, FLAG_NAME_MAX).c_str()), 2);
  // One character fewer than the cut is a different name, so the comparison covers the whole kept
  // text and not just a prefix.
  EXPECT_EQ(Get_tFlag(a.substr(0, FLAG_NAME_MAX - 1).c_str()), 0);
  std::string lower = c;
  // The last kept character still compares without regard to case: 's' finds the flag stored with
  // 'S'.
  lower[FLAG_NAME_MAX - 1] = 's';
  EXPECT_EQ(Get_tFlag(lower.c_str()), 3);
}

TEST_F(Flags, ANullNameIsReportedAndSetsNothing) {
  Set_tFlag(nullptr, 1);
  EXPECT_EQ(tflag_count, 0);
  EXPECT_EQ(bugs, Texts{"Set_tFlag passed NULL name\n"});
}

TEST_F(Flags, AFullTableTakesOldNamesAndStopsAtANewOne) {
  char name[32];
  for (int i = 0; i < MAX_TFLAGS; i++) {
    snprintf(name, sizeof name, "flag%d", i);
    Set_tFlag(name, 1);
  }
  ASSERT_EQ(tflag_count, MAX_TFLAGS);
  // The literal relies on MAX_TFLAGS being 8192, which makes flag8191 the last name of the loop.
  // In a full table the upper-case spelling must find that slot before any new one is asked for.
  Set_tFlag("FLAG8191", 9);
  Set_tFlag("flag0", 5);
  EXPECT_EQ(Get_tFlag("flag8191"), 9);
  EXPECT_EQ(Get_tFlag("flag0"), 5);
  // The pattern allows line breaks because the refused name may stand on a later line than the
  // message.
  EXPECT_PANIC(Set_tFlag("one_more", 1), "Set_tFlag: Too many flags defined: attempted to make flag called:(.|\n)*one_more");
}

TEST_F(Flags, ClearingForgetsEveryFlag) {
  // Both functions are held to the same result, run one after the other on the same table.
  for (void (*forget)(void) : {Clear_tFlags, Init_tFlags}) {
    Set_tFlag("x", 1);
    Set_tFlag("y", 2);
    forget();
    EXPECT_EQ(tflag_count, 0);
    EXPECT_EQ(tflag_name[0], nullptr);
    EXPECT_EQ(tflag_name[1], nullptr);
    EXPECT_EQ(Get_tFlag("x"), 0);
    // Slot 0 is handed out again after clearing, which shows that the count and the names were
    // reset together.
    Set_tFlag("z", 3);
    EXPECT_STREQ(tflag_name[0], "z");
    forget();
  }
}

// ---- personal flags ----

TEST_F(Flags, EachPersonalFlagIsItsOwnBit) {
  OBJECT *o = person();
  for (int n = 0; n < PFLAG_COUNT; n++) {
    SCOPED_TRACE(n);
    // Starting once from all zeros and once from all ones shows a write that touches a
    // neighbouring bit, whether it sets or clears it.
    o->stats->pflags = 0;
    SetPersonalFlag(o, n, 1);
    EXPECT_EQ(o->stats->pflags, 1u << n);
    for (int m = 0; m < PFLAG_COUNT; m++) EXPECT_EQ(GetPersonalFlag(o, m) != 0, m == n) << m;
    o->stats->pflags = ~0u;
    SetPersonalFlag(o, n, 0);
    EXPECT_EQ(o->stats->pflags, ~(1u << n));
  }
  o->stats->pflags = 0;
  // 17 must be taken as plain true: shifting the value itself would give 17 << 4 = 272, which sets
  // bit 8 as well as bit 4.
  SetPersonalFlag(o, 4, 17);  // any non-zero sets
  EXPECT_EQ(o->stats->pflags, 1u << 4);
  EXPECT_TRUE(bugs.empty());
}

TEST_F(Flags, AnInvalidPersonalFlagIsReportedAndChangesNothing) {
  OBJECT *o = person();
  o->stats->pflags = 0x00F0F00Fu;
  // 32 is the first number past the last bit, and the cast gives the lowest int, so both ends of
  // the range check are covered.
  for (int n : {32, -1, 1000, static_cast<int>(0x80000000u)}) {
    SCOPED_TRACE(n);
    // The comparison below expects exactly the two reports of this round.
    bugs.clear();
    SetPersonalFlag(o, n, 1);
    EXPECT_EQ(GetPersonalFlag(o, n), 0);
    EXPECT_EQ(o->stats->pflags, 0x00F0F00Fu);
    std::string number = std::to_string(n);
    EXPECT_EQ(bugs, (Texts{"Attempt to set invalid p-flag " + number + " for object person.\n",
                           "Attempt to query invalid p-flag " + number + " for object person.\n"}));
  }
}

TEST_F(Flags, PersonalFlagsOfNothingAreReported) {
  OBJECT bare = blank("rock");
  // Setting and querying each tell a null object from one without statistics, and the four reports
  // must come in call order.
  SetPersonalFlag(nullptr, 1, 1);
  EXPECT_EQ(GetPersonalFlag(nullptr, 1), 0);
  SetPersonalFlag(&bare, 1, 1);
  EXPECT_EQ(GetPersonalFlag(&bare, 1), 0);
  EXPECT_EQ(bugs, (Texts{"SetPersonalFlag passed NULL object\n", "GetPersonalFlag passed NULL object\n",
                         "SetPersonalFlag: object rock has no statistics\n",
                         "GetPersonalFlag: object rock has no statistics\n"}));
}

// ---- pages read ----

TEST_F(Flags, APageReadTwiceWithTheSamePlayerIsRecordedOnce) {
  OBJECT *npc = person(), *hero = person(), *other = person();
  // An entry is the pair of page and player. The second call repeats the pair in another case and
  // adds nothing, the third differs in the player and the fourth in the page, so three nodes
  // remain in call order.
  NPC_BeenRead(npc, "greeting", hero);
  NPC_BeenRead(npc, "GREETING", hero);
  NPC_BeenRead(npc, "greeting", other);
  NPC_BeenRead(npc, "farewell", hero);
  EXPECT_EQ(nodes(npc->stats->npctalk), (std::vector<Node>{{"greeting", hero}, {"greeting", other}, {"farewell", hero}}));
}

TEST_F(Flags, HasReadAsksAboutTheCurrentPlayer) {
  OBJECT *npc = person(), *hero = person(), *other = person();
  NPC_BeenRead(npc, "greeting", hero);
  EXPECT_EQ(NPC_HasRead(npc, "greeting"), 0);  // nobody leads
  player = other;
  EXPECT_EQ(NPC_HasRead(npc, "greeting"), 0);
  player = hero;
  // Only the global player has changed since the first query, so the answer depends on who leads
  // now.
  EXPECT_EQ(NPC_HasRead(npc, "Greeting"), 1);
  EXPECT_EQ(NPC_HasRead(npc, "farewell"), 0);
  EXPECT_EQ(NPC_HasRead(npc, nullptr), 0);
  EXPECT_EQ(NPC_HasRead(nullptr, "greeting"), 0);
}

TEST_F(Flags, ReadingNeedsACharacterAPlayerAndAPage) {
  OBJECT *npc = person(), *hero = person();
  NPC_BeenRead(nullptr, "greeting", hero);
  NPC_BeenRead(npc, "greeting", nullptr);
  EXPECT_EQ(npc->stats->npctalk, nullptr);
  // A null character or player is passed over in silence; a null page, tried next, is reported.
  EXPECT_TRUE(bugs.empty());
  NPC_BeenRead(npc, nullptr, hero);
  EXPECT_EQ(npc->stats->npctalk, nullptr);
  EXPECT_EQ(bugs, Texts{"NPC_BeenRead passed NULL page for person\n"});
}

TEST_F(Flags, LongConversationTextsAreCutLikeFlagNames) {
  OBJECT *npc = person(), *hero = person();
  std::string page(3000, 'p');
  NPC_BeenRead(npc, page.c_str(), hero);
  player = hero;
  EXPECT_EQ(std::string(npc->stats->npctalk->name), page.substr(0, FLAG_NAME_MAX));
  EXPECT_EQ(NPC_HasRead(npc, page.c_str()), 1);
  // The question is cut just as the stored text was, so 2999 letters match a page of 3000.
  EXPECT_EQ(NPC_HasRead(npc, page.substr(0, 2999).c_str()), 1);
  EXPECT_EQ(NPC_HasRead(npc, page.substr(0, FLAG_NAME_MAX - 1).c_str()), 0);
  std::string flag(400, 'F');
  NPC_set_lFlag(npc, flag.c_str(), hero, 1);
  EXPECT_EQ(std::string(npc->stats->lflags->name), flag.substr(0, FLAG_NAME_MAX));
  // 300 small letters find the flag made from 400 capitals because both are cut to the same
  // length; this holds while FLAG_NAME_MAX is at most 300.
  EXPECT_EQ(NPC_get_lFlag(npc, std::string(300, 'f').c_str(), hero), 1);
}

// ---- local flags ----

TEST_F(Flags, ALocalFlagIsAboutOneObject) {
  OBJECT *npc = person(), *hero = person(), *other = person();
  NPC_set_lFlag(npc, "Insulted", hero, 1);
  // Setting the flag again in another case must leave one node, with the first spelling.
  NPC_set_lFlag(npc, "insulted", hero, 1);
  EXPECT_EQ(NPC_get_lFlag(npc, "INSULTED", hero), 1);
  EXPECT_EQ(NPC_get_lFlag(npc, "insulted", other), 0);
  EXPECT_EQ(NPC_get_lFlag(npc, "liked", hero), 0);
  EXPECT_EQ(nodes(npc->stats->lflags), (std::vector<Node>{{"Insulted", hero}}));
}

TEST_F(Flags, ClearingALocalFlagFreesItsNodeForTheNextFlag) {
  OBJECT *npc = person(), *hero = person(), *other = person();
  NPC_set_lFlag(npc, "first", hero, 1);
  NPC_set_lFlag(npc, "second", hero, 1);
  NPC_set_lFlag(npc, "third", other, 1);
  // The address is kept to prove later that this very node was used again.
  const TALKNODE *second = npc->stats->lflags->next;

  NPC_set_lFlag(npc, "SECOND", hero, 0);
  EXPECT_EQ(NPC_get_lFlag(npc, "second", hero), 0);
  // The cleared node stays linked with an empty name and no object, so its neighbours keep their
  // places.
  EXPECT_EQ(nodes(npc->stats->lflags), (std::vector<Node>{{"first", hero}, {"", nullptr}, {"third", other}}));

  // The new name is longer than "second", so the node cannot simply keep the room of its old name.
  NPC_set_lFlag(npc, "a much longer flag name than before", other, 1);
  EXPECT_EQ(npc->stats->lflags->next, second);
  EXPECT_EQ(nodes(npc->stats->lflags),
            (std::vector<Node>{{"first", hero}, {"a much longer flag name than before", other}, {"third", other}}));
  EXPECT_EQ(NPC_get_lFlag(npc, "a much longer flag name than before", other), 1);

  NPC_set_lFlag(npc, "fourth", hero, 1);  // nothing free: the list grows
  EXPECT_EQ(nodes(npc->stats->lflags).size(), 4u);
}

TEST_F(Flags, ClearingALocalFlagNeverSetAddsNothing) {
  OBJECT *npc = person(), *hero = person();
  NPC_set_lFlag(npc, "nothing", hero, 0);
  EXPECT_EQ(npc->stats->lflags, nullptr);
}

TEST_F(Flags, LocalFlagsNeedACharacterAndAnObject) {
  OBJECT *npc = person(), *hero = person();
  NPC_set_lFlag(nullptr, "f", hero, 1);
  NPC_set_lFlag(npc, "f", nullptr, 1);
  EXPECT_EQ(npc->stats->lflags, nullptr);
  EXPECT_EQ(NPC_get_lFlag(nullptr, "f", hero), 0);
  EXPECT_EQ(NPC_get_lFlag(npc, "f", nullptr), 0);
  EXPECT_EQ(NPC_get_lFlag(npc, nullptr, hero), 0);
  NPC_set_lFlag(npc, nullptr, hero, 1);
  EXPECT_EQ(npc->stats->lflags, nullptr);
  // A single report after all these calls shows that the null character and the null object were
  // passed over in silence.
  EXPECT_EQ(bugs, Texts{"NPC_set_lFlag passed NULL flag name for person\n"});
}

TEST_F(Flags, MemoryOfACharacterWithoutStatisticsStopsTheProgram) {
  OBJECT bare = blank("statue"), *hero = person();
  EXPECT_PANIC(NPC_BeenRead(&bare, "page", hero), "NPC_BeenRead: Passed invalid object \\(no stats\\)(.|\n)*statue");
  EXPECT_PANIC(NPC_set_lFlag(&bare, "f", hero, 1), "NPC_set_lFlag: Passed invalid object \\(no stats\\)(.|\n)*statue");
  // Recording without statistics stops the program, while asking answers 0 and freeing does
  // nothing.
  EXPECT_EQ(NPC_HasRead(&bare, "page"), 0);
  EXPECT_EQ(NPC_get_lFlag(&bare, "f", hero), 0);
  NPC_FreeLists(&bare);
  NPC_FreeLists(nullptr);
}

TEST_F(Flags, FreeingTheListsLeavesBothEmpty) {
  OBJECT *npc = person(), *hero = person();
  NPC_BeenRead(npc, "a", hero);
  NPC_BeenRead(npc, "b", hero);
  NPC_set_lFlag(npc, "f", hero, 1);
  // This leaves a cleared node in the list, which NPC_FreeLists must release along with the nodes
  // in use.
  NPC_set_lFlag(npc, "f", hero, 0);
  NPC_FreeLists(npc);
  EXPECT_EQ(npc->stats->npctalk, nullptr);
  EXPECT_EQ(npc->stats->lflags, nullptr);
  // A second call on empty lists must be harmless, and the lists must be usable again afterwards.
  NPC_FreeLists(npc);
  NPC_set_lFlag(npc, "g", hero, 1);
  EXPECT_EQ(nodes(npc->stats->lflags), (std::vector<Node>{{"g", hero}}));
}
