// The project directory rule and the RAR datafiles.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/datafile.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/capture_text.h"
#include "tests/support/datafile_forget.h"
#include "tests/support/panic.h"
#include "tests/support/rar_writer.h"
#include "tests/support/tempdir.h"

using testing::ExitedWithCode;

namespace {

// Everything the module prints, through the output hook.
std::string captured;

// Each test works in a temporary directory of its own. The order of the members matters: cwd is
// built from dir.path, and being declared later it is undone first, so the process has left the
// directory before dir is destroyed.
class DatafileTest : public testing::Test {
 protected:
  TempDir dir;
  ScopedCwd cwd{dir.path};
  void SetUp() override {
    ifile_count = 0;  // what other suites left is theirs
    datafile_count = 0;
    datafile_warning = 0;
    strcpy(resdir, "plom");
    captured.clear();
    ilog_hook = capture_text<&captured>;
  }
  // The hook must not go on writing to captured after the test, and resdir is put back because
  // some tests change it.
  void TearDown() override {
    ilog_hook = ilog_stdout;
    forget_datafiles();
    strcpy(resdir, "plom");
  }

  // Follows the route of the game's own reads: loadfile turns the name into a path or member name,
  // and iopen opens that. For a member ilength is the member's length, so the read stops where it
  // ends. EXPECT is used since ASSERT cannot stand in a function that returns a value.
  static std::string read_member(const char *name) {
    char resolved[512];
    EXPECT_NE(loadfile(name, resolved), nullptr) << name;
    IFILE *f = iopen(resolved);
    std::string s(static_cast<size_t>(ilength(f)), '\0');
    EXPECT_EQ(iread(s.data(), ilength(f), f), ilength(f));
    iclose(f);
    return s;
  }
};

// Overwrites two bytes in place, low byte first as RAR stores its numbers: 1000 (0x03E8) becomes
// E8 03. The string must already reach beyond at + 1.
void put16(std::string &s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string &s, size_t at, unsigned v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}

// Offsets in what rar_build writes: marker 7 bytes, main header 13 bytes,
// then the first file block.
const size_t FIRST_FILE = 20;
// Skips the first file block: 32 bytes of fixed header, the name and the data. For TWO that is 20
// + 32 + 9 + 10 = 71.
size_t second_file(const std::vector<RarMember> &m) { return FIRST_FILE + 32 + m[0].name.size() + m[0].data.size(); }

// Capitals and a backslash are there on purpose, since members must be found under lower-case
// names with forward slashes.
const std::vector<RarMember> TWO = {{"First.TXT", "first data"}, {"Dir\\Second.txt", "second data"}};

}  // namespace

TEST_F(DatafileTest, NoDatafiles) {
  check_datafiles();
  EXPECT_EQ(captured, "Checking datafiles:\n  No datafiles, loading straight from disk\n");
  EXPECT_EQ(datafile_warning, 0);
  captured.clear();
  // With an empty list mounting prints nothing, not even its heading, unlike the check above.
  mount_datafiles();
  EXPECT_EQ(captured, "");
}

TEST_F(DatafileTest, CheckResultsAreListedLastNamedFirst) {
  rar_write(dir.at("good.rar"), TWO);
  // The length is passed explicitly because the bytes contain zeros, at which a plain C string
  // would end.
  dir.write("archive.zip", std::string("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10) + std::string(40, '\0'));
  // The third field marks a member as compressed; one such member is enough to fail the whole
  // archive.
  rar_write(dir.at("packed.rar"), {{"plain.txt", "abc"}, {"packed.bin", "xyz", true}});

  struct Case {
    const char *name;
    int result;
  } cases[] = {{"good.rar", 0}, {"missing.rar", -1}, {"archive.zip", -2}, {"packed.rar", -3}};
  // Each failure has its own code: -1 for a file that is not there, -2 for one that is not a
  // proper archive, -3 for a compressed member. check_datafiles turns these into the warning
  // texts.
  for (const Case &c : cases) EXPECT_EQ(rar_check(c.name), c.result) << c.name;

  for (const Case &c : cases) add_datafile(c.name);
  check_datafiles();
  EXPECT_EQ(captured,
            "Checking datafiles:\n"
            "  packed.rar - Warning: RAR file must be uncompressed (use STORE method)\n"
            "  archive.zip - Warning: Not a proper RAR file\n"
            "  missing.rar - Warning: could not find datafile\n"
            "  good.rar - Ok\n");
  // datafile_warning is a flag and not a count: three warnings still leave it at 1.
  EXPECT_EQ(datafile_warning, 1);
}

TEST_F(DatafileTest, AllGoodLeavesNoWarning) {
  rar_write(dir.at("a.rar"), TWO);
  // An archive without members is a proper one, so it is listed as Ok.
  rar_write(dir.at("b.rar"), {});
  add_datafile("a.rar");
  add_datafile("b.rar");
  check_datafiles();
  EXPECT_EQ(captured, "Checking datafiles:\n  b.rar - Ok\n  a.rar - Ok\n");
  EXPECT_EQ(datafile_warning, 0);
}

TEST_F(DatafileTest, MountedMemberOpensThroughLoadfile) {
  rar_write(dir.at("game.rar"), {{"Sprites\\Hero.CEL", "hero bytes"}, {"maps/world.map", "map"}});
  add_datafile("game.rar");
  mount_datafiles();
  EXPECT_EQ(captured, "Mounting datafiles:\n  game.rar\n");
  ASSERT_EQ(ifile_count, 2);
  // Names are kept lower-cased with forward slashes, whatever the archive spells, so a lookup
  // needs to normalise only the name it is given.
  EXPECT_STREQ(ifile_table[0].name, "maps/world.map");
  EXPECT_STREQ(ifile_table[1].name, "sprites/hero.cel");
  EXPECT_STREQ(ifile_table[1].host, "game.rar");

  char resolved[512];
  ASSERT_NE(loadfile("SPRITES\\HERO.CEL", resolved), nullptr);
  EXPECT_STREQ(resolved, "sprites/hero.cel");
  IFILE *f = iopen(resolved);
  // Opening a member really opens the archive and starts at an origin inside it. Here that is 20 +
  // 32 + 16 = 68, just past the member's header and 16-character name.
  EXPECT_STREQ(f->name, "game.rar");
  EXPECT_EQ(f->origin, static_cast<int32_t>(FIRST_FILE + 32 + strlen("Sprites\\Hero.CEL")));
  EXPECT_EQ(ilength(f), 10);
  iclose(f);
  EXPECT_EQ(read_member("Sprites\\Hero.CEL"), "hero bytes");
  EXPECT_EQ(read_member("maps/world.map"), "map");
  EXPECT_EQ(fileexists("sprites/hero.cel"), 1);
  EXPECT_EQ(filelen("Sprites/Hero.cel"), 10) << "a member's own length";
}

TEST_F(DatafileTest, DiskFileWinsOverMember) {
  rar_write(dir.at("game.rar"), {{"readme.txt", "from the archive"}});
  dir.write("readme.txt", "from the disk");
  add_datafile("game.rar");
  mount_datafiles();
  // loadfile looks on the disk before it looks among the members, so a loose file can replace a
  // packed one.
  EXPECT_EQ(read_member("readme.txt"), "from the disk");
}

TEST_F(DatafileTest, DatafileNamedLastWins) {
  rar_write(dir.at("base.rar"), {{"shared.txt", "base"}, {"only_base.txt", "b"}});
  rar_write(dir.at("patch.rar"), {{"SHARED.TXT", "patched"}});
  add_datafile("base.rar");
  add_datafile("patch.rar");
  mount_datafiles();
  // The list is mounted from its end. shared.txt is attached from patch.rar first and the later
  // one from base.rar is not added, which is why 2 members remain out of 3.
  EXPECT_EQ(captured, "Mounting datafiles:\n  patch.rar\n  base.rar\n");
  EXPECT_EQ(read_member("shared.txt"), "patched");
  EXPECT_EQ(read_member("only_base.txt"), "b");
  EXPECT_EQ(ifile_count, 2);
}

TEST_F(DatafileTest, ZipIsNotMounted) {
  dir.write("archive.zip", std::string("PK\x03\x04", 4) + std::string(60, 'z'));
  add_datafile("archive.zip");
  check_datafiles();
  EXPECT_EQ(captured, "Checking datafiles:\n  archive.zip - Warning: Not a proper RAR file\n");
  // A failed check does not take the file off the list, so mounting meets it again and has to
  // attach nothing.
  mount_datafiles();
  EXPECT_EQ(ifile_count, 0);
}

TEST_F(DatafileTest, CompressedMemberWarnsAndIsStillAttached) {
  rar_write(dir.at("packed.rar"), {{"packed.bin", "raw bytes", true}});
  add_datafile("packed.rar");
  check_datafiles();
  EXPECT_EQ(captured,
            "Checking datafiles:\n"
            "  packed.rar - Warning: RAR file must be uncompressed (use STORE method)\n");
  mount_datafiles();
  // Nothing is unpacked on reading: the bytes come back just as they lie in the archive, which
  // works here because the writer stored them plainly under another method number.
  EXPECT_EQ(read_member("packed.bin"), "raw bytes");
}

TEST_F(DatafileTest, MissingDatafileIsSkippedWhenMounting) {
  add_datafile("nowhere.rar");
  mount_datafiles();
  // The name is printed before the file is tried, so a missing datafile still appears in the list,
  // and the mount goes on without stopping the program.
  EXPECT_EQ(captured, "Mounting datafiles:\n  nowhere.rar\n");
  EXPECT_EQ(ifile_count, 0);
}

TEST_F(DatafileTest, ReadHeaderWalksEveryBlock) {
  std::vector<RarMember> members = {{"a.txt", "12345"}, {"Dir\\B.bin", std::string(300, 'b'), true}};
  std::string bytes = rar_build(members);
  dir.write("walk.rar", bytes);
  IFILE *f = iopen("walk.rar");
  RARENTRY e;
  // Each call reads one block and leaves the file after that block's data: marker to 7, main
  // header to 20, a.txt to 62, B.bin to 403, then the end block to the file's end. Result 1 means
  // a block was read and 0 that none is left.
  struct Step {
    int result;
    const char *name;
    uint32_t offset;  // where the walk stands afterwards
  } steps[] = {
      {1, "", 7},
      {1, "", 20},
      {1, "a.txt", 20 + 32 + 5 + 5},
      {1, "Dir\\B.bin", 62 + 32 + 9 + 300},
      {1, "", static_cast<uint32_t>(bytes.size())},
      {0, "", static_cast<uint32_t>(bytes.size())},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(rar_read_header(f, &e), s.result) << s.name;
    // rar_name must be emptied for blocks that are not files, or the end block would still seem to
    // carry the name B.bin.
    EXPECT_STREQ(rar_name, s.name);
    EXPECT_EQ(itell(f), static_cast<int32_t>(s.offset)) << s.name;
    if (strcmp(s.name, "a.txt") == 0) {
      EXPECT_EQ(e.unpacked_size, 5u);
      EXPECT_EQ(e.method, 0x30);
      EXPECT_EQ(e.name_size, 5);
      // The data begins after the fixed header and the name, at 57, although the file position has
      // already moved past it to 62.
      EXPECT_EQ(e.data_offset, 20u + 32 + 5);
      EXPECT_EQ(e.unpack_version, 20);
      EXPECT_EQ(e.host_os, 2);
      EXPECT_EQ(e.file_crc, 0xCBF53A1Cu);  // CRC-32 of "12345"
      EXPECT_EQ(e.attributes, 0x20u);
    }
    if (strcmp(s.name, "Dir\\B.bin") == 0) {
      // The method is what tells a compressed member from a stored one, which has 0x30.
      EXPECT_NE(e.method, 0x30);
      EXPECT_EQ(e.unpacked_size, 300u);
    }
  }
  iclose(f);
}

TEST_F(DatafileTest, MalformedArchivesEndTheWalk) {
  const std::string good = rar_build(TWO);
  // The cases below patch fields by their place in a block: flags at 3, header size at 5, packed
  // size at 7, unpacked size at 11, name size at 26, and the name itself from 32 on.
  const size_t second = second_file(TWO);
  // RAR 5's marker read as an old block is one of 263 bytes; here it is
  // followed, just there, by what would pass for an end block.
  std::string rar5 = std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(263 - 8, '\0') +
                     std::string("\x00\x00\x7B\x00\x40\x07\x00", 7);

  struct Case {
    const char *what;
    std::string bytes;
    // One where the damage is in the second file block, since the first member has been attached
    // by then; zero where it comes earlier.
    int attached;  // members attached before the bad block
  };
  std::vector<Case> cases;
  // The cuts fall one byte short of the marker, inside the main header, inside the second file
  // header, after 2 of its 14 name bytes, and after 4 of its 11 data bytes.
  cases.push_back({"truncated marker", good.substr(0, 6), 0});
  cases.push_back({"truncated main header", good.substr(0, 15), 0});
  cases.push_back({"truncated file header", good.substr(0, second + 20), 1});
  cases.push_back({"truncated inside the name", good.substr(0, second + 34), 1});
  cases.push_back({"truncated member data", good.substr(0, second + 32 + 14 + 4), 1});
  {
    std::string b = good;
    put16(b, second + 5, 0);  // a zero-size block must not stall the walk
    cases.push_back({"header size 0", b, 1});
  }
  {
    std::string b = good;
    // A block header has at least 7 bytes, the length of the end block, so 6 is the largest size
    // that is too small.
    put16(b, second + 5, 6);
    cases.push_back({"header size 6", b, 1});
  }
  {
    std::string b = good;
    put16(b, FIRST_FILE + 5, 20);  // a file block too short for its fields
    cases.push_back({"file header under 32 bytes", b, 0});
  }
  {
    std::string b = good;
    // The header has room for 14 characters, 32 + 14 = 46 bytes; a size of 15 would take the first
    // data byte into the name.
    put16(b, second + 26, 15);  // one byte more than the header holds
    cases.push_back({"name size beyond the header", b, 1});
  }
  {
    std::string b = good;
    put16(b, second + 26, 0);
    cases.push_back({"name size 0", b, 1});
  }
  {
    // A header big enough for a 3000-byte name: beyond the name buffer.
    std::vector<RarMember> big = {{"ok.txt", "ok"}, {std::string(3000, 'n'), "x"}};
    // Here the header is consistent and the file complete, so the name's length has to be checked
    // against the buffer separately.
    cases.push_back({"name over the buffer", rar_build(big), 1});
  }
  {
    std::string b = good;
    // The value is near the top of a signed 32-bit number: added to the data's start at 117 it
    // passes 2147483647, so a check done by plain signed addition could wrap and let it through.
    put32(b, second + 7, 0x7FFFFFF0);  // packed size far beyond the end
    cases.push_back({"packed data beyond the end", b, 1});
  }
  {
    std::string b = good;
    // The packed size still says 11 and fits. Since a stored member is read by its unpacked size,
    // that has to be checked as well, or reads would run past the archive.
    put32(b, second + 11, 1000);  // a stored member longer than the archive
    cases.push_back({"stored member beyond the end", b, 1});
  }
  {
    std::string b = good;
    put16(b, FIRST_FILE + 5, 0xFFFF);
    cases.push_back({"header beyond the end", b, 0});
  }
  {
    // The main header claims an added size that runs past the end.
    std::string b = good;
    // Flag 0x8000 says that a further size follows at offset 7 of the block, to be skipped after
    // the header; the next line makes it 268435456 bytes.
    put16(b, 7 + 3, 0x8000);
    put32(b, 7 + 7, 0x10000000);
    cases.push_back({"added size beyond the end", b, 0});
  }
  cases.push_back({"RAR 5 marker", rar5, 0});
  cases.push_back({"RAR 5 marker alone", rar5.substr(0, 8), 0});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The datafile list and the attached members outlast a round, so without this the counts and
    // the printed list would include earlier cases.
    forget_datafiles();
    captured.clear();
    dir.write("bad.rar", c.bytes);
    EXPECT_EQ(rar_check("bad.rar"), -2);
    add_datafile("bad.rar");
    check_datafiles();
    EXPECT_EQ(captured, "Checking datafiles:\n  bad.rar - Warning: Not a proper RAR file\n");
    // Mounting does not depend on the check: it attaches members until it meets the bad block and
    // keeps those it has.
    rar_mount("bad.rar");
    EXPECT_EQ(ifile_count, c.attached);
    if (c.attached == 1 && ifile_count == 1) {
      // The member before the bad block is whole and readable.
      bool big = strcmp(ifile_table[0].name, "ok.txt") == 0;
      EXPECT_STREQ(ifile_table[0].name, big ? "ok.txt" : "first.txt");
      EXPECT_EQ(read_member(ifile_table[0].name), big ? "ok" : "first data");
    }
  }
}

TEST_F(DatafileTest, EndBlockIsOptional) {
  std::string bytes = rar_build(TWO);
  // The end block is the last 7 bytes. Without it the walk ends exactly at the end of the file,
  // between two blocks, which counts as a normal end and not as truncation.
  dir.write("noend.rar", bytes.substr(0, bytes.size() - 7));
  EXPECT_EQ(rar_check("noend.rar"), 0);
  rar_mount("noend.rar");
  EXPECT_EQ(ifile_count, 2);
  EXPECT_EQ(read_member("dir/second.txt"), "second data");
}

TEST_F(DatafileTest, NameResolution) {
  dir.write("plom/sprites/hero.cel", "in project");
  // Written with capitals, yet resolved to the lower-case spelling below; opening that spelling
  // must still reach this content.
  dir.write("plom/Maps/World.MAP", "copied from a case-blind disk");
  // The same name exists in the working directory and in the project directory, to show which of
  // the two is taken.
  dir.write("local.txt", "here");
  dir.write("plom/local.txt", "project");
  struct Case {
    const char *name;
    const char *resolved;  // null: not found
  } cases[] = {
      {"Sprites\\Hero.CEL", "plom/sprites/hero.cel"},
      {"sprites/hero.cel", "plom/sprites/hero.cel"},
      {"MAPS\\WORLD.MAP", "plom/maps/world.map"},
      {"Local.TXT", "local.txt"},  // the name itself comes first
      {"sprites\\nothere.cel", nullptr},
      {"plom", nullptr},  // a directory is not a file
  };
  for (const Case &c : cases) {
    char result[LOADFILE_MAX];
    char *r = loadfile(c.name, result);
    if (c.resolved) {
      // On success the caller's own buffer is returned, so the result can be used directly; null
      // is the only sign of failure.
      EXPECT_EQ(r, result) << c.name;
      EXPECT_STREQ(result, c.resolved) << c.name;
    } else {
      EXPECT_EQ(r, nullptr) << c.name;
    }
    // fileexists has to follow the same rule as loadfile, so it is asked about the same names.
    EXPECT_EQ(fileexists(c.name), c.resolved ? 1 : 0) << c.name;
  }
  EXPECT_EQ(read_member("maps\\world.map"), "copied from a case-blind disk");
  EXPECT_EQ(filelen("SPRITES/HERO.CEL"), 10);

  strcpy(resdir, "Other");
  dir.write("other/x.pcx", "x");
  char result[512];
  EXPECT_NE(loadfile("X.PCX", result), nullptr);
  // Only the requested name is lower-cased; the project directory keeps the spelling of resdir,
  // and the file is found although its directory was written as "other".
  EXPECT_STREQ(result, "Other/x.pcx");
}

TEST_F(DatafileTest, NamesTooLongForTheResultBufferAreNotFound) {
  // The name comes from game data; it must not run past the caller's buffer.
  std::string name(LOADFILE_MAX, 'a');
  char result[LOADFILE_MAX];
  memset(result, 0, sizeof result);
  EXPECT_EQ(loadfile(name.c_str(), result), nullptr);
  EXPECT_EQ(fileexists(name.c_str()), 0);
  // The buffer was zeroed beforehand, so an "a" in the last byte would show that the name had been
  // copied before its length was checked.
  EXPECT_EQ(result[LOADFILE_MAX - 1], 0);
}

TEST_F(DatafileTest, StripResdir) {
  // The project directory is matched without regard to case or slash direction and as a whole path
  // component, so "plomb" does not count. What follows it is lower-cased with forward slashes; a
  // path without it stays untouched, capitals and backslashes included.
  struct Case {
    const char *dir;
    const char *path;
    const char *expected;
  } cases[] = {
      {"plom", "C:\\GAMES\\PLOM\\SPRITES\\A.CEL", "sprites/a.cel"},
      {"plom", "D:\\OTHER\\SPRITES\\A.CEL", "D:\\OTHER\\SPRITES\\A.CEL"},
      {"plom", "plom\\Maps\\X.MAP", "maps/x.map"},
      {"plom", "/home/u/plomb/a.cel", "/home/u/plomb/a.cel"},
      {"plom", "/a/plom/b/plom/c.txt", "b/plom/c.txt"},  // the first occurrence
      {"plom", "C:\\PLOM\\", ""},
      {"Games\\Mine", "c:\\GAMES\\MINE\\Sound\\Boom.WAV", "sound/boom.wav"},
  };
  for (const Case &c : cases) {
    strcpy(resdir, c.dir);
    // strip_resdir rewrites the path in place, so it gets a writable copy instead of the literal.
    char path[256];
    strcpy(path, c.path);
    strip_resdir(path);
    EXPECT_STREQ(path, c.expected) << c.dir << " " << c.path;
  }
  // A null path is accepted and does nothing, unlike the null names in FatalNames, which stop the
  // program.
  strip_resdir(nullptr);
}

TEST_F(DatafileTest, DatafileListKeepsOwnCopiesInOrder) {
  char name[32];
  for (int i = 0; i < MAX_DATAFILES; i++) {
    snprintf(name, sizeof name, "data%02d.rar", i);
    add_datafile(name);
  }
  // One buffer served for all the calls, so the entries would now read "changed" if the list had
  // kept the pointer.
  strcpy(name, "changed");
  EXPECT_EQ(datafile_count, MAX_DATAFILES);
  // The list itself keeps the order of adding; it is checking and mounting that go through it from
  // the end.
  EXPECT_STREQ(datafile_list[0].name, "data00.rar");
  EXPECT_STREQ(datafile_list[31].name, "data31.rar");
}

TEST_F(DatafileTest, TheThirtyThirdDatafileStopsTheProgram) {
  // The body runs in a child process, and the death test matches only what reaches stderr, so
  // stdout is flushed and then redirected there. The "[32 added]" mark shows that the limit itself
  // is accepted and the stop comes with the next call.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        for (int i = 0; i < MAX_DATAFILES; i++) add_datafile("x.rar");
        fputs("[32 added]", stdout);
        add_datafile("one too many.rar");
      },
      ExitedWithCode(1), "^\\[32 added\\]\n\nToo many datafiles! \\(maximum 32\\)\n$");
}

TEST_F(DatafileTest, FatalNames) {
  char result[64];
  EXPECT_PANIC(loadfile(nullptr, result), "loadfile: NULL source filename given");
  EXPECT_PANIC(loadfile("x", nullptr), "loadfile: NULL destination filename given");
  EXPECT_PANIC(fileexists(nullptr), "fileexists: NULL filename given");
  EXPECT_PANIC(filelen(nullptr), "filelen: NULL filename given");
  // A missing file is fatal for filelen while fileexists just answers 0, so a caller that is not
  // sure must ask fileexists first.
  EXPECT_PANIC(filelen("no/such.file"), "filelen: file does not exist.*no/such\\.file");
}

TEST_F(DatafileTest, FileexistsLogsEveryCall) {
  // Runs in a child process because it starts the log. The file is read while the log is still
  // open, so the lines must have been written out by the time fileexists returns; two lines of 9
  // characters make the 18 bytes, and exit code 3 reports a mismatch.
  EXPECT_EXIT(
      {
        static char log_name[] = "bootlog.txt";
        static char prev_name[] = "bootlog.prv";
        ilog_start(log_name, prev_name);
        ilog_hook = capture_text<&captured>;
        fileexists("a");
        fileexists("b");
        FILE *f = fopen("bootlog.txt", "rb");
        char buf[64] = {0};
        size_t n = f ? fread(buf, 1, sizeof buf - 1, f) : 0;
        exit(n == 18 && strcmp(buf, "F-exists\nF-exists\n") == 0 ? 0 : 3);
      },
      ExitedWithCode(0), "");
}

TEST_F(DatafileTest, HashNamesGoToTheGraphicsLibrary) {
  // The graphics library must be started for its file routines (with no
  // system driver), unless another suite of this program started it.
  if (!system_driver) {
    set_uformat(U_ASCII);
    // Passing atexit lets the library register its own shutdown, so the test has none to call.
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  }
  // Names with "#" skip the name rule: no fatal stop for a missing one (its
  // size is 0), no lower-casing, no project directory.
  dir.write("odd#name.txt", "12345");
  // This file lies where the project rule would find it; the length 0 expected below shows that a
  // name with "#" is not looked for there.
  dir.write("plom/only#here.txt", "123");
  EXPECT_EQ(filelen("missing.dat#OBJECT"), 0);
  EXPECT_EQ(filelen("odd#name.txt"), 5);
  EXPECT_EQ(filelen("only#here.txt"), 0);
}
