// Runs a program black-box: in a given directory, standard input closed,
// standard output and error captured, with a guard against a hang.
#pragma once
#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;  // exit status, or -1 when killed
  int signal = 0;   // the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// env entries are "NAME=value"; unset names are removed from the child's
// environment before env is applied.
ProgramRun run_program(const std::string &program, const std::string &dir,
                       const std::vector<std::string> &args,
                       const std::vector<std::string> &env = {},
                       const std::vector<std::string> &unset = {});
