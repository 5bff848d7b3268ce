// The speech file of a character chosen with the file selector, which runs
// in-process in a window of its own: a cancelled selector keeps the file.
#define ALLEGRO_NO_COMPATIBILITY
#include "editor/gui/filesel.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "editor/characters.h"
#include "editor/gui/igui.h"
#include "kernel/object.h"
#include "kernel/resource.h"
#include "tests/dialog/dialog_host.h"
#include "tests/editor/editor_world.h"
#include "tests/support/resource_files.h"

namespace {

using namespace dialog_host;

class SpeechFile : public DialogScreen {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path};

  void SetUp() override {
    DialogScreen::SetUp();
    if (!swapscreen) swapscreen = create_bitmap(640, 480);
    for (const char *name : {"hero.pcx", "wall.pcx"}) write_picture(dir.at(name), 16, 16);
    dir.write("main.pe", project_scripts());
    dir.write("dead.vrm", vrm_image(64, 64));
    dir.write("owner.txt", "[page=\"start\"]\n[endpage]\n");
    dir.write("resource.txt",
              "SECTION: sprites\nhero hero.pcx\nwall wall.pcx\n"
              "SECTION: sequences\nquickname hero_seq hero\n"
              "SECTION: characters\nname player\nname crate\nConversation owner.txt\n"
              "SECTION: code\nall_dead dead.vrm\nSECTION: scripts\nmain.pe\n");
    load_as_editor();
    install_script();
    gui_init(128);
    gui_running = 1;
    current_page = 0;
    current_character = 1;
  }
  void TearDown() override {
    gui_input = gui_input_devices;
    gui_clear();
    gui_shutdown();
    current_page = 0;
    current_character = 0;
    free_resources();
    DialogScreen::TearDown();
  }
};

TEST_F(SpeechFile, ACancelledSelectorKeepsTheFile) {
  FUNCS &f = *character_table[1].funcs;
  ASSERT_STREQ(f.talk_name, "owner.txt");
  actions_page2();
  pending_keys.push_back(press_key(KEY_ESC, 27));
  // A click on the Speech File field opens the selector.
  script_mouse(0, 232, 352, 1);
  script_mouse(100, 232, 352, 0);
  gui_poll();
  EXPECT_TRUE(pending_keys.empty() && keys.empty()) << "the selector did not take the ESC";
  EXPECT_STREQ(f.talk_name, "owner.txt");
  EXPECT_EQ(f.tcache, 1);
}

TEST_F(SpeechFile, ALongFileNameIsKeptWhole) {
  // The conversation file may be named by up to 127 letters.
  const char name[] = "conversation_of_the_smith_at_the_gate.txt";
  dir.write(name, "[page=\"start\"]\n[endpage]\n");
  FUNCS &f = *character_table[1].funcs;
  snprintf(f.talk_name, FUNCS_TALK_SIZE, "%s", name);
  actions_page2();
  pending_keys.push_back(press_key(KEY_ENTER, 13));  // the path field holds the name: OK
  script_mouse(0, 232, 352, 1);
  script_mouse(100, 232, 352, 0);
  gui_poll();
  EXPECT_TRUE(pending_keys.empty() && keys.empty()) << "the selector did not take the ENTER";
  EXPECT_STREQ(f.talk_name, name);
}

}  // namespace
