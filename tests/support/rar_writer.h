// Writes small store-only RAR archives (the 1.5 to 2.x block layout) for
// tests and benchmarks.
#pragma once
#include <string>
#include <vector>

struct RarMember {
  std::string name;   // stored as given ("\" or "/" separators)
  std::string data;
  bool compressed = false;  // marks the member as packed (method other than store)
};

// The bytes of an archive holding the members in order.
std::string rar_build(const std::vector<RarMember> &members);
void rar_write(const std::string &path, const std::vector<RarMember> &members);
