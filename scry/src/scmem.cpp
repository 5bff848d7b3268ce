// Tracked allocation and growable byte buffers: a compilation allocates
// through here so that it can release everything it made in one sweep.
#include <cstdlib>
#include <cstring>

#include "scry/scry.h"

namespace {

// Records the blocks it hands out in hash chains picked by address, so that scmemFreeAll can
// release them together. The growable buffers get their storage the same way, so that sweep takes
// their data too, and such a buffer needs scbufInit before it is used again. scmemReset and
// scmemForgetAll drop only the records, after which the blocks must be freed one by one.
struct Record {
  Record *next;
  void *pointer;
};

Record *buckets[scmemBUCKETS];

}  // namespace

int scmemHash(const void *pointer) {
  return static_cast<int>(reinterpret_cast<uintptr_t>(pointer) % scmemBUCKETS);
}

// A block must be tracked once only: untrack removes a single record, and a second one would make
// scmemFreeAll free the block twice.
void scmemTrack(void *pointer) {
  if (!pointer) return;
  Record *r = static_cast<Record *>(malloc(sizeof(Record)));
  if (!r) return;
  Record *&head = buckets[scmemHash(pointer)];
  r->next = head;
  r->pointer = pointer;
  head = r;
}

// By address value, so that a block already moved by realloc can be untracked.
static void untrack(uintptr_t address) {
  // Walks by the link rather than the record, so unlinking the chain's head needs no special case.
  for (Record **at = &buckets[address % scmemBUCKETS]; *at; at = &(*at)->next) {
    if (reinterpret_cast<uintptr_t>((*at)->pointer) == address) {
      Record *gone = *at;
      *at = gone->next;
      free(gone);
      return;
    }
  }
}

void scmemUntrack(void *pointer) {
  if (pointer) untrack(reinterpret_cast<uintptr_t>(pointer));
}

void *scmemAlloc(int bytes) {
  if (bytes < 0) return nullptr;
  // Zero bytes become one, so that a null result still means failure.
  void *p = calloc(1, bytes ? static_cast<size_t>(bytes) : 1);
  scmemTrack(p);
  return p;
}

char *scmemStrdup(const char *text) {
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(scmemAlloc(static_cast<int>(n)));
  if (copy) memcpy(copy, text, n);
  return copy;
}

void scmemFree(void *pointer) {
  if (!pointer) return;
  scmemUntrack(pointer);
  free(pointer);
}

void *scmemRealloc(void *pointer, int bytes) {
  if (!pointer) return scmemAlloc(bytes);
  if (bytes < 0) return nullptr;
  // Kept as a number because the old pointer may not be used once realloc has released its block.
  const uintptr_t old = reinterpret_cast<uintptr_t>(pointer);
  // Bytes gained by growing are not zeroed, unlike those of a new block.
  void *moved = realloc(pointer, bytes ? static_cast<size_t>(bytes) : 1);
  if (!moved) return nullptr;  // the old block stays valid and tracked
  if (reinterpret_cast<uintptr_t>(moved) != old) {
    untrack(old);
    scmemTrack(moved);
  }
  return moved;
}

static void drop_records(bool free_blocks) {
  for (Record *&head : buckets) {
    while (head) {
      Record *r = head;
      head = r->next;
      if (free_blocks) free(r->pointer);
      free(r);
    }
  }
}

// Forgetting a record frees the record itself (it is the library's own
// bookkeeping), never the block it tracked.
void scmemReset(void) { drop_records(false); }
void scmemForgetAll(void) { drop_records(false); }
void scmemFreeAll(void) { drop_records(true); }

// ---------------------------------------------------------------- buffers

void scbufInit(scBuffer *buffer, int capacity) {
  if (capacity < 1) capacity = 1;
  buffer->data = static_cast<unsigned char *>(scmemAlloc(capacity));
  buffer->capacity = buffer->data ? capacity : 0;
  buffer->length = 0;
}

void scbufFree(scBuffer *buffer) {
  scmemFree(buffer->data);
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->length = 0;
}

void scbufDrop(scBuffer *buffer, int n) {
  buffer->length -= n;
  if (buffer->length < 0) buffer->length = 0;
}

// Leaves more than 16 bytes spare, and leaves the buffer unchanged if it cannot grow. With
// capacity 100, length 90 and n 4, the sum 110 reaches the capacity, so it grows to 100 + 12 + 4 +
// 256 = 372. A buffer emptied by scbufFree grows from null in the same way. `bytes` must not point
// into the buffer, whose block may move.
void scbufAppend(scBuffer *buffer, int n, const void *bytes) {
  if (n <= 0) return;
  if (buffer->length + n + 16 >= buffer->capacity) {
    int grown = buffer->capacity + buffer->capacity / 8 + n + 256;
    void *moved = scmemRealloc(buffer->data, grown);
    if (!moved) return;
    buffer->data = static_cast<unsigned char *>(moved);
    buffer->capacity = grown;
  }
  memcpy(buffer->data + buffer->length, bytes, static_cast<size_t>(n));
  buffer->length += n;
}

void scbufAppendInt(scBuffer *buffer, int value) { scbufAppend(buffer, 4, &value); }

// The terminator goes in too, so a null text adds one zero byte.
void scbufAppendString(scBuffer *buffer, const char *text) {
  if (!text) text = "";
  scbufAppend(buffer, static_cast<int>(strlen(text)) + 1, text);
}

void scbufAlign(scBuffer *buffer) {
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  // Length 6 gets 2 zero bytes, length 8 none.
  if (buffer->length % 4) scbufAppend(buffer, 4 - buffer->length % 4, zeros);
}
