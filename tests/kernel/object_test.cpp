// Game objects: allocation, copying a template, sequences and facings, the
// pointer check and freeing.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/console.h"
#include "tests/kernel/object_world.h"
#include "tests/support/panic.h"

using Objects = std::vector<OBJECT *>;
using Texts = std::vector<std::string>;

class ObjectTest : public ObjectWorld {};

TEST_F(ObjectTest, AllocGivesABlankLiveObjectInTheLooseListAndMasterList) {
  OBJECT *first = OB_Alloc();
  OBJECT *o = OB_Alloc();
  // New objects are appended, so both lists keep the order of allocation. ActiveList stays empty
  // because a new object has no activity, which is stored as -1.
  EXPECT_EQ(loose_objects(), (Objects{first, o}));
  EXPECT_EQ(objects_of(MasterList), (Objects{first, o}));
  EXPECT_EQ(ActiveList, nullptr);

  EXPECT_EQ(o->flags, IS_ON);
  EXPECT_EQ(o->activity, -1);
  EXPECT_EQ(o->target, nullptr);
  EXPECT_EQ(o->sptr, 0);
  EXPECT_EQ(o->slen, 0);
  EXPECT_EQ(o->sdir, 0);
  ASSERT_NE(o->personalname, nullptr);
  EXPECT_STREQ(o->personalname, "");
  ASSERT_NE(o->stats, nullptr);
  ASSERT_NE(o->maxstats, nullptr);
  EXPECT_NE(o->stats, o->maxstats);
  EXPECT_EQ(o->stats->npctalk, nullptr);
  ASSERT_NE(o->wield, nullptr);
  ASSERT_NE(o->user, nullptr);
  ASSERT_NE(o->funcs, nullptr);
  // Each event pointer refers to a name buffer inside the same FUNCS record. Anything that copies
  // such a record has to set the pointers again, which later tests check.
  EXPECT_EQ(o->funcs->use, o->funcs->use_name);
  EXPECT_EQ(o->funcs->talk, o->funcs->talk_name);
  EXPECT_EQ(o->funcs->wield, o->funcs->wield_name);
  ASSERT_NE(o->schedule, nullptr);
  for (int i = 0; i < OB_SCHEDULES; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o->schedule[i].hour, 0xFF);
    EXPECT_EQ(o->schedule[i].target, nullptr);
  }
}

TEST_F(ObjectTest, AllocWithoutAMapJoinsOnlyMasterList) {
  // Without the hook there is no loose list to join. The object is then in no list that LL_Kill
  // objects to and can be killed at once.
  hook_loose_list = nullptr;
  OBJECT *o = OB_Alloc();
  EXPECT_EQ(o->next, nullptr);
  EXPECT_EQ(objworld::anchor.next, nullptr);
  EXPECT_EQ(objects_of(MasterList), (Objects{o}));
  LL_Kill(o);
  EXPECT_EQ(MasterList, nullptr);
}

TEST_F(ObjectTest, SizeInSquaresRoundsUpToWholeSquares) {
  OBJECT *wide = add_template("wide");
  OBJECT *tall = add_template("tall");
  struct Case {
    // The size is the pixels divided by 32, rounded up, and at least 1. So 32 gives 1, 33 gives 2,
    // 65 gives 3, and 0 still gives 1.
    int pixels, squares;
  } cases[] = {{0, 1}, {1, 1}, {32, 1}, {33, 2}, {48, 2}, {64, 2}, {65, 3}, {96, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pixels);
    // The template is changed for each case, which works because OB_Init reads it at the time of
    // the call. New objects face up, so that one entry is enough.
    wide->dirseq[DIR_UP] = static_cast<int16_t>(add_sequence("wide", c.pixels, 32));
    tall->dirseq[DIR_UP] = static_cast<int16_t>(add_sequence("tall", 32, c.pixels));
    OBJECT *w = OB_Alloc();
    OB_Init(w, "wide");
    OBJECT *h = OB_Alloc();
    OB_Init(h, "tall");
    EXPECT_EQ(w->w, c.pixels);
    EXPECT_EQ(w->mw, c.squares);
    EXPECT_EQ(w->mh, 1);
    EXPECT_EQ(h->h, c.pixels);
    EXPECT_EQ(h->mh, c.squares);
    EXPECT_EQ(h->mw, 1);
    // One side longer than a square is enough to make an object large.
    EXPECT_EQ((w->flags & IS_LARGE) != 0, c.squares > 1);
    EXPECT_EQ((h->flags & IS_LARGE) != 0, c.squares > 1);
  }
}

TEST_F(ObjectTest, EmptyAreasOfALargeTemplateCoverTheWholeObject) {
  OBJECT *t = add_template("cart", add_sequence("cart", 48, 64));
  // The cart is 2x2 squares, and an empty width or height is filled in by itself. The solid area
  // {1, 0, 1, 0} becomes {1, 0, 1, 2} with its offset kept, and {0, 3, 0, 1} becomes {0, 3, 2, 1},
  // although row 3 is outside the cart.
  t->solid_h = AREA{1, 0, 1, 0};  // width given, height left empty
  t->active_v = AREA{0, 3, 0, 1};  // height given, width left empty
  OBJECT *o = OB_Alloc();
  OB_Init(o, "cart");
  EXPECT_EQ(o->mw, 2);
  EXPECT_EQ(o->mh, 2);
  EXPECT_TRUE(o->flags & IS_LARGE);
  auto area = [](const AREA &a) { return std::vector<int>{a.x, a.y, a.w, a.h}; };
  EXPECT_EQ(area(o->solid_v), (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(area(o->active_h), (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(area(o->solid_h), (std::vector<int>{1, 0, 1, 2}));
  EXPECT_EQ(area(o->active_v), (std::vector<int>{0, 3, 2, 1}));
}

TEST_F(ObjectTest, InitMakesTheObjectACopyOfItsTemplate) {
  // The two facings have 4 and 6 frames, so the length shows which one was used.
  int up = add_sequence("guard_up", 32, 32, 4);
  int right = add_sequence("guard_right", 32, 32, 6);
  OBJECT *t = add_template("Guard", up);
  t->dirseq[DIR_RIGHT] = static_cast<int16_t>(right);
  t->desc = const_cast<char *>("A guard in a red coat");
  t->shortdesc = const_cast<char *>("a guard");
  t->flags = IS_SOLID | IS_PERSON;
  t->light = 3;
  t->stats->hp = 20;
  t->stats->npcflags = IS_GUARD;
  t->stats->karma = -2;
  strcpy(t->funcs->use_name, "talk_to_guard");
  t->funcs->ucache = 7;
  t->funcs->ncontains = 1;
  strcpy(t->funcs->contains[0], "sword");

  // The kind is asked for as "guard" while the template is "Guard", so the lookup ignores case.
  OBJECT *o = OB_Alloc();
  o->curdir = DIR_RIGHT;  // as a map file gives it
  OB_Init(o, "guard");

  // The texts are shared with the template by pointer, so the template must live as long as its
  // objects. Stats and funcs are separate records.
  EXPECT_EQ(o->name, t->name);
  EXPECT_EQ(o->desc, t->desc);
  EXPECT_EQ(o->shortdesc, t->shortdesc);
  // IS_ON is added to the template's flags, which do not contain it here.
  EXPECT_EQ(o->flags, IS_SOLID | IS_PERSON | IS_ON);
  EXPECT_EQ(o->light, 3);
  EXPECT_EQ(o->form, &objworld::sequences[right]);
  EXPECT_EQ(o->slen, 6);
  EXPECT_EQ(o->sdir, 1);
  EXPECT_EQ(o->sptr, 0);
  EXPECT_EQ(o->dirseq[DIR_RIGHT], right);
  EXPECT_EQ(o->stats->hp, 20);
  EXPECT_EQ(o->stats->karma, -2);
  EXPECT_EQ(o->stats->npcflags, IS_GUARD);
  EXPECT_NE(o->stats, t->stats);
  // The event pointers must point into the object's own record.
  EXPECT_NE(o->funcs, t->funcs);
  EXPECT_EQ(o->funcs->use, o->funcs->use_name);
  EXPECT_EQ(o->funcs->resurrect, o->funcs->resurrect_name);
  EXPECT_STREQ(o->funcs->use, "talk_to_guard");
  EXPECT_EQ(o->funcs->ucache, 7);
  EXPECT_STREQ(o->funcs->contains[0], "sword");
}

TEST_F(ObjectTest, MissingMaximumsTakeTheCurrentValues) {
  OBJECT *t = add_template("rat");
  t->stats->hp = 25;
  t->stats->str = 4;
  // Only a maximum of 0 is filled from the current value: str keeps 10 although the current value
  // is 4, and hp goes from 0 to 25. Weight is left out of this and stays 0.
  t->maxstats->str = 10;
  t->stats->dex = 6;
  t->stats->intel = 1;
  t->stats->weight = 3;
  OBJECT *o = OB_Alloc();
  OB_Init(o, "rat");
  EXPECT_EQ(o->maxstats->hp, 25);
  EXPECT_EQ(o->maxstats->str, 10);
  EXPECT_EQ(o->maxstats->dex, 6);
  EXPECT_EQ(o->maxstats->intel, 1);
  EXPECT_EQ(o->maxstats->weight, 0);
  EXPECT_EQ(t->maxstats->hp, 0);  // the template is left alone
}

TEST_F(ObjectTest, TheTemplatesActivityPutsTheObjectOnActiveListOnce) {
  OBJECT *t = add_template("sheep");
  t->activity = 5;
  OBJECT *o = OB_Alloc();
  OB_Init(o, "sheep");
  // ML_Add accepts the same object twice, so it is OB_Init that must avoid a second entry when an
  // object is initialised again.
  OB_Init(o, "sheep");
  EXPECT_EQ(o->activity, 5);
  EXPECT_EQ(o->target, nullptr);
  EXPECT_EQ(objects_of(ActiveList), (Objects{o}));
}

TEST_F(ObjectTest, ATemplateWithoutActivityTakesTheObjectsActivityAway) {
  add_template("statue");
  OBJECT *o = OB_Alloc();
  OBJECT other = blank("other");
  // The object is made to look active by hand: a number, a target and an entry in ActiveList.
  // OB_Init has to undo all three, or the list would go on holding an object without an activity.
  o->activity = 9;
  o->target = &other;
  ML_Add(&ActiveList, o);
  OB_Init(o, "statue");
  EXPECT_EQ(o->activity, -1);
  EXPECT_EQ(o->target, nullptr);
  EXPECT_EQ(ActiveList, nullptr);
}

TEST_F(ObjectTest, TheActivityGoesThroughTheInstalledHook) {
  // The two variables are static so that the lambda can use them without a capture. They are reset
  // below because they keep their values if the test runs again in the same process.
  static OBJECT *given_to;
  static int given;
  given_to = nullptr;
  given = 0;
  hook_set_activity = [](OBJECT *o, int number, OBJECT *target) {
    given_to = o;
    given = number;
    EXPECT_EQ(target, nullptr);
  };
  add_template("dog")->activity = 12;
  OBJECT *o = OB_Alloc();
  OB_Init(o, "dog");
  EXPECT_EQ(given_to, o);
  EXPECT_EQ(given, 12);
  EXPECT_EQ(ActiveList, nullptr);  // the hook owns the list now
}

TEST_F(ObjectTest, LoadingASavegameKeepsFlagsNpcFlagsLightAndActivity) {
  OBJECT *t = add_template("farmer");
  t->flags = IS_PERSON;
  t->light = 0;
  t->activity = 3;
  t->stats->npcflags = IS_HERO;
  t->stats->hp = 14;
  OBJECT *o = OB_Alloc();
  // These values differ from the template's in every field that loading must keep, so an
  // overwritten field shows.
  o->flags = IS_PARTY | DID_INIT;  // switched off in the savegame
  o->light = 8;
  o->activity = 6;
  o->stats->npcflags = KNOW_NAME | IS_FEMALE;

  loading_savegame = 1;
  OB_Init(o, "farmer");
  // The saved flags are kept rather than mixed with the template's, so IS_PERSON is missing, but
  // the object is switched on all the same.
  EXPECT_EQ(o->flags, IS_PARTY | DID_INIT | IS_ON);
  EXPECT_EQ(o->light, 8);
  EXPECT_EQ(o->activity, 6);
  EXPECT_EQ(o->stats->npcflags, KNOW_NAME | IS_FEMALE);
  EXPECT_EQ(o->stats->hp, 14);  // everything else is the template's
  EXPECT_EQ(ActiveList, nullptr);

  // The same object initialised outside loading takes the template's values for all of these
  // fields, which shows that the global alone decides.
  loading_savegame = 0;
  OB_Init(o, "farmer");
  EXPECT_EQ(o->flags, IS_PERSON | IS_ON);
  EXPECT_EQ(o->light, 0);
  EXPECT_EQ(o->activity, 3);
  EXPECT_EQ(o->stats->npcflags, IS_HERO);
}

TEST_F(ObjectTest, AFacingOutsideTheFourIsTakenAsUp) {
  int up = add_sequence("up", 32, 32, 2);
  // Down has a sequence of its own, so finding the one for up proves which facing was chosen.
  add_template("crate", up)->dirseq[DIR_DOWN] = static_cast<int16_t>(add_sequence("down", 32, 32));
  OBJECT *o = OB_Alloc();
  // The facing is an index into dirseq, so it has to be corrected before it is used to look up a
  // sequence.
  o->curdir = 7;  // a damaged map file
  OB_Init(o, "crate");
  EXPECT_EQ(o->curdir, DIR_UP);
  EXPECT_EQ(o->form, &objworld::sequences[up]);
  EXPECT_EQ(objworld::bugs, (std::vector<std::string>{"OB_Init: crate faces invalid direction 7\n"}));
}

TEST_F(ObjectTest, ASequenceNumberOutOfRangeFallsBackToTheFirstSequence) {
  int first = add_sequence("first", 64, 32, 3);
  OBJECT *t = add_template("statue", first);
  // One number is past the end of the sequence table and the other is below zero, because an
  // int16_t can go wrong in both directions.
  for (int16_t bad : {int16_t{40}, int16_t{-2}}) {
    t->dirseq[DIR_LEFT] = bad;
    OBJECT *o = OB_Alloc();
    o->curdir = DIR_LEFT;
    objworld::bugs.clear();
    OB_Init(o, "statue");
    EXPECT_EQ(o->form, &objworld::sequences[first]) << bad;
    EXPECT_EQ(o->slen, 3);
    EXPECT_EQ(o->mw, 2);
    // Only the sequence shown falls back; the object still faces left. Its size comes from the
    // fallback sequence, where 64 pixels make 2 squares.
    EXPECT_EQ(o->curdir, DIR_LEFT);
    EXPECT_EQ(objworld::bugs, (std::vector<std::string>{"OB_Init: statue has no sequence " +
                                                        std::to_string(bad) + "\n"}));
  }
}

TEST_F(ObjectTest, CopiesOfStatsAndFuncsShareNothingWithTheirSource) {
  // The two addresses are made up and are compared but not read. They only have to be different
  // from null and from each other.
  TALKNODE *read_pages = reinterpret_cast<TALKNODE *>(0x1000);
  TALKNODE *local_flags = reinterpret_cast<TALKNODE *>(0x2000);
  OBJECT *t = add_template("sage");
  for (STATS *s : {t->stats, t->maxstats}) {
    s->hp = 9;
    s->npctalk = read_pages;
    s->lflags = local_flags;
  }
  strcpy(t->funcs->talk_name, "sage.txt");
  strcpy(t->funcs->wield_name, "sage_wield");

  OBJECT *o = OB_Alloc();
  OB_Init(o, "sage");
  for (STATS *s : {o->stats, o->maxstats}) {
    EXPECT_EQ(s->hp, 9);
    // These two pointers are cleared in a copy instead of being shared, so two records do not
    // refer to the same data.
    EXPECT_EQ(s->npctalk, nullptr);
    EXPECT_EQ(s->lflags, nullptr);
  }
  EXPECT_EQ(t->stats->npctalk, read_pages) << "the source keeps its own";

  // The record starts uninitialised. A plain structure copy would leave its event pointers aimed
  // at the buffers of o->funcs, so each pointer is compared with the buffer of the copy itself.
  FUNCS copy;
  OB_CopyFuncs(&copy, o->funcs);
  char *const pointers[] = {copy.use,   copy.talk, copy.kill,      copy.look, copy.stand,
                            copy.hurt,  copy.init, copy.resurrect, copy.wield};
  char *const names[] = {copy.use_name,  copy.talk_name, copy.kill_name,      copy.look_name, copy.stand_name,
                         copy.hurt_name, copy.init_name, copy.resurrect_name, copy.wield_name};
  for (int i = 0; i < 9; i++) EXPECT_EQ(pointers[i], names[i]) << "event " << i;
  EXPECT_STREQ(copy.talk, "sage.txt");
  EXPECT_STREQ(copy.wield, "sage_wield");

  STATS stats_copy;
  OB_CopyStats(&stats_copy, t->stats);
  EXPECT_EQ(stats_copy.hp, 9);
  EXPECT_EQ(stats_copy.npctalk, nullptr);
  EXPECT_EQ(stats_copy.lflags, nullptr);
}

TEST_F(ObjectTest, NewObjectsJoinTheRealEndOfTheLooseListAfterItChanged) {
  OBJECT *a = OB_Alloc(), *b = OB_Alloc(), *c = OB_Alloc();
  EXPECT_EQ(loose_objects(), (std::vector<OBJECT *>{a, b, c}));
  // The list becomes a, c, b. An append that still went after c would put d ahead of b or cut b
  // off.
  EXPECT_EQ(LL_MoveUp(c), 0);  // the old last object is last no more
  OBJECT *d = OB_Alloc();
  EXPECT_EQ(loose_objects(), (std::vector<OBJECT *>{a, c, b, d}));
  // The last object is removed and killed, so the next append must go after b and not through the
  // freed d.
  LL_Remove(&objworld::loose, d);
  LL_Kill(d);
  OBJECT *e = OB_Alloc();
  EXPECT_EQ(loose_objects(), (std::vector<OBJECT *>{a, c, b, e}));
  // Now the last object changes by moving down: b passes e, and f has to follow b.
  EXPECT_EQ(LL_MoveDown(b), 0);
  OBJECT *f = OB_Alloc();
  EXPECT_EQ(loose_objects(), (std::vector<OBJECT *>{a, c, e, b, f}));
  for (OBJECT *o : {a, b, c, e, f}) EXPECT_EQ(o->list_head, &objworld::loose);
}

TEST_F(ObjectTest, AFacingWithoutASequenceLeavesASmallObjectWithNoFrames) {
  // No usable sequence is left to fall back on, so the object keeps no form and no pixels. Its
  // size in squares is still 1, the minimum.
  add_template("ghost")->dirseq[DIR_UP] = 40;  // no such sequence
  OBJECT *o = OB_Alloc();
  OB_Init(o, "ghost");
  EXPECT_EQ(objworld::bugs, (std::vector<std::string>{"OB_Init: ghost has no sequence 40\n"}));
  EXPECT_EQ(o->form, nullptr);
  EXPECT_EQ(o->slen, 0);
  EXPECT_EQ(o->w, 0);
  EXPECT_EQ(o->mw, 1);
  EXPECT_FALSE(o->flags & IS_LARGE);
}

TEST_F(ObjectTest, InitOfAnUnknownKindStopsTheProgram) {
  // Another template exists, so the search fails on the name and not on an empty table. The
  // pattern allows line breaks because the message runs over several lines.
  add_template("door");
  OBJECT *o = OB_Alloc();
  EXPECT_PANIC(OB_Init(o, "dragon"), "OB_Init: Could not find object in Section: CHARACTERS!(.|\n)*dragon");
}

TEST_F(ObjectTest, ReportsWithoutADiversionGoToTheBugLog) {
  hook_bug = nullptr;
  int saved = bugs_reported;
  bugs_reported = 0;
  // Passing null is a handy way to cause exactly one report. The counter is put back afterwards
  // because it is a global.
  EXPECT_EQ(SetSequence(nullptr, "walk"), 0);
  EXPECT_EQ(bugs_reported, 1);
  bugs_reported = saved;
}

class Sequences : public ObjectWorld {
 protected:
  OBJECT *o = nullptr;
  int walk = 0, run = 0;
  void SetUp() override {
    ObjectWorld::SetUp();
    add_template("knight", add_sequence("stand", 32, 32));
    walk = add_sequence("walk", 64, 40, 8);
    run = add_sequence("run", 30, 30, 3);
    o = OB_Alloc();
    OB_Init(o, "knight");
  }
};

TEST_F(Sequences, SetSequenceShowsTheNamedSequenceFromItsFirstFrame) {
  // Both values differ from what the call must leave, so the reset to the first frame and the
  // restarted direction can be seen.
  o->sptr = 5;
  o->sdir = -1;
  EXPECT_EQ(SetSequence(o, "WALK"), 8);
  EXPECT_EQ(o->form, &objworld::sequences[walk]);
  EXPECT_EQ(o->w, 64);
  EXPECT_EQ(o->h, 40);
  EXPECT_EQ(o->slen, 8);
  EXPECT_EQ(o->sptr, 0);
  EXPECT_EQ(o->sdir, 1);
  // The size in squares stays as it was.
  EXPECT_EQ(o->mw, 1);
  EXPECT_FALSE(o->flags & IS_LARGE);
  EXPECT_TRUE(objworld::bugs.empty());
}

TEST_F(Sequences, SetSequenceReportsWhatItCannotDo) {
  // The whole record is kept and compared byte by byte, so a failed call may not change even a
  // field that no other check looks at.
  OBJECT before = *o;
  EXPECT_EQ(SetSequence(o, "fly"), 0);
  EXPECT_EQ(SetSequence(nullptr, "walk"), 0);
  EXPECT_EQ(objworld::bugs, (Texts{"Could not find sequence fly in SECTION:SEQUENCES\n",
                                   "SetSequence passed NULL object\n"}));
  EXPECT_EQ(memcmp(&before, o, sizeof before), 0);
}

TEST_F(Sequences, TurningShowsTheFacingsSequenceAndKeepsAFrameThatStillExists) {
  // The sequence has frames 0 to 2. Frame 2 survives the turn, while 3, 7 and -1 would point
  // outside it and go back to 0.
  o->dirseq[DIR_LEFT] = static_cast<int16_t>(run);  // 3 frames
  struct Case {
    int sptr, after;
  } cases[] = {{0, 0}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sptr);
    // Turning back up first shows the other sequence again. Without it the later cases would
    // already be showing "run", and turning left would leave the frame alone.
    SetDirection(o, DIR_UP);
    o->sptr = c.sptr;
    o->sdir = 0;
    SetDirection(o, DIR_LEFT);
    EXPECT_EQ(o->curdir, DIR_LEFT);
    EXPECT_EQ(o->form, &objworld::sequences[run]);
    EXPECT_EQ(o->slen, 3);
    EXPECT_EQ(o->w, 30);
    EXPECT_EQ(o->sdir, 1);
    EXPECT_EQ(o->sptr, c.after);
  }
}

TEST_F(Sequences, TurningToTheSequenceAlreadyShownChangesOnlyTheFacing) {
  // The knight has the same sequence facing up and down, so the turn skips the sequence change,
  // and even a frame number past its end is left alone.
  o->sptr = 9;  // would be reset by a real change of sequence
  SetDirection(o, DIR_DOWN);
  EXPECT_EQ(o->curdir, DIR_DOWN);
  EXPECT_EQ(o->sptr, 9);
}

TEST_F(Sequences, AnInvalidFacingIsReportedAndChangesNothing) {
  // The knight first faces something other than the default, so a facing that was reset would
  // show.
  SetDirection(o, DIR_RIGHT);
  for (int bad : {4, -1}) {
    SCOPED_TRACE(bad);
    objworld::bugs.clear();
    SetDirection(o, bad);
    EXPECT_EQ(o->curdir, DIR_RIGHT);
    EXPECT_EQ(objworld::bugs,
              (Texts{"Attempt to set knight to face invalid direction " + std::to_string(bad) + "!\n"}));
  }
}

// A 2x1 cart at (5, 5) facing up; facing right shows another sequence and
// its solid area (solid_h) is 2 wide, 1 high, one square right of the cart.
class LargeTurn : public ObjectWorld {
 protected:
  OBJECT *cart = nullptr;
  OBJECT rock = blank("rock");
  void SetUp() override {
    ObjectWorld::SetUp();
    OBJECT *t = add_template("cart", add_sequence("cart_v", 64, 32));
    t->dirseq[DIR_RIGHT] = static_cast<int16_t>(add_sequence("cart_h", 64, 32, 2));
    // From (5, 5) this area covers (6, 5) and (7, 5) once the cart faces right. The tables of
    // solid things are indexed row first, so [5][7] is the square at x 7, y 5.
    t->solid_h = AREA{1, 0, 2, 1};
    cart = OB_Alloc();
    cart->x = cart->y = 5;
    OB_Init(cart, "cart");
    ASSERT_TRUE(cart->flags & IS_LARGE);
  }
};

TEST_F(LargeTurn, ALargeObjectDoesNotTurnIntoAWallOrAnotherObject) {
  // The near square is x 6 and the far one x 7. At GRID - 2 the far square is GRID, one past the
  // last column. The cart's own mark must not stop it, and in edit mode the wall is ignored.
  struct Case {
    const char *what;
    std::function<void()> arrange;
    bool turns;
  } cases[] = {
      {"free squares", [] {}, true},
      {"wall on the far square", [] { objworld::solid_tile[5][7] = true; }, false},
      {"rock on the near square", [&] { objworld::solid_object[5][6] = &rock; }, false},
      {"the cart itself is the solid object there", [&] { objworld::solid_object[5][6] = cart; }, true},
      {"past the edge of the map", [&] { cart->x = objworld::GRID - 2; }, false},
      {"in the editor", [] { edit_mode = 2; objworld::solid_tile[5][7] = true; }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Everything a case may have changed is cleared before the cart turns back up, because that
    // turn is tested against the same tables and could be refused too.
    memset(objworld::solid_tile, 0, sizeof objworld::solid_tile);
    memset(objworld::solid_object, 0, sizeof objworld::solid_object);
    edit_mode = 0;
    cart->x = 5;
    SetDirection(cart, DIR_UP);
    SEQUENCE *before = cart->form;
    c.arrange();
    SetDirection(cart, DIR_RIGHT);
    if (c.turns) {
      EXPECT_EQ(cart->curdir, DIR_RIGHT);
      EXPECT_NE(cart->form, before);
      EXPECT_EQ(cart->slen, 2);
    } else {
      // A refused turn must leave facing and sequence together as they were; changing one alone
      // would make the picture disagree with the solid area.
      EXPECT_EQ(cart->curdir, DIR_UP);
      EXPECT_EQ(cart->form, before);
      EXPECT_EQ(cart->slen, 1);
    }
  }
}

class PointerCheck : public ObjectWorld {};

TEST_F(PointerCheck, LiveObjectsTemplatesAndTheAnchorPass) {
  OBJECT *live = OB_Alloc();
  OBJECT *t = add_template("barrel");
  EXPECT_EQ(OB_Check(nullptr), 0);
  EXPECT_EQ(OB_Check(live), 1);
  // The anchor is not made by OB_Alloc but heads the loose list, so the check must accept it.
  EXPECT_EQ(OB_Check(&objworld::anchor), 1);
  EXPECT_TRUE(objworld::bugs.empty());
  // A template counts as a valid pointer, so the answer is 1, but its use is still reported.
  EXPECT_EQ(OB_Check(t), 1);
  EXPECT_EQ(objworld::bugs, (Texts{hexof(t) + " refers to a Template\n"}));
}

TEST_F(PointerCheck, AForeignPointerIsReportedWithWhereItCameFrom) {
  // The record is on the stack and not in MasterList, which is what makes it foreign.
  OBJECT stray = blank("stray");
  EXPECT_EQ(OB_Check(&stray), 0);
  EXPECT_EQ(objworld::bugs, (Texts{"FOREIGN OBJECT 0x" + hexof(&stray) + " DETECTED\n",
                                   "Not present in ActiveList\n"}));

  objworld::bugs.clear();
  // When a function name is set, the report says where the pointer came from.
  current_vrm = "ALL_DEAD";
  ML_Add(&ActiveList, &stray);
  // The second entry is intended: the report counts how often the pointer occurs in ActiveList.
  ML_Add(&ActiveList, &stray);
  EXPECT_EQ(OB_Check(&stray), 0);
  EXPECT_EQ(objworld::bugs, (Texts{"FOREIGN OBJECT 0x" + hexof(&stray) + " DETECTED\n",
                                   "Was passed as a parameter from function ALL_DEAD\n",
                                   "PRESENT IN ACTIVELIST (2 times)\n"}));
  // The entries point at a local variable, so they must be gone before the test returns.
  ML_Del(&ActiveList, &stray);
  ML_Del(&ActiveList, &stray);
}

TEST_F(PointerCheck, ProbingReadsOnlyMemoryThatCanBeRead) {
  // Probing adds the names to the report, first the address and then the text if it can be read.
  probe_ivo = 1;
  char personal[] = "Casper";
  OBJECT ghost = blank("ghost");
  ghost.personalname = personal;
  EXPECT_EQ(OB_Check(&ghost), 0);
  EXPECT_EQ(objworld::bugs,
            (Texts{"FOREIGN OBJECT 0x" + hexof(&ghost) + " DETECTED\n", "Not present in ActiveList\n",
                   "Probing object:\n", "o->name = " + hexof(ghost.name) + ":\n", "o->name = ghost:\n",
                   "o->personalname = " + hexof(personal) + ":\n", "o->personalname = Casper:\n"}));

  // Fields that point nowhere readable show their address only.
  objworld::bugs.clear();
  // 0x40 is a low address where no string can be, so just the address may be printed. Null gets
  // the same treatment.
  ghost.name = reinterpret_cast<char *>(0x40);
  ghost.personalname = nullptr;
  EXPECT_EQ(OB_Check(&ghost), 0);
  // The first two reports, about the foreign pointer and ActiveList, are skipped; they are checked
  // above.
  EXPECT_EQ(Texts(objworld::bugs.begin() + 2, objworld::bugs.end()),
            (Texts{"Probing object:\n", "o->name = 40:\n", "o->personalname = 0:\n"}));

  // A pointer into nothing is not read at all.
  objworld::bugs.clear();
  // Here the record itself cannot be read, so the report ends at the heading and no field is
  // touched.
  EXPECT_EQ(OB_Check(reinterpret_cast<OBJECT *>(0x100)), 0);
  EXPECT_EQ(objworld::bugs.back(), "Probing object:\n");
}

class Freeing : public ObjectWorld {
 protected:
  // A new object taken off the loose-object list, as placing it would.
  static OBJECT *unlinked(const char *kind) {
    OBJECT *o = OB_Alloc();
    // The name is set directly, so no template is needed. The callers pass string literals, which
    // outlive the object.
    o->name = const_cast<char *>(kind);
    LL_Remove(&objworld::loose, o);
    return o;
  }
  static OBJECT *into(OBJECT *holder, const char *kind) {
    OBJECT *o = unlinked(kind);
    // LL_Add appends, so the pocket keeps the order in which the things were put in.
    LL_Add(&holder->pocket, o);
    return o;
  }
};

TEST_F(Freeing, KillRefusesWhatIsStillLinked) {
  OBJECT *linked = OB_Alloc();  // the loose list's last object: next is null
  OBJECT *first = OB_Alloc();
  // Removing and adding first again puts it at the end, where its next is null. The same holds for
  // the ring alone in its pocket, so an empty next does not prove that an object is free.
  LL_Remove(&objworld::loose, first);
  LL_Add(&objworld::loose, first);  // now linked is followed by first
  OBJECT *holder = unlinked("chest");
  into(holder, "coin");
  OBJECT *bag = unlinked("bag");
  OBJECT *ring = into(bag, "ring");  // the only item: nothing follows it
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {"null", [] { LL_Kill(nullptr); }, "LL_Kill: Object is NULL"},
      {"followed in a list", [&] { LL_Kill(linked); }, "LL_Kill: Object is part of a linked-list"},
      {"last of the loose list", [&] { LL_Kill(first); }, "LL_Kill: Object is part of a linked-list"},
      {"alone in a pocket", [&] { LL_Kill(ring); }, "LL_Kill: Object is part of a linked-list(.|\n)*ring"},
      {"pocket not empty", [&] { LL_Kill(holder); }, "LL_Kill: Object has items in pocket(.|\n)*chest"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_PANIC(c.call(), c.message);
  }
}

TEST_F(Freeing, KillLeavesNoListOrGlobalPointingAtTheObject) {
  OBJECT *keep = unlinked("keep");
  OBJECT *o = unlinked("doomed");
  // The object is on ActiveList twice although its activity says it has none. LL_Kill therefore
  // has to search the list and remove each entry instead of trusting the number.
  o->activity = -1;  // written by a script while it was on ActiveList
  ML_Add(&ActiveList, o);
  ML_Add(&ActiveList, keep);
  ML_Add(&ActiveList, o);
  current_object = o;
  victim = o;

  LL_Kill(o);
  EXPECT_EQ(objects_of(MasterList), (Objects{keep}));
  EXPECT_EQ(objects_of(ActiveList), (Objects{keep}));
  EXPECT_EQ(current_object, nullptr);
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(objworld::purged, (std::vector<const OBJECT *>{o}));

  // Both globals now point at another object, so killing later must leave them alone.
  current_object = victim = keep;
  // The killed object's node was MasterList's cached tail; appending now
  // must not reach through it.
  OBJECT *later = OB_Alloc();
  EXPECT_EQ(objects_of(MasterList), (Objects{keep, later}));
  EXPECT_TRUE(objworld::bugs.empty());
  LL_Remove(&objworld::loose, later);
  LL_Kill(later);
  EXPECT_EQ(current_object, keep);
  EXPECT_EQ(victim, keep);
}

TEST_F(Freeing, FreePocketsFreesContentsBeforeTheirHoldersInPocketOrder) {
  OBJECT *chest = unlinked("chest");
  OBJECT *bag = into(chest, "bag");
  OBJECT *coin = into(chest, "coin");
  OBJECT *gem = into(bag, "gem");
  OBJECT *ring = into(bag, "ring");
  OBJECT *pearl = into(ring, "pearl");
  // The chest holds a bag and a coin, the bag a gem and a ring, and the ring a pearl. The bag's
  // contents go first, with the pearl before its ring, then the bag and last the coin. The chest
  // itself is not freed.
  FreePockets(chest);
  EXPECT_EQ(objworld::purged, (std::vector<const OBJECT *>{gem, pearl, ring, bag, coin}));
  EXPECT_EQ(chest->pocket, nullptr);
  EXPECT_EQ(objects_of(MasterList), (Objects{chest}));
  FreePockets(chest);  // an empty pocket
  EXPECT_EQ(objworld::purged.size(), 5u);
}

TEST_F(Freeing, FreePocketsOfNothingStopsTheProgram) {
  EXPECT_PANIC(FreePockets(nullptr), "FreePockets: NULL pointer encountered");
}

namespace {

// Bare records, innermost first in MasterList, each in the pocket of the next.
struct Nest {
  OBJECT *root;
  int depth;
};

void *free_nest(void *arg) {
  FreePockets(static_cast<Nest *>(arg)->root);
  return nullptr;
}

}  // namespace

TEST_F(Freeing, DeeplyNestedPocketsFreeOnASmallStack) {
  // Without the hook the run is about the freeing alone and does not collect 100000 entries.
  hook_purge_references = nullptr;
  Nest nest{nullptr, 100000};
  OBJECT *inner = nullptr;
  for (int i = 0; i < nest.depth; i++) {
    // Only the pocket is filled in. The records that OB_Alloc would attach, such as stats and
    // funcs, are not made, so freeing has to cope without them.
    OBJECT *o = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
    o->pocket = inner;
    // Contents are freed before their holders, so with the innermost first each object is found at
    // the front of MasterList and the search stays short even at this depth.
    ML_Add(&MasterList, o);
    inner = o;
  }
  nest.root = unlinked("root");
  nest.root->pocket = inner;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 262144 bytes for 100000 levels is less than 3 bytes a level, so a version that called itself
  // for each pocket would run out of stack.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, free_nest, &nest), 0);
  // nest and the records are used by the thread, so the test waits for it before looking at them
  // or returning.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);

  EXPECT_EQ(nest.root->pocket, nullptr);
  EXPECT_EQ(objects_of(MasterList), (Objects{nest.root}));
}

TEST_F(Freeing, FreeTakesAnObjectOffTheLooseListWithItsContents) {
  OBJECT *before = OB_Alloc();
  // The sack is in the middle of the list, so its neighbours have to be joined when it goes. Its
  // apple is freed before it.
  OBJECT *sack = OB_Alloc();
  OBJECT *after = OB_Alloc();
  OBJECT *apple = into(sack, "apple");
  OB_Free(sack);
  EXPECT_EQ(loose_objects(), (Objects{before, after}));
  EXPECT_EQ(objects_of(MasterList), (Objects{before, after}));
  EXPECT_EQ(objworld::purged, (std::vector<const OBJECT *>{apple, sack}));
}

TEST_F(Freeing, FreeRefusesTheAnchorNothingAndStrangers) {
  // This object is in no list at all. OB_Free takes its object off the loose list first, so the
  // message comes from LL_Remove.
  OBJECT *placed = unlinked("placed");
  EXPECT_PANIC(OB_Free(&objworld::anchor), "OB_Free: Attempted to free OB_anchor");
  EXPECT_PANIC(OB_Free(nullptr), "OB_Free: Attempted to free NULL pointer:");
  EXPECT_PANIC(OB_Free(placed), "LL_Remove: Could not find object in the list");
}

TEST_F(Freeing, PreviousFindsTheObjectBeforeInTheLooseList) {
  OBJECT *first = OB_Alloc();
  OBJECT *second = OB_Alloc();
  // The anchor is itself an object at the head of the list, so even the first real object has one
  // before it. An object that is not in the list has no answer and stops the program.
  EXPECT_EQ(OB_Previous(first), &objworld::anchor);
  EXPECT_EQ(OB_Previous(second), first);
  OBJECT stranger = blank("stranger");
  EXPECT_PANIC(OB_Previous(&stranger), "OB_Previous: Ah shit(.|\n)*You really messed that up Tove!");
}
