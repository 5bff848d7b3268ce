/*
 * Starts the program in a forked child while the parent polls for its end, so that it can kill a
 * child that hangs. The child changes directory and redirects its streams before execv. A failure
 * in those steps ends it with status 127, which the caller sees as if the program had returned it.
 * The output files are read once the child is gone.
 */
#include "tests/support/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/tempdir.h"

ProgramRun run_program(const std::string &program, const std::string &dir,
                       const std::vector<std::string> &args, const std::vector<std::string> &env,
                       const std::vector<std::string> &unset) {
  // Output goes to a directory of its own, so that the working directory
  // holds only what the program and its fixtures wrote.
  TempDir capture;
  std::string out_path = capture.at("stdout");
  std::string err_path = capture.at("stderr");
  std::vector<std::string> words = args;
  std::vector<std::string> settings = env;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    close(0);
    if (!freopen(out_path.c_str(), "wb", stdout)) _exit(127);
    if (!freopen(err_path.c_str(), "wb", stderr)) _exit(127);
    for (const std::string &name : unset) unsetenv(name.c_str());
    // putenv keeps the pointer instead of copying, so the strings in settings must live until
    // execv.
    for (std::string &e : settings) putenv(e.data());
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (std::string &a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached when execv fails; _exit skips the exit handlers inherited from the test process.
    _exit(127);
  }
  ProgramRun r;
  for (int waited = 0;; waited++) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
      if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
      break;
    }
    // With 0.1 seconds per round, the limit is about 60 seconds.
    if (waited > 600) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      ADD_FAILURE() << program << " did not end";
      break;
    }
    usleep(100000);
  }
  r.out = capture.read("stdout");
  r.err = capture.read("stderr");
  return r;
}
