// Small files that resource projects of the tests name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

inline std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A CEL picture of one colour (palette index 1, red).
inline std::string cel(int width, int height) {
  auto put16 = [](std::string &s, size_t at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  std::string s(800, '\0');
  s[0] = 0x19;
  s[1] = static_cast<char>(0x91);
  put16(s, 2, width);
  put16(s, 4, height);
  s[32 + 3] = 63;
  s.append(static_cast<size_t>(width * height), '\1');
  return s;
}

// A compiled-script image: the two magics, the version, the size word and
// padding up to the size (or the size claimed). From 96 bytes on, the
// smallest sound image: empty tables, one RET as its code, then padding.
inline std::string vrm_image(int length, uint32_t size_word, const char *magic = "ScryVCPU") {
  std::string s(magic, 8);
  s += le32(94) + le32(size_word);
  if (length >= 96) {
    s += le32(72) + le32(76) + le32(84) + le32(0) + le32(96) + le32(88) + le32(4) + le32(0) + le32(0) +
         le32(4000) + le32(80) + le32(0) + le32(0) + "EOH!" + "END!" + le32(0) + le32(0) + le32(0x3D3D3D37) +
         le32(0) + le32(0);
  }
  if (static_cast<int>(s.size()) < length) s.append(static_cast<size_t>(length) - s.size(), '\0');
  return s.substr(0, static_cast<size_t>(length));
}
