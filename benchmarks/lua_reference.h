// The same work in Lua 5.4, for ratios measured in the same run: lua5.4 is
// started as a process that times its own loop with os.clock (processor
// time, as the benchmarks' own figures are) and prints the best of its runs.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "tests/support/tempdir.h"

// Seconds of one run of `work` (a Lua chunk), the best of `runs`; 0 when
// lua5.4 cannot be run. `setup` runs once before the timed runs.
inline double lua_seconds(const std::string &setup, const std::string &work, int runs = 3) {
  TempDir dir;
  std::string script = setup +
                       "\nlocal function work()\n" + work +
                       "\nend\n"
                       "local best = math.huge\n"
                       "for _ = 1, " +
                       std::to_string(runs) +
                       " do\n"
                       "  local t0 = os.clock()\n"
                       "  work()\n"
                       "  local t = os.clock() - t0\n"
                       "  if t < best then best = t end\n"
                       "end\n"
                       "io.write(string.format('%.9f\\n', best))\n";
  dir.write("work.lua", script);
  std::string command = "lua5.4 '" + dir.at("work.lua") + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  double seconds = 0;
  if (fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
  pclose(pipe);
  return seconds;
}

// Processor seconds of this process, the clock the Lua side uses.
inline double cpu_seconds(void) {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Reports ours / Lua's under `name` (and Lua's own time in ms), from our
// processor seconds over the benchmark's iterations.
inline void report_ratio(benchmark::State &state, const char *name, double our_seconds, double lua) {
  if (lua <= 0 || state.iterations() == 0) {
    state.SkipWithError("lua5.4 could not be run");
    return;
  }
  double ours = our_seconds / static_cast<double>(state.iterations());
  state.counters[name] = ours / lua;
  state.counters["lua_ms"] = lua * 1e3;
}
