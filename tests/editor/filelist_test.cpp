// The project file lister and the file selector's directory listing on
// small trees: names, order, hidden files, links that loop, long paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define ALLEGRO_NO_COMPATIBILITY
#include "editor/filelist.h"
#include "editor/gui/filesel.h"
#include "kernel/datafile.h"
#include "orvalib/mem.h"
#include "tests/support/tempdir.h"

namespace {

// Copies each name into a std::string, so that EXPECT_EQ compares contents rather than pointers.
// It goes by count; the null after the last name has a check of its own.
std::vector<std::string> names_of(const FILE_LIST &list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; i++) out.push_back(list.names[i]);
  return out;
}

// The lister reads its root from the global resdir. The fixture points that at proj inside the
// temporary folder and puts the old bytes back, so no other test sees the change.
class Lister : public testing::Test {
 protected:
  TempDir dir;
  FILE_LIST list{};
  char saved_resdir[sizeof resdir];

  void SetUp() override {
    memcpy(saved_resdir, resdir, sizeof resdir);
    snprintf(resdir, sizeof resdir, "%s", dir.at("proj").c_str());
  }
  void TearDown() override {
    // The first test has already freed its list by now, so this also runs on a list with count 0
    // and null names.
    free_file_list(&list);
    memcpy(resdir, saved_resdir, sizeof resdir);
  }
};

const char *const images[] = {"*.cel", "*.pcx", nullptr};

TEST_F(Lister, NamesAreUpperCaseRelativeAndSortedWithoutRegardToCase) {
  dir.write("proj/pics/b.pcx", "x");
  dir.write("proj/pics/A.cel", "x");
  dir.write("proj/pics/deeper/c.PCX", "x");
  dir.write("proj/top.cel", "x");
  dir.write("proj/notes.txt", "x");
  dir.write("proj/.hidden.pcx", "x");
  dir.write("proj/.secret/inside.pcx", "x");  // a hidden folder is still walked
  ASSERT_EQ(list_project_files(&list, images), 1);
  // Whole paths are compared, so DEEPER/C.PCX follows B.PCX. The .hidden.pcx file matches a
  // pattern and is still left out.
  EXPECT_EQ(names_of(list), (std::vector<std::string>{".SECRET/INSIDE.PCX", "PICS/A.CEL", "PICS/B.PCX",
                                                      "PICS/DEEPER/C.PCX", "TOP.CEL"}));
  EXPECT_EQ(list.names[list.count], nullptr);
  free_file_list(&list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.names, nullptr);
}

TEST_F(Lister, NoMatchGivesAnEmptyList) {
  dir.write("proj/a.txt", "x");
  const char *const sounds[] = {"*.wav", nullptr};
  EXPECT_EQ(list_project_files(&list, sounds), 0);
  EXPECT_EQ(list.count, 0);
}

TEST_F(Lister, FolderLinksThatLoopAreWalkedOnce) {
  dir.write("proj/a/one.cel", "x");
  // The relative target is resolved from proj/a, so "up" leads back to proj. Following it blindly
  // would give A/UP/A/ONE.CEL and so on without end.
  std::filesystem::create_directory_symlink("..", dir.at("proj/a/up"));
  std::filesystem::create_directory_symlink(dir.at("proj/a"), dir.at("proj/again"));
  ASSERT_EQ(list_project_files(&list, images), 1);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"A/ONE.CEL"}));
}

TEST_F(Lister, LongPathsAreKeptWhole) {
  std::string deep;
  // Ten parts of 26 characters and two of 27 make 314; with the file name the path has 325.
  for (int i = 0; i < 12; i++) deep += "folder_with_a_long_name_" + std::to_string(i) + "/";
  dir.write("proj/" + deep + "picture.pcx", "x");
  ASSERT_EQ(list_project_files(&list, images), 1);
  ASSERT_EQ(list.count, 1);
  std::string expected = deep + "PICTURE.PCX";
  // toupper is only defined for unsigned char values and EOF, hence the inner cast.
  for (char &c : expected) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(list.names[0], expected);
  EXPECT_GT(strlen(list.names[0]), 300u);
}

TEST(PatternMatches, StarsQuestionMarksAndCase) {
  EXPECT_TRUE(pattern_matches("*.cel", "HERO.CEL"));
  // A star may stand for nothing at all, but the pattern must cover the whole name, so "hero.cels"
  // fails below.
  EXPECT_TRUE(pattern_matches("*.cel", ".cel"));
  EXPECT_FALSE(pattern_matches("*.cel", "hero.cels"));
  EXPECT_TRUE(pattern_matches("h?ro.*", "hero.pcx"));
  EXPECT_FALSE(pattern_matches("*.pcx", "hero.cel"));
}

TEST(SelectorEntries, FoldersFirstThenFilesInNaturalOrder) {
  TempDir dir;
  for (const char *name : {"map10.map", "map9.map", "Map2.map", ".hidden", "zeta.txt"}) dir.write(name, "x");
  std::filesystem::create_directory(dir.at("sounds"));
  std::filesystem::create_directory(dir.at(".cache"));
  std::vector<std::string> entries;
  ASSERT_EQ(read_selector_entries(dir.path.c_str(), nullptr, entries), 1);
  // Runs of digits compare as numbers: 9 comes before 10, where a plain comparison would put map10
  // first.
  EXPECT_EQ(entries, (std::vector<std::string>{"../", ".cache/", "sounds/", "Map2.map", "map9.map", "map10.map",
                                               "zeta.txt"}));
  // The extension is given without its dot and filters files only; folders stay. The vector still
  // holds the first listing, which the call must replace.
  ASSERT_EQ(read_selector_entries(dir.path.c_str(), "map", entries), 1);
  EXPECT_EQ(entries, (std::vector<std::string>{"../", ".cache/", "sounds/", "Map2.map", "map9.map", "map10.map"}));
  EXPECT_EQ(read_selector_entries(dir.at("missing").c_str(), nullptr, entries), 0);
}

}  // namespace
