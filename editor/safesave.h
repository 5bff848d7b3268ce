// Saving a file so that a failure never loses the old one: the text goes to
// a temporary file beside it, is synced, and only then is the old file moved
// to its backup name and the new one moved into place.
#pragma once
#include <sys/types.h>

#include <string>

// The system calls of the save; tests replace them to make them fail.
struct SAVE_IO {
  int (*make_temp)(char *path_template);  // mkstemp
  ssize_t (*write)(int fd, const void *data, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char *from, const char *to);
  int (*link)(const char *from, const char *to);
};
extern SAVE_IO save_io;
// The operating system's own calls.
extern const SAVE_IO save_io_system;

// Writes text as path, the file that stood there becoming backup_name in the
// same directory (a missing old file is no error). Returns 1, or 0 with the
// reason in error, the temporary files removed and path and backup as they
// were. The old file is held by a second name (a hard link) until the new
// one is in place; where the file system has no links it is moved to the
// backup name first.
int save_with_backup(const std::string &path, const char *backup_name, const std::string &text,
                     std::string &error);

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string &path);
