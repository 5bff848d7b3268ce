// The turn loop on a small hand-made world: keys fed in-process, PE and VRM
// calls captured (and given actions where a test needs a script's effect),
// the console read back from its lines.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/view.h"
#include "kernel/console.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "orvalib/mem.h"
#include "pe/pe_vm/pe_vm.h"

namespace {

// Runs game_turn() turn by turn and compares the clock, the objects, the party, the console and
// the recorded calls with what is expected. The fixture resets the game's globals before each
// test, builds an empty map and puts one hero on it as player. The hooks lead back into the test:
// capture_pe records a function number with the current person and then runs any action stored
// under that number, so a lambda can change the world in mid-turn. next_key serves the scripted
// keys and counts them, which lets a test show that a turn read no key. Since all of this state is
// global, a test sets its keys, actions and options after SetUp and before the turn.
struct Call {
  int number;
  OBJECT *person;
};

std::vector<Call> calls;
std::vector<int> vrm_calls;
std::map<int, std::function<void()>> actions;
std::deque<int> keys;
int keys_read = 0;

// The call is recorded before its action runs, so the entry holds the person at the time of the
// call whatever the action changes. Looking up with find avoids adding an empty function to the
// map, which would throw when called.
void capture_pe(int number) {
  calls.push_back({number, person});
  auto action = actions.find(number);
  if (action != actions.end()) action->second();
}
void capture_vrm(int number) { vrm_calls.push_back(number); }

// A key that does nothing in the game once the test's keys are used up, so
// that a wait never hangs.
int next_key(void) {
  // The scancode sits above the low eight bits and the character in them. This return comes before
  // the count, so keys_read covers only keys taken from the queue.
  if (keys.empty()) return KEY_SPACE << 8 | ' ';
  int k = keys.front();
  keys.pop_front();
  keys_read++;
  return k;
}

int scan(int scancode, int character = 0) { return scancode << 8 | character; }

// The two function numbers must differ from each other and from those that tests give their own
// objects, because recorded calls are told apart by number. Coordinates on the map run from 0 to
// MAP_SIZE - 1.
constexpr int UPDATE_LIFE = 90, PLAYER_WALK = 1, MAP_SIZE = 16;

class Turn : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The text format is chosen before the library starts, so strings are read as one byte per
    // character from the beginning. SYSTEM_NONE then needs no display.
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    // The party tables outlive a suite, so they are allocated only if no earlier one did it.
    if (!party) party_alloc_tables();
  }
  static void TearDownTestSuite() { allegro_exit(); }

  // Owns what make() creates: TearDown frees the objects through this vector, not through the
  // lists or the map.
  std::vector<OBJECT *> objects;
  OBJECT *hero = nullptr;

  // The order matters: the list heads and the map must be ready before make() links the hero into
  // them, and the hooks are in place before game_prepare().
  void SetUp() override {
    calls.clear();
    vrm_calls.clear();
    actions.clear();
    keys.clear();
    keys_read = 0;
    MasterList = ActiveList = nullptr;
    // Wiping the slots before registering the two heads keeps registrations of earlier tests from
    // piling up.
    memset(LLcache_slots, 0, sizeof LLcache_slots);
    LLcache_register(&MasterList);
    LLcache_register(&ActiveList);
    // The world is static because curmap still points to it after SetUp returns. It is cleared
    // each time, as it would otherwise carry over the layer pointers that the last TearDown freed.
    static WORLD world;
    memset(&world, 0, sizeof world);
    curmap = &world;
    world.w = world.h = MAP_SIZE;
    world_alloc_layers(&world);
    view_w = view_h = 8;
    view_half_w = view_half_h = 4;
    minutes_per_hour = 60;
    hours_per_day = 24;
    days_per_month = 30;
    months_per_year = 12;
    days_per_week = 7;
    start_year = 0;
    game_minute = game_hour = game_day = game_month = game_year = 0;
    wait_turns = 0;
    debugvrm = debugvm = 0;
    // A number of -1 stands for a system function the game does not have. Only the life update
    // gets a real number here, so its calls show up in the record.
    sys_scheduler = sys_status = sys_follower = sys_all_dead = sys_loadproc = -1;
    sys_update_life = UPDATE_LIFE;
    pefunc_count = 0;
    rooftile_table = nullptr;
    rooftile_count = 0;
    player = person = syspocket = nullptr;
    hook_call_pe = capture_pe;
    hook_call_vrm = capture_vrm;
    game_read_key = next_key;
    game_prepare();
    for (int i = 0; i < MAX_PARTY; i++) {
      party[i] = nullptr;
      partyname[i][0] = '\0';
    }
    // With 64 lines the messages of several turns are still on the console when console_text()
    // reads it.
    CON_Create(0, 0, 80, 64);
    CON_Clear();

    hero = make("player", 5, 5, PLAYER_WALK);
    player = hero;
    // The hero is entered in slot 0 by hand, so the slot, the name and the IS_PARTY flag have to
    // be set together.
    party[0] = hero;
    strcpy(partyname[0], "Hero");
    hero->flags |= IS_PARTY;
  }

  void TearDown() override {
    CON_Destroy();
    hook_call_vrm = nullptr;
    hook_call_pe = nullptr;
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    player = nullptr;
    for (OBJECT *o : objects) {
      M_free(o->stats);
      // Only objects that a test gave a schedule have one to free.
      if (o->schedule) M_free(o->schedule);
      M_free(o);
    }
    M_free(curmap->tiles);
    M_free(curmap->objmap);
    M_free(curmap->roof);
    M_free(curmap->light);
    M_free(curmap->lightswitch);
    // The list nodes are allocations of their own, apart from the objects they point to, so both
    // lists are walked and freed here.
    for (ML_NODE *list : {MasterList, ActiveList})
      for (ML_NODE *n = list, *next; n; n = next) {
        // The link is read before the node is freed, since the loop needs it afterwards.
        next = n->next;
        M_free(n);
      }
    MasterList = ActiveList = nullptr;
    curmap = nullptr;
  }

  // A living object on the map; an activity of 0 or more puts it on
  // ActiveList.
  OBJECT *make(const char *name, int x, int y, int activity = -1) {
    OBJECT *o = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
    // The name is stored as a pointer without a copy, so it must outlive the object; the tests
    // pass string literals.
    o->name = const_cast<char *>(name);
    o->shortdesc = const_cast<char *>(name);
    o->flags = IS_ON;
    o->stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
    // Both values must be above 0 for an object that can lead the party: hp of 0 counts as dead,
    // and the test with intel of 0 ends without a player.
    o->stats->hp = o->stats->intel = 10;
    o->x = x;
    o->y = y;
    // Zero is a valid activity number, so having none must be written as -1.
    o->activity = -1;
    // The object becomes the head of its square's chain, so several objects can share a square, as
    // the party members at 6,6 do.
    OBJECT **square = &curmap->objmap[square_index(x, y)];
    o->next = *square;
    *square = o;
    ML_Add(&MasterList, o);
    if (activity >= 0) set_activity(o, activity, nullptr);
    objects.push_back(o);
    return o;
  }

  // The object joins the party with the healthy values from make() and gets the wanted ones
  // afterwards, so a member can be dead or senseless by the time the turn looks at it.
  OBJECT *member(const char *name, int hp, int intel = 10) {
    OBJECT *o = make(name, 6, 6);
    addtoparty(o);
    o->stats->hp = hp;
    o->stats->intel = intel;
    return o;
  }

  // Joins the lines from the top to the bottom one, console.last included. A message is found by a
  // plain search only while it fits on one line, because each line ends in a line feed here.
  std::string console_text() {
    std::string text;
    for (int i = 0; i <= console.last; i++) text += std::string(console.lines[i].text) + "\n";
    return text;
  }

  // Keeps the order of the calls, so a comparison checks the sequence as well as the numbers.
  std::vector<int> calls_for(OBJECT *o) {
    std::vector<int> numbers;
    for (const Call &c : calls)
      if (c.person == o) numbers.push_back(c.number);
    return numbers;
  }
};

// The cases fill this by position: four unit sizes, five clock values before the turn and five
// after it. Clock values count from 0, so day 29 is the last of a 30-day month.
struct ClockCase {
  const char *what;
  int per_hour, per_day, per_month, per_year;
  int minute, hour, day, month, year;  // before the turn
  int e_minute, e_hour, e_day, e_month, e_year;
};

TEST_F(Turn, EachTurnAdvancesTheClockOneMinuteWithItsCarries) {
  // The largest start minute shows the unsigned carry: 2147483647 + 1 is 2147483648 minutes, or
  // 35791394 hours and 8 minutes. That makes 1491308 days and 2 hours, then 49710 months and 8
  // days, then 4142 years and 6 months. With sizes of 0 the one new minute is carried through
  // every unit and ends as year 1.
  const ClockCase cases[] = {
      {"within the hour", 60, 24, 30, 12, 10, 8, 3, 4, 1, 11, 8, 3, 4, 1},
      {"into the next hour", 60, 24, 30, 12, 59, 8, 3, 4, 1, 0, 9, 3, 4, 1},
      {"into the next day", 60, 24, 30, 12, 59, 23, 3, 4, 1, 0, 0, 4, 4, 1},
      {"month and year together", 60, 24, 30, 12, 59, 23, 29, 11, 1, 0, 0, 0, 0, 2},
      {"a short hour", 10, 24, 30, 12, 9, 1, 0, 0, 0, 0, 2, 0, 0, 0},
      {"calendar options of 0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      // Start options at the ends of the int range count as unsigned.
      {"the largest start minute", 60, 24, 30, 12, INT_MAX, 0, 0, 0, 0, 8, 2, 8, 6, 4142},
      {"the smallest start day", 60, 24, 30, 12, 0, 0, INT_MIN, 0, 0, 1, 0, 8, 4, 5965232},
      {"the largest start month", 60, 24, 30, 12, 0, 0, 0, INT_MAX, 0, 1, 0, 0, 7, 178956970},
  };
  for (const ClockCase &c : cases) {
    SCOPED_TRACE(c.what);
    minutes_per_hour = c.per_hour;
    hours_per_day = c.per_day;
    days_per_month = c.per_month;
    months_per_year = c.per_year;
    game_minute = c.minute;
    game_hour = c.hour;
    game_day = c.day;
    game_month = c.month;
    game_year = c.year;
    ASSERT_EQ(game_turn(), 1);
    EXPECT_EQ(game_minute, c.e_minute);
    EXPECT_EQ(game_hour, c.e_hour);
    EXPECT_EQ(game_day, c.e_day);
    EXPECT_EQ(game_month, c.e_month);
    EXPECT_EQ(game_year, c.e_year);
  }
}

TEST_F(Turn, DaysPassedAndTheWeekdayFollowTheCalendar) {
  start_year = 1;
  game_year = 2;
  game_month = 3;
  game_day = 4;
  game_minute = 0;
  NormaliseClock();
  // One year and three months are 15 months, so the count is 15 * 30 + 4 = 454 days, and 454 % 7
  // gives weekday 6.
  EXPECT_EQ(days_passed, (1 * 12 + 3) * 30 + 4);
  EXPECT_EQ(day_of_week, ((1 * 12 + 3) * 30 + 4) % 7);
  // A week of no days must give weekday 0 and not divide by zero.
  days_per_week = 0;
  NormaliseClock();
  EXPECT_EQ(day_of_week, 0);

  // A day count past the int range wraps.
  days_per_week = 7;
  start_year = INT_MIN;
  game_year = INT_MAX;
  game_month = 11;
  game_day = 29;
  NormaliseClock();
  // The full count is 360 * 2^32 - 1, computed in 64 bits. Its low 32 bits are all set, so
  // days_passed reads as -1 while the weekday comes from the unsigned value: 4294967295 % 7 = 3.
  long long wide = ((static_cast<long long>(INT_MAX) - INT_MIN) * 12 + 11) * 30 + 29;
  EXPECT_EQ(static_cast<uint32_t>(days_passed), static_cast<uint32_t>(wide));
  EXPECT_EQ(day_of_week, static_cast<int>(static_cast<uint32_t>(wide) % 7));
  start_year = 0;
}

TEST_F(Turn, EveryActiveObjectActsOnceAfterThePlayer) {
  OBJECT *a = make("a", 1, 1, 10);
  OBJECT *b = make("b", 2, 1, 11);
  OBJECT *c = make("c", 3, 1, 12);
  OBJECT *beast = make("beast", 4, 1, 13);
  // This flag earns an object the life update before its own activity. The hero gets the update
  // without it.
  beast->stats->npcflags |= IS_BIOLOGICAL;
  OBJECT *off = make("off", 5, 1, 14);
  // The object stays on ActiveList but is switched off, which alone must keep it from acting.
  off->flags &= ~IS_ON;
  // a's script takes b out of play: the walk starts again from the head.
  actions[10] = [b] {
    ML_Del(&ActiveList, b);
    b->flags &= ~IS_ON;
  };
  // The turn is expected to copy hp into oldhp, so hp gets a value other than the 10 from make().
  a->stats->hp = 7;
  game_turn();
  // Each list is compared whole, so a second call for an object, caused by the restarted walk,
  // would fail here.
  EXPECT_EQ(calls_for(hero), (std::vector<int>{UPDATE_LIFE, PLAYER_WALK}));
  EXPECT_EQ(calls_for(a), std::vector<int>{10});
  EXPECT_TRUE(calls_for(b).empty());
  EXPECT_EQ(calls_for(c), std::vector<int>{12});
  EXPECT_EQ(calls_for(beast), (std::vector<int>{UPDATE_LIFE, 13}));
  EXPECT_TRUE(calls_for(off).empty());
  EXPECT_EQ(a->stats->oldhp, 7);
  EXPECT_EQ(calls.front().person, hero);
}

TEST_F(Turn, APlayerWithoutActivityIsReportedEveryTurnAndTheOthersStillAct) {
  // The hero stays on ActiveList from SetUp; only the activity number is taken away.
  hero->activity = -1;
  OBJECT *a = make("a", 1, 1, 10);
  game_turn();
  game_turn();
  std::string text = console_text();
  size_t first = text.find("Player doesn't know what to do");
  ASSERT_NE(first, std::string::npos);
  // Searching from one past the first match finds the second turn's report.
  EXPECT_NE(text.find("Player doesn't know what to do", first + 1), std::string::npos);
  EXPECT_EQ(calls_for(a), (std::vector<int>{10, 10}));
}

TEST_F(Turn, TheSystemFunctionsRunEveryTurnWhenTheGameHasThem) {
  sys_scheduler = 70;
  sys_status = 71;
  game_turn();
  // The size is asserted first because the next lines index into calls. The scheduler comes first
  // and the status function second, ahead of the hero's own calls.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].number, 70);
  EXPECT_EQ(calls[1].number, 71);
  // A game without them: nothing is called for them.
  calls.clear();
  sys_scheduler = sys_status = sys_update_life = -1;
  game_turn();
  EXPECT_EQ(calls_for(hero), std::vector<int>{PLAYER_WALK});
}

TEST_F(Turn, AScheduleEntryStartsItsActivityWhenTheClockReachesIt) {
  OBJECT *guard = make("guard", 8, 8);
  OBJECT *follower = make("follower", 9, 8);
  for (OBJECT *o : {guard, follower}) {
    o->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
    // An hour of 0xFF marks a free entry. All are marked before one is filled, as an hour of 0
    // would mean midnight.
    for (int i = 0; i < OB_SCHEDULES; i++) o->schedule[i].hour = 0xFF;
    o->schedule[3] = SCHEDULE{0, 8, 30, "patrol", 40, nullptr, ""};
  }
  follower->flags |= IS_PARTY;
  game_hour = 8;
  // The first turn moves the clock to 8:29 and must start nothing; the second reaches 8:30, the
  // time of the entry.
  game_minute = 28;
  game_turn();
  EXPECT_EQ(guard->activity, -1);
  game_turn();
  EXPECT_EQ(guard->activity, 40);
  EXPECT_TRUE(ML_Check(&ActiveList, guard));
  EXPECT_EQ(follower->activity, -1);
  // It first acts in the turn after.
  EXPECT_TRUE(calls_for(guard).empty());
  game_turn();
  EXPECT_EQ(calls_for(guard), std::vector<int>{40});
}

struct Entry {
  unsigned char hour, minute;
  int function;
};
struct ResumeCase {
  const char *what;
  std::vector<Entry> entries;
  int hour, minute;
  int expected;  // -1: none
};

// Entries of the current hour that lie before now win over earlier hours. At 8:45, entries at 7:00
// and 8:50 give the 7:00 one, as 8:50 is still to come. Among earlier hours the minutes do not
// count: at 9:00, 8:30 listed before 8:10 gives 8:30.
TEST_F(Turn, ResumeScheduleFindsTheEntryInForce) {
  const ResumeCase cases[] = {
      {"the latest earlier hour", {{7, 0, 1}, {8, 30, 2}}, 9, 0, 2},
      {"this hour before now wins", {{7, 0, 1}, {8, 10, 2}}, 8, 45, 2},
      {"this hour but later", {{7, 0, 1}, {8, 50, 2}}, 8, 45, 1},
      {"first of equal hours", {{8, 30, 1}, {8, 10, 2}}, 9, 0, 1},
      {"last of this hour's", {{8, 10, 1}, {8, 20, 2}}, 8, 45, 2},
      {"nothing yet", {{7, 0, 1}}, 6, 0, -1},
      {"free entries never count", {{0xFF, 0, 1}}, 23, 59, -1},
  };
  for (const ResumeCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case starts with activity -1, so no result is left over from the case
    // before.
    OBJECT *o = make("npc", 10, 10);
    o->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
    for (int i = 0; i < OB_SCHEDULES; i++) o->schedule[i].hour = 0xFF;
    for (size_t i = 0; i < c.entries.size(); i++) {
      o->schedule[i].hour = c.entries[i].hour;
      o->schedule[i].minute = c.entries[i].minute;
      o->schedule[i].func_number = c.entries[i].function;
    }
    game_hour = c.hour;
    game_minute = c.minute;
    ResumeSchedule(o);
    EXPECT_EQ(o->activity, c.expected);
  }
}

TEST_F(Turn, ResumeScheduleLeavesPartyMembersAndTheDeadAlone) {
  OBJECT *o = make("npc", 10, 10);
  o->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
  o->schedule[0] = SCHEDULE{0, 1, 0, "f", 3, nullptr, ""};
  for (int i = 1; i < OB_SCHEDULES; i++) o->schedule[i].hour = 0xFF;
  game_hour = 5;
  o->flags |= IS_PARTY;
  ResumeSchedule(o);
  EXPECT_EQ(o->activity, -1);
  o->flags &= ~IS_PARTY;
  o->stats->hp = 0;
  ResumeSchedule(o);
  EXPECT_EQ(o->activity, -1);
  // The last call shows that the entry itself is usable, so the two refusals above came from the
  // party flag and from the hp.
  o->stats->hp = 1;
  ResumeSchedule(o);
  EXPECT_EQ(o->activity, 3);
}

TEST_F(Turn, DeadMembersAreReportedAndRemovedInEverySlot) {
  // Two dead members in neighbouring slots: when the first is removed and the others move up, the
  // second must not be skipped. Three then ends in slot 1.
  OBJECT *one = member("One", 0);
  OBJECT *two = member("Two", -3);
  OBJECT *three = member("Three", 5);
  game_turn();
  EXPECT_EQ(party[0], hero);
  EXPECT_EQ(party[1], three);
  EXPECT_EQ(party[2], nullptr);
  std::string text = console_text();
  EXPECT_NE(text.find("One is dead!"), std::string::npos);
  EXPECT_NE(text.find("Two is dead!"), std::string::npos);
  EXPECT_EQ(one->activity, -1);
  EXPECT_EQ(two->activity, -1);
  EXPECT_TRUE(vrm_calls.empty());

  // The last slot is checked like any other.
  for (int i = 2; i < MAX_PARTY; i++) {
    party[i] = three;
    snprintf(partyname[i], PARTY_NAME_SIZE, "filler");
  }
  OBJECT *last = make("Last", 7, 7);
  last->stats->hp = 0;
  party[MAX_PARTY - 1] = last;
  strcpy(partyname[MAX_PARTY - 1], "Last");
  game_turn();
  EXPECT_NE(console_text().find("Last is dead!"), std::string::npos);
  EXPECT_EQ(party[MAX_PARTY - 1], nullptr);
}

TEST_F(Turn, WithNobodyLeftAllDeadRunsAndLaterTurnsGoOnWithoutAPlayer) {
  sys_all_dead = 5;
  // Both members are alive, but with intel of 0 neither can lead, which is enough for the all-dead
  // VRM to run.
  hero->stats->hp = 4;
  hero->stats->intel = 0;
  member("Sleeper", 3, 0);
  game_turn();
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(vrm_calls, std::vector<int>{5});
  OBJECT *a = make("a", 1, 1, 10);
  calls.clear();
  EXPECT_EQ(game_turn(), 1);
  EXPECT_EQ(calls_for(a), std::vector<int>{10});
  // The VRM runs again in each further turn without a player, hence the second 5.
  EXPECT_EQ(vrm_calls, (std::vector<int>{5, 5}));
}

TEST_F(Turn, TheDeadPlayerHandsOverToALivingMember) {
  hero->stats->hp = 0;
  OBJECT *heir = member("Heir", 9);
  game_turn();
  EXPECT_EQ(player, heir);
  EXPECT_EQ(party[0], heir);
  EXPECT_TRUE(vrm_calls.empty());
}

TEST_F(Turn, EscapeQuitsOnlyWhenConfirmed) {
  // Each turn uses two keys, ESC and the answer. Refusing returns 1 and the game goes on;
  // confirming returns 0.
  keys = {scan(KEY_ESC), scan(KEY_N, 'n'), scan(KEY_ESC), scan(KEY_Y, 'y')};
  EXPECT_EQ(game_turn(), 1);
  EXPECT_NE(console_text().find("Quit game- Are you sure?  No."), std::string::npos);
  EXPECT_EQ(game_turn(), 0);
  EXPECT_NE(console_text().find("Quit game- Are you sure?  Yes."), std::string::npos);
}

TEST_F(Turn, ATimedWaitPassesTurnsWithoutKeys) {
  // The backspaces empty the number the prompt starts with, so that the typed 5 stands alone.
  keys = {scan(KEY_W, 'w'), scan(KEY_BACKSPACE), scan(KEY_BACKSPACE), scan(KEY_5, '5'), scan(KEY_ENTER)};
  game_turn();
  EXPECT_NE(console_text().find("Wait how many minutes?"), std::string::npos);
  EXPECT_EQ(wait_turns, 5);
  EXPECT_EQ(keys_read, 5);
  int minute = game_minute;
  // This key waits in the queue through all five turns. The count stays at 5 until the wait is
  // over, and the turn at the end of the test takes it as the sixth.
  keys = {scan(KEY_F2)};
  for (int i = 0; i < 5; i++) game_turn();
  EXPECT_EQ(keys_read, 5);
  EXPECT_EQ(game_minute, minute + 5);
  EXPECT_EQ(wait_turns, 0);
  // A question during a wait is answered no without a key.
  wait_turns = 2;
  EXPECT_EQ(ConfirmYN("Save game"), 0);
  EXPECT_EQ(keys_read, 5);
  wait_turns = 0;
  game_turn();
  EXPECT_EQ(keys_read, 6);
}

TEST_F(Turn, EscapeAtTheWaitPromptStartsNoWait) {
  keys = {scan(KEY_W, 'w'), scan(KEY_ESC)};
  game_turn();
  EXPECT_EQ(wait_turns, 0);
  keys = {scan(KEY_SPACE, ' ')};
  game_turn();
  // Two keys went to the prompt; the third shows that the next turn asks for a key again and does
  // not wait.
  EXPECT_EQ(keys_read, 3);
}

TEST_F(Turn, InputNumberTakesDigitsOnly) {
  // The letter is ignored and DEL removes the 7 that was offered, leaving 12. Enter returns 1 and
  // ESC returns 0; the number itself is in input_buffer.
  keys = {scan(KEY_A, 'a'), scan(KEY_DEL), scan(KEY_1, '1'), scan(KEY_2, '2'), scan(KEY_ENTER)};
  EXPECT_EQ(InputNumber(7), 1);
  EXPECT_STREQ(input_buffer, "12");
  keys = {scan(KEY_3, '3'), scan(KEY_ESC)};
  EXPECT_EQ(InputNumber(0), 0);
}

TEST_F(Turn, TheDebugKeySwitchesVmDebugging) {
  // The same key comes twice because each press flips the flag, which SetUp left at 0.
  keys = {scan(KEY_F2 + 128), scan(KEY_F2 + 128)};
  game_turn();
  EXPECT_EQ(debugvm, 1);
  EXPECT_NE(console_text().find("VM Debugging now ON"), std::string::npos);
  game_turn();
  EXPECT_EQ(debugvm, 0);
  EXPECT_NE(console_text().find("VM Debugging now OFF"), std::string::npos);
}

TEST_F(Turn, ARoofHidesWhileThePlayerStandsUnderIt) {
  // Static, because rooftile_table still points here after the test, until the next SetUp clears
  // it.
  static ROOFTILE roofs[3];
  roofs[1].image = reinterpret_cast<RLE_SPRITE *>(&roofs[2]);  // any picture
  rooftile_table = roofs;
  rooftile_count = 3;
  struct {
    unsigned char roof;
    // Only roof 1 has a picture and hides. 0 is no roof, 2 has no picture, and 7 lies beyond the
    // three tiles of the table.
    int shown;
  } const cases[] = {{0, 1}, {1, 0}, {2, 1}, {7, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.roof));
    curmap->roof[square_index(hero->x, hero->y)] = c.roof;
    game_turn();
    EXPECT_EQ(show_roof, c.shown);
  }
}

TEST_F(Turn, TheViewFollowsThePlayer) {
  // The hero moves during the player's own call, so the view must be placed after it. The origin
  // becomes 8,7, and the 8 by 8 view still fits on the map, so its edge plays no part.
  actions[PLAYER_WALK] = [this] { hero->x = 12; hero->y = 11; };
  game_turn();
  EXPECT_EQ(mapx, 12 - view_half_w);
  EXPECT_EQ(mapy, 11 - view_half_h);
}

}  // namespace
