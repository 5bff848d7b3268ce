// What a fuzz target needs to jump back out of a stopped load for hours on
// end: the code under test ends the program on bad data (Panic, exit), and
// the target turns that into a longjmp, which skips every destructor and
// every close. So each input's heap blocks (from any library, through the
// sanitizer's allocation hooks) and its open streams (fopen and fclose are
// wrapped at link time: -Wl,--wrap=fopen,--wrap=fopen64,--wrap=fclose) are
// tracked, and after a jump whatever the input left behind is closed and
// freed.
//
//   fuzz_track_begin();                 // first thing of each input
//   if (setjmp(back) == 0) run(); else { reset globals; fuzz_track_release(); }
//   fuzz_track_end();
//
// Blocks that the input stored in globals meant to outlive it must be
// forgotten or rebuilt by the target before fuzz_track_release frees them.
// Include this header in one file of the target only.
#pragma once
#include <pthread.h>
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Blocks made by operator new are freed with free() after a jump.
extern "C" const char *__asan_default_options(void) { return "alloc_dealloc_mismatch=0:detect_leaks=0"; }

namespace fuzz_recover {

constexpr uint32_t SLOTS = 1u << 20;  // a power of two
constexpr uint32_t ORDER_MAX = SLOTS / 2;
constexpr int FILES_MAX = 256;

struct Slot {
  const volatile void *block;  // null with the current generation: a deleted entry
  uint32_t generation;         // an older generation: an empty slot
};
inline Slot slots[SLOTS];
inline const volatile void *order[ORDER_MAX];  // insertion order, for the release
inline uint32_t order_count = 0;
inline uint32_t generation = 1;
inline bool tracking = false;
inline pthread_t owner;

inline FILE *files[FILES_MAX];
inline int file_count = 0;
inline bool files_overflowed = false;

inline uint32_t home(const volatile void *block) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(block) >> 3) * 2654435761u) & (SLOTS - 1);
}

inline bool ours(void) { return tracking && pthread_equal(pthread_self(), owner); }

inline void on_malloc(const volatile void *block, size_t) {
  if (!block || !ours()) return;
  if (order_count >= ORDER_MAX) {
    tracking = false;  // too many for one input: this input is not cleaned up
    return;
  }
  order[order_count++] = block;
  for (uint32_t i = home(block);; i = (i + 1) & (SLOTS - 1))
    if (slots[i].generation != generation || !slots[i].block) {
      slots[i] = Slot{block, generation};
      return;
    }
}

inline Slot *find(const volatile void *block) {
  for (uint32_t i = home(block);; i = (i + 1) & (SLOTS - 1)) {
    if (slots[i].generation != generation) return nullptr;
    if (slots[i].block == block) return &slots[i];
  }
}

inline void on_free(const volatile void *block) {
  if (!block || !ours()) return;
  if (Slot *s = find(block)) s->block = nullptr;
}

inline void install(void) {
  static bool done = false;
  if (done) return;
  done = true;
  // The C library makes standard output's buffer at its first use, which
  // may fall inside an input: it is given one that is never freed.
  static char stdout_buffer[BUFSIZ];
  setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
  owner = pthread_self();
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}

}  // namespace fuzz_recover

extern "C" {
FILE *__real_fopen(const char *name, const char *mode);
FILE *__real_fopen64(const char *name, const char *mode);
int __real_fclose(FILE *stream);

inline FILE *fuzz_remember_file(FILE *f) {
  using namespace fuzz_recover;
  if (f && tracking) {
    if (file_count < FILES_MAX)
      files[file_count++] = f;
    else
      files_overflowed = true;
  }
  return f;
}
FILE *__wrap_fopen(const char *name, const char *mode) { return fuzz_remember_file(__real_fopen(name, mode)); }
FILE *__wrap_fopen64(const char *name, const char *mode) {
  return fuzz_remember_file(__real_fopen64(name, mode));
}
int __wrap_fclose(FILE *stream) {
  using namespace fuzz_recover;
  for (int i = 0; i < file_count; i++)
    if (files[i] == stream) {
      files[i] = files[--file_count];
      break;
    }
  return __real_fclose(stream);
}
}

inline void fuzz_track_begin(void) {
  using namespace fuzz_recover;
  install();
  generation++;
  order_count = 0;
  file_count = 0;
  files_overflowed = false;
  tracking = true;
}

// After a jump: closes the streams the input left open, then frees the
// blocks it left allocated.
inline void fuzz_track_release(void) {
  using namespace fuzz_recover;
  if (!tracking) {
    // Tracking gave up on this input (too many blocks): close its streams at least.
    while (file_count > 0) __real_fclose(files[--file_count]);
    return;
  }
  while (file_count > 0) __wrap_fclose(files[file_count - 1]);
  if (files_overflowed) abort();  // more streams than the table holds: a leak worth a report
  tracking = false;
  for (uint32_t i = 0; i < order_count; i++) {
    Slot *s = find(order[i]);
    if (s && s->block) {
      s->block = nullptr;
      free(const_cast<void *>(order[i]));
    }
  }
  order_count = 0;
}

inline void fuzz_track_end(void) { fuzz_recover::tracking = false; }
