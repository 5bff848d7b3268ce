// fork and secured with the runtime's scheduling: preemption marks after
// every statement let a launched instance and its fork take turns.
#include "tests/scryc/scryc_fixture.h"

namespace {

class SchedTest : public ScrycTest {
 protected:
  void SetUp() override {
    ScrycTest::SetUp();
    scc::optionPreempt = true;
  }
  void TearDown() override {
    scc::optionPreempt = false;
    ScrycTest::TearDown();
  }
  // The order in which parent (1) and fork (2) ran their loop bodies.
  std::string run(const char *parentLoop) {
    // each store with its n++ is one statement: marks fall between them
    std::string source = std::string(R"(
int n;
int order[12];
int main() {
  int child;
  fork (child) {
    int i;
    for (i = 0; i < 4; i++) order[n++] = 2;
  }
  int j;
  )") + parentLoop + R"(
  return child;
}
export main; export n; export order;)";
    Compiled c(source);
    EXPECT_TRUE(c.ok) << c.r.message;
    if (!c.instance) return "";
    EXPECT_EQ(scLaunch_Instance(c.instance, 1, scGet_Symbol(c.instance, "main")), 1) << scError_Message;
    for (int round = 0; round < 200 && scRun_Launched() > 0; round++) {
    }
    EXPECT_EQ(scError_Number, 0) << scError_Message;
    int n = *c.global("n");
    const int *order = c.global("order");
    std::string seen;
    for (int k = 0; k < n && k < 12; k++) seen += char('0' + order[k]);
    return seen;
  }
};

TEST_F(SchedTest, ForkAndParentTakeTurns) {
  std::string seen = run("for (j = 0; j < 4; j++) order[n++] = 1;");
  ASSERT_EQ(seen.size(), 8u) << seen;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '1'), 4);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '2'), 4);
  // interleaved: the fork ran before the parent's last step
  EXPECT_LT(seen.find('2'), seen.rfind('1')) << seen;
}

TEST_F(SchedTest, SecuredSectionIsNotInterrupted) {
  std::string seen = run("secured { for (j = 0; j < 4; j++) order[n++] = 1; }");
  ASSERT_EQ(seen.size(), 8u) << seen;
  EXPECT_NE(seen.find("1111"), std::string::npos) << seen;
}

TEST_F(SchedTest, MarksOnlyWithTheOption) {
  auto marks = [](const scc::Result &r) {
    int count = 0;
    for (size_t at = 0; at + 4 <= r.image.size(); at += 4) {
      uint32_t w;
      memcpy(&w, r.image.data() + at, 4);
      count += w == scvPREEMPT_MARK;
    }
    return count;
  };
  const char *src = "int g; int main() { g = 1; g = 2; ; return g; } export main;";
  Compiled on(src, false);
  scc::optionPreempt = false;
  Compiled off(src, false);
  // one mark after each statement that emitted code: the two assignments,
  // the return and the definition of main at top level
  EXPECT_EQ(marks(on.r), 4);
  EXPECT_EQ(marks(off.r), 0);
}

TEST_F(SchedTest, ReturnInsideSecuredEnablesInterruptsAgain) {
  Compiled c("int f() { secured { return 5; } } int main() { f(); secured { } return f(); } export main;");
  ASSERT_TRUE(c.ok) << c.r.message;
  EXPECT_EQ(c.call("main"), 5);
  EXPECT_EQ(c.instance->cpu->r[scregCLI], 0u);
}

}  // namespace
