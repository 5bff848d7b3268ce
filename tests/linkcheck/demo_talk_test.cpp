// The demo game's conversation file must pass the link checker.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/tempdir.h"

namespace {

TEST(DemoConversation, PassesTheLinkChecker) {
  std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "plom" /
      "owner.txt";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  TempDir capture;
  std::string out = capture.at("stdout");
  pid_t pid = fork();
  if (pid == 0) {
    close(0);
    if (!freopen(out.c_str(), "wb", stdout)) _exit(127);
    execl(WENDLE_PATH, WENDLE_PATH, file.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(capture.read("stdout"), "Checking " + file.string() + "\nNo errors\n");
}

}  // namespace
