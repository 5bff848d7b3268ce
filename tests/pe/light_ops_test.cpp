// The lighting statements in the test host; the projector behind the hook
// is a fake that records the levels it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/pe_vm/pe_ops.h"
#include "tests/pe/pe_host.h"

namespace {

// Each test compiles a one-function script, runs it and looks at the levels that reached the hook.
// The tests share one global list: SetUp empties it and installs the fake, and TearDown takes the
// fake out again. A script's level comes back only through that list, so a clamped value shows
// there and nowhere else.
std::vector<int> levels;
void fake_set_darkness(int level) { levels.push_back(level); }

class LightOps : public testing::Test {
 protected:
  PeHost host;
  void SetUp() override {
    levels.clear();
    hook_pe_set_darkness = fake_set_darkness;
  }
  void TearDown() override { hook_pe_set_darkness = nullptr; }

  void run(const std::string &body) {
    host.compile("integer n\nfunction f\n" + body + "\nend\n");
    CallVMbyNumber(host.number("f"));
  }
};

TEST_F(LightOps, SetDarknessHoldsTheLevelToAByte) {
  struct Case {
    const char *body;
    int level;
  } cases[] = {
      {"let n = 100\nset_darkness n", 100},
      {"let n = 0\nset_darkness n", 0},
      {"let n = 255\nset_darkness n", 255},
      {"let n = 256\nset_darkness n", 255},
      {"let n = 300\nset_darkness n", 255},
      {"let n = -5\nset_darkness n", 0},
      {"let n = -2147483647\nset_darkness n", 0},
      {"let player.light = 64\nset_darkness player.light", 64},
  };
  for (const auto &c : cases) {
    // SetUp runs once for the whole table, so the list is emptied per case; the comparison then
    // also proves that the hook ran exactly once.
    levels.clear();
    run(c.body);
    EXPECT_EQ(levels, std::vector<int>{c.level}) << c.body;
  }
}

TEST_F(LightOps, WithoutTheProjectorTheStatementDoesNothing) {
  hook_pe_set_darkness = nullptr;
  run("let n = 40\nset_darkness n\nlet n = 7");
  EXPECT_TRUE(levels.empty());
  EXPECT_EQ(host.log().find("BUG"), std::string::npos) << host.log();
}

}  // namespace
