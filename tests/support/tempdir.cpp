/*
 * Gives a test its own directory and a way to work inside it, both undone by destructors. File
 * names go through at(), so they resolve below path whatever the current directory is, provided
 * TMPDIR is absolute.
 */
#include "tests/support/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp fills in the X's in place, so path is copied only
  // afterwards.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavtest.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string &name, const std::string &bytes) const {
  std::filesystem::path p = at(name);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string &name) const {
  // A missing file reads as an empty string; exists() tells the two apart.
  std::ifstream in(at(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string &name) const {
  struct stat st{};
  return stat(at(name).c_str(), &st) == 0;
}

ScopedCwd::ScopedCwd(const std::string &dir) {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) saved = buf;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ScopedCwd::~ScopedCwd() {
  if (!saved.empty() && chdir(saved.c_str()) != 0) {
  }
}
