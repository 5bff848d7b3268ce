// The file selector run in-process in the dialog look, with typed keys:
// a file typed into the path field, a folder entered with ENTER, a cancel,
// the filter's extension.
#define ALLEGRO_NO_COMPATIBILITY
#include "editor/gui/filesel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialog/dialog_host.h"
#include "tests/support/tempdir.h"

namespace {

using namespace dialog_host;

class FileSelector : public DialogScreen {
 protected:
  TempDir dir;

  void type(const std::string &text) {
    for (char c : text) pending_keys.push_back(press_key(0, c));
  }
  void enter() { pending_keys.push_back(press_key(KEY_ENTER, '\r')); }
};

TEST_F(FileSelector, ATypedFileNameIsChosen) {
  dir.write("sounds/bang.wav", "x");
  char path[FILESEL_PATH_SIZE];
  snprintf(path, sizeof path, "%s/", dir.path.c_str());
  type("sounds");
  enter();  // a folder: entered, the path gets its separator
  type("bang.wav");
  enter();
  ASSERT_NE(file_select("Pick a sound", path, nullptr), 0);
  EXPECT_EQ(std::string(path), dir.path + "/sounds/bang.wav");
}

TEST_F(FileSelector, EscCancels) {
  dir.write("a.txt", "x");
  char path[FILESEL_PATH_SIZE];
  snprintf(path, sizeof path, "%s/a.txt", dir.path.c_str());
  pending_keys.push_back(press_key(KEY_ESC, 27));
  EXPECT_EQ(file_select("Pick", path, nullptr), 0);
}

TEST_F(FileSelector, ASingleExtensionIsAddedToANameWithout) {
  char path[FILESEL_PATH_SIZE];
  snprintf(path, sizeof path, "%s/", dir.path.c_str());
  type("speech");
  enter();
  ASSERT_NE(file_select("Pick", path, "txt"), 0);
  EXPECT_EQ(std::string(path), dir.path + "/speech.txt");
}

}  // namespace
