// A host for compiled PE: compiles source files the way the scripts section
// does, runs their functions, and keeps a small world (a player with hp 10
// and two items in its pocket). The print statements write into `printed`;
// the log (bug reports, traces) goes to a file that log() reads back.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"
#include "pe/pe_bytecode.h"
#include "pe/pe_compiler.h"
#include "pe/pe_error.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"
#include "tests/support/live_objects.h"
#include "tests/support/tempdir.h"

// Turns PE source into a filled function table and runs functions from it by name. The constructor
// opens the log, initialises the VM and redirects the print hooks into the global `printed`;
// compile then writes the sources to a temporary directory and takes them through both compiler
// passes. The function table, `player` and the print hooks are program globals, so only one host
// should exist at a time. The destructor frees the functions, closes the log and restores the
// hooks.
inline std::string printed;

inline void host_collect_text(const char *text) { printed += text; }
inline void host_collect_newline(void) { printed += "\n"; }

// The objects, stats and names point at one another inside this struct, so it must stay where it
// was built and not be copied.
struct PeWorld {
  OBJECT hero{}, apple{}, sword{};
  STATS hero_stats{}, apple_stats{}, sword_stats{};
  char hero_kind[16] = "player";
  char apple_kind[16] = "apple";
  char sword_kind[16] = "sword";
  char hero_name[OB_NAME_SIZE] = "Hero";
  LiveObjects live{&hero, &apple, &sword};

  PeWorld() {
    hero.name = hero_kind;
    hero.personalname = hero_name;
    hero.stats = &hero_stats;
    hero.flags = IS_ON | IS_PERSON;
    hero_stats.hp = 10;
    apple.name = apple_kind;
    apple.stats = &apple_stats;
    apple.flags = IS_ON | IN_POCKET;
    sword.name = sword_kind;
    sword.stats = &sword_stats;
    sword.flags = IS_ON | IN_POCKET;
    hero.pocket = &apple;
    apple.next = &sword;
    player = &hero;
  }
  ~PeWorld() {
    // A test may have put another object in `player`; only the pointer to this hero is cleared.
    if (player == &hero) player = nullptr;
  }
};

class PeHost {
 public:
  // Declared before the log names because their initialisers call dir.at, and members are
  // initialised in order of declaration.
  TempDir dir;
  std::string log_name = dir.at("bootlog.txt");
  std::string prev_name = dir.at("bootlog.prv");
  PeWorld world;

  PeHost() : console_text(pe_print_text), console_newline(pe_print_newline) {
    // Allocated once and left in place for later hosts; the destructor does not free them.
    if (!party) party_alloc_tables();
    compiler_wait_key = nullptr;
    ilog_start(log_name.c_str(), prev_name.c_str());
    InitVM();
    pe_print_text = host_collect_text;
    pe_print_newline = host_collect_newline;
    printed.clear();
    // A break outside a do loop can leave the flag set, which would end the first while of the
    // next test.
    break_flag = 0;
  }
  ~PeHost() {
    free_functions();
    pe_compiler_reset();
    ilog_stop();
    use_console();
  }
  PeHost(const PeHost &) = delete;
  PeHost &operator=(const PeHost &) = delete;

  // Compiles the files (name, source) in order, as the scripts section does.
  void compile(const std::vector<std::pair<std::string, std::string>> &files) {
    // Drops the previous program first, so a test can compile as often as it likes on one host.
    free_functions();
    pe_compiler_reset();
    paths.clear();
    for (const auto &[name, source] : files) {
      dir.write(name, source);
      paths.push_back(dir.at(name));
    }
    compiler_init();
    std::vector<int> declared;
    int total = 0;
    // Pass 1 goes over all the files before any code is made, since the sum of its counts gives
    // the size of the function table.
    for (const std::string &path : paths) {
      compiler_openfile(path.c_str());
      declared.push_back(compiler_pass1());
      total += declared.back();
      compiler_closefile();
    }
    pefunc_table = static_cast<PEFUNC *>(M_get(total, sizeof(PEFUNC)));
    pefunc_count = 0;
    for (size_t f = 0; f < paths.size(); f++) {
      compiler_openfile(paths[f].c_str());
      if (declared[f] > 0) {
        std::vector<PECOMPILED> out(declared[f]);
        compiler_pass2(out.data());
        for (const PECOMPILED &c : out) {
          PEFUNC &p = pefunc_table[pefunc_count++];
          p.name = static_cast<char *>(M_get(static_cast<int>(strlen(c.name)) + 1, 1));
          strcpy(p.name, c.name);
          // Points into the string held in `paths`, which is why that is a member and is cleared
          // only after the functions are freed.
          p.file = const_cast<char *>(paths[f].c_str());
          // The table takes over the code block; free_functions releases it together with the
          // copied name.
          p.code = c.code;
          p.code_size = c.code_size;
          p.allocated_size = c.allocated_size;
          p.local = c.local;
        }
      }
      compiler_closefile();
    }
    compiler_term();
  }

  void compile(const std::string &source) { compile({{"test.pe", source}}); }

  // Ignores case and gives -1 for an unknown name, so function() may be asked only for a name that
  // was compiled.
  int number(const std::string &name) const {
    for (int i = 0; i < pefunc_count; i++)
      if (stricmp(pefunc_table[i].name, name.c_str()) == 0) return i;
    return -1;
  }

  const PEFUNC &function(const std::string &name) const { return pefunc_table[number(name)]; }

  // Runs a function and gives what it printed.
  std::string run(const std::string &name) {
    printed.clear();
    CallVMbyNumber(number(name));
    return printed;
  }

  // The print statements write on the console again instead of `printed`.
  void use_console() {
    pe_print_text = console_text;
    pe_print_newline = console_newline;
  }

  std::string log() const { return dir.exists("bootlog.txt") ? dir.read("bootlog.txt") : std::string(); }

 private:
  void (*console_text)(const char *);
  void (*console_newline)(void);
  std::vector<std::string> paths;

  void free_functions() {
    for (int i = 0; i < pefunc_count; i++) {
      M_free(pefunc_table[i].name);
      if (pefunc_table[i].code) M_free(pefunc_table[i].code);
    }
    if (pefunc_table) M_free(pefunc_table);
    // Reset so that the next call, from compile or the destructor, finds nothing to free.
    pefunc_table = nullptr;
    pefunc_count = 0;
  }
};
