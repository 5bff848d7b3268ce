// Creating objects in containers, quantities, damage and destruction with
// the purge of every reference, on a 12x12 map.
#include "kernel/create.h"

#include <string>

#include "kernel/party.h"
#include "tests/kernel/pocket_world.h"
#include "tests/support/panic.h"

using objworld::bugs;
using pocketworld::on_call;
using pocketworld::pe_calls;
using Texts = std::vector<std::string>;
using Objects = std::vector<OBJECT *>;
using Calls = std::vector<std::pair<int, OBJECT *>>;

// Four kinds cover the tests below: a container, a quantity kind, a plain item and a person. A new
// kind needs a call to kind before on_square, inside or stack can name it.
class Create : public PocketWorld {
 protected:
  void SetUp() override {
    PocketWorld::SetUp();
    kind("bag", IS_CONTAINER);
    kind("coin", IS_QUANTITY);
    kind("torch");
    kind("hero", IS_PERSON);
  }

  // Walks one chain from its head without entering pockets, so the order of the numbers is the
  // chain's order. Switched-off objects are left out although still linked, a plain item or a bag
  // shows as 0, and a null pocket gives an empty list.
  static std::vector<int> quantities(OBJECT *pocket) {
    std::vector<int> v;
    for (OBJECT *o = pocket; o; o = o->next)
      if (o->flags & IS_ON) v.push_back(o->stats->quantity);
    return v;
  }
};

// ---- quantities ----

TEST_F(Create, TakingFiveFromStacksOfThreeAndFour) {
  // The stack of 3 is added last and so heads the pocket. Taking 5 uses up its 3 coins, then takes
  // the missing 2 from the stack of 4, which leaves 2.
  OBJECT *chest = on_square("bag", 2, 2);
  stack("coin", 4, chest);
  OBJECT *three = stack("coin", 3, chest);  // the head: taken from first
  // The capital in "Coin" is deliberate: kind names are matched without regard to case.
  EXPECT_EQ(take_quantity(chest, "Coin", 5), 1);
  EXPECT_EQ(quantities(chest->pocket), std::vector<int>{2});
  EXPECT_FALSE(three->flags & IS_ON);
  // A stack that is used up is only switched off and pending_destroy raised. It stays linked and
  // its pointer stays valid until destroy_pending runs, so code walking the pocket must look at
  // IS_ON.
  EXPECT_EQ(pending_destroy, 1);
  EXPECT_EQ(chain(chest->pocket).size(), 2u);  // still there until the sweep
  destroy_pending();
  EXPECT_EQ(pending_destroy, 0);
  EXPECT_FALSE(alive(three));
  EXPECT_EQ(chain(chest->pocket).size(), 1u);
  EXPECT_EQ(count_named(chest->pocket, "coin"), 2);
}

TEST_F(Create, TakesThatCannotBeMetChangeNothing) {
  OBJECT *chest = on_square("bag", 2, 2);
  stack("coin", 4, chest);
  stack("coin", 3, chest);
  inside("torch", chest);  // quantity 0: not a quantity kind
  struct Case {
    const char *kind;
    int count;
  };
  // A take is all or nothing. The chest holds 4 + 3 = 7 coins, so 8 is one too many; negative
  // counts, two torches where there is one, and an unknown kind are refused as well, without a bug
  // report.
  for (const Case &c : {Case{"coin", 8}, Case{"coin", -1}, Case{"coin", INT32_MIN}, Case{"torch", 2},
                        Case{"unicorn", 1}}) {
    EXPECT_EQ(take_quantity(chest, c.kind, c.count), 0) << c.kind << c.count;
    EXPECT_EQ(quantities(chest->pocket), (std::vector<int>{0, 3, 4})) << c.kind << c.count;
  }
  EXPECT_EQ(take_quantity(nullptr, "coin", 1), 0);
  EXPECT_EQ(pending_destroy, 0);
  EXPECT_TRUE(bugs.empty());
}

TEST_F(Create, ACountOfZeroTakesOne) {
  OBJECT *chest = on_square("bag", 2, 2);
  stack("coin", 4, chest);
  // Zero is not refused like a negative count but treated as one, so the stack goes from 4 to 3.
  EXPECT_EQ(take_quantity(chest, "coin", 0), 1);
  EXPECT_EQ(quantities(chest->pocket), std::vector<int>{3});
}

TEST_F(Create, TakingTorchesSwitchesEachOff) {
  OBJECT *hero = on_square("hero", 2, 2);
  OBJECT *bag = inside("bag", hero);
  // Pockets grow at the head, so the hero's chain reads c, b, bag, with a inside the bag. Taking
  // two switches off c and b and never needs the nested torch, which count_named still finds
  // afterwards.
  OBJECT *a = inside("torch", bag), *b = inside("torch", hero), *c = inside("torch", hero);
  EXPECT_EQ(take_quantity(hero, "torch", 2), 1);
  EXPECT_FALSE(c->flags & IS_ON);
  EXPECT_FALSE(b->flags & IS_ON);
  EXPECT_TRUE(a->flags & IS_ON);
  EXPECT_EQ(count_named(hero->pocket, "torch"), 1);
}

TEST_F(Create, TransferringGivesExactlyTheCountMerged) {
  struct Case {
    const char *what;
    int has;  // the destination's stack; -1 none
    std::vector<int> after;
  };
  // The source gives 5 of its 7 coins and keeps 2 in both cases. The destination ends with one
  // stack, either 10 + 5 = 15 or a new one of 5.
  for (const Case &c : {Case{"existing stack", 10, {15}}, Case{"no stack", -1, {5}}}) {
    OBJECT *from = on_square("bag", 2, 2);
    OBJECT *to = on_square("bag", 3, 3);
    stack("coin", 4, from);
    stack("coin", 3, from);
    if (c.has >= 0) stack("coin", c.has, to);
    EXPECT_EQ(transfer_quantity(from, to, "coin", 5), 1) << c.what;
    EXPECT_EQ(quantities(to->pocket), c.after) << c.what;
    EXPECT_EQ(count_named(from->pocket, "coin"), 2) << c.what;
  }
}

TEST_F(Create, TransferringSingleItemsMovesThem) {
  OBJECT *from = on_square("bag", 2, 2);
  OBJECT *to = on_square("bag", 3, 3);
  OBJECT *a = inside("torch", from), *b = inside("torch", from);
  // Two torches are there, so asking for three must fail before any has moved; the unchanged order
  // b, a is checked after all the refusals.
  EXPECT_EQ(transfer_quantity(from, to, "torch", 3), 0);
  EXPECT_EQ(transfer_quantity(from, to, "torch", -2), 0);
  // A switched-off destination refuses the transfer even though the source has enough.
  to->flags &= ~IS_ON;
  EXPECT_EQ(transfer_quantity(from, to, "torch", 1), 0);
  to->flags |= IS_ON;
  EXPECT_EQ(chain(from->pocket), (Objects{b, a}));
  EXPECT_EQ(transfer_quantity(from, to, "torch", 2), 1);
  // The same objects move, taken from the source's head: b goes first and a lands on top of it,
  // which reverses the order.
  EXPECT_EQ(chain(to->pocket), (Objects{a, b}));
  EXPECT_EQ(from->pocket, nullptr);
}

// ---- creating ----

TEST_F(Create, CreatingStacksMergesIntoOne) {
  OBJECT *hero = on_square("hero", 2, 2);
  OBJECT *purse = inside("bag", hero);
  create_in_container(hero, "coin", 3);
  // The new stack is put at the head; the 0 after it is the purse, which has no quantity of its
  // own.
  EXPECT_EQ(quantities(hero->pocket), (std::vector<int>{3, 0}));
  OBJECT *made = hero->pocket;
  MoveToPocket(made, purse);
  // The search for a stack to merge with goes into nested containers. The 4 coins join the 3 in
  // the purse, and the hero's own pocket gains nothing.
  create_in_container(hero, "coin", 4);  // merged into the purse's stack
  EXPECT_EQ(quantities(purse->pocket), std::vector<int>{7});
  EXPECT_EQ(chain(hero->pocket), Objects{purse});
  // A count of zero does not merge with the 7 coins in the purse, so the hero's pocket gets a
  // second stack at its head and the total stays 7.
  create_in_container(hero, "coin", 0);  // a new stack of nothing
  EXPECT_EQ(hero->pocket->stats->quantity, 0);
  EXPECT_EQ(count_named(hero->pocket, "coin"), 7);
  create_in_container(hero, "torch", 2);
  EXPECT_EQ(count_named(hero->pocket, "torch"), 2);
  EXPECT_TRUE(loose_objects().empty());
  EXPECT_TRUE(bugs.empty());
  // The unknown kind and the negative count are each reported as one bug and create nothing, so
  // the two torches made above are still the count.
  create_in_container(hero, "unicorn", 1);
  create_in_container(hero, "torch", -1);
  EXPECT_EQ(bugs.front(), "Cannot create unknown object unicorn\n");
  EXPECT_EQ(bugs.size(), 2u);
  EXPECT_EQ(count_named(hero->pocket, "torch"), 2);
}

TEST_F(Create, APopulatedObjectGetsItsItemsAndRunsItsInitOnce) {
  // The kind's contains list names what populate_object puts into the pocket, and icache is the
  // number its init call is made with.
  OBJECT *t = kind("pedlar", IS_PERSON);
  strcpy(t->funcs->contains[0], "torch");
  strcpy(t->funcs->contains[1], "bag");
  t->funcs->ncontains = 2;
  t->funcs->icache = 12;
  OBJECT *pedlar = on_square("pedlar", 4, 4);
  populate_object(pedlar);
  // The second call adds the items again but does not repeat the init, because DID_INIT is set by
  // then. Items go in at the head in list order, so each torch, bag pair reads bag, torch.
  populate_object(pedlar);
  std::vector<std::string> names;
  for (OBJECT *o : chain(pedlar->pocket)) names.push_back(o->name);
  EXPECT_EQ(names, (Texts{"bag", "torch", "bag", "torch"}));
  EXPECT_EQ(pedlar->pocket->curdir, DIR_DOWN);
  EXPECT_EQ(pe_calls.size(), 1u);
  EXPECT_EQ(pe_calls[0].first, 12);
  EXPECT_TRUE(pedlar->flags & DID_INIT);

  // In the editor the init must not run, and DID_INIT must stay clear so that the object does not
  // pass for one already initialised.
  edit_mode = 1;
  OBJECT *in_editor = on_square("pedlar", 5, 5);
  populate_object(in_editor);
  EXPECT_EQ(pe_calls.size(), 1u);
  EXPECT_FALSE(in_editor->flags & DID_INIT);
}

// ---- damage ----

TEST_F(Create, DamageRunsHurtKillOrErase) {
  OBJECT *bystander = loose_one("torch");
  // Each round sets hp against oldhp. A drop to 4 calls the hurt script, but below zero it is no
  // longer called: the kill script runs if there is one (kcache 7), otherwise -150 leads to call
  // 91 and -50 to nothing.
  for (int i = 0; i < 5; i++) {
    pe_calls.clear();
    OBJECT *o = on_square("hero", 6, 6);
    o->funcs->hcache = 1;
    o->funcs->kcache = -1;
    current_object = bystander;
    int oldhp = 10, hp = 0;
    Calls expect;
    int after = 0;
    switch (i) {
      case 0: hp = 4; expect = {{1, o}}; after = 4; break;               // hurt
      case 1: hp = -150; expect = {{91, o}}; after = -150; break;        // erased
      case 2: hp = -50; expect = {}; after = -50; break;                 // lies there
      case 3: hp = -5; o->funcs->kcache = 7; expect = {{7, o}}; after = -5; break;
      case 4: hp = 12; oldhp = 12; expect = {}; after = 12; break;        // unhurt
    }
    o->stats->oldhp = oldhp;
    o->stats->hp = hp;
    CheckHurt(o);
    EXPECT_EQ(pe_calls, expect) << i;
    // CheckHurt brings oldhp level with hp, so the same damage is not reported again by the next
    // check.
    EXPECT_EQ(o->stats->oldhp, after) << i;
    // Scripts run with the damaged object as current_object, so the former value has to be put
    // back afterwards.
    EXPECT_EQ(current_object, bystander) << i;
    o->flags &= ~IS_ON;
  }
  pe_calls.clear();
  CheckHurt(nullptr);
  EXPECT_TRUE(pe_calls.empty());
}

TEST_F(Create, CheckHurtGoesOnThroughTheList) {
  // Objects on a square are met in the order they were put there, unlike in a pocket: starting
  // from a, the calls come for a and then b.
  OBJECT *a = on_square("hero", 6, 6), *b = on_square("hero", 6, 6);
  for (OBJECT *o : {a, b}) {
    o->funcs->hcache = 1;
    o->stats->oldhp = 10;
    o->stats->hp = 3;
  }
  CheckHurt(a);
  EXPECT_EQ(pe_calls, (Calls{{1, a}, {1, b}}));
  pe_calls.clear();
  // Both are given fresh damage, so a's absence from the calls below comes from starting at b and
  // not from an oldhp that already matches.
  a->stats->hp = 2;
  b->stats->hp = 1;
  CheckHurt(b);  // only b and what follows it
  EXPECT_EQ(pe_calls, (Calls{{1, b}}));
}

TEST_F(Create, ScriptsThatDestroyDuringCheckHurtLeaveNothingDangling) {
  OBJECT *bystander = loose_one("torch");
  OBJECT *a = on_square("hero", 6, 6), *b = on_square("hero", 6, 6), *c = on_square("hero", 6, 6);
  for (OBJECT *o : {a, b, c}) {
    o->stats->oldhp = 10;
    o->stats->hp = -500;
  }
  a->funcs->kcache = 7;
  // a's kill script switches off the rest and sweeps; the erase of the
  // others never comes.
  on_call = [&](int number) {
    if (number != 7) return;
    // The script frees the object being handled and both that follow while CheckHurt is still in
    // its walk. CheckHurt must not read any of them afterwards, neither to store oldhp nor to find
    // the next one.
    for (OBJECT *o : {b, c}) o->flags &= ~IS_ON;
    current_object->flags &= ~IS_ON;
    // The flags were cleared by hand, so the sweep must be requested by hand too; without this
    // destroy_pending does nothing.
    pending_destroy = 1;
    destroy_pending();
  };
  current_object = bystander;
  CheckHurt(a);
  EXPECT_EQ(pe_calls, (Calls{{7, a}}));
  EXPECT_TRUE(at(6, 6).empty());
  EXPECT_EQ(current_object, bystander);

  // The erase script destroys the object that was current before.
  OBJECT *d = on_square("hero", 7, 7);
  d->stats->oldhp = 1;
  d->stats->hp = -200;
  current_object = bystander;
  // CheckHurt holds the bystander as the value to restore. Since the script destroys it, the
  // restored value must be null instead of a pointer to freed memory.
  on_call = [&](int) { DestroyObject(bystander); };
  CheckHurt(d);
  EXPECT_EQ(current_object, nullptr);
}

TEST_F(Create, AnErasedObjectIsNoLongerTheVictimOrTheRememberedObject) {
  OBJECT *o = on_square("hero", 6, 6);
  o->stats->oldhp = 5;
  o->stats->hp = -101;
  // The erased object is also the one current_object held before the check, so simply restoring
  // the old value would bring it back.
  current_object = victim = o;
  CheckHurt(o);
  EXPECT_EQ(pe_calls, (Calls{{91, o}}));
  EXPECT_EQ(current_object, nullptr);
  EXPECT_EQ(victim, nullptr);
}

// ---- destroying ----

TEST_F(Create, AfterDestructionNothingRefersToTheObject) {
  // addtoparty needs the tables made here; the end of the test frees them by hand.
  party_alloc_tables();
  OBJECT *doomed = on_square("hero", 3, 3);
  OBJECT *other = on_square("torch", 4, 4);
  OBJECT *a = on_square("hero", 5, 5), *b = on_square("hero", 5, 6), *watcher = on_square("hero", 1, 1);
  for (OBJECT *m : {a, doomed, b}) addtoparty(m);
  player = doomed;
  person = doomed;
  current_object = victim = doomed;
  watcher->enemy = doomed;
  watcher->target = doomed;
  // This and the other references to objects that stay are controls: the purge must clear by
  // comparing pointers, not wipe whole fields or lists.
  other->target = a;  // untouched
  watcher->stats->owner = doomed;
  watcher->schedule[3].hour = 9;
  watcher->schedule[3].target = doomed;
  watcher->schedule[4].hour = 10;
  watcher->schedule[4].target = other;
  watcher->wield->r_hand = doomed;
  watcher->wield->spare4 = doomed;
  // The talk node survives the purge with its object null and its name empty, while the lflags
  // nodes are checked for having no trace of the doomed object.
  NPC_BeenRead(watcher, "greeting", doomed);
  NPC_set_lFlag(watcher, "owes_money", doomed, 1);
  NPC_set_lFlag(watcher, "owes_money", other, 1);
  NPC_set_lFlag(doomed, "likes", watcher, 1);  // its own memory is freed with it
  std::vector<OBJECT *> forgotten;
  // The lambda captures nothing, so it reaches the list through a static pointer, which it may
  // name without a capture.
  static std::vector<OBJECT *> *sink;
  sink = &forgotten;
  hook_pe_forget_object = [](OBJECT *o) { sink->push_back(o); };
  OBJECT *pe_global = doomed;

  DestroyObject(doomed);
  // The hook above merely records its argument, so the variable outside the kernel has to be
  // purged here. The freed pointer is used for comparison alone.
  purge_references_in(&pe_global, doomed);  // as pe_forget_object does

  EXPECT_FALSE(alive(doomed));
  EXPECT_TRUE(at(3, 3).empty());
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(person, nullptr);
  EXPECT_EQ(current_object, nullptr);
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(pe_global, nullptr);
  EXPECT_EQ(forgotten, Objects{doomed});
  EXPECT_EQ(party[0], a);
  // The party closes the gap: a, doomed, b becomes a, b, null.
  EXPECT_EQ(party[1], b);
  EXPECT_EQ(party[2], nullptr);
  EXPECT_EQ(watcher->enemy, nullptr);
  EXPECT_EQ(watcher->target, nullptr);
  EXPECT_EQ(other->target, a);
  EXPECT_EQ(watcher->stats->owner, nullptr);
  // A schedule entry aimed at the object is disabled as a whole, hour set to 0xFF and target null,
  // while entry 4 keeps its hour and target.
  EXPECT_EQ(watcher->schedule[3].hour, 0xFF);
  EXPECT_EQ(watcher->schedule[3].target, nullptr);
  EXPECT_EQ(watcher->schedule[4].hour, 10);
  EXPECT_EQ(watcher->schedule[4].target, other);
  EXPECT_EQ(watcher->wield->r_hand, nullptr);
  EXPECT_EQ(watcher->wield->spare4, nullptr);
  EXPECT_EQ(watcher->stats->npctalk->object, nullptr);
  EXPECT_STREQ(watcher->stats->npctalk->name, "");
  EXPECT_EQ(NPC_get_lFlag(watcher, "owes_money", other), 1);
  for (TALKNODE *n = watcher->stats->lflags; n; n = n->next) EXPECT_NE(n->object, doomed);
  EXPECT_TRUE(bugs.empty());
  // Names go before the array that holds them, and the pointers are nulled at the end so that a
  // later test does not meet freed tables.
  for (int i = 0; i < MAX_PARTY; i++)
    if (partyname[i]) M_free(partyname[i]);
  M_free(partyname);
  M_free(party);
  party = nullptr;
  partyname = nullptr;
}

TEST_F(Create, DestroyingAPocketedObjectFreesItsContents) {
  OBJECT *hero = on_square("hero", 2, 2);
  player = hero;
  OBJECT *bag = inside("bag", hero);
  OBJECT *torch = inside("torch", bag);
  hero->wield->l_hand = bag;
  hero->wield->r_hand = torch;
  // The torch goes with the bag that holds it, and references to it are purged just as for the
  // bag, so both of the hero's hands end empty.
  DestroyObject(bag);
  EXPECT_FALSE(alive(bag));
  EXPECT_FALSE(alive(torch));
  EXPECT_EQ(hero->pocket, nullptr);
  EXPECT_EQ(hero->wield->l_hand, nullptr);
  EXPECT_EQ(hero->wield->r_hand, nullptr);
}

TEST_F(Create, ObjectsWhereverTheyAreCanBeDestroyed) {
  OBJECT *made = inside("torch", syspocket);
  OBJECT *loose_bag = loose_one("bag");
  OBJECT *held = inside("torch", loose_bag);
  DestroyObject(made);
  DestroyObject(held);
  EXPECT_TRUE(bugs.empty());
  // A loose object is freed like the others, but with a bug report; the ones in syspocket and in
  // the loose bag went without one.
  DestroyObject(loose_bag);
  EXPECT_EQ(bugs, Texts{"Removing loose object bag\n"});
  for (OBJECT *o : {made, held, loose_bag}) EXPECT_FALSE(alive(o));
  EXPECT_EQ(syspocket->pocket, nullptr);
  EXPECT_TRUE(loose_objects().empty());
}

TEST_F(Create, DestroyingNothingOrSomethingNowhereStopsTheProgram) {
  EXPECT_PANIC(DestroyObject(nullptr), "DestroyObject: Attempted to destroy NULL");
  OBJECT *lost = loose_one("torch");
  // Unlinked from the map's loose list, the torch is in no square, pocket or loose list, which is
  // a fatal stop and not a report. The fields set next reappear in the message: position, save_id
  // as id, parent_id as iid.
  LL_Remove(&curmap->anchor, lost);
  lost->x = 3;
  lost->y = 4;
  lost->save_id = 8;
  lost->parent_id = 2;
  EXPECT_PANIC(DestroyObject(lost), "DestroyObject: Object has no physical existence(.|\n)*obj torch at 3,4 \\(id 8 iid 2\\)");
}

TEST_F(Create, OneSweepDestroysEverySwitchedOffObject) {
  OBJECT *first = on_square("torch", 1, 1), *second = on_square("bag", 1, 2);
  OBJECT *inner = inside("torch", second);
  OBJECT *keep = on_square("torch", 1, 3);
  OBJECT *watcher = on_square("hero", 2, 2);
  watcher->target = inner;
  watcher->enemy = first;
  first->flags &= ~IS_ON;
  second->flags &= ~IS_ON;
  // Being switched off is not enough: with pending_destroy at 0 the sweep returns without freeing
  // either object.
  destroy_pending();  // nothing is pending
  EXPECT_TRUE(alive(first));
  pending_destroy = 1;
  destroy_pending();
  // The inner torch was never switched off but goes with the bag around it, and the watcher's
  // target, which pointed at it, is cleared too.
  EXPECT_EQ(objects_of(MasterList), (Objects{keep, watcher}));
  EXPECT_EQ(watcher->target, nullptr);
  EXPECT_EQ(watcher->enemy, nullptr);
  EXPECT_EQ(pending_destroy, 0);
}

TEST_F(Create, ANodeWithoutObjectIsDroppedFromMasterList) {
  OBJECT *a = on_square("torch", 1, 1), *b = on_square("torch", 1, 2);
  ML_NODE *empty = static_cast<ML_NODE *>(M_get(1, sizeof(ML_NODE)));
  // The empty node is linked in right behind the head of MasterList. Destroying a must get past
  // it, report it by address and unlink it, leaving b alone in the list.
  empty->next = MasterList->next;
  MasterList->next = empty;
  DestroyObject(a);
  EXPECT_EQ(bugs, Texts{"NULL in masterlist at " + hexof(empty) + "\n"});
  EXPECT_EQ(objects_of(MasterList), Objects{b});
}

// Two effects are told apart here: p itself points at the doomed object and becomes null, whereas
// q keeps its value and the object behind it has its target and wield slot cleared.
TEST_F(Create, PurgeReferencesInClearsThePointerAndWhatItPointsAt) {
  OBJECT *doomed = on_square("torch", 1, 1), *holder = on_square("hero", 2, 2);
  holder->target = doomed;
  holder->wield->head = doomed;
  OBJECT *p = doomed, *q = holder;
  purge_references_in(&p, doomed);
  purge_references_in(&q, doomed);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(q, holder);
  EXPECT_EQ(holder->target, nullptr);
  EXPECT_EQ(holder->wield->head, nullptr);
}

TEST_F(Create, FindBySaveId) {
  OBJECT *a = on_square("torch", 1, 1), *b = on_square("torch", 1, 2);
  a->save_id = 4;
  b->save_id = 9;
  EXPECT_EQ(find_by_save_id(9), b);
  EXPECT_EQ(find_by_save_id(4), a);
  // An id that no object carries gives null and not a panic, so callers have to test the result.
  EXPECT_EQ(find_by_save_id(5), nullptr);
}
