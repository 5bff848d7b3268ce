/*
 * Loads and saves a world as four files that share a base name: tiles (.map), objects (.mz1),
 * roofs (.mz2) and lights (.mz3), each opened by its own 40-byte cookie. load_map must come first,
 * since it sizes the layers of curmap and makes the loose-object list that Load_Z1 works with.
 * Load_Z1 creates the objects in file order, then hangs nested objects and the later lumps on them
 * by save id, through a sorted table that exists between FastFind_ID_start and FastFind_ID_end.
 * Record and Writer carry fields between structs and fixed offsets in byte buffers, so the files
 * do not depend on the host's struct layout or byte order. Save_Z1 gives the objects new ids
 * before it writes them, because parents and owners are stored as ids.
 */
#include "game/mapfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/media.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"

// 38 characters, then 0x1A and 0x00.
#define COOKIE(text) text "\x1A"
// The array's terminating zero is part of the cookie: 38 characters, 0x1A and the zero make 40
// bytes, and the reads, writes and memcmp calls below cover all of them.
static_assert(sizeof(COOKIE("On 25 November '97 an F15 was murdered")) == MAP_COOKIE_SIZE);
const char map_cookie[MAP_COOKIE_SIZE] = COOKIE("On 25 November '97 an F15 was murdered");
const char z1_cookie[MAP_COOKIE_SIZE] = COOKIE("On Wed 18 Feb 1998 a B-1B was murdered");
// Differs from z1_cookie in the case of one letter. Load_Z1 tests for it to tell the user that the
// map needs converting, where another cookie is simply refused.
const char z1_old_cookie[MAP_COOKIE_SIZE] = COOKIE("On Wed 18 Feb 1998 a B-1b was murdered");
const char z2_cookie[MAP_COOKIE_SIZE] = COOKIE("Two F16s were murdered on 7,8 Jan 1998");
const char z3_cookie[MAP_COOKIE_SIZE] = COOKIE("Weep for the MiG29s murdered in Kosovo");

WORLD world_map;

static int read_key_default(void);
static int read_line_default(char *buffer, int maximum);
// Both questions go through pointers, so another front end can answer them. A null map_read_key
// counts as a no in answered_yes; a null map_read_line makes ask_number exit.
int (*map_read_key)(void) = read_key_default;
int (*map_read_line)(char *buffer, int maximum) = read_line_default;

// Squares a map may have: every layer index and the object heads' bytes
// stay within an int.
static const long long MAX_SQUARES = INT_MAX / 8;

// ---- small helpers ----

static int read_key_default(void) {
  // Before the media are up the key comes from standard input. End of input becomes 0, which
  // answered_yes takes as a no, so an unattended run does not create files.
  if (media_started) return wait_key_ascii();
  int c = getchar();
  return c == EOF ? 0 : c;
}

static int read_line_default(char *buffer, int maximum) {
  if (media_started && console.on) return CON_Input(buffer, maximum);
  char line[256];
  if (!fgets(line, sizeof line, stdin)) return 0;
  line[strcspn(line, "\r\n")] = '\0';
  // maximum counts characters without the terminator, so the buffer must have maximum + 1 bytes;
  // ask_number passes 15 for its 16-byte line. Longer input is cut.
  snprintf(buffer, static_cast<size_t>(maximum) + 1, "%s", line);
  return 1;
}

static bool answered_yes(void) {
  int key = map_read_key ? map_read_key() : 0;
  return key == 'Y' || key == 'y';
}

// Gives the address of the list head, worked out at each call, so the result follows curmap when
// that points to another world.
static OBJECT **loose_list(void) { return &curmap->anchor; }

static std::string with_extension(const char *base, const char *extension) {
  return std::string(base) + extension;
}

// The name as the project-directory rule finds it; false when it does not exist.
static bool resolve(const std::string &name, std::string &found) {
  // Room for the directory, the name, a separator and the terminator. Assigning from c_str() below
  // drops the unused zeros at the end. On failure found is left as it was, and create_layer then
  // fills it itself.
  std::string buffer(name.size() + sizeof resdir + 2, '\0');
  if (!loadfile(name.c_str(), buffer.data())) return false;
  found = buffer.c_str();
  return true;
}

static const char *name_of(const OBJECT *o) { return o && o->name ? o->name : ""; }

// For %x in messages; where pointers are wider than unsigned, just the low part is kept, so the
// value must not be turned back into a pointer.
static unsigned hex(const void *p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The character_table entry the object was made from, looked up by name. nullptr when the object
// has no name or the name is unknown, so callers have to test it.
static OBJECT *template_of(const OBJECT *o) {
  int k = o && o->name ? getnum4character(o->name) : -1;
  return k >= 0 ? &character_table[k] : nullptr;
}

// The linear lookup by save id (STATS owners, schedule targets); 0 is none.
static OBJECT *find_saved(int save_id) {
  // Needs no sorted table, unlike FastFind_ID, at the price of a walk over MasterList per call. Of
  // several objects with the same id, the first in list order is found.
  if (save_id == 0) return nullptr;
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object && n->object->save_id == save_id) return n->object;
  return nullptr;
}

// Little-endian fields of a record in a byte buffer; a field that the bytes
// read do not reach is left alone.
struct Record {
  unsigned char *bytes;
  int got;
  // got is the number of bytes really read. With 166 of them, has(164, 4) compares 168 with 166
  // and fails, so the parent id keeps its earlier value, while has(160, 4) still succeeds.
  bool has(int offset, int size) const { return offset + size <= got; }
  int32_t i32(int offset) const {
    // Built from single bytes, so it gives the same value on hosts of either byte order: 78 56 34
    // 12 becomes 0x12345678. The bytes are made unsigned before the shift, because a top byte of
    // 0x80 or more shifted by 24 would overflow an int.
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
                                static_cast<uint32_t>(bytes[offset + 2]) << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
  }
  // The cast restores the sign: bytes FF FF give 65535 as an int and -1 as the field.
  int16_t i16(int offset) const { return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8); }
  void get(int offset, int32_t *field) const {
    if (has(offset, 4)) *field = i32(offset);
  }
  void get(int offset, uint32_t *field) const {
    if (has(offset, 4)) *field = static_cast<uint32_t>(i32(offset));
  }
  void get(int offset, int16_t *field) const {
    if (has(offset, 2)) *field = i16(offset);
  }
  void get(int offset, uint8_t *field) const {
    if (has(offset, 1)) *field = bytes[offset];
  }
  // A text field; one that fills its field is cut at the field's last byte.
  void text(int offset, char *field, int size) const {
    // All or nothing: a text whose last byte was not read leaves the whole field as it was, not a
    // mixture of old and new characters.
    if (!has(offset, size)) return;
    memcpy(field, bytes + offset, static_cast<size_t>(size));
    field[size - 1] = '\0';
  }
};

struct Writer {
  unsigned char *bytes;
  void i32(int offset, int32_t value) const {
    // Shifting the unsigned copy writes negative numbers in two's complement, so -1 becomes FF FF
    // FF FF and Record::i32 reads it back as -1.
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  void i16(int offset, int value) const {
    bytes[offset] = static_cast<unsigned char>(value);
    bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
  }
  void text(int offset, const char *field, int size) const {
    // Copies no terminator and relies on the caller's zeroed buffer to fill the rest. A text as
    // long as the field is stored without a zero, and Record::text then cuts its last character. A
    // null field writes nothing; the empty string is there because memcpy must not get a null
    // pointer even for zero bytes.
    size_t n = field ? strnlen(field, static_cast<size_t>(size)) : 0;
    memcpy(bytes + offset, field ? field : "", n);
  }
};

static int read_bytes(unsigned char *buffer, int size, IFILE *f, int limit) {
  // limit is what is left of the lump and may be smaller than the record, or zero. The buffer is
  // cleared first, and a failed read counts as 0 bytes, so Record then leaves the fields alone.
  int n = std::clamp(limit, 0, size);
  memset(buffer, 0, static_cast<size_t>(size));
  int got = n ? iread(buffer, n, f) : 0;
  return got < 0 ? 0 : got;
}

static void read_area(const Record &r, int offset, AREA *area) {
  r.get(offset, &area->x);
  r.get(offset + 1, &area->y);
  r.get(offset + 2, &area->w);
  r.get(offset + 3, &area->h);
}

static void write_area(const Writer &w, int offset, const AREA &area) {
  w.bytes[offset] = area.x;
  w.bytes[offset + 1] = area.y;
  w.bytes[offset + 2] = area.w;
  w.bytes[offset + 3] = area.h;
}

// ---- records ----

int read_object_record(OBJECT *o, IFILE *f, int *form_number, int limit) {
  // Fields that the bytes do not reach keep what the object already holds, so a cut record is
  // still usable. Offsets that are not listed, such as 0 to 3 and 36 to 47, are ignored here and
  // written as zeros by write_object_record.
  unsigned char b[OBJECT_RECORD_SIZE];
  Record r{b, read_bytes(b, sizeof b, f, limit)};
  r.get(4, &o->flags);
  r.get(8, &o->w);
  r.get(12, &o->h);
  r.get(16, &o->mw);
  r.get(20, &o->mh);
  r.get(24, &o->x);
  r.get(28, &o->y);
  r.get(32, &o->z);
  // -1 means no sequence and must be set first, since a short record leaves the number untouched.
  // create_objects looks a sequence up only for numbers from 0 to sequence_count - 1.
  if (form_number) {
    *form_number = -1;
    r.get(48, form_number);
  }
  r.get(52, &o->sptr);
  r.get(56, &o->slen);
  r.get(60, &o->sdir);
  r.get(76, &o->curdir);
  for (int i = 0; i < 4; i++) r.get(80 + 2 * i, &o->dirseq[i]);
  r.get(100, &o->tag);
  for (int i = 0; i < 8; i++) r.get(108 + 4 * i, &o->reserved_a[i]);
  read_area(r, 144, &o->solid_h);
  read_area(r, 148, &o->solid_v);
  read_area(r, 152, &o->active_h);
  read_area(r, 156, &o->active_v);
  r.get(160, &o->save_id);
  r.get(164, &o->parent_id);
  for (int i = 0; i < 8; i++) r.get(168 + 4 * i, &o->reserved_b[i]);
  r.get(200, &o->light);
  return r.got;
}

void write_object_record(const OBJECT *o, IFILE *f, int form_number) {
  // Starts as zeros so that the gaps between the fields have a fixed content. The sequence is
  // passed in as a number, because the object itself has just a pointer to it.
  unsigned char b[OBJECT_RECORD_SIZE] = {};
  Writer w{b};
  w.i32(4, static_cast<int32_t>(o->flags));
  w.i32(8, o->w);
  w.i32(12, o->h);
  w.i32(16, o->mw);
  w.i32(20, o->mh);
  w.i32(24, o->x);
  w.i32(28, o->y);
  w.i32(32, o->z);
  w.i32(48, form_number);
  w.i32(52, o->sptr);
  w.i32(56, o->slen);
  w.i32(60, o->sdir);
  w.i32(76, o->curdir);
  for (int i = 0; i < 4; i++) w.i16(80 + 2 * i, o->dirseq[i]);
  w.i32(100, o->tag);
  for (int i = 0; i < 8; i++) w.i32(108 + 4 * i, o->reserved_a[i]);
  write_area(w, 144, o->solid_h);
  write_area(w, 148, o->solid_v);
  write_area(w, 152, o->active_h);
  write_area(w, 156, o->active_v);
  w.i32(160, o->save_id);
  w.i32(164, o->parent_id);
  for (int i = 0; i < 8; i++) w.i32(168 + 4 * i, o->reserved_b[i]);
  w.i32(200, o->light);
  iwrite(b, sizeof b, f);
}

int read_stats_record(STATS *s, IFILE *f, int limit) {
  unsigned char b[STATS_RECORD_SIZE];
  Record r{b, read_bytes(b, sizeof b, f, limit)};
  r.get(0, &s->hp);
  r.get(4, &s->dex);
  r.get(8, &s->str);
  r.get(12, &s->intel);
  r.get(16, &s->weight);
  r.get(20, &s->quantity);
  r.get(24, &s->spare);
  r.get(26, &s->frametick);
  r.get(28, &s->npcflags);
  r.get(32, &s->damage);
  r.get(36, &s->oldhp);
  r.get(40, &s->pflags);
  // The owner is stored as a save id and turned into a pointer here, so the owner must already
  // have been created. 0 is no owner; an id that is not found also gives nullptr, with a line in
  // the log.
  if (r.has(44, 4)) {
    int id = r.i32(44);
    s->owner = find_saved(id);
    if (id != 0 && !s->owner) ilog_quiet("Can't find owner_id %x\n", static_cast<unsigned>(id));
  }
  r.get(48, &s->karma);
  r.get(52, &s->bulk);
  if (r.has(64, 24)) memcpy(s->reserved, b + 64, sizeof s->reserved);
  return r.got;
}

void write_stats_record(const STATS *s, IFILE *f) {
  unsigned char b[STATS_RECORD_SIZE] = {};
  Writer w{b};
  w.i32(0, s->hp);
  w.i32(4, s->dex);
  w.i32(8, s->str);
  w.i32(12, s->intel);
  w.i32(16, s->weight);
  w.i32(20, s->quantity);
  w.i16(24, s->spare);
  w.i16(26, s->frametick);
  w.i32(28, static_cast<int32_t>(s->npcflags));
  w.i32(32, s->damage);
  w.i32(36, s->oldhp);
  w.i32(40, static_cast<int32_t>(s->pflags));
  // The pointer goes out as the owner's save id, which find_saved resolves on reading. The owner's
  // id must therefore be the new one by now, which is why Save_Z1 numbers the objects first.
  w.i32(44, s->owner ? s->owner->save_id : 0);
  w.i32(48, s->karma);
  w.i32(52, s->bulk);
  memcpy(b + 64, s->reserved, sizeof s->reserved);
  iwrite(b, sizeof b, f);
}

static void read_funcs_name(const Record &r, int offset, char *field, int size) {
  // A name that fills its field would run into the cache word after it.
  r.text(offset, field, size);
}

// Brings the count into 0 to FUNCS_CONTAINS, the number of slots in contains: -3 becomes 0, and
// one more than the limit becomes the limit. The message is formed before the field changes, so it
// shows the value from the file.
static void clamp_contains(FUNCS *fn) {
  if (fn->ncontains < 0 || fn->ncontains > FUNCS_CONTAINS) {
    kernel_bug("Initial item count %d is out of range; %d kept\n", fn->ncontains,
               fn->ncontains < 0 ? 0 : FUNCS_CONTAINS);
    fn->ncontains = fn->ncontains < 0 ? 0 : FUNCS_CONTAINS;
  }
}

// The cached script numbers are taken from the file as they stand; load_functions calls
// OB_BindFuncs on the object after this. The names are in place before OB_PointFuncsAtOwnNames is
// called.
int read_funcs_record(FUNCS *fn, IFILE *f, int limit) {
  unsigned char b[FUNCS_RECORD_SIZE];
  Record r{b, read_bytes(b, sizeof b, f, limit)};
  read_funcs_name(r, 0, fn->use_name, FUNCS_NAME_SIZE);
  r.get(32, &fn->ucache);
  read_funcs_name(r, 40, fn->talk_name, FUNCS_TALK_SIZE);
  r.get(168, &fn->tcache);
  read_funcs_name(r, 176, fn->kill_name, FUNCS_NAME_SIZE);
  r.get(208, &fn->kcache);
  read_funcs_name(r, 216, fn->look_name, FUNCS_NAME_SIZE);
  r.get(248, &fn->lcache);
  read_funcs_name(r, 256, fn->stand_name, FUNCS_NAME_SIZE);
  r.get(288, &fn->scache);
  read_funcs_name(r, 296, fn->hurt_name, FUNCS_NAME_SIZE);
  r.get(328, &fn->hcache);
  read_funcs_name(r, 336, fn->init_name, FUNCS_NAME_SIZE);
  r.get(368, &fn->icache);
  for (int i = 0; i < FUNCS_CONTAINS; i++) read_funcs_name(r, 376 + 32 * i, fn->contains[i], FUNCS_NAME_SIZE);
  r.get(632, &fn->ncontains);
  read_funcs_name(r, 636, fn->resurrect_name, FUNCS_NAME_SIZE);
  r.get(672, &fn->modified);
  read_funcs_name(r, 676, fn->wield_name, FUNCS_NAME_SIZE);
  r.get(708, &fn->wcache);
  clamp_contains(fn);
  OB_PointFuncsAtOwnNames(fn);
  return r.got;
}

int read_funcs_record_old(FUNCS *fn, IFILE *f, int limit) {
  unsigned char b[FUNCS_OLD_READ];
  Record r{b, read_bytes(b, sizeof b, f, limit)};
  r.text(0, fn->use_name, FUNCS_NAME_SIZE);
  r.get(32, &fn->ucache);
  // The old talk name had 32 bytes; the rest of today's field stays.
  r.text(36, fn->talk_name, FUNCS_NAME_SIZE);
  r.get(68, &fn->tcache);
  struct {
    char *name;
    int *cache;
  } events[] = {{fn->kill_name, &fn->kcache},
                {fn->look_name, &fn->lcache},
                {fn->stand_name, &fn->scache},
                {fn->hurt_name, &fn->hcache},
                {fn->init_name, &fn->icache}};
  // Five events of 36 bytes follow one another, 32 for the name and 4 for the cache: they start at
  // 72, 108, 144, 180 and 216 and end at 252, where contains begins. The order of the table above
  // is therefore part of the file layout.
  int at = 72;
  for (auto &e : events) {
    r.text(at, e.name, FUNCS_NAME_SIZE);
    r.get(at + 32, e.cache);
    at += 36;
  }
  for (int i = 0; i < FUNCS_CONTAINS; i++) r.text(252 + 32 * i, fn->contains[i], FUNCS_NAME_SIZE);
  // This layout has single bytes for ncontains and modified, so they cannot go through get(),
  // which would read four bytes for an int. A count up to 255 is possible and is cut by
  // clamp_contains.
  if (r.has(508, 1)) fn->ncontains = b[508];
  r.text(509, fn->resurrect_name, FUNCS_NAME_SIZE);
  if (r.has(541, 1)) fn->modified = b[541];
  r.text(542, fn->wield_name, FUNCS_NAME_SIZE);
  r.get(574, &fn->wcache);
  clamp_contains(fn);
  OB_PointFuncsAtOwnNames(fn);
  return r.got;
}

// Writes the current layout whichever one was read, so records in the old layout are converted by
// the next save.
void write_funcs_record(const FUNCS *fn, IFILE *f) {
  unsigned char b[FUNCS_RECORD_SIZE] = {};
  Writer w{b};
  w.text(0, fn->use_name, FUNCS_NAME_SIZE);
  w.i32(32, fn->ucache);
  w.text(40, fn->talk_name, FUNCS_TALK_SIZE);
  w.i32(168, fn->tcache);
  w.text(176, fn->kill_name, FUNCS_NAME_SIZE);
  w.i32(208, fn->kcache);
  w.text(216, fn->look_name, FUNCS_NAME_SIZE);
  w.i32(248, fn->lcache);
  w.text(256, fn->stand_name, FUNCS_NAME_SIZE);
  w.i32(288, fn->scache);
  w.text(296, fn->hurt_name, FUNCS_NAME_SIZE);
  w.i32(328, fn->hcache);
  w.text(336, fn->init_name, FUNCS_NAME_SIZE);
  w.i32(368, fn->icache);
  for (int i = 0; i < FUNCS_CONTAINS; i++) w.text(376 + 32 * i, fn->contains[i], FUNCS_NAME_SIZE);
  w.i32(632, fn->ncontains);
  w.text(636, fn->resurrect_name, FUNCS_NAME_SIZE);
  w.i32(672, fn->modified);
  w.text(676, fn->wield_name, FUNCS_NAME_SIZE);
  w.i32(708, fn->wcache);
  iwrite(b, sizeof b, f);
}

static void read_schedule_entry(SCHEDULE *e, IFILE *f, int limit) {
  unsigned char b[SCHEDULE_RECORD_SIZE];
  Record r{b, read_bytes(b, sizeof b, f, limit)};
  r.get(0, &e->spare);
  r.get(1, &e->hour);
  r.get(2, &e->minute);
  r.text(3, e->func_name, sizeof e->func_name);
  r.get(36, &e->func_number);
  // Cleared first, so an unused entry (hour 0xFF) or one cut before byte 44 ends up without a
  // target. For used entries the id is resolved at once, which needs the target object to exist.
  e->target = nullptr;
  if (e->hour != 0xFF && r.has(40, 4)) e->target = find_saved(r.i32(40));
  r.text(44, e->target_name, sizeof e->target_name);
}

// The 0.65 layout: used entries are converted, unused ones stay unused.
static void read_schedule_entry_065(SCHEDULE *e, IFILE *f, int limit) {
  unsigned char b[SCHEDULE_RECORD_SIZE_065];
  Record r{b, read_bytes(b, sizeof b, f, limit)};
  // Returns without touching the entry, so the caller must already have marked it unused;
  // load_schedules sets hour to 0xFF before it calls this.
  if (!r.has(1, 1) || b[1] == 0xFF) return;
  e->spare = b[0];
  e->hour = b[1];
  if (r.has(2, 1)) e->minute = b[2];
  e->target = r.has(44, 4) ? find_saved(r.i32(44)) : nullptr;
  char name[38];
  memset(name, 0, sizeof name);
  r.text(6, name, sizeof name);
  // The old field was longer; a name is cut to today's.
  memset(e->func_name, 0, sizeof e->func_name);
  // At most sizeof - 1 characters are copied into the cleared field, so a terminator remains even
  // when the older, longer name does not fit. func_number is not set here; bind_schedule_entry
  // works it out from the name.
  memcpy(e->func_name, name, strnlen(name, sizeof e->func_name - 1));
  r.text(52, e->target_name, sizeof e->target_name);
}

static void write_schedule_entry(const SCHEDULE *e, IFILE *f) {
  unsigned char b[SCHEDULE_RECORD_SIZE] = {};
  Writer w{b};
  b[0] = e->spare;
  b[1] = e->hour;
  b[2] = e->minute;
  w.text(3, e->func_name, sizeof e->func_name);
  w.i32(36, e->func_number);
  // An unused entry writes 0, the id of no object, even if it still has a target pointer.
  w.i32(40, e->hour != 0xFF && e->target ? e->target->save_id : 0);
  w.text(44, e->target_name, sizeof e->target_name);
  iwrite(b, sizeof b, f);
}

// ---- the ".map" header ----

void read_world_header(WORLD *map, IFILE *f) {
  iseek(f, MAP_COOKIE_SIZE, 0);
  unsigned char b[MAP_HEADER_SIZE - MAP_COOKIE_SIZE];
  Record r{b, read_bytes(b, sizeof b, f, sizeof b)};
  // The version is stored with its high byte first, unlike the fields after it: bytes 01 02 03 04
  // give 0x01020304. A header too short for it gives 0.
  map->version = r.has(0, 4) ? static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                   static_cast<uint32_t>(b[2]) << 8 | b[3]
                             : 0;
  // Zeroed so that a header cut before the sizes gives 0 by 0, which size_is_usable refuses, and
  // not the sizes from the options.
  map->w = map->h = 0;
  r.get(4, &map->w);
  r.get(8, &map->h);
  if (r.has(36, WORLD_RESERVED)) memcpy(map->reserved, b + 36, WORLD_RESERVED);
}

void write_world_header(WORLD *map, IFILE *f) {
  iseek(f, MAP_COOKIE_SIZE, 0);
  iput32_be(static_cast<int32_t>(MAP_VERSION), f);
  iput32_le(map->w, f);
  iput32_le(map->h, f);
  // Six zero words fill offsets 12 to 35, counted from the end of the cookie. With the version and
  // the two sizes before them (12 bytes), reserved starts at 36, where read_world_header expects
  // it.
  for (int i = 0; i < 6; i++) iput32_le(0, f);
  iwrite(map->reserved, WORLD_RESERVED, f);
}

// ---- the lump container ----

static const int32_t WAD_BASE = MAP_COOKIE_SIZE;
static const int32_t WAD_MAGIC = 0x44415750;  // "PWAD"

// On success the file stands at the lump's first byte, which find_lump relies on, and size is what
// the file really holds of it. Names are compared over their full width, so short ones need their
// padding spaces, as in "OBJECTS ". Offsets in the directory count from WAD_BASE, not from the
// start of the file.
int wad_find_lump(IFILE *f, const char *name, int32_t *size) {
  int32_t length = ilength(f);
  iseek(f, WAD_BASE, 0);
  if (iget32_le(f) != WAD_MAGIC) Panic("Incorrect WAD substructure in file", f->name);
  int32_t count = iget32_le(f);
  int32_t directory = iget32_le(f);
  if (count <= 0 || directory < 0) return 0;
  // Only the entries that lie wholly inside the file are looked at.
  long long room = (static_cast<long long>(length) - WAD_BASE - directory) / 16;
  // Example: a file of 1000 bytes, a base of 40 and a directory at 912 leave 48 bytes, room for 3
  // entries of 16, so a count of 6 becomes 3.
  if (room < count) count = room < 0 ? 0 : static_cast<int32_t>(room);
  // A directory past the file's end holds no entry (and its offset plus
  // the base need not fit an int).
  if (count <= 0) return 0;
  iseek(f, WAD_BASE + directory, 0);
  for (int32_t i = 0; i < count; i++) {
    int32_t offset = iget32_le(f);
    int32_t bytes = iget32_le(f);
    char entry[WAD_LUMP_NAME];
    if (iread(entry, WAD_LUMP_NAME, f) != WAD_LUMP_NAME) return 0;
    if (memcmp(entry, name, WAD_LUMP_NAME) != 0) continue;
    // Read as unsigned and added in 64 bits, a negative offset turns into a very large start and
    // fails the next test without wrapping. A start equal to the length passes and gives an empty
    // lump.
    long long start = static_cast<long long>(WAD_BASE) + static_cast<uint32_t>(offset);
    if (start > length) continue;
    // The same widening makes a negative size a huge one, which is then cut to the end of the
    // file.
    long long end = start + static_cast<uint32_t>(bytes);
    if (end > length) end = length;
    iseek(f, static_cast<int32_t>(start), 0);
    if (size) *size = static_cast<int32_t>(end - start);
    return 1;
  }
  return 0;
}

void wad_write_header(IFILE *f) {
  // The two zeros hold the places of the entry count and the directory offset, which are not known
  // until wad_write_directory fills them in.
  iput32_le(WAD_MAGIC, f);
  iput32_le(0, f);
  iput32_le(0, f);
}

// The array must lie in file order and end with an entry without a name whose offset is the end of
// the last lump, since sizes are differences between neighbours. With offsets 52 and 300, the
// first entry gets offset 52 - 40 = 12 and size 248.
void wad_write_directory(IFILE *f, const WADLUMP *lumps) {
  ilog_quiet("Start\n");
  int32_t directory = itell(f);
  int count = 0;
  for (const WADLUMP *l = lumps; l->name; l++, count++) {
    iput32_le(l->offset - WAD_BASE, f);
    iput32_le(l[1].offset - l->offset, f);
    char entry[WAD_LUMP_NAME];
    // Padded with spaces, not zeros, because wad_find_lump compares the full width with names
    // padded the same way.
    memset(entry, ' ', sizeof entry);
    memcpy(entry, l->name, strnlen(l->name, WAD_LUMP_NAME));
    iwrite(entry, WAD_LUMP_NAME, f);
  }
  ilog_quiet("Finished\n");
  // Back to the word after the magic number, to fill in what wad_write_header left as zero. The
  // file is closed below, so callers must not use or close f afterwards.
  iseek(f, WAD_BASE + 4, 0);
  iput32_le(count, f);
  iput32_le(directory - WAD_BASE, f);
  iclose(f);
}

// Reads inside one lump: past its end every word is -1 and no bytes come.
struct Lump {
  IFILE *f;
  int32_t end;
  int32_t left() const { return std::max(0, end - itell(f)); }
  bool done() const { return left() <= 0; }
  // With one to three bytes left it returns -1 and does not move. The loaders treat -1 as an entry
  // without a record or as the end mark, so a cut lump ends quietly.
  int32_t word() const { return left() >= 4 ? iget32_le(f) : -1; }
  void skip(long long bytes) const {
    // Worked out in 64 bits, as a large size from the file added to the position could overflow an
    // int. Negative distances count as 0, and the target stops at the lump's end.
    long long to = std::min<long long>(static_cast<long long>(itell(f)) + std::max(0LL, bytes), end);
    iseek(f, static_cast<int32_t>(to), 0);
  }
  void seek(long long to) const { iseek(f, static_cast<int32_t>(std::min<long long>(to, end)), 0); }
};

// itell gives the lump's start here because wad_find_lump has just moved the file there. When the
// lump is missing, *lump is left unset and must not be used.
static bool find_lump(IFILE *f, const char *name, Lump *lump) {
  int32_t size = 0;
  if (!wad_find_lump(f, name, &size)) return false;
  *lump = Lump{f, itell(f) + size};
  return true;
}

// A negative record size is no layout at all. A size larger than what is
// left of the lump is not: a lump whose entries are all -1 holds no record,
// and the readers cut a record at the lump's end anyway.
static bool usable_size(const Lump &lump, int32_t size, const char *name) {
  // An empty lump passes although word() gave -1 for its size: there is nothing to read, and the
  // callers' loops end at once.
  if (size >= 0 || lump.done()) return true;
  kernel_bug("'%s' entry has an impossible record size %d; skipped\n", name, size);
  return false;
}

// ---- the save-id table ----

static std::vector<OBJECT *> fastfind_table;
static bool fastfind_built = false;

void FastFind_ID_start(void) {
  // A second call keeps the existing table, so objects made after the first call are not found
  // until FastFind_ID_end has been called and the table is built again.
  if (fastfind_built) return;
  fastfind_table.clear();
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object) fastfind_table.push_back(n->object);
  // The stable sort keeps objects with equal ids in MasterList order. lower_bound finds the first
  // of them, so a duplicate id resolves to the same object as in find_saved.
  std::stable_sort(fastfind_table.begin(), fastfind_table.end(),
                   [](const OBJECT *a, const OBJECT *b) { return a->save_id < b->save_id; });
  fastfind_built = true;
}

OBJECT *FastFind_ID(int save_id) {
  if (!fastfind_built) Panic("FastFind_ID called before FastFind_ID_start", nullptr);
  auto at = std::lower_bound(fastfind_table.begin(), fastfind_table.end(), save_id,
                             [](const OBJECT *o, int id) { return o->save_id < id; });
  // lower_bound stops at the first id that is not smaller, which need not be the one asked for:
  // with ids 1 and 3, a search for 2 lands on 3, and the comparison turns that into nullptr.
  return at != fastfind_table.end() && (*at)->save_id == save_id ? *at : nullptr;
}

// The table holds plain pointers, so it has to go before any object in it is destroyed.
void FastFind_ID_end(void) {
  fastfind_table.clear();
  fastfind_table.shrink_to_fit();
  fastfind_built = false;
}

// ---- pockets and statistics ----

// The last object of each list that a load appends to, so that a square or
// a pocket with thousands of objects does not make loading quadratic.
struct ListTails {
  // Keyed by the address of the list's head pointer, so the holder must stay where it is. The
  // entries are right as long as no other code appends to or removes from these lists during the
  // load.
  std::unordered_map<OBJECT **, OBJECT *> last;
  OBJECT *of(OBJECT **head) const {
    auto at = last.find(head);
    return at == last.end() ? nullptr : at->second;
  }
};

// The object must not be in another list when it gets here. With tails given, the last object is
// found without a walk and the new one takes its place for the next call.
static void append_to_pocket(OBJECT *object, OBJECT *container, ListTails *tails = nullptr) {
  OBJECT **head = &container->pocket;
  LL_AddAfter(head, tails ? tails->of(head) : nullptr, object);
  if (tails) tails->last[head] = object;
  object->flags |= IN_POCKET | IS_FIXED;
}

void MoveToPocketEnd(OBJECT *object, OBJECT *container) {
  if (!object || !container) {
    kernel_bug("MoveToPocketEnd(%x,%x) attempted\n", hex(object), hex(container));
    return;
  }
  if (object == container) {
    kernel_bug("Object '%s' tried to vanish up it's own arse\n", name_of(object));
    return;
  }
  // The walk starts at the anchor, an entry that is not a game object, so the first loose object
  // has a predecessor too. It merely proves that the object is in this list before LL_Remove takes
  // it out.
  OBJECT *before = curmap ? curmap->anchor : nullptr;
  while (before && before->next != object) before = before->next;
  if (!before) Panic("MoveToPocketEnd: This object was not in the list:", name_of(object));
  LL_Remove(&curmap->anchor, object);
  append_to_pocket(object, container);
}

// Decides whether Save_Z1 writes a statistics record. A difference from the template in one of the
// listed fields gives 1, and so does having an owner, whatever the template says. Fields such as
// oldhp and pflags are not compared, so they do not cause a record by themselves.
int has_changed(OBJECT *object) {
  if (!object) {
    kernel_bug("has_changed was passed NULL\n");
    return 0;
  }
  OBJECT *t = template_of(object);
  if (!t) {
    kernel_bug("Entity %s does not officially exist\n", name_of(object));
    return 0;
  }
  const STATS *a = object->stats, *b = t->stats;
  if (!a || !b) return 0;
  return a->hp != b->hp || a->dex != b->dex || a->str != b->str || a->intel != b->intel ||
                 a->weight != b->weight || a->damage != b->damage || a->quantity != b->quantity ||
                 a->karma != b->karma || a->bulk != b->bulk || a->npcflags != b->npcflags || a->owner
             ? 1
             : 0;
}

// ---- the tile layer ----

static bool size_is_usable(long long w, long long h) {
  // The product is taken in 64 bits, since two int sizes can overflow an int. The limit is INT_MAX
  // / 8 = 268435455 squares, so 300 million would be refused; rows are limited by QAT_ROWS as
  // well.
  return w >= 1 && h >= 1 && h <= QAT_ROWS && w * h <= MAX_SQUARES;
}

// The name is stored as a pointer without a copy; the cast just fits a literal to the field's
// type, so the text must not be written to or freed. The anchor has to exist before an object is
// put on the loose list.
static void new_anchor(const char *name) {
  curmap->anchor = static_cast<OBJECT *>(M_get(1, sizeof(OBJECT)));
  curmap->anchor->name = const_cast<char *>(name);
  curmap->anchor->next = nullptr;
  hook_loose_list = loose_list;
}

// The number typed, or 0 when it is none.
static long ask_number(const char *question) {
  char line[16] = "";
  ilog_hook("%s\n", question);
  if (!map_read_line || !map_read_line(line, 15)) exit(1);
  char *end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an older error
  // would spoil a good number. end == line means that no digits were found. The result 0 makes
  // create_map ask again, as its loops want at least 1.
  errno = 0;
  long value = strtol(line, &end, 10);
  if (errno || end == line) return 0;
  return value;
}

static void create_map(const std::string &name) {
  ilog_hook("Could not find file '%s'\n", name.c_str());
  ilog_hook("Hit Y to create a new file, or any other key to exit.\n");
  if (!answered_yes()) exit(1);
  for (;;) {
    long long w = curmap->w, h = curmap->h;
    // Reckoned at 9 bytes per square: 256 by 256 is 65536 squares, or 576KB. An impossible size
    // shows 0, and answering Y to it leads to the questions below.
    long long kb = size_is_usable(w, h) ? w * h * 9 / 1024 : 0;
    ilog_hook("\n");
    ilog_hook("\n");
    ilog_hook("\n");
    ilog_hook("The new map will be %dx%d, and require %ldKB of memory.\n", curmap->w, curmap->h,
              static_cast<long>(std::min<long long>(kb, LONG_MAX)));
    ilog_hook("Is this okay? (Y/N)\n");
    // Sizes the map cannot have are never accepted.
    if (answered_yes() && size_is_usable(w, h)) break;
    ilog_hook("No.\n");
    ilog_hook("\n");
    long width, height;
    do width = ask_number("Enter the new width of the map:");
    while (width < 1 || width > MAX_SQUARES);
    // A height of 1 fits each width accepted above, so this loop can be left whatever width was
    // typed. At the end of input ask_number exits, which keeps both loops from running on.
    do height = ask_number("Enter the new height of the map:");
    while (height < 1 || height > QAT_ROWS || width * static_cast<long long>(height) > MAX_SQUARES);
    // The option variables are set along with the map, because load_map takes its starting size
    // from them.
    map_width = curmap->w = static_cast<int32_t>(width);
    map_height = curmap->h = static_cast<int32_t>(height);
  }
  curmap->version = MAP_VERSION;
  new_anchor(nullptr);
  world_alloc_layers(curmap);
}

void load_map(void) {
  if (!curmap) curmap = &world_map;
  // The sizes from the options are what create_map offers when there is no file; otherwise
  // read_world_header replaces them.
  curmap->w = map_width;
  curmap->h = map_height;
  ilog_hook("Opening map:%s\n", mapfile);
  std::string name = with_extension(mapfile, ".map"), found;
  if (resolve(name, found)) {
    IFILE *f = iopen(found.c_str());
    char cookie[MAP_COOKIE_SIZE];
    if (iread(cookie, MAP_COOKIE_SIZE, f) != MAP_COOKIE_SIZE || memcmp(cookie, map_cookie, MAP_COOKIE_SIZE) != 0)
      Panic("load_map: file does not contain the right cookie", found.c_str());
    read_world_header(curmap, f);
    if (curmap->version != MAP_VERSION) {
      static char text[128];
      snprintf(text, sizeof text, "Current map version is 0x%x, but this is 0x%x", MAP_VERSION, curmap->version);
      Panic(text, found.c_str());
    }
    long long w = curmap->w, h = curmap->h;
    if (!size_is_usable(w, h)) {
      static char text[128];
      snprintf(text, sizeof text, "load_map: the map's size %dx%d is not possible (at most %d rows)", curmap->w,
               curmap->h, QAT_ROWS);
      Panic(text, found.c_str());
    }
    // A tile takes two bytes, so a map of 100 by 100 needs 20000 after the header. Testing this
    // before the layers are allocated keeps a bad size from asking for memory. The square limit
    // also makes 2 * w * h fit the int passed to iread.
    if (MAP_HEADER_SIZE + 2 * w * h > ilength(f)) Panic("load_map: file is shorter than its map size", found.c_str());
    world_alloc_layers(curmap);
    iseek(f, MAP_HEADER_SIZE, 0);
    iread(curmap->tiles, static_cast<int>(2 * w * h), f);
    // The tiles were read straight into memory in the file's little-endian order, so a big-endian
    // host swaps the two bytes of each.
    if constexpr (std::endian::native == std::endian::big)
      for (long long i = 0; i < w * h; i++) curmap->tiles[i] = static_cast<uint16_t>(curmap->tiles[i] >> 8 | curmap->tiles[i] << 8);
    iclose(f);
    new_anchor("Linkedlist entrypoint object");
    ilog_quiet("Build qat using width %d\n", curmap->w);
  } else {
    create_map(name);
  }
  // Whichever branch ran, curmap now has its size, its layers and an anchor.
  movement_init();
  squares_rearm_reports();

  ilog_quiet("Check map integrity\n");
  bool changed = false;
  int squares = curmap->w * curmap->h;
  for (int i = 0; i < squares; i++) {
    uint16_t &t = curmap->tiles[i];
    // Tile numbers of tile_count or more have no tile behind them and become NO_TILE, which is
    // itself a legal value and is left alone. tile_count must be known by now. One message covers
    // the whole map, however many squares were changed.
    if (t != NO_TILE && t >= tile_count) {
      t = NO_TILE;
      changed = true;
    }
  }
  if (changed) kernel_bug("Invalid map tiles detected\n");
}

// ---- the object layer ----

// Destroys an object that belongs nowhere; it lies in the loose-object list.
static void destroy_loose(OBJECT *o) {
  if (hook_destroy_object) {
    hook_destroy_object(o);
    return;
  }
  // Without the hook the object is unlinked first, then its contents are freed, and the object
  // last, because the contents are reached through its pocket pointer.
  LL_Remove(&curmap->anchor, o);
  FreePockets(o);
  LL_Kill(o);
}

static void refuse_z1(IFILE *f, const char *name) {
  iclose(f);
  ilog_hook("File '%s' is not a z1 map.. it does not contain the right cookie\n", name);
  exit(1);
}

// Creates the objects of the OBJECTS lump. Those that lie on a square go
// there; the others come back in file order, not yet linked anywhere.
static std::vector<OBJECT *> create_objects(const Lump &lump, const char *name, int32_t *created) {
  std::vector<OBJECT *> waiting;
  int32_t count = lump.word();
  *created = 0;
  if (count == 0) return waiting;
  int32_t size = lump.word();
  if (size != OBJECT_RECORD_SIZE) {
    ilog_hook("File '%s' has incorrect data structure.\n", name);
    ilog_hook("Current sizeof is %d, but this is %d\n", OBJECT_RECORD_SIZE, size);
    exit(1);
  }
  ilog_hook("    Creating\n");
  const int entry = OBJECT_RECORD_SIZE + OBJECT_NAME_SIZE;
  // Rounds up, so an entry that is cut at the lump's end still counts: two and a half entries give
  // 3. The half one is read as far as it goes.
  int32_t room = (lump.left() + entry - 1) / entry;
  if (count < 0 || count > room) {
    kernel_bug("Objects layer lists %d objects but holds %d\n", count, room);
    count = count < 0 ? 0 : room;
  }
  *created = count;

  ListTails squares;
  for (int32_t i = 0; i < count; i++) {
    // Each new object leaves the loose-object list at once (it is its tail,
    // found without a walk while the list is otherwise empty); the orphans
    // among those that wait for a holder rejoin it in the de-nesting.
    OBJECT *o = OB_Alloc();
    LL_Remove(&curmap->anchor, o);

    int form = -1;
    read_object_record(o, lump.f, &form, lump.left());
    // One byte more than the field, so a name that fills it still ends in a zero.
    char kind[OBJECT_NAME_SIZE + 1] = {};
    iread(kind, std::min<int32_t>(OBJECT_NAME_SIZE, lump.left()), lump.f);
    // Pointers have no meaning in a file. The parent is resolved from parent_id later, and pockets
    // are filled by denest.
    o->enemy = nullptr;
    o->pocket = nullptr;
    o->stats->npctalk = o->stats->lflags = nullptr;
    if (!loading_savegame && ML_Check(&ActiveList, o)) ML_Del(&ActiveList, o);

    int k = getnum4character(kind);
    if (k < 0) Panic("Load_Z1: Could not find this name in 'section: character'!", kind);
    OBJECT *t = &character_table[k];
    // The name and both descriptions are the template's own strings, shared by the objects of this
    // kind, so they must not be freed with the object.
    o->name = t->name;
    // Flags in the file count for saved games alone. For a plain map the template's flags win, so
    // a change in the resources reaches maps that are already made; npcflags are treated the same
    // way below.
    if (!loading_savegame) o->flags = t->flags;
    o->desc = t->desc;
    o->shortdesc = t->shortdesc;
    if (o->curdir < DIR_UP || o->curdir > DIR_RIGHT) {
      kernel_bug("%s [%d] faces direction %d, which is none\n", o->name, o->save_id, o->curdir);
      o->curdir = DIR_UP;
    }
    // Kept aside because OB_Init and SetSequence may change them; a saved game puts the frame and
    // direction back afterwards.
    int sptr = o->sptr, slen = o->slen, sdir = o->sdir;
    OB_Init(o, o->name);
    o->stats->oldhp = o->stats->hp;
    if (!loading_savegame && t->stats) o->stats->npcflags = t->stats->npcflags;
    if (loading_savegame) {
      // A number that is out of range leaves the object with the sequence that OB_Init gave it.
      if (form >= 0 && form < sequence_count) SetSequence(o, sequence_table[form].name);
      o->sdir = sdir;
      o->sptr = sptr;
      // The sequence on show decides how many frames there are.
      if (slen != o->slen || sptr < 0 || (o->slen > 0 && sptr >= o->slen)) {
        // Example: a game saved on frame 3 of 4, whose sequence now has 2 frames, fails 3 < 2 and
        // starts again at 0. If the frame still fits, it is kept although the length differs.
        // max() lets frame 0 pass for a sequence without frames.
        if (sptr < 0 || sptr >= std::max(o->slen, 1)) {
          kernel_bug("%s [%d] shows frame %d of %d\n", o->name, o->save_id, sptr, o->slen);
          o->sptr = 0;
        }
      }
    }
    // An object with a parent waits even if its coordinates are on the map, since it belongs in a
    // pocket. One without a parent and off the map waits too, and find_orphans sorts it out.
    if (o->parent_id == 0 && on_map(o->x, o->y)) {
      OBJECT **square = &curmap->objmap[square_index(o->x, o->y)];
      // Passing the last object placed here keeps the file's order on the square without walking
      // its list.
      load_on_square(o->x, o->y, o, squares.of(square));
      squares.last[square] = o;
      OB_DefaultAreas(o);
    } else {
      waiting.push_back(o);
    }
  }
  // The grids once for all the objects placed.
  if (!squares.last.empty()) build_large_object_maps();
  return waiting;
}

// Which of the waiting objects have no holder: one whose parent no object
// is, lies off the map without a parent, or lies on a loop of parents.
static std::vector<char> find_orphans(const std::vector<OBJECT *> &waiting) {
  std::unordered_map<const OBJECT *, int> index;
  for (size_t i = 0; i < waiting.size(); i++) index[waiting[i]] = static_cast<int>(i);
  std::vector<char> orphan(waiting.size(), 0);
  std::vector<int> walk(waiting.size(), -1);  // the walk that reached each one
  std::vector<int> path;
  for (size_t start = 0; start < waiting.size(); start++) {
    if (walk[start] >= 0) continue;
    path.clear();
    int at = static_cast<int>(start);
    for (;;) {
      walk[at] = static_cast<int>(start);
      path.push_back(at);
      const OBJECT *o = waiting[at];
      const OBJECT *parent = o->parent_id ? FastFind_ID(o->parent_id) : nullptr;
      if (!parent) {
        orphan[at] = 1;
        break;
      }
      auto next = index.find(parent);
      if (next == index.end()) break;  // held by an object that has its place
      int n = next->second;
      // Example: 0 lies in 1, 1 in 2, and 2 in 1. The path is 0, 1, 2 and leads back to 1, so 1
      // and 2 are orphans. 0 is not: it goes into 1's pocket and shares its fate.
      if (walk[n] == static_cast<int>(start)) {
        // Back on this walk's own path: everything from there on is a loop.
        for (auto p = std::find(path.begin(), path.end(), n); p != path.end(); ++p) orphan[*p] = 1;
        break;
      }
      // Nothing more is to be marked: an object whose holder is an orphan is not one itself, as it
      // has a pocket to go to.
      if (walk[n] >= 0) break;  // settled by an earlier walk
      at = n;
    }
  }
  return orphan;
}

// Puts the waiting objects into their holders' pockets in file order. The
// orphans stay loose; they are returned for destruction once nothing looks
// them up any more.
static std::vector<OBJECT *> denest(const std::vector<OBJECT *> &waiting) {
  std::vector<char> orphan = find_orphans(waiting);
  std::vector<OBJECT *> orphans;
  ListTails pockets;
  for (size_t i = 0; i < waiting.size(); i++) {
    OBJECT *o = waiting[i];
    if (orphan[i]) {
      ilog_quiet("Oh shit!  %s is orphaned.  ID = %d Parent = %d\n", name_of(o), o->save_id, o->parent_id);
      kernel_bug("%s [%d] has an identity crisis\n", name_of(o), o->save_id);
      // Back on the loose list, where destroy_loose expects to find it.
      LL_Add(&curmap->anchor, o);
      orphans.push_back(o);
      continue;
    }
    // The lookup cannot fail here, because find_orphans has marked each object whose parent id is
    // 0 or unknown.
    append_to_pocket(o, FastFind_ID(o->parent_id), &pockets);
  }
  return orphans;
}

static void load_statistics(IFILE *f, int32_t count) {
  Lump lump;
  if (!find_lump(f, "OBJSTATS", &lump)) {
    kernel_bug("Warning.. no statistics entry in level data\n");
    return;
  }
  ilog_hook("    Loading Statistics\n");
  int32_t size = lump.word();
  if (!usable_size(lump, size, "OBJSTATS")) return;
  for (int32_t i = 0; i < count && !lump.done(); i++) {
    int32_t id = lump.word();
    // Save_Z1 writes -1 for an object that does not differ from its template, with no record after
    // it, so the next word is already the next object's id.
    if (id == -1) continue;
    OBJECT *o = FastFind_ID(id);
    if (!o) {
      kernel_bug("Bugger #2\n");
      // The record of an unknown id still has to be passed over, or its first word would be taken
      // for the next id.
      lump.skip(size);
      continue;
    }
    long long at = itell(f);
    // The values from before the read. With reset_stats they are put back, and just the quantity
    // and the owner are taken from the file.
    STATS kept = *o->stats;
    read_stats_record(o->stats, f, std::min(size, lump.left()));
    // Moves by the size the lump states, not by what was read, so records longer or shorter than
    // today's keep the following ids in step.
    lump.seek(at + size);
    STATS *s = o->stats;
    if (reset_stats) {
      int quantity = s->quantity;
      OBJECT *owner = s->owner;
      *s = kept;
      s->quantity = quantity;
      s->owner = owner;
    }
    // Set after the choice above, so that it matches the hit points now in force and not the oldhp
    // from the file.
    s->oldhp = s->hp;
    if (!loading_savegame)
      if (OBJECT *t = template_of(o))
        if (t->stats) s->npcflags = t->stats->npcflags;
    s->npctalk = s->lflags = nullptr;
  }
}

static void load_personal_names(IFILE *f, int32_t count) {
  Lump lump;
  if (!find_lump(f, "P_NAMES ", &lump)) {
    kernel_bug("Warning.. no personal names entry in level data\n");
    return;
  }
  ilog_hook("    Loading Personal Names\n");
  // This lump has no word for a record size: an entry is an id and OB_NAME_SIZE bytes, and objects
  // without a personal name have one as well, filled with zeros.
  for (int32_t i = 0; i < count && !lump.done(); i++) {
    OBJECT *o = FastFind_ID(lump.word());
    if (!o) {
      kernel_bug("Bugger #3\n");
      lump.skip(OB_NAME_SIZE);
      continue;
    }
    char name[OB_NAME_SIZE + 1] = {};
    iread(name, std::min<int32_t>(OB_NAME_SIZE, lump.left()), f);
    // An existing buffer is used again. An object whose stored name is empty gets a buffer too, so
    // a personalname that is not null can still be an empty text.
    if (!o->personalname) o->personalname = static_cast<char *>(M_get(OB_NAME_SIZE, 1));
    // The buffer has the allocator's spare byte, which ends a full name.
    memcpy(o->personalname, name, OB_NAME_SIZE + 1);
  }
}

static void bind_schedule_entry(SCHEDULE *e) {
  if (e->hour == 0xFF) return;
  // The number is worked out from the name, replacing the one in the file, because script numbers
  // depend on the resources loaded now. An unknown name leaves -1 and a message.
  e->func_number = getnum4script(e->func_name);
  if (e->func_number == -1) kernel_bug("Don't know '%s'\n", e->func_name);
}

static void load_schedules(IFILE *f, int32_t count) {
  Lump lump;
  if (!find_lump(f, "SCHEDULE", &lump)) {
    kernel_bug("Warning.. no schedules entry in level data\n");
    return;
  }
  ilog_hook("    Loading Schedules\n");
  int32_t size = lump.word();
  // The record size is what tells the layouts apart. An unknown size is read like the current
  // layout, cut to its length, and the seek after each record keeps the place.
  if (size == SCHEDULE_RECORD_SIZE)
    ilog_quiet("Current version (%s)\n", "0.68");
  else if (size == SCHEDULE_RECORD_SIZE_065)
    ilog_quiet("Old version (0.65)\n");
  else
    ilog_quiet("Unknown version: risking it\n");
  if (size <= 0 || !usable_size(lump, size, "SCHEDULE")) return;
  for (int32_t i = 0; i < count && !lump.done(); i++) {
    int32_t id = lump.word();
    if (id == -1) continue;
    OBJECT *o = FastFind_ID(id);
    if (!o) {
      kernel_bug("Bugger #4\n");
      // An object has OB_SCHEDULES records after a single id, so the whole block is passed over,
      // with the product taken in 64 bits.
      lump.skip(static_cast<long long>(OB_SCHEDULES) * size);
      continue;
    }
    if (!o->schedule) {
      o->schedule = static_cast<SCHEDULE *>(M_get(OB_SCHEDULES, sizeof(SCHEDULE)));
      for (int h = 0; h < OB_SCHEDULES; h++) o->schedule[h].hour = 0xFF;
    }
    for (int h = 0; h < OB_SCHEDULES; h++) {
      SCHEDULE *e = &o->schedule[h];
      // Marked unused before the read, because the readers can leave the hour alone: the 0.65 one
      // for an unused entry, the other when the record is cut.
      e->hour = 0xFF;
      long long at = itell(f);
      if (size == SCHEDULE_RECORD_SIZE_065)
        read_schedule_entry_065(e, f, std::min(size, lump.left()));
      else
        read_schedule_entry(e, f, std::min(size, lump.left()));
      lump.seek(at + size);
      bind_schedule_entry(e);
    }
  }
}

// Takes no object count, unlike the other loaders: objects with unmodified functions are not in
// the lump, and the list ends at an id of -1, which word() also gives at the lump's end.
static void load_functions(IFILE *f) {
  Lump lump;
  if (!find_lump(f, "OBJFUNCS", &lump)) {
    kernel_bug("Warning.. no functions entry in level data\n");
    return;
  }
  ilog_hook("    Loading Custom Functions\n");
  int32_t size = lump.word();
  bool old = size <= FUNCS_OLD_LIMIT;
  if (old) ilog_quiet("    Loading old-style functions\n");
  if (!usable_size(lump, size, "OBJFUNCS")) return;
  for (;;) {
    int32_t id = lump.word();
    if (id == -1) break;
    OBJECT *o = FastFind_ID(id);
    // With reset_funcs the records are read past without a message, and the objects keep the
    // functions they already have.
    if (!o || reset_funcs) {
      if (!reset_funcs) kernel_bug("Bugger #5\n");
      lump.skip(size);
      continue;
    }
    long long at = itell(f);
    if (old)
      read_funcs_record_old(o->funcs, f, std::min(size, lump.left()));
    else
      read_funcs_record(o->funcs, f, std::min(size, lump.left()));
    lump.seek(at + size);
    OB_BindFuncs(o, 1);
    OB_BindFuncs(o, 0);
  }
}

void Load_Z1(const char *name) {
  std::string found;
  if (!resolve(name, found)) {
    ilog_hook("Could not find file '%s'\n", name);
    ilog_hook("Hit Y to create a new file, or any other key to exit.\n");
    // Nothing is written here: the world goes on without objects, and a file appears when Save_Z1
    // is called.
    if (answered_yes()) return;
    exit(1);
  }
  IFILE *f = iopen(found.c_str());
  char cookie[MAP_COOKIE_SIZE];
  if (iread(cookie, MAP_COOKIE_SIZE, f) != MAP_COOKIE_SIZE) refuse_z1(f, name);
  if (memcmp(cookie, z1_cookie, MAP_COOKIE_SIZE) != 0) {
    if (memcmp(cookie, z1_old_cookie, MAP_COOKIE_SIZE) == 0)
      Panic("Maps before 0.65 no longer supported", "Load into the 0.65 editor to convert");
    refuse_z1(f, name);
  }
  Lump objects;
  if (!find_lump(f, "OBJECTS ", &objects))
    Panic("'OBJECTS ' entry missing from objects layer.. cannot continue.", name);
  int32_t count = 0;
  std::vector<OBJECT *> waiting = create_objects(objects, name, &count);

  // Has to wait until create_objects has made the last object, since later ones would be missing
  // from the table. The orphans stay in it, so records with their ids are still consumed in the
  // usual way; they are destroyed after the table is gone.
  FastFind_ID_start();
  ilog_hook("    DeNesting\n");
  std::vector<OBJECT *> orphans = denest(waiting);
  load_statistics(f, count);
  load_personal_names(f, count);
  load_schedules(f, count);
  load_functions(f);
  FastFind_ID_end();
  iclose(f);
  // Orphans were not put into pockets, not even those that name each other as parents, so
  // destroying one does not take another in this list with it.
  for (OBJECT *o : orphans) destroy_loose(o);

  // Drops schedules in which no hour is set, so that for the objects on MasterList a schedule
  // pointer means at least one used entry.
  for (ML_NODE *n = MasterList; n; n = n->next) {
    OBJECT *o = n->object;
    if (!o || !o->schedule) continue;
    bool used = false;
    for (int h = 0; h < OB_SCHEDULES && !used; h++) used = o->schedule[h].hour != 0xFF;
    if (used) continue;
    M_free(o->schedule);
    o->schedule = nullptr;
  }
}

// Every object on a square, each followed at once by its pocket tree,
// depth first in pocket order; numbered as they come.
static std::vector<OBJECT *> number_objects(void) {
  std::vector<OBJECT *> order;
  // Starts at 1, because 0 is the parent id of an object that lies on a square.
  int next_id = 1;
  size_t limit = 0;
  // The number of known objects, a bound on how many can be visited if none comes up twice.
  for (ML_NODE *n = MasterList; n; n = n->next) limit++;
  // One level of nesting: the next object to visit there and the id of the holder, 0 on a square.
  // An explicit stack keeps deep nesting off the call stack.
  struct Level {
    OBJECT *item;
    int parent;
  };
  std::vector<Level> stack;
  for (int y = 0; y < curmap->h; y++)
    for (int x = 0; x < curmap->w; x++)
      for (OBJECT *o = curmap->objmap[square_index(x, y)]; o; o = o->next) {
        stack.assign(1, Level{o, 0});
        while (!stack.empty()) {
          Level &top = stack.back();
          OBJECT *item = top.item;
          if (!item) {
            stack.pop_back();
            continue;
          }
          // A pocket that holds its own holder would never end.
          if (order.size() > limit) Panic("Save_Z1: objects are inside their own pockets", item->name);
          // Moved on before the contents are pushed, so the walk returns to the next neighbour. On
          // the lowest level it ends instead, as the for loop goes through the square's own list.
          // top must not be used after the push below, which may move the stack's memory.
          top.item = stack.size() > 1 ? item->next : nullptr;
          // Example: a chest holds a bag and then a key, and the bag holds a coin. The chest gets
          // 1 (parent 0), the bag 2 (parent 1), the coin 3 (parent 2) and the key 4 (parent 1), so
          // a holder comes before its contents in the file.
          item->save_id = next_id++;
          item->parent_id = top.parent;
          order.push_back(item);
          if (item->pocket) stack.push_back(Level{item->pocket, item->save_id});
        }
      }
  return order;
}

static int sequence_number_of(const OBJECT *o) {
  return o->form && o->form->name ? getnum4sequence(o->form->name) : -1;
}

static bool schedule_in_use(const OBJECT *o) {
  if (!o->schedule) return false;
  for (int h = 0; h < OB_SCHEDULES; h++)
    if (o->schedule[h].hour != 0xFF) return true;
  return false;
}

static void write_name32(const char *text, IFILE *f) {
  char field[OBJECT_NAME_SIZE] = {};
  // A name of full length is written without a terminator; the loaders read into buffers with a
  // spare zero byte.
  if (text) memcpy(field, text, strnlen(text, OBJECT_NAME_SIZE));
  iwrite(field, OBJECT_NAME_SIZE, f);
}

void Save_Z1(const char *name) {
  IFILE *f = iopen_write(name);
  iwrite(z1_cookie, MAP_COOKIE_SIZE, f);
  wad_write_header(f);
  // Before the first record, because parent, owner and target ids in the records must be the new
  // ones. Objects that are neither on a square nor inside something that is are not in this order
  // and are not saved.
  std::vector<OBJECT *> order = number_objects();
  WADLUMP lumps[6];

  // The position is noted before the lump is written; its size follows later from the position of
  // the next one.
  lumps[0] = WADLUMP{itell(f), "OBJECTS "};
  iput32_le(static_cast<int32_t>(order.size()), f);
  iput32_le(OBJECT_RECORD_SIZE, f);
  for (OBJECT *o : order) {
    write_object_record(o, f, sequence_number_of(o));
    write_name32(o->name, f);
  }

  lumps[1] = WADLUMP{itell(f), "OBJSTATS"};
  iput32_le(STATS_RECORD_SIZE, f);
  for (OBJECT *o : order) {
    if (o->stats && has_changed(o)) {
      iput32_le(o->save_id, f);
      write_stats_record(o->stats, f);
    } else {
      // A place for each object, in the order of the OBJECTS lump, because load_statistics runs
      // through as many entries as objects were created.
      iput32_le(-1, f);
    }
  }

  lumps[2] = WADLUMP{itell(f), "P_NAMES "};
  for (OBJECT *o : order) {
    iput32_le(o->save_id, f);
    write_name32(o->personalname, f);
  }

  lumps[3] = WADLUMP{itell(f), "SCHEDULE"};
  iput32_le(SCHEDULE_RECORD_SIZE, f);
  for (OBJECT *o : order) {
    if (!schedule_in_use(o)) {
      iput32_le(-1, f);
      continue;
    }
    ilog_quiet("Am Saving\n");
    iput32_le(o->save_id, f);
    for (int h = 0; h < OB_SCHEDULES; h++) write_schedule_entry(&o->schedule[h], f);
  }

  lumps[4] = WADLUMP{itell(f), "OBJFUNCS"};
  iput32_le(FUNCS_RECORD_SIZE, f);
  for (OBJECT *o : order) {
    if (!o->funcs || !o->funcs->modified) continue;
    iput32_le(o->save_id, f);
    write_funcs_record(o->funcs, f);
  }
  // The end mark that load_functions looks for, needed as the number of modified objects is not
  // stored.
  iput32_le(-1, f);
  // No lump, but the end of the last one, from which wad_write_directory takes the size of
  // OBJFUNCS. The directory itself starts at this position.
  lumps[5] = WADLUMP{itell(f), nullptr};
  wad_write_directory(f, lumps);
}

// ---- roofs and lights ----

static void load_layer(const char *extension, const char *cookie_of, const char *kind, unsigned char *layer) {
  std::string name = with_extension(mapfile, extension), found;
  int squares = curmap->w * curmap->h;
  if (!resolve(name, found)) {
    ilog_hook("Could not find file '%s'\n", name.c_str());
    ilog_hook("Hit Y to create a new file, or any other key to exit.\n");
    if (!answered_yes()) exit(1);
    memset(layer, 0, static_cast<size_t>(squares));
    return;
  }
  IFILE *f = iopen(found.c_str());
  char cookie[MAP_COOKIE_SIZE];
  if (iread(cookie, MAP_COOKIE_SIZE, f) != MAP_COOKIE_SIZE || memcmp(cookie, cookie_of, MAP_COOKIE_SIZE) != 0) {
    iclose(f);
    ilog_hook("File '%s' is not a %s map.. it does not contain the right cookie\n", name.c_str(), kind);
    exit(1);
  }
  // A short layer leaves the rest of the squares without.
  memset(layer, 0, static_cast<size_t>(squares));
  iread(layer, squares, f);
  iclose(f);
}

void Load_Z2(void) {
  ilog_hook("  Rooftops\n");
  load_layer(".mz2", z2_cookie, "z2", curmap->roof);
}

void Load_Z3(void) {
  ilog_hook("  Lights\n");
  load_layer(".mz3", z3_cookie, "z3", curmap->light);
  ilog_hook("  Done\n");
}

// Where a layer file is written: over the one that is found, else as named.
static IFILE *create_layer(const char *extension) {
  std::string name = with_extension(mapfile, extension), found;
  if (!resolve(name, found)) found = name;
  return iopen_write(found.c_str());
}

void save_map(void) {
  IFILE *f = create_layer(".map");
  iwrite(map_cookie, MAP_COOKIE_SIZE, f);
  curmap->version = MAP_VERSION;
  // Places itself right after the cookie and ends at the first tile, so the tiles can be written
  // without another seek.
  write_world_header(curmap, f);
  int squares = curmap->w * curmap->h;
  // Here the tiles in memory already have the file's byte order and go out in one piece; other
  // hosts write them one by one, low byte first.
  if constexpr (std::endian::native == std::endian::little) {
    iwrite(curmap->tiles, 2 * squares, f);
  } else {
    for (int i = 0; i < squares; i++) iput16_le(curmap->tiles[i], f);
  }
  iclose(f);
}

static void save_layer(const char *extension, const char *cookie, const unsigned char *layer) {
  IFILE *f = create_layer(extension);
  iwrite(cookie, MAP_COOKIE_SIZE, f);
  iwrite(layer, curmap->w * curmap->h, f);
  iclose(f);
}

void Save_Z2(void) { save_layer(".mz2", z2_cookie, curmap->roof); }
void Save_Z3(void) { save_layer(".mz3", z3_cookie, curmap->light); }

// ---- the whole map ----

void load_world(void) {
  load_map();
  // The temporary string lives until the call returns, so Load_Z1 may use the pointer throughout
  // but must not keep it.
  Load_Z1(with_extension(mapfile, ".mz1").c_str());
  Load_Z2();
  Load_Z3();
  ilog_hook("\n");
  ilog_hook("Run Object Inits\n");
  for (ML_NODE *n = MasterList; n; n = n->next) {
    OBJECT *o = n->object;
    // An object that carries DID_INIT, as one from a saved game can, does not run its init script
    // again. The loop comes after the four loads, so scripts find the objects, roofs and lights in
    // place.
    if (!o || (o->flags & DID_INIT)) continue;
    if (o->funcs && o->funcs->icache != -1) {
      // The script gets no argument; person tells it which object it is for, so this must be set
      // before the call.
      person = o;
      if (hook_call_pe) hook_call_pe(o->funcs->icache);
    }
    // Set even when there is no init script, so the object is passed over next time.
    o->flags |= DID_INIT;
  }
  ilog_hook("\n");
  ilog_hook("InitLand\n");
}
