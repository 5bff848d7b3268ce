// Splitting the words of a resource-style text the way the resource parser
// does: strfirst for the keyword, strrest to walk on, strword for single
// words and strwordcount to check a line's shape.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orvalib/strlib.h"

namespace {

const int kLines = 20000;

// 20,000 lines in the shape of "resource.txt": section lines, sprite and
// sequence entries, character blocks of keyword lines, comments cut away
// already (the parser purifies each line before it splits it).
std::vector<std::string> make_resource_lines() {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  const char *sections[] = {"SPRITES", "SEQUENCES", "CHARACTERS", "TILES", "SOUNDS"};
  for (int i = 0; lines.size() < static_cast<size_t>(kLines); i++) {
    char buf[256];
    if (i % 1000 == 0) {
      snprintf(buf, sizeof buf, "SECTION: %s", sections[(i / 1000) % 5]);
    } else {
      switch (i % 5) {
        case 0:
          snprintf(buf, sizeof buf, "sprite_%05d  sprites/obj%05d.pcx  %d %d", i, i, i % 64, i % 48);
          break;
        case 1:
          snprintf(buf, sizeof buf, "seq_%05d  sprite_%05d sprite_%05d sprite_%05d sprite_%05d", i, i,
                   i + 1, i + 2, i + 3);
          break;
        case 2:
          snprintf(buf, sizeof buf, "name Character_%d", i);
          break;
        case 3:
          snprintf(buf, sizeof buf, "description \"A thing numbered %d, quite ordinary\"", i);
          break;
        default:
          snprintf(buf, sizeof buf, "stats %d %d %d %d %d %d", i % 20, i % 17, i % 13, i % 11, i % 7, i % 5);
          break;
      }
    }
    lines.push_back(buf);
  }
  return lines;
}

const std::vector<std::string> &resource_lines() {
  static const std::vector<std::string> lines = make_resource_lines();
  return lines;
}

// The parser's walk: keyword by strfirst, then every further word by
// strfirst of the rest, stepping with strrest.
void BM_FirstAndRest(benchmark::State &state) {
  const auto &lines = resource_lines();
  for (auto _ : state) {
    long words = 0, chars = 0;
    for (const std::string &line : lines) {
      for (const char *p = line.c_str(); p != strlib_empty; p = strrest(p)) {
        const char *w = strfirst(p);
        if (w != strlib_empty) {
          words++;
          chars += static_cast<long>(strlen(w));
        }
      }
    }
    benchmark::DoNotOptimize(words);
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FirstAndRest)->Unit(benchmark::kMillisecond);

// Checking a line's shape and taking its words by number.
void BM_CountAndWordByNumber(benchmark::State &state) {
  const auto &lines = resource_lines();
  for (auto _ : state) {
    long chars = 0;
    for (const std::string &line : lines) {
      int n = strwordcount(line.c_str());
      for (int i = 1; i <= n; i++) chars += static_cast<long>(strlen(strword(line.c_str(), i)));
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CountAndWordByNumber)->Unit(benchmark::kMillisecond);

// A resource section pass: the keyword compared without regard to case, the
// operands taken by number, the rest of a description kept as a pointer.
void BM_ResourcePass(benchmark::State &state) {
  const auto &lines = resource_lines();
  for (auto _ : state) {
    long sections = 0, sprites = 0, descs = 0, values = 0;
    for (const std::string &line : lines) {
      const char *text = line.c_str();
      const char *key = strfirst(text);
      if (!stricmp(key, "SECTION:")) {
        sections++;
        benchmark::DoNotOptimize(strword(text, 2));
      } else if (!stricmp(key, "description")) {
        descs += strrest(text) != strlib_empty;
      } else if (!stricmp(key, "stats")) {
        for (int i = 2; i <= strwordcount(text); i++) values += stratoi(strword(text, i));
      } else if (strwordcount(text) == 4) {
        sprites++;
        benchmark::DoNotOptimize(strlast(text));
      }
    }
    benchmark::DoNotOptimize(sections + sprites + descs + values);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ResourcePass)->Unit(benchmark::kMillisecond);

}  // namespace
