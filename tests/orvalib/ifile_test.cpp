// File access: plain files, archive members and the byte-order readers and
// writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orvalib/ifile.h"
#include "tests/support/panic.h"
#include "tests/support/tempdir.h"

namespace {

// The attach table is process-global and has no reset routine: every test
// starts from an empty table by setting the count back (entries are plain
// records, so forgetting them is enough).
class IfileTest : public testing::Test {
 protected:
  TempDir dir;
  // Built from dir.path, so dir must be declared first. Members are destroyed in reverse order,
  // which ends cwd while the directory still exists.
  ScopedCwd cwd{dir.path};
  void SetUp() override { ifile_count = 0; }
  void TearDown() override { ifile_count = 0; }

  // A host of 6000 bytes, byte i being i % 251, with a member of 100 bytes
  // at origin 5000.
  std::string host_bytes() const {
    std::string s(6000, '\0');
    // At the member's origin this gives 5000 % 251 = 231, a value above 127, so a byte reader that
    // sign-extended would be caught.
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>(i % 251);
    return s;
  }
  void make_host() {
    dir.write("host.dat", host_bytes());
    // The length comes before the origin: the member covers host bytes 5000 to 5099, and 900 more
    // follow it. A failing ASSERT here leaves only this helper, not the test that called it.
    ASSERT_EQ(ifile_attach("Music/Theme.AUD", "host.dat", 100, 5000), 1);
  }
  // Reads until iread returns 0. The buffer is smaller than the 100-byte member, which therefore
  // takes more than one call, and appending by count keeps zero bytes.
  static std::string read_all(IFILE *f) {
    std::string s;
    char buf[64];
    while (int n = iread(buf, sizeof buf, f)) s.append(buf, static_cast<size_t>(n));
    return s;
  }
};

// The order the attach table is expected to keep: byte by byte after lowering. Both characters
// being equal and zero means both strings ended. The casts are needed because tolower is undefined
// for negative char values. Lowering affects the order too: "_" (95) sorts before "B", which
// counts as "b" (98).
int lower_compare(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = tolower(static_cast<unsigned char>(*a)), cb = tolower(static_cast<unsigned char>(*b));
    if (ca != cb || !ca) return ca - cb;
  }
}

}  // namespace

TEST_F(IfileTest, PlainFileHandle) {
  dir.write("plain.bin", "abcdef");
  IFILE *f = iopen("plain.bin");
  EXPECT_EQ(ilength(f), 6);
  EXPECT_EQ(f->origin, 0);
  EXPECT_STREQ(f->name, "plain.bin");
  EXPECT_EQ(itell(f), 0);
  EXPECT_EQ(ieof(f), 0);
  EXPECT_EQ(read_all(f), "abcdef");
  EXPECT_EQ(ieof(f), 1);
  iclose(f);
}

TEST_F(IfileTest, PlainFileFoundWithoutRegardToCase) {
  // A project copied from a case-blind disk keeps its capitals.
  dir.write("plom/Sprites/Hero.CEL", "hero");
  EXPECT_EQ(iexists("plom/sprites/hero.cel"), 1);
  IFILE *f = iopen("plom/sprites/hero.cel");
  EXPECT_EQ(read_all(f), "hero");
  EXPECT_STREQ(f->name, "plom/Sprites/Hero.CEL") << "the handle names the file really open";
  iclose(f);
}

// A name exists if it is a plain file or an attached member, in any capitals. A directory, an
// empty name and a null pointer give 0.
TEST_F(IfileTest, Exists) {
  dir.write("plain.txt", "x");
  dir.write("Folder/Inner.TXT", "x");
  dir.write("adir/keep", "");
  ASSERT_EQ(ifile_attach("Member.Bin", "plain.txt", 1, 0), 1);
  struct Case {
    const char *name;
    int expected;
  } cases[] = {
      {"plain.txt", 1},         {"PLAIN.TXT", 1},  {"folder/inner.txt", 1},
      {"member.bin", 1},        {"MEMBER.BIN", 1}, {"adir", 0},
      {"missing.txt", 0},       {"folder/missing", 0}, {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(iexists(c.name), c.expected) << c.name;
  EXPECT_EQ(iexists(nullptr), 0);
}

TEST_F(IfileTest, MemberPositionsAreRelativeToTheMember) {
  make_host();
  IFILE *f = iopen("music/theme.aud");
  EXPECT_EQ(ilength(f), 100);
  EXPECT_EQ(f->origin, 5000);
  EXPECT_STREQ(f->name, "host.dat") << "the handle names the host file";
  EXPECT_EQ(itell(f), 0);
  EXPECT_EQ(ieof(f), 0);
  EXPECT_EQ(iget8(f), 5000 % 251);

  // The rows share one handle and depend on their order, since whence 1 counts from the position
  // the row before left: 42 + 8 = 50, then 50 - 50 = 0. Seeking to the end sets the end state at
  // once, without a read that fails first.
  struct Seek {
    int32_t offset;
    int whence;
    int32_t tell;
    int eof;
  } seeks[] = {
      {0, 2, 100, 1},   // from the member's end, not the host's
      {-10, 2, 90, 0},  {0, 0, 0, 0},   {42, 0, 42, 0},
      {8, 1, 50, 0},    {-50, 1, 0, 0}, {100, 0, 100, 1},
  };
  for (const Seek &s : seeks) {
    EXPECT_EQ(iseek(f, s.offset, s.whence), 0) << s.offset << "," << s.whence;
    EXPECT_EQ(itell(f), s.tell) << s.offset << "," << s.whence;
    EXPECT_EQ(ieof(f), s.eof) << s.offset << "," << s.whence;
  }
  iclose(f);
}

TEST_F(IfileTest, ReadsStopAtTheMembersEnd) {
  make_host();
  std::string host = host_bytes();
  IFILE *f = iopen("music/theme.aud");
  EXPECT_EQ(read_all(f), host.substr(5000, 100));
  EXPECT_EQ(ieof(f), 1);

  iseek(f, 90, 0);
  char buf[50];
  // From 90, a request for 50 bytes would run to 140, so just the 10 up to the member's end are
  // delivered.
  EXPECT_EQ(iread(buf, 50, f), 10) << "clipped at origin + length";
  EXPECT_EQ(std::string(buf, 10), host.substr(5090, 10));
  EXPECT_EQ(iread(buf, 50, f), 0);

  // The host goes on after the member, but the readers stop at its end.
  struct Short {
    // Each row starts where fewer bytes remain than the reader needs: 97 leaves 3 of 4, 93 leaves
    // 7 of 8. The host does hold the missing bytes, so -1 proves that the member's end is
    // respected.
    const char *reader;
    int32_t at;
    long long (*read)(IFILE *);
  } shorts[] = {
      {"iget8", 100, [](IFILE *h) -> long long { return iget8(h); }},
      {"iget16_le", 99, [](IFILE *h) -> long long { return iget16_le(h); }},
      {"iget16_be", 99, [](IFILE *h) -> long long { return iget16_be(h); }},
      {"iget32_le", 97, [](IFILE *h) -> long long { return iget32_le(h); }},
      {"iget32_be", 98, [](IFILE *h) -> long long { return iget32_be(h); }},
      {"iget64_le", 93, [](IFILE *h) -> long long { return iget64_le(h); }},
      {"iget64_be", 96, [](IFILE *h) -> long long { return iget64_be(h); }},
  };
  for (const Short &s : shorts) {
    iseek(f, s.at, 0);
    EXPECT_EQ(s.read(f), -1) << s.reader << " at " << s.at;
  }
  iclose(f);
}

// An origin of 0 is also what a plain file's handle has, so clipping must not depend on the origin
// being non-zero.
TEST_F(IfileTest, MemberAtOriginZeroIsClippedToo) {
  dir.write("host.dat", "0123456789");
  ASSERT_EQ(ifile_attach("head", "host.dat", 3, 0), 1);
  IFILE *f = iopen("head");
  EXPECT_EQ(read_all(f), "012");
  iclose(f);
}

// A member whose stated length runs far past its host (a RAR entry of a
// packed method claims its unpacked size): the sums of origin and length
// pass the int range, and the handle still reads only what the host holds.
TEST_F(IfileTest, MemberLongerThanTheIntRangeReadsToTheHostsEnd) {
  dir.write("host.dat", "0123456789");
  // The end would be 7 + 2147483647 = 2147483654, beyond a 32-bit signed integer. A sum that
  // wrapped to a negative number would make the member look empty.
  ASSERT_EQ(ifile_attach("huge", "host.dat", INT32_MAX, 7), 1);
  IFILE *f = iopen("huge");
  EXPECT_EQ(ieof(f), 0);
  EXPECT_EQ(read_all(f), "789");
  EXPECT_EQ(iget32_le(f), -1);
  EXPECT_NE(iseek(f, 0, 2), 0) << "its end lies past what a file position holds";
  EXPECT_NE(iseek(f, INT32_MAX, 0), 0);
  // The refused seeks must leave the handle usable. Position 1 in the member is host byte 8, the
  // character '8'.
  EXPECT_EQ(iseek(f, 1, 0), 0);
  EXPECT_EQ(iget8(f), '8');
  iclose(f);
}

// The disk is searched before the attach table. An origin of 0 rather than 5000 shows which of the
// two was opened.
TEST_F(IfileTest, PlainFileWinsOverMember) {
  make_host();
  dir.write("music/theme.aud", "on disk");
  IFILE *f = iopen("music/theme.aud");
  EXPECT_EQ(f->origin, 0);
  EXPECT_EQ(read_all(f), "on disk");
  iclose(f);
}

TEST_F(IfileTest, NameAttachedTwiceKeepsTheFirst) {
  dir.write("first.dat", "AAAAAAAAAA");
  dir.write("second.dat", "BBBBBBBBBB");
  EXPECT_EQ(ifile_attach("Same.txt", "first.dat", 4, 2), 1);
  // A name differing only in capitals counts as the same. The second call returns 0 and leaves
  // name, host, length and origin of the first record as they were.
  EXPECT_EQ(ifile_attach("same.txt", "second.dat", 8, 1), 0);
  EXPECT_EQ(ifile_attach("SAME.TXT", "second.dat", 8, 1), 0);
  EXPECT_EQ(ifile_count, 1);
  EXPECT_STREQ(ifile_table[0].name, "Same.txt");
  EXPECT_STREQ(ifile_table[0].host, "first.dat");
  EXPECT_EQ(ifile_table[0].length, 4);
  EXPECT_EQ(ifile_table[0].origin, 2);
  IFILE *f = iopen("same.txt");
  EXPECT_EQ(read_all(f), "AAAA");
  iclose(f);
}

TEST_F(IfileTest, MixedCaseMemberOpenedInLowerCase) {
  dir.write("host.dat", "xxHELLOyy");
  ASSERT_EQ(ifile_attach("Sprites/Hero.CEL", "host.dat", 5, 2), 1);
  for (const char *name : {"sprites/hero.cel", "SPRITES/HERO.CEL", "Sprites/Hero.CEL"}) {
    IFILE *f = iopen(name);
    EXPECT_EQ(read_all(f), "HELLO") << name;
    iclose(f);
  }
}

// The host's name is matched without regard to case as well, directory part included, and the
// handle carries the spelling found on disk.
TEST_F(IfileTest, HostNamedInOtherCaseIsStillFound) {
  dir.write("data/Game.RAR", "..member..");
  ASSERT_EQ(ifile_attach("m.txt", "DATA/game.rar", 6, 2), 1);
  IFILE *f = iopen("m.txt");
  EXPECT_EQ(read_all(f), "member");
  EXPECT_STREQ(f->name, "data/Game.RAR");
  iclose(f);
}

TEST_F(IfileTest, TableStaysSortedWithoutRegardToCase) {
  // Random order, mixed case, duplicates: the table must hold each name once,
  // the first attachment's record, in the order a full sort would give.
  std::vector<std::string> names;
  // A fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const char *parts[] = {"a", "B", "c", "_", "Z", "y", "0", "/"};
  for (int i = 0; i < 3000; i++) {
    std::string s;
    // With one to six parts out of eight, short names repeat often among 3000, also in different
    // capitals, which exercises the refusal of duplicates.
    int n = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < n; k++) s += parts[rng() % 8];
    names.push_back(s);
  }
  std::vector<std::string> unique;
  for (size_t i = 0; i < names.size(); i++) {
    bool seen = std::any_of(unique.begin(), unique.end(),
                            [&](const std::string &u) { return lower_compare(u.c_str(), names[i].c_str()) == 0; });
    // The index is passed as the length to mark the record, so the check below can tell which
    // attachment was kept. The host does not exist, and attaching still succeeds.
    int r = ifile_attach(names[i].c_str(), "host", static_cast<int32_t>(i), 0);
    EXPECT_EQ(r, seen ? 0 : 1) << names[i];
    if (!seen) unique.push_back(names[i]);
  }
  std::sort(unique.begin(), unique.end(),
            [](const std::string &a, const std::string &b) { return lower_compare(a.c_str(), b.c_str()) < 0; });
  // Must stop the test on failure, because the loop below uses table positions as indexes into the
  // expected list.
  ASSERT_EQ(ifile_count, static_cast<int>(unique.size()));
  for (int i = 0; i < ifile_count; i++) {
    EXPECT_EQ(ifile_table[i].name, unique[i]) << i;
    // The record is that of the first attachment of the name.
    size_t first = static_cast<size_t>(std::find_if(names.begin(), names.end(),
                                                    [&](const std::string &n) {
                                                      return lower_compare(n.c_str(), unique[i].c_str()) == 0;
                                                    }) -
                                       names.begin());
    EXPECT_EQ(ifile_table[i].length, static_cast<int32_t>(first)) << unique[i];
  }
}

TEST_F(IfileTest, ByteOrderReaders) {
  struct Case {
    // The values pin down the signs: 8-bit and 16-bit readers return 0xFF and 0xFFFE as positive
    // numbers, while the 32-bit one returns a signed value. The negative case uses -2 because -1
    // is also the answer to a short read.
    const char *reader;
    // Built from a literal that ends at the first zero byte, so no case may contain one.
    std::string bytes;
    long long expected;
    long long (*read)(IFILE *);
  } cases[] = {
      {"iget8", "\xFF", 0xFF, [](IFILE *h) -> long long { return iget8(h); }},
      {"iget16_be", "\x12\x34", 0x1234, [](IFILE *h) -> long long { return iget16_be(h); }},
      {"iget16_le", "\x12\x34", 0x3412, [](IFILE *h) -> long long { return iget16_le(h); }},
      {"iget16_le high", "\xFE\xFF", 0xFFFE, [](IFILE *h) -> long long { return iget16_le(h); }},
      {"iget32_le", "\x78\x56\x34\x12", 0x12345678, [](IFILE *h) -> long long { return iget32_le(h); }},
      {"iget32_be", "\x12\x34\x56\x78", 0x12345678, [](IFILE *h) -> long long { return iget32_be(h); }},
      {"iget32_le negative", "\xFE\xFF\xFF\xFF", -2, [](IFILE *h) -> long long { return iget32_le(h); }},
      {"iget64_le", "\x08\x07\x06\x05\x04\x03\x02\x01", 0x0102030405060708LL,
       [](IFILE *h) -> long long { return iget64_le(h); }},
      {"iget64_be", "\x01\x02\x03\x04\x05\x06\x07\x08", 0x0102030405060708LL,
       [](IFILE *h) -> long long { return iget64_be(h); }},
  };
  for (const Case &c : cases) {
    dir.write("bytes.bin", c.bytes);
    IFILE *f = iopen("bytes.bin");
    EXPECT_EQ(c.read(f), c.expected) << c.reader;
    // The end is reported as soon as the last byte has been taken, before any read has failed.
    EXPECT_EQ(ieof(f), 1) << c.reader;
    EXPECT_EQ(c.read(f), -1) << c.reader << " at the end";
    iclose(f);
    // Every shorter file is a short read: -1, never stray bytes.
    for (size_t n = 0; n < c.bytes.size(); n++) {
      dir.write("short.bin", c.bytes.substr(0, n));
      IFILE *s = iopen("short.bin");
      EXPECT_EQ(c.read(s), -1) << c.reader << " with " << n << " bytes";
      iclose(s);
    }
  }
}

TEST_F(IfileTest, WritersGiveTheBytesAndReadersReadThemBack) {
  IFILE *f = iopen_write("out.bin");
  EXPECT_EQ(ilength(f), 0);
  // Only the low eight bits are written, so 0x1AB becomes 0xAB.
  iput8(0x1AB, f);
  iput16_le(0x1234, f);
  iput16_be(0x1234, f);
  iput32_le(0x12345678, f);
  iput32_be(0x12345678, f);
  iput64_le(0x0102030405060708LL, f);
  iput64_be(0x0102030405060708LL, f);
  iput32_le(-1, f);
  iput64_be(-2, f);
  EXPECT_EQ(iwrite("zz", 2, f), 2);
  EXPECT_EQ(ilength(f), 0) << "a write handle's length stays 0";

  // A write handle can be moved and read as well. Its length of 0 does not clip these reads.
  EXPECT_EQ(iseek(f, 0, 0), 0);
  EXPECT_EQ(iget8(f), 0xAB);
  EXPECT_EQ(iget16_le(f), 0x1234);
  EXPECT_EQ(iget16_be(f), 0x1234);
  EXPECT_EQ(iget32_le(f), 0x12345678);
  EXPECT_EQ(iget32_be(f), 0x12345678);
  EXPECT_EQ(iget64_le(f), 0x0102030405060708LL);
  EXPECT_EQ(iget64_be(f), 0x0102030405060708LL);
  // Here -1 is the stored value, though it looks like a short read. That the next call yields -2
  // shows that exactly these four bytes were consumed.
  EXPECT_EQ(iget32_le(f), -1);
  EXPECT_EQ(iget64_be(f), -2);
  char tail[2];
  EXPECT_EQ(iread(tail, 2, f), 2);
  EXPECT_EQ(iget8(f), -1);
  iclose(f);

  // The sum gives the sizes of the ten writes in order, 43 bytes in all; a new write needs its
  // bytes and its size added here.
  std::string expected("\xAB"
                       "\x34\x12"
                       "\x12\x34"
                       "\x78\x56\x34\x12"
                       "\x12\x34\x56\x78"
                       "\x08\x07\x06\x05\x04\x03\x02\x01"
                       "\x01\x02\x03\x04\x05\x06\x07\x08"
                       "\xFF\xFF\xFF\xFF"
                       "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"
                       "zz",
                       1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 2);
  EXPECT_EQ(dir.read("out.bin"), expected);
}

TEST_F(IfileTest, WriteHandleEmptiesAnExistingFile) {
  dir.write("out.bin", "old contents");
  IFILE *f = iopen_write("out.bin");
  iput8('n', f);
  iclose(f);
  EXPECT_EQ(dir.read("out.bin"), "n");
}

TEST_F(IfileTest, NullHandles) {
  iclose(nullptr);
  // With a null handle the result equals the whence argument, 2 here and 0 below, so a zero result
  // alone does not prove that a seek took place.
  EXPECT_EQ(iseek(nullptr, 10, 2), 2);
  EXPECT_EQ(iseek(nullptr, 10, 0), 0);
  EXPECT_EQ(iget8(nullptr), -1);
}

TEST_F(IfileTest, FatalOpens) {
  EXPECT_PANIC(iopen("missing.txt"), "iopen: Could not open file.*missing\\.txt");
  dir.write("adir/keep", "");
  EXPECT_PANIC(iopen("adir"), "iopen: Could not open file.*adir") << "a directory is not a file";
  // Attaching does not look for the host. A missing one becomes fatal only when the member is
  // opened, and the message then names the host.
  ASSERT_EQ(ifile_attach("orphan.txt", "gone.rar", 5, 10), 1);
  EXPECT_PANIC(iopen("orphan.txt"), "iopen: fopen failed on file.*gone\\.rar");
  EXPECT_PANIC(iopen_write("nodir/out.bin"), "iopen_write: cannot create file:.*nodir/out\\.bin");
}

TEST_F(IfileTest, TableHolds8192Entries) {
  // Static storage keeps the names alive for the whole test and more than 128 KB off the stack.
  static char names[IFILE_MAX_ENTRIES + 1][16];
  for (int i = 0; i < IFILE_MAX_ENTRIES; i++) {
    // 7919 is odd and the limit a power of two, so the products modulo 8192 hit each number once,
    // in scattered order: 0, 7919, 7646 and so on. This fills the table without duplicates and not
    // already sorted.
    snprintf(names[i], sizeof names[i], "f%05d", (i * 7919) % IFILE_MAX_ENTRIES);
    ASSERT_EQ(ifile_attach(names[i], "host", i, 0), 1) << i;
  }
  EXPECT_EQ(ifile_count, IFILE_MAX_ENTRIES);
  // The names are lower case and equally long, so strcmp agrees with the table's own order;
  // strictly less also rules out duplicates.
  for (int i = 1; i < ifile_count; i++) ASSERT_LT(strcmp(ifile_table[i - 1].name, ifile_table[i].name), 0);
  // Tried while the table is full: the search for a known name has to come before the check for
  // room.
  EXPECT_EQ(ifile_attach("F00001", "host", 0, 0), 0) << "a known name is refused, not fatal";
  snprintf(names[IFILE_MAX_ENTRIES], 16, "one_more");
  EXPECT_PANIC(ifile_attach(names[IFILE_MAX_ENTRIES], "host", 0, 0), "ifile_attach: Too many files.*one_more");
}
