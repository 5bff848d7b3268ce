// The demo's Scry scripts: the images the build compiled into plom/ run on
// the runtime, with the engine's print stood in for by the test.
#include "tests/scryc/scryc_fixture.h"
#include "tests/support/capture_text.h"

namespace {

std::string printed;

// welcome leaves its result in a named flag.
extern "C" int flag_stub(const char *, int value) { return value; }

class DemoScriptTest : public ScrycTest {
 protected:
  void SetUp() override {
    ScrycTest::SetUp();
    scvcpuCheck_Addresses = 0;  // the stub reads the script's strings
    scRegister_External("print", reinterpret_cast<void *>(capture_text<&printed>));
    scRegister_External("set_user_flag", reinterpret_cast<void *>(flag_stub));
    printed.clear();
  }
};

std::string readImage(const std::string &name) {
  std::string path = std::string(DEMO_DIR) + "/" + name;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

struct DemoCase {
  const char *image;
  const char *title;
  int first, second;  // results of two calls of vrm_entrypoint
  const char *output;
};

TEST_F(DemoScriptTest, CompiledImagesRunOnTheRuntime) {
  const DemoCase cases[] = {
      {"all_dead.vrm", "all_dead", 1, 2,
       "The party has fallen. The story of plom ends here.\nThe party has fallen. The story of plom ends here.\n"},
      {"welcome.vrm", "welcome", 55, 55, "Welcome to plom. Scry counts fib(10) = 55.\nWelcome to plom. Scry counts fib(10) = 55.\n"},
  };
  for (const auto &c : cases) {
    printed.clear();
    std::string bytes = readImage(c.image);
    ASSERT_GE(bytes.size(), 72u) << c.image;
    std::vector<unsigned char> image(bytes.begin(), bytes.end());
    EXPECT_EQ(bytes.substr(0, 8), "ScryVCPU");
    EXPECT_EQ(scGet_Script_Size(image.data()), (int)image.size());
    ASSERT_EQ(scValidate_Image(image.data(), image.size()), 1) << scError_Message;
    EXPECT_STREQ(scGet_Title(image.data()), c.title);
    EXPECT_STREQ(scGet_Author(image.data()), "plom");
    scInstance *in = scCreate_Instance(image.data(), "");
    ASSERT_NE(in, nullptr) << scError_Message;
    int entry = scGet_Symbol(in, "vrm_entrypoint");
    ASSERT_NE(entry, -1);
    // the engine passes two zero words
    EXPECT_EQ(scCall_Instance(in, entry, 0, 0), c.first);
    EXPECT_EQ(scCall_Instance(in, entry, 0, 0), c.second);
    EXPECT_EQ(scError_Number, 0) << scError_Message;
    EXPECT_EQ(printed, c.output);
    scFree_Instance(in);
  }
}

TEST_F(DemoScriptTest, SourcesCompileToTheBuiltImages) {
  for (const char *name : {"all_dead", "welcome"}) {
    scc::Result r;
    ASSERT_TRUE(scc::compileFile(std::string(DEMO_DIR) + "/scripts/" + name + ".scr", r)) << r.message;
    std::string built = readImage(std::string(name) + ".vrm");
    EXPECT_EQ(std::string(r.image.begin(), r.image.end()), built) << name;
  }
}

}  // namespace
