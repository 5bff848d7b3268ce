// Fuzz target for the PE compiler: the input is one source file, compiled
// through both passes. A compile error or a fatal stop jumps back here
// instead of ending the program, so both are accepted outcomes; only
// crashes and sanitizer reports are findings. The jump skips destructors,
// hence no leak checks.
//
// libFuzzer build, by hand from the repository root (object files of a
// clang build of orvalib, kernel and pe, or the sources listed):
//
//   clang++ -m32 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I.
//     fuzz/pe_fuzz.cpp pe/*.cpp kernel/*.cpp orvalib/*.cpp platform/platform.cpp
//     $(PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --cflags --libs allegro)
//     -ljpeg -o pe_fuzz
//   (one command line)
//   ASAN_OPTIONS=detect_leaks=0 ./pe_fuzz -detect_leaks=0 corpus/
//
// Built with PE_FUZZ_DRIVER the file has its own main, which compiles a
// fixed corpus of seeds and of mutations made from them (the test command
// runs it), or the files named on its command line.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/party.h"
#include "kernel/resource.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "pe/pe_compiler.h"
#include "pe/pe_error.h"
#include "pe/pe_syntax.h"

static jmp_buf recover;
static std::string source_path;

[[noreturn]] static void jump_back(void) { longjmp(recover, 1); }

#ifdef PE_FUZZ_WRAP_EXIT
// Linked with -Wl,--wrap=exit: a stop inside a compile (a second Panic, a
// SafePanic) comes back here too instead of ending the fuzzer.
static bool inside = false;
extern "C" {
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status) {
  if (inside) longjmp(recover, 1);
  __real_exit(status);
}
}
#define FUZZ_INSIDE(on) (inside = (on))
// What a stopped compile leaves open or allocated is released after the jump.
#include "fuzz/fuzz_recover.h"
#define FUZZ_TRACK_BEGIN() fuzz_track_begin()
#define FUZZ_TRACK_RELEASE() fuzz_track_release()
#define FUZZ_TRACK_END() fuzz_track_end()
#else
#define FUZZ_TRACK_BEGIN() ((void)0)
#define FUZZ_TRACK_RELEASE() ((void)0)
#define FUZZ_TRACK_END() ((void)0)
#define FUZZ_INSIDE(on) ((void)0)
#endif
static void silent(const char *, ...) {}

static void free_functions(void) {
  for (int i = 0; i < pefunc_count; i++) {
    if (pefunc_table[i].name) M_free(pefunc_table[i].name);
    if (pefunc_table[i].code) M_free(pefunc_table[i].code);
  }
  if (pefunc_table) M_free(pefunc_table);
  pefunc_table = nullptr;
  pefunc_count = 0;
}

static void compile_file(void) {
  compiler_init();
  compiler_openfile(source_path.c_str());
  int count = compiler_pass1();
  compiler_closefile();
  if (count <= 0) return;
  pefunc_table = static_cast<PEFUNC *>(M_get(count, sizeof(PEFUNC)));
  compiler_openfile(source_path.c_str());
  if (count > 0) {
    PECOMPILED *out = static_cast<PECOMPILED *>(M_get(count, sizeof(PECOMPILED)));
    compiler_pass2(out);
    for (int i = 0; i < count; i++) {
      PEFUNC &p = pefunc_table[pefunc_count++];
      p.name = static_cast<char *>(M_get(static_cast<int>(strlen(out[i].name)) + 1, 1));
      strcpy(p.name, out[i].name);
      p.code = out[i].code;
      p.code_size = out[i].code_size;
      p.allocated_size = out[i].allocated_size;
    }
    M_free(out);
  }
  compiler_closefile();
}

static void compile_input(const uint8_t *data, size_t size);

// Once, before any input: what the compiler keeps for the whole run is
// made outside the inputs (one untracked compile).
static void get_ready(void) {
  static bool ready = false;
  if (ready) return;
  ready = true;
  party_alloc_tables();
  char dir[] = "/tmp/pe_fuzz.XXXXXX";
  if (!mkdtemp(dir)) abort();
  source_path = std::string(dir) + "/fuzz.pe";
  static const char warm[] = "integer g\nfunction main\n  let g = 1\nend\n";
  compile_input(reinterpret_cast<const uint8_t *>(warm), sizeof warm - 1);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  get_ready();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  get_ready();
  FUZZ_TRACK_BEGIN();
  compile_input(data, size);
  FUZZ_TRACK_END();
  return 0;
}

static void compile_input(const uint8_t *data, size_t size) {
  ilog_hook = silent;
  compiler_wait_key = jump_back;
  Panic_Shutdown_hook = jump_back;
  FILE *f = fopen(source_path.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  FUZZ_INSIDE(true);
  bool stopped = setjmp(recover) != 0;
  if (!stopped) compile_file();
  FUZZ_INSIDE(false);
  TF_free(&pe_text);
  free_functions();
  pe_compiler_reset();
  if (stopped) FUZZ_TRACK_RELEASE();
}

#ifdef PE_FUZZ_DRIVER
static const char *const seeds[] = {
    "integer g = 5\nfunction main\n  integer i\n  for i = 1 to g\n    add g + i\n  next\nend\n",
    "object who\nfunction f\n  let who = player.pocket\n  if who == player\n  or who.stats.hp > 2\n"
    "    print who.name\n  else\n    print \"no\"\n  endif\nend\n",
    "function f\n  integer n\n  do\n    add n + 1\n    if n == 3\n      break\n    endif\n  while n < 9\n"
    "  label out\n  goto out\nend\n",
    "integer_array a[4]\nconst LIMIT = 3\nlocal\nfunction g\n  let a[LIMIT] = 2\n  call g\nend\nendlocal\n",
    "/* comment\n*/\nfunction f # note\n  print party[1].stats.hp\n  if_not_exists player.target\n  endif\nend\n",
};

static std::string mutate(const std::string &seed, uint32_t &state) {
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  static const char *const pieces[] = {"\"", "[", "]", ".", "#", "/*", "*/", " if ", " next", " end\n",
                                       "\n", "999999999999", "-", "@@1@@if", " or ", "=", " function x\n"};
  std::string s = seed;
  int edits = 1 + next() % 6;
  for (int e = 0; e < edits && !s.empty(); e++) {
    size_t at = next() % (s.size() + 1);
    switch (next() % 4) {
      case 0: s.erase(at, 1 + next() % 8); break;
      case 1: s.insert(at, pieces[next() % (sizeof pieces / sizeof *pieces)]); break;
      case 2: s.insert(at, 1, static_cast<char>(next() % 256)); break;
      default: s.insert(at, s.substr(next() % s.size(), next() % 40)); break;
    }
  }
  return s;
}

int main(int argc, char **argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; i++) {
      FILE *f = fopen(argv[i], "rb");
      if (!f) continue;
      std::vector<uint8_t> bytes;
      for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
      fclose(f);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return 0;
  }
  uint32_t state = 12345;
  int runs = 0;
  for (const char *seed : seeds) {
    std::string s = seed;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    runs++;
    for (int i = 0; i < 400; i++) {
      std::string m = mutate(s, state);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(m.data()), m.size());
      runs++;
    }
  }
  printf("pe_fuzz: %d inputs compiled\n", runs);
  return 0;
}
#endif
