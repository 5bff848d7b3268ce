// Store-only RAR archives in the 1.5 to 2.x block layout: the marker block,
// the main archive header, one file block per member followed by its bytes,
// and the end-of-archive block. Header checksums are the low 16 bits of the
// CRC-32 of the header from its type byte on, as RAR readers check them.
#include "tests/support/rar_writer.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace {

uint32_t crc32(const std::string &bytes, size_t from = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); i++)
    c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A block header whose checksum field (bytes 0 and 1) is filled in last.
std::string sealed(std::string header) {
  uint32_t crc = crc32(header, 2) & 0xFFFF;
  header[0] = static_cast<char>(crc & 0xFF);
  header[1] = static_cast<char>(crc >> 8);
  return header;
}

const uint32_t DOS_TIME = ((2001 - 1980) << 25) | (4 << 21) | (18 << 16) | (15 << 11) | (16 << 5) | (38 / 2);
const int HOST_WIN32 = 2;      // names may use "\" separators
const uint32_t ATTR_ARCHIVE = 0x20;
const int METHOD_STORE = 0x30;
const int METHOD_NORMAL = 0x33;  // marks a packed member; its bytes stay raw

}  // namespace

std::string rar_build(const std::vector<RarMember> &members) {
  std::string out("Rar!\x1A\x07\x00", 7);

  std::string main_head(2, '\0');
  main_head += '\x73';
  put16(main_head, 0);   // flags
  put16(main_head, 13);  // header size
  put16(main_head, 0);   // reserved
  put32(main_head, 0);   // reserved
  out += sealed(main_head);

  for (const RarMember &m : members) {
    std::string head(2, '\0');
    head += '\x74';
    put16(head, 0x8000);  // a packed size follows
    put16(head, static_cast<uint32_t>(32 + m.name.size()));
    put32(head, static_cast<uint32_t>(m.data.size()));  // packed size
    put32(head, static_cast<uint32_t>(m.data.size()));  // unpacked size
    head += static_cast<char>(HOST_WIN32);
    put32(head, crc32(m.data));
    put32(head, DOS_TIME);
    head += static_cast<char>(20);  // version needed to unpack: 2.0
    head += static_cast<char>(m.compressed ? METHOD_NORMAL : METHOD_STORE);
    put16(head, static_cast<uint32_t>(m.name.size()));
    put32(head, ATTR_ARCHIVE);
    head += m.name;
    out += sealed(head);
    out += m.data;
  }

  std::string end(2, '\0');
  end += '\x7B';
  put16(end, 0x4000);  // old readers skip what they do not know
  put16(end, 7);
  out += sealed(end);
  return out;
}

void rar_write(const std::string &path, const std::vector<RarMember> &members) {
  std::string bytes = rar_build(members);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("rar_write: cannot create " + path);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("rar_write: cannot write " + path);
}
