// The boot log, the output hook and the boxed fatal stops.
#include <gtest/gtest.h>

#include <string>

#include "orvalib/ilog.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

using testing::ExitedWithCode;

namespace {

// Checks where log text goes before and after the log is started, how old logs are kept, and what
// a fatal stop prints and records. The log and its hook are global state, so the fixture gives
// each test its own directory and puts both back afterwards. Fatal stops end the process and are
// therefore run in a child process, whose log file the test can read afterwards. The box tests
// need no log and do without the fixture.
class LogTest : public testing::Test {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path};
  char log_name[96] = "bootlog.txt";
  char prev_name[96] = "bootlog.prv";
  void TearDown() override {
    // A second start without a stop is fatal, so a log left running would break the next test.
    ilog_stop();
    ilog_hook = ilog_stdout;
  }
};

std::string boxed(void (*draw)()) {
  testing::internal::CaptureStdout();
  draw();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(LogTest, QuietBeforeStartWritesNothingAndHookGoesToStdout) {
  // Dropped silently, unlike ilog_text, which stops the program when no log was started.
  ilog_quiet("lost %d\n", 1);
  EXPECT_FALSE(dir.exists("bootlog.txt"));
  testing::internal::CaptureStdout();
  ilog_hook("early %s\n", "text");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "early text\n");
}

TEST_F(LogTest, TextBeforeStartIsFatal) {
  EXPECT_PANIC(ilog_text("x\n"), "ilog_text\\(\\) - Missing call to ilog_start");
}

TEST_F(LogTest, StartKeepsThePreviousLogAndDropsTheOlderOne) {
  dir.write("bootlog.txt", "last run\n");
  dir.write("bootlog.prv", "older run\n");
  ilog_start(log_name, prev_name);
  EXPECT_EQ(dir.read("bootlog.prv"), "last run\n");
  EXPECT_FALSE(dir.exists("bootlog.txt")) << "the log is created by its first line";
  testing::internal::CaptureStdout();
  ilog_hook("%s=%d\n", "a", 5);
  // Reaches the file but not standard output, whereas the hook's line goes to both.
  ilog_quiet("quiet %d%%\n", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a=5\n");
  EXPECT_EQ(dir.read("bootlog.txt"), "a=5\nquiet 7%\n");
}

TEST_F(LogTest, StartWithNoOldLogsWorksAndTwiceIsFatal) {
  ilog_start(log_name, prev_name);
  EXPECT_FALSE(dir.exists("bootlog.prv"));
  EXPECT_PANIC(ilog_start(log_name, prev_name), "Bootlog already started");
}

TEST_F(LogTest, PanicLogsItsTextLiterally) {
  ilog_start(log_name, prev_name);
  // The percent signs must come out unchanged: used as a format, %s and %n would read arguments
  // that were never passed.
  EXPECT_EXIT(Panic("100% %s %n broken", "detail %d"), ExitedWithCode(1), "");
  EXPECT_EQ(dir.read("bootlog.txt"), "PANIC:\n\n100% %s %n broken\ndetail %d\n");
}

TEST_F(LogTest, PanicWithoutDetailLogsAnEmptyLine) {
  ilog_start(log_name, prev_name);
  EXPECT_EXIT(Panic("stop", nullptr), ExitedWithCode(1), "");
  EXPECT_EQ(dir.read("bootlog.txt"), "PANIC:\n\nstop\n\n");
}

TEST_F(LogTest, FailingLogWritesAreFatalAndPanicInsidePanicStops) {
  // The log keeps the caller's name buffer, so the name is changed after the
  // start: a directory cannot be appended to; /dev/full takes a write but
  // fails it when the file is closed.
  dir.write("adir/keep", "");
  ilog_start(log_name, prev_name);
  for (const char *name : {"adir", "/dev/full"}) {
    snprintf(log_name, sizeof log_name, "%s", name);
    EXPECT_PANIC(ilog_quiet("x\n"), "Could not append to log file.*") << name;
    // Panic itself writes to the log, so a failing log leads to a second panic. That one must end
    // with a short line instead of starting over.
    EXPECT_PANIC(Panic("first", nullptr), "\\(!\\)\n.*first.*\nPanic Panic\n$") << name;
  }
}

TEST(PanicBox, BordersAndLinesAreCodePage437) {
  std::string out = boxed([] { ilog_draw_box("PANIC:", "message", "detail"); });
  std::string top = "\xDA\xC4PANIC:" + std::string(70, '\xC4') + "\xBF\n";
  // The carriage return goes back to the start of the finished row, so the text is written over
  // its blanks from the third column.
  std::string row = "\xB3" + std::string(77, ' ') + "\xB3\r\xB3 ";
  std::string bottom = "\xC0" + std::string(77, '\xC4') + "\xD9\n\n\n";
  EXPECT_EQ(out, top + row + "message\n" + row + "detail\n" + bottom);
  // Corner, line, six title characters, 70 lines and corner make 79 columns, plus the line feed.
  // The longer title below gets 66 lines to keep that width.
  EXPECT_EQ(top.size(), 80u);

  out = boxed([] { ilog_draw_box("SAFEPANIC:", "only", nullptr); });
  EXPECT_EQ(out.substr(0, 80), "\xDA\xC4SAFEPANIC:" + std::string(66, '\xC4') + "\xBF\n");
  // A null detail leaves its row out altogether, while the log gets an empty line for it.
  EXPECT_EQ(out.substr(80), row + "only\n" + bottom);
}

TEST(PanicBox, SafePanicPrintsTheBoxOnlyAndExitsOne) {
  EXPECT_PANIC(SafePanic("msg", "det"), "SAFEPANIC:.*msg.*det");
}
