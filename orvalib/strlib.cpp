// Word and string routines.
//
// A blank is any byte from 1 to 32 taken unsigned; every other byte except
// the string end is a word character. Words handed back as copies live in
// the strtemp ring; "nothing" is always the one pointer strlib_empty.
//
// Every copy into a 4096-byte buffer (the ring and the local buffers of
// strword and strwordcount) is bounded at STRTEMP_SIZE - 1 characters, so a
// longer text is seen as its first 4095 characters and never overruns.
#include "orvalib/strlib.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "orvalib/ilog.h"

// An object of its own, so that no other empty literal can share its address.
static const char strlib_empty_text[1] = {'\0'};
const char *const strlib_empty = strlib_empty_text;

static char strtemp_ring[STRTEMP_COUNT][STRTEMP_SIZE];
static int strtemp_last = 0;  // the first buffer handed out is buffer 1

static inline bool is_blank(unsigned char c) { return c >= 1 && c <= 32; }
static inline bool is_word(unsigned char c) { return c > 32; }

// Copies at most STRTEMP_SIZE - 1 characters of text into a buffer of
// STRTEMP_SIZE bytes and ends the copy.
static void bounded_copy(char *buffer, const char *text) {
  size_t n = strnlen(text, STRTEMP_SIZE - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}

char *strtemp(void) {
  strtemp_last = (strtemp_last + 1) % STRTEMP_COUNT;
  char *buffer = strtemp_ring[strtemp_last];
  buffer[0] = '\0';
  return buffer;
}

const char *strfirst(const char *text) {
  char *buffer = strtemp();  // taken on every call, also for "nothing"
  if (!text) return strlib_empty;
  if (text == strlib_empty) return strlib_empty;
  if (text[0] == '\0' || text[0] == '\n') return strlib_empty;

  bounded_copy(buffer, text);
  char *space = strchr(buffer, ' ');  // a space only: a tab does not end it
  if (space) *space = '\0';

  for (const char *p = buffer; *p; p++)
    if (is_word(static_cast<unsigned char>(*p))) return buffer;
  return strlib_empty;  // empty (began with a space) or blanks only
}

const char *strrest(const char *text) {
  if (!text) return strlib_empty;
  const char *p = text;
  while (is_blank(static_cast<unsigned char>(*p))) p++;
  if (!*p) return strlib_empty;
  while (is_word(static_cast<unsigned char>(*p))) p++;
  if (!*p) return strlib_empty;
  while (is_blank(static_cast<unsigned char>(*p))) p++;
  if (!*p) return strlib_empty;
  return p;
}

const char *strword(const char *text, int n) {
  if (n == 1) return strfirst(text);
  if (!text || n <= 0) return strlib_empty;

  char copy[STRTEMP_SIZE];
  bounded_copy(copy, text);
  if (!copy[0]) return strlib_empty;

  // The n-th word follows the (n - 1)-th run of blanks; a run at the very
  // start counts as one.
  int count = 1;
  for (char *p = copy; *p; p++) {
    if (!is_blank(static_cast<unsigned char>(*p))) continue;
    *p = '\0';
    unsigned char next = static_cast<unsigned char>(p[1]);
    if (next == '\0' || is_word(next)) {
      count++;
      if (count == n) return strfirst(p + 1);
    }
  }
  return strlib_empty;
}

const char *strlast(const char *text) { return strword(text, strwordcount(text)); }

int strwordcount(const char *text) {
  if (!text) return 0;
  char copy[STRTEMP_SIZE];
  bounded_copy(copy, text);

  const char *p = copy;
  while (is_blank(static_cast<unsigned char>(*p))) p++;
  if (!*p) return 0;  // empty, or blanks only

  // Every application of strrest steps over one word; the one that finds
  // nothing more stepped over the last.
  int count = 0;
  const char *rest = copy;
  do {
    rest = strrest(rest);
    count++;
  } while (rest != strlib_empty);
  return count;
}

char *strkeepfirst(char *text) {
  if (!text) return text;
  const char *first = strfirst(text);
  char *found = strstr(text, first);
  if (!found) Panic("Oh no!  The string vanished", first);

  const char *rest = strrest(found);
  if (rest != strlib_empty) found[rest - found - 1] = '\0';
  strstrip(found);
  return found;
}

void strstrip(char *text) {
  if (!text || text == strlib_empty) return;
  size_t len = strlen(text);
  if (len < 2) return;

  size_t last_word = len;  // index of the last word character
  for (size_t i = len; i-- > 0;)
    if (is_word(static_cast<unsigned char>(text[i]))) {
      last_word = i;
      break;
    }
  if (last_word == len) return;  // blanks only

  size_t lead = 0;
  while (text[lead] == ' ') lead++;  // leading spaces only, not tabs
  size_t keep = last_word + 1 - lead;
  memmove(text, text + lead, keep);
  text[keep] = '\0';
}

int isblankchar(int c) { return is_blank(static_cast<unsigned char>(c)) ? 1 : 0; }

int stratoi(const char *text) { return text ? atoi(text) : 0; }

int strisnumber(const char *text) {
  if (!text) return 0;
  for (const char *p = text; *p; p++)
    if (!(isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-')) return 0;
  return 1;
}

void strfixslash(char *text) {
  if (!text) return;
  for (char *p = text; *p; p++)
    if (*p == '\\') *p = '/';
}

void strblankout(char *text, int c) {
  if (!text) return;
  for (char *p = text; *p; p++)
    if (*p == static_cast<char>(c)) *p = ' ';
}

// Compares the whole texts, terminators included, so that a text is never
// equal to a longer one that it begins ("-l" against "-list").
int stricmp(const char *a, const char *b) {
  if (!a || !b) return 666;
  const unsigned char *pa = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *pb = reinterpret_cast<const unsigned char *>(b);
  for (;; pa++, pb++) {
    if (*pa != *pb) {
      int la = static_cast<unsigned char>(tolower(*pa));
      int lb = static_cast<unsigned char>(tolower(*pb));
      if (la != lb) return la - lb;
    }
    if (!*pa) return 0;  // both ended, every pair equal
  }
}
