// Intrusive object lists, node lists and their cached tails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/kernel/object_world.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

using Objects = std::vector<OBJECT *>;

// Tests the intrusive lists threaded through an object's own next pointer, the node lists that
// point at objects from outside, and the cache that remembers a node list's last node.
// IntrusiveList supplies four objects and a head, LooseListMoves links three of them behind the
// map's anchor, and NodeList registers a list of its own with the cache. ML_Add appends at the
// cached tail or walks the list when that tail is absent or out of date, and ML_Del clears it. The
// reports, the printed output, ML_changed and the cache slots are globals, so tests reset them
// between steps that compare them.
class IntrusiveList : public ObjectWorld {
 protected:
  OBJECT a = blank("apple"), b = blank("bread"), c = blank("cheese"), d = blank("dates");
  OBJECT *head = nullptr;
};

TEST_F(IntrusiveList, AddAppendsAtTheTailAndRemoveUnlinksFromAnyPlace) {
  for (OBJECT *o : {&a, &b, &c, &d}) LL_Add(&head, o);
  EXPECT_EQ(chain(head), (Objects{&a, &b, &c, &d}));

  LL_Remove(&head, &b);  // middle
  EXPECT_EQ(chain(head), (Objects{&a, &c, &d}));
  // A removed object must not keep pointing into the list it has left.
  EXPECT_EQ(b.next, nullptr);
  LL_Remove(&head, &a);  // head
  EXPECT_EQ(chain(head), (Objects{&c, &d}));
  EXPECT_EQ(a.next, nullptr);
  LL_Remove(&head, &d);  // tail
  EXPECT_EQ(chain(head), (Objects{&c}));
  LL_Remove(&head, &c);
  EXPECT_EQ(head, nullptr);
}

TEST_F(IntrusiveList, AddDropsAStaleNextOfTheNewObject) {
  LL_Add(&head, &a);
  b.next = &d;  // left over from a list it no longer belongs to
  // A non-null next does not count as being in a list; the add has to overwrite it, or d would
  // appear behind b.
  LL_Add(&head, &b);
  EXPECT_EQ(chain(head), (Objects{&a, &b}));
}

TEST_F(IntrusiveList, MisuseStopsTheProgram) {
  OBJECT pocket_item = blank("gem");
  OBJECT *pocket = &pocket_item;
  OBJECT *other = nullptr;
  LL_Add(&head, &a);
  // Now a and c are each last in a list with a null next, so the "already in a list" cases below
  // show that membership is not judged by that pointer.
  LL_Add(&other, &c);
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {"add to no list", [&] { LL_Add(nullptr, &b); }, "LL_Add: Attempted to add object to NULL(.|\n)*bread"},
      {"add nothing", [&] { LL_Add(&head, nullptr); }, "LL_Add: Attempted to add NULL object to list"},
      {"add twice", [&] { LL_Add(&head, &a); }, "LL_Add: Object is already in a list(.|\n)*apple"},
      {"add while in another list", [&] { LL_Add(&pocket, &a); },
       "LL_Add: Object is already in a list(.|\n)*apple"},
      {"add while last of another list", [&] { LL_Add(&head, &c); },
       "LL_Add: Object is already in a list(.|\n)*cheese"},
      {"remove from no list", [&] { LL_Remove(nullptr, &a); },
       "LL_Remove: Attempted to remove object from NULL(.|\n)*apple"},
      {"remove nothing", [&] { LL_Remove(&head, nullptr); },
       "LL_Remove: Attempted to remove NULL object from list"},
      {"remove from a pocket that lacks it", [&] { LL_Remove(&pocket, &a); },
       "LL_Remove: Could not find object in the list(.|\n)*apple"},
  };
  // The loop's c hides the fixture's cheese only in here; the lambdas above captured the fixture
  // and still use its object.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_PANIC(c.call(), c.message);
  }
}

// The map's loose-object list: anchor, apple, bread, cheese.
class LooseListMoves : public IntrusiveList {
 protected:
  void SetUp() override {
    IntrusiveList::SetUp();
    // The anchor already heads this list, so appending puts the three objects behind it.
    for (OBJECT *o : {&a, &b, &c}) LL_Add(&objworld::loose, o);
  }
};

TEST_F(LooseListMoves, MoveUpAndDownSwapNeighboursButKeepTheEnds) {
  OBJECT stranger = blank("stranger");
  // The result 0 covers a swap, an object already at its end and an object that is not in the
  // list; 2 means a null object and 3 the anchor. Moving c up turns a, b, c into a, c, b, while
  // moving a up changes nothing because the anchor must stay first.
  struct Case {
    const char *what;
    int (*move)(OBJECT *);
    OBJECT *object;
    int result;
    Objects after;
  } cases[] = {
      {"up: first after the anchor stays", LL_MoveUp, &a, 0, {&a, &b, &c}},
      {"up: second", LL_MoveUp, &b, 0, {&b, &a, &c}},
      {"up: last", LL_MoveUp, &c, 0, {&a, &c, &b}},
      {"up: not in the list", LL_MoveUp, &stranger, 0, {&a, &b, &c}},
      {"up: null", LL_MoveUp, nullptr, 2, {&a, &b, &c}},
      {"up: the anchor", LL_MoveUp, &objworld::anchor, 3, {&a, &b, &c}},
      {"down: first", LL_MoveDown, &a, 0, {&b, &a, &c}},
      {"down: middle", LL_MoveDown, &b, 0, {&a, &c, &b}},
      {"down: last stays", LL_MoveDown, &c, 0, {&a, &b, &c}},
      {"down: not in the list", LL_MoveDown, &stranger, 0, {&a, &b, &c}},
      {"down: null", LL_MoveDown, nullptr, 2, {&a, &b, &c}},
      {"down: the anchor", LL_MoveDown, &objworld::anchor, 3, {&a, &b, &c}},
  };
  for (Case &k : cases) {
    SCOPED_TRACE(k.what);
    // The links are set by hand for each case, since the case before may have changed the order.
    objworld::anchor.next = &a;
    a.next = &b;
    b.next = &c;
    c.next = nullptr;
    EXPECT_EQ(k.move(k.object), k.result);
    EXPECT_EQ(loose_objects(), k.after);
    EXPECT_EQ(objworld::loose, &objworld::anchor);
  }
}

TEST_F(LooseListMoves, FewerThanTwoObjectsBehindTheAnchorGiveOne) {
  objworld::anchor.next = &a;
  a.next = nullptr;
  EXPECT_EQ(LL_MoveUp(&a), 1);
  EXPECT_EQ(LL_MoveDown(&a), 1);
  // With too few objects the answer is 1 even for null, which would otherwise give 2.
  EXPECT_EQ(LL_MoveUp(nullptr), 1);  // the count is tested first
  hook_loose_list = nullptr;        // no map at all
  EXPECT_EQ(LL_MoveDown(&a), 1);
}

class NodeList : public IntrusiveList {
 protected:
  ML_NODE *list = nullptr;
  void SetUp() override {
    IntrusiveList::SetUp();
    // The slot number shows that slots 0 and 1 are already in use when the fixture registers its
    // list.
    ASSERT_EQ(LLcache_register(&list), 2);
  }
  void TearDown() override {
    // Only the nodes are released; the objects are members of the fixture.
    objworld::free_nodes(list);
    IntrusiveList::TearDown();
  }
  // Finds the tail by walking, independently of the cache, to give the tests something to compare
  // it with.
  ML_NODE *last_node() const {
    ML_NODE *n = list;
    while (n && n->next) n = n->next;
    return n;
  }
};

TEST_F(NodeList, AddsKeepTheirOrderAndCacheTheLastNode) {
  for (OBJECT *o : {&a, &b, &c}) ML_Add(&list, o);
  EXPECT_EQ(objects_of(list), (Objects{&a, &b, &c}));
  EXPECT_EQ(LLcache_get(&list), last_node());
  EXPECT_EQ(last_node()->object, &c);
  // Three adds leave 1, so this is a mark that something changed and not a count.
  EXPECT_EQ(ML_changed, 1);
  EXPECT_TRUE(objworld::bugs.empty());
}

TEST_F(NodeList, DeletingClearsTheTailSoTheNextAddWalksWithoutAReport) {
  for (OBJECT *o : {&a, &b, &c}) ML_Add(&list, o);
  ML_changed = 0;
  ML_Del(&list, &b);
  EXPECT_EQ(objects_of(list), (Objects{&a, &c}));
  EXPECT_EQ(ML_changed, 1);
  // The tail is dropped although c's node is still the last one. An empty slot is normal, so the
  // next add walks without reporting anything.
  EXPECT_EQ(LLcache_get(&list), nullptr);

  ML_Add(&list, &d);
  EXPECT_EQ(objects_of(list), (Objects{&a, &c, &d}));
  EXPECT_EQ(LLcache_get(&list), last_node());
  EXPECT_TRUE(objworld::bugs.empty());
}

TEST_F(NodeList, DeletingTheLastNodeLeavesNoCachedTailBehind) {
  for (OBJECT *o : {&a, &b}) ML_Add(&list, o);
  // A tail kept here would point at freed memory, and the next add would write its link there.
  ML_Del(&list, &b);  // the cached tail's node is freed
  ML_Add(&list, &c);
  EXPECT_EQ(objects_of(list), (Objects{&a, &c}));
  ML_Del(&list, &a);
  ML_Del(&list, &c);
  EXPECT_EQ(list, nullptr);
  // With the list empty again, the add has to set the head itself.
  ML_Add(&list, &d);
  EXPECT_EQ(objects_of(list), (Objects{&d}));
  EXPECT_TRUE(objworld::bugs.empty());
}

TEST_F(NodeList, DeletingAnAbsentObjectChangesNothingButTheCachedTail) {
  for (OBJECT *o : {&a, &b}) ML_Add(&list, o);
  ML_changed = 0;
  ML_Del(&list, &d);
  EXPECT_EQ(objects_of(list), (Objects{&a, &b}));
  EXPECT_EQ(ML_changed, 0);
  // The tail goes even when nothing was deleted; that costs the next add one walk but cannot make
  // it wrong.
  EXPECT_EQ(LLcache_get(&list), nullptr);
}

TEST_F(NodeList, DeleteRemovesOnlyTheFirstNodeOfTheObject) {
  for (OBJECT *o : {&a, &b, &a}) ML_Add(&list, o);
  ML_Del(&list, &a);
  // An object may be listed twice, and each delete takes one node from the front: a, b, a becomes
  // b, a.
  EXPECT_EQ(objects_of(list), (Objects{&b, &a}));
  ML_Del(&list, &a);
  ML_Del(&list, &b);
  EXPECT_EQ(list, nullptr);
  ML_Del(&list, &b);  // empty list: nothing happens
}

TEST_F(NodeList, ATailThatIsNoLongerLastIsReportedAndTheListWalked) {
  for (OBJECT *o : {&a, &b}) ML_Add(&list, o);
  // A node linked behind the cache's back.
  ML_NODE *extra = static_cast<ML_NODE *>(M_get(1, sizeof(ML_NODE)));
  extra->object = &c;
  last_node()->next = extra;

  // The cached tail is still b's node, whose next is no longer null. The add notices, reports it,
  // walks on to c's node and appends d there.
  ML_Add(&list, &d);
  EXPECT_EQ(objworld::bugs, (std::vector<std::string>{"Cache Expired\n"}));
  EXPECT_EQ(objects_of(list), (Objects{&a, &b, &c, &d}));
  EXPECT_EQ(LLcache_get(&list), last_node());
}

TEST_F(NodeList, AListWithoutACacheStillAppendsAndReportsTheMissingSlot) {
  ML_NODE *other = nullptr;
  ML_Add(&other, &a);
  ML_Add(&other, &b);
  EXPECT_EQ(objects_of(other), (Objects{&a, &b}));
  // Each add fails to store its tail and reports once; the text names the new node and the list
  // head by address.
  ASSERT_EQ(objworld::bugs.size(), 2u);
  EXPECT_EQ(objworld::bugs[1], "LLcache_upd: couldn't update " + hexof(other->next) + " : no such cache (" +
                                   hexof(&other) + ")\n");
  EXPECT_EQ(LLcache_get(&other), nullptr);
  objworld::bugs.clear();
  ML_Del(&other, &a);  // clearing a tail that is not cached says nothing
  EXPECT_TRUE(objworld::bugs.empty());
  objworld::free_nodes(other);
}

TEST_F(NodeList, SeventeenthRegistrationFails) {
  // Slots 0 to 2 are taken by the fixture.
  ML_NODE *heads[13];
  // Thirteen more lists fill slots 3 to 15, which makes sixteen in all. Only the addresses of the
  // heads matter here.
  for (int i = 0; i < 13; i++) EXPECT_EQ(LLcache_register(&heads[i]), 3 + i);
  EXPECT_TRUE(objworld::bugs.empty());
  ML_NODE *one_more = nullptr;
  EXPECT_EQ(LLcache_register(&one_more), -1);
  EXPECT_EQ(objworld::bugs, (std::vector<std::string>{"LLcache_register: Failed - Too many caches.\n"}));
}

TEST_F(NodeList, CacheSlotsAnswerOnlyForTheirOwnList) {
  ML_NODE node{};
  LLcache_upd(&list, &node);
  EXPECT_EQ(LLcache_get(&list), &node);
  EXPECT_EQ(LLcache_get(&MasterList), nullptr);
  EXPECT_EQ(LLcache_get(nullptr), nullptr);  // free slots hold no head
  EXPECT_EQ(LLcache_register(nullptr), -1);
  // The slot must not go on pointing at a local node after the test returns.
  LLcache_upd(&list, nullptr);
}

TEST_F(NodeList, AddActiveTakesOnlyObjectsWithAnActivity) {
  // An activity of -1 means none, so the list and ML_changed both stay untouched.
  a.activity = -1;
  b.activity = 4;
  ML_AddActive(&list, &a);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ML_changed, 0);
  ML_AddActive(&list, &b);
  EXPECT_EQ(objects_of(list), (Objects{&b}));
  EXPECT_EQ(ML_changed, 1);
}

TEST_F(NodeList, QueriesReportNullArguments) {
  ML_Add(&list, &a);
  EXPECT_EQ(ML_Check(&list, nullptr), 0);
  EXPECT_EQ(ML_Query(&list, nullptr), 0);
  EXPECT_EQ(objworld::bugs, (std::vector<std::string>{"ML_Check for NULL", "ML_Query for NULL"}));
  EXPECT_EQ(ML_Check(&list, &a), 1);
  EXPECT_EQ(ML_Check(&list, &b), 0);
}

TEST_F(NodeList, NullObjectsStopAddAndDelete) {
  EXPECT_PANIC(ML_Add(&list, nullptr), "ML_Add: Tried to add NULL to list");
  EXPECT_PANIC(ML_Del(&list, nullptr), "ML_Del: Attempted to remove NULL object from list");
}

TEST_F(NodeList, QueryCountsAKindWithoutRegardToCaseAndSkipsEmptyNodes) {
  // GUARDIAN begins with GUARD but is another kind, and the last object has no name at all;
  // neither may be counted.
  OBJECT g1 = blank("GUARD"), g2 = blank("GUARD"), other = blank("GUARDIAN"), nameless = blank(nullptr);
  for (OBJECT *o : {&g1, &other, &nameless, &g2}) ML_Add(&list, o);
  // Nothing is filled in, so the test counts on M_get returning zeroed memory.
  ML_NODE *empty = static_cast<ML_NODE *>(M_get(1, sizeof(ML_NODE)));
  last_node()->next = empty;  // a node without an object
  EXPECT_EQ(ML_Query(&list, "Guard"), 2);
  EXPECT_EQ(ML_Query(&list, "nobody"), 0);
}

TEST_F(NodeList, CheckNodeFindsReachableNodesAndDumpsTheListOtherwise) {
  TempDir dir;
  // The names are static so that the pointers given to ilog_start stay valid after the test ends.
  static std::string log_name, prev_name;
  log_name = dir.at("bootlog.txt");
  prev_name = dir.at("bootlog.prv");
  ilog_start(log_name.c_str(), prev_name.c_str());
  ilog_hook = objworld::capture_output;  // the log keeps only the quiet lines

  for (OBJECT *o : {&a, &b}) ML_Add(&list, o);
  EXPECT_EQ(ML_CheckNode(list, list->next), 1);
  // Looking for null answers 0 without a dump: the output below holds the notice only once, from
  // the search that follows.
  EXPECT_EQ(ML_CheckNode(list, nullptr), 0);
  EXPECT_EQ(ML_CheckNode(list->next, list), 0);  // behind the start
  ilog_stop();

  EXPECT_EQ(objworld::output, "Il Problemo: dumping to log\n");
  // The dump begins at the node the search was given, so only b's node and object appear.
  EXPECT_EQ(dir.read("bootlog.txt"), hexof(list->next) + "," + hexof(&b) + "\n");
}

class ActiveCacheCheck : public IntrusiveList {};

TEST_F(ActiveCacheCheck, PassesOnlyWhenTheCachedTailIsInActiveList) {
  ML_Add(&ActiveList, &a);
  ML_Add(&ActiveList, &b);
  EXPECT_EQ(LLcache_check("turn.cpp", 12), 1);
  EXPECT_EQ(objworld::output, "");

  // Deleting clears the tail, and the check counts an empty slot as a failure too, though without
  // a dump.
  ML_Del(&ActiveList, &a);  // no tail cached now
  EXPECT_EQ(LLcache_check("turn.cpp", 13), 0);
  EXPECT_EQ(objworld::output, "LL consistency check failed at: turn.cpp:13\n");

  objworld::output.clear();
  ML_NODE stray{};
  // The test relies on slot 1 belonging to ActiveList. A tail that the list does not contain
  // brings the dump before the failure line.
  LLcache_slots[1].tail = &stray;
  EXPECT_EQ(LLcache_check("turn.cpp", 14), 0);
  EXPECT_EQ(objworld::output,
            "Il Problemo: dumping to log\nLL consistency check failed at: turn.cpp:14\n");
  // The stray node is local, so the global slot must let go of it.
  LLcache_slots[1].tail = nullptr;
}
