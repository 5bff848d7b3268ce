// Compiling generated resource files: many sprites and four-frame sequences
// (every frame is a sprite lookup by name), and a mixed file of 20,000 lines.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "kernel/hooks.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "tests/support/tempdir.h"

namespace {

void quiet(const char *, ...) {}

// One function named "walk" per file: enough for the lookups to stand.
void install_pe(void) {
  // These captureless lambdas stand in for the PE compiler, so script compilation costs almost
  // nothing here. Pass 1 returns 1 and pass 2 fills exactly one record, out[0], so the two must be
  // changed together.
  hook_pe_init = [] {};
  hook_pe_openfile = [](const char *) {};
  hook_pe_pass1 = [] { return 1; };
  hook_pe_pass2 = [](PECOMPILED *out) {
    // The name is static because out[0] keeps the pointer after the lambda returns, and every
    // record shares it. The code block is allocated anew on each call, and its 4 bytes match both
    // size fields.
    static char name[] = "walk";
    out[0].name = name;
    out[0].code = static_cast<unsigned char *>(M_get(4, 1));
    out[0].allocated_size = 4;
    out[0].code_size = 4;
  };
  hook_pe_closefile = [] {};
  hook_pe_term = [] {};
}

std::string tiny_cel(void) {
  // The image is 800 bytes, zero except for the few set below, followed by four bytes of value 1,
  // which makes 804 in all.
  std::string s(800, '\0');
  s[0] = 0x19;
  s[1] = static_cast<char>(0x91);
  s[2] = 2;
  s[4] = 2;
  s.append(4, '\1');
  return s;
}

struct Project {
  // The order of these two members matters: cwd is built from dir.path, so dir must come first.
  // Destruction runs in reverse, so cwd goes before the directory does.
  TempDir dir;
  ScopedCwd cwd{dir.path};
  Project(const std::string &resource) {
    // The benchmark library may call a benchmark function several times, and each call builds a
    // new Project, but Allegro is installed once per process. The text format has to be chosen
    // before install_allegro.
    static bool started = false;
    if (!started) {
      set_uformat(U_ASCII);
      install_allegro(SYSTEM_NONE, &errno, atexit);
      started = true;
    }
    colour_depth = 8;
    mask_colour = 0;
    ilog_hook = quiet;
    install_pe();
    dir.write("p.cel", tiny_cel());
    dir.write("main.pe", "function walk\n");
    dir.write("resource.txt", resource);
  }
};

std::string sprites_and_sequences(int count) {
  std::string text = "SECTION: sprites\n";
  for (int i = 0; i < count; i++) text += "sprite" + std::to_string(i) + " p.cel\n";
  text += "SECTION: sequences\n";
  for (int i = 0; i < count; i++) {
    text += "name seq" + std::to_string(i) + "\nspeed 3\nloop\nframelist:\n";
    // The modulo keeps every frame among the declared sprites while scattering the lookups. With
    // count 5000, sequence 1000 and frame 3 give 7000 + 39 = 7039, which becomes sprite2039.
    for (int f = 0; f < 4; f++) text += "sprite" + std::to_string((i * 7 + f * 13) % count) + "\n";
    text += "end\n";
  }
  text += "SECTION: characters\nname player\ndown seq0\nSECTION: scripts\nmain.pe\n";
  return text;
}

void BM_SpritesAndSequences(benchmark::State &state) {
  Project project(sprites_and_sequences(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    compile_resources("resource.txt");
    benchmark::DoNotOptimize(sequence_table);
  }
  free_resources();
}
BENCHMARK(BM_SpritesAndSequences)->Arg(5000)->Unit(benchmark::kMillisecond);

// About 20,000 lines: sprites, sequences, characters with keyword lines,
// tiles and sounds.
std::string mixed_file(void) {
  std::string text = "# generated\nSECTION: sprites\n";
  for (int i = 0; i < 2000; i++) text += "s" + std::to_string(i) + " p.cel\n";
  text += "SECTION: sequences\n";
  for (int i = 0; i < 1000; i++) {
    text += "name q" + std::to_string(i) + "\nx 2\nframelist:\n";
    for (int f = 0; f < 3; f++) text += "s" + std::to_string((i + f) % 2000) + "\n";
    text += "end\n";
  }
  // The characters below use k0 to k599 and the tiles k0 to k249, so these lines must cover both
  // ranges.
  for (int i = 0; i < 1000; i++) text += "quickname k" + std::to_string(i) + " s" + std::to_string(i) + "\n";
  text += "SECTION: characters\n";
  for (int i = 0; i < 600; i++) {
    // Each character takes 11 lines, 6,600 in all. The last one names "thing 1", which for the
    // first character is declared only later.
    text += "name thing " + std::to_string(i) + "\nhp 10\nmax_hp 12\nstrength 5\ndown q" +
            std::to_string(i) + "\nright k" + std::to_string(i) +
            "\ndescription \"a thing\"\nIfUsed walk\nsolid\nperson\ncontains thing 1\n";
  }
  text += "SECTION: tiles\n";
  for (int i = 0; i < 250; i++)
    text += "name t" + std::to_string(i) + "\nsequence k" + std::to_string(i) + "\nscroll -1 1\nsolid\n";
  text += "SECTION: sounds\n";
  for (int i = 0; i < 2400; i++) text += "snd" + std::to_string(i) + " s.wav nodrift\n";
  text += "SECTION: scripts\nmain.pe\n";
  return text;
}

void BM_MixedFile(benchmark::State &state) {
  std::string text = mixed_file();
  int lines = 0;
  // Every generated line ends in a newline, so counting newlines gives the line total, 20,008 for
  // this text.
  for (char c : text) lines += c == '\n';
  Project project(text);
  for (auto _ : state) {
    compile_resources("resource.txt");
    benchmark::DoNotOptimize(character_table);
  }
  state.counters["lines"] = lines;
  free_resources();
}
BENCHMARK(BM_MixedFile)->Unit(benchmark::kMillisecond);

}  // namespace
