/*
 * Builds, parses and applies the part of a savegame that is not the object file: title, player,
 * party, script storage, flags, clock and the memories and links of objects. Writing goes straight
 * from the game's globals to bytes, while reading has two stages, a parse into a SAVEMISC that
 * touches no game state and an apply that changes the world. The sections have no directory, so
 * the build and the parser must agree on their order and widths. Objects appear as save ids, which
 * are valid only once the object file has been written or loaded.
 */
#include "game/savemisc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "game/game.h"
#include "game/safewrite.h"
#include "game/savebytes.h"
#include "kernel/flags.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "orvalib/strlib.h"

// 38 characters, then 0x1A and 0x00.
const char savemisc_cookie[SAVEMISC_COOKIE_SIZE] = "Fri 20/03/1998 a young F-16 was killed\x1A";
// A char array accepts a shorter literal and pads it with zeros, so the assert is what holds the
// text to its length: 38 characters, 0x1A and the NUL make 40.
static_assert(sizeof("Fri 20/03/1998 a young F-16 was killed\x1A") == SAVEMISC_COOKIE_SIZE);

// A conversation note's length byte counts its NUL.
static const size_t NOTE_TEXT_MAX = 254;

SAVEMISC_STAMP savemisc_stamp_of(const unsigned char *bytes, size_t size) {
  // This is 64-bit FNV-1a: a byte is XORed in before the multiplication, so its place counts as
  // well as its value. Stored stamps are compared with fresh ones, so any change here would part
  // existing pairs. Empty input gives length 0 and the starting value.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return SAVEMISC_STAMP{static_cast<uint32_t>(size), hash};
}

// ---- writing ----

// The id under which an object was saved; -1 for none or an object that the
// object file does not hold.
static int32_t saved_id(const OBJECT *o) { return o && o->save_id != 0 ? o->save_id : -1; }

// The saved objects in save-id order, so that a restored game saves to the
// same bytes whatever order its objects were created in.
static std::vector<OBJECT *> saved_objects(void) {
  // The ids must come from the save in progress. An object whose id is still 0 is not in the
  // object file, and nothing about it may be written.
  std::vector<OBJECT *> saved;
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object && n->object->save_id != 0) saved.push_back(n->object);
  std::stable_sort(saved.begin(), saved.end(), [](const OBJECT *a, const OBJECT *b) { return a->save_id < b->save_id; });
  return saved;
}

static void write_flags(SAVE_WRITER &w) {
  // The flags are walked twice because the count precedes the names. Both passes must skip the
  // same entries, or the reader would lose its place. A set flag without a name is reported once,
  // however many there are.
  bool reported = false;
  int32_t count = 0;
  for (int i = 0; i < MAX_TFLAGS; i++) {
    if (!tflag_value[i]) continue;
    if (tflag_name[i] && tflag_name[i][0]) {
      count++;
    } else if (!reported) {
      kernel_bug("Flag is TRUE but has no identifier!\n");
      reported = true;
    }
  }
  w.word(count);
  for (int i = 0; i < MAX_TFLAGS; i++) {
    if (!tflag_value[i] || !tflag_name[i] || !tflag_name[i][0]) continue;
    // The name is stored as a length byte and its characters with no NUL: "met" becomes 3, 'm',
    // 'e', 't'.
    size_t length = strnlen(tflag_name[i], FLAG_NAME_MAX);
    w.byte(static_cast<unsigned char>(length));
    w.run(tflag_name[i], length);
  }
}

static void write_activities(SAVE_WRITER &w) {
  // The activities are collected first so that the count can be written ahead of them. They keep
  // the order of ActiveList, not save-id order.
  std::vector<const OBJECT *> active;
  for (ML_NODE *n = ActiveList; n; n = n->next) {
    const OBJECT *o = n->object;
    // An activity that names no function could not be given back.
    if (o && o->activity != -1 && o->save_id != 0 && o->activity >= 0 && o->activity < pefunc_count &&
        pefunc_table[o->activity].name)
      active.push_back(o);
  }
  w.word(static_cast<int32_t>(active.size()));
  for (const OBJECT *o : active) {
    w.word(o->save_id);
    // The function is stored by name and not by its index in pefunc_table, so a savegame does not
    // depend on the order of that table.
    w.field(pefunc_table[o->activity].name, SAVEMISC_ACTIVITY_NAME);
    w.word(saved_id(o->target));
  }
}

static bool all_zero(const void *data, size_t size) {
  const unsigned char *b = static_cast<const unsigned char *>(data);
  return std::all_of(b, b + size, [](unsigned char c) { return c == 0; });
}

static void write_user_data(SAVE_WRITER &w, const std::vector<OBJECT *> &saved) {
  static_assert(sizeof(USEDATA) == SAVEMISC_USEDATA_SIZE);
  std::vector<const OBJECT *> users;
  // An object whose record is all zero gets no entry, the same as one without a record. The count
  // therefore covers only records with something in them.
  for (const OBJECT *o : saved)
    if (o->user && !all_zero(o->user, sizeof(USEDATA))) users.push_back(o);
  w.word(static_cast<int32_t>(users.size()));
  w.word(SAVEMISC_USEDATA_SIZE);
  for (const OBJECT *o : users) {
    w.word(o->save_id);
    // The record goes through an array of words so that the writer, and not this machine's memory
    // layout, decides the order of the bytes. memcpy avoids reading the struct through a pointer
    // of another type.
    int32_t words[SAVEMISC_USEDATA_SIZE / 4];
    memcpy(words, o->user, sizeof words);
    for (int32_t v : words) w.word(v);
  }
}

// Counting and writing share this test. Were they to differ, the stored number of notes would not
// match the notes that follow.
static bool note_is_valid(const TALKNODE *n) { return n->object && n->object->save_id != 0 && n->name && n->name[0]; }

static int32_t valid_notes(const TALKNODE *list) {
  int32_t n = 0;
  for (; list; list = list->next) n += note_is_valid(list);
  return n;
}

// Section 5 (conversation memory, with its log lines) and section 6 (local
// flags, without).
static void write_memory(SAVE_WRITER &w, const std::vector<OBJECT *> &saved, TALKNODE *STATS::*list, bool logged) {
  // `list` is a pointer to member that picks which chain of STATS is written, so one routine
  // serves both sections. The first loop counts the objects having at least one valid note, the
  // same ones that the second loop writes.
  int32_t count = 0;
  for (const OBJECT *o : saved)
    if (o->stats && valid_notes(o->stats->*list) > 0) count++;
  if (logged) ilog_quiet("Estimate %d npctalks\n", count);
  w.word(count);
  for (const OBJECT *o : saved) {
    if (!o->stats || !(o->stats->*list)) continue;
    int32_t n = valid_notes(o->stats->*list);
    if (logged) ilog_quiet("writing %d entries for NPC\n", n);
    if (n == 0) continue;
    w.word(o->save_id);
    w.word(n);
    for (const TALKNODE *t = o->stats->*list; t; t = t->next) {
      if (!note_is_valid(t)) continue;
      if (logged) ilog_quiet("Save_NPCtalk: %d\n", t->object->save_id);
      // The text is cut to 254 characters so that the length with its NUL still fits one byte, at
      // most 255. "hello" is written as 6, five characters and a 0.
      size_t length = strnlen(t->name, NOTE_TEXT_MAX);
      w.word(t->object->save_id);
      w.byte(static_cast<unsigned char>(length + 1));
      w.run(t->name, length);
      w.byte(0);
    }
  }
}

// The wield record is treated as an array of object pointers that begins at head. This relies on
// its slots lying one after another in that order, and o->wield must not be null.
static OBJECT **wield_slots(const OBJECT *o) { return &o->wield->head; }

// A table whose slots are all empty, or point only to unsaved objects, counts as wielding nothing
// and is left out of the file.
static bool wields_something(const OBJECT *o) {
  if (!o->wield) return false;
  OBJECT **slot = wield_slots(o);
  for (int i = 0; i < SAVEMISC_WIELD_SLOTS; i++)
    if (saved_id(slot[i]) != -1) return true;
  return false;
}

static void write_wield(SAVE_WRITER &w, const std::vector<OBJECT *> &saved) {
  std::vector<const OBJECT *> wielders;
  for (const OBJECT *o : saved)
    if (wields_something(o)) wielders.push_back(o);
  w.word(static_cast<int32_t>(wielders.size()));
  // The number of slots is stored once for the whole section, so the reader takes the width of
  // each entry from the file and not from its own constant.
  w.word(SAVEMISC_WIELD_SLOTS);
  for (const OBJECT *o : wielders) {
    w.word(o->save_id);
    OBJECT **slot = wield_slots(o);
    for (int i = 0; i < SAVEMISC_WIELD_SLOTS; i++) w.word(saved_id(slot[i]));
  }
}

std::vector<unsigned char> savemisc_build(const char *title, const SAVEMISC_STAMP *stamp) {
  SAVE_WRITER w;
  w.field(title, SAVEMISC_TITLE_SIZE);
  w.run(savemisc_cookie, SAVEMISC_COOKIE_SIZE);
  // Call this after the objects were saved, as all ids below come from that step. A missing player
  // is written as 0, which savemisc_apply refuses to load.
  int32_t player_id = player ? player->save_id : 0;
  ilog_quiet("player id = %d\n", player_id);
  w.word(player_id);
  // Empty party slots are 0 and not -1, so saved_id is not used here. A member that was not saved
  // also ends up as 0.
  for (int i = 0; i < SAVEMISC_PARTY_SLOTS; i++) w.word(party && party[i] ? party[i]->save_id : 0);
  // The reader uses this size word as a switch as well: it reads the sections from here on only if
  // the word equals SAVEMISC_STORAGE_BYTES.
  w.word(SAVEMISC_STORAGE_BYTES);
  for (int i = 0; i < SAVEMISC_STORAGE_BYTES / 4; i++) w.word(storage[i]);
  write_flags(w);
  // These seven words carry no labels. Their order has to stay that of the clock array in
  // savemisc_apply, or the values would land in the wrong variables.
  for (int32_t v : {game_minute, game_hour, game_day, game_month, game_year, days_passed, day_of_week}) w.word(v);
  write_activities(w);
  std::vector<OBJECT *> saved = saved_objects();
  write_user_data(w, saved);
  write_memory(w, saved, &STATS::npctalk, true);
  write_memory(w, saved, &STATS::lflags, false);
  write_wield(w, saved);
  // The pairing mark goes last and is optional. The 64-bit hash is split into two words, low half
  // first, and Parser::stamp joins them again.
  if (stamp) {
    w.word(SAVEMISC_PAIR_TAG);
    w.word(static_cast<int32_t>(stamp->map_length));
    w.word(static_cast<int32_t>(stamp->map_hash));
    w.word(static_cast<int32_t>(stamp->map_hash >> 32));
  }
  return w.bytes;
}

// ---- reading ----

namespace {

// Reads the sections in file order, each method leaving the reader at the start of the next. A
// failure records its reason and passes false up through all(), so the first fault ends the parse.
struct Parser {
  SAVE_READER r;
  const char *name;
  std::string *error;

  bool fail(const std::string &why) {
    if (error) *error = std::string("'") + name + "' " + why;
    return false;
  }
  bool ends(const char *section) { return fail(std::string("ends inside its ") + section); }

  bool text(size_t size, std::string *out, const char *section) {
    const unsigned char *run = nullptr;
    if (!r.take(size, &run)) return ends(section);
    // `size` includes the NUL, so 0 is not a valid length. With the last byte known to be 0,
    // making a string from the pointer cannot run past the field, and an earlier NUL merely
    // shortens the text.
    if (size == 0 || run[size - 1] != 0) return fail(std::string("has an unterminated text in its ") + section);
    *out = reinterpret_cast<const char *>(run);
    return true;
  }

  // A count, checked against the bytes left for records of at least
  // `record` bytes each.
  bool count(int32_t *n, long long record, const char *section) {
    if (!r.word(n)) return ends(section);
    if (*n < 0) return fail(std::string("has a negative count in its ") + section);
    // Holding the count against the bytes left comes before any resize, so a damaged count cannot
    // ask for a huge amount of memory. A million records of 8 bytes with 200 bytes left fails
    // here.
    if (!r.fits(*n, record)) return fail(std::string("counts more ") + section + " than it holds");
    return true;
  }

  bool flags(SAVEMISC *m) {
    int32_t n = 0;
    // The least a flag can take is its length byte, hence 1. The real lengths are tested one by
    // one in the loop.
    if (!count(&n, 1, "named flags")) return false;
    if (n > MAX_TFLAGS) return fail("holds more named flags than the game has room for");
    m->flags.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) {
      unsigned char length = 0;
      const unsigned char *run = nullptr;
      if (!r.byte(&length) || !r.take(length, &run)) return ends("named flags");
      if (length == 0) return fail("has a named flag without a name");
      m->flags.emplace_back(reinterpret_cast<const char *>(run), length);
      // A NUL inside the stored name ends it: length 5 with "ab", a NUL and "cd" gives "ab".
      m->flags.back().resize(strnlen(m->flags.back().c_str(), length));
    }
    return true;
  }

  bool activities(SAVEMISC *m) {
    int32_t n = 0;
    // An activity is the function name field plus two words, the object and its target, which is
    // where the 8 comes from.
    if (!count(&n, 8 + SAVEMISC_ACTIVITY_NAME, "activities")) return false;
    m->activities.resize(static_cast<size_t>(n));
    for (SAVEMISC_ACTIVITY &a : m->activities) {
      const unsigned char *run = nullptr;
      if (!r.word(&a.object) || !r.take(SAVEMISC_ACTIVITY_NAME, &run) || !r.word(&a.target)) return ends("activities");
      // The field is copied whole and later used as a C string, so a NUL must be found inside it
      // first.
      if (!memchr(run, 0, SAVEMISC_ACTIVITY_NAME)) return fail("has an unterminated text in its activities");
      memcpy(a.function, run, SAVEMISC_ACTIVITY_NAME);
    }
    return true;
  }

  bool users(SAVEMISC *m) {
    int32_t n = 0;
    if (!r.word(&n) || !r.word(&m->user_size)) return ends("user data");
    if (n < 0 || m->user_size < 0) return fail("has a negative count in its user data");
    // The record size comes from the file, so the test uses it plus 4 bytes for the id. Once this
    // passes, the reads in the loop have their bytes and their results are not examined.
    if (!r.fits(n, 4LL + m->user_size)) return fail("counts more user data than it holds");
    m->users.resize(static_cast<size_t>(n));
    // A file may hold records longer or shorter than this game's. The extra bytes are read past
    // and dropped, and missing ones stay zero from the memset.
    size_t kept = std::min<size_t>(static_cast<size_t>(m->user_size), SAVEMISC_USEDATA_SIZE);
    for (SAVEMISC_USER &u : m->users) {
      const unsigned char *run = nullptr;
      r.word(&u.object);
      r.take(static_cast<size_t>(m->user_size), &run);
      memset(u.record, 0, sizeof u.record);
      memcpy(u.record, run, kept);
    }
    return true;
  }

  bool memory(std::vector<SAVEMISC_MEMORY> *list, const char *section) {
    int32_t n = 0;
    // An entry is at least 8 bytes, its object id and its note count. A note is at least 5, an id
    // and a length byte, which is the figure used for the inner count.
    if (!count(&n, 8, section)) return false;
    list->resize(static_cast<size_t>(n));
    for (SAVEMISC_MEMORY &entry : *list) {
      int32_t notes = 0;
      if (!r.word(&entry.object)) return ends(section);
      if (!count(&notes, 5, section)) return false;
      entry.notes.resize(static_cast<size_t>(notes));
      for (SAVEMISC_NOTE &note : entry.notes) {
        unsigned char length = 0;
        if (!r.word(&note.object) || !r.byte(&length)) return ends(section);
        if (!text(length, &note.text, section)) return false;
      }
    }
    return true;
  }

  bool wield(SAVEMISC *m) {
    int32_t n = 0;
    if (!r.word(&n) || !r.word(&m->wield_slots)) return ends("wield tables");
    if (n < 0 || m->wield_slots < 0) return fail("has a negative count in its wield tables");
    // The product of entries and slots is tested once with 64-bit arithmetic, so the word reads
    // below are not checked again. The width in the file need not be SAVEMISC_WIELD_SLOTS.
    if (!r.fits(n, 4 + 4LL * m->wield_slots)) return fail("counts more wield tables than it holds");
    m->wields.resize(static_cast<size_t>(n));
    for (SAVEMISC_WIELD &entry : m->wields) {
      r.word(&entry.object);
      entry.slots.resize(static_cast<size_t>(m->wield_slots));
      for (int32_t &slot : entry.slots) r.word(&slot);
    }
    return true;
  }

  bool stamp(SAVEMISC *m) {
    // A file may end here without a mark; has_stamp then keeps the value that it had.
    if (r.left() == 0) return true;
    int32_t tag = 0, length = 0, low = 0, high = 0;
    // Whatever is left must be exactly one mark. The length is tested before the tag is read, so
    // the three words after the tag are known to be there.
    if (r.left() != SAVEMISC_PAIR_SIZE || !r.word(&tag) || tag != SAVEMISC_PAIR_TAG)
      return fail("has bytes after its last section");
    r.word(&length);
    r.word(&low);
    r.word(&high);
    m->has_stamp = true;
    m->stamp.map_length = static_cast<uint32_t>(length);
    // Both halves pass through uint32_t before they are joined. A low word of 0x80000000 is
    // negative as int32_t, and widened directly it would set all the upper 32 bits and wipe out
    // the high half.
    m->stamp.map_hash = static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low);
    return true;
  }

  bool all(SAVEMISC *m) {
    const unsigned char *run = nullptr;
    // The title comes before the cookie in the file, so it is read and tested for its NUL before
    // the file is known to be a savemisc.
    if (!r.take(SAVEMISC_TITLE_SIZE, &run)) return fail("is too short for a savegame");
    if (!memchr(run, 0, SAVEMISC_TITLE_SIZE)) return fail("has an unterminated title");
    memcpy(m->title, run, SAVEMISC_TITLE_SIZE);
    if (!r.take(SAVEMISC_COOKIE_SIZE, &run)) return fail("is too short for a savegame");
    if (memcmp(run, savemisc_cookie, SAVEMISC_COOKIE_SIZE) != 0) return fail("is not a savegame: its cookie is wrong");
    if (!r.word(&m->player)) return ends("player");
    for (int32_t &slot : m->party)
      if (!r.word(&slot)) return ends("party");
    int32_t storage_word = 0;
    if (!r.word(&storage_word)) return ends("storage");
    // Any other word ends the file: only the objects, the player and the
    // party come back.
    m->has_rest = storage_word == SAVEMISC_STORAGE_BYTES;
    // A file of this shorter kind is accepted as it stands, with the later sections left unread
    // and no look at what follows the word.
    if (!m->has_rest) return true;
    if (!r.take(SAVEMISC_STORAGE_BYTES, &run)) return ends("storage");
    memcpy(m->storage, run, SAVEMISC_STORAGE_BYTES);
    if (!flags(m)) return false;
    for (int32_t &v : m->clock)
      if (!r.word(&v)) return ends("clock");
    return activities(m) && users(m) && memory(&m->npctalk, "conversation memory") &&
           memory(&m->lflags, "local flags") && wield(m) && stamp(m);
  }
};

// Save id to object, the first object of MasterList with the id winning as
// in a linear search; built once for the whole file.
struct IdIndex {
  // emplace does not replace an existing key, which is what lets the first object win. Objects
  // without a save id are in the map too, under 0, so a caller must not take 0 for a real id.
  std::unordered_map<int32_t, OBJECT *> objects;
  IdIndex() {
    for (ML_NODE *n = MasterList; n; n = n->next)
      if (n->object) objects.emplace(n->object->save_id, n->object);
  }
  // Gives null both for -1 and for an id that no object has; a caller that must tell these apart
  // tests the id itself or uses need().
  OBJECT *find(int32_t id) const {
    if (id == -1) return nullptr;
    auto at = objects.find(id);
    return at == objects.end() ? nullptr : at->second;
  }
  // For ids that must exist. The callers use the pointer without testing it, so they rely on Panic
  // not returning.
  OBJECT *need(int32_t id, const char *message) const {
    OBJECT *o = find(id);
    if (!o) Panic(message, "Savegame corrupted");
    return o;
  }
};

void apply_party(const SAVEMISC &m, const IdIndex &ids) {
  for (int i = 0; i < SAVEMISC_PARTY_SLOTS && party; i++) {
    // A slot whose object is not found is left empty and does not stop the load, unlike the
    // entries handled with need().
    OBJECT *member = m.party[i] ? ids.find(m.party[i]) : nullptr;
    party[i] = member;
    if (member) member->flags |= IS_PARTY;
    // The shown names are not in the file: the members' own, as when they joined.
    if (partyname && partyname[i])
      snprintf(partyname[i], PARTY_NAME_SIZE, "%s", member ? object_best_name(member) : "");
  }
}

void apply_users(const SAVEMISC &m, const IdIndex &ids) {
  size_t kept = std::min<size_t>(static_cast<size_t>(m.user_size), SAVEMISC_USEDATA_SIZE);
  for (const SAVEMISC_USER &u : m.users) {
    OBJECT *o = ids.need(u.object, "Load_miscellaneous_state (usedata): Can't find object");
    if (!o->user) o->user = static_cast<USEDATA *>(M_get(1, sizeof(USEDATA)));
    int32_t words[SAVEMISC_USEDATA_SIZE / 4];
    // The object's present record is the base, and only the words covered by the file are laid
    // over it. With kept at 8, words 0 and 1 change; with 6 the same two change, and the last two
    // bytes of word 1 come from the zero fill in users().
    memcpy(words, o->user, sizeof words);
    for (size_t i = 0; i * 4 < kept; i++) words[i] = save_word_at(u.record + 4 * i);
    memcpy(o->user, words, sizeof words);
  }
}

void apply_npctalk(const SAVEMISC &m, const IdIndex &ids) {
  ilog_quiet("Reading %d npctalks\n", static_cast<int>(m.npctalk.size()));
  for (size_t i = 0; i < m.npctalk.size(); i++) {
    const SAVEMISC_MEMORY &entry = m.npctalk[i];
    ilog_quiet("%d\n", static_cast<int>(i));
    ilog_quiet("id = %d\n", static_cast<int>(i));
    OBJECT *o = ids.need(entry.object, "Load_miscellaneous_state (NPCtalk): Can't find object");
    ilog_quiet("o = %s\n", o->name ? o->name : "");
    ilog_quiet("entries for NPC = %d\n", static_cast<int>(entry.notes.size()));
    // Notes are replayed one by one through NPC_BeenRead instead of being linked into the object's
    // list here, so that function decides how they are stored.
    for (const SAVEMISC_NOTE &note : entry.notes) {
      ilog_quiet("Load_NPCtalk: %d\n", note.object);
      OBJECT *reader = ids.need(note.object, "Load_miscellaneous_state (NPCtalk): Can't find 'player'");
      NPC_BeenRead(o, note.text.c_str(), reader);
    }
  }
}

void apply_lflags(const SAVEMISC &m, const IdIndex &ids) {
  for (const SAVEMISC_MEMORY &entry : m.lflags) {
    OBJECT *o = ids.need(entry.object, "Load_miscellaneous_state (lFlags): Can't find object");
    for (const SAVEMISC_NOTE &note : entry.notes) {
      OBJECT *about = ids.need(note.object, "Load_miscellaneous_state (lFlags): Can't find 'player'");
      // The file holds the names of local flags but no values. Being listed means set, hence the
      // fixed 1.
      NPC_set_lFlag(o, note.text.c_str(), about, 1);
    }
  }
}

void apply_wield(const SAVEMISC &m, const IdIndex &ids) {
  for (const SAVEMISC_WIELD &entry : m.wields) {
    OBJECT *o = ids.need(entry.object, "Load_miscellaneous_state (wieldtab): Can't find object");
    if (!o->wield) o->wield = static_cast<WIELD *>(M_get(1, sizeof(WIELD)));
    OBJECT **slot = wield_slots(o);
    // Slots beyond the object's ten are dropped.
    for (size_t i = 0; i < entry.slots.size() && i < 10; i++) {
      // Clearing the slot first makes a stored -1 empty it. If the file has fewer slots than ten,
      // say 6, slots 6 to 9 keep what they had.
      slot[i] = nullptr;
      if (entry.slots[i] != -1)
        slot[i] = ids.need(entry.slots[i], "Load_miscellaneous_state (wieldtab2): Can't find object");
    }
  }
}

}  // namespace

bool savemisc_parse(const unsigned char *bytes, size_t size, SAVEMISC *misc, const char *name, std::string *error) {
  // Pass a fresh SAVEMISC: flags are appended to the list and has_stamp is set but not cleared.
  // After false it may be partly filled and should not be applied.
  Parser p{SAVE_READER{bytes, size}, name ? name : "savemisc", error};
  return p.all(misc);
}

void savemisc_apply(const SAVEMISC &m) {
  // The index is a snapshot of MasterList, so the objects must be loaded before this runs.
  IdIndex ids;
  ilog_quiet("player id = %d\n", m.player);
  // 0 is ruled out by hand because the index files objects without a save id under that key, and
  // one of them would otherwise be taken for the player.
  OBJECT *leader = m.player == 0 ? nullptr : ids.find(m.player);
  if (!leader) Panic("load_ms: Player AWOL in savegame", nullptr);
  player = leader;
  apply_party(m, ids);
  if (!m.has_rest) return;
  // The first 256 words; the rest of the area keeps its values.
  for (int i = 0; i < SAVEMISC_STORAGE_BYTES / 4; i++) storage[i] = save_word_at(m.storage + 4 * i);
  // The file lists only flags that are set, so the old ones have to be cleared first or they would
  // survive the restore.
  Clear_tFlags();
  for (const std::string &name : m.flags) Set_tFlag(name.c_str(), 1);
  int *clock[] = {&game_minute, &game_hour, &game_day, &game_month, &game_year, &days_passed, &day_of_week};
  for (int i = 0; i < SAVEMISC_CLOCK_WORDS; i++) *clock[i] = m.clock[i];
  for (const SAVEMISC_ACTIVITY &a : m.activities) {
    OBJECT *o = ids.need(a.object, "Load_miscellaneous_state (activity): Can't find object");
    // The object itself must exist, but the target is looked up with find(), so -1 or an unknown
    // id gives an activity with no target.
    set_activity_by_name(o, a.function, ids.find(a.target));
  }
  apply_users(m, ids);
  apply_npctalk(m, ids);
  apply_lflags(m, ids);
  apply_wield(m, ids);
}

bool savemisc_read_file(const char *name, std::vector<unsigned char> *bytes) {
  // The list is emptied even if the file cannot be opened. An empty file counts as read, while a
  // read error gives false and may leave the part read so far in the list.
  bytes->clear();
  FILE *f = name ? fopen(name, "rb") : nullptr;
  if (!f) return false;
  unsigned char block[65536];
  size_t n = 0;
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes->insert(bytes->end(), block, block + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

void Save_miscellaneous_state(const char *name, const char *title) {
  // No stamp is passed, so the file carries no pairing mark, and the savegame check will accept it
  // only with the main object file.
  std::vector<unsigned char> bytes = savemisc_build(title, nullptr);
  std::string error;
  bool created = true;
  if (safe_write_file(name, bytes.data(), bytes.size(), &error, &created)) return;
  if (!created) {
    ilog_hook("Oh no!\n");
    ilog_hook("Could not create file '%s'\n", name);
  } else {
    ilog_hook("%s\n", error.c_str());
  }
}

void Load_miscellaneous_state(const char *name) {
  std::vector<unsigned char> bytes;
  if (!savemisc_read_file(name, &bytes)) return;
  size_t header = SAVEMISC_TITLE_SIZE + SAVEMISC_COOKIE_SIZE;
  // A missing file or a wrong cookie returns quietly with the game state untouched. Once the
  // cookie is right, any fault in the rest is a corrupt savegame and ends in Panic.
  if (bytes.size() < header || memcmp(bytes.data() + SAVEMISC_TITLE_SIZE, savemisc_cookie, SAVEMISC_COOKIE_SIZE) != 0)
    return;
  SAVEMISC misc;
  std::string error;
  if (!savemisc_parse(bytes.data(), bytes.size(), &misc, name, &error)) Panic(error.c_str(), "Savegame corrupted");
  savemisc_apply(misc);
}

char *Load_savegame_title(const char *name) {
  // The result lives in the buffer from strtemp, which must have room for the title field and one
  // byte more for the terminator set below.
  char *title = strtemp();
  FILE *f = name ? fopen(name, "rb") : nullptr;
  if (!f) return nullptr;
  char cookie[SAVEMISC_COOKIE_SIZE];
  // Both reads must be complete, so a file cut off inside its header gives null. Nothing after the
  // cookie is looked at, and a title is no proof that the savegame can be restored.
  bool whole = fread(title, 1, SAVEMISC_TITLE_SIZE, f) == SAVEMISC_TITLE_SIZE &&
               fread(cookie, 1, SAVEMISC_COOKIE_SIZE, f) == SAVEMISC_COOKIE_SIZE;
  fclose(f);
  title[SAVEMISC_TITLE_SIZE] = '\0';
  return whole && memcmp(cookie, savemisc_cookie, SAVEMISC_COOKIE_SIZE) == 0 ? title : nullptr;
}
