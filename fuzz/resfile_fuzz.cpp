// libFuzzer target for the resource compiler and the editor's writer of its
// file. Each input is a resource.txt, compiled as the editor compiles it in
// a directory that holds two pictures, a script image name and one PE file
// (read by a small stand-in PE compiler that declares a function for each
// "function NAME" line). A file the compiler refuses ends in a clean stop:
// Panic, SafePanic and exit are wrapped at link time and jump back here.
// For every file it accepts and the writer can write, writing, compiling
// the written text and writing again must give the same text; a stop on the
// written text or a different second text aborts. Built and run by
// fuzz/CMakeLists.txt; run_resfile_fuzz.sh writes the seeds.
#include <allegro.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/fuzz_stop.h"
#include "editor/reswrite.h"
#include "kernel/hooks.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/textfile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/resource_files.h"

static void quiet(const char *, ...) {}
static void quiet_bug(const char *) {}

// ---- the stand-in PE compiler ----
static std::vector<std::string> declared;
static std::deque<std::string> names;

static void pe_open(const char *name) {
  declared.clear();
  FILE *f = fopen(name, "rb");
  if (!f) {
    // Lower case, as the file lookup finds names.
    std::string lower = name;
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    f = fopen(lower.c_str(), "rb");
  }
  if (!f) return;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    char word[64], function[64];
    if (sscanf(line, "%63s %63s", word, function) == 2 && strcmp(word, "function") == 0)
      declared.push_back(function);
  }
  fclose(f);
}
static int pe_pass1(void) { return static_cast<int>(declared.size()); }
static void pe_pass2(PECOMPILED *out) {
  for (size_t k = 0; k < declared.size(); k++) {
    names.push_back(declared[k]);
    out[k].name = names.back().data();
    out[k].code = static_cast<unsigned char *>(M_get(4, 1));
    out[k].allocated_size = 4;
    out[k].code_size = 1;
    out[k].local = 0;
  }
}

static void put(const char *name, const std::string &bytes) {
  FILE *f = fopen(name, "wb");
  if (!f) abort();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char pattern[] = "/tmp/resfile_fuzz.XXXXXX";
  if (!mkdtemp(pattern)) abort();
  if (chdir(pattern) != 0) abort();
  ilog_hook = quiet;
  hook_bug = quiet_bug;
  hook_pe_init = [] {};
  hook_pe_openfile = pe_open;
  hook_pe_pass1 = pe_pass1;
  hook_pe_pass2 = pe_pass2;
  hook_pe_closefile = [] {};
  hook_pe_term = [] {};
  M_init();
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  colour_depth = 8;
  mask_colour = 0;
  put("hero.cel", cel(16, 16));
  put("wall.cel", cel(48, 32));
  put("dead.vrm", vrm_image(96, 96));
  put("main.pe",
      "function trackstop\nfunction update_life\nfunction erase\nfunction if_triggered\n"
      "function walk\nfunction use_door\n");
  edit_mode = 2;
  return 0;
}

// Compiles resource.txt as the editor does; false when it stopped.
static bool compile_as_editor(void) {
  free_resources();
  names.clear();
  MAX_SPRITES = MAX_SEQUENCES = MAX_CHARACTERS = MAX_TILES = MAX_VRMS = MAX_WAVS = MAX_MODS = 16;
  MAX_PE_FILES = 4;
  skipunknowns = 0;
  fuzz_inside = true;
  if (setjmp(fuzz_stop_return)) {
    fuzz_inside = false;
    return false;
  }
  compile_resources("resource.txt");
  own_resource_strings();
  VRM_Fixups();
  fuzz_inside = false;
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  put("resource.txt", std::string(reinterpret_cast<const char *>(data), size));
  if (!compile_as_editor()) return 0;
  std::string first, fault;
  if (!format_resource_text(first, fault)) return 0;  // the editor says why and saves nothing
  put("resource.txt", first);
  if (!compile_as_editor()) {
    fprintf(stderr, "The written file is refused:\n%s", first.c_str());
    abort();
  }
  std::string second;
  if (!format_resource_text(second, fault)) {
    fprintf(stderr, "The written file cannot be written again (%s):\n%s", fault.c_str(), first.c_str());
    abort();
  }
  if (second != first) {
    fprintf(stderr, "Writing twice differs:\n--- first\n%s--- second\n%s", first.c_str(), second.c_str());
    abort();
  }
  return 0;
}
