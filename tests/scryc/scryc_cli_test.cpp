// The scryc command, black-box in a fresh directory.
#include <gtest/gtest.h>

#include "scry/scry.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

// The tests pass bare file names, so the command has to run with the temporary directory as its
// working directory to find them.
ProgramRun scryc(const TempDir &dir, const std::vector<std::string> &args) {
  return run_program(SCRYC_PATH, dir.path, args);
}

TEST(ScrycCliTest, CompilesToAnImageTheRuntimeAccepts) {
  TempDir dir;
  dir.write("lib.h", "int twice(int x) { return 2 * x; }\n");
  dir.write("main.scr", "#include \"lib.h\"\nint main() { return twice(21); }\nexport main;\n");
  ProgramRun r = scryc(dir, {"main.scr", "-o", "main.vrm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(dir.exists("main.vrm"));
  EXPECT_FALSE(dir.exists("main.vrm.tmp"));
  std::string image = dir.read("main.vrm");
  ASSERT_GE(image.size(), 72u);
  EXPECT_EQ(image.substr(0, 8), "ScryVCPU");
  // The command ran in a process of its own, so the runtime must be initialised in this one before
  // it can check the image.
  scInit_Library();
  EXPECT_EQ(scValidate_Image(reinterpret_cast<const unsigned char *>(image.data()), image.size()), 1) << scError_Message;

  ProgramRun run = scryc(dir, {"--run", "main", "main.scr"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "42\n");
}

TEST(ScrycCliTest, Failures) {
  struct Case {
    const char *source;  // null: no source file at all
    std::vector<std::string> args;
    const char *err;
  };
  // Messages are compared whole, including the echoed source line. The second row's #title puts
  // Orc where the first row's message has the default name, script.
  const Case cases[] = {
      {"int main() {\n  return y;\n}\n", {"bad.scr", "-o", "bad.vrm"}, "script(  2) Error :`y' undeclared\n  return y;\n"},
      {"#title \"Orc\"\nint f() { return 1 }\n", {"bad.scr", "-o", "bad.vrm"}, "Orc(  2) Error :Parse error at }\nint f() { return 1 }\n"},
      {nullptr, {"missing.scr", "-o", "bad.vrm"}, "scryc: cannot read missing.scr\n"},
      {"int hidden() { return 1; }\n", {"--run", "hidden", "bad.scr"}, "scryc: `hidden' is not exported by bad.scr\n"},
      {nullptr, {}, "usage: scryc SOURCE -o IMAGE\n       scryc --run FUNCTION SOURCE\n"},
      {nullptr, {"a.scr"}, "usage: scryc SOURCE -o IMAGE\n       scryc --run FUNCTION SOURCE\n"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    // With a null source the directory stays empty, which is what makes missing.scr unreadable in
    // its row.
    if (c.source) dir.write("bad.scr", c.source);
    ProgramRun r = scryc(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    // Checked for each row, also those that name no output: a failure may leave neither an image
    // nor its temporary file.
    EXPECT_FALSE(dir.exists("bad.vrm"));
    EXPECT_FALSE(dir.exists("bad.vrm.tmp"));
  }
}

TEST(ScrycCliTest, AFailedCompileKeepsTheOldImage) {
  TempDir dir;
  dir.write("s.scr", "int main() { return 1; } export main;");
  ASSERT_EQ(scryc(dir, {"s.scr", "-o", "s.vrm"}).status, 0);
  std::string before = dir.read("s.vrm");
  dir.write("s.scr", "int main() { return ; } export main;");
  EXPECT_EQ(scryc(dir, {"s.scr", "-o", "s.vrm"}).status, 1);
  // The second compile fails at the empty return in an int function, and the first image must
  // survive it byte for byte.
  EXPECT_EQ(dir.read("s.vrm"), before);
}

}  // namespace
