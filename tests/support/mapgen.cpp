/*
 * Builds the files as strings in memory: small functions turn numbers and text into fixed-width
 * bytes, record functions join those into records, and the file functions put a cookie in front.
 * For an object file, z1_lumps serializes the objects into one lump per subject, and wad_file
 * wraps the lumps with a header and a directory of offsets. The lumps refer to an object by its
 * save id, so two objects with one id could not be told apart there.
 */
#include "tests/support/mapgen.h"

#include <algorithm>

namespace mapgen {

const char *const MAP_COOKIE = "On 25 November '97 an F15 was murdered";
const char *const Z1_COOKIE = "On Wed 18 Feb 1998 a B-1B was murdered";
const char *const Z1_OLD_COOKIE = "On Wed 18 Feb 1998 a B-1b was murdered";
const char *const Z2_COOKIE = "Two F16s were murdered on 7,8 Jan 1998";
const char *const Z3_COOKIE = "Weep for the MiG29s murdered in Kosovo";

std::string le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>(u >> (8 * i));
  return s;
}

std::string le16(int v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v);
  s[1] = static_cast<char>(v >> 8);
  return s;
}

std::string be32(uint32_t v) {
  std::string s(4, '\0');
  // The most significant byte goes first: 0xF15E0005 becomes F1 5E 00 05.
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

std::string pad(const std::string &text, size_t size, char fill) {
  // Text longer than size is cut, so the result has exactly size bytes and the fields after it
  // keep their offsets.
  std::string s = text.substr(0, size);
  s.resize(size, fill);
  return s;
}

// The two last bytes are added as characters, since a string literal would end at the zero: 38 + 1
// + 1 = 40 bytes.
std::string cookie(const char *text) { return pad(text, 38) + '\x1A' + '\0'; }

std::string map_file(int w, int h, const std::vector<uint16_t> &tiles, uint32_t version) {
  std::string s = cookie(MAP_COOKIE) + be32(version) + le32(w) + le32(h);
  s += std::string(24, '\0');
  // The tiles begin at byte 192: 40 of cookie, 12 of version and dimensions, then 24 and 116 zero
  // bytes.
  s += std::string(116, '\0');
  for (uint16_t t : tiles) s += le16(t);
  return s;
}

std::string layer_file(const char *cookie_text, const std::vector<uint8_t> &bytes) {
  return cookie(cookie_text) + std::string(bytes.begin(), bytes.end());
}

std::string wad_file(const std::vector<Lump> &lumps, const char *cookie_text) {
  std::string body, directory;
  // Lumps of 4 and 10 bytes get the offsets 12 and 16. After the loop the value is 26, where the
  // directory starts, and that goes into the header.
  uint32_t at = 12;  // after the PWAD header, counted from byte 40
  for (const Lump &l : lumps) {
    directory += le32(static_cast<int32_t>(at)) + le32(static_cast<int32_t>(l.data.size())) + pad(l.name, 8, ' ');
    body += l.data;
    at += static_cast<uint32_t>(l.data.size());
  }
  return cookie(cookie_text) + "PWAD" + le32(static_cast<int32_t>(lumps.size())) + le32(static_cast<int32_t>(at)) +
         body + directory;
}

std::string object_entry(const Object &o) {
  std::string r(220, '\0');
  // Replaces as many bytes as it is given, so the record stays 220 bytes long and the offsets
  // below stay valid.
  auto put = [&r](int at, const std::string &bytes) { r.replace(static_cast<size_t>(at), bytes.size(), bytes); };
  put(4, le32(static_cast<int32_t>(o.flags)));
  put(24, le32(o.x));
  put(28, le32(o.y));
  put(76, le32(o.curdir));
  put(100, le32(o.tag));
  put(160, le32(o.save_id));
  put(164, le32(o.parent_id));
  return r + pad(o.kind, 32);
}

std::string stats_record(const Stats &s) {
  std::string r = le32(s.hp) + le32(s.dex) + le32(s.str) + le32(s.intel) + le32(s.weight) + le32(s.quantity);
  r += le16(0) + le16(0) + le32(static_cast<int32_t>(s.npcflags)) + le32(s.damage) + le32(s.oldhp) +
       le32(static_cast<int32_t>(s.pflags)) + le32(s.owner) + le32(s.karma) + le32(s.bulk);
  // The fields take 56 bytes; the other 32 are zeros.
  return pad(r, 88);
}

std::string schedule_record(const ScheduleEntry &e, int size) {
  std::string r(static_cast<size_t>(size), '\0');
  r[1] = static_cast<char>(e.hour);
  r[2] = static_cast<char>(e.minute);
  if (size == 84) {
    r.replace(6, 38, pad(e.function, 38));
    r.replace(44, 4, le32(e.target));
    r.replace(52, 32, pad(e.target_name, 32));
  } else {
    // The parts add up to 76 bytes: 3 + 33 + 4 + 4 + 32. Hour and minute are set again here
    // because the replace below overwrites bytes 1 and 2 of the record. A size under 76 cuts the
    // entry, and a larger one leaves zeros after it.
    std::string current = std::string(3, '\0') + pad(e.function, 33) + le32(-1) + le32(e.target) + pad(e.target_name, 32);
    current[1] = static_cast<char>(e.hour);
    current[2] = static_cast<char>(e.minute);
    r.replace(0, std::min<size_t>(76, r.size()), current.substr(0, std::min<size_t>(76, r.size())));
  }
  return r;
}

std::string funcs_record(const Object &o, int size) {
  std::string r;
  // The current layout fills 716 bytes exactly and the old one 578, so a size of 600 ends in 22
  // zero bytes.
  if (size > 715) {
    r = pad(o.use_function, 32) + le32(-1) + le32(0) + pad(o.talk_file, 128) + le32(-1) + le32(0);
    for (int i = 0; i < 5; i++) r += std::string(32, '\0') + le32(-1) + le32(0);
    r += std::string(256, '\0') + le32(0) + std::string(32, '\0') + le32(0) + le32(1) + std::string(32, '\0') +
         le32(-1) + le32(0);
  } else {
    r = pad(o.use_function, 32) + le32(-1) + pad(o.talk_file, 32) + le32(-1);
    for (int i = 0; i < 5; i++) r += std::string(32, '\0') + le32(-1);
    r += std::string(256, '\0') + std::string(1, '\0') + std::string(32, '\0') + std::string(1, '\1') +
         std::string(32, '\0') + le32(-1);
  }
  return pad(r, static_cast<size_t>(size));
}

std::vector<Lump> z1_lumps(const std::vector<Object> &objects, const Z1Options &opt) {
  std::vector<Lump> lumps;
  int n = static_cast<int>(objects.size());
  if (opt.objects) {
    std::string d = le32(n);
    // An empty object list is the count alone, without a record size.
    if (n) d += le32(220);
    for (const Object &o : objects) d += object_entry(o);
    lumps.push_back({"OBJECTS ", d});
  }
  if (opt.stats) {
    std::string d = le32(88);
    // An object without stats still takes a place in the lump: a -1 instead of its save id, with
    // no record behind it.
    for (const Object &o : objects) d += o.has_stats ? le32(o.save_id) + stats_record(o.stats) : le32(-1);
    lumps.push_back({"OBJSTATS", d});
  }
  if (opt.names) {
    std::string d;
    for (const Object &o : objects) d += le32(o.save_id) + pad(o.personal_name, 32);
    lumps.push_back({"P_NAMES ", d});
  }
  if (opt.schedules) {
    std::string d = le32(opt.schedule_size);
    for (const Object &o : objects) {
      if (o.schedule.empty()) {
        d += le32(-1);
        continue;
      }
      d += le32(o.save_id);
      // A schedule has 24 records whatever its length; the missing ones are default entries with
      // hour 0xFF.
      for (int h = 0; h < 24; h++)
        d += schedule_record(h < static_cast<int>(o.schedule.size()) ? o.schedule[h] : ScheduleEntry{},
                             opt.schedule_size);
    }
    lumps.push_back({"SCHEDULE", d});
  }
  if (opt.funcs) {
    std::string d = le32(opt.funcs_size);
    for (const Object &o : objects)
      if (o.has_funcs) d += le32(o.save_id) + funcs_record(o, opt.funcs_size);
    // Objects without functions leave no trace in this lump, so a -1 marks its end.
    d += le32(-1);
    lumps.push_back({"OBJFUNCS", d});
  }
  return lumps;
}

std::string z1_file(const std::vector<Object> &objects, const Z1Options &options) {
  return wad_file(z1_lumps(objects, options));
}

}  // namespace mapgen
