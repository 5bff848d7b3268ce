// Little-endian words and byte runs of the savegame files, read from and
// written to memory. The reader never reads past its end: a read that the
// bytes left cannot satisfy fails and leaves the position where it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct SAVE_READER {
  const unsigned char *bytes;
  size_t size;
  size_t at = 0;

  size_t left() const { return size - at; }
  // Whether `count` records of `record` bytes each fit in what is left.
  bool fits(long long count, long long record) const {
    return count >= 0 && record >= 0 && (record == 0 || count <= static_cast<long long>(left()) / record);
  }
  bool word(int32_t *value) {
    if (left() < 4) return false;
    const unsigned char *b = bytes + at;
    *value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                  static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    at += 4;
    return true;
  }
  bool byte(unsigned char *value) {
    if (left() < 1) return false;
    *value = bytes[at++];
    return true;
  }
  // Points *run at the next `count` bytes and steps over them.
  bool take(size_t count, const unsigned char **run) {
    if (left() < count) return false;
    *run = bytes + at;
    at += count;
    return true;
  }
};

inline int32_t save_word_at(const unsigned char *b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

struct SAVE_WRITER {
  std::vector<unsigned char> bytes;

  void word(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  void byte(unsigned char value) { bytes.push_back(value); }
  void run(const void *data, size_t count) {
    if (!count) return;
    const unsigned char *b = static_cast<const unsigned char *>(data);
    bytes.insert(bytes.end(), b, b + count);
  }
  // A text in a field of `size` bytes, NUL-padded, cut so that a NUL ends it.
  void field(const char *text, size_t size) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    run(text, n);
    bytes.insert(bytes.end(), size - n, 0);
  }
};
