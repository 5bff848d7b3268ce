// File access: plain files and members of mounted archives behind one handle.
//
// A name is opened as a plain file when one is found on disk (exactly as
// written, else case-blind component by component, regular files only), and
// otherwise as a member recorded by ifile_attach: the host file is opened and
// positioned at the member's origin, and the handle keeps positions, length
// and the end test relative to the member. Reads through a member handle are
// clipped at the member's end.
#include "orvalib/ifile.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "platform/platform.h"

IFILE_ENTRY ifile_table[IFILE_MAX_ENTRIES];
int ifile_count = 0;

// Room for the path that plat_find_file resolves.
#define IFILE_PATH_MAX 4096

// The runtime library's lower-case table, taken once.
struct LowerTable {
  unsigned char map[256];
  LowerTable() {
    for (int c = 0; c < 256; c++) map[c] = static_cast<unsigned char>(tolower(c));
  }
};
static const LowerTable &lower_table() {
  static const LowerTable table;
  return table;
}

// Case-blind order of the attach table: byte by byte through the lower-case
// table, as unsigned characters.
static int name_compare(const char *a, const char *b) {
  const unsigned char *map = lower_table().map;
  const unsigned char *pa = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *pb = reinterpret_cast<const unsigned char *>(b);
  for (;; pa++, pb++) {
    int ca = map[*pa], cb = map[*pb];
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

// Binary search of the attach table. Returns the index of the entry whose
// name equals the given one without regard to case, or -1; *insert_at (when
// given) receives the place where the name belongs in the sorted order.
static int table_find(const char *name, int *insert_at) {
  int lo = 0, hi = ifile_count;  // the answer lies in [lo, hi)
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int c = name_compare(name, ifile_table[mid].name);
    if (c == 0) {
      if (insert_at) *insert_at = mid;
      return mid;
    }
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (insert_at) *insert_at = lo;
  return -1;
}

static char *copy_text(const char *text) {
  size_t n = strlen(text);
  char *copy = static_cast<char *>(M_get(static_cast<int>(n + 1), 1));
  memcpy(copy, text, n + 1);
  return copy;
}

static IFILE *new_handle(int32_t length, int32_t origin, const char *name, FILE *stream) {
  IFILE *f = static_cast<IFILE *>(M_get(1, sizeof(IFILE)));
  f->length = length;
  f->origin = origin;
  f->name = copy_text(name);
  f->stream = stream;
  return f;
}

// Opens a regular file found by the plain-file rule; the path really opened
// goes to path. Returns null when there is no such file or it cannot be read.
static FILE *open_plain(const char *name, char *path) {
  if (!name || !plat_find_file(name, path, IFILE_PATH_MAX)) return nullptr;
  return fopen(path, "rb");
}

static int32_t stream_length(FILE *stream) {
  long here = ftell(stream);
  if (fseek(stream, 0, SEEK_END) != 0) return 0;
  long end = ftell(stream);
  fseek(stream, here, SEEK_SET);
  if (end < 0) return 0;
  return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

IFILE *iopen(const char *name) {
  char path[IFILE_PATH_MAX];
  if (FILE *stream = open_plain(name, path)) return new_handle(stream_length(stream), 0, path, stream);

  int at = name ? table_find(name, nullptr) : -1;
  if (at < 0) Panic("iopen: Could not open file", name);
  const IFILE_ENTRY &e = ifile_table[at];

  // The host is looked for by the plain-file rule too, so that a datafile
  // named in other case than on disk still serves its members.
  FILE *stream = open_plain(e.host, path);
  if (!stream) Panic("iopen: fopen failed on file", e.host);
  fseek(stream, e.origin, SEEK_SET);
  return new_handle(e.length, e.origin, path, stream);
}

IFILE *iopen_write(const char *name) {
  FILE *stream = name ? fopen(name, "w+b") : nullptr;
  if (!stream) Panic("iopen_write: cannot create file:", name);
  return new_handle(0, 0, name, stream);
}

void iclose(IFILE *f) {
  if (!f) return;
  if (f->stream) fclose(f->stream);
  if (f->name) M_free(f->name);
  M_free(f);
}

int iexists(const char *name) {
  if (!name) return 0;
  char path[IFILE_PATH_MAX];
  if (plat_find_file(name, path, sizeof path)) return 1;
  return table_find(name, nullptr) >= 0 ? 1 : 0;
}

int ifile_attach(const char *name, const char *host, int32_t length, int32_t origin) {
  if (!name) return 0;
  int at = 0;
  if (table_find(name, &at) >= 0) return 0;
  if (ifile_count >= IFILE_MAX_ENTRIES) Panic("ifile_attach: Too many files", name);
  // Insert at the sorted place: the same order a full sort would give, as
  // names are unique without regard to case.
  memmove(&ifile_table[at + 1], &ifile_table[at],
          static_cast<size_t>(ifile_count - at) * sizeof(IFILE_ENTRY));
  ifile_table[at].name = name;
  ifile_table[at].origin = origin;
  ifile_table[at].length = length;
  ifile_table[at].host = host;
  ifile_count++;
  return 1;
}

int32_t ilength(IFILE *f) { return f ? f->length : 0; }

int32_t itell(IFILE *f) {
  if (!f) return 0;
  return static_cast<int32_t>(ftell(f->stream) - f->origin);
}

// Positions are summed wide: a member's origin and length, or an offset
// from them, may pass what a long holds, and such a place does not exist.
static int seek_to(FILE *stream, long long place) {
  if (place < 0 || place > LONG_MAX) return -1;
  return fseek(stream, static_cast<long>(place), SEEK_SET);
}

static long long member_end(const IFILE *f) { return static_cast<long long>(f->origin) + f->length; }

int iseek(IFILE *f, int32_t offset, int whence) {
  if (!f) return whence;
  switch (whence) {
    case 0:
      return seek_to(f->stream, static_cast<long long>(f->origin) + offset);
    case 1:
      return fseek(f->stream, offset, SEEK_CUR);
    case 2:
      return seek_to(f->stream, member_end(f) + offset);
    default:
      return -1;
  }
}

int ieof(IFILE *f) {
  if (!f) return 1;
  return ftell(f->stream) >= member_end(f) ? 1 : 0;
}

// A write handle (origin and length both 0) has no end to clip at; every
// other handle is read no further than origin + length. For a plain file
// that is its end as it was when it was opened.
static int clip_count(IFILE *f, int count) {
  if (count <= 0) return 0;
  if (f->origin == 0 && f->length == 0) return count;
  long long end = member_end(f);
  long long here = ftell(f->stream);
  if (here < 0 || here >= end) return 0;
  long long left = end - here;
  return left < count ? static_cast<int>(left) : count;
}

int iread(void *buffer, int count, IFILE *f) {
  if (!f || !buffer) return 0;
  int n = clip_count(f, count);
  if (n == 0) return 0;
  return static_cast<int>(fread(buffer, 1, static_cast<size_t>(n), f->stream));
}

int iwrite(const void *buffer, int count, IFILE *f) {
  if (!f || !buffer || count <= 0) return 0;
  return static_cast<int>(fwrite(buffer, 1, static_cast<size_t>(count), f->stream));
}

// Reads exactly n bytes; false when they are not all there.
static bool read_exact(IFILE *f, unsigned char *bytes, int n) {
  return f && iread(bytes, n, f) == n;
}

int iget8(IFILE *f) {
  unsigned char b[1];
  if (!read_exact(f, b, 1)) return -1;
  return b[0];
}

int iget16_le(IFILE *f) {
  unsigned char b[2];
  if (!read_exact(f, b, 2)) return -1;
  return b[0] | (b[1] << 8);
}

int iget16_be(IFILE *f) {
  unsigned char b[2];
  if (!read_exact(f, b, 2)) return -1;
  return (b[0] << 8) | b[1];
}

static uint64_t bytes_le(const unsigned char *b, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = (v << 8) | b[i];
  return v;
}

static uint64_t bytes_be(const unsigned char *b, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | b[i];
  return v;
}

int32_t iget32_le(IFILE *f) {
  unsigned char b[4];
  if (!read_exact(f, b, 4)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(bytes_le(b, 4)));
}

int32_t iget32_be(IFILE *f) {
  unsigned char b[4];
  if (!read_exact(f, b, 4)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(bytes_be(b, 4)));
}

int64_t iget64_le(IFILE *f) {
  unsigned char b[8];
  if (!read_exact(f, b, 8)) return -1;
  return static_cast<int64_t>(bytes_le(b, 8));
}

int64_t iget64_be(IFILE *f) {
  unsigned char b[8];
  if (!read_exact(f, b, 8)) return -1;
  return static_cast<int64_t>(bytes_be(b, 8));
}

static void put_le(uint64_t v, int n, IFILE *f) {
  unsigned char b[8];
  for (int i = 0; i < n; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
  iwrite(b, n, f);
}

static void put_be(uint64_t v, int n, IFILE *f) {
  unsigned char b[8];
  for (int i = 0; i < n; i++) b[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
  iwrite(b, n, f);
}

void iput8(int value, IFILE *f) { put_le(static_cast<uint32_t>(value), 1, f); }
void iput16_le(int value, IFILE *f) { put_le(static_cast<uint32_t>(value), 2, f); }
void iput16_be(int value, IFILE *f) { put_be(static_cast<uint32_t>(value), 2, f); }
void iput32_le(int32_t value, IFILE *f) { put_le(static_cast<uint32_t>(value), 4, f); }
void iput32_be(int32_t value, IFILE *f) { put_be(static_cast<uint32_t>(value), 4, f); }
void iput64_le(int64_t value, IFILE *f) { put_le(static_cast<uint64_t>(value), 8, f); }
// The high 32-bit half first, each half high byte first: plain big-endian.
void iput64_be(int64_t value, IFILE *f) { put_be(static_cast<uint64_t>(value), 8, f); }
