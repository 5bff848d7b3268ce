// Putting objects into pockets and taking them out, finding holders, counting
// kinds and weighing pocket trees on a 12x12 map.
#include "kernel/pockets.h"

#include <string>

#include "tests/kernel/pocket_world.h"
#include "tests/support/panic.h"

using objworld::bugs;
using Texts = std::vector<std::string>;
using Objects = std::vector<OBJECT *>;

class Pockets : public PocketWorld {
 protected:
  void SetUp() override {
    PocketWorld::SetUp();
    // The flags choose the behaviour under test: a table is as solid as a rock but accepts objects
    // on top, and of these kinds only the coin counts by its quantity.
    kind("bag", IS_CONTAINER);
    kind("chest", IS_CONTAINER | IS_SOLID);
    kind("table", IS_TABLETOP | IS_SOLID);
    kind("rock", IS_SOLID);
    kind("apple");
    kind("coin", IS_QUANTITY);
    kind("hero", IS_PERSON);
  }
};

// ---- putting in ----

TEST_F(Pockets, AnObjectGoesToTheHeadOfThePocketFromWhereverItIs) {
  OBJECT *bag = on_square("bag", 3, 3);
  OBJECT *old = inside("apple", bag);
  OBJECT *from_square = on_square("apple", 5, 6);
  // The purse sits in syspocket, so the apple inside it starts from a pocket that is on no square.
  OBJECT *purse = inside("bag", syspocket);
  OBJECT *from_pocket = inside("apple", purse);
  OBJECT *from_loose = loose_one("apple");

  struct Case {
    const char *where;
    OBJECT *object;
    int x, y;
  };
  // The cases build on one another, as each move expects the previous head behind the new object.
  // The coordinates show that a move leaves x and y alone: 5,6 for the apple from the square, 0,0
  // for the two that were never placed.
  for (const Case &c : {Case{"square", from_square, 5, 6}, Case{"pocket", from_pocket, 0, 0},
                        Case{"loose list", from_loose, 0, 0}}) {
    OBJECT *head_before = bag->pocket;
    MoveToPocket(c.object, bag);
    EXPECT_EQ(bag->pocket, c.object) << c.where;
    EXPECT_EQ(c.object->next, head_before) << c.where;
    EXPECT_TRUE(c.object->flags & IN_POCKET) << c.where;
    EXPECT_EQ(locate_container(c.object), bag) << c.where;
    EXPECT_EQ(c.object->x, c.x) << c.where;
    EXPECT_EQ(c.object->y, c.y) << c.where;
  }
  // Every move put its object in front, so the chain reads in reverse order of the moves, with the
  // apple that was there first at the end.
  EXPECT_EQ(chain(bag->pocket), (Objects{from_loose, from_pocket, from_square, old}));
  EXPECT_TRUE(at(5, 6).empty());
  EXPECT_EQ(purse->pocket, nullptr);
  EXPECT_EQ(loose_objects(), (Objects{}));  // purse and bag left the loose list earlier
  // The apple's template does not have IS_FIXED; going into the pocket set it.
  EXPECT_TRUE(from_square->flags & IS_FIXED);
  EXPECT_TRUE(bugs.empty());
}

TEST_F(Pockets, MoveToPocketRefusals) {
  OBJECT *bag = on_square("bag", 1, 1);
  OBJECT *closed = on_square("bag", 2, 1);
  closed->flags &= ~IS_ON;
  OBJECT *hero = on_square("hero", 3, 1);
  player = hero;
  OBJECT *apple = on_square("apple", 4, 1);

  // The first two refusals, moving the player and using a switched-off bag, are silent. The next
  // two, an object into itself and a null object, each report a bug. None of the four changes a
  // list.
  MoveToPocket(hero, bag);
  MoveToPocket(apple, closed);
  EXPECT_TRUE(bugs.empty());
  MoveToPocket(bag, bag);
  MoveToPocket(nullptr, bag);
  EXPECT_EQ(bugs, (Texts{"Object 'bag' tried to vanish up it's own arse\n",
                         "MoveToPocket(0," + hexof(bag) + ") attempted\n"}));
  EXPECT_EQ(bag->pocket, nullptr);
  EXPECT_EQ(closed->pocket, nullptr);
  EXPECT_EQ(at(3, 1), Objects{hero});
  EXPECT_EQ(at(4, 1), Objects{apple});
}

// The chest holds the bag, which holds the purse, and a second pair hangs on the loose list, so
// the cases cover a direct child and a grandchild, on the map and off it.
TEST_F(Pockets, NothingGoesIntoItsOwnTreeAtAnyDepth) {
  OBJECT *chest = on_square("chest", 2, 2);
  OBJECT *bag = inside("bag", chest);
  OBJECT *purse = inside("bag", bag);
  OBJECT *loose_bag = loose_one("bag");
  OBJECT *box = inside("bag", loose_bag);

  struct Case {
    OBJECT *object, *into;
  };
  for (const Case &c : {Case{chest, purse}, Case{chest, bag}, Case{bag, purse}, Case{loose_bag, box}}) {
    // Cleared for every case, because the comparison below is with the whole list of reports.
    bugs.clear();
    move_to_pocket(c.object, c.into);
    EXPECT_EQ(bugs, (Texts{"EMERGENCY: Object '" + std::string(c.object->name) + "' vanished up it's own arse\n"}));
  }
  bugs.clear();
  // The chest is the top object of 2,2 and the purse lies two levels inside it, so taking from a
  // square meets the same check as a direct move.
  TakeObject(2, 2, purse);
  EXPECT_EQ(bugs, (Texts{"EMERGENCY: Object 'chest' vanished up it's own arse\n"}));
  EXPECT_EQ(at(2, 2), Objects{chest});
  EXPECT_EQ(chain(chest->pocket), Objects{bag});
  EXPECT_EQ(chain(bag->pocket), Objects{purse});
  EXPECT_EQ(purse->pocket, nullptr);
  EXPECT_EQ(loose_bag->pocket, box);
}

TEST_F(Pockets, TheWayIntoAPocketVisitsNoOtherSquare) {
  // If the move passed through square 0,0, the water there would record a splash call. Two apples
  // lie on it, so the test also shows that the lower one can leave without disturbing the one
  // above.
  set_tile(0, 0, pocketworld::WATER);
  OBJECT *below = on_square("apple", 0, 0);
  OBJECT *above = on_square("apple", 0, 0);
  OBJECT *bag = on_square("bag", 4, 4);
  move_to_pocket(below, bag);
  EXPECT_EQ(chain(bag->pocket), Objects{below});
  EXPECT_EQ(at(0, 0), Objects{above});
  OBJECT *far = on_square("apple", 7, 7);
  move_to_pocket(far, bag);
  EXPECT_EQ(far->x, 7);
  EXPECT_EQ(far->y, 7);
  EXPECT_TRUE(pocketworld::pe_calls.empty());  // no splash at 0,0
}

TEST_F(Pockets, TakeObjectTakesTheTopObjectOfTheSquare) {
  OBJECT *bag = on_square("bag", 1, 1);
  OBJECT *first = on_square("apple", 5, 5);
  // A square's list runs from bottom to top, so the rock placed second is its last entry and the
  // one that TakeObject picks.
  OBJECT *top = on_square("rock", 5, 5);
  TakeObject(5, 5, bag);
  EXPECT_EQ(chain(bag->pocket), Objects{top});
  EXPECT_EQ(top->flags & (IS_FIXED | IN_POCKET), IS_FIXED | IN_POCKET);
  EXPECT_EQ(at(5, 5), Objects{first});
  // An empty square and a null container are passed over silently. Square 12,3 is one past the
  // last column, 11, and stops the program instead.
  TakeObject(6, 6, bag);  // empty square
  TakeObject(5, 5, nullptr);
  EXPECT_EQ(at(5, 5), Objects{first});
  EXPECT_PANIC(TakeObject(12, 3, bag), "TakeObject\\(12,3\\) Attempted to get outside map boundary");
}

TEST_F(Pockets, AnObjectPutBackOnASquareTakesItsTemplatesFixedFlag) {
  OBJECT *bag = on_square("bag", 1, 1);
  OBJECT *apple = on_square("apple", 2, 2);
  MoveToPocket(apple, bag);
  // The pocket has set IS_FIXED by now; without this check the test could pass with a flag that
  // was clear all along.
  ASSERT_TRUE(apple->flags & IS_FIXED);
  EXPECT_EQ(force_from_pocket_to(apple, bag, 3, 3), 1);
  EXPECT_FALSE(apple->flags & (IS_FIXED | IN_POCKET));
  EXPECT_EQ(at(3, 3), Objects{apple});
}

// ---- taking out ----

TEST_F(Pockets, TakeFromPocketOntoSquares) {
  set_tile(1, 5, pocketworld::WALL);
  on_square("table", 2, 5);
  on_square("rock", 3, 5);
  struct Case {
    const char *what;
    int x, y, result;
  };
  // A solid square refuses the apple unless the solid thing is a tabletop: the table gives 1 and
  // the rock 0. A refusal leaves the apple in its bag, so each case starts with a bag and an apple
  // of its own.
  for (const Case &c : {Case{"solid tile", 1, 5, 0}, Case{"table", 2, 5, 1}, Case{"rock", 3, 5, 0},
                        Case{"grass", 4, 5, 1}, Case{"off the map", -1, 5, 0}}) {
    OBJECT *bag = on_square("bag", 8, 8);
    OBJECT *apple = inside("apple", bag);
    EXPECT_EQ(take_from_pocket(apple, bag, c.x, c.y), c.result) << c.what;
    EXPECT_EQ(bag->pocket == nullptr, c.result == 1) << c.what;
    if (c.result) {
      // The last entry is the top of the square, so on 2,5 the apple lies over the table.
      EXPECT_EQ(at(c.x, c.y).back(), apple) << c.what;
    }
  }
}

TEST_F(Pockets, TakeFromPocketRefusals) {
  OBJECT *bag = on_square("bag", 8, 8);
  OBJECT *inner = inside("bag", bag);
  OBJECT *deep = inside("apple", inner);
  OBJECT *empty = on_square("bag", 9, 9);
  // The container passed in must be the direct holder: the apple is two levels down from the outer
  // bag and not in the other bag at all, so both calls give 0.
  EXPECT_EQ(take_from_pocket(deep, bag, 4, 4), 0);  // not directly in it
  EXPECT_EQ(take_from_pocket(deep, empty, 4, 4), 0);
  EXPECT_EQ(take_from_pocket(nullptr, bag, 4, 4), 0);
  // A switched-off holder blocks both ways of taking out, the forced one included.
  inner->flags &= ~IS_ON;
  EXPECT_EQ(take_from_pocket(deep, inner, 4, 4), 0);
  EXPECT_EQ(force_from_pocket_to(deep, inner, 4, 4), 0);
  inner->flags |= IS_ON;
  EXPECT_EQ(force_from_pocket_to(deep, bag, 4, 4), 0);
  EXPECT_EQ(force_from_pocket_to(deep, inner, 12, 4), 0);  // off the map it would be nowhere
  // After seven refusals the apple must still be where it started, and the one valid call then
  // succeeds from that same state.
  EXPECT_EQ(chain(inner->pocket), Objects{deep});
  EXPECT_EQ(force_from_pocket_to(deep, inner, 4, 4), 1);
  EXPECT_EQ(at(4, 4), Objects{deep});
}

TEST_F(Pockets, AnItemTakenOutOntoAnOpenChestFallsIntoIt) {
  OBJECT *chest = on_square("bag", 4, 4);  // a container that is not solid
  OBJECT *bag = on_square("bag", 8, 8);
  OBJECT *apple = inside("apple", bag);
  // The result is 1 although the apple does not stay on the square: the container lying there
  // receives it.
  EXPECT_EQ(take_from_pocket(apple, bag, 4, 4), 1);
  EXPECT_EQ(chain(chest->pocket), Objects{apple});
  EXPECT_EQ(locate_container(apple), chest);
}

TEST_F(Pockets, SpillingAPocketOntoTheFloor) {
  OBJECT *hero = on_square("hero", 2, 2);
  // Each object goes in at the head, so the pocket reads rings[1], rings[0], c, b, a. The spill
  // keeps that order on the square, which leaves a, the first one put in, on top.
  OBJECT *a = inside("apple", hero), *b = inside("bag", hero), *c = inside("apple", hero);
  OBJECT *in_b = inside("apple", b);
  OBJECT *rings[2] = {inside("apple", hero), inside("apple", hero)};
  // All five start invisible, so the checks at the end can tell which ones the spill made visible:
  // the wielded head and left finger, but not c, which is not wielded.
  for (OBJECT *o : {a, b, c, rings[0], rings[1]}) o->flags |= IS_INVISIBLE;
  hero->wield->head = a;
  hero->wield->l_finger = rings[0];
  hero->wield->r_finger = rings[1];

  // Column 12 does not exist, and the spill is refused as a whole: all five objects stay in the
  // pocket.
  spill_pocket(hero, 12, 0);  // off the map
  EXPECT_EQ(chain(hero->pocket).size(), 5u);

  spill_pocket(hero, 6, 7);
  EXPECT_EQ(hero->pocket, nullptr);
  EXPECT_EQ(at(6, 7), (Objects{rings[1], rings[0], c, b, a}));
  for (OBJECT *o : {a, b, c, rings[0], rings[1]}) {
    EXPECT_FALSE(o->flags & IN_POCKET);
    EXPECT_EQ(o->x, 6);
    EXPECT_EQ(o->y, 7);
  }
  EXPECT_FALSE(a->flags & IS_INVISIBLE);
  EXPECT_FALSE(rings[0]->flags & IS_INVISIBLE);
  EXPECT_TRUE(rings[1]->flags & IS_INVISIBLE);  // the right finger is not one of the shown slots
  EXPECT_TRUE(c->flags & IS_INVISIBLE);
  EXPECT_EQ(chain(b->pocket), Objects{in_b});
  // The apple stays inside the spilled bag, but its coordinates follow the bag to the new square.
  EXPECT_EQ(in_b->x, 6);
}

// ---- where things are ----

TEST_F(Pockets, InPocketTellsWhetherTheSquareListHoldsIt) {
  OBJECT *apple = on_square("apple", 3, 4);
  // The answer is 0 only when the list of the square at the object's x and y holds it and
  // IN_POCKET is clear; the steps below break one of these conditions at a time.
  EXPECT_EQ(InPocket(apple), 0);
  apple->x = 4;  // its coordinates name a square that does not hold it
  EXPECT_EQ(InPocket(apple), 1);
  apple->x = 3;
  apple->flags |= IN_POCKET;
  EXPECT_EQ(InPocket(apple), 1);
  apple->flags &= ~IN_POCKET;
  OBJECT *elsewhere = loose_one("apple");
  // A negative coordinate names no square, so the answer must be 1 without a square list being
  // looked up.
  elsewhere->x = -3;
  EXPECT_EQ(InPocket(elsewhere), 1);
  EXPECT_PANIC(InPocket(nullptr), "InPocket: Given a NULL pointer");
}

TEST_F(Pockets, LocateContainerFindsTheDirectHolderEverywhere) {
  OBJECT *chest = on_square("chest", 9, 2);
  OBJECT *bag = inside("bag", chest);
  OBJECT *deep = inside("apple", bag);
  OBJECT *made = inside("apple", syspocket);  // as scripts create them
  OBJECT *loose_bag = loose_one("bag");
  OBJECT *held = inside("apple", loose_bag);
  OBJECT *lying = on_square("apple", 1, 1);

  struct Case {
    OBJECT *object, *holder;
  };
  // Syspocket's own pocket and the loose list hang on the same anchor but are told apart: the
  // apple made in syspocket has it as holder, while the loose bag has none.
  const Case cases[] = {{bag, chest}, {deep, bag}, {made, syspocket}, {held, loose_bag},
                        {lying, nullptr}, {loose_bag, nullptr}, {chest, nullptr}};
  for (const Case &c : cases) EXPECT_EQ(locate_container(c.object), c.holder) << c.object->name;
  // Records linked by hand carry no list marks; the search gives the same answers.
  for (const Case &c : cases) c.object->list_head = nullptr;
  for (const Case &c : cases) EXPECT_EQ(locate_container(c.object), c.holder) << c.object->name;
  EXPECT_EQ(locate_container(nullptr), nullptr);
}

TEST_F(Pockets, ObjectsInSyspocketCanBeMovedOn) {
  OBJECT *made = inside("apple", syspocket);
  OBJECT *bag = on_square("bag", 3, 3);
  MoveToPocket(made, bag);
  EXPECT_EQ(syspocket->pocket, nullptr);
  EXPECT_EQ(chain(bag->pocket), Objects{made});
}

TEST_F(Pockets, MovingAnObjectThatIsNowhereStopsTheProgram) {
  OBJECT *bag = on_square("bag", 3, 3);
  OBJECT *apple = inside("apple", bag);
  bag->pocket = nullptr;  // cut loose by hand
  // With the pocket link, the list mark and the next link all cut, neither the mark nor a search
  // can lead to the apple.
  apple->list_head = nullptr;
  apple->next = nullptr;
  EXPECT_PANIC(move_to_pocket(apple, bag), "move_to_pocket: This object could not be found:(.|\n)*apple");
  apple->flags &= ~IN_POCKET;
  bag->pocket = apple;
}

TEST_F(Pockets, FindByTagWalksSquaresAndPocketsInOrder) {
  // The walk goes along row 0 before it starts row 1, so the apple in the bag at 7,0 comes before
  // the one at 0,1, although its column is larger.
  OBJECT *row0 = on_square("bag", 7, 0);
  OBJECT *in_row0 = inside("apple", row0);
  OBJECT *row1 = on_square("apple", 0, 1);
  OBJECT *second_on_square = on_square("apple", 7, 0);
  in_row0->tag = 5;
  row1->tag = 5;
  second_on_square->tag = 6;
  row1->flags &= ~IS_ON;
  EXPECT_EQ(find_by_tag(5), in_row0);
  in_row0->tag = 0;
  EXPECT_EQ(find_by_tag(5), row1);  // switched-off objects count
  EXPECT_EQ(find_by_tag(6), second_on_square);
  EXPECT_EQ(find_by_tag(7), nullptr);
}

// ---- counting ----

TEST_F(Pockets, CountNamedAcrossABagAndAPurse) {
  OBJECT *hero = on_square("hero", 2, 2);
  OBJECT *bag = inside("bag", hero);
  OBJECT *purse = inside("bag", hero);
  // Stacks of 3 and 2 in two different bags add up to 5, and the spelling COIN counts as the same
  // kind.
  stack("coin", 3, bag);
  stack("COIN", 2, purse);
  EXPECT_EQ(count_named(hero->pocket, "coin"), 5);
  EXPECT_EQ(count_named(hero->pocket, "Coin"), 5);

  // The switched-off stack of 10 adds nothing, while the 2 coins in the switched-off purse remain,
  // so the total is still 3 + 2.
  OBJECT *off = stack("coin", 10, purse);
  off->flags &= ~IS_ON;
  purse->flags &= ~IS_ON;  // its contents still count
  EXPECT_EQ(count_named(hero->pocket, "coin"), 5);

  inside("apple", bag);
  inside("apple", purse)->stats->quantity = 40;  // not a quantity kind: one item
  EXPECT_EQ(count_named(hero->pocket, "apple"), 2);
  EXPECT_EQ(count_named(hero->pocket, "bag"), 1);  // the switched-off purse does not count
  // Added as it stands, -7 would bring the total to -2; it counts as 0 and leaves 5.
  stack("coin", -7, bag);
  EXPECT_EQ(count_named(hero->pocket, "coin"), 5);  // a stack never stands for fewer than 0
  EXPECT_EQ(count_named(nullptr, "coin"), 0);
  EXPECT_EQ(count_named(hero->pocket, nullptr), 0);
}

TEST_F(Pockets, FindNamedSkipsSwitchedOffObjectsButSearchesTheirContents) {
  OBJECT *hero = on_square("hero", 2, 2);
  OBJECT *purse = inside("bag", hero);
  OBJECT *deep = inside("apple", purse);
  // The pocket now reads: switched-off apple, purse, so the search passes the apple by and goes on
  // into the purse. An apple added later at the head is then found first.
  OBJECT *off = inside("apple", hero);
  off->flags &= ~IS_ON;
  purse->flags &= ~IS_ON;
  EXPECT_EQ(find_named(hero->pocket, "APPLE"), deep);
  OBJECT *top = inside("apple", hero);
  EXPECT_EQ(find_named(hero->pocket, "apple"), top);
  EXPECT_EQ(find_named(hero->pocket, "pear"), nullptr);
}

// ---- weight ----

TEST_F(Pockets, WeightAddsSwitchedOnContentsOnly) {
  OBJECT *hero = on_square("hero", 2, 2);
  OBJECT *bag = inside("bag", hero);
  OBJECT *apple = inside("apple", bag);
  OBJECT *off = inside("bag", hero);
  OBJECT *in_off = inside("apple", off);
  hero->stats->weight = 100;
  bag->stats->weight = 5;
  apple->stats->weight = 2;
  off->stats->weight = 50;
  in_off->stats->weight = 70;
  hero->stats->bulk = 10;
  bag->stats->bulk = 3;
  apple->stats->bulk = 1;
  off->stats->bulk = 20;
  off->flags &= ~IS_ON;
  // 100 + 5 + 2 gives 107, and 10 + 3 + 1 gives a bulk of 14. A switched-off bag takes its
  // contents out of the sum too, unlike in count_named, so neither its 50 nor the 70 inside it
  // appears.
  EXPECT_EQ(total_weight(hero), 107);
  EXPECT_EQ(total_bulk(hero), 14);
  EXPECT_EQ(total_weight(off), 0);
  EXPECT_EQ(total_bulk(off), 0);
  EXPECT_EQ(total_weight(nullptr), 0);
  // WeighObject takes a list, not one object: it steps over the switched-off bag at the head and
  // adds the bag behind it and that bag's apple, 5 + 2.
  EXPECT_EQ(WeighObject(hero->pocket), 7);
}

TEST_F(Pockets, MoreThanAThousandPocketsWeighTheRestAsNothing) {
  OBJECT *top = on_square("bag", 2, 2);
  top->stats->weight = 1;
  OBJECT *holder = top;
  // Each round puts a bag into the one before, so the nesting is 1200 deep below the top bag.
  for (int i = 0; i < 1200; i++) {
    holder = inside("bag", holder);
    holder->stats->weight = 1;
    holder->stats->bulk = 1;
  }
  // Entries 1 to 1000 weigh one bag each; the rest add nothing.
  EXPECT_EQ(total_weight(top), 1001);
  // There is one report for the whole weighing, not one for each of the 200 levels beyond the
  // limit.
  EXPECT_EQ(bugs, Texts{"OH NO!  Too much recursion in WeighObject!\n"});
  EXPECT_EQ(total_weight(top), 1001);
  EXPECT_EQ(bugs.size(), 2u);  // armed again by the next weighing
  // Bulk has no such limit at this depth: the 1200 inner bags count 1 each, and the top bag was
  // given no bulk.
  EXPECT_EQ(total_bulk(top), 1200);
  // A plain weighing afterwards shows that the depth reached before does not carry over.
  OBJECT *small = on_square("bag", 3, 3);
  small->stats->weight = 4;
  EXPECT_EQ(total_weight(small), 4);
}
