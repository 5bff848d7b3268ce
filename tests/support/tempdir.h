// A fresh directory for one test, removed again at the end.
#pragma once
#include <string>

struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string at(const std::string &name) const { return path + "/" + name; }
  // Writes bytes to a file below the directory, making its folders.
  void write(const std::string &name, const std::string &bytes) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
};

// Makes a directory the current one for as long as it lives.
struct ScopedCwd {
  std::string saved;
  explicit ScopedCwd(const std::string &dir);
  ~ScopedCwd();
};
