// Word and string routines.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "orvalib/strlib.h"

namespace {

// Stands for "the result is exactly the pointer strlib_empty" in the tables.
const char *const EMPTY = nullptr;

std::string show(const char *s) {
  if (!s) return "(null)";
  std::string out = "\"";
  for (const char *p = s; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c > 126) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += *p;
    }
  }
  return out + "\"";
}

// A word result: either strlib_empty itself (expected EMPTY) or a copy with
// the expected text that is not strlib_empty.
void expect_word(const char *result, const char *expected, const std::string &what) {
  if (expected == EMPTY) {
    EXPECT_EQ(result, strlib_empty) << what << " gave " << show(result);
  } else {
    ASSERT_NE(result, nullptr) << what;
    EXPECT_NE(result, strlib_empty) << what;
    EXPECT_STREQ(result, expected) << what;
  }
}

struct WordCase {
  const char *text;
  const char *first;
  int rest_offset;  // -1: strrest gives strlib_empty
  const char *word2;
  const char *word3;
  int count;
  const char *last;
};

const WordCase word_cases[] = {
    // three words, single spaces
    {"alpha beta gamma", "alpha", 6, "beta", "gamma", 3, "gamma"},
    // a leading space: no first word, but it counts as a run of blanks, so
    // word 2 is the text's first word (and strlast, word 2, is it too)
    {" alpha beta", EMPTY, 7, "alpha", "beta", 2, "alpha"},
    // strfirst cuts at a space only: a tab keeps the whole text
    {"alpha\tbeta", "alpha\tbeta", 6, "beta", EMPTY, 2, "beta"},
    // ... and a word taken from the middle is cut the same way
    {"a b\tc", "a", 2, "b\tc", "c", 3, "c"},
    {"\tword", "\tword", -1, "word", EMPTY, 1, "\tword"},
    {"word", "word", -1, EMPTY, EMPTY, 1, "word"},
    {"word \t ", "word", -1, EMPTY, EMPTY, 1, "word"},
    {"a  b", "a", 3, "b", EMPTY, 2, "b"},
    {"one two ", "one", 4, "two", EMPTY, 2, "two"},
    {"   ", EMPTY, -1, EMPTY, EMPTY, 0, EMPTY},
    {" \t", EMPTY, -1, EMPTY, EMPTY, 0, EMPTY},
    {"", EMPTY, -1, EMPTY, EMPTY, 0, EMPTY},
    // a text that begins with a line feed has no first word
    {"\nabc", EMPTY, -1, "abc", EMPTY, 1, EMPTY},
    // control characters are blanks; bytes from 128 up are word characters
    {"x\x01y", "x\x01y", 2, "y", EMPTY, 2, "y"},
    {"\xE9t\xE9 caf\xE9", "\xE9t\xE9", 4, "caf\xE9", EMPTY, 2, "caf\xE9"},
    {"SECTION: sprites", "SECTION:", 9, "sprites", EMPTY, 2, "sprites"},
};

}  // namespace

TEST(Words, TableOfCases) {
  for (const WordCase &c : word_cases) {
    std::string what = "text " + show(c.text);
    expect_word(strfirst(c.text), c.first, what + " strfirst");

    const char *rest = strrest(c.text);
    if (c.rest_offset < 0) {
      EXPECT_EQ(rest, strlib_empty) << what << " strrest gave " << show(rest);
    } else {
      EXPECT_EQ(rest, c.text + c.rest_offset) << what << " strrest: a pointer into the text";
    }

    expect_word(strword(c.text, 1), c.first, what + " strword 1");
    expect_word(strword(c.text, 2), c.word2, what + " strword 2");
    expect_word(strword(c.text, 3), c.word3, what + " strword 3");
    expect_word(strword(c.text, 4), EMPTY, what + " strword 4");
    EXPECT_EQ(strwordcount(c.text), c.count) << what;
    expect_word(strlast(c.text), c.last, what + " strlast");
  }
}

TEST(Words, WordResultsAreRingCopiesNotTheText) {
  char text[] = "alpha beta";
  const char *first = strfirst(text);
  const char *second = strword(text, 2);
  EXPECT_NE(first, text);
  EXPECT_NE(second, text + 6);
  text[0] = 'X';
  text[6] = 'Y';
  EXPECT_STREQ(first, "alpha");
  EXPECT_STREQ(second, "beta");
}

TEST(Words, NothingIsAlwaysTheOneSharedEmptyString) {
  EXPECT_STREQ(strlib_empty, "");
  EXPECT_EQ(strfirst(nullptr), strlib_empty);
  EXPECT_EQ(strfirst(strlib_empty), strlib_empty);
  EXPECT_EQ(strrest(nullptr), strlib_empty);
  EXPECT_EQ(strrest(strlib_empty), strlib_empty);
  EXPECT_EQ(strword(nullptr, 2), strlib_empty);
  EXPECT_EQ(strword(strlib_empty, 2), strlib_empty);
  EXPECT_EQ(strlast(nullptr), strlib_empty);
  EXPECT_EQ(strwordcount(nullptr), 0);
  EXPECT_EQ(strwordcount(strlib_empty), 0);
  for (int n : {0, -1, INT_MIN}) EXPECT_EQ(strword("a b c", n), strlib_empty) << n;

  // An empty literal of the caller's is a different object: it is not
  // "nothing" by address, but strfirst of it is.
  static const char other_empty[1] = {'\0'};
  EXPECT_NE(static_cast<const char *>(other_empty), strlib_empty);
  EXPECT_EQ(strfirst(other_empty), strlib_empty);
}

TEST(Ring, TheTwentySixthBufferIsTheFirstAgain) {
  std::vector<char *> handed;
  for (int i = 0; i < STRTEMP_COUNT + 1; i++) handed.push_back(strtemp());
  std::set<char *> distinct(handed.begin(), handed.begin() + STRTEMP_COUNT);
  EXPECT_EQ(distinct.size(), static_cast<size_t>(STRTEMP_COUNT));
  EXPECT_EQ(handed[STRTEMP_COUNT], handed[0]);
  // neighbouring buffers are 4096 bytes apart or more
  for (char *a : distinct)
    for (char *b : distinct) {
      if (a < b) {
        EXPECT_GE(b - a, STRTEMP_SIZE);
      }
    }
}

TEST(Ring, StrtempHandsOutAnEmptiedBuffer) {
  char *a = strtemp();
  strcpy(a, "leftover");
  for (int i = 0; i < STRTEMP_COUNT - 1; i++) strtemp();
  char *again = strtemp();
  EXPECT_EQ(again, a);
  EXPECT_EQ(again[0], '\0');
}

TEST(Ring, AWordStaysValidForTwentyFourFurtherUses) {
  const char *kept = strfirst("kept word");
  for (int i = 0; i < STRTEMP_COUNT - 1; i++) strfirst("other");
  EXPECT_STREQ(kept, "kept");
  strfirst("overwriter");  // the 25th further use takes its buffer again
  EXPECT_STREQ(kept, "overwriter");
}

TEST(Ring, StrfirstTakesABufferEvenForNothing) {
  char *before = strtemp();
  strfirst(nullptr);
  strfirst("");
  strfirst(" ");
  for (int i = 0; i < STRTEMP_COUNT - 4; i++) strtemp();
  EXPECT_EQ(strtemp(), before);
}

TEST(LongInput, CopiesAreBoundedAt4095Characters) {
  const std::string one_word(5000, 'a');
  const char *first = strfirst(one_word.c_str());
  EXPECT_EQ(strlen(first), static_cast<size_t>(STRTEMP_SIZE - 1));
  EXPECT_EQ(std::string(first), one_word.substr(0, STRTEMP_SIZE - 1));
  EXPECT_EQ(strlen(strword(one_word.c_str(), 1)), static_cast<size_t>(STRTEMP_SIZE - 1));
  EXPECT_EQ(strlen(strlast(one_word.c_str())), static_cast<size_t>(STRTEMP_SIZE - 1));
  EXPECT_EQ(strwordcount(one_word.c_str()), 1);
  EXPECT_EQ(strrest(one_word.c_str()), strlib_empty);

  // "a " + a long second word: the second word is cut where the 4095
  // characters that the local copy holds end.
  const std::string two_words = "a " + std::string(6000, 'b');
  EXPECT_EQ(strlen(strword(two_words.c_str(), 2)), static_cast<size_t>(STRTEMP_SIZE - 1 - 2));
  EXPECT_EQ(strrest(two_words.c_str()), two_words.c_str() + 2);  // no copy, no bound
}

// A long copy into a ring buffer must not spill into the buffer after it,
// which lies in the same array (where the address checker cannot see it).
TEST(LongInput, ARingCopyLeavesTheNextBufferAlone) {
  const std::string long_word(10000, 'z');
  for (int start = 0; start < STRTEMP_COUNT; start++) {
    char *next = strtemp();
    strcpy(next, "marker");
    for (int i = 0; i < STRTEMP_COUNT - 2; i++) strtemp();
    const char *copy = strfirst(long_word.c_str());  // the buffer before next
    EXPECT_EQ(strlen(copy), static_cast<size_t>(STRTEMP_SIZE - 1));
    EXPECT_STREQ(next, "marker") << start;
    strtemp();  // shifts the ring by one for the next round
  }
}

TEST(LongInput, OnlyTheFirst4095CharactersAreCounted) {
  std::string many;
  while (many.size() < 10000) many += "x ";
  // words start at 0, 2, 4, ...; the last that starts below 4095 is at 4094
  const int seen = (STRTEMP_SIZE - 1 + 1) / 2;  // 2048
  EXPECT_EQ(strwordcount(many.c_str()), seen);
  expect_word(strword(many.c_str(), seen), "x", "last seen word");
  expect_word(strword(many.c_str(), seen + 1), EMPTY, "word beyond the bound");
  expect_word(strlast(many.c_str()), "x", "strlast");
  // strrest is not bounded: it walks the caller's text
  int steps = 0;
  for (const char *p = many.c_str(); p != strlib_empty; p = strrest(p)) steps++;
  EXPECT_EQ(steps, 5000);
}

TEST(LongInput, InPlaceRoutinesHandleLongTexts) {
  std::string text = "   " + std::string(5000, 'w') + " tail   \t";
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  strstrip(buf.data());
  EXPECT_EQ(std::string(buf.data()), std::string(5000, 'w') + " tail");

  std::vector<char> buf2(text.begin(), text.end());
  buf2.push_back('\0');
  char *kept = strkeepfirst(buf2.data());
  EXPECT_EQ(std::string(kept), std::string(5000, 'w'));

  std::string word(8000, 'q');
  std::vector<char> buf3(word.begin(), word.end());
  buf3.push_back('\0');
  EXPECT_EQ(std::string(strkeepfirst(buf3.data())), word);
}

TEST(Strkeepfirst, CutsAfterTheFirstWord) {
  struct Case {
    const char *text, *expected;
    int offset;  // of the result in the text
  } cases[] = {
      {"first second third", "first", 0},
      {"first   second", "first", 0},
      {"single", "single", 0},
      {"word   ", "word", 0},
      {"  first second", "first", 0},  // strstrip moves it to the start
      {"a\tb c", "a", 0},                // strrest stops the word at the tab
      {"", "", 0},
  };
  for (const Case &c : cases) {
    std::vector<char> buf(c.text, c.text + strlen(c.text) + 1);
    char *r = strkeepfirst(buf.data());
    EXPECT_EQ(r, buf.data() + c.offset) << show(c.text);
    EXPECT_STREQ(r, c.expected) << show(c.text);
  }
  EXPECT_EQ(strkeepfirst(nullptr), nullptr);
}

TEST(Strstrip, RemovesLeadingSpacesAndTrailingBlanks) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"  word \t", "word"},
      {"\tword", "\tword"},   // a leading tab is kept
      {" \tword", "\tword"},  // only the spaces go
      {"x", "x"},
      {" ", " "},  // shorter than 2
      {"   ", "   "},  // blanks only
      {" \t\r\n", " \t\r\n"},
      {"two words  ", "two words"},
      {"  two  words", "two  words"},
      {"word\r\n", "word"},
      {"ab", "ab"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::vector<char> buf(c.text, c.text + strlen(c.text) + 1);
    strstrip(buf.data());
    EXPECT_STREQ(buf.data(), c.expected) << show(c.text);
  }
  strstrip(nullptr);
  strstrip(const_cast<char *>(strlib_empty));  // never written
  EXPECT_STREQ(strlib_empty, "");
}

TEST(Stricmp, ComparesWholeTextsWithoutRegardToCase) {
  struct Case {
    const char *a, *b;
    int sign;  // -1, 0, 1
  } cases[] = {
      {"Sprite", "sPRITE", 0},
      {"", "", 0},
      {"a", "b", -1},
      {"b", "a", 1},
      {"A", "b", -1},
      {"-l", "-list", -1},  // the terminator takes part
      {"-list", "-l", 1},
      {"", "a", -1},
      {"abc", "ABD", -1},
      {"\xE9", "a", 1},   // unsigned bytes
      {"a", "\xE9", -1},
      {"Z", "[", 1},      // 'z' (122) against '[' (91), not 'Z' (90)
      {"_", "a", -1},
  };
  for (const Case &c : cases) {
    int r = stricmp(c.a, c.b);
    int sign = (r > 0) - (r < 0);
    EXPECT_EQ(sign, c.sign) << show(c.a) << " vs " << show(c.b) << " gave " << r;
  }
  EXPECT_EQ(stricmp("a", "b"), 'a' - 'b');
  EXPECT_EQ(stricmp("A", "b"), 'a' - 'b');
  EXPECT_EQ(stricmp("-l", "-list"), 0 - 'i');
  EXPECT_EQ(stricmp("\xE9", "a"), 0xE9 - 'a');
  EXPECT_EQ(stricmp("Z", "["), 'z' - '[');
  EXPECT_EQ(stricmp(nullptr, "x"), 666);
  EXPECT_EQ(stricmp("x", nullptr), 666);
  EXPECT_EQ(stricmp(nullptr, nullptr), 666);
}

TEST(SmallRoutines, Isblankchar) {
  for (int c = 1; c <= 32; c++) EXPECT_EQ(isblankchar(c), 1) << c;
  for (int c : {0, 33, int{'a'}, 127, 128, 255, -1, int{static_cast<char>('\xE9')}})
    EXPECT_EQ(isblankchar(c), 0) << c;
}

TEST(SmallRoutines, StratoiAndStrisnumber) {
  EXPECT_EQ(stratoi("42"), 42);
  EXPECT_EQ(stratoi("-7"), -7);
  EXPECT_EQ(stratoi("  12abc"), 12);
  EXPECT_EQ(stratoi("abc"), 0);
  EXPECT_EQ(stratoi("0x10"), 0);  // decimal only
  EXPECT_EQ(stratoi(nullptr), 0);

  struct Case {
    const char *text;
    int expected;
  } cases[] = {{"123", 1}, {"", 1},    {"+", 1},   {"1-2", 1},   {"-5", 1}, {"+-+", 1},
               {"12a", 0}, {" 1", 0},  {"1.5", 0}, {"\xB2", 0},  {"x", 0}};
  for (const Case &c : cases) EXPECT_EQ(strisnumber(c.text), c.expected) << show(c.text);
  EXPECT_EQ(strisnumber(nullptr), 0);
}

TEST(SmallRoutines, StrfixslashAndStrblankout) {
  char path[] = "Sub\\Dir\\file.txt";
  strfixslash(path);
  EXPECT_STREQ(path, "Sub/Dir/file.txt");
  char list[] = "a,b,,c";
  strblankout(list, ',');
  EXPECT_STREQ(list, "a b  c");
  char high[] = "x\xE9y";
  strblankout(high, 0xE9);
  EXPECT_STREQ(high, "x y");
  char same[] = "abc";
  strblankout(same, 0);
  EXPECT_STREQ(same, "abc");
  strfixslash(nullptr);
  strblankout(nullptr, 'x');
}
