/*
 * Replaces a file by writing the new bytes to a temporary, syncing it and renaming it over the
 * final name. The sync must come before the rename, or a crash could leave the final name on
 * incomplete data. Each step is also callable alone, and those that can fail return false with the
 * system's reason.
 */
#include "game/safewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

void (*save_step_hook)(const char *step) = nullptr;

void save_step(const char *step) {
  if (save_step_hook) save_step_hook(step);
}

std::string safe_temp_name(const char *name) { return std::string(name) + ".tmp"; }

// Returns false so that callers can report and fail in one expression. Call it before any cleanup,
// which may change errno.
static bool failed(const std::string &what, const std::string &name, std::string *error) {
  if (error) *error = what + " '" + name + "': " + strerror(errno);
  return false;
}

bool safe_write_temp(const std::string &temp, const unsigned char *bytes, size_t size, std::string *error,
                     bool *created) {
  if (created) *created = true;
  FILE *f = fopen(temp.c_str(), "wb");
  if (!f) {
    if (created) *created = false;
    return failed("Could not create file", temp, error);
  }
  // Written in blocks, so that a test can stop the save inside the file.
  const size_t block = 65536;
  for (size_t at = 0; at < size; at += block) {
    // The last block may be short: 150000 bytes go out as 65536, 65536 and 18928.
    size_t n = std::min(block, size - at);
    if (fwrite(bytes + at, 1, n, f) != n) {
      failed("Could not write file", temp, error);
      fclose(f);
      remove(temp.c_str());
      return false;
    }
    save_step("block written");
  }
  bool ok = fflush(f) == 0 || failed("Could not flush file", temp, error);
  ok = ok && (fsync(fileno(f)) == 0 || failed("Could not sync file", temp, error));
  // The file is closed even after a failed flush or sync, but testing ok keeps the first error's
  // text.
  if (fclose(f) != 0 && ok) ok = failed("Could not close file", temp, error);
  if (!ok) remove(temp.c_str());
  return ok;
}

bool safe_sync_file(const std::string &name, std::string *error) {
  // A new descriptor suffices, as fsync covers the file's data whoever wrote it.
  int fd = open(name.c_str(), O_RDWR);
  if (fd < 0) return failed("Could not open file", name, error);
  bool ok = fsync(fd) == 0 || failed("Could not sync file", name, error);
  if (close(fd) != 0 && ok) ok = failed("Could not close file", name, error);
  return ok;
}

bool safe_rename(const std::string &from, const std::string &to, std::string *error) {
  if (rename(from.c_str(), to.c_str()) != 0) return failed("Could not rename file", from, error);
  save_step("renamed");
  return true;
}

void safe_sync_directory(void) {
  // Not every file system syncs a directory; the renames stand all the same.
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool safe_write_file(const char *name, const unsigned char *bytes, size_t size, std::string *error,
                     bool *created) {
  std::string temp = safe_temp_name(name);
  if (!safe_write_temp(temp, bytes, size, error, created)) return false;
  // Until this succeeds the old file is untouched, so a failure only has the temporary to remove.
  if (!safe_rename(temp, name, error)) {
    remove(temp.c_str());
    return false;
  }
  safe_sync_directory();
  return true;
}
