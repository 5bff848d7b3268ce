/*
 * Supplies console key input, a debugging trap, a pause and file lookup through POSIX and glibc
 * calls. The functions share no state and can be called in any order. plat_find_file does the
 * most: it tries the name as written and then rebuilds the path component by component, using
 * match_entry to search a directory when a component is not there.
 */
#include "platform/platform.h"

#include <dirent.h>
#include <execinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char *plat_printer_path(void) { return "prn.txt"; }

int plat_getch(void) {
  if (!isatty(STDIN_FILENO)) return -1;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
  termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char c = 0;
  ssize_t got = read(STDIN_FILENO, &c, 1);
  // Restores the mode whether or not the read worked; the terminal would otherwise stay without
  // echo and line editing.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return got == 1 ? c : -1;
}

void plat_trap(void) {
  // Buffered output goes first: the backtrace is written straight to the descriptor, and the trap
  // signal by default ends the program without flushing.
  fflush(stdout);
  void *frames[64];
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  raise(SIGTRAP);
}

static bool is_regular(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool is_directory(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds the entry of dir whose name equals want without regard to case.
static bool match_entry(const std::string &dir, const std::string &want, std::string &found) {
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent *e = readdir(d)) {
    if (strcasecmp(e->d_name, want.c_str()) == 0) {
      found = e->d_name;
      ok = true;
      if (want == e->d_name) break;  // an exact match beats a case-blind one
    }
  }
  closedir(d);
  return ok;
}

int plat_find_file(const char *name, char *out, size_t outsize) {
  if (!name || !*name || outsize == 0) return 0;
  std::string result;
  if (is_regular(name)) {
    result = name;
  } else {
    std::string path = name;
    std::string built;
    size_t pos = 0;
    if (path[0] == '/') {
      built = "/";
      pos = 1;
    }
    // With /data/A.TXT on disk, /Data/a.txt turns built from / into /data and then /data/A.TXT.
    // Empty components, as from a double slash, are skipped.
    while (pos <= path.size()) {
      size_t slash = path.find('/', pos);
      if (slash == std::string::npos) slash = path.size();
      std::string part = path.substr(pos, slash - pos);
      pos = slash + 1;
      if (part.empty()) continue;
      std::string prefix = built.empty() ? "" : (built == "/" ? "/" : built + "/");
      std::string candidate = prefix + part;
      std::string found;
      if (part == "." || part == "..") {
        found = part;
      } else if (!is_regular(candidate) && !is_directory(candidate)) {
        if (!match_entry(built, part, found)) return 0;
      } else {
        found = part;
      }
      built = prefix + found;
    }
    if (!is_regular(built)) return 0;
    result = built;
  }
  // The closing zero needs room: 10 characters fit only when outsize is at least 11.
  if (result.size() >= outsize) return 0;
  memcpy(out, result.c_str(), result.size() + 1);
  return 1;
}

void plat_sleep_seconds(unsigned seconds) { sleep(seconds); }
