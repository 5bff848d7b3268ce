// The save that never loses the old file: failures of every step, made
// through the system-call seam (the tests run as root, whom permissions do
// not stop) or with a real obstacle, leave the file and its backup as they
// were and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "editor/safesave.h"
#include "tests/support/tempdir.h"

namespace {

// Global because the replacement write is a plain function pointer and its lambda cannot capture.
// A test sets it before it installs that write.
int writes_allowed = 0;  // bytes a failing write lets through

// A file system without hard links.
int no_hard_links(const char *, const char *) {
  // The error that link gives on Linux for a file system without hard links.
  errno = EPERM;
  return -1;
}

// Each test starts with a file and an older backup, breaks at most a few steps through save_io,
// and then looks at what is left in the directory. save_io is global and is reset on both sides,
// so a replaced call does not reach the next test.
class SafeSave : public testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.at("game/resource.txt");
  std::string error;

  void SetUp() override {
    save_io = save_io_system;
    dir.write("game/resource.txt", "old text\n");
    dir.write("game/resource.bak", "older text\n");
  }
  void TearDown() override { save_io = save_io_system; }

  // Counts directories as well as files but does not go into them, so a resource.bak that is a
  // directory with something inside counts as one.
  int files_in_game() {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.at("game"))) {
      (void)e;
      n++;
    }
    return n;
  }
  // Two entries are the file and its backup; a third would be a leftover. The error must have a
  // text too, since the caller has nothing else to show.
  void expect_untouched() {
    EXPECT_EQ(dir.read("game/resource.txt"), "old text\n");
    EXPECT_EQ(dir.read("game/resource.bak"), "older text\n");
    EXPECT_EQ(files_in_game(), 2) << "a temporary file was left behind";
    EXPECT_FALSE(error.empty());
  }
};

TEST_F(SafeSave, NewTextInPlaceAndTheOldFileAsBackup) {
  // The backup name is given without a directory and must end up next to the file.
  std::string text(100000, 'x');
  ASSERT_EQ(save_with_backup(path, "resource.bak", text, error), 1) << error;
  EXPECT_EQ(dir.read("game/resource.txt"), text);
  EXPECT_EQ(dir.read("game/resource.bak"), "old text\n");
  EXPECT_EQ(files_in_game(), 2);
}

TEST_F(SafeSave, KeepsThePermissionsOfTheOldFile) {
  // An unusual mode on purpose: mkstemp creates files with 0600 and a common umask gives 0644, so
  // 0640 can only have been taken from the old file.
  chmod(path.c_str(), 0640);
  ASSERT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 1) << error;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeSave, AMissingOldFileIsNoError) {
  std::filesystem::remove(path);
  ASSERT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 1) << error;
  EXPECT_EQ(dir.read("game/resource.txt"), "new\n");
  // With no old file there is nothing to back up, and the earlier backup must stay instead of
  // being removed.
  EXPECT_EQ(dir.read("game/resource.bak"), "older text\n");
}

TEST_F(SafeSave, AFullDiskChangesNothing) {
  writes_allowed = 4096;
  save_io.write = [](int fd, const void *data, size_t size) -> ssize_t {
    if (writes_allowed <= 0) {
      errno = ENOSPC;
      return -1;
    }
    // However the 20000 bytes are split, 4096 go through to the real file and the next call fails.
    // The save thus meets a short count first and the error after it, with a partly filled
    // temporary file to remove.
    size_t n = size < static_cast<size_t>(writes_allowed) ? size : static_cast<size_t>(writes_allowed);
    writes_allowed -= static_cast<int>(n);
    return ::write(fd, data, n);
  };
  EXPECT_EQ(save_with_backup(path, "resource.bak", std::string(20000, 'y'), error), 0);
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  expect_untouched();
}

TEST_F(SafeSave, AWriteThatStopsShortChangesNothing) {
  // Zero bytes with no errno set: a loop that only retries short writes would run forever, so this
  // has to count as a failure and still produce a message.
  save_io.write = [](int, const void *, size_t) -> ssize_t { return 0; };
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  expect_untouched();
}

TEST_F(SafeSave, AFailedSyncChangesNothing) {
  save_io.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  expect_untouched();
}

TEST_F(SafeSave, AFailedCloseChangesNothing) {
  // The descriptor is really closed before the failure is reported, so the test leaks none.
  save_io.close = [](int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  expect_untouched();
}

TEST_F(SafeSave, AReadOnlyDirectoryChangesNothing) {
  save_io.make_temp = [](char *) {
    errno = EROFS;
    return -1;
  };
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  EXPECT_NE(error.find("Read-only"), std::string::npos) << error;
  expect_untouched();
}

TEST_F(SafeSave, ABackupNameTakenByADirectoryChangesNothing) {
  std::filesystem::remove(dir.at("game/resource.bak"));
  // The directory is not empty, so neither a rename over it nor a plain remove can clear it away.
  // expect_untouched does not fit, as there is no backup file to read.
  std::filesystem::create_directories(dir.at("game/resource.bak/inside"));
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  EXPECT_EQ(dir.read("game/resource.txt"), "old text\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.at("game/resource.bak/inside")));
  EXPECT_EQ(files_in_game(), 2);
}

// Every move onto the file's own name fails but the one that puts the old
// file back from its backup.
int no_move_into_place(const char *from, const char *to) {
  // Moving the temporary file to resource.txt fails, while resource.txt to resource.bak and
  // resource.bak back to resource.txt both pass. Names are compared by substring, so directories
  // do not matter.
  if (std::string(to).find("resource.txt") != std::string::npos &&
      std::string(from).find("resource.bak") == std::string::npos) {
    errno = EIO;
    return -1;
  }
  return ::rename(from, to);
}

TEST_F(SafeSave, AFailedMoveIntoPlacePutsTheOldFileBack) {
  save_io.rename = no_move_into_place;
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  // Only the file's text and the number of entries are checked; what the backup holds is left open
  // here.
  EXPECT_EQ(dir.read("game/resource.txt"), "old text\n");
  EXPECT_EQ(files_in_game(), 2);
}

TEST_F(SafeSave, WithoutHardLinksAFailedMoveIntoPlaceKeepsTheOldBackupToo) {
  save_io.link = no_hard_links;
  save_io.rename = no_move_into_place;
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  // Stricter than the test with hard links: the old backup must have its own text again as well.
  expect_untouched();
}

TEST_F(SafeSave, WithoutHardLinksTheOldFileIsMovedFirst) {
  // Without a link the old file itself has to move to the backup name, so for a moment nothing is
  // at the path until the new file arrives.
  save_io.link = no_hard_links;
  ASSERT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 1) << error;
  EXPECT_EQ(dir.read("game/resource.txt"), "new\n");
  EXPECT_EQ(dir.read("game/resource.bak"), "old text\n");
  EXPECT_EQ(files_in_game(), 2);
}

TEST_F(SafeSave, WithoutHardLinksABackupDirectoryStillChangesNothing) {
  save_io.link = no_hard_links;
  std::filesystem::remove(dir.at("game/resource.bak"));
  std::filesystem::create_directories(dir.at("game/resource.bak/inside"));
  EXPECT_EQ(save_with_backup(path, "resource.bak", "new\n", error), 0);
  EXPECT_EQ(dir.read("game/resource.txt"), "old text\n");
  EXPECT_EQ(files_in_game(), 2);
}

TEST(DirectoryOf, Paths) {
  // A bare name gives the current directory and a file in the root gives the slash, so the result
  // is not an empty string in either case.
  EXPECT_EQ(directory_of("resource.txt"), ".");
  EXPECT_EQ(directory_of("plom/resource.txt"), "plom");
  EXPECT_EQ(directory_of("/resource.txt"), "/");
  EXPECT_EQ(directory_of("/a/b/resource.txt"), "/a/b");
}

}  // namespace
