#include "editor/safesave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

const SAVE_IO save_io_system = {mkstemp, ::write, ::fsync, ::close, ::rename, ::link};
SAVE_IO save_io = save_io_system;

std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

std::string reason(const char *what, const std::string &name) {
  return std::string(what) + " " + name + ": " + strerror(errno);
}

bool write_all(int fd, const std::string &text) {
  const char *p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = save_io.write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The new file gets the old one's permissions, or the usual ones for a new
// file (mkstemp makes it private).
void copy_mode(int fd, const std::string &path) {
  struct stat st;
  mode_t mode;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    // Not worth failing the save for: the text is what matters.
  }
}

void sync_directory(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);  // the renames are done; a failure here cannot be undone
  close(fd);
}

}  // namespace

int save_with_backup(const std::string &path, const char *backup_name, const std::string &text,
                     std::string &error) {
  std::string dir = directory_of(path);
  std::string backup = dir + "/" + backup_name;
  std::string pattern = path + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');

  int fd = save_io.make_temp(temp.data());
  if (fd < 0) {
    error = reason("Cannot create a file in", dir);
    return 0;
  }
  copy_mode(fd, path);
  bool written = write_all(fd, text);
  if (!written) error = reason("Cannot write", temp.data());
  if (written && save_io.fsync(fd) != 0) {
    error = reason("Cannot sync", temp.data());
    written = false;
  }
  if (save_io.close(fd) != 0 && written) {
    error = reason("Cannot close", temp.data());
    written = false;
  }
  if (!written) {
    unlink(temp.data());
    return 0;
  }

  std::string keep = std::string(temp.data()) + "~";
  if (save_io.link(path.c_str(), keep.c_str()) == 0) {
    if (save_io.rename(temp.data(), path.c_str()) != 0) {
      error = reason("Cannot move the new file to", path);
      unlink(keep.c_str());
      unlink(temp.data());
      return 0;
    }
    if (save_io.rename(keep.c_str(), backup.c_str()) != 0) {
      error = reason("Cannot keep the old file as", backup);
      // The old file goes back in place of the new one.
      if (save_io.rename(keep.c_str(), path.c_str()) != 0) unlink(keep.c_str());
      return 0;
    }
  } else if (errno == ENOENT) {
    if (save_io.rename(temp.data(), path.c_str()) != 0) {
      error = reason("Cannot move the new file to", path);
      unlink(temp.data());
      return 0;
    }
  } else {
    // No hard links here: the old file moves to the backup name first, and
    // the backup it replaces is held under a temporary name until the new
    // file is in place.
    struct stat st;
    bool holding = lstat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   save_io.rename(backup.c_str(), keep.c_str()) == 0;
    if (save_io.rename(path.c_str(), backup.c_str()) != 0) {
      error = reason("Cannot keep the old file as", backup);
      if (holding) save_io.rename(keep.c_str(), backup.c_str());
      unlink(temp.data());
      return 0;
    }
    if (save_io.rename(temp.data(), path.c_str()) != 0) {
      error = reason("Cannot move the new file to", path);
      save_io.rename(backup.c_str(), path.c_str());
      if (holding) save_io.rename(keep.c_str(), backup.c_str());
      unlink(temp.data());
      return 0;
    }
    if (holding) unlink(keep.c_str());
  }
  sync_directory(dir);
  return 1;
}
