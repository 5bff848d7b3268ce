// Writes map layer files for tests and benchmarks, byte by byte from the
// file layouts, without the engine's own writer.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mapgen {

std::string le32(int32_t v);
std::string le16(int v);
std::string be32(uint32_t v);
std::string pad(const std::string &text, size_t size, char fill = '\0');

extern const char *const MAP_COOKIE;  // 38 characters each
extern const char *const Z1_COOKIE;
extern const char *const Z1_OLD_COOKIE;
extern const char *const Z2_COOKIE;
extern const char *const Z3_COOKIE;
// The 40 bytes that begin a file: the text, 0x1A, 0x00.
std::string cookie(const char *text);

// The ".map" file; the version word is given as it should appear in bytes.
std::string map_file(int w, int h, const std::vector<uint16_t> &tiles, uint32_t version = 0xF15E0005u);
// ".mz2" and ".mz3": a cookie and one byte per square.
std::string layer_file(const char *cookie_text, const std::vector<uint8_t> &bytes);

struct Lump {
  std::string name;  // padded with blanks to 8
  std::string data;
};
// A cookie, the PWAD header, the lumps in order and their directory.
std::string wad_file(const std::vector<Lump> &lumps, const char *cookie_text = Z1_COOKIE);

struct Stats {
  int hp = 0, dex = 0, str = 0, intel = 0, weight = 0, quantity = 0;
  uint32_t npcflags = 0;
  int damage = 0, oldhp = 0;
  uint32_t pflags = 0;
  int owner = 0;  // save id
  int karma = 0, bulk = 0;
};

struct ScheduleEntry {
  int hour = 0xFF, minute = 0;
  std::string function, target_name;
  int target = 0;  // save id
};

struct Object {
  std::string kind;
  int x = 0, y = 0;
  int save_id = 0, parent_id = 0;
  int curdir = 1;
  int tag = 0;
  uint32_t flags = 0;
  std::string personal_name;
  bool has_stats = false;
  Stats stats;
  std::vector<ScheduleEntry> schedule;  // up to 24; the rest unused
  bool has_funcs = false;
  std::string use_function, talk_file;
};

inline Object obj(const std::string &kind, int x, int y, int save_id, int parent_id) {
  Object o;
  o.kind = kind;
  o.x = x;
  o.y = y;
  o.save_id = save_id;
  o.parent_id = parent_id;
  return o;
}

// The 220-byte record followed by the 32-byte kind name.
std::string object_entry(const Object &o);
std::string stats_record(const Stats &s);
// One schedule entry in the 76-byte or the 84-byte (0.65) layout.
std::string schedule_record(const ScheduleEntry &e, int size = 76);
// A FUNCS record of `size` bytes: the current layout above 715, else the old one.
std::string funcs_record(const Object &o, int size = 716);

struct Z1Options {
  int schedule_size = 76;
  int funcs_size = 716;
  bool objects = true, stats = true, names = true, schedules = true, funcs = true;
};
// The five lumps of an object file for the objects.
std::vector<Lump> z1_lumps(const std::vector<Object> &objects, const Z1Options &options = {});
std::string z1_file(const std::vector<Object> &objects, const Z1Options &options = {});

}  // namespace mapgen
