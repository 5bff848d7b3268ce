// The editing pages under scripted clicks and keys, on a small project:
// every action checked in the tables and then in the text that the save
// writes (and, for a few, in the file read back).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/filelist.h"
#include "editor/gui/draw.h"
#include "editor/gui/igui.h"
#include "editor/pages.h"
#include "editor/picture_check.h"
#include "editor/reswrite.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/resource.h"
#include "tests/editor/editor_world.h"
#include "tests/support/resource_dump.h"
#include "tests/support/resource_files.h"

namespace {

// A key is one int as Allegro's readkey gives it: the scancode in the high byte and the ASCII code
// in the low one.
constexpr int ENTER = (KEY_ENTER << 8) | 13;
constexpr int ESC = (KEY_ESC << 8) | 27;
constexpr int TAB = (KEY_TAB << 8) | 9;
constexpr int BACKSPACE = (KEY_BACKSPACE << 8) | 8;
// Typed letters carry only the ASCII byte; their scancode is 0.
int ch(char c) { return c; }
// The closing ENTER is part of the answer, so a test adds no other key to accept the text.
std::vector<int> text(const std::string &s) {
  std::vector<int> keys;
  for (char c : s) keys.push_back(ch(c));
  keys.push_back(ENTER);
  return keys;
}
// Typed ahead in a list and completed to the entry shown.
std::vector<int> complete(const std::string &s) {
  std::vector<int> keys;
  for (char c : s) keys.push_back(ch(c));
  keys.push_back(TAB);
  keys.push_back(ENTER);
  return keys;
}

// The tests rely on the order of these entries. Sprites: GRASS 0, WATER 1, WIDE 2, HERO 3, SPARE
// 4. Sequences: GRASS_SEQ 0, WATER_SEQ 1, WALK 2, WIDE_SEQ 3, OVER 4, LINK 5, WILD 6. An entry put
// in the middle shifts the numbers they expect.
const char PROJECT[] =
    "SECTION: sprites\n"
    "grass grass.pcx\nwater water.pcx\nwide wide.pcx\nhero hero.pcx\nspare spare.pcx\n"
    "SECTION: sequences\n"
    "quickname grass_seq grass\nquickname water_seq water\n"
    "name walk\nloop\nspeed 3\nframelist:\nhero\nhero\nend\n"
    "quickname wide_seq wide\n"
    "name over\noverlay water\nframelist:\ngrass\nend\n"
    "name link\njump_to walk\nframelist:\ngrass\nend\n"
    "name wild\nrandom\nloop\nframelist:\ngrass\nend\n"
    "SECTION: characters\n"
    "name player\nup walk\ndown walk\nleft walk\nright walk\n"
    "SECTION: tiles\n"
    "name grass\nsequence grass_seq\ndescription \"Grass\"\n"
    "name pond\nsequence water_seq\ndescription \"Water\"\nwater\n"
    "SECTION: sounds\nbang bang.wav\n"
    "SECTION: music\ntheme theme.aud loop\ncalm calm.aud\n"
    "SECTION: rooftiles\nroof.pcx stand_under\n"
    "SECTION: lightmaps\nglow.cel\n"
    "SECTION: code\nall_dead dead.vrm\n"
    "SECTION: scripts\nmain.pe\n";

// Each test gets a project of its own in a temporary folder, with the tables loaded, the choosers'
// file lists filled and the input scripted. Most tests then show a page, act on it, and check
// first the tables and then the written text.
class Pages : public testing::Test {
 protected:
  TempDir dir;
  // Must stay below dir, whose path it is built from: members are built in the order of
  // declaration and destroyed in reverse.
  ScopedCwd cwd{dir.path};
  char saved_resdir[sizeof resdir];

  void SetUp() override {
    start_editor_allegro();
    // Emptied here and, in TearDown, only after a test without failures, so that a failed test
    // leaves its log.
    editor_log().clear();
    for (const char *name : {"grass.pcx", "water.pcx", "hero.pcx", "spare.pcx", "roof.pcx", "roof2.pcx"})
      write_picture(dir.at(name), 32, 32);
    // The one picture that is not 32 by 32; the tile page's size question depends on it.
    write_picture(dir.at("wide.pcx"), 64, 32);
    dir.write("glow.cel", cel(8, 8));
    dir.write("gone.cel", cel(8, 8));
    dir.write("main.pe", project_scripts());
    dir.write("dead.vrm", vrm_image(64, 64));
    dir.write("other.vrm", vrm_image(64, 64));
    for (const char *name : {"bang.wav", "boom.wav", "theme.aud", "calm.aud"}) dir.write(name, "x");
    memcpy(saved_resdir, resdir, sizeof resdir);
    strcpy(resdir, ".");
    static const char *const vrm[] = {"*.vrm", nullptr}, *const wav[] = {"*.wav", nullptr},
                             *const aud[] = {"*.aud", nullptr}, *const img[] = {"*.cel", "*.pcx", nullptr};
    // The choosers offer what these lists hold. A file written later in a test is not offered
    // until its list is built again.
    list_project_files(&vrm_files, vrm);
    list_project_files(&sound_files, wav);
    list_project_files(&music_files, aud);
    list_project_files(&image_files, img);
    // Created by the first test that needs it and then shared by the later ones.
    if (!work_bitmap) work_bitmap = create_bitmap(256, 256);
    load(PROJECT);
    install_script();
    gui_init(128);
    gui_running = 1;
    current_page = 0;
    // Selections and scroll positions are globals, so they would otherwise carry over from the
    // test before.
    current_sprite = current_sequence = current_frame = 0;
    selected_tile_entry = first_shown_tile = 0;
    // Roof tiles and lightmaps from the file start at entry 1. Entry 0 is counted but is not one
    // of them, so one roof tile in the project gives a rooftile_count of 2.
    selected_rooftile_entry = first_shown_rooftile = selected_lightmap_entry = first_shown_lightmap = 1;
    selected_vrm_entry = selected_sound_entry = selected_song_entry = 0;
  }
  void TearDown() override {
    // Catches a dialog that the test did not expect, or one that was given too few keys.
    EXPECT_FALSE(script().ran_dry) << "a dialog waited for a key the script never sent";
    gui_clear();
    free_resources();
    for (FILE_LIST *l : {&vrm_files, &sound_files, &music_files, &image_files}) free_file_list(l);
    memcpy(resdir, saved_resdir, sizeof resdir);
    gui_input = gui_input_devices;
    // Otherwise the path would still name a file in this test's temporary folder.
    loaded_resource_path.clear();
    if (!HasFailure()) editor_log().clear();
  }

  // Also called inside a test to replace the standard project with a changed one.
  void load(const std::string &text) {
    dir.write("resource.txt", text);
    load_as_editor();
  }

  void show(GUI_ACTION page) {
    // Reset first, so that building the page does not depend on which page was shown before.
    current_page = 0;
    page();
  }

  // The keys of the dialogs that the trigger opens, one list a dialog, each
  // typed well after the one before has closed.
  void act(const std::function<void()> &trigger, const std::vector<std::vector<int>> &dialogs = {}) {
    // The first dialog's keys fall due a second after the trigger, well after a click's release at
    // 100 ms. Started at 0 with the lists {a, b} and {c}, the keys come at 1000, 1001 and 2000,
    // and the clock ends at 3000. A list must stay below 1000 keys or it runs into the next one.
    long base = script().now + 1000;
    for (const auto &keys : dialogs) {
      long at = base;
      for (int k : keys) script_key(at++, k);
      base += 1000;
    }
    trigger();
    // Input left over means that a dialog never opened or closed early. It is thrown away after
    // the check, so that it cannot reach the next action.
    EXPECT_TRUE(script().events.empty() && script().keys.empty()) << "a dialog did not take its keys";
    script().events.clear();
    script().keys.clear();
    // Moves the clock past every dialog's slot, so the next action starts its times from there.
    script().now = base;
  }
  // A click on the screen point (x, y) as the toolkit sees it (the mouse is
  // 4 pixels off the pointer's hot spot).
  void click(int x, int y, const std::vector<std::vector<int>> &dialogs = {}) {
    act(
        [&] {
          long now = script().now;
          script_mouse(now, x + 4, y + 4, 1);
          script_mouse(now + 100, x + 4, y + 4, 0);
          gui_poll();
          // A hot area does not wait for the release: let it happen.
          if (script().now < now + 100) script().now = now + 100;
          // Takes the release out of the queue; left there, it would fail the check for unused
          // events in act().
          script().take_due();
        },
        dialogs);
  }
  void hotkey(int scancode, const std::vector<std::vector<int>> &dialogs = {}) {
    act(
        [&] {
          // No letter goes with the key, so the hotkey has to be found by its scancode alone.
          script_key(script().now, key_code(scancode, 0));
          gui_poll();
        },
        dialogs);
  }

  // Formats the current tables as text without touching the disk; a table that cannot be written
  // fails the test with the fault as its message.
  std::string written() {
    std::string out, fault;
    EXPECT_TRUE(format_resource_text(out, fault)) << fault;
    return out;
  }
  // Saves as the editor does and loads what was saved.
  std::string save_and_reload() {
    // The save goes to this path, so it has to be set before the call. The tables are loaded anew
    // afterwards, so entries must be looked up again by name.
    loaded_resource_path = dir.at("resource.txt");
    EXPECT_EQ(write_resource_file(), 1);
    std::string saved = dir.read("resource.txt");
    load_as_editor();
    return saved;
  }
  // The needle is matched exactly, tabs and line breaks included, so the checks cover the file's
  // layout as well as its values.
  static bool has(const std::string &haystack, const std::string &needle) {
    return haystack.find(needle) != std::string::npos;
  }
  // Deleted slots have a null name and are skipped. The comparison minds case and stored names are
  // upper case, so ask for "SPARE", not "spare". The result is -1 when no slot has the name.
  int sprite_number(const char *name) {
    for (int i = 0; i < sprite_count; i++)
      if (sprite_table[i].name && strcmp(sprite_table[i].name, name) == 0) return i;
    return -1;
  }
  // Works as sprite_number does, with the same -1 for a name that is not there.
  int sequence_number(const char *name) {
    for (int i = 0; i < sequence_count; i++)
      if (sequence_table[i].name && strcmp(sequence_table[i].name, name) == 0) return i;
    return -1;
  }
};

// ---- sprites ----

TEST_F(Pages, SpriteAddedRenamedAndDeleted) {
  show(sprites_page);
  // Two dialogs follow: the file chooser, where "spa" is completed to the spare picture, and then
  // the name.
  hotkey(KEY_A, {complete("spa"), text("lawn")});
  int n = sprite_number("LAWN");
  ASSERT_EQ(n, 5);
  EXPECT_EQ(current_sprite, 5);
  EXPECT_EQ(sprite_count, 6);
  EXPECT_STREQ(sprite_table[n].file, "spare.pcx") << "image files are stored in lower case";
  EXPECT_NE(sprite_table[n].image, nullptr) << "the picture is loaded at once";
  EXPECT_TRUE(has(written(), "\tLAWN\t\t\tspare.pcx\n"));

  // Clicks use fixed points of the page's layout, so a widget that is moved needs its coordinates
  // changed here too.
  click(324, 84, {text("meadow")});  // the name field
  EXPECT_STREQ(sprite_table[n].name, "MEADOW");
  EXPECT_TRUE(has(written(), "\tMEADOW\t\t\tspare.pcx\n"));

  click(40, 132, {{ch('y')}});  // " Delete a sprite   "
  // Deleting empties the slot and leaves the later entries where they are; the selection falls
  // back to entry 0.
  EXPECT_EQ(sprite_table[n].name, nullptr);
  EXPECT_EQ(sprite_table[n].image, nullptr);
  EXPECT_EQ(current_sprite, 0);
  EXPECT_FALSE(has(written(), "MEADOW"));

  // The next sprite takes the freed slot; without a file it keeps "NONE".
  hotkey(KEY_A, {{ESC}, text("bare")});
  EXPECT_EQ(sprite_number("BARE"), n);
  EXPECT_STREQ(sprite_table[n].file, "NONE");
}

TEST_F(Pages, SpriteChoosingAFileAndCancellingIt) {
  show(sprites_page);
  current_sprite = sprite_number("SPARE");
  redraw_sprite();
  hotkey(KEY_F, {{ESC}});
  // The name is in upper case because it comes from the project file; a picture picked in the
  // chooser is stored in lower case, as the next choice shows.
  EXPECT_STREQ(sprite_table[current_sprite].file, "SPARE.PCX") << "a cancelled choice keeps the old file";
  hotkey(KEY_F, {complete("wid")});
  EXPECT_STREQ(sprite_table[current_sprite].file, "wide.pcx");
  // The size comes from the newly loaded picture, 64 wide instead of 32.
  EXPECT_EQ(sprite_table[current_sprite].w, 64);
  EXPECT_TRUE(has(written(), "\tSPARE\t\t\twide.pcx\n"));
}

TEST_F(Pages, SpriteDeletionRefusedWhileInUse) {
  show(sprites_page);
  struct Case {
    const char *sprite;
    const char *why;
  } cases[] = {{"GRASS", "entry 0"}, {"WATER", "the overlay of OVER"}, {"HERO", "a frame of WALK"}};
  for (const Case &c : cases) {
    current_sprite = sprite_number(c.sprite);
    // A confirmation would take the "y"; an alert only ends with it.
    hotkey(KEY_D, {{ch('y')}});
    EXPECT_STREQ(sprite_table[sprite_number(c.sprite)].name, c.sprite) << c.why;
  }
  std::string out = written();
  EXPECT_TRUE(has(out, "\tWATER\t\t\tWATER.PCX\n") && has(out, "\tHERO\t\t\tHERO.PCX\n"));
}

TEST_F(Pages, SpriteRenameFollowsItsUsersOrIsRefused) {
  show(sprites_page);
  current_sprite = sprite_number("HERO");
  struct Case {
    const char *sprite, *typed;
    bool refused;
  } cases[] = {{"HERO", "water", true},    // the frames would find the other WATER
               {"HERO", "end", true},      // a frame list would end there
               {"SPARE", "water", true},   // unused, but WATER is in use
               {"HERO", "runner", false}};
  // Each case starts from what the one before left. The accepted rename comes last, because HERO
  // is no longer found after it.
  for (const Case &c : cases) {
    current_sprite = sprite_number(c.sprite);
    if (c.refused)
      hotkey(KEY_N, {text(c.typed), {ENTER}});  // the alert
    else
      hotkey(KEY_N, {text(c.typed)});
    // A refused rename must leave the old name in the table; an accepted one must remove it.
    EXPECT_EQ(sprite_number(c.sprite) == -1, !c.refused) << c.typed;
  }
  std::string out = written();
  // WALK has HERO twice, hence two lines. Frames point at the sprite's entry, so its new name
  // appears in both.
  EXPECT_TRUE(has(out, "\t\tRUNNER\n\t\tRUNNER\n")) << "the sequence's frames follow the rename";
}

TEST_F(Pages, ALongNameSurvivesARenameThatChangesNothing) {
  // The file may give names longer than the rename dialog takes.
  const char long_name[] = "A_NAME_OF_FORTY_LETTERS_FROM_THE_FILE_XX";
  struct Case {
    const char *what;
    GUI_ACTION page;
    char *(*entry)(void);
    std::vector<int> keys;
  } cases[] = {
      {"sprite, ESC", sprites_page, [] { return sprite_table[current_sprite].name; }, {ESC}},
      {"sprite, ENTER", sprites_page, [] { return sprite_table[current_sprite].name; }, {ENTER}},
      {"sequence, ESC", sequences_page, [] { return sequence_table[current_sequence].name; }, {ESC}},
      {"sequence, ENTER", sequences_page, [] { return sequence_table[current_sequence].name; }, {ENTER}},
      {"VRM function, ESC", code_page, [] { return vrm_table[selected_vrm_entry].name; }, {ESC}},
      {"song, ENTER", music_page, [] { return song_table[selected_song_entry].name; }, {ENTER}},
  };
  // The page is shown again for every case, so the ENTER cases do not depend on what ESC left on
  // the page.
  for (const Case &c : cases) {
    show(c.page);
    strcpy(c.entry(), long_name);  // the file's own buffer holds it
    // The name field sits at 100 on the sequences page and at 84 on the others.
    click(324, c.page == sequences_page ? 100 : 84, {c.keys});  // the name field
    EXPECT_STREQ(c.entry(), long_name) << c.what;
  }
}

TEST_F(Pages, SpriteTableFull) {
  MAX_SPRITES = 0;  // the capacity is then the file's count, every slot named
  show(sprites_page);
  // The one ENTER closes the alert. If the page asked for a file instead, the name dialog after it
  // would find no keys.
  hotkey(KEY_A, {{ENTER}});
  EXPECT_EQ(sprite_count, 5);
}

// ---- sequences ----

TEST_F(Pages, SequenceAddedWithItsFramesEdited) {
  show(sequences_page);
  hotkey(KEY_A, {text("run")});
  int n = sequence_number("RUN");
  // The project has seven sequences, 0 to 6, so the new one takes slot 7.
  ASSERT_EQ(n, 7);
  EXPECT_EQ(sequence_table[n].frame_count, 1);
  EXPECT_EQ(sequence_table[n].frames[0], &sprite_table[0]);
  // A sequence with one frame and no other settings is written in the short quickname form.
  EXPECT_TRUE(has(written(), "\tquickname RUN GRASS\n"));

  click(324, 144);  // "Add frame"
  click(324, 144);
  ASSERT_EQ(sequence_table[n].frame_count, 3);
  click(100, 200, {text("hero")});  // the preview edits the shown frame
  // The preview changes the frame that is shown, still number 0 here, to HERO.
  EXPECT_EQ(sequence_table[n].frames[0], &sprite_table[3]);
  // Three clicks on three frames: 0 to 1, 1 to 2, and the third has no effect.
  click(204, 433);  // "Next Frame"
  click(204, 433);
  click(204, 433);
  EXPECT_EQ(current_frame, 2) << "the last frame stays";
  click(420, 144, {text("water")});  // "Edit frame"
  click(100, 200, {{ESC}});          // cancelled: the frame stays
  EXPECT_EQ(sequence_table[n].frames[2], &sprite_table[1]);
  // The counter shows frames from 1, so typing 2 selects index 1.
  click(132, 433, {{ch('2'), ENTER}});  // the counter: go to frame 2
  EXPECT_EQ(current_frame, 1);
  click(524, 144);  // "Del frame" removes the last frame, not the shown one
  ASSERT_EQ(sequence_table[n].frame_count, 2);
  // Frame 2, which held WATER, is gone, and frame 1 is still GRASS.
  EXPECT_EQ(sequence_table[n].frames[1], &sprite_table[0]);
  // Two clicks with two frames left: the first removes one, the second is ignored.
  click(524, 144);
  click(524, 144);
  EXPECT_EQ(sequence_table[n].frame_count, 1) << "the last frame is kept";
  click(36, 433);  // "Prev Frame"
  EXPECT_EQ(current_frame, 0);
  // With a single frame left, the short form comes back, now with HERO.
  EXPECT_TRUE(has(written(), "\tquickname RUN HERO\n"));
}

TEST_F(Pages, SequenceFlagsOffsetsSpeedOverlayAndLink) {
  show(sequences_page);
  current_sequence = sequence_number("WIDE_SEQ");
  redraw_sequence();
  // The reference stays good only until the reload at the end; after that the entry is looked up
  // again as "back".
  SEQUENCE &s = sequence_table[current_sequence];
  click(528, 208);  // "Animation repeats"
  EXPECT_EQ(s.flags, SEQ_LOOP);
  click(528, 240);  // "Animation Ping-pongs"
  EXPECT_EQ(s.flags, SEQ_LOOP | SEQ_PINGPONG);
  click(528, 272);  // "Only update when moving"
  click(528, 304);  // "Random animation" clears pingpong and loop
  // Turning random on clears the two flags it excludes and keeps the stepped flag set just before.
  EXPECT_EQ(s.flags, SEQ_STEPPED | SEQ_RANDOM);
  // Neither click may change anything while random is set; the next check expects the same flags
  // as the last.
  click(528, 208);  // loop cannot be set while random
  click(528, 240);
  EXPECT_EQ(s.flags, SEQ_STEPPED | SEQ_RANDOM);
  click(528, 272);
  click(528, 304);
  EXPECT_EQ(s.flags, 0);

  // Numbers over their whole range.
  click(400, 336, {text("-128")});
  // Together with the -128 above, this covers both ends of a signed byte.
  click(528, 336, {text("127")});
  // 256 is out of range: ENTER is refused until it is mended.
  click(384, 368, {{ch('2'), ch('5'), ch('6'), ENTER, BACKSPACE, ch('5'), ENTER}});
  // The speed was typed as 256 and refused. BACKSPACE leaves 25, and another 5 makes 255.
  EXPECT_EQ(s.x, -128);
  EXPECT_EQ(s.y, 127);
  EXPECT_EQ(s.speed, 255);

  click(416, 400, {text("hero")});  // "Overlay spr"
  EXPECT_EQ(s.overlay, &sprite_table[3]);
  click(416, 400, {{ESC}});
  EXPECT_EQ(s.overlay, &sprite_table[3]) << "a cancelled choice keeps the overlay";
  click(416, 432, {text("walk")});  // "Link to seq"
  EXPECT_EQ(s.jump_to, &sequence_table[2]);
  // Choosing a link also sets its flag, so the pointer and the flag have to change together.
  EXPECT_EQ(s.flags, SEQ_JUMPTO);
  // Once a sequence has settings it is written in the long form, with its frames in a list and
  // their number in a "#" line.
  EXPECT_TRUE(has(written(), "\n\tname WIDE_SEQ\n\tx -128\n\ty 127\n\tspeed 255\n\toverlay HERO\n\tjump_to WALK\n"
                             "\tframelist:\n\t#1 frames\n\t\tWIDE\n\tend\n"));
  // A dash clears the link and its flag, whereas ESC leaves the choice as it was.
  click(416, 432, {text("-")});
  EXPECT_EQ(s.jump_to, nullptr);
  EXPECT_EQ(s.flags, 0);
  click(416, 400, {text("-")});
  EXPECT_EQ(s.overlay, nullptr);

  std::string saved = save_and_reload();
  // With the overlay and the link cleared, no line may stand between the speed and the frame list.
  EXPECT_TRUE(has(saved, "\tx -128\n\ty 127\n\tspeed 255\n\tframelist:"));
  const SEQUENCE &back = sequence_table[sequence_number("WIDE_SEQ")];
  // Read back from the file, -128 must not have turned into 128.
  EXPECT_EQ(back.x, -128);
  EXPECT_EQ(back.y, 127);
  EXPECT_EQ(back.speed, 255);
}

TEST_F(Pages, ViewingChangesNothing) {
  std::string before = written();
  // The text alone would miss a changed field that is not written, so the tables are dumped as
  // well.
  std::string tables = dump_resource_tables();
  for (GUI_ACTION page : {sprites_page, sequences_page, code_page, sounds_page, music_page, tiles_page, roof_page,
                          light_page})
    show(page);
  show(sequences_page);
  // Goes through all seven sequences, so that each mix of settings is drawn once.
  for (int i = 0; i < 7; i++) {
    current_sequence = i;
    redraw_sequence();
  }
  // The page's toggles do not allow random together with loop, but a file may have both. Drawing
  // such a sequence must not tidy its flags.
  EXPECT_EQ(sequence_table[sequence_number("WILD")].flags, SEQ_RANDOM | SEQ_LOOP);
  EXPECT_EQ(dump_resource_tables(), tables);
  EXPECT_EQ(written(), before);
}

TEST_F(Pages, SequenceDeletionRefusedWhileInUse) {
  show(sequences_page);
  // GRASS_SEQ and WATER_SEQ are held by the two tiles, WALK by the character and by LINK.
  for (const char *name : {"GRASS_SEQ", "WALK", "WATER_SEQ"}) {
    current_sequence = sequence_number(name);
    hotkey(KEY_D, {{ch('y')}});
    EXPECT_NE(sequence_number(name), -1) << name;
  }
  // WALK is used by the character and linked to by LINK: with the link
  // gone the character still holds it.
  current_sequence = sequence_number("LINK");
  hotkey(KEY_D, {{ch('y')}});
  EXPECT_EQ(sequence_number("LINK"), -1);
  current_sequence = sequence_number("WALK");
  hotkey(KEY_D, {{ch('y')}});
  EXPECT_NE(sequence_number("WALK"), -1);
  current_sequence = sequence_number("WIDE_SEQ");
  hotkey(KEY_D, {{ch('n')}});
  EXPECT_NE(sequence_number("WIDE_SEQ"), -1) << "answered no";
  // Nothing uses WIDE_SEQ, so this time the "y" answers a real question and the sequence goes.
  hotkey(KEY_D, {{ch('y')}});
  EXPECT_EQ(sequence_number("WIDE_SEQ"), -1);
  EXPECT_EQ(current_sequence, 0);
  std::string out = written();
  EXPECT_FALSE(has(out, "WIDE_SEQ"));
  EXPECT_FALSE(has(out, "LINK"));
}

TEST_F(Pages, SequenceRenameReachesItsUsersOrIsRefused) {
  show(sequences_page);
  current_sequence = sequence_number("WALK");
  // WALK is used in two places, the character's four directions and LINK's jump; both must follow
  // the new name.
  click(324, 100, {text("stroll")});
  EXPECT_STREQ(sequence_table[current_sequence].name, "STROLL");
  current_sequence = sequence_number("GRASS_SEQ");
  click(324, 100, {text("water_seq"), {ENTER}});  // the tile would find the other one
  // A tile looks its sequence up by name, so two sequences called WATER_SEQ would leave it unclear
  // which one is meant.
  EXPECT_STREQ(sequence_table[current_sequence].name, "GRASS_SEQ");
  click(324, 100, {text("meadow")});
  // The tile has its own copy of the sequence's name, which the rename must rewrite.
  EXPECT_STREQ(tile_table[0].seqname, "MEADOW");

  std::string saved = save_and_reload();
  EXPECT_TRUE(has(saved, "\tup\t\tSTROLL\n"));
  EXPECT_TRUE(has(saved, "\tjump_to STROLL\n"));
  EXPECT_TRUE(has(saved, "\tsequence\tMEADOW\n"));
  // Characters refer to a sequence by its number and tiles by a pointer; the reload has to find
  // both again from the new names.
  EXPECT_EQ(character_table[0].dirseq[0], sequence_number("STROLL"));
  EXPECT_EQ(tile_table[0].form, &sequence_table[sequence_number("MEADOW")]);
}

// ---- tiles ----

TEST_F(Pages, TileTogglesNamesAndScrollSteps) {
  show(tiles_page);
  click(148, 196);  // "Is it solid:"
  click(212, 228);  // "Does it block light:"
  click(212, 260);  // "Is it water:"
  EXPECT_EQ(tile_table[0].flags, TILE_SOLID | TILE_BLOCKLIGHT | TILE_WATER);
  // A second click takes the light flag off again and leaves the other two alone.
  click(212, 228);
  EXPECT_EQ(tile_table[0].flags, TILE_SOLID | TILE_WATER);
  click(260, 292, {text("-31")});
  click(388, 292, {text("31")});
  click(324, 100, {text("lawn")});
  click(324, 132, {text("Soft green grass")});
  EXPECT_EQ(tile_table[0].sdx, -31);
  EXPECT_EQ(tile_table[0].sdy, 31);
  std::string out = written();
  // The sequence is still in lower case, as the project file gave it, while the tile's new name is
  // stored in upper case.
  EXPECT_TRUE(has(out, "\tname LAWN\n\tsequence\tgrass_seq\n\tdescription\t\"Soft green grass\"\n\tsolid\n\twater\n"
                       "\tscroll -31 31\n"));
  // Another tile shows its own flags.
  click(33 + 34 + 10, 410);
  // Pictures in the strip start at x = 33 and are 34 apart, so 33 + 34 + 10 lies in the second
  // one, tile 1.
  EXPECT_EQ(selected_tile_entry, 1);
  click(148, 196);
  // The pond already had its water flag, so the click adds solid to it; tile 0 must stay as it
  // was.
  EXPECT_EQ(tile_table[1].flags, TILE_WATER | TILE_SOLID);
  EXPECT_EQ(tile_table[0].flags, TILE_SOLID | TILE_WATER);
}

TEST_F(Pages, TileSequenceAndTheSizeWarning) {
  show(tiles_page);
  // WIDE_SEQ's picture is 64 by 32, so the page asks before taking it. The second list is the
  // answer to that question.
  click(324, 164, {text("wide_seq"), {ch('n')}});
  EXPECT_EQ(tile_table[0].form, &sequence_table[0]) << "answered no";
  click(324, 164, {{ESC}});
  EXPECT_STREQ(tile_table[0].seqname, "grass_seq") << "a cancelled choice changes nothing";
  click(324, 164, {text("wide_seq"), {ch('y')}});
  EXPECT_EQ(tile_table[0].form, &sequence_table[sequence_number("WIDE_SEQ")]);
  click(324, 164, {text("walk")});  // 32 by 32: no question
  EXPECT_STREQ(tile_table[0].seqname, "WALK");
  EXPECT_TRUE(has(written(), "\tname GRASS\n\tsequence\tWALK\n"));
  // A tile names its sequence in 31 letters: a longer name is refused, not cut.
  strcpy(sequence_table[sequence_number("OVER")].name, "A_SEQUENCE_NAME_OF_THIRTY_TWO_XX");
  // The name has 32 letters, one more than a tile can hold.
  click(324, 164, {text("a_sequence_name_of_thirty_two_xx"), {ENTER}});  // the choice, the alert
  EXPECT_STREQ(tile_table[0].seqname, "WALK");
  EXPECT_EQ(tile_table[0].form, &sequence_table[sequence_number("WALK")]);
}

TEST_F(Pages, TilesAddedAndDeletedAtTheEnd) {
  show(tiles_page);
  click(40, 84);  // " Add tile to end "
  ASSERT_EQ(tile_count, 3);
  EXPECT_STREQ(tile_table[2].name, "POND") << "a copy of the last tile, name included";
  EXPECT_EQ(tile_table[2].form, tile_table[1].form);
  // The copy takes the name and the sequence but not the flags: POND is water, its copy is not.
  EXPECT_EQ(tile_table[2].flags, 0);
  EXPECT_EQ(selected_tile_entry, 0) << "the selection stays";
  EXPECT_TRUE(has(written(), "\tname POND\n\tsequence\twater_seq\n\tdescription\t\"Water\"\n\n\n"));
  selected_tile_entry = 2;
  // Both calls take a tile off the end, so three tiles become one. The selection was on tile 2 and
  // has to come back to 0 to stay inside the table.
  hotkey(KEY_D);
  hotkey(KEY_D);
  EXPECT_EQ(tile_count, 1);
  EXPECT_EQ(selected_tile_entry, 0);
  hotkey(KEY_D, {{ENTER}});  // "You must have at least one tile."
  EXPECT_EQ(tile_count, 1);
  // With the limit equal to the present count, the next tile has no room.
  MAX_TILES = 1;
  hotkey(KEY_A, {{ENTER}});  // "No more space for tiles allocated."
  EXPECT_EQ(tile_count, 1);
  EXPECT_FALSE(has(written(), "POND"));
}

TEST_F(Pages, TheStripScrollsAndSelectsByPicture) {
  show(tiles_page);
  // Two tiles and eighteen more make 20.
  for (int i = 0; i < 18; i++) click(40, 84);
  ASSERT_EQ(tile_count, 20);
  click(612, 444);  // ">>"
  // The strip shows 17 tiles, so the last possible start is 20 - 17 = 3.
  EXPECT_EQ(first_shown_tile, 3) << "tiles 3 to 19";
  click(620, 414);  // ">"
  EXPECT_EQ(first_shown_tile, 3);
  click(12, 414);  // "<"
  EXPECT_EQ(first_shown_tile, 2);
  click(12, 444);  // "<<"
  // The double arrow goes straight to the start, from 2 to 0.
  EXPECT_EQ(first_shown_tile, 0);
  click(33 + 34 * 5 + 16, 410);
  EXPECT_EQ(selected_tile_entry, 5);
  // Pictures are 32 wide in steps of 34. Offset 33 in a step lies past the picture, so the click
  // selects nothing.
  click(33 + 34 * 6 + 33, 410);  // the gap between two pictures
  EXPECT_EQ(selected_tile_entry, 5);
}

TEST_F(Pages, EmptyTileTableGetsATileOfItsOwn) {
  // Cuts the tile entries but leaves the section's heading, so the table is empty.
  load(std::string(PROJECT).replace(std::string(PROJECT).find("name grass\nsequence grass_seq"),
                                    strlen("name grass\nsequence grass_seq\ndescription \"Grass\"\n"
                                           "name pond\nsequence water_seq\ndescription \"Water\"\nwater\n"),
                                    ""));
  ASSERT_EQ(tile_count, 0);
  show(tiles_page);
  click(40, 84);
  ASSERT_EQ(tile_count, 1);
  EXPECT_STREQ(tile_table[0].name, "NONE");
  // There is no last tile to copy here, so the new one has no sequence, and the text below has no
  // sequence line.
  EXPECT_EQ(tile_table[0].form, nullptr);
  EXPECT_TRUE(has(written(), "section: tiles\n\n\tname NONE\n\tdescription\t\"\"\n\n"));
}

// ---- roof tiles and lightmaps ----

TEST_F(Pages, RoofTilesAddDeleteToggleAndFile) {
  show(roof_page);
  click(396, 284);  // the stand-under toggle
  // The flag is the reverse of the file's word: stand_under is written when solid is 0. The
  // project starts with the word, so one click sets solid to 1 and the word disappears.
  EXPECT_EQ(rooftile_table[1].solid, 1);
  EXPECT_TRUE(has(written(), "section: rooftiles\n\n\troof.pcx\n\n\n"));
  hotkey(KEY_A);
  hotkey(KEY_A);
  // One roof tile and entry 0 make 2; two more make 4. Each new one copies the last tile's file
  // and its solid flag.
  ASSERT_EQ(rooftile_count, 4);
  EXPECT_STREQ(rooftile_table[3].file, "roof.pcx");
  EXPECT_EQ(rooftile_table[3].solid, 1);
  click(33 + 34 * 2 + 16, 410);
  // The strip starts at entry 1, so its third picture is entry 3.
  EXPECT_EQ(selected_rooftile_entry, 3);
  click(324, 100, {complete("roof2")});
  EXPECT_STREQ(rooftile_table[3].file, "roof2.pcx");
  click(396, 284);
  EXPECT_EQ(rooftile_table[3].solid, 0);
  EXPECT_TRUE(has(written(), "\troof.pcx\n\troof.pcx\n\troof2.pcx\tstand_under\n"));
  hotkey(KEY_D);
  hotkey(KEY_D);
  EXPECT_EQ(rooftile_count, 2);
  // Entries 3 and 2 are gone, so the selection has to move back to the last one left.
  EXPECT_EQ(selected_rooftile_entry, 1);
  hotkey(KEY_D, {{ENTER}});  // "You must have at least one tile."
  EXPECT_EQ(rooftile_count, 2);
  rooftile_count = 256;  // 255 roof tiles
  hotkey(KEY_A, {{ENTER}});
  EXPECT_EQ(rooftile_count, 256);
  // Only the number was raised, not the table behind it. It must be put back before anything walks
  // the table, as the save does next.
  rooftile_count = 2;
  std::string saved = save_and_reload();
  EXPECT_TRUE(has(saved, "section: rooftiles\n\n\troof.pcx\n\n\n"));
  EXPECT_EQ(rooftile_count, 2);
}

TEST_F(Pages, LightmapsAddDeleteAndAnUnreadableFile) {
  show(light_page);
  click(40, 84);
  // The new entry is made from the last lightmap's file, which is why both lines in the text name
  // glow.cel.
  ASSERT_EQ(lightmap_count, 3);
  EXPECT_STREQ(lightmap_table[2].file, "glow.cel");
  EXPECT_NE(lightmap_table[2].image, nullptr);
  EXPECT_TRUE(has(written(), "section: lightmaps\n\n\tglow.cel\n\tglow.cel\n\n\n"));
  selected_lightmap_entry = 2;
  redraw_light();
  click(324, 100, {complete("gone")});
  EXPECT_STREQ(lightmap_table[2].file, "gone.cel");
  // The last entry uses this file, and adding a lightmap reads it from the disk again. Without it
  // the add must fail and leave the count at 3.
  remove(dir.at("gone.cel").c_str());
  click(40, 84, {{ENTER}});  // "Error loading file"
  EXPECT_EQ(lightmap_count, 3);
  // Deleting asks nothing, so no keys are scripted.
  click(40, 116);
  EXPECT_EQ(lightmap_count, 2);
  click(40, 116, {{ENTER}});
  EXPECT_EQ(lightmap_count, 2);
  lightmap_count = 256;
  click(40, 84, {{ENTER}});  // "There is a maximum of 255 lightmap tiles."
  EXPECT_EQ(lightmap_count, 256);
  // As with the roof tiles, the count was raised without any entries behind it and is put back
  // before the tables are freed.
  lightmap_count = 2;
}

TEST_F(Pages, AnUnreadablePictureIsRefusedAndTheEditsStay) {
  // A picture that cannot be read gives an alert: the entry keeps its file
  // and its picture, and the editor goes on with every edit made so far.
  dir.write("bad.pcx", "not a picture at all");
  static const char *const img[] = {"*.cel", "*.pcx", nullptr};
  // SetUp listed the pictures before bad.pcx was written, so the list is built again to offer it.
  free_file_list(&image_files);
  list_project_files(&image_files, img);

  show(sprites_page);
  current_sprite = sprite_number("SPARE");
  redraw_sprite();
  // Kept to check that the same image stays in place, not merely that some image is there.
  RLE_SPRITE *image = sprite_table[current_sprite].image;
  hotkey(KEY_F, {complete("bad"), {ENTER}});  // the alert
  EXPECT_STREQ(sprite_table[current_sprite].file, "SPARE.PCX");
  EXPECT_EQ(sprite_table[current_sprite].image, image);
  // The unreadable file does not end the adding: after the alert the name is still asked for, and
  // the sprite is kept with the file "NONE".
  hotkey(KEY_A, {complete("bad"), {ENTER}, text("lawn")});
  ASSERT_GE(sprite_number("LAWN"), 0);
  EXPECT_STREQ(sprite_table[sprite_number("LAWN")].file, "NONE");

  show(roof_page);
  RLE_SPRITE *roof = rooftile_table[1].image;
  click(324, 100, {complete("bad"), {ENTER}});
  EXPECT_STREQ(rooftile_table[1].file, "roof.pcx");
  EXPECT_EQ(rooftile_table[1].image, roof);
  // A new roof tile starts from the last one's picture, gone from the disk.
  remove(dir.at("roof.pcx").c_str());
  hotkey(KEY_A, {{ENTER}});
  EXPECT_EQ(rooftile_count, 2);

  show(light_page);
  click(324, 100, {complete("bad"), {ENTER}});
  EXPECT_STREQ(lightmap_table[1].file, "glow.cel");
  EXPECT_NE(lightmap_table[1].image, nullptr);

  std::string out = written();
  // Both the refused change and the sprite added after it must come out right, showing that the
  // tables can still be written.
  EXPECT_TRUE(has(out, "\tSPARE\t\t\tSPARE.PCX\n") && has(out, "\tLAWN\t\t\tNONE\n")) << out;
}

TEST_F(Pages, PicturesTheLoadersWouldRefuseAreFoundBeforehand) {
  std::string pcx = dir.read("grass.pcx"), good_cel = cel(8, 8);
  // Each broken file is made from a good one with a single fault, so a wrong answer points at one
  // check. This one keeps the 128-byte PCX header and 12 bytes of the pixel data, then has 768
  // zeros, the length of a 256-colour palette.
  std::string two_planes = pcx, cut_rle = pcx.substr(0, 140) + std::string(768, '\0');
  // Byte 65 of a PCX header is the number of colour planes.
  two_planes[65] = 2;
  std::string bad_magic = good_cel, short_cel = good_cel.substr(0, 830);
  bad_magic[1] = 0x11;
  struct Case {
    const char *name;
    std::string bytes;
    bool lightmap, loads;
  } cases[] = {
      {"ok.pcx", pcx, false, true},          {"ok.cel", good_cel, false, true},
      {"ok2.cel", good_cel, true, true},     {"text.pcx", "not a picture", false, false},
      {"planes.pcx", two_planes, false, false}, {"cut.pcx", cut_rle, false, false},
      {"magic.cel", bad_magic, false, false}, {"short.cel", short_cel, true, false},
      {"empty.cel", "", false, false},       {"pcx_as.cel", pcx, true, false},
      {"plain.bmp", pcx, false, false},
  };
  for (const Case &c : cases) {
    dir.write(c.name, c.bytes);
    // The same bytes are tried under different names: a good PCX must be refused both as .cel and
    // as .bmp. The names are relative, which works because the temporary folder is the current
    // one.
    EXPECT_EQ(picture_file_loads(c.name, c.lightmap), c.loads) << c.name;
  }
  EXPECT_FALSE(picture_file_loads("missing.pcx", false));
}

TEST_F(Pages, EmptyRoofTableAsksForItsFirstPicture) {
  load(std::string(PROJECT).replace(std::string(PROJECT).find("SECTION: rooftiles\nroof.pcx stand_under\n"),
                                    strlen("SECTION: rooftiles\nroof.pcx stand_under\n"), ""));
  // Here the heading is cut as well, and without the section no table is made at all.
  ASSERT_EQ(rooftile_table, nullptr);
  show(roof_page);
  hotkey(KEY_A, {{ESC}});
  EXPECT_EQ(rooftile_table, nullptr) << "cancelled: nothing added";
  hotkey(KEY_A, {complete("roof2")});
  // The first picture brings entry 0 with it, so the count goes straight to 2 and the tile is
  // entry 1.
  ASSERT_EQ(rooftile_count, 2);
  EXPECT_STREQ(rooftile_table[1].file, "roof2.pcx");
  EXPECT_TRUE(has(written(), "section: rooftiles\n\n\troof2.pcx\n\n\n"));
}

// ---- code, sound and music ----

TEST_F(Pages, SoundAddedToggledAndDeleted) {
  show(sounds_page);
  hotkey(KEY_A, {complete("boo"), text("boom")});
  ASSERT_EQ(sound_count, 2);
  EXPECT_STREQ(sound_table[1].name, "BOOM");
  // Sound files are stored in upper case, unlike pictures picked in a chooser.
  EXPECT_STREQ(sound_table[1].file, "BOOM.WAV");
  // The hotkey and the click must change the same flag: the key sets it to 1, the first click
  // clears it, and the second sets it again for the text.
  hotkey(KEY_I);
  EXPECT_EQ(sound_table[1].nodrift, 1);
  click(324, 180);  // the toggle itself
  EXPECT_EQ(sound_table[1].nodrift, 0);
  click(324, 180);
  std::string out = written();
  EXPECT_TRUE(has(out, "section: sounds\n\n\tBANG\t\t\tBANG.WAV\n\tBOOM\t\t\tBOOM.WAV  nodrift\n"));
  hotkey(KEY_F, {{ESC}});
  EXPECT_STREQ(sound_table[1].file, "BOOM.WAV");
  hotkey(KEY_D, {{ch('y')}});
  EXPECT_EQ(sound_table[1].name, nullptr);
  // The flag is cleared with the name, so a sound that later takes the slot does not inherit it.
  EXPECT_EQ(sound_table[1].nodrift, 0);
  EXPECT_EQ(selected_sound_entry, 0);
  hotkey(KEY_D, {{ch('y')}});  // entry 0 is special
  EXPECT_STREQ(sound_table[0].name, "BANG");
  EXPECT_FALSE(has(written(), "BOOM"));
}

TEST_F(Pages, SongsAndFunctionsPickedRenamedAndDeleted) {
  show(music_page);
  // Picking goes by name and only moves the selection; CALM is entry 1.
  hotkey(KEY_P, {text("calm")});
  EXPECT_EQ(selected_song_entry, 1);
  hotkey(KEY_N, {text("quiet")});
  EXPECT_TRUE(has(written(), "\tQUIET\t\t\tCALM.AUD\n"));
  hotkey(KEY_D, {{ch('y')}});
  EXPECT_EQ(song_table[1].name, nullptr);
  EXPECT_EQ(selected_song_entry, 0);
  // Entry 0 cannot be deleted, so the ENTER here closes an alert.
  hotkey(KEY_D, {{ENTER}});
  EXPECT_STREQ(song_table[0].name, "THEME");
  // A new song whose file chooser is cancelled keeps "NONE".
  hotkey(KEY_A, {{ESC}, text("tune")});
  EXPECT_STREQ(song_table[1].file, "NONE");
  EXPECT_EQ(song_table[1].loop, 0);

  show(code_page);
  hotkey(KEY_A, {complete("oth"), text("other")});
  EXPECT_TRUE(has(written(), "section: code\n\n\tALL_DEAD\t\tDEAD.VRM\n\tOTHER\t\t\tOTHER.VRM\n\n\n"));
  hotkey(KEY_F, {complete("dea")});
  // The new function was selected when it was added, so the file choice applies to entry 1 and not
  // to ALL_DEAD.
  EXPECT_STREQ(vrm_table[1].file, "DEAD.VRM");
  // Both slots are named and the limit equals the count, so there is neither a free slot nor room
  // for another.
  MAX_VRMS = 2;
  hotkey(KEY_A, {{ENTER}});  // "Cannot create a new VRM function."
  EXPECT_EQ(vrm_count, 2);
  std::string saved = save_and_reload();
  EXPECT_TRUE(has(saved, "\tOTHER\t\t\tDEAD.VRM\n"));
  // A song without a file must survive the save and the reload, with "NONE" standing in the file's
  // place.
  EXPECT_TRUE(has(saved, "\tTUNE\t\t\tNONE\n"));
  EXPECT_EQ(vrm_count, 2);
}

}  // namespace
