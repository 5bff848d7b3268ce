// Text files: a whole file in memory, split into lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/datafile.h"
#include "kernel/textfile.h"
#include "orvalib/ifile.h"
#include "orvalib/mem.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

namespace {

class TextFileTest : public testing::Test {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path};
  TEXTFILE tf;
  std::vector<IFILE_ENTRY> saved_members;
  char saved_resdir[sizeof resdir];

  // Every test starts with no attached members and the default project
  // directory, and gives back what it found.
  void SetUp() override {
    saved_members.assign(ifile_table, ifile_table + ifile_count);
    ifile_count = 0;
    memcpy(saved_resdir, resdir, sizeof resdir);
    strcpy(resdir, "plom");
    TF_init(&tf);
  }
  void TearDown() override {
    TF_free(&tf);
    std::copy(saved_members.begin(), saved_members.end(), ifile_table);
    ifile_count = static_cast<int>(saved_members.size());
    memcpy(resdir, saved_resdir, sizeof resdir);
  }

  // Loads bytes written to a file of the temporary directory.
  void load(const std::string &bytes, const char *name = "text.txt") {
    dir.write(name, bytes);
    TF_load(&tf, name);
  }
};

}  // namespace

TEST(TextFileInit, SetsEveryFieldToZeroAndIgnoresNull) {
  TEXTFILE tf;
  memset(&tf, 0xAB, sizeof tf);
  EXPECT_EQ(TF_init(&tf), &tf);
  EXPECT_EQ(tf.length, 0);
  EXPECT_EQ(tf.text, nullptr);
  EXPECT_EQ(tf.lines, 0);
  EXPECT_EQ(tf.line, nullptr);
  EXPECT_EQ(TF_init(nullptr), nullptr);
}

TEST_F(TextFileTest, ThreeLinesEndingWithALineFeedGiveALastEmptyLine) {
  load("one\ntwo\nthree\n");
  EXPECT_EQ(tf.length, 14);
  ASSERT_EQ(tf.lines, 4);
  EXPECT_EQ(tf.line[0], tf.text);
  EXPECT_STREQ(tf.line[0], "one");
  EXPECT_STREQ(tf.line[1], "two");
  EXPECT_STREQ(tf.line[2], "three");
  EXPECT_STREQ(tf.line[3], "");
  EXPECT_EQ(tf.line[3], tf.text + 14);  // the string end after the bytes
  EXPECT_EQ(tf.line[4], nullptr);       // M_get's spare, zeroed entry
  // every line feed became a string end, in place
  EXPECT_EQ(tf.line[1], tf.text + 4);
  EXPECT_EQ(tf.line[2], tf.text + 8);
  EXPECT_EQ(memcmp(tf.text, "one\0two\0three\0", 15), 0);
}

TEST_F(TextFileTest, NoFinalLineFeedGivesTheWholeTextAsItsLastLine) {
  load("one line only");
  EXPECT_EQ(tf.length, 13);
  ASSERT_EQ(tf.lines, 1);
  EXPECT_STREQ(tf.line[0], "one line only");
  EXPECT_EQ(tf.text[13], '\0');

  TF_free(&tf);
  load("first\nsecond");
  ASSERT_EQ(tf.lines, 2);
  EXPECT_STREQ(tf.line[0], "first");
  EXPECT_STREQ(tf.line[1], "second");
}

TEST_F(TextFileTest, CarriageReturnsStayInTheLines) {
  load("one\r\ntwo\r\nlast");
  EXPECT_EQ(tf.length, 14);
  ASSERT_EQ(tf.lines, 3);
  EXPECT_STREQ(tf.line[0], "one\r");
  EXPECT_STREQ(tf.line[1], "two\r");
  EXPECT_STREQ(tf.line[2], "last");

  TF_free(&tf);
  load("a\r\n\r\n");
  ASSERT_EQ(tf.lines, 3);
  EXPECT_STREQ(tf.line[0], "a\r");
  EXPECT_STREQ(tf.line[1], "\r");
  EXPECT_STREQ(tf.line[2], "");
}

TEST_F(TextFileTest, EmptyFileGivesLengthZeroAndOneEmptyLine) {
  load("");
  EXPECT_EQ(tf.length, 0);
  ASSERT_EQ(tf.lines, 1);
  ASSERT_NE(tf.text, nullptr);
  EXPECT_EQ(tf.line[0], tf.text);
  EXPECT_STREQ(tf.line[0], "");

  // TF_free frees the line table only: the length is 0, so the one-byte text
  // block stays allocated and its pointer is left in the record.
  char *text = tf.text;
  TF_free(&tf);
  EXPECT_EQ(tf.length, 0);
  EXPECT_EQ(tf.lines, 0);
  EXPECT_EQ(tf.text, text);
  M_free(text);  // given back here, so that the leak checker stays quiet
}

TEST_F(TextFileTest, OnlyLineFeedsGiveEmptyLines) {
  load("\n\n\n");
  EXPECT_EQ(tf.length, 3);
  ASSERT_EQ(tf.lines, 4);
  for (int i = 0; i < 4; i++) EXPECT_STREQ(tf.line[i], "") << i;
}

TEST_F(TextFileTest, AByteZeroInsideTheFileDoesNotHideLaterLines) {
  load(std::string("a\0b\nc", 5));
  EXPECT_EQ(tf.length, 5);
  ASSERT_EQ(tf.lines, 2);
  EXPECT_STREQ(tf.line[0], "a");
  EXPECT_STREQ(tf.line[1], "c");
}

TEST_F(TextFileTest, FreeSetsTheCountsToZeroAndASecondFreeDoesNothing) {
  load("x\ny\n");
  char *text = tf.text;
  char **line = tf.line;
  TF_free(&tf);
  EXPECT_EQ(tf.length, 0);
  EXPECT_EQ(tf.lines, 0);
  EXPECT_EQ(tf.text, text);  // left as they are
  EXPECT_EQ(tf.line, line);
  TF_free(&tf);  // no double free
  TF_free(nullptr);

  TEXTFILE never_loaded;
  TF_init(&never_loaded);
  TF_free(&never_loaded);
  EXPECT_EQ(never_loaded.length, 0);
}

TEST_F(TextFileTest, ALargeFileKeepsEveryLine) {
  std::string bytes;
  for (int i = 0; i < 50000; i++) bytes += "line " + std::to_string(i) + "\n";
  load(bytes);
  EXPECT_EQ(tf.length, static_cast<int>(bytes.size()));
  ASSERT_EQ(tf.lines, 50001);
  EXPECT_STREQ(tf.line[0], "line 0");
  EXPECT_STREQ(tf.line[12345], "line 12345");
  EXPECT_STREQ(tf.line[49999], "line 49999");
  EXPECT_STREQ(tf.line[50000], "");
}

TEST_F(TextFileTest, NameIsResolvedInLowerCaseWithSlashesAndUnderTheProjectDirectory) {
  dir.write("plom/sub/notes.txt", "in the project\n");
  TF_load(&tf, "SUB\\Notes.TXT");
  ASSERT_EQ(tf.lines, 2);
  EXPECT_STREQ(tf.line[0], "in the project");

  TF_free(&tf);
  dir.write("plain.txt", "plain\n");
  dir.write("plom/plain.txt", "shadowed\n");
  TF_load(&tf, "plain.txt");  // the name itself is tried first
  EXPECT_STREQ(tf.line[0], "plain");
}

TEST_F(TextFileTest, AFileInsideAMountedDatafileLoadsLikeOneOnDisk) {
  // A store-only member: bytes 5 to 20 of the host file.
  dir.write("host.bin", "HEAD|member one\nmember two|TAIL");
  static std::string host;  // ifile_attach keeps the pointers
  host = dir.at("host.bin");
  ifile_attach("packed/member.txt", host.c_str(), 21, 5);
  TF_load(&tf, "Packed\\Member.TXT");
  EXPECT_EQ(tf.length, 21);
  ASSERT_EQ(tf.lines, 2);
  EXPECT_STREQ(tf.line[0], "member one");
  EXPECT_STREQ(tf.line[1], "member two");
}

// EXPECT_PANIC is EXPECT_EXIT(..., ExitedWithCode(1), regex) with the child's
// standard output (where Panic prints its box) sent to standard error.
TEST_F(TextFileTest, AMissingFileIsFatal) {
  EXPECT_PANIC(TF_load(&tf, "Missing.TXT"), "Could not open text file:.*Missing\\.TXT");
  // the detail is the name as passed, before lower-casing and slash turning
  EXPECT_PANIC(TF_load(&tf, "No\\Such.txt"), "Could not open text file:.*No\\\\Such\\.txt");

  // a long name is resolved in a buffer that fits it
  const std::string long_name = std::string(3000, 'd') + ".txt";
  EXPECT_PANIC(TF_load(&tf, long_name.c_str()), "Could not open text file:.*dddd\\.txt");
  EXPECT_PANIC(TF_load(&tf, nullptr), "loadfile: NULL source filename given");
}
