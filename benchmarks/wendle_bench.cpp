// The link checker run on a large generated conversation file: 10,000 pages
// with 50,000 links between them.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/tempdir.h"

namespace {

// The checker is built beside the benchmarks: <build>/tools/linkcheck/wendle.
std::string wendle_path() {
  // The link gives the running benchmark's own path, so the result does not depend on the working
  // directory. Going up two levels turns <build>/benchmarks/x into <build>.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tools" / "linkcheck" / "wendle").string();
}

std::string generated_file(int pages, int links_per_page) {
  std::string text;
  for (int p = 0; p < pages; p++) {
    text += "[page=\"Page" + std::to_string(p) + "\"]\nSome words of page " + std::to_string(p) +
            ".\n";
    for (int l = 0; l < links_per_page; l++) {
      // Targets spread over the whole file, written in other capitals.
      int target = (p * 7919 + l * 104729) % pages;
      // Page 1, link 2 gives 7919 + 209458 = 217377, so it points to PAGE7377. The modulo keeps
      // every target among the generated pages.
      text += "[link=\"Go\"]\n[linkto=\"PAGE" + std::to_string(target) + "\"]\n";
    }
    text += "[endpage]\n";
  }
  return text;
}

void BM_WendleLargeFile(benchmark::State &state) {
  TempDir dir;
  dir.write("big.txt", generated_file(10000, 5));
  std::string path = dir.at("big.txt");
  std::string out = dir.at("out.txt");
  std::string program = wendle_path();
  if (!std::filesystem::exists(program)) {
    state.SkipWithError("wendle is not built");
    return;
  }
  for (auto _ : state) {
    // Starting the process is part of the measured time. The child leaves through _exit, so it
    // does not flush output buffers copied from the parent.
    pid_t pid = fork();
    if (pid == 0) {
      if (!freopen(out.c_str(), "wb", stdout)) _exit(127);
      execl(program.c_str(), program.c_str(), path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code has meaning only after a normal exit, so that is tested first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("wendle failed");
      return;
    }
  }
  // Each run truncates the output file, so this reads the report of the last one.
  if (dir.read("out.txt").find("No errors") == std::string::npos)
    state.SkipWithError("the generated file should check without errors");
}
BENCHMARK(BM_WendleLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
