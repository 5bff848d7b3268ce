// The script API reached from compiled Scry scripts, a table per family;
// each case checks the script's result, the bug log and the world after.
#include <climits>
#include <string>

#include "kernel/flags.h"
#include "kernel/object.h"
#include "kernel/world.h"
#include "game/view.h"
#include "game/pathfind.h"
#include "game/projector.h"
#include "pe/pe_vm/pe_ops.h"
#include "tests/vrm/vrm_fixture.h"

namespace {

// A row holds a name, a script body, the result, the bug line or nullptr for none, and an optional
// look at the world. Four left turns from direction 3 come round to 3 again, and a left then a
// right cancel out. "called" packs two answers into one number: 1 * 10 + 0 = 10 means the name
// matched whatever its case and the null object did not.
TEST_F(VrmWorld, Objects) {
  run_cases({
      {"create on a square", "void *o; o = create_object(\"apple\", 4, 5); return get_object(4, 5) == o;", 1, nullptr,
       [](VrmWorld &) { EXPECT_EQ(top_visible_object_at(4, 5)->curdir, DIR_DOWN); }},
      {"remove", "return remove_object(current_object) == current_object;", 1, nullptr,
       [](VrmWorld &w) {
         // Removal only switches the object off and sets pending_destroy; the box must still be
         // readable here, after the script has ended.
         EXPECT_FALSE(w.box->flags & IS_ON);
         EXPECT_TRUE(pending_destroy);
       }},
      {"remove nothing", "return remove_object((void *)0) == 0;", 1, "remove_object: attempt to remove NULL"},
      {"remove the player", "remove_object(player); return 0;", 0, "remove_object: cannot remove the PLAYER",
       [](VrmWorld &w) { EXPECT_TRUE(w.hero->flags & IS_ON); }},
      {"four left turns", "set_object_direction(player, 3); turn_l(player); turn_l(player); turn_l(player); "
                          "return turn_l(player);",
       3, nullptr},
      {"left then right", "set_object_direction(player, 0); turn_l(player); return turn_r(player);", 0, nullptr},
      {"forward", "set_object_direction(player, 3); return move_forward(player);", 1, nullptr,
       [](VrmWorld &w) { EXPECT_EQ(w.hero->x, 3); }},
      {"called", "return object_is_called(current_object, \"BOX\") * 10 + object_is_called((void *)0, \"box\");", 10,
       nullptr},
      {"change keeps the hit points", "change_object(player, \"apple\"); return 0;", 0, nullptr,
       [](VrmWorld &w) {
         // The hero takes the apple's name but keeps the 10 hit points he had, so the change must
         // not refill them from the new kind.
         EXPECT_STREQ(w.hero->name, "apple");
         EXPECT_EQ(w.hero->stats->hp, 10);
       }},
      {"best name of nothing", "return best_name((void *)0)[1];", '<' == '<' ? 'N' : 0, nullptr},
      {"tag", "return find_object_with_tag(4, (char *)0) == current_object;", 1, nullptr},
  });
}

// Square (6,6) is solid and lies on the diagonal from (2,2) to (9,9), so that line is blocked
// while the one to (4,4) is clear: 1 * 10 + 0 = 10. A light range reaching one column past the map
// is refused whole instead of being clipped, which is why column 11 stays dark there. Scrolling by
// -1 must wrap to 31, not be stored as a negative shift.
TEST_F(VrmWorld, SquaresAndTheMap) {
  run_cases({
      {"tile", "return get_tile(6, 6) == get_tile(6, 6) && is_solid(6, 6) && !is_solid(1, 1);", 1, nullptr},
      {"sight", "return line_of_sight(2, 2, 4, 4) * 10 + line_of_sight(2, 2, 9, 9);", 10, nullptr},
      {"light to the last column", "set_light(10, 1, 11, 2, 7); return 0;", 0, nullptr,
       [](VrmWorld &) {
         // The end column is part of the range: columns 10 and 11 are lit, and 9, just before the
         // start, is not.
         EXPECT_EQ(curmap->lightswitch[square_index(11, 2)], 7);
         EXPECT_EQ(curmap->lightswitch[square_index(9, 2)], 0);
       }},
      {"light past the map", "set_light(10, 1, 12, 2, 7); return 0;", 0,
       "Tried to Set Light (10,1-12,2) outside map (0,0-12,12)",
       [](VrmWorld &) { EXPECT_EQ(curmap->lightswitch[square_index(11, 2)], 0); }},
      {"bogus range", "set_light(5, 1, 3, 2, 7); return 0;", 0, "Bogus light range (5,1 to 3,2)"},
      {"scroll back", "scroll_tile(\"WALL\", -1, 0); return 0;", 0, nullptr,
       [](VrmWorld &) { EXPECT_EQ(pocketworld::tiles[pocketworld::WALL].sdx, 31); }},
      {"scroll unknown", "scroll_tile(\"lava\", 1, 0); scroll_tile_number(3, 1, 1); return 0;", 0,
       "No such tile number 3"},
      {"nothing below", "return get_object_below(current_object) == 0;", 1, nullptr},
  });
}

// Scripts pass any coordinates: a picture wholly off the screen is not
// drawn, whatever the numbers.
TEST_F(VrmWorld, ShowObjectTakesAnyCoordinates) {
  // The picture is filled with colour 5 so that a drawn pixel differs from the 0 expected on an
  // untouched screen.
  BITMAP *picture = create_bitmap_ex(8, 16, 16);
  clear_to_color(picture, 5);
  SPRITE frame{};
  frame.image = get_rle_sprite(picture);
  SPRITE *frames[] = {&frame};
  SEQUENCE shape{};
  shape.frames = frames;
  shape.frame_count = 1;
  // The box borrows a sequence that lives on this function's stack, so the pointer has to be taken
  // back before the function returns.
  box->form = &shape;
  // Near the ends of int, adding the picture's size overflows: INT_MAX - 8 + 16 is 8 too many. The
  // last two places are the closest misses, since a 16-pixel picture at -16 covers -16 to -1 and
  // ends just short of the screen.
  const int far[][2] = {{0, INT_MIN + 48}, {INT_MIN + 48, 0}, {0, INT_MAX - 8}, {INT_MAX - 8, 0},
                        {INT_MIN, INT_MIN},   {INT_MAX, INT_MAX},   {0, -16},          {-16, 0}};
  for (const auto &at : far) vrm_show_object(box, at[0], at[1]);
  // The corner is where a picture at -16 would show first if the edge test were off by one.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) ASSERT_EQ(getpixel(swapscreen, x, y), 0) << x << "," << y;
  // At x = -8 the 16 columns run from -8 to 7, so column 7 is the last one painted and column 8
  // must stay 0. From y = 470 the picture would reach row 485, so row 479 also tests the cut at
  // the bottom.
  vrm_show_object(box, -8, 470);
  EXPECT_EQ(getpixel(swapscreen, 7, 479), 5) << "a picture half on the screen is drawn";
  EXPECT_EQ(getpixel(swapscreen, 8, 479), 0);
  // The form is cleared first, so the box never points at a sequence whose image has been freed.
  box->form = nullptr;
  destroy_rle_sprite(frame.image);
  destroy_bitmap(picture);
}

// A line with an end anywhere: it leaves the map, whose outside is solid.
TEST_F(VrmWorld, LineOfSightTakesAnyEnds) {
  // From INT_MIN to INT_MAX the distance itself does not fit in an int, so these rows catch plain
  // subtraction of the ends. The (2,2) to (4,4) row is the ordinary clear line, and the last row
  // shows that a point sees itself even outside the map.
  struct Line {
    int x1, y1, x2, y2, sight;
  } lines[] = {
      {INT_MIN, 2, INT_MAX, 2, 0}, {2, INT_MIN, 2, INT_MAX, 0}, {INT_MAX, INT_MAX, INT_MIN, INT_MIN, 0},
      {2, 2, INT_MAX, 2, 0},       {2, 2, 4, 4, 1},             {INT_MIN, INT_MIN, INT_MIN, INT_MIN, 1},
  };
  for (const Line &l : lines)
    EXPECT_EQ(vrm_line_of_sight(l.x1, l.y1, l.x2, l.y2), l.sight) << l.x1 << "," << l.y1 << " to " << l.x2 << "," << l.y2;
}

// Both 0 and 2 switch flag 1 off, but only 0 also queues the object for destruction. Refused
// writes leave the old value: the player's flag 1 still reads 1, and flag 2048 still reads 0.
// Named flags ignore case, as "door" is set and "DOOR" is read.
TEST_F(VrmWorld, FlagsAndPersonalFlags) {
  run_cases({
      {"off by value 2", "set_flag(current_object, 1, 2); return get_flag(current_object, 1);", 0, nullptr,
       [](VrmWorld &) { EXPECT_FALSE(pending_destroy); }},
      {"off by value 0", "set_flag(current_object, 1, 0); return 0;", 0, nullptr,
       [](VrmWorld &) { EXPECT_TRUE(pending_destroy); }},
      {"the player stays on", "set_flag(player, 1, 0); return get_flag(player, 1);", 1,
       "set_flag: Attempted to switch off the player"},
      {"read-only", "set_flag(current_object, 2048, 1); return get_flag(current_object, 2048);", 0,
       "Flag LARGE is read-only"},
      {"unknown", "return get_flag(current_object, 3);", 0, "Attempt to read unknown flag 00000003"},
      {"personal", "set_pflag(player, 5, 1); return get_pflag(player, 5) * 10 + get_pflag(player, 6);", 10,
       nullptr},
      {"personal out of range", "set_pflag(player, 40, 1); return get_pflag(player, -1);", 0,
       "Attempt to set invalid p-flag 40 for object hero, in a VRM"},
      {"named", "set_user_flag(\"door\", 1); return get_user_flag(\"DOOR\");", 1, nullptr},
  });
}

// In "take", 5 coins less 3 leave 2, and the successful take gives 1, hence 1 * 10 + 2 = 12. In
// the merge case the player's 4 coins join the 1 in the box, so the count is 5.
TEST_F(VrmWorld, QuantitiesAndPockets) {
  run_cases({
      {"add and count", "add_quantity(current_object, \"coin\", 5); return count_objects(current_object, \"coin\");",
       5, nullptr},
      {"take", "add_quantity(current_object, \"coin\", 5); return take_quantity(current_object, \"coin\", 3) * 10 + "
               "count_objects(current_object, \"coin\");",
       12, nullptr},
      {"move with no source", "return move_quantity((void *)0, current_object, \"coin\", 1);", 0,
       "move_quantity with NULL source"},
      {"move with no destination", "return move_quantity(current_object, (void *)0, \"coin\", 1);", 0,
       "move_quantity with NULL destination"},
      {"into the box", "void *a; a = create_object(\"apple\", 1, 1); move_to_pocket(a, current_object); "
                       "return in_pocket(a) * 10 + in_pocket((void *)0);",
       10, nullptr},
      {"a stack merges", "void *c; add_quantity(player, \"coin\", 4); add_quantity(current_object, \"coin\", 1); "
                         "move_to_pocket(find_object_with_tag(0, \"coin\"), current_object); "
                         "return count_objects(current_object, \"coin\");",
       5, nullptr},
  });
}

// Leading takes two steps, joining the party and then being chosen; afterwards player and party[0]
// must name the same object. Choosing a null member gives 0 without a bug line.
TEST_F(VrmWorld, ThePartyAndPaths) {
  run_cases({
      {"join and lead", "void *o; o = create_object(\"apple\", 4, 4); add_to_party(o); choose_member(o, (char *)0); "
                        "return player == o;",
       1, nullptr, [](VrmWorld &) { EXPECT_EQ(party[0], player); }},
      {"choose nobody", "return choose_member((void *)0, (char *)0);", 0, nullptr},
      {"thick step", "return move_thick(player, create_object(\"apple\", 5, 2));", 1, nullptr,
       [](VrmWorld &w) {
         // One call moves one square toward the apple at (5,2), not all the way, and turns the
         // hero to face it.
         EXPECT_EQ(w.hero->x, 3);
         EXPECT_EQ(w.hero->y, 2);
         EXPECT_EQ(w.hero->curdir, DIR_RIGHT);
       }},
      {"path to nothing", "return move_towards(player, (void *)0);", 0, "FindPath (No description,Null)"},
      {"nearest box", "return find_nearest(player, \"box\") == current_object;", 1, nullptr},
      {"nearest of nobody", "return find_nearest((void *)0, \"box\") == 0;", 1, "find_nearest(Null,box)"},
  });
}

// A missing sound or conversation is logged and the script carries on to its return. A null or
// empty conversation name is a quiet no-op instead, with no bug line expected.
TEST_F(VrmWorld, SoundConversationAndLight) {
  run_cases({
      {"unknown sound", "play_sound(\"creak\"); return 0;", 0, "S_PlaySample- could not find sound 'creak'"},
      {"sound at an object", "object_sound(\"chime\", current_object); return 0;", 0,
       "S_PlaySample- could not find sound 'chime'"},
      {"missing conversation", "talk_to(\"nowhere.txt\", \"start\"); return 0;", 0,
       "CONVERSATION FILE 'nowhere.txt' NOT FOUND"},
      {"no conversation file", "talk_to((char *)0, \"start\"); talk_to(\"\", \"start\"); return 1;", 1, nullptr},
      {"darkness clamped", "set_darkness(300); return 0;", 0, nullptr,
       [](VrmWorld &) { EXPECT_EQ(darkness_level, colour_depth == 8 ? 30 : 255); }},
      {"darkness below 0", "set_darkness(-5); return 0;", 0, nullptr,
       [](VrmWorld &) { EXPECT_EQ(darkness_level, 0); }},
      {"lightning", "return lightning(6);", 6, nullptr, [](VrmWorld &) { EXPECT_EQ(lightning_frames, 6); }},
      {"no random range", "return rnd(0);", 0, nullptr},
      {"storage", "storage[3] = 44; return storage[3];", 44, nullptr},
  });
}

}  // namespace

namespace {

// With the pathfinder behind the hooks, as kav installs it: the apple the
// hero owns, six squares away, wins over the unowned one beside him, and
// move_towards takes a step to it.
TEST_F(VrmWorld, PathsThroughThePathfinder) {
  // The hooks are globals shared with other tests, so they are cleared at the end. The checks
  // between use EXPECT, which carries on after a failure, so the clearing still runs.
  hook_pe_pathfinder = pathfinder;
  hook_path_length = path_length;
  OBJECT *owned = on_square("apple", 8, 2);
  // Ownership is the only thing in this apple's favour; by distance alone the one at (2,3) would
  // win.
  owned->stats->owner = hero;
  on_square("apple", 2, 3);
  int find = add_entry("find", "return (int)find_nearest(player, \"apple\");");
  int step = add_entry("step", "return move_towards(player, find_nearest(player, \"apple\"));");
  // The script returns the pointer as an int, so the expected pointer is narrowed the same way
  // before comparing.
  EXPECT_EQ(CallVRM(find), static_cast<int>(reinterpret_cast<intptr_t>(owned)));
  EXPECT_EQ(CallVRM(step), 1);
  // A step right along row 2 leads to the owned apple at (8,2); heading for the other one would
  // not end at (3,2).
  EXPECT_EQ(hero->x, 3);
  EXPECT_EQ(hero->y, 2);
  expect_bug_line(log(), nullptr, "paths");
  hook_pe_pathfinder = nullptr;
  hook_path_length = nullptr;
}

}  // namespace
