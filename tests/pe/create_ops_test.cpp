// The statements that need the resource tables (creating, changing and
// replacing objects by template, sequences, weights, template flags, VRM
// names) and the statements that go through the game's hooks, run in the
// test host on a small map with tables as the resource compiler leaves them.
// `me` is a guard called Bob on square 2,2 with 7 of its 20 hit points, `current`
// a box on square 3,3 holding a key and a stack of 12 coins; a wall stands on 6,6.
// Each case is one function body with what it prints and the reports it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/party.h"
#include "kernel/rescomp.h"
#include "pe/pe_vm/pe_ops.h"
#include "tests/kernel/pocket_world.h"
#include "tests/pe/pe_host.h"

namespace {

// One script body and what it must leave behind. The printed text has to match exactly, while log
// and kernel need only occur somewhere in their reports. A null in either is a check too: that
// kind of report must then be absent.
struct Case {
  const char *name;
  const char *body;
  const char *printed;
  const char *log;     // a line the bug log must hold, or null for no VM report
  const char *kernel;  // a report the world model must make, or null for none
};

// Compiled in front of each body. Since visit adds one to n, printing n tells how often a script
// was called. The order of the functions matters: lead is number 1 and follow number 2, and the
// activity cases print those numbers.
const char *const GLOBALS =
    "integer n\n"
    "integer m\n"
    "object nobody\n"
    "object holder\n"
    "object other\n"
    "string s\n"
    "function visit\n"
    "  add n + 1\n"
    "end\n"
    "function lead\n"
    "end\n"
    "function follow\n"
    "end\n";

// The few fields in which the templates differ; start expands each entry into a full OBJECT. The
// sequence is an index into sequence_records, and contains names one item a new object is filled
// with, or is null.
struct Template {
  const char *name;
  uint32_t flags;
  int sequence, hp, weight, bulk;
  uint32_t npcflags;
  const char *contains;
};

// In resource file order: the numbers are the indexes.
const Template TEMPLATES[] = {
    {"box", IS_CONTAINER, 0, 0, 2, 10, 0, nullptr},
    {"key", 0, 0, 0, 1, 2, 0, nullptr},
    {"coin", IS_QUANTITY, 0, 0, 3, 1, 0, nullptr},
    {"guard", IS_PERSON, 0, 20, 60, 50, IS_FEMALE, "key"},
    {"statue", IS_SOLID, 2, 99, 500, 80, 0, nullptr},
};

// Found by index: 1 gives DOORS, 2 gives LIGHTS, and 3 is the first number past the end.
const char *const VRM_NAMES[] = {"", "DOORS", "LIGHTS"};

// A case goes through start, prepare, check and stop. Start and stop are kept apart from SetUp and
// TearDown so that a test with many cases can rebuild the whole world between two of them and no
// case sees what another changed.
class PeTemplateOps : public PocketWorld {
 protected:
  std::unique_ptr<PeHost> host;
  // The global table pointers are aimed at these members, so the records have to stay in place
  // until stop has set the pointers back to null.
  SPRITE sprite_records[2]{};
  SPRITE *still_frames[1]{}, *spin_frames[2]{}, *wide_frames[1]{};
  SEQUENCE sequence_records[4]{};
  // character_table points at this vector's storage; adding elements after start could move them
  // and leave that pointer dangling.
  std::vector<OBJECT> characters;
  VRMFUNC vrm_records[3]{};
  // Set by prepare, and valid until stop takes the world down.
  OBJECT *guard = nullptr, *box = nullptr;

  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  void start() {
    // The base world comes up before the host and goes down after it, so the host lives wholly
    // within the world's lifetime.
    PocketWorld::SetUp();
    host = std::make_unique<PeHost>();
    // The party is a global array that outlives the fixture. Members added by one case would
    // otherwise still be listed, as pointers to objects of a world that is gone, in the next.
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    set_tile(6, 6, pocketworld::WALL);

    sprite_records[0] = SPRITE{const_cast<char *>("small"), nullptr, nullptr, 0, 32, 32, 32 * 32};
    // Twice as wide as the other sprite. Cases that switch to it expect a w of 64, and the statue,
    // which uses it through sequence 2, gets an mw of 2 and blocks two squares.
    sprite_records[1] = SPRITE{const_cast<char *>("long"), nullptr, nullptr, 0, 64, 32, 64 * 32};
    still_frames[0] = &sprite_records[0];
    // Both frames share one picture, because the cases look at the number of frames (slen is 2)
    // and the loop flag, not at what is drawn.
    spin_frames[0] = spin_frames[1] = &sprite_records[0];
    wide_frames[0] = &sprite_records[1];
    sequence_records[0] = SEQUENCE{const_cast<char *>("still"), still_frames, 1, 0, 0, 0, 0, nullptr, nullptr};
    sequence_records[1] = SEQUENCE{const_cast<char *>("spin"), spin_frames, 2, SEQ_LOOP, 0, 0, 0, nullptr, nullptr};
    sequence_records[2] = SEQUENCE{const_cast<char *>("wide"), wide_frames, 1, 0, 0, 0, 0, nullptr, nullptr};
    // Named like the box template on purpose of the lookup: a script that passes current.name to
    // set_sequence then finds a sequence, and its width of 64 shows that it was applied.
    sequence_records[3] = SEQUENCE{const_cast<char *>("box"), wide_frames, 1, 0, 0, 0, 0, nullptr, nullptr};
    sprite_table = sprite_records;
    sprite_count = 2;
    sequence_table = sequence_records;
    sequence_count = 4;

    // Assigning fresh objects clears whatever the previous case left in the records.
    characters.assign(std::size(TEMPLATES), OBJECT{});
    for (size_t i = 0; i < std::size(TEMPLATES); i++) {
      const Template &t = TEMPLATES[i];
      OBJECT &c = characters[i];
      c.name = const_cast<char *>(t.name);
      // Every template is switched on, which is what lets reset_flag turn IS_ON back on for an
      // object that had it cleared.
      c.flags = t.flags | IS_ON;
      // The personal name, both statistics blocks and the function block are separate allocations
      // that stop frees. The name and the descriptions point at string literals and must not be
      // freed.
      c.personalname = static_cast<char *>(M_get(OB_NAME_SIZE, 1));
      strcpy(c.personalname, "-");
      c.stats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
      c.maxstats = static_cast<STATS *>(M_get(1, sizeof(STATS)));
      c.stats->hp = c.maxstats->hp = t.hp;
      c.stats->weight = t.weight;
      c.stats->bulk = t.bulk;
      c.stats->npcflags = t.npcflags;
      c.funcs = static_cast<FUNCS *>(M_get(1, sizeof(FUNCS)));
      OB_FixFuncs(&c);
      FUNCS *f = c.funcs;
      // Here -1 stands for no function. A zero would not do, because 0 is a valid function number.
      f->ucache = f->tcache = f->kcache = f->lcache = f->scache = f->hcache = f->icache = f->wcache = -1;
      if (t.contains) {
        strcpy(f->contains[0], t.contains);
        f->ncontains = 1;
      }
      c.desc = c.shortdesc = const_cast<char *>(t.name);
      c.activity = -1;
      // Every direction gets the same sequence, so turning an object does not alter its size or
      // frames.
      for (int16_t &d : c.dirseq) d = static_cast<int16_t>(t.sequence);
    }
    character_table = characters.data();
    character_count = static_cast<int>(characters.size());

    for (size_t i = 0; i < std::size(VRM_NAMES); i++) vrm_records[i].name = const_cast<char *>(VRM_NAMES[i]);
    vrm_table = vrm_records;
    vrm_count = static_cast<int>(std::size(VRM_NAMES));

    // Init functions and the other event scripts really run.
    pocketworld::on_call = [](int number) { CallVMbyNumber(number); };
  }

  // Undoes start and prepare. It runs between cases as well as at the end of a test, so any global
  // that a case may have changed has to be put back here.
  void stop() {
    for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;
    // The cases without hooks rely on these being null, as hooks set for an earlier case would
    // otherwise still be called.
    hook_pe_pathfinder = nullptr;
    hook_pe_redraw_map = nullptr;
    hook_pe_resume_all_schedules = nullptr;
    hook_pe_show_object = nullptr;
    current_object = nullptr;
    // The lookups were built from the tables, so they are released while the tables still exist.
    free_lookups();
    for (OBJECT &c : characters) {
      M_free(c.personalname);
      M_free(c.stats);
      M_free(c.maxstats);
      M_free(c.funcs);
    }
    characters.clear();
    character_table = nullptr;
    character_count = 0;
    sequence_table = nullptr;
    sequence_count = 0;
    sprite_table = nullptr;
    sprite_count = 0;
    vrm_table = nullptr;
    vrm_count = 0;
    host.reset();
    PocketWorld::TearDown();
  }

  // Compiles the case, indexes the tables the way the resource compiler
  // does once the scripts are known, and lays out the world.
  void prepare(const std::string &body) {
    // The body becomes function f, and the newline before end is supplied here, so a body needs
    // none of its own.
    host->compile(std::string(GLOBALS) + "function f\n" + body + "\nend\n");
    Init_Lookups();
    // Entry 3 is the guard template. Its init function can be set only after the compile, when
    // visit has a number; from then on creating a guard by script adds one to n.
    characters[3].funcs->icache = host->number("visit");
    guard = on_square("guard", 2, 2);
    // No template or sequence is called Bob, so the cases use me.personalname whenever they need a
    // name that cannot be found.
    strcpy(guard->personalname, "Bob");
    // Differs from the template's 20, so a case can tell hit points kept from the object (7) from
    // those taken from a template.
    guard->stats->hp = 7;
    // These values exist in this one guard and not in its template, so finding them after a change
    // proves that they were carried over. The 5 is a mark to compare, not a script to run.
    strcpy(guard->funcs->talk_name, "bob");
    guard->funcs->tcache = 5;
    strcpy(guard->funcs->resurrect_name, "rise");
    // Makes visit the hurt script too, so n counts how often check_hurt calls it.
    guard->funcs->hcache = host->number("visit");
    box = on_square("box", 3, 3);
    // The coins go in last and come first in the pocket, so current.pocket is the stack of coins
    // and the key follows it.
    inside("key", box);
    stack("coin", 12, box);
    person = guard;
    current_object = box;
  }

  void check(const Case &c) {
    // The script has to run before the two logs are read, because running it is what produces the
    // reports.
    EXPECT_EQ(host->run("f"), c.printed) << c.name;
    std::string log = host->log();
    if (c.log)
      EXPECT_NE(log.find(std::string("BUG: ") + c.log), std::string::npos) << c.name << "\n" << log;
    else
      EXPECT_EQ(log.find("BUG: "), std::string::npos) << c.name << "\n" << log;
    // The world model collects its reports in a list of its own, apart from the VM's log. Joining
    // them lets one search cover them all, and an empty result means none were made.
    std::string reports;
    for (const std::string &b : objworld::bugs) reports += b;
    if (c.kernel)
      EXPECT_NE(reports.find(c.kernel), std::string::npos) << c.name << "\n" << reports;
    else
      EXPECT_EQ(reports, "") << c.name;
  }

  // SetUp has already started the world for the first case and TearDown stops the one for the
  // last, so stop and start run only between cases. That keeps them paired, which the allocations
  // made in start depend on.
  void run_cases(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
      if (i > 0) {
        stop();
        start();
      }
      prepare(cases[i].body);
      check(cases[i]);
    }
  }
};

// Change keeps the object's own hit points, personal name and party membership: the guard turned
// statue prints 7 of 99. Replace takes the template's values and drops the party flag, giving 99
// hit points. With both, a name that cannot be found is reported and the object stays a guard.
TEST_F(PeTemplateOps, CreateChangeReplace) {
  // Results are printed without separators: in "154 out" ok is 1, x is 5 and y is 4. Cases that
  // expect a refusal set ok to 7 first, so a printed 0 must have been written by the move. In "01"
  // the statue on 2,2 also covers 3,2, which refuses the box, while 4,2 is free.
  const Case cases[] = {
      {"create leaves the new object in syspocket, facing down",
       "create holder = \"box\"\nif syspocket.pocket == holder\n print \"sys \"\nendif\nlet n = holder.curdir\n"
       "print n\nprint holder.name",
       "sys 1box", nullptr, nullptr},
      {"create by a name from a member", "create holder = current.name\nprint holder.name", "box", nullptr, nullptr},
      {"create into a container",
       "create holder = \"key\"\ntransfer_to_pocket holder into current\ncount n = \"key\" in current\nprint n\n"
       "find_container other = holder\nif other == current\n print \" held\"\nendif",
       "2 held", nullptr, nullptr},
      {"create then move onto a square",
       "create holder = \"box\"\nmove_object holder to 5 4\nprint ok\nlet n = holder.x\nprint n\nlet n = holder.y\n"
       "print n\nif_not_in_pocket holder\n print \" out\"\nendif",
       "154 out", nullptr, nullptr},
      {"create then a move into a wall is refused",
       "create holder = \"box\"\nlet ok = 7\nmove_object holder to 6 6\nprint ok\nif syspocket.pocket == holder\n"
       " print \" kept\"\nendif",
       "0 kept", nullptr, nullptr},
      {"create fills the template's contents and runs its init function once",
       "create holder = \"guard\"\ncount m = \"key\" in holder\nprint m\nprint n", "11", nullptr, nullptr},
      {"change keeps hit points, personal name and the party",
       "add_member me\nchange me = \"statue\"\nprint me.name\nlet n = me.stats.hp\nprint n\nlet n = me.maxstats.hp\n"
       "print n\nprint me.personalname\nif_flag me IS_PARTY\n print \" party\"\nendif\nif_flag me IS_SOLID\n"
       " print \" solid\"\nendif\nif_not_flag me IS_PERSON\n print \" thing\"\nendif",
       "statue799Bob party solid thing", nullptr, nullptr},
      {"change by a number in a variable", "let n = 4\nchange me = n\nprint me.name", "statue", nullptr, nullptr},
      {"change by a name from a member", "change me = current.name\nprint me.name\nlet n = me.stats.hp\nprint n", "box7",
       nullptr, nullptr},
      {"change does not run the init function", "change current = \"guard\"\nprint n\nprint current.name", "0guard",
       nullptr, nullptr},
      {"change by an unknown name from a member", "change me = me.personalname\nprint me.name", "guard",
       "Change obj Bob : Could not find character 'Bob'\n", nullptr},
      {"replace gives the template's statistics and flags",
       "add_member me\nreplace me = \"statue\"\nprint me.name\nlet n = me.stats.hp\nprint n\nlet n = me.mw\nprint n\n"
       "if_not_flag me IS_PARTY\n print \" alone\"\nendif\nif_flag me IS_SOLID\n print \" solid\"\nendif",
       "statue992 alone solid", nullptr, nullptr},
      {"replace makes the new size solid at once",
       "replace me = \"statue\"\nlet ok = 7\nmove_object current to 3 2\nprint ok\nmove_object current to 4 2\nprint ok",
       "01", nullptr, nullptr},
      {"replace by a number in a variable", "let n = 1\nreplace current = n\nprint current.name", "key", nullptr,
       nullptr},
      {"replace by a name from a member", "replace me = current.name\nprint me.name\nlet n = me.stats.hp\nprint n",
       "box0", nullptr, nullptr},
      {"replace by an unknown name from a member", "replace me = me.personalname\nprint me.name", "guard",
       "Replace obj Bob : Could not find character 'Bob'\n", nullptr},
  };
  run_cases(cases, std::size(cases));
}

TEST_F(PeTemplateOps, ChangeKeepsConversationAndResurrection) {
  prepare("change me = \"statue\"");
  check({"change", "", "", nullptr, nullptr});
  // The pointer taken before the script ran is still good here, since change alters the object in
  // place.
  EXPECT_STREQ(guard->name, "statue");
  EXPECT_STREQ(guard->funcs->talk_name, "bob");
  EXPECT_EQ(guard->funcs->tcache, 5);
  EXPECT_STREQ(guard->funcs->resurrect_name, "rise");
}

TEST_F(PeTemplateOps, ReplaceTakesEveryFieldWhileLoadingAGame) {
  prepare("replace me = \"statue\"");
  // Set after prepare, so that the world is laid out under normal conditions and the flag affects
  // nothing but the replace.
  loading_savegame = 1;
  check({"replace", "", "", nullptr, nullptr});
  // The statement must leave the flag as it found it.
  EXPECT_EQ(loading_savegame, 1);
  EXPECT_TRUE(guard->flags & IS_SOLID);
  EXPECT_FALSE(guard->flags & IS_PERSON);
  // The guard's template has IS_FEMALE and the statue's has no NPC flags, so zero shows that this
  // field was taken over as well.
  EXPECT_EQ(guard->stats->npcflags, 0u);
  // A global that stop does not reset, so it has to be cleared here or later tests would run as if
  // a game were loading.
  loading_savegame = 0;
}

// The box weighs 2, the key 1 and the whole stack of coins 3, making 6; a stack counts once, not
// per coin. Switching off current.pocket, the coins, leaves 3. Bulk adds up the same way: 10 + 2 +
// 1 = 13.
TEST_F(PeTemplateOps, SequencesWeightsAndPockets) {
  // In "780" the first member's x is 7, the second's y is 8, and no guard is left in the box. In
  // "leader 12" the new leader has activity 1, lead, and the other member has 2, follow.
  const Case cases[] = {
      {"set_sequence by a literal name", "set_sequence me \"spin\"\nlet n = me.slen\nprint n", "2", nullptr, nullptr},
      {"set_sequence by a number in a variable", "let m = 2\nset_sequence me m\nlet n = me.w\nprint n", "64", nullptr,
       nullptr},
      {"set_sequence by a name in a string variable",
       "let s = current.name\nset_sequence me s\nlet n = me.w\nprint n", "64", nullptr, nullptr},
      {"set_sequence by an unknown name", "set_sequence me me.personalname\nlet n = me.w\nprint n", "32", nullptr,
       "Could not find sequence Bob in SECTION:SEQUENCES\n"},
      {"get_weight of a container and what it holds", "get_weight n = current\nprint n", "6", nullptr, nullptr},
      {"get_weight leaves out switched-off items",
       "let holder = current.pocket\nset_flag holder IS_ON = 0\nget_weight n = current\nprint n", "3", nullptr, nullptr},
      {"get_bulk of a container and what it holds", "get_bulk n = current\nprint n", "13", nullptr, nullptr},
      {"move_from_pocket onto a free square",
       "let holder = current.pocket\nmove_from_pocket holder from current to 5 4\nif_not_in_pocket holder\n"
       " print \"out\"\nendif\nlet n = holder.x\nprint n\nlet n = holder.y\nprint n",
       "out54", nullptr, nullptr},
      {"move_from_pocket into a wall is refused",
       "let holder = current.pocket\nmove_from_pocket holder from current to 6 6\nif_in_pocket holder\n"
       " print \"kept\"\nendif",
       "kept", nullptr, nullptr},
      {"spill at a square",
       "let holder = current.pocket\nlet m = 4\nspill current 5 m\nlet n = holder.x\nprint n\nlet n = holder.y\n"
       "print n\nif_not_exists current.pocket\n print \" empty\"\nendif",
       "54 empty", nullptr, nullptr},
      {"move_party_from puts every member on the square",
       "create holder = \"guard\"\nadd_member me\nadd_member holder\nmove_party_to current\n"
       "move_party_from current to 7 8\nlet n = me.x\nprint n\nlet n = holder.y\nprint n\ncount n = \"guard\" in current\n"
       "print n",
       "780", nullptr, nullptr},
      {"set_leader makes the player and gives the others the second activity",
       "create holder = \"guard\"\nadd_member me\nadd_member holder\nset_leader holder lead follow\n"
       "if player == holder\n print \"leader \"\nendif\nlet n = holder.activity\nprint n\nlet n = me.activity\nprint n",
       "leader 12", nullptr, nullptr},
  };
  run_cases(cases, std::size(cases));
}

// reset_flag gives a flag the value it has in the object's template, whichever way that goes. Each
// case first sets the flag to the opposite value, so the printed result shows that the statement
// did the work.
TEST_F(PeTemplateOps, TemplateFlagsAndVrmNames) {
  // The cases that expect a null VRM name first put me.name into s, so "<null>" proves that the
  // old text was overwritten and not just left alone.
  const Case cases[] = {
      {"reset_flag clears a flag the template lacks",
       "set_flag me IS_SOLID = 1\nreset_flag me IS_SOLID\nget_flag n = me IS_SOLID\nprint n", "0", nullptr, nullptr},
      {"reset_flag sets a flag the template has",
       "set_flag me IS_PERSON = 0\nreset_flag me IS_PERSON\nget_flag n = me IS_PERSON\nprint n", "1", nullptr, nullptr},
      {"reset_flag of an NPC flag",
       "set_flag me IS_FEMALE = 0\nreset_flag me IS_FEMALE\nget_flag n = me IS_FEMALE\nprint n", "1", nullptr, nullptr},
      {"reset_flag keeps the other flags",
       "add_member me\nreset_flag me IS_SOLID\nif_flag me IS_PARTY\n print \"party\"\nendif", "party", nullptr,
       nullptr},
      {"reset_flag switches on", "set_flag current IS_ON = 0\nreset_flag current IS_ON\nget_flag n = current IS_ON\nprint n",
       "1", nullptr, nullptr},
      {"reset_flag of a read-only flag", "reset_flag me IS_LARGE\nprint \"on\"", "on", "Flag LARGE is read-only\n",
       nullptr},
      {"reset_flag of null", "reset_flag nobody IS_ON\nprint \"on\"", "on", nullptr, nullptr},
      {"get_VRMname", "let n = 1\nget_VRMname s = n\nprint s\nlet n = 2\nget_VRMname s = n\nprint s", "DOORSLIGHTS",
       nullptr, nullptr},
      {"get_VRMname of 0 is null", "let s = me.name\nlet n = 0\nget_VRMname s = n\nprint s", "<null>",
       nullptr, nullptr},
      {"get_VRMname past the last VRM is null", "let s = me.name\nlet n = 3\nget_VRMname s = n\nprint s",
       "<null>", nullptr, nullptr},
  };
  run_cases(cases, std::size(cases));
}

// list_after starts with the object itself and goes on to those above it. At the bottom of square
// 2,2 the new box gives two calls, itself and the guard; at the top it gives one. Hence "21", with
// n set to 0 in between.
TEST_F(PeTemplateOps, OrderHurtAndActivitiesByName) {
  // With oldhp at 10 and hp at 7 the first check_hurt calls the script and sets oldhp to 7, so the
  // second finds no loss; that prints 1 and 7. A start_activity that fails over its name or its
  // target leaves the activity at -1.
  const Case cases[] = {
      {"move_to_bottom and move_to_top on a square",
       "create holder = \"box\"\ntransfer_object holder to 2 2\nmove_to_bottom holder\nlist_after holder calling visit\n"
       "print n\nlet n = 0\nmove_to_top holder\nlist_after holder calling visit\nprint n",
       "21", nullptr, nullptr},
      {"move_to_floor", "create holder = \"box\"\ntransfer_object holder to 2 2\nmove_to_top me\nmove_to_floor me\n"
       "list_after me calling visit\nprint n",
       "2", nullptr, nullptr},
      {"check_hurt runs the hurt script once for hit points lost",
       "let me.stats.oldhp = 10\ncheck_hurt me\ncheck_hurt me\nprint n\nlet m = me.stats.oldhp\nprint m", "17", nullptr,
       nullptr},
      {"check_hurt without a loss", "check_hurt me\nprint n", "0", nullptr, nullptr},
      {"start_activity by a literal name", "start_activity me do \"lead\"\nlet n = me.activity\nprint n", "1", nullptr,
       nullptr},
      {"start_activity by a name with a target",
       "start_activity me do \"follow\" at current\nlet n = me.activity\nprint n\nif me.target == current\n"
       " print \" aimed\"\nendif",
       "2 aimed", nullptr, nullptr},
      {"start_activity by a name no function has", "start_activity me do \"nothing\"\nlet n = me.activity\nprint n",
       "-1", nullptr, nullptr},
      {"start_activity by a name of null", "start_activity nobody do \"lead\"\nprint \"on\"", "on",
       "Do_Activity: Object has not been initialised!\n", nullptr},
      {"start_activity by a name at a null target",
       "start_activity me do \"lead\" at nobody\nlet n = me.activity\nprint n", "-1",
       "Do_Activity: Target has not been initialised!\n", nullptr},
  };
  run_cases(cases, std::size(cases));
}

// The global nobody is never assigned, so it is null in every body. Most of these cases print "on"
// last, which shows that the script carried on after the statement that was given null.
TEST_F(PeTemplateOps, NullObjects) {
  // The report for change names statue, template 4, but shows template 0 as <null>. For weight and
  // bulk n starts at 5, so the 0 printed is a result that was stored.
  const Case cases[] = {
      {"change of null names the template", "change nobody = \"statue\"\nprint \"on\"", "on",
       "ChangeObject <null> statue\n", nullptr},
      {"change of null to template 0", "change nobody = \"box\"\nprint \"on\"", "on", "ChangeObject <null> <null>\n",
       nullptr},
      {"change of null by a name", "change nobody = current.name\nprint \"on\"", "on", "ChangeObject <null> <null>\n",
       nullptr},
      {"replace of null", "replace nobody = \"statue\"\nreplace nobody = current.name\nprint \"on\"", "on", nullptr,
       nullptr},
      {"set_sequence of null", "set_sequence nobody \"spin\"\nprint \"on\"", "on", nullptr,
       "SetSequence passed NULL object\n"},
      {"get_weight of null is 0", "let n = 5\nget_weight n = nobody\nprint n", "0", nullptr, nullptr},
      {"get_bulk of null is 0", "let n = 5\nget_bulk n = nobody\nprint n", "0", nullptr, nullptr},
      {"move_party_from a null container", "add_member me\nmove_party_from nobody to 7 8\nlet n = me.x\nprint n", "2",
       nullptr, nullptr},
      {"set_leader of null", "set_leader nobody lead follow\nif player == nobody\n print \"!\"\nendif\nprint \"on\"", "on",
       nullptr, nullptr},
  };
  run_cases(cases, std::size(cases));
}

// The hooks write what they were given into the printed text.
int hooked_path(OBJECT *object, OBJECT *target, int eight_way) {
  // Writing into the same text as the script's print puts hook calls and script output in one
  // sequence, so a case checks their order as well.
  printed += std::string("[path ") + object->name + " " + target->name + " " + std::to_string(eight_way) + "]";
  // A value the script does not use elsewhere, so a printed err of 4 can be traced to this return.
  return 4;
}

// Counts across calls of the hook below, so it has to be set to 0 before each case that uses it.
int redraws = 0;
// Stands in for the redraw that moves an animation on. The hook is not told which object is waited
// for, so on the second call it clears sdir on every object in the list. The wait then ends, after
// exactly two redraws in the printed text.
int hooked_redraw(void) {
  printed += "[redraw]";
  // The animation ends after the second redraw.
  if (++redraws >= 2)
    for (ML_NODE *n = MasterList; n; n = n->next)
      if (n->object) n->object->sdir = 0;
  return 0;
}

void hooked_resync(void) { printed += "[resync]"; }

void hooked_show(OBJECT *object, int x, int y) {
  printed += std::string("[show ") + object->name + " " + std::to_string(x) + " " + std::to_string(y) + "]";
}

TEST_F(PeTemplateOps, HookedStatements) {
  // Adds to a case whether the hooks are installed. With hooked false they stay null, as stop
  // leaves them, and the statement has to cope without them.
  struct HookCase {
    Case c;
    bool hooked;
  };
  // The number after the two names is the eight_way argument: 1 from move_towards and 0 from
  // move_towards4. When either end is null the pathfinder is not called, as no [path] text
  // appears, and err becomes -1, the same as without a pathfinder.
  const HookCase cases[] = {
      {{"move_towards", "let err = 5\nmove_towards me current\nprint err", "[path guard box 1]4", nullptr, nullptr}, true},
      {{"move_towards4", "move_towards4 current me\nprint err", "[path box guard 0]4", nullptr, nullptr}, true},
      {{"move_towards without a pathfinder", "let err = 5\nmove_towards me current\nprint err", "-1", nullptr, nullptr},
       false},
      {{"move_towards4 to null", "let err = 5\nmove_towards4 me nobody\nprint err", "-1", "FindPath (guard,Null)\n",
        nullptr},
       true},
      {{"move_towards from null", "move_towards nobody current\nprint err", "-1", "FindPath (Null,box)\n", nullptr},
       true},
      {{"wait_for_animation redraws until the animation ends", "wait_for_animation me\nprint \"back\"",
        "[redraw][redraw]back", nullptr, nullptr},
       true},
      {{"wait_for_animation of a looping sequence", "set_sequence me \"spin\"\nwait_for_animation me\nprint \"back\"",
        "back", nullptr, nullptr},
       true},
      {{"wait_for_animation of an object in a pocket",
        "let holder = current.pocket\nwait_for_animation holder\nprint \"back\"", "back", nullptr, nullptr},
       true},
      {{"wait_for_animation of null", "wait_for_animation nobody\nprint \"back\"", "back", nullptr, nullptr}, true},
      {{"wait_for_animation without a redraw", "wait_for_animation me\nprint \"back\"", "back", nullptr, nullptr},
       false},
      {{"resync_everything", "resync_everything\nprint \"back\"", "[resync]back", nullptr, nullptr}, true},
      {{"resync_everything without a hook", "resync_everything\nprint \"back\"", "back", nullptr, nullptr}, false},
      {{"show_object", "let n = 50\nshow_object me 40 n", "[show guard 40 50]", nullptr, nullptr}, true},
      {{"show_object of null", "show_object nobody 40 50\nprint \"back\"", "back", nullptr, nullptr}, true},
      {{"show_object without a hook", "show_object me 40 50\nprint \"back\"", "back", nullptr, nullptr}, false},
  };
  // The same rebuilding between cases as in run_cases, written out here because the hooks must go
  // in after prepare and before check.
  for (size_t i = 0; i < std::size(cases); i++) {
    if (i > 0) {
      stop();
      start();
    }
    prepare(cases[i].c.body);
    if (cases[i].hooked) {
      redraws = 0;
      hook_pe_pathfinder = hooked_path;
      hook_pe_redraw_map = hooked_redraw;
      hook_pe_resume_all_schedules = hooked_resync;
      hook_pe_show_object = hooked_show;
    }
    check(cases[i].c);
  }
}

}  // namespace
