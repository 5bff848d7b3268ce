// The demo game's conversation file must pass the link checker.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

TEST(DemoConversation, PassesTheLinkChecker) {
  std::filesystem::path file = std::filesystem::path(KAV_SOURCE_DIR) / "plom" / "owner.txt";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  TempDir dir;
  ProgramRun r = run_program(WENDLE_PATH, dir.path, {file.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Checking " + file.string() + "\nNo errors\n");
}

}  // namespace
