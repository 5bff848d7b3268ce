// plat_find_file: regular files by name, case-blind component by component
// when the name does not exist as written.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/tempdir.h"

namespace {

class FindFileTest : public testing::Test {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path};
  void SetUp() override {
    // A project copied from a case-blind disk keeps the capitals it had.
    dir.write("plom/Sprites/Hero.CEL", "hero");
    dir.write("plom/resource.txt", "res");
    dir.write("Both.txt", "capital");
    dir.write("both.txt", "lower");
    dir.write("Empty/keep", "");
  }
};

}  // namespace

TEST_F(FindFileTest, Lookups) {
  struct Case {
    const char *name;
    const char *found;  // null: not found
  } cases[] = {
      {"plom/resource.txt", "plom/resource.txt"},         // exact
      {"plom/Sprites/Hero.CEL", "plom/Sprites/Hero.CEL"}, // exact, capitals
      {"plom/sprites/hero.cel", "plom/Sprites/Hero.CEL"}, // case-blind by component
      {"PLOM/SPRITES/HERO.CEL", "plom/Sprites/Hero.CEL"},
      {"./plom/sprites/hero.cel", "./plom/Sprites/Hero.CEL"},
      {"plom//Resource.TXT", "plom/resource.txt"},
      {"both.txt", "both.txt"},                           // an exact match wins
      {"Both.txt", "Both.txt"},
      {"plom", nullptr},                                  // directories are not files
      {"plom/sprites", nullptr},
      {"empty", nullptr},
      {"plom/sprites/missing.cel", nullptr},              // missing gives 0
      {"nodir/hero.cel", nullptr},
      {"plom/resource.txt/x", nullptr},                   // a file is no directory
      {"", nullptr},
  };
  for (const Case &c : cases) {
    char out[256] = "untouched";
    int r = plat_find_file(c.name, out, sizeof out);
    if (c.found) {
      EXPECT_EQ(r, 1) << c.name;
      EXPECT_STREQ(out, c.found) << c.name;
    } else {
      EXPECT_EQ(r, 0) << c.name;
      EXPECT_STREQ(out, "untouched") << c.name;
    }
  }
}

TEST_F(FindFileTest, AbsolutePaths) {
  std::string wanted = dir.path + "/plom/Sprites/Hero.CEL";
  std::string asked = dir.path + "/PLOM/sprites/hero.cel";
  char out[1024];
  ASSERT_EQ(plat_find_file(asked.c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), wanted);
}

TEST_F(FindFileTest, ResultMustFitTheBuffer) {
  char out[8];
  EXPECT_EQ(plat_find_file("plom/resource.txt", out, sizeof out), 0);
  char exact[18];  // "plom/resource.txt" and its string end
  EXPECT_EQ(plat_find_file("plom/resource.txt", exact, sizeof exact), 1);
  EXPECT_EQ(plat_find_file(nullptr, exact, sizeof exact), 0);
  EXPECT_EQ(plat_find_file("plom/resource.txt", exact, 0), 0);
}
