// Savegames on the map tests' small world: the round trip, the savemisc
// layout read by the test's own reader, damaged savegames refused with the
// world unchanged, failed saves that keep the old pair, the wipe.
#include <allegro.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <functional>

#include "tests/game/saveworld.h"
#include "game/media.h"
#include "kernel/console.h"
#include "tests/support/panic.h"

namespace {

// Puts four bytes together with the lowest first, so the bytes 00 04 00 00 read as 1024. Each byte
// goes through unsigned char, because a char above 0x7f would otherwise be sign-extended and fill
// the higher bytes with ones. The caller must keep at + 3 inside the string, as nothing here
// checks it.
int32_t word_at(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// The inverse of word_at. It overwrites four bytes that must already exist and never makes the
// string longer, so the offsets in Sections stay right after it. A value of -1 becomes four 0xff
// bytes.
void put_word(std::string &b, size_t at, int32_t value) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// Where the sections of a savemisc file begin, found by walking it as its
// layout describes; every offset is that of the section's first word.
struct Sections {
  // Offsets into the undamaged file. They hold for a copy as long as a test changes bytes in place
  // and does not insert any before them.
  size_t flags = 0, clock = 0, activities = 0, users = 0, npctalk = 0, lflags = 0, wield = 0, end = 0;
  std::vector<std::string> flag_names;
  std::vector<size_t> activity_entries, npctalk_entries, wield_entries;
};

// Reads the layout without the game's own parser, so that an error made alike in writing and
// reading would still show. It trusts every count it meets and therefore takes whole files only;
// the damage is done after the walk.
Sections walk_savemisc(const std::string &b) {
  Sections s;
  // The fixed part ends here: the storage words begin at 600 and there are 256 of them, 600 + 4 *
  // 256 = 1624.
  size_t at = 1624;
  s.flags = at;
  int32_t n = word_at(b, at);
  at += 4;
  for (int i = 0; i < n; i++) {
    // The length goes through unsigned char, so that a name of 128 bytes or more does not turn
    // negative. With the test world's flags the walk goes from 1628 over 1 + 9 bytes to 1638 and
    // over 1 + 10 bytes to 1649, where the clock begins.
    size_t length = static_cast<unsigned char>(b[at]);
    s.flag_names.push_back(b.substr(at + 1, length));
    at += 1 + length;
  }
  s.clock = at;
  at += 28;
  s.activities = at;
  n = word_at(b, at);
  at += 4;
  // An entry is 40 bytes: the object's id, 32 bytes for the activity's name and the target's id.
  for (int i = 0; i < n; i++, at += 40) s.activity_entries.push_back(at);
  s.users = at;
  n = word_at(b, at);
  int32_t size = word_at(b, at + 4);
  // The record size comes from the file and does not count the id before each record. Two records
  // of 136 bytes take 8 + 2 * (4 + 136) = 288 bytes with the two header words.
  at += 8 + static_cast<size_t>(n) * (4 + size);
  // Conversation memory and local flags share one layout, so one loop walks both: a count of
  // owners, then for each owner its id, the number of its notes and the notes themselves.
  for (size_t *section : {&s.npctalk, &s.lflags}) {
    *section = at;
    n = word_at(b, at);
    at += 4;
    for (int i = 0; i < n; i++) {
      int32_t notes = word_at(b, at + 4);
      at += 8;
      for (int j = 0; j < notes; j++) {
        if (section == &s.npctalk) s.npctalk_entries.push_back(at);
        // A note is an id of four bytes, a length byte and the text. The length counts the closing
        // zero, so "start" has the length 6 and its note takes 11 bytes.
        at += 5 + static_cast<unsigned char>(b[at + 4]);
      }
    }
  }
  s.wield = at;
  n = word_at(b, at);
  int32_t slots = word_at(b, at + 4);
  at += 8;
  // Each entry is the owner's id and its slots; with nine slots that makes 4 + 4 * 9 = 40 bytes.
  for (int i = 0; i < n; i++, at += 4 + 4 * slots) s.wield_entries.push_back(at);
  s.end = at;
  return s;
}

// The pairing mark for object-file bytes, written over a savemisc's last 16.
std::string restamped(std::string misc, const std::string &map) {
  // Damage to the object file alone would be refused at once as a pair that does not match. With a
  // fresh stamp the savemisc claims the damaged bytes, and the refusal has to come from the checks
  // on the object file itself. The four letters at the start of the mark stay, and the 64-bit hash
  // is written with its low half first.
  SAVEMISC_STAMP stamp =
      savemisc_stamp_of(reinterpret_cast<const unsigned char *>(map.data()), map.size());
  size_t at = misc.size() - SAVEMISC_PAIR_SIZE;
  put_word(misc, at + 4, static_cast<int32_t>(stamp.map_length));
  put_word(misc, at + 8, static_cast<int32_t>(stamp.map_hash));
  put_word(misc, at + 12, static_cast<int32_t>(stamp.map_hash >> 32));
  return misc;
}

class Savegame : public SaveWorld {
 protected:
  void SetUp() override {
    SaveWorld::SetUp();
    set_game_state();
  }
};

// Saves, changes what the files hold, restores, and compares with the description taken before the
// save. The differences that a restore makes by design are then entered into the expected
// description one by one; a new kind of state that is not kept needs an entry there too.
TEST_F(Savegame, ARestoreBringsBackEverythingSavedAndSavesToTheSameBytes) {
  storage[300] = 5;
  Set_tFlag("Gold_Found", 7);  // any value but 0 comes back as 1
  hero->wield->r_finger = wagon;
  // On ActiveList without an activity: not saved.
  ML_Add(&ActiveList, chest);
  chest->activity = -1;

  auto saved = describe();
  save_ok();

  // Change everything the files hold.
  move_object(hero, 4, 4);
  DestroyObject(door);
  OBJECT *coins = bag->pocket;
  DestroyObject(coins);
  removefromparty(guard);
  Set_tFlag("met_owner", 0);
  Set_tFlag("later", 1);
  game_minute = 45;
  game_day = 9;
  days_passed = 999;
  clear_activity(wagon);
  set_activity(chest, mapworld::PE_WALK, guard);
  hero->user->user3 = 0;
  chest->user->user0 = 4;
  NPC_BeenRead(guard, "third", hero);
  NPC_set_lFlag(guard, "trusts", hero, 0);
  hero->wield->head = nullptr;
  for (int i = 0; i < STORAGE_SIZE; i++) storage[i] = -i;
  // Word 300 was 5 at the save, became -300 in the loop and is 6 now. As the file holds words 0 to
  // 255, the restore has to leave the 6.
  storage[300] = 6;

  restore_ok();
  auto expected = saved;
  expected["flag Gold_Found"] = "1";
  // A flag with the value 0 is not written, so after the restore it is not there at all, where
  // before it was there with 0.
  expected.erase("flag never");
  // The tenth wield slot is not kept.
  expected["#0 wield 9"] = "none";
  // Storage beyond the first 256 words keeps the running game's values.
  for (int i = 256; i < STORAGE_SIZE; i++) expected["storage " + std::to_string(i)] = std::to_string(-i);
  expected["storage 300"] = "6";
  // The object without an activity was not saved; the new one is gone.
  expected["active list"] = "#0 #1 #6 ";
  expect_same(expected, describe());
  EXPECT_EQ(player, hero);
  EXPECT_EQ(guard->target, hero);
  EXPECT_EQ(wagon->target, bag);
  EXPECT_TRUE(NPC_HasRead(guard, "start"));
  EXPECT_TRUE(NPC_get_lFlag(guard, "trusts", hero));
  EXPECT_EQ(Get_tFlag("later"), 0);

  // The wagon's slot and the flag values are what a restore gives: from
  // here the game saves to the very same bytes.
  save_ok();
  restore_ok();
  save_ok();
  // These bytes come from a game that has been restored once already, so what a first restore
  // changes by design, such as the 7 that became 1, no longer counts as a difference.
  std::string map2 = file(SAVEGAME_MAP), misc2 = file(SAVEGAME_MISC);
  restore_ok();
  save_ok();
  // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files
  // when they differ.
  EXPECT_TRUE(file(SAVEGAME_MAP) == map2) << "the object file changes when a restored game is saved";
  EXPECT_TRUE(file(SAVEGAME_MISC) == misc2) << "savemisc changes when a restored game is saved";
}

// Unlike the round trip above, this one sets nothing that a restore would alter, so the very first
// save must already match. The hero's move in between shows that the restore did its work: had it
// done nothing, the second object file would hold the hero at his new place.
TEST_F(Savegame, TheFirstRestoredGameSavesToTheBytesItWasRestoredFrom) {
  save_ok();
  std::string map1 = file(SAVEGAME_MAP), misc1 = file(SAVEGAME_MISC);
  move_object(hero, 4, 4);
  restore_ok();
  save_ok();
  EXPECT_TRUE(file(SAVEGAME_MAP) == map1);
  EXPECT_TRUE(file(SAVEGAME_MISC) == misc1);
  // The previous pair is kept once as the backup.
  EXPECT_TRUE(file(SAVEGAME_MAP_BACKUP) == map1);
  EXPECT_TRUE(file(SAVEGAME_MISC_BACKUP) == misc1);
  // A save writes under these names first and renames afterwards, so after a save that succeeded
  // none of them may be left.
  EXPECT_FALSE(dir.exists("savemap1.000.tmp") || dir.exists("savemisc.000.tmp") || dir.exists("savemisc.bak.tmp"));
}

TEST_F(Savegame, SavemiscHasItsLayout) {
  save_ok();
  std::string b = file(SAVEGAME_MISC);
  ASSERT_GT(b.size(), 1624u);
  // The title field is 40 bytes filled up with zeros: 13 letters and 27 zeros.
  EXPECT_EQ(b.substr(0, 40), std::string("Default title") + std::string(27, '\0'));
  // The cookie fills bytes 40 to 79: 38 characters, the byte 0x1A and one zero. The tests that
  // damage byte 41 or byte 50 hit this field.
  EXPECT_EQ(b.substr(40, 40), std::string("Fri 20/03/1998 a young F-16 was killed\x1A") + std::string(1, '\0'));
  EXPECT_EQ(word_at(b, 80), hero->save_id);
  EXPECT_EQ(word_at(b, 84), hero->save_id);
  EXPECT_EQ(word_at(b, 88), guard->save_id);
  // The party table has 128 words from 84 on and so ends at 84 + 4 * 128 = 596, where the storage
  // size stands. An empty party slot is written as 0, while an activity without a target has -1.
  for (int slot = 2; slot < 128; slot++) EXPECT_EQ(word_at(b, 84 + 4 * slot), 0) << slot;
  // The size of the stored words in bytes, 4 * 256. A restore goes by this word: with another
  // value it leaves storage, flags and clock as they are, which a test further down checks.
  EXPECT_EQ(word_at(b, 596), 1024);
  for (int i = 0; i < 256; i++) EXPECT_EQ(word_at(b, 600 + 4 * i), storage[i]) << i;
  // Flags: count, then a length byte and the name without an end; the flag
  // whose value is 0 is not there.
  EXPECT_EQ(word_at(b, 1624), 2);
  // A hex escape in a literal runs on as long as hex digits follow. It ends here because 'm' and
  // 'G' are none; a flag name that begins with a to f or a digit would need its length byte in a
  // literal of its own.
  EXPECT_EQ(b.substr(1628, 10), "\x09met_owner");
  EXPECT_EQ(b.substr(1638, 11), "\x0AGold_Found");
  Sections s = walk_savemisc(b);
  EXPECT_EQ(s.clock, 1649u);
  const int clock[] = {17, 9, 3, 4, 1201, 123, 4};
  for (int i = 0; i < 7; i++) EXPECT_EQ(word_at(b, s.clock + 4 * i), clock[i]);
  // Activities in ActiveList order with the function's name and the target.
  ASSERT_EQ(word_at(b, s.activities), 3);
  EXPECT_EQ(word_at(b, s.activity_entries[0]), hero->save_id);
  // The name is padded with zeros to all 32 bytes, so no leftover memory gets into the file and
  // equal games give equal bytes.
  EXPECT_EQ(b.substr(s.activity_entries[0] + 4, 32), std::string("walk") + std::string(28, '\0'));
  EXPECT_EQ(word_at(b, s.activity_entries[0] + 36), -1);
  EXPECT_EQ(b.substr(s.activity_entries[1] + 4, 7), std::string("splash") + '\0');
  EXPECT_EQ(word_at(b, s.activity_entries[1] + 36), hero->save_id);
  EXPECT_EQ(word_at(b, s.activity_entries[2] + 36), bag->save_id);
  // User data: the hero's and the bag's records of 136 bytes.
  EXPECT_EQ(word_at(b, s.users), 2);
  EXPECT_EQ(word_at(b, s.users + 4), 136);
  // The first record's id follows the two header words, and its data begins at + 12. The next
  // lines look at the fourth word of the data and at the word at byte 128 of its 136.
  EXPECT_EQ(word_at(b, s.users + 8), hero->save_id);
  EXPECT_EQ(word_at(b, s.users + 12 + 3 * 4), 9);
  EXPECT_EQ(word_at(b, s.users + 12 + 128), -1);
  // Conversation memory: the guard with two pages, the door with one.
  EXPECT_EQ(word_at(b, s.npctalk), 2);
  ASSERT_EQ(s.npctalk_entries.size(), 3u);
  EXPECT_EQ(word_at(b, s.npctalk_entries[0]), hero->save_id);
  // The length byte is 6 for five letters because the closing zero is stored and counted here,
  // unlike in the flag names.
  EXPECT_EQ(b.substr(s.npctalk_entries[0] + 4, 7), std::string("\x06start") + '\0');
  EXPECT_EQ(word_at(b, s.lflags), 1);
  // The section's count is at + 0, the first owner's id at + 4 and the number of that owner's
  // flags at + 8.
  EXPECT_EQ(word_at(b, s.lflags + 8), 2);
  // Wield tables: nine slots per entry.
  EXPECT_EQ(word_at(b, s.wield), 2);
  EXPECT_EQ(word_at(b, s.wield + 4), 9);
  ASSERT_EQ(s.wield_entries.size(), 2u);
  EXPECT_EQ(word_at(b, s.wield_entries[0]), hero->save_id);
  EXPECT_EQ(word_at(b, s.wield_entries[0] + 4), bag->save_id);
  // The ninth and last slot, 4 + 8 * 4 = 36 bytes into the entry of 40.
  EXPECT_EQ(word_at(b, s.wield_entries[0] + 4 + 8 * 4), door->save_id);
  // Then only the pairing mark.
  EXPECT_EQ(b.size(), s.end + SAVEMISC_PAIR_SIZE);
  EXPECT_EQ(b.substr(s.end, 4), "PAIR");
}

TEST_F(Savegame, ObjectsThatWereNotSavedAreNamedByNoStaleId) {
  // A loose object keeps the id it had; nothing may point at it by that id.
  save_ok();
  OBJECT *coins = bag->pocket;
  // The coins were in the bag at the first save and got an id from it. Now they move to the loose
  // objects at the map's anchor, which the second save does not write, so the old id would point
  // at nothing in the new file or at some other object.
  LL_Remove(&bag->pocket, coins);
  coins->flags &= ~IN_POCKET;
  LL_Add(&curmap->anchor, coins);
  // Three ways in which a savemisc could name the coins: as the owner of an activity, in a wield
  // slot and as the reader of a note. The activity and the note have to be left out, while the
  // slot stays in its table and becomes -1.
  set_activity(coins, mapworld::PE_WALK, hero);
  hero->wield->feet = coins;
  NPC_BeenRead(guard, "loose", coins);
  save_ok();
  EXPECT_EQ(coins->save_id, 0);
  SAVEMISC misc;
  std::string bytes = file(SAVEGAME_MISC), error;
  ASSERT_TRUE(savemisc_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &misc, "m", &error));
  EXPECT_EQ(misc.activities.size(), 3u);  // the hero's, the guard's and the wagon's
  for (const SAVEMISC_WIELD &w : misc.wields)
    if (w.object == hero->save_id) {
      EXPECT_EQ(w.slots[4], -1);
    }
  for (const SAVEMISC_MEMORY &m : misc.npctalk)
    for (const SAVEMISC_NOTE &n : m.notes) EXPECT_NE(n.text, "loose");
  restore_ok();
  EXPECT_EQ(hero->wield->feet, nullptr);
  // The loose object survives the restore.
  bool loose = false;
  // Compares pointers, since it is this very object that has to survive and not another one of the
  // same kind. The walk begins after the anchor, which heads the list.
  for (OBJECT *o = curmap->anchor->next; o; o = o->next) loose |= o == coins;
  EXPECT_TRUE(loose);
}

// The function gets fresh copies of both files and the offsets of the undamaged savemisc. The
// message need only be a part of the error that the restore reports.
struct Damage {
  const char *what;
  std::function<void(std::string &map, std::string &misc, const Sections &s)> damage;
  const char *message;
};

TEST_F(Savegame, DamagedSavegamesAreRefusedAndTheGameGoesOn) {
  save_ok();
  const std::string map = file(SAVEGAME_MAP), misc = file(SAVEGAME_MISC);
  const Sections s = walk_savemisc(misc);
  move_object(hero, 4, 4);  // the running game differs from the savegame
  Set_tFlag("running", 1);
  const auto running = describe();

  // Another savegame of the same map: its savemisc does not go with this
  // object file, though every id it names is there.
  const std::vector<Damage> cases = {
      {"a wrong savemisc cookie", [](std::string &, std::string &m, const Sections &) { m[50] ^= 1; },
       "'savemisc.000' is not a savegame: its cookie is wrong"},
      {"an unterminated title", [](std::string &, std::string &m, const Sections &) { memset(&m[0], 'x', 40); },
       "'savemisc.000' has an unterminated title"},
      {"a player that the object file lacks",
       [](std::string &, std::string &m, const Sections &) { put_word(m, 80, 99); },
       "'savemisc.000' names in its player an object that 'savemap1.000' does not hold"},
      {"a party member that the object file lacks",
       [](std::string &, std::string &m, const Sections &) { put_word(m, 84 + 4 * 5, 42); },
       "names in its party an object"},
      {"more flags than the file holds",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.flags, 5000); },
       "'savemisc.000' counts more named flags than it holds"},
      {"a negative flag count", [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.flags, -1); },
       "has a negative count in its named flags"},
      {"more activities than the file holds",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.activities, 0x7fffffff); },
       "counts more activities than it holds"},
      {"an activity of an unknown object",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.activity_entries[1], 77); },
       "names in its activities an object"},
      {"an activity with an unknown target",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.activity_entries[1] + 36, 0); },
       "names in its activities an object"},
      {"an activity name without its end",
       [](std::string &, std::string &m, const Sections &sec) { memset(&m[sec.activity_entries[0] + 4], 'w', 32); },
       "has an unterminated text in its activities"},
      {"user data records beyond the file",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.users + 4, 1 << 20); },
       "counts more user data than it holds"},
      {"a conversation note of an unknown reader",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.npctalk_entries[2], 1000); },
       "names in its conversation memory an object"},
      {"a note longer than its text",
       [](std::string &, std::string &m, const Sections &sec) { m[sec.npctalk_entries[0] + 4] = '\xff'; },
       "'savemisc.000' ends inside its conversation memory"},
      {"an unterminated note",
       [](std::string &, std::string &m, const Sections &sec) { m[sec.npctalk_entries[0] + 4] = 5; },
       "has an unterminated text in its conversation memory"},
      {"more local flags than the file holds",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.lflags, 1 << 24); },
       "counts more local flags than it holds"},
      {"a wielded object the file lacks",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.wield_entries[1] + 4, 31337); },
       "names in its wield tables an object"},
      {"more wield slots than the file holds",
       [](std::string &, std::string &m, const Sections &sec) { put_word(m, sec.wield + 4, 1 << 28); },
       "counts more wield tables than it holds"},
      {"bytes after the last section",
       [](std::string &, std::string &m, const Sections &) { m += "junk"; },
       "'savemisc.000' has bytes after its last section"},
      {"a savemisc of another object file",
       [](std::string &map, std::string &, const Sections &) { map[500] ^= 0x40; },
       "'savemisc.000' was not saved with 'savemap1.000'"},
      {"a wrong object file cookie",
       [](std::string &map, std::string &m, const Sections &) { map[3] = 'X'; m = restamped(m, map); },
       "'savemap1.000' is not an object file: its cookie is wrong"},
      {"an object file of before 0.65",
       [](std::string &map, std::string &m, const Sections &) { map[24] = 'b'; m = restamped(m, map); },
       "was written by a version before 0.65"},
      {"no lump container",
       [](std::string &map, std::string &m, const Sections &) { map[40] = 'Q'; m = restamped(m, map); },
       "'savemap1.000' has no lump container"},
      {"more objects than the file holds",
       [](std::string &map, std::string &m, const Sections &) {
         // The lump container begins at byte 40 and its offsets count from there. The word at 48
         // gives the directory, the first word of the directory gives the first lump, and that
         // lump begins with the number of objects.
         put_word(map, 40 + word_at(map, 40 + word_at(map, 48)) , 1000);
         m = restamped(m, map);
       },
       "'savemap1.000' counts more objects than it holds"},
      {"an object of a kind the game lacks",
       [](std::string &map, std::string &m, const Sections &) {
         // The object records begin 8 bytes into the first lump, and a record's kind is at byte
         // 220 of it. The seven bytes copied include the closing zero of "dragon".
         size_t name = 40 + static_cast<size_t>(word_at(map, 40 + word_at(map, 48))) + 8 + 220;
         memcpy(&map[name], "dragon", 7);
         m = restamped(m, map);
       },
       "holds an object of the kind 'dragon', which this game does not have"},
      {"two objects with one save id",
       [](std::string &map, std::string &m, const Sections &) {
         // Records are 252 bytes long with the save id at byte 160, so this gives the second
         // object the id of the first.
         size_t first = 40 + static_cast<size_t>(word_at(map, 40 + word_at(map, 48))) + 8;
         put_word(map, first + 252 + 160, word_at(map, first + 160));
         m = restamped(m, map);
       },
       "holds two objects with the save id 1"},
      {"a content whose holder is missing",
       [](std::string &map, std::string &m, const Sections &) {
         size_t first = 40 + static_cast<size_t>(word_at(map, 40 + word_at(map, 48))) + 8;
         // The word at 164 is the id of an object's holder, with 0 for an object that nobody
         // holds. Each one that is set becomes 66, an id that no object in the file has.
         for (int i = 0; i < 7; i++)
           if (word_at(map, first + 252 * i + 164) != 0) put_word(map, first + 252 * i + 164, 66);
         m = restamped(m, map);
       },
       "holds an object with no place"},
      {"a lump beyond the end",
       [](std::string &map, std::string &m, const Sections &) {
         // A directory entry has 16 bytes: the lump's offset, its size at + 4 and its name in the
         // last eight. The line below makes the size of the second entry far larger than the file.
         size_t dir = 40 + static_cast<size_t>(word_at(map, 48));
         put_word(map, dir + 16 + 4, 1 << 30);
         m = restamped(m, map);
       },
       "has its 'OBJSTATS' lump beyond its end"},
      {"a missing lump",
       [](std::string &map, std::string &m, const Sections &) {
         size_t dir = 40 + static_cast<size_t>(word_at(map, 48));
         // Lump names fill their eight bytes without a closing zero, so exactly eight are copied,
         // into the fourth entry.
         memcpy(&map[dir + 16 * 3 + 8], "SCHEDULX", 8);
         m = restamped(m, map);
       },
       "'savemap1.000' has no 'SCHEDULE' lump"},
      {"a record size the game does not write",
       [](std::string &map, std::string &m, const Sections &) {
         size_t dir = 40 + static_cast<size_t>(word_at(map, 48));
         // The second lump begins with the size of its records, which is 88 in a file that the
         // game wrote.
         put_word(map, 40 + word_at(map, dir + 16), 87);
         m = restamped(m, map);
       },
       "has records of 87 bytes in its 'OBJSTATS' lump, not 88"},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad_map = map, bad_misc = misc;
    c.damage(bad_map, bad_misc, s);
    write(SAVEGAME_MAP, bad_map);
    write(SAVEGAME_MISC, bad_misc);
    // A savemisc that does not match the object file in place is tried with the backup. A matching
    // backup would turn a refusal into a restore, so it must not be there; that there may be none
    // to remove does not matter.
    remove(SAVEGAME_MAP_BACKUP);
    std::string error;
    EXPECT_FALSE(savegame_restore(&error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // The refusal has to come before the first change to the world, so everything must still be as
    // it was, including the flag and the move made after the save.
    expect_same(running, describe());
    EXPECT_EQ(file(SAVEGAME_MAP), bad_map);
    EXPECT_EQ(file(SAVEGAME_MISC), bad_misc);
  }
}

TEST_F(Savegame, TruncatedSavegamesAreRefusedAtEveryLength) {
  save_ok();
  const std::string map = file(SAVEGAME_MAP), misc = file(SAVEGAME_MISC);
  move_object(hero, 4, 4);
  const auto running = describe();
  remove(SAVEGAME_MAP_BACKUP);
  std::string error;
  write(SAVEGAME_MAP, map);
  // Every length of the fixed part and of the sections' words, then a
  // spread of lengths through the rest.
  auto next = [](size_t cut) { return cut < 1700 ? cut + 1 : cut + 7; };
  for (size_t cut = 0; cut < misc.size(); cut = next(cut)) {
    // Without its pairing mark the file is whole again: that one is below.
    if (cut == misc.size() - SAVEMISC_PAIR_SIZE) continue;
    write(SAVEGAME_MISC, misc.substr(0, cut));
    ASSERT_FALSE(savegame_restore(&error)) << "savemisc cut at " << cut;
    ASSERT_FALSE(error.empty());
  }
  for (size_t cut = 0; cut < map.size(); cut = cut < 100 ? cut + 1 : cut + 37) {
    // Each cut object file with a savemisc that claims it.
    std::string part = map.substr(0, cut);
    write(SAVEGAME_MAP, part);
    // With the stamp of the cut bytes the pair matches again, and the error must name the object
    // file rather than the pairing.
    write(SAVEGAME_MISC, restamped(misc, part));
    ASSERT_FALSE(savegame_restore(&error)) << "object file cut at " << cut;
    ASSERT_NE(error.find("'savemap1.000'"), std::string::npos) << error;
  }
  // Every lump cut short, the directory kept.
  size_t directory = 40 + static_cast<size_t>(word_at(map, 48));
  for (int lump = 0; lump < 5; lump++) {
    int32_t size = word_at(map, directory + 16 * lump + 4);
    // Goes in steps of 29 until a length lies within the last eight and by one from there: a lump
    // of 95 bytes is tried at 0, 29, 58, 87, 88 and so on to 94. The lump's bytes stay in the
    // file; it is the directory that claims fewer.
    for (int32_t shorter = 0; shorter < size; shorter = shorter + 8 < size ? shorter + 29 : shorter + 1) {
      std::string part = map;
      put_word(part, directory + 16 * lump + 4, shorter);
      write(SAVEGAME_MAP, part);
      write(SAVEGAME_MISC, restamped(misc, part));
      ASSERT_FALSE(savegame_restore(&error)) << "lump " << lump << " cut to " << shorter;
      ASSERT_NE(error.find("'savemap1.000'"), std::string::npos) << error;
    }
  }
  // One comparison at the end is enough, since a change made by any of the refused restores would
  // still be there.
  expect_same(running, describe());
}

TEST_F(Savegame, ASavemiscGoesOnlyWithTheObjectFileItWasSavedWith) {
  save_ok();
  const std::string first_map = file(SAVEGAME_MAP), first_misc = file(SAVEGAME_MISC);
  move_object(hero, 4, 4);
  save_ok();
  const std::string second_map = file(SAVEGAME_MAP);
  // The second savemisc with the first object file (in place and as the
  // backup): every id it names is there, but it was not saved with it.
  write(SAVEGAME_MAP, first_map);
  // The hero stood at 1, 1 in the first save and at 4, 4 in the second. A third place makes it
  // visible if the refused restore took over either of them.
  move_object(hero, 2, 1);
  const auto running = describe();
  std::string error;
  EXPECT_FALSE(savegame_restore(&error));
  EXPECT_EQ(error, "'savemisc.000' was not saved with 'savemap1.000'");
  expect_same(running, describe());
  write(SAVEGAME_MAP, second_map);
  restore_ok();
  EXPECT_EQ(hero->x, 4);
  // A save cut off between its renames: the new object file in place, the
  // old savemisc still there, which finds its own object file as the backup.
  write(SAVEGAME_MISC, first_misc);
  restore_ok();
  EXPECT_EQ(hero->x, 1);
  EXPECT_EQ(hero->y, 1);
  // Without any object file.
  remove(SAVEGAME_MAP);
  // The backup has to go as well, because the first savemisc standing here would be restored with
  // it, as it just was.
  remove(SAVEGAME_MAP_BACKUP);
  EXPECT_FALSE(savegame_restore(&error));
  EXPECT_EQ(error, "Could not find savegame 'savemap1.000'");
}

TEST_F(Savegame, ASavemiscWithoutPairingMarkGoesByItsIds) {
  save_ok();
  std::string misc = file(SAVEGAME_MISC);
  // The mark is the one part at the end that a savemisc may lack. The file then ends right after
  // its wield tables, and the restore relies on the ids being found in the object file.
  write(SAVEGAME_MISC, misc.substr(0, misc.size() - SAVEMISC_PAIR_SIZE));
  auto saved = describe();
  saved.erase("flag never");
  move_object(hero, 4, 4);
  restore_ok();
  expect_same(saved, describe());
}

TEST_F(Savegame, AnOtherStorageWordRestoresOnlyTheObjectsThePlayerAndTheParty) {
  save_ok();
  std::string misc = file(SAVEGAME_MISC);
  // The pairing mark is made from the object file's bytes alone, so a changed savemisc still
  // matches and needs no new stamp.
  put_word(misc, 596, 1000);
  write(SAVEGAME_MISC, misc);
  // The guard leaves the party so that his return shows the party being restored. The flag, the
  // minute and the storage word are changed for the opposite reason: they must stay as the running
  // game has them.
  removefromparty(guard);
  Set_tFlag("later", 1);
  game_minute = 44;
  storage[3] = 99;
  restore_ok();
  EXPECT_EQ(player, hero);
  EXPECT_EQ(party[1], guard);
  EXPECT_NE(guard->flags & IS_PARTY, 0u);
  EXPECT_EQ(Get_tFlag("later"), 1);
  EXPECT_EQ(game_minute, 44);
  EXPECT_EQ(storage[3], 99);
  // Activities are not in the file: the objects have none.
  EXPECT_EQ(hero->activity, -1);
}

TEST_F(Savegame, AFailedSaveKeepsTheSavegameBefore) {
  save_ok();
  const std::string map = file(SAVEGAME_MAP), misc = file(SAVEGAME_MISC);
  move_object(hero, 4, 4);
  struct Case {
    const char *what;
    const char *blocked;  // made a directory, so that it cannot be written
    const char *message;
  } const cases[] = {
      {"no object file", "savemap1.000.tmp", "Could not create file 'savemap1.000'"},
      {"no savemisc", "savemisc.000.tmp", "Could not create file 'savemisc.000'"},
      {"no backup", "savemisc.bak.tmp", "Could not create file 'savemisc.bak.tmp'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A directory under the temporary name makes the creation of the file fail for every user,
    // where permission bits would not stop root.
    ASSERT_EQ(mkdir(c.blocked, 0755), 0);
    std::string error;
    EXPECT_FALSE(savegame_save(SAVEGAME_TITLE, &error));
    // The message may come out on the console or in the error string depending on which step
    // failed, so both are searched.
    EXPECT_NE((mapworld::output + error).find(c.message), std::string::npos) << mapworld::output << error;
    // Goes before the checks below, which would otherwise take the test's own directory for a
    // leftover temporary file.
    rmdir(c.blocked);
    EXPECT_TRUE(file(SAVEGAME_MAP) == map);
    EXPECT_TRUE(file(SAVEGAME_MISC) == misc);
    EXPECT_FALSE(dir.exists("savemap1.000.tmp") || dir.exists("savemisc.000.tmp"));
    std::string check;
    SAVEGAME_CHECK standing;
    EXPECT_TRUE(savegame_check(&standing)) << standing.error;
  }
  EXPECT_NE(mapworld::output.find("Oh no!"), std::string::npos);

  // Without a player on the map there is nothing to save.
  LL_Remove(&curmap->objmap[square_index(hero->x, hero->y)], hero);
  LL_Add(&curmap->anchor, hero);
  std::string error;
  EXPECT_FALSE(savegame_save(SAVEGAME_TITLE, &error));
  EXPECT_EQ(error, "The player is not on the map");
  EXPECT_TRUE(file(SAVEGAME_MISC) == misc);
}

TEST_F(Savegame, SaveMiscellaneousStateAloneReportsAFileItCannotCreate) {
  Save_Z1(SAVEGAME_MAP);
  mkdir("savemisc.000.tmp", 0755);
  Save_miscellaneous_state(SAVEGAME_MISC, "Mine");
  EXPECT_NE(mapworld::output.find("Oh no!\nCould not create file 'savemisc.000'\n"), std::string::npos);
  EXPECT_FALSE(dir.exists(SAVEGAME_MISC));
  rmdir("savemisc.000.tmp");
  Save_miscellaneous_state(SAVEGAME_MISC, "Mine");
  EXPECT_STREQ(Load_savegame_title(SAVEGAME_MISC), "Mine");
  EXPECT_EQ(Load_savegame_title("nothing.000"), nullptr);
  // A file that exists but has no savemisc cookie gives no title, just like a file that is not
  // there.
  EXPECT_EQ(Load_savegame_title(SAVEGAME_MAP), nullptr);
  // Without a pairing mark, and with the ids of the object file beside it.
  SAVEGAME_CHECK check;
  EXPECT_TRUE(savegame_check(&check)) << check.error;
}

// Called directly, this loader does not return an error as savegame_restore does. It stops the
// game with a panic at an id it cannot find, so savegames from disk should go through
// savegame_restore, which refuses them with the world unchanged.
TEST_F(Savegame, LoadMiscellaneousStateStopsOnAReferenceItCannotResolve) {
  save_ok();
  std::string misc = file(SAVEGAME_MISC);
  Sections s = walk_savemisc(misc);
  std::string bad = misc;
  put_word(bad, 80, 4321);
  write("bad_player.000", bad);
  EXPECT_PANIC(Load_miscellaneous_state("bad_player.000"), "load_ms: Player AWOL in savegame");
  bad = misc;
  put_word(bad, s.users + 8, 4321);
  write("bad_user.000", bad);
  EXPECT_PANIC(Load_miscellaneous_state("bad_user.000"), "Can't find object");
  // Cuts the file in the middle of the section's first word, so that not even the count can be
  // read.
  bad = misc.substr(0, s.wield + 2);
  write("cut.000", bad);
  EXPECT_PANIC(Load_miscellaneous_state("cut.000"), "ends inside its wield tables");
  // An unreadable file or a wrong cookie is left alone.
  bad = misc;
  bad[41] = '?';
  write("cookie.000", bad);
  // A load that went through would drop this flag, as it is not in the file; that it is still set
  // shows that both calls changed nothing.
  Set_tFlag("kept", 1);
  Load_miscellaneous_state("cookie.000");
  Load_miscellaneous_state("missing.000");
  EXPECT_EQ(Get_tFlag("kept"), 1);
}

TEST_F(Savegame, TheWipeEmptiesTheMapTheSystemPocketAndTheParty) {
  OBJECT *kept = OB_Alloc();  // stays in the loose-object list
  OB_Init(kept, "coins");
  kept->save_id = 3;  // from a load long ago
  OBJECT *carried = OB_Alloc();
  OB_Init(carried, "bag");
  // The anchor's pocket holds objects that are on no square, and the wipe has to destroy these
  // too.
  MoveToPocketEnd(carried, curmap->anchor);
  wipe_world();
  for (int i = 0; i < curmap->w * curmap->h; i++) EXPECT_EQ(curmap->objmap[i], nullptr) << i;
  EXPECT_EQ(curmap->anchor->pocket, nullptr);
  EXPECT_EQ(player, nullptr);
  for (int i = 0; i < MAX_PARTY; i++) EXPECT_EQ(party[i], nullptr);
  // The object in no list but the master list is the one left. Its old id is cleared, so that a
  // later load cannot take it for the object with the id 3 in the file.
  ASSERT_EQ(live_objects(), 1);
  EXPECT_EQ(MasterList->object, kept);
  EXPECT_EQ(kept->save_id, 0);
  EXPECT_EQ(ActiveList, nullptr);
}

// The turn loop's F2 and F3 with keys fed in-process and the console read back.
std::deque<int> keys;
// Hands out the queued keys in order. With an empty queue it returns a space, since front() on an
// empty deque is undefined and waiting for a real key would hang the test.
int next_key(void) {
  if (keys.empty()) return KEY_SPACE << 8 | ' ';
  int k = keys.front();
  keys.pop_front();
  return k;
}
// Packed as Allegro's readkey returns a key: the scancode in the high byte and the ASCII character
// in the low one.
const int YES = KEY_Y << 8 | 'y', NO = KEY_N << 8 | 'n';

class SavegameKeys : public Savegame {
 protected:
  static void SetUpTestSuite() {
    // Allegro wants the text format chosen before it is installed. SYSTEM_NONE then needs no
    // window or keyboard, so the tests run without a display.
    set_uformat(U_ASCII);
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  }
  static void TearDownTestSuite() { allegro_exit(); }
  void SetUp() override {
    Savegame::SetUp();
    CON_Create(0, 0, 80, 64);
    CON_Clear();
    keys.clear();
    game_read_key = next_key;
  }
  void TearDown() override {
    CON_Destroy();
    // The hook is global; left in place, it would feed the queue's keys to whatever test runs next
    // in the same process.
    game_read_key = read_key;
    Savegame::TearDown();
  }
  static std::string console_text() {
    std::string text;
    // The index last is itself a line in use, hence the <=. As each line ends in a newline here,
    // shows() finds a phrase only if it stands within one console line.
    for (int i = 0; i <= console.last; i++) text += std::string(console.lines[i].text) + "\n";
    return text;
  }
  static bool shows(const std::string &text) { return console_text().find(text) != std::string::npos; }
};

TEST_F(SavegameKeys, F2AndF3AskTellAndRefuseWithTheGameGoingOn) {
  EXPECT_EQ(RestoreGame(), 0);
  EXPECT_TRUE(shows("Could not find savegame 'savemisc.000'")) << console_text();

  keys = {NO};
  SaveGame();
  EXPECT_FALSE(dir.exists(SAVEGAME_MISC));
  keys = {YES};
  SaveGame();
  EXPECT_TRUE(shows("Save game- Are you sure?  Yes.")) << console_text();
  std::string misc = file(SAVEGAME_MISC);

  std::string bad = misc;
  put_word(bad, 80, 999);
  write(SAVEGAME_MISC, bad);
  move_object(hero, 4, 4);
  keys = {YES};
  // The return value tells the turn loop whether the world was replaced: 0 after a missing file, a
  // refusal or a "no", and 1 after a restore.
  EXPECT_EQ(RestoreGame(), 0);
  EXPECT_TRUE(shows("Restore your game called \"Default title\"- Are you sure?  Yes.")) << console_text();
  EXPECT_TRUE(shows("The savegame cannot be restored: 'savemisc.000' names in its player"))
      << console_text();
  EXPECT_TRUE(shows("The game goes on.")) << console_text();
  // The console keeps its earlier text, so this check has to stand before the restore that
  // succeeds. It shows that a damaged savegame is refused before the actual loading is announced.
  EXPECT_FALSE(shows("Please wait.."));
  EXPECT_EQ(hero->x, 4);

  write(SAVEGAME_MISC, misc);
  keys = {NO};
  EXPECT_EQ(RestoreGame(), 0);
  keys = {YES};
  EXPECT_EQ(RestoreGame(), 1);
  EXPECT_TRUE(shows("Please wait..")) << console_text();
  EXPECT_EQ(player->x, 1);

  // Clears the messages of the earlier steps, so that the checks below can be met only by the
  // failed save.
  CON_Clear();
  mkdir("savemisc.000.tmp", 0755);
  keys = {YES};
  SaveGame();
  EXPECT_TRUE(shows("Oh no!")) << console_text();
  EXPECT_TRUE(shows("Could not create file 'savemisc.000'")) << console_text();
  EXPECT_TRUE(shows("The game was not saved; the savegame before stands.")) << console_text();
  EXPECT_TRUE(file(SAVEGAME_MISC) == misc);
}

}  // namespace
