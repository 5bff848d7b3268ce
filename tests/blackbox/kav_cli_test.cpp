// kav run black-box: each case in a fresh directory, standard input closed.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/rar_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/xvfb.h"

namespace {

using KavRun = ProgramRun;

// Every run names LPTDEBUG and SUPERPANIC in the last argument; a test that depends on one of them
// sets it itself through env, as NAME=value.
KavRun run_kav(const TempDir &dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
  return run_program(KAV_PATH, dir.path, args, env, {"LPTDEBUG", "SUPERPANIC"});
}

// Builds the expected bytes of a panic box, 79 columns wide. The top edge is two bytes, the title,
// filling dashes and a corner: for the 10 characters of "SAFEPANIC:" the filling is 79 - 3 - 10 =
// 66. A title may have at most 76 characters, because the subtraction is unsigned and would wrap.
std::string box(const std::string &title, const std::string &message, const char *detail = nullptr) {
  std::string b = "\xDA\xC4" + title;
  b.append(79 - 3 - title.size(), '\xC4');
  b += "\xBF\n";
  // A row is first written blank between its two sides; the carriage return then goes back and the
  // text overwrites the left part. That is why the text itself is not padded.
  auto line = [&](const std::string &text) {
    b += "\xB3" + std::string(77, ' ') + "\xB3\r\xB3 " + text + "\n";
  };
  line(message);
  // A null detail leaves the second row out altogether.
  if (detail) line(detail);
  // 1 + 77 + 1 columns match the top edge. The three newlines end the row and leave two blank
  // lines.
  b += "\xC0" + std::string(77, '\xC4') + "\xD9\n\n\n";
  return b;
}

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// Ends before the date, which changes with the build.
const char *const BANNER_START = "KAV Kernel version: 0.68\nBuild date: ";

// With position 0, rfind can match only at the very start of the output. The blank line is
// searched for from the library line onwards, so an earlier one does not count.
bool starts_with_banner(const std::string &out) {
  if (out.rfind(BANNER_START, 0) != 0) return false;
  size_t lib = out.find("OR-VA lib version: V1.01 (built ");
  return lib != std::string::npos && out.find("\n\n", lib) != std::string::npos;
}

}  // namespace

TEST(KavCli, HelpPrintsBannerThenHelpAndExitsOne) {
  for (const char *opt : {"-?", "-h", "--help", "/?", "-L"}) {
    TempDir dir;
    std::vector<std::string> args = {opt};
    if (std::string(opt) == "-L") args.push_back("-?");  // help wins over the licence
    KavRun r = run_kav(dir, args);
    EXPECT_EQ(r.status, 1) << opt;
    EXPECT_TRUE(starts_with_banner(r.out)) << opt;
    EXPECT_TRUE(contains(r.out, "\n\n\n-list [listfile]    Execute a list of commands\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "-?                  This screen\n")) << opt;
    EXPECT_FALSE(contains(r.out, "-reset_stats")) << "editor-only lines in the engine's help";
    // Help ends the run before a log is started.
    EXPECT_FALSE(dir.exists("bootlog.txt"));
  }
}

TEST(KavCli, LicenceExitsZeroAndNamesNoPerson) {
  TempDir dir;
  KavRun r = run_kav(dir, {"-l"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(starts_with_banner(r.out));
  EXPECT_TRUE(contains(r.out, "the KAV project authors"));
  EXPECT_FALSE(contains(r.out, "-list [listfile]"));
}

TEST(KavCli, ListOptionIsNotTheLicenceOption) {
  TempDir dir;
  // "-list" begins with "-l", so an option matched by its prefix alone would print the licence
  // here.
  KavRun r = run_kav(dir, {"-list", "nosuch.ini"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, box("SAFEPANIC:", "Could not open listfile:", "nosuch.ini")));
  EXPECT_FALSE(contains(r.out, "authors"));
}

TEST(KavCli, EmptyDirectoryStopsForMissingGameIni) {
  TempDir dir;
  KavRun r = run_kav(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(starts_with_banner(r.out));
  std::string expected = box("SAFEPANIC:", "Could not open listfile:", "game.ini");
  // Without this the subtraction below would wrap when the output is shorter than the box.
  ASSERT_GE(r.out.size(), expected.size());
  // Comparing the tail rather than searching shows that nothing is printed after the box.
  EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
  EXPECT_FALSE(dir.exists("bootlog.txt"));
}

TEST(KavCli, NoMapFileStopsAfterTheLogStarts) {
  TempDir dir;
  dir.write("game.ini", "# a project without a map\n-nosound\n");
  dir.write("bootlog.txt", "the previous run\n");
  dir.write("bootlog.prv", "an older run\n");
  KavRun r = run_kav(dir, {});
  EXPECT_EQ(r.status, 1);
  // The old log has moved to bootlog.prv and replaced the one that was there, so exactly one
  // earlier run is kept.
  EXPECT_EQ(dir.read("bootlog.prv"), "the previous run\n");
  std::string log = dir.read("bootlog.txt");
  EXPECT_TRUE(starts_with_banner(log)) << log;
  EXPECT_TRUE(contains(log, "Checking datafiles:\n  No datafiles, loading straight from disk\n")) << log;
  EXPECT_TRUE(contains(r.out, "Checking datafiles:\n  No datafiles, loading straight from disk\n"));
  EXPECT_TRUE(contains(r.out, box("SAFEPANIC:", "No map file was specified.",
                                  "There should be a -mapfile parameter in one of the INI files.")));
  EXPECT_FALSE(contains(log, "SAFEPANIC")) << "SafePanic writes nothing to the log";
}

TEST(KavCli, MissingResourceFileIsFatalOnceTheDevicesRun) {
  struct Case {
    const char *extra_file;
    const char *detail;
  } cases[] = {
      {nullptr, "File resource.txt is missing!"},
      {"plom/main.txt", "Please rename your main.txt file to resource.txt"},
  };
  // Checked once before the loop, so that a missing display is reported as such and not as a wrong
  // panic text.
  ASSERT_EQ(VirtualDisplay::ensure(), "");
  for (const Case &c : cases) {
    TempDir dir;
    // The devices start before the resource file is looked for: this needs
    // a display and a configured mode.
    dir.write("game.ini", "-mapfile fromini\n-VideoMode 16 -nosound\n");
    // The old-style file changes only the detail line of the panic, not its outcome.
    if (c.extra_file) dir.write(c.extra_file, "old style\n");
    KavRun r = run_kav(dir, {"-mapfile", "town"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Mount Datafiles:\n"));
    EXPECT_TRUE(contains(r.out, "(!)\n" + box("PANIC:", "Resource file not found..", c.detail))) << r.out;
    std::string log = dir.read("bootlog.txt");
    // The log gets the panic as plain lines, while the console gets the box.
    EXPECT_TRUE(contains(log, std::string("PANIC:\n\nResource file not found..\n") + c.detail + "\n"));
  }
}

TEST(KavCli, DatafileWarningsComeLastNamedFirstAndDoNotWaitWithoutInput) {
  TempDir dir;
  dir.write("game.ini", "\n");
  rar_write(dir.at("good.rar"), {{"a.txt", "hello"}});
  // The third value marks the member as packed, which is what the STORE warning is about.
  rar_write(dir.at("packed.rar"), {{"b.txt", "hello", true}});
  dir.write("notrar.rar", "PK\x03\x04 this is a zip");
  KavRun r = run_kav(dir, {"-file", "good.rar", "packed.rar", "notrar.rar", "missing.rar"});
  EXPECT_EQ(r.status, 1);
  // The report runs against the order of the arguments: missing.rar was named last and comes
  // first. The whole block is one string, so the order and the lack of lines in between are both
  // checked.
  const char *expected =
      "Checking datafiles:\n"
      "  missing.rar - Warning: could not find datafile\n"
      "  notrar.rar - Warning: Not a proper RAR file\n"
      "  packed.rar - Warning: RAR file must be uncompressed (use STORE method)\n"
      "  good.rar - Ok\n"
      "Press a key to continue..\n";
  EXPECT_TRUE(contains(r.out, expected)) << r.out;
  EXPECT_TRUE(contains(r.out, "Add good.rar\nAdd packed.rar\n"));
  // Reaching this later error shows that the run went on past the key prompt.
  EXPECT_TRUE(contains(r.out, "No map file was specified."));
}

TEST(KavCli, TooManyDatafiles) {
  TempDir dir;
  dir.write("game.ini", "\n");
  std::vector<std::string> args = {"-file"};
  // Names d0 to d32 make 33, one over the limit; d31 is the 32nd and must still be added.
  for (int i = 0; i < 33; i++) args.push_back("d" + std::to_string(i) + ".rar");
  KavRun r = run_kav(dir, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "\n\nToo many datafiles! (maximum 32)\n"));
  EXPECT_TRUE(contains(r.out, "Add d31.rar\n"));
}

TEST(KavCli, ConsoleWidthOutOfRangeIsAPanic) {
  // The two values lie just outside the accepted range of 2 to 80.
  for (const char *width : {"81", "1"}) {
    TempDir dir;
    dir.write("game.ini", "\n");
    KavRun r = run_kav(dir, {"-console_w", width});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "(!)\n" + box("PANIC:", "Usage: -console_w <width>",
                                             "Width must be in characters, 2 to 80.  It is NOT in pixels.")))
        << width;
  }
}

TEST(KavCli, PrinterCopyEqualsTheBootLog) {
  TempDir dir;
  dir.write("game.ini", "-nosound\n");
  KavRun r = run_kav(dir, {}, {"LPTDEBUG=1"});
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(dir.exists("prn.txt"));
  // Two empty files would also compare equal, so the log must have content first.
  EXPECT_FALSE(dir.read("bootlog.txt").empty());
  EXPECT_EQ(dir.read("prn.txt"), dir.read("bootlog.txt"));
}

TEST(KavCli, WithoutADisplayTheKeyboardFailsAndKavEnds) {
  TempDir dir;
  dir.write("game.ini", "-mapfile town\n-VideoMode 16 -nosound\n");
  KavRun r = run_kav(dir, {}, {"DISPLAY="});
  // Signal 0 with status 1 means the program ended by its own exit, not by a crash.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Starting up:\n  Keyboard: FAILED\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "DISPLAY")) << r.out;
  EXPECT_TRUE(contains(dir.read("bootlog.txt"), "  Keyboard: FAILED\n"));
}

TEST(KavCli, SuperPanicRaisesTheTrapAfterTheBox) {
  ASSERT_EQ(VirtualDisplay::ensure(), "");
  TempDir dir;
  dir.write("game.ini", "-mapfile town\n-VideoMode 16 -nosound\n");
  KavRun r = run_kav(dir, {}, {"SUPERPANIC=1"});
  EXPECT_EQ(r.signal, SIGTRAP);
  size_t boxed = r.out.find("Resource file not found..");
  ASSERT_NE(boxed, std::string::npos);
  // Searching from the box onwards proves the order: the message must follow the panic text.
  EXPECT_NE(r.out.find("Causing an exception...\n", boxed), std::string::npos);
}

TEST(KavCli, ListFilesThatNameThemselvesStop) {
  TempDir dir;
  // game.ini leads to self.ini, which then names itself; the panic must name the file that closes
  // the loop.
  dir.write("game.ini", "-game self.ini\n");
  dir.write("self.ini", "-game self.ini\n");
  KavRun r = run_kav(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, box("SAFEPANIC:", "Option list files name each other without end:", "self.ini")));
}
