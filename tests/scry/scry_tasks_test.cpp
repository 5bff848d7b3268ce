// Launched instances, scheduler rounds, time slices, forks and their
// numbering, the kill routines, pauses and priorities.
#include <climits>
#include <vector>

#include "tests/scry/scry_fixture.h"

namespace {

// Shared log of the values that scripts pass to trace. Its order shows which instance ran when, so
// tests clear it between phases.
std::vector<int> trace;
int trace_native(int v) {
  trace.push_back(v);
  return v;
}
// Pauses the instance that is making the call, which is how a script can stop itself in the middle
// of its code.
int pause_native() {
  scPause_Instance(scGet_This(), 1);
  return 0;
}
// A native gets no C++ context from the script, so the test names the instance to free here just
// before it runs the round.
scInstance *victim;
int free_victim() {
  scKill_Instance(victim);
  scFree_Instance(victim);
  victim = nullptr;
  return 0;
}
int kill_self() {
  scKill_Instance(scGet_This());
  return 0;
}
// Lets a script start a scheduler round while the outer round is still running it.
int inner_round() { return scRun_Launched(); }

class Tasks : public ScryTest {
 protected:
  // The natives are registered before a test creates its images, so the imports written by task
  // can be found by name.
  void SetUp() override {
    ScryTest::SetUp();
    trace.clear();
    scRegister_External("trace", reinterpret_cast<void *>(trace_native));
    scRegister_External("pause_me", reinterpret_cast<void *>(pause_native));
    scRegister_External("free_victim", reinterpret_cast<void *>(free_victim));
    scRegister_External("kill_self", reinterpret_cast<void *>(kill_self));
    scRegister_External("inner_round", reinterpret_cast<void *>(inner_round));
    saved_list = scSet_Launched_List(&list);  // a fresh list per test
  }
  // The loop ends because killing the head takes it off the list. It has to run before the saved
  // list comes back, since the list of this fixture would otherwise be left with entries that
  // nobody clears.
  void TearDown() override {
    while (scInstance *i = *scGet_Launched_List()) scKill_Instance(i);
    scSet_Launched_List(saved_list);
    ScryTest::TearDown();
  }
  scInstance **saved_list = nullptr;
  scInstance *list = nullptr;
};

// Wraps a body in a full program with an empty init routine and an exported main. The number after
// an import is its argument size in bytes, so trace, with one int, has 4. The closing RET ends a
// body that runs off its end.
std::string task(const std::string &body) {
  return ".data 16\n.stack 256\n.import trace 4\n.import pause_me 0\n.import free_victim 0\n.import kill_self 0\n"
         ".import scKill_Forked 4\n.import scGet_Forked_Status 4\n.import scKill_My_Forked_Instances 0\n"
         ".import scGet_Actual_Priority 0\n"
         ".export main main 0\n.initcode init\ninit:\nRET\nmain:\n" +
         body + "\nRET\n";
}

// The value is turned into text, so TRACE(1) becomes PUSH 1 followed by the call. Being a string
// literal, it joins with the pieces of assembly next to it.
#define TRACE(v) "PUSH " #v "\nCALLEX trace, 4\n"

int main_of(scInstance *i) { return scGet_Symbol(i, "main"); }

TEST_F(Tasks, LaunchOrderAndRounds) {
  ScImage a(task(TRACE(1))), b(task(TRACE(2)));
  ASSERT_TRUE(a.create() && b.create());
  // A slice of -1 sets no limit, so the instance runs to its end in a single round.
  EXPECT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  EXPECT_EQ(scLaunch_Instance(b.instance, -1, main_of(b.instance)), 1);
  // An instance counts as running from its launch on, before a round has executed any of it.
  EXPECT_EQ(scGet_Instance_Status(a.instance), scstatus_RUNNING);
  // Calls and launches of a launched instance are refused.
  EXPECT_EQ(scCall_Instance(a.instance, main_of(a.instance)), 0);
  EXPECT_NE(std::string(scError_Message).find("Instance already running!"), std::string::npos);
  EXPECT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 0);
  // The result is the number of instances visited. Finished ones leave the list, so the next round
  // returns 0.
  EXPECT_EQ(scRun_Launched(), 2);
  EXPECT_EQ(trace, (std::vector<int>{2, 1}));  // the last launched runs first
  EXPECT_EQ(scGet_Instance_Status(a.instance), scstatus_FREE);
  EXPECT_EQ(a.instance->cpu->r[248], 0u);
  EXPECT_EQ(scRun_Launched(), 0);
}

TEST_F(Tasks, SlicesCountMarks) {
  // The loop has no exit, so a round can end only through its marks. Counting in r2 also shows
  // that registers survive from one round to the next.
  const std::string loop = task("MOV r2, 0\nloop:\nADD r2, 1\nPUSH r2\nCALLEX trace, 4\nMARK\nJMP loop");
  ScImage a(loop), b(loop);
  ASSERT_TRUE(a.create() && b.create());
  ASSERT_EQ(scLaunch_Instance(a.instance, 2, main_of(a.instance)), 1);
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{1, 2}));  // slice 2: two marks per round
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{1, 2, 3, 4}));
  // The loop would go on forever, so the first instance is killed to leave the second alone on the
  // list.
  scKill_Instance(a.instance);
  trace.clear();
  ASSERT_EQ(scLaunch_Instance(b.instance, 0, main_of(b.instance)), 1);
  scRun_Launched();
  scRun_Launched();
  EXPECT_EQ(trace, (std::vector<int>{1, 2}));  // slice 0: the first mark ends each round
}

TEST_F(Tasks, CliSectionSpansMarks) {
  // Between CLI and STI a mark does not end the round, even with slice 0. The first round
  // therefore passes two marks, traces 3 after STI and stops at the mark behind it, leaving 4 for
  // the next round.
  ScImage a(task("CLI\n" TRACE(1) "MARK\n" TRACE(2) "MARK\nSTI\n" TRACE(3) "MARK\n" TRACE(4)));
  ASSERT_TRUE(a.create());
  ASSERT_EQ(scLaunch_Instance(a.instance, 0, main_of(a.instance)), 1);
  scRun_Launched();
  EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(scGet_Instance_Status(a.instance), scstatus_FREE);
}

TEST_F(Tasks, WaitYieldsOnlyWithASlice) {
  ScImage a(task(TRACE(1) "WAIT\nNOP\n" TRACE(2)));
  ASSERT_TRUE(a.create());
  // A plain call has no later round to continue in, so WAIT is passed over and main runs to its
  // end.
  scCall_Instance(a.instance, main_of(a.instance));
  EXPECT_EQ(trace, (std::vector<int>{1, 2}));
  trace.clear();
  ASSERT_EQ(scLaunch_Instance(a.instance, 5, main_of(a.instance)), 1);
  // When launched, WAIT gives up the rest of the slice at once: no mark has been reached and the
  // slice is 5, yet the round stops after the first trace.
  scRun_Launched();
  EXPECT_EQ(trace, (std::vector<int>{1}));
  scRun_Launched();
  EXPECT_EQ(trace, (std::vector<int>{1, 2}));
}

TEST_F(Tasks, ForkRunsInTheNextRoundAndEndsItself) {
  // After FORK the parent jumps to the label with the fork's number in r2, while the fork goes on
  // with the next instruction. FORK -1, -1 ends the fork.
  ScImage a(task("FORK r2, parent\n" TRACE(100) "FORK -1, -1\nparent:\nPUSH r2\nCALLEX trace, 4"));
  ASSERT_TRUE(a.create());
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  // The fork joins the list during this round but is not visited in it, so the count is 1.
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{1}));  // the parent got fork number 1
  scInstance *fork = scGet_Forked(a.instance, 1);
  ASSERT_TRUE(fork);
  EXPECT_EQ(fork->root, a.instance);
  EXPECT_EQ(scGet_Instance_Status(fork), scstatus_RUNNING);
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{1, 100}));
  EXPECT_EQ(scGet_Forked(a.instance, 1), nullptr);
  EXPECT_EQ(a.instance->first_fork, nullptr);
  // In a root this field holds the last number given out, negated. In a fork it is the fork's own
  // positive number. It stays at -1 here although the fork is gone.
  EXPECT_EQ(a.instance->fork_number, -1);
}

TEST_F(Tasks, ForkKeepsItsParentsFrame) {
  // The fork pushes below the frame it inherited instead of over its locals.
  ScImage a(task("ENTER\nPUSH 77\nFORK r2, parent\nPUSH 1\nPUSH 2\nPOP r3\nPOP r3\nMOV r4, [f:-4]\nPUSH r4\n"
                 "CALLEX trace, 4\nFORK -1, -1\nparent:\nLEAVE"));
  ASSERT_TRUE(a.create());
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  scRun_Launched();
  scRun_Launched();
  EXPECT_EQ(trace, (std::vector<int>{77}));
}

TEST_F(Tasks, ForkNumberingAndKills) {
  ScImage a(task("FORK r2, p1\nWAIT\nFORK -1, -1\np1:\nFORK r2, p2\nWAIT\nFORK -1, -1\np2:\nFORK r2, p3\nWAIT\n"
                 "FORK -1, -1\np3:\nPUSH r2\nCALLEX trace, 4"));
  ASSERT_TRUE(a.create());
  // A plain call can fork too: the three forks wait on the launched list, and no round runs them
  // here. The parent traces the number of the last one.
  scCall_Instance(a.instance, main_of(a.instance));
  EXPECT_EQ(trace, (std::vector<int>{3}));
  for (int n = 1; n <= 3; n++) ASSERT_TRUE(scGet_Forked(a.instance, n)) << n;
  EXPECT_EQ(scGet_Forked(scGet_Forked(a.instance, 2), 3), scGet_Forked(a.instance, 3));  // found from a fork
  EXPECT_EQ(a.instance->fork_number, -3);
  // Killing the forks also resets the numbering to 0, unlike a fork that ends by itself. This is
  // why the second call traces 3 again and not 6.
  scKill_Forked_Instances(a.instance);
  EXPECT_EQ(a.instance->first_fork, nullptr);
  EXPECT_EQ(a.instance->fork_number, 0);
  EXPECT_EQ(*scGet_Launched_List(), nullptr);
  trace.clear();
  scCall_Instance(a.instance, main_of(a.instance));
  EXPECT_EQ(trace, (std::vector<int>{3}));  // numbering starts at 1 again
  scKill_Forked_Instances(a.instance);
}

TEST_F(Tasks, ForkOfAForkBelongsToTheRoot) {
  ScImage a(task("FORK r2, parent\nFORK r3, inner\nFORK -1, -1\ninner:\nPUSH r3\nCALLEX trace, 4\nWAIT\n"
                 "FORK -1, -1\nparent:"));
  ASSERT_TRUE(a.create());
  ASSERT_EQ(scLaunch_Instance(a.instance, 1, main_of(a.instance)), 1);
  scRun_Launched();  // the root forks fork 1
  scRun_Launched();  // fork 1 forks fork 2, goes on at `inner' and waits
  EXPECT_EQ(trace, (std::vector<int>{2}));
  scInstance *second = scGet_Forked(a.instance, 2);
  ASSERT_TRUE(second);
  // Fork 2 was made by fork 1 but hangs on the root and takes the next number from the root's
  // count, so there is one flat set of forks and no tree.
  EXPECT_EQ(second->root, a.instance);
  EXPECT_EQ(second->fork_number, 2);
  EXPECT_TRUE(scGet_Forked(a.instance, 1));
  // Fork 2 has just its FORK -1, -1 left, and fork 1 the one after its WAIT, so two rounds are
  // enough to end both.
  scRun_Launched();
  scRun_Launched();
  EXPECT_EQ(a.instance->first_fork, nullptr);
}

TEST_F(Tasks, InstancesNativesKillAndReport) {
  // Both forks have endless loops, so neither can end by itself and a status of 0 must come from a
  // kill.
  ScImage a(task("FORK r2, p1\nloop1:\nWAIT\nJMP loop1\np1:\nFORK r3, p2\nloop2:\nWAIT\nJMP loop2\np2:\n"
                 "PUSH 1\nCALLEX scGet_Forked_Status, 4\nPUSH r0\nCALLEX trace, 4\n"
                 "PUSH 1\nCALLEX scKill_Forked, 4\n"
                 "PUSH 1\nCALLEX scGet_Forked_Status, 4\nPUSH r0\nCALLEX trace, 4\n"
                 "PUSH 2\nCALLEX scGet_Forked_Status, 4\nPUSH r0\nCALLEX trace, 4\n"
                 "CALLEX scKill_My_Forked_Instances, 0\n"
                 "PUSH 2\nCALLEX scGet_Forked_Status, 4\nPUSH r0\nCALLEX trace, 4\n"
                 "PUSH 9\nCALLEX scGet_Forked_Status, 4\nPUSH r0\nCALLEX trace, 4\n"
                 "CALLEX scGet_Actual_Priority, 0\nPUSH r0\nCALLEX trace, 4"));
  ASSERT_TRUE(a.create());
  scSet_Priority(a.instance, 7);
  scCall_Instance(a.instance, main_of(a.instance));
  // In order: fork 1 is alive, then killed; fork 2 is still alive, then gone with the rest; number
  // 9 does not exist and also gives 0; the last value is the priority set above.
  EXPECT_EQ(trace, (std::vector<int>{1, 0, 1, 0, 0, 7}));
  EXPECT_EQ(a.instance->first_fork, nullptr);
  EXPECT_EQ(scGet_Priority(a.instance), 7);  // put back after the natives
}

// A fork that kills itself by its number stops at once and is freed.
TEST_F(Tasks, ForkKillingItselfByNumberStops) {
  // The parent stores the fork's number in the data area, which the fork shares. The fork cannot
  // use r2 for this, as the number is written to the parent's registers.
  ScImage a(task("FORK r2, parent\nPUSH [d:0]\nCALLEX scKill_Forked, 4\n" TRACE(1) "FORK -1, -1\n"
                 "parent:\nMOV [d:0], r2"));
  ASSERT_TRUE(a.create());
  // The plain call finishes the parent first, so the number is in place before a round runs the
  // fork.
  scCall_Instance(a.instance, main_of(a.instance));
  ASSERT_TRUE(scGet_Forked(a.instance, 1));
  // The fork counts as visited although it is freed during the visit, and the run must stop
  // without executing the trace after the call.
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(scError_Number, 0) << scError_Message;
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(a.instance->first_fork, nullptr);
  EXPECT_EQ(*scGet_Launched_List(), nullptr);
}

TEST_F(Tasks, PausesAndStatus) {
  ScImage a(task("CALLEX pause_me, 0\n" TRACE(5)));
  ASSERT_TRUE(a.create());
  // Pausing has an effect only on a launched instance; here the flag stays 0.
  scPause_Instance(a.instance, 1);  // not launched: nothing
  EXPECT_EQ(a.instance->paused, 0);
  EXPECT_EQ(scGet_Instance_Status(a.instance), scstatus_FREE);
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  // The pause takes effect when the native returns, so the round ends before the trace of 5.
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(scGet_Instance_Status(a.instance), scstatus_PAUSED);
  EXPECT_TRUE(trace.empty());
  // A paused instance stays on the list and is still counted.
  EXPECT_EQ(scRun_Launched(), 1);  // visited, not run
  EXPECT_TRUE(trace.empty());
  // Clearing the pause lets the next round go on behind the call that paused it, not from the
  // start of main.
  scPause_Instance(a.instance, 0);
  scRun_Launched();
  EXPECT_EQ(trace, (std::vector<int>{5}));
  EXPECT_EQ(scGet_Instance_Status(nullptr), scstatus_FREE);
}

TEST_F(Tasks, FreeingTheNextInstanceInARound) {
  ScImage a(task("CALLEX free_victim, 0\n" TRACE(1))), b(task(TRACE(2)));
  ASSERT_TRUE(a.create() && b.create());
  // The last launched runs first, so b has to be launched before a to be the next one in line when
  // a frees it.
  ASSERT_EQ(scLaunch_Instance(b.instance, -1, main_of(b.instance)), 1);
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  victim = b.instance;
  // The image must give up its pointer before the round, or it would still hold an instance that
  // the native has freed.
  b.instance = nullptr;  // freed by the native
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{1}));
  EXPECT_EQ(*scGet_Launched_List(), nullptr);
}

// A native that runs a round from inside one: an instance that the inner
// round finishes and frees is not visited by the outer round afterwards.
TEST_F(Tasks, RoundInsideARoundSkipsWhatTheInnerRoundFreed) {
  ScImage root(task("FORK r2, parent\nFORK -1, -1\nparent:"));
  // Written out in full because task does not import inner_round.
  ScImage a(".data 16\n.stack 256\n.import inner_round 0\n.import trace 4\n.export main main 0\n.initcode init\n"
            "init:\nRET\nmain:\nCALLEX inner_round, 0\n" TRACE(1) "RET\n");
  ASSERT_TRUE(root.create() && a.create());
  scCall_Instance(root.instance, main_of(root.instance));  // its fork waits on the list
  ASSERT_TRUE(scGet_Forked(root.instance, 1));
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);  // in front of the fork
  // The inner round runs and frees the fork that the outer round would visit next, so the outer
  // count is 1. The single 1 in the trace shows that the inner round did not start the calling
  // instance again.
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{1}));
  EXPECT_EQ(root.instance->first_fork, nullptr);
  EXPECT_EQ(*scGet_Launched_List(), nullptr);
}

TEST_F(Tasks, KillingItselfStopsTheRun) {
  ScImage a(task("CALLEX kill_self, 0\n" TRACE(1)));
  ASSERT_TRUE(a.create());
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  // The instance is counted because its visit had begun, but nothing after the native call is
  // executed.
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(*scGet_Launched_List(), nullptr);
}

TEST_F(Tasks, ErrorEndsTheRoundWithMinusOne) {
  // STI without a CLI before it is a runtime error. This instance is launched last so that it
  // fails before the other one has its turn.
  ScImage a(task("STI")), b(task(TRACE(2)));
  ASSERT_TRUE(a.create() && b.create());
  ASSERT_EQ(scLaunch_Instance(b.instance, -1, main_of(b.instance)), 1);
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  // The error cuts the round short and takes the failed instance off the list. The other one keeps
  // its place and runs in the next round.
  EXPECT_EQ(scRun_Launched(), -1);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(scGet_Instance_Status(a.instance), scstatus_FREE);
  EXPECT_EQ(scRun_Launched(), 1);
  EXPECT_EQ(trace, (std::vector<int>{2}));
}

TEST_F(Tasks, LaunchFailures) {
  ScImage a(".data 8\n.exportvar v 0\n.export main main 0\n.initcode main\nmain:\nRET\n");
  ASSERT_TRUE(a.create());
  EXPECT_EQ(scLaunch_Instance(a.instance, -1, -1), 0);
  EXPECT_STREQ(scError_Message, "Runtime error  in :Function not found in `Untitled'!");
  // The export entry of a variable declares -1 argument bytes.
  int v_entry = static_cast<int>(a.word(20)) + 4;
  EXPECT_EQ(scVLaunch_Instance(a.instance, -1, v_entry, -1, nullptr), 0);
  EXPECT_NE(std::string(scError_Message).find("Unknown number of paramters to function in `Untitled'"),
            std::string::npos);
  // The two calls report failure differently: a refused launch gives 0, while this call gives -1.
  EXPECT_EQ(scVCall_Instance(a.instance, v_entry, -1, nullptr), -1);
  EXPECT_EQ(*scGet_Launched_List(), nullptr);
  EXPECT_EQ(scCall_Instance(nullptr, 0), 0);
  // The exact match shows that the earlier reports were cleared and not joined to this one.
  EXPECT_STREQ(scError_Message, "Runtime error  in :Invalid instance!");
}

TEST_F(Tasks, SwitchingLaunchedLists) {
  scInstance *other = nullptr;
  // Setting a list returns the one that was current, which here is the list from SetUp.
  EXPECT_EQ(scSet_Launched_List(&other), &list);
  EXPECT_EQ(scGet_Launched_List(), &other);
  ScImage a(task(TRACE(1)));
  ASSERT_TRUE(a.create());
  scLaunch_Instance(a.instance, -1, main_of(a.instance));
  // The caller's variable is itself the head of the list, so a launch shows up in it directly.
  EXPECT_EQ(other, a.instance);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(scSet_Launched_List(&list), &other);
  EXPECT_EQ(scRun_Launched(), 0);  // the other list is not run
  scSet_Launched_List(&other);
  EXPECT_EQ(scRun_Launched(), 1);
  // The other list is a local variable, so the fixture's list must be current again before the
  // test returns and TearDown walks it.
  scSet_Launched_List(&list);
}

// An instance leaves the list it was launched on, even while another list
// is current: freeing or killing it leaves no stale link behind.
TEST_F(Tasks, FreeingOrKillingAnInstanceOnAnotherList) {
  scInstance *other = nullptr;
  ScImage a(task(TRACE(1))), b(task(TRACE(2)));
  ASSERT_TRUE(a.create() && b.create());
  scSet_Launched_List(&other);
  ASSERT_EQ(scLaunch_Instance(b.instance, -1, main_of(b.instance)), 1);
  // Launching puts an instance in front, so the list reads a, b. Freeing a therefore has to move
  // the head itself on to b.
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  scSet_Launched_List(&list);
  scFree_Instance(a.instance);
  a.instance = nullptr;
  EXPECT_EQ(other, b.instance);
  scKill_Instance(b.instance);
  EXPECT_EQ(other, nullptr);
  // Makes the other list current once more, so that a round would trip over a link left behind.
  scSet_Launched_List(&other);
  EXPECT_EQ(scRun_Launched(), 0);
  EXPECT_TRUE(trace.empty());
  scSet_Launched_List(&list);
}

TEST_F(Tasks, Priorities) {
  // A null instance has the largest priority value, and setting its priority does nothing.
  EXPECT_EQ(scGet_Priority(nullptr), INT_MAX);
  scSet_Priority(nullptr, 5);
  ScImage a(task("FORK r2, parent\nFORK -1, -1\nparent:"));
  ASSERT_TRUE(a.create());
  EXPECT_EQ(scGet_Priority(a.instance), 0);
  scSet_Priority(a.instance, 256);
  scCall_Instance(a.instance, main_of(a.instance));
  ASSERT_TRUE(scGet_Forked(a.instance, 1));
  // A fork takes over the priority its parent has when it forks.
  EXPECT_EQ(scGet_Priority(scGet_Forked(a.instance, 1)), 256);
  scKill_Forked_Instances(a.instance);
  // Outside a call or a round no instance is current.
  EXPECT_EQ(scGet_This(), nullptr);
}

TEST_F(Tasks, ErrorInsideAForkNamesTheFork) {
  ScImage a(task("FORK r2, parent\nSTI\nparent:"));
  ASSERT_TRUE(a.create());
  ASSERT_EQ(scLaunch_Instance(a.instance, -1, main_of(a.instance)), 1);
  // This round runs the root, which just forks. The bad STI belongs to the fork and fails in the
  // next round.
  scRun_Launched();
  EXPECT_EQ(scRun_Launched(), -1);
  // The number in brackets is the fork's own, which tells its errors from those of the root with
  // the same name.
  EXPECT_STREQ(scError_Message, "Runtime error  in `Untitled'(1):multitasking violation");
  scKill_Forked_Instances(a.instance);
}

TEST_F(Tasks, FreeingARootWithForksKeepsIt) {
  ScImage a(task("MOV r7, 1\nFORK r2, parent\nMOV r7, 2\nWAIT\nFORK -1, -1\nparent:"));
  ASSERT_TRUE(a.create());
  scCall_Instance(a.instance, main_of(a.instance));
  ASSERT_TRUE(scGet_Forked(a.instance, 1));
  scFree_Instance(a.instance);  // the fork's registers move into the root, which stays
  EXPECT_EQ(a.instance->first_fork, nullptr);
  // No round has run the fork, so its r7 still holds the 1 it inherited and not the 2 it would
  // have set.
  EXPECT_EQ(a.instance->cpu->r[7], 1u);
  EXPECT_EQ(*scGet_Launched_List(), nullptr);
}

}  // namespace
