/*
 * Saves the running game as two files and loads such a pair back. A save writes both halves to
 * temporaries, runs the object half through the checker that a restore uses, and renames the
 * savemisc into place last. A restore finds the object file whose length and hash match the
 * savemisc, checks each half and the ids between them, and only then wipes the world and loads
 * objects first, the rest second. Save ids tie the halves together, so the object file has to be
 * written, and loaded, before the savemisc.
 */
#include "game/savegame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "game/game.h"
#include "game/mapfile.h"
#include "game/safewrite.h"
#include "game/savebytes.h"
#include "game/savemisc.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/datafile.h"
#include "kernel/lists.h"
#include "kernel/object.h"
#include "kernel/party.h"
#include "kernel/rescomp.h"
#include "kernel/scriptvars.h"
#include "kernel/world.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"

// ---- the wipe ----

void wipe_world(void) {
  ilog_quiet("wiping object matrix\n");
  // Each map square heads a chain linked through next. The walk clears IS_ON along those chains
  // alone and does not go down into what an object holds.
  if (curmap && curmap->objmap)
    for (int i = 0; i < curmap->w * curmap->h; i++)
      for (OBJECT *o = curmap->objmap[i]; o; o = o->next) o->flags &= ~IS_ON;
  ilog_quiet("Emptying Syspocket\n");
  ilog_quiet("\n");
  if (curmap && curmap->anchor) FreePockets(curmap->anchor);
  pending_destroy = 1;
  destroy_pending();
  // player and the party slots are plain pointers into the world being emptied, so they are
  // cleared before other objects are loaded. The party array itself may be null, which the loop
  // condition below tests.
  player = nullptr;
  ilog_quiet("\n");
  ilog_quiet("wiping party members\n");
  ilog_quiet("\n");
  for (int i = 0; i < MAX_PARTY && party; i++) party[i] = nullptr;
  // What the wipe leaves (the loose objects) keeps no save id that objects
  // loaded next could be mistaken for.
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object) n->object->save_id = 0;
}

// ---- checking the object file ----

namespace {

// From the low byte up, the word is 0x50 'P', 0x57 'W', 0x41 'A', 0x44 'D'.
const int32_t WAD_MAGIC = 0x44415750;  // "PWAD"
// The checks pick these by index, so the order matters. Short names are padded with a space to
// eight characters because lump() compares raw bytes, not C strings.
const char *const LUMPS[] = {"OBJECTS ", "OBJSTATS", "P_NAMES ", "SCHEDULE", "OBJFUNCS"};

// Walks an object file in memory without creating any object. objects() fills `known` with the
// save ids it meets, and the checks of the other lumps look ids up there, so it has to run first.
// The bytes are borrowed and must outlive the check.
struct MapCheck {
  const unsigned char *bytes;
  size_t size;
  const char *name;
  std::string *error;
  std::unordered_set<int32_t> known;

  // The result is false in all cases, so a check can report and leave with one `return fail(...)`.
  // A null `error` drops the text but not the verdict.
  bool fail(const std::string &why) {
    if (error) *error = std::string("'") + name + "' " + why;
    return false;
  }

  // The reader of the first lump of that name, as the loader finds it.
  bool lump(const char *wanted, SAVE_READER *r) {
    // all() has already proved that the directory lies within the file, so the entries can be read
    // here without a further bound. Directory and lump offsets count from the end of the cookie,
    // not from the start of the file.
    int32_t count = save_word_at(bytes + 44), directory = save_word_at(bytes + 48);
    for (int32_t i = 0; i < count; i++) {
      // A directory entry takes 16 bytes: offset at 0, length at 4, name at 8. Entry 2 thus starts
      // 32 bytes into the directory.
      const unsigned char *entry = bytes + MAP_COOKIE_SIZE + directory + 16 * static_cast<size_t>(i);
      if (memcmp(entry + 8, wanted, WAD_LUMP_NAME) != 0) continue;
      // Read as unsigned, a negative word turns into a huge one: -1 becomes 4294967295. The sum
      // below is made in a 64-bit type, so it cannot wrap round to a small number and pass.
      uint32_t offset = static_cast<uint32_t>(save_word_at(entry)), length = static_cast<uint32_t>(save_word_at(entry + 4));
      if (MAP_COOKIE_SIZE + static_cast<unsigned long long>(offset) + length > size)
        return fail(std::string("has its '") + wanted + "' lump beyond its end");
      *r = SAVE_READER{bytes + MAP_COOKIE_SIZE + offset, length};
      return true;
    }
    return fail(std::string("has no '") + wanted + "' lump");
  }

  bool ends(const char *lump_name) { return fail(std::string("ends inside its '") + lump_name + "' lump"); }

  // An entry's save id: -1 where the lump allows "none", else one of the
  // objects.
  bool id(SAVE_READER &r, bool none_allowed, int32_t *value, const char *lump_name) {
    // Neither 0 nor -1 can get into `known`, since objects() refuses both as save ids. A 0
    // therefore fails here in either mode, and -1 passes only where the lump allows it.
    if (!r.word(value)) return ends(lump_name);
    if ((none_allowed && *value == -1) || known.count(*value)) return true;
    return fail(std::string("names in its '") + lump_name + "' lump an object it does not hold");
  }

  bool record_size(SAVE_READER &r, int32_t wanted, const char *lump_name) {
    // The size word guards the layout: were the records of another length, all reads after it
    // would be out of step with the data.
    int32_t size_word = 0;
    if (!r.word(&size_word)) return ends(lump_name);
    if (size_word == wanted) return true;
    return fail(std::string("has records of ") + std::to_string(size_word) + " bytes in its '" + lump_name +
                "' lump, not " + std::to_string(wanted));
  }

  bool objects(std::vector<int32_t> *ids, int32_t *count) {
    SAVE_READER r{nullptr, 0};
    if (!lump(LUMPS[0], &r)) return false;
    if (!r.word(count)) return ends(LUMPS[0]);
    if (*count < 0) return fail("has a negative object count");
    // An object count of zero ends the lump before its record size word. The check goes on to the
    // other lumps, which must still be there.
    if (*count == 0) return true;
    if (!record_size(r, OBJECT_RECORD_SIZE, LUMPS[0])) return false;
    // One test covers the whole table, each record being followed by its kind name. That is why
    // the results of the two takes in the loop are not looked at.
    if (!r.fits(*count, OBJECT_RECORD_SIZE + OBJECT_NAME_SIZE)) return fail("counts more objects than it holds");
    for (int32_t i = 0; i < *count; i++) {
      const unsigned char *record = nullptr, *kind = nullptr;
      r.take(OBJECT_RECORD_SIZE, &record);
      r.take(OBJECT_NAME_SIZE, &kind);
      // The kind name may fill its field with no NUL at the end, so its length is bounded by the
      // field before a string is made of it.
      std::string kind_name(reinterpret_cast<const char *>(kind), strnlen(reinterpret_cast<const char *>(kind), OBJECT_NAME_SIZE));
      if (getnum4character(kind_name.c_str()) < 0)
        return fail("holds an object of the kind '" + kind_name + "', which this game does not have");
      // The record holds the save id at 160 and the holder's save id at 164, where 0 means that
      // the object lies on the map itself; the words at 24 and 28 are then its map position.
      int32_t save_id = save_word_at(record + 160), parent = save_word_at(record + 164);
      // Both values are taken: 0 marks an object that was not saved, and -1 stands for "none" in
      // the other tables.
      if (save_id == 0 || save_id == -1) return fail("holds an object without a save id");
      if (known.count(save_id)) return fail("holds two objects with the save id " + std::to_string(save_id));
      // The writer puts every holder before its contents.
      if (parent == 0 ? !on_map(save_word_at(record + 24), save_word_at(record + 28)) : !known.count(parent))
        return fail("holds an object with no place: off the map or in a holder that does not come before it");
      // The id joins the set only after the holder test, so an object cannot be its own holder and
      // holders cannot form a ring. With 5 held by 7 and 7 held by 5, whichever comes first fails,
      // as the other is not known yet.
      known.insert(save_id);
      ids->push_back(save_id);
    }
    return true;
  }

  // OBJSTATS and SCHEDULE: per object -1, or a save id and its records.
  bool optional_entries(const char *lump_name, int32_t size_word, long long entry_size, int32_t count) {
    // The size word and the entry size are separate arguments because a SCHEDULE entry is
    // OB_SCHEDULES records long while its size word gives the length of one.
    SAVE_READER r{nullptr, 0};
    if (!lump(lump_name, &r) || !record_size(r, size_word, lump_name)) return false;
    for (int32_t i = 0; i < count; i++) {
      int32_t value = 0;
      const unsigned char *run = nullptr;
      if (!id(r, true, &value, lump_name)) return false;
      // An entry of -1 is that single word with no records behind it, so the reader must not skip
      // anything for it.
      if (value != -1 && !r.take(static_cast<size_t>(entry_size), &run)) return ends(lump_name);
    }
    return true;
  }

  // Unlike its neighbours this lump has no size word and no "none": it is one save id and one
  // fixed-length name for each object counted in the first lump.
  bool names(int32_t count) {
    SAVE_READER r{nullptr, 0};
    if (!lump(LUMPS[2], &r)) return false;
    for (int32_t i = 0; i < count; i++) {
      int32_t value = 0;
      const unsigned char *run = nullptr;
      if (!id(r, false, &value, LUMPS[2])) return false;
      if (!r.take(OB_NAME_SIZE, &run)) return ends(LUMPS[2]);
    }
    return true;
  }

  bool functions(void) {
    SAVE_READER r{nullptr, 0};
    if (!lump(LUMPS[4], &r) || !record_size(r, FUNCS_RECORD_SIZE, LUMPS[4])) return false;
    // No count is stored; the list runs until an id of -1. Each turn uses up at least one word or
    // fails, so a lump without the end mark stops at its last byte instead of looping on.
    for (;;) {
      int32_t value = 0;
      const unsigned char *run = nullptr;
      if (!id(r, true, &value, LUMPS[4])) return false;
      if (value == -1) return true;
      if (!r.take(FUNCS_RECORD_SIZE, &run)) return ends(LUMPS[4]);
    }
  }

  bool all(std::vector<int32_t> *ids) {
    // This comes first because the tests below read fixed places in the file: the cookie, then the
    // three container words at 40, 44 and 48.
    if (size < MAP_COOKIE_SIZE + 12) return fail("is too short for an object file");
    // The older cookie has its own test, ahead of the general one, so that such a file is reported
    // as old rather than as no object file at all.
    if (memcmp(bytes, z1_old_cookie, MAP_COOKIE_SIZE) == 0) return fail("was written by a version before 0.65");
    if (memcmp(bytes, z1_cookie, MAP_COOKIE_SIZE) != 0) return fail("is not an object file: its cookie is wrong");
    if (save_word_at(bytes + 40) != WAD_MAGIC) return fail("has no lump container");
    int32_t count = save_word_at(bytes + 44), directory = save_word_at(bytes + 48);
    // The sum is made in 64 bits. A count of 268435456 times 16 is 4294967296, which in 32 bits
    // would wrap to 0 and let the directory pass.
    if (count <= 0 || directory < 0 ||
        MAP_COOKIE_SIZE + static_cast<long long>(directory) + 16LL * count > static_cast<long long>(size))
      return fail("has its lump directory beyond its end");
    int32_t objects_count = 0;
    // The order is needed: objects() supplies both the count and the known ids for the four checks
    // after it, and && stops at the first failure so that its message stands.
    return objects(ids, &objects_count) &&
           optional_entries(LUMPS[1], STATS_RECORD_SIZE, STATS_RECORD_SIZE, objects_count) &&
           names(objects_count) &&
           optional_entries(LUMPS[3], SCHEDULE_RECORD_SIZE, static_cast<long long>(OB_SCHEDULES) * SCHEDULE_RECORD_SIZE,
                            objects_count) &&
           functions();
  }
};

}  // namespace

bool savemap_check(const unsigned char *bytes, size_t size, const char *name, std::vector<int32_t> *ids,
                   std::string *error) {
  // The list is emptied at once and then grows object by object. After a failure it may hold the
  // ids read up to the fault, so it is meaningful only when the result is true.
  ids->clear();
  MapCheck check{bytes, size, name ? name : SAVEGAME_MAP, error, {}};
  return check.all(ids);
}

// ---- checking the pair ----

bool savemisc_check_ids(const SAVEMISC &m, const std::vector<int32_t> &ids, const char *map_name,
                        std::string *error) {
  std::unordered_set<int32_t> known(ids.begin(), ids.end());
  const char *section = nullptr;
  // The verdict is kept in `section`, not in the return value, which the callers below ignore.
  // Later failures do not replace the first, so the message names the earliest section at fault.
  auto check = [&](int32_t id, bool none_allowed, const char *where) {
    if ((none_allowed && id == -1) || known.count(id)) return true;
    if (!section) section = where;
    return false;
  };
  check(m.player, false, "player");
  // An empty party slot is stored as 0, whereas targets and wield slots use -1 for "none".
  for (int32_t slot : m.party)
    if (slot != 0) check(slot, false, "party");
  // A savemisc that ended after the party has none of these sections, so there is nothing further
  // to compare.
  if (m.has_rest) {
    for (const SAVEMISC_ACTIVITY &a : m.activities) {
      check(a.object, false, "activities");
      check(a.target, true, "activities");
    }
    for (const SAVEMISC_USER &u : m.users) check(u.object, false, "user data");
    for (const auto &[list, where] : {std::pair{&m.npctalk, "conversation memory"}, std::pair{&m.lflags, "local flags"}})
      for (const SAVEMISC_MEMORY &entry : *list) {
        check(entry.object, false, where);
        for (const SAVEMISC_NOTE &note : entry.notes) check(note.object, false, where);
      }
    for (const SAVEMISC_WIELD &w : m.wields) {
      check(w.object, false, "wield tables");
      for (int32_t slot : w.slots) check(slot, true, "wield tables");
    }
  }
  if (!section) return true;
  if (error)
    *error = std::string("'") + SAVEGAME_MISC + "' names in its " + section + " an object that '" +
             (map_name ? map_name : SAVEGAME_MAP) + "' does not hold";
  return false;
}

static bool same_stamp(const SAVEMISC &misc, const std::vector<unsigned char> &map) {
  // Length and hash must both agree. The bytes are hashed anew on each call, so a file changed
  // since the save no longer matches.
  SAVEMISC_STAMP s = savemisc_stamp_of(map.data(), map.size());
  return s.map_length == misc.stamp.map_length && s.map_hash == misc.stamp.map_hash;
}

static bool check_pair(const SAVEMISC &misc, const std::vector<unsigned char> &map, const char *map_name,
                       std::string *error) {
  std::vector<int32_t> ids;
  return savemap_check(map.data(), map.size(), map_name, &ids, error) &&
         savemisc_check_ids(misc, ids, map_name, error);
}

static std::string not_its_pair(const char *map_name) {
  return std::string("'") + SAVEGAME_MISC + "' was not saved with '" + map_name + "'";
}

bool savegame_check_bytes(const std::vector<unsigned char> &map, const std::vector<unsigned char> &misc_bytes,
                          std::string *error) {
  SAVEMISC misc;
  if (!savemisc_parse(misc_bytes.data(), misc_bytes.size(), &misc, SAVEGAME_MISC, error)) return false;
  // The mark is compared before the contents, so two halves of different saves are reported as
  // such and not as an object that cannot be found. Without a mark, only the ids can tell.
  if (misc.has_stamp && !same_stamp(misc, map)) {
    if (error) *error = not_its_pair(SAVEGAME_MAP);
    return false;
  }
  return check_pair(misc, map, SAVEGAME_MAP, error);
}

// An object file's bytes: found as the loader finds it (`resolve`), or as
// the plain file that a save writes.
static bool read_object_file(const char *name, bool resolve, std::string *path, std::vector<unsigned char> *bytes) {
  char found[LOADFILE_MAX];
  *path = name;
  if (resolve) {
    if (!loadfile(name, found)) return false;
    *path = found;
  }
  // The plain file is tried first. Only when that fails, and the name was to be resolved, is it
  // opened as a datafile member.
  if (savemisc_read_file(path->c_str(), bytes)) return true;
  // A member of a mounted datafile.
  if (!resolve || !iexists(path->c_str())) return false;
  IFILE *f = iopen(path->c_str());
  // A negative length counts as 0, and the buffer is cut below to what was really read. An empty
  // or short member still returns true here; the checks of its contents then refuse it.
  bytes->assign(static_cast<size_t>(std::max(0, ilength(f))), 0);
  int got = bytes->empty() ? 0 : iread(bytes->data(), static_cast<int>(bytes->size()), f);
  iclose(f);
  bytes->resize(static_cast<size_t>(std::max(0, got)));
  return true;
}

// Which object file a savemisc was written with: 0 the main one, 1 the
// backup, -1 neither (*found tells whether either exists). A savemisc
// without the pairing mark goes with the main one.
static int matching_map(const SAVEMISC &misc, bool resolve, std::string *path, std::vector<unsigned char> *bytes,
                        bool *found = nullptr) {
  const char *names[] = {SAVEGAME_MAP, SAVEGAME_MAP_BACKUP};
  if (found) *found = false;
  for (int i = 0; i < 2; i++) {
    if (!read_object_file(names[i], resolve, path, bytes)) continue;
    if (found) *found = true;
    // An unmarked savemisc accepts the first name alone. If the main file cannot be read but the
    // backup can, i is 1 and the result is -1 with *found true.
    if (!misc.has_stamp) return i == 0 ? 0 : -1;
    // On a match *path and *bytes describe the chosen file. After -1 they are leftovers of the
    // last try and must not be used.
    if (same_stamp(misc, *bytes)) return i;
  }
  return -1;
}

bool savegame_check(SAVEGAME_CHECK *check) {
  std::vector<unsigned char> misc_bytes, map;
  SAVEMISC misc;
  check->map_file.clear();
  if (!savemisc_read_file(SAVEGAME_MISC, &misc_bytes)) {
    check->error = std::string("Could not find savegame '") + SAVEGAME_MISC + "'";
    return false;
  }
  if (!savemisc_parse(misc_bytes.data(), misc_bytes.size(), &misc, SAVEGAME_MISC, &check->error)) return false;
  std::string path;
  bool found = false;
  if (matching_map(misc, true, &path, &map, &found) < 0) {
    // The mismatch message needs a file that was read and a mark to compare it with. An unmarked
    // savemisc beside nothing but a backup is reported as a missing main file.
    check->error = found && misc.has_stamp ? not_its_pair(SAVEGAME_MAP)
                                           : std::string("Could not find savegame '") + SAVEGAME_MAP + "'";
    return false;
  }
  if (!check_pair(misc, map, path.c_str(), &check->error)) return false;
  check->map_file = path;
  check->error.clear();
  return true;
}

// ---- saving ----

namespace {

// The temporaries of a save, removed unless they were renamed into place.
struct SaveTemps {
  // Both names are removed whenever the owner goes out of scope, on success as well. After a
  // rename nothing is left under the temporary name, so the result of remove is of no interest.
  std::string map = safe_temp_name(SAVEGAME_MAP), misc = safe_temp_name(SAVEGAME_MISC);
  ~SaveTemps() {
    remove(map.c_str());
    remove(misc.c_str());
  }
};

bool cannot_create(const char *name, std::string *error) {
  ilog_hook("Oh no!\n");
  ilog_hook("Could not create file '%s'\n", name);
  // The text is cleared because the failure has just been logged; SaveGame takes an empty error as
  // already shown and prints only its closing line.
  if (error) error->clear();
  return false;
}

bool refuse(const std::string &why, std::string *error) {
  if (error) *error = why;
  return false;
}

// Writes the object file to its temporary and reads it back whole: the
// writer's own file calls report nothing, so what it left is checked.
bool write_objects(const std::string &temp, std::vector<unsigned char> *bytes, std::string *error) {
  bool created = true;
  // Save_Z1 stops the program when it cannot create its file.
  if (!safe_write_temp(temp, nullptr, 0, error, &created))
    return created ? false : cannot_create(SAVEGAME_MAP, error);
  // With all ids cleared first, a nonzero id after Save_Z1 marks an object written by this save
  // and not one left from an earlier save or load.
  for (ML_NODE *n = MasterList; n; n = n->next)
    if (n->object) n->object->save_id = 0;
  Save_Z1(temp.c_str());
  save_step("objects written");
  size_t saved = 0;
  // The objects that now carry an id are counted and compared with those read back. If 120 carry
  // one and the file holds 119, the save is refused although the file itself passes its check.
  for (ML_NODE *n = MasterList; n; n = n->next) saved += n->object && n->object->save_id != 0;
  if (!player || player->save_id == 0) return refuse("The player is not on the map", error);
  std::vector<int32_t> ids;
  std::string why;
  if (!savemisc_read_file(temp.c_str(), bytes) || !savemap_check(bytes->data(), bytes->size(), SAVEGAME_MAP, &ids, &why) ||
      ids.size() != saved)
    return refuse("Could not write file '" + std::string(SAVEGAME_MAP) + "' whole", error);
  return safe_sync_file(temp, error);
}

}  // namespace

bool savegame_save(const char *title, std::string *error) {
  // Until both temporaries are complete, the standing files are left alone, so a failure up to
  // then needs no undoing.
  if (!curmap || !curmap->objmap) return refuse("There is no map to save", error);
  SaveTemps temps;
  std::vector<unsigned char> map;
  savegame_file = SAVEGAME_MAP;
  bool ok = write_objects(temps.map, &map, error);
  savegame_file = SAVEGAME_MISC;
  SAVEMISC_STAMP stamp = savemisc_stamp_of(map.data(), map.size());
  std::vector<unsigned char> misc;
  bool created = true;
  if (ok) {
    // This can only follow write_objects: the savemisc refers to objects by the ids that step gave
    // out, and its stamp is taken from the bytes read back.
    misc = savemisc_build(title, &stamp);
    ok = safe_write_temp(temps.misc, misc.data(), misc.size(), error, &created);
    if (!ok && !created) cannot_create(SAVEGAME_MISC, error);
  }
  savegame_file = nullptr;
  if (!ok) return false;
  save_step("temporaries written");

  // The savegame that stands now: its savemisc and the object file it was
  // written with. Until the new savemisc is in place, the old one keeps
  // finding its own object file, in place or as the backup.
  std::vector<unsigned char> old_misc, old_map;
  SAVEMISC standing;
  std::string path;
  // 0 means that the main object file belongs to the standing savemisc, 1 that the backup does, -1
  // that neither does or that no readable savemisc stands.
  int standing_map = -1;
  if (savemisc_read_file(SAVEGAME_MISC, &old_misc) &&
      savemisc_parse(old_misc.data(), old_misc.size(), &standing, SAVEGAME_MISC, nullptr))
    standing_map = matching_map(standing, false, &path, &old_map);

  // The main file is moved aside only if it is the standing one's partner. In case 1 the backup is
  // that partner and must not be overwritten with a main file left by a save that was cut off.
  bool backed_up = standing_map == 0 && safe_rename(SAVEGAME_MAP, SAVEGAME_MAP_BACKUP, error);
  ok = standing_map != 0 || backed_up;
  ok = ok && safe_rename(temps.map, SAVEGAME_MAP, error);
  ok = ok && (standing_map < 0 || safe_write_file(SAVEGAME_MISC_BACKUP, old_misc.data(), old_misc.size(), error));
  // This rename completes the save. Before it, a stamped old savemisc still finds its own object
  // file by the hash; after it, the new pair matches.
  ok = ok && safe_rename(temps.misc, SAVEGAME_MISC, error);
  // The move back is tried only if this call made the backup. With standing_map at 1 the backup
  // was there before and stays where the old savemisc finds it.
  if (!ok && backed_up) rename(SAVEGAME_MAP_BACKUP, SAVEGAME_MAP);
  safe_sync_directory();
  return ok;
}

// ---- restoring ----

static void load_checked(const SAVEGAME_CHECK &check) {
  // The caller must have run savegame_check first, since nothing can bring back the old world
  // after this. The objects are loaded before the savemisc, which looks them up by save id.
  // savegame_file keeps the main name even when map_file is the backup.
  wipe_world();
  loading_savegame = 1;
  savegame_file = SAVEGAME_MAP;
  Load_Z1(check.map_file.c_str());
  savegame_file = SAVEGAME_MISC;
  Load_miscellaneous_state(SAVEGAME_MISC);
  savegame_file = nullptr;
  loading_savegame = 0;
}

bool savegame_restore(std::string *error) {
  SAVEGAME_CHECK check;
  if (!savegame_check(&check)) return refuse(check.error, error);
  load_checked(check);
  return true;
}

void SaveGame(void) {
  if (!ConfirmYN("Save game")) return;
  std::string error;
  if (savegame_save(SAVEGAME_TITLE, &error)) return;
  if (!error.empty()) CON_Printf("%s\n", error.c_str());
  CON_Printf("The game was not saved; the savegame before stands.\n");
}

int RestoreGame(void) {
  // This looks at the title and cookie alone, enough to word the question. The whole pair is
  // checked after the player agrees and before anything is wiped, so each return of 0 leaves the
  // running game as it was.
  const char *found = Load_savegame_title(SAVEGAME_MISC);
  if (!found) {
    CON_Printf("Could not find savegame '%s'\n", SAVEGAME_MISC);
    return 0;
  }
  std::string question = std::string("Restore your game called \"") + found + "\"";
  if (!ConfirmYN(question.c_str())) return 0;
  SAVEGAME_CHECK check;
  if (!savegame_check(&check)) {
    CON_Printf("The savegame cannot be restored: %s.\n", check.error.c_str());
    CON_Printf("The game goes on.\n");
    return 0;
  }
  CON_Printf("Please wait..\n");
  CON_Draw();
  Show_Swapscreen();
  ilog_quiet("\nRELOAD\n\n");
  load_checked(check);
  return 1;
}
