// A virtual X display for tests that open windows. When DISPLAY is unset the
// first call starts Xvfb on a display number it picks itself (-displayfd),
// waits until it listens, sets DISPLAY and stops it again when the process
// that started it ends; children forked by death tests leave it running.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class VirtualDisplay {
 public:
  // Empty when a display is there; otherwise why there is none.
  static std::string ensure() {
    static VirtualDisplay display;
    return display.error_;
  }

  ~VirtualDisplay() {
    if (pid_ <= 0 || getpid() != owner_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  pid_t owner_ = getpid();
  std::string error_;

  VirtualDisplay() {
    if (getenv("DISPLAY")) return;
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      error_ = "fork failed";
      return;
    }
    // Xvfb writes the number once it accepts clients; when it fails it exits
    // and the pipe ends without one.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      error_ = "Xvfb did not start (is it installed?)";
      return;
    }
    std::string socket = "/tmp/.X11-unix/X" + number;
    struct stat st;
    for (int i = 0; i < 100 && stat(socket.c_str(), &st) != 0; i++) usleep(20000);
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
};
