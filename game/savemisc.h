// The savegame's second file, "savemisc.000": the title, the player and the
// party, the scripts' storage, the named flags, the clock, the activities,
// the user data, the conversation memory and the wield slots. Objects are
// named by the save ids that the object file beside it has just given them.
// The file is read whole and checked before any of it reaches the game.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define SAVEMISC_TITLE_SIZE 40
#define SAVEMISC_COOKIE_SIZE 40
#define SAVEMISC_PARTY_SLOTS 128
#define SAVEMISC_STORAGE_BYTES 1024
#define SAVEMISC_CLOCK_WORDS 7
#define SAVEMISC_ACTIVITY_NAME 32
#define SAVEMISC_USEDATA_SIZE 136
#define SAVEMISC_WIELD_SLOTS 9
// The pairing mark after the last section: "PAIR", then the length and a
// 64-bit FNV-1a hash of the object file written with it.
#define SAVEMISC_PAIR_TAG 0x52494150
#define SAVEMISC_PAIR_SIZE 16

extern const char savemisc_cookie[SAVEMISC_COOKIE_SIZE];

struct SAVEMISC_STAMP {
  uint32_t map_length;
  uint64_t map_hash;
};

struct SAVEMISC_ACTIVITY {
  int32_t object;
  char function[SAVEMISC_ACTIVITY_NAME];
  int32_t target;
};

struct SAVEMISC_USER {
  int32_t object;
  unsigned char record[SAVEMISC_USEDATA_SIZE];  // what the file's record reaches; the rest 0
};

struct SAVEMISC_NOTE {
  int32_t object;
  std::string text;
};

// One object's conversation memory or local flags.
struct SAVEMISC_MEMORY {
  int32_t object;
  std::vector<SAVEMISC_NOTE> notes;
};

struct SAVEMISC_WIELD {
  int32_t object;
  std::vector<int32_t> slots;
};

struct SAVEMISC {
  char title[SAVEMISC_TITLE_SIZE];
  int32_t player = 0;
  int32_t party[SAVEMISC_PARTY_SLOTS] = {};
  // False when the storage word is not 1024: the file ends after the party.
  bool has_rest = false;
  unsigned char storage[SAVEMISC_STORAGE_BYTES] = {};
  std::vector<std::string> flags;
  int32_t clock[SAVEMISC_CLOCK_WORDS] = {};
  std::vector<SAVEMISC_ACTIVITY> activities;
  int32_t user_size = SAVEMISC_USEDATA_SIZE;
  std::vector<SAVEMISC_USER> users;
  std::vector<SAVEMISC_MEMORY> npctalk, lflags;
  int32_t wield_slots = SAVEMISC_WIELD_SLOTS;
  std::vector<SAVEMISC_WIELD> wields;
  bool has_stamp = false;
  SAVEMISC_STAMP stamp = {};
};

// The stamp of an object file's bytes.
SAVEMISC_STAMP savemisc_stamp_of(const unsigned char *bytes, size_t size);

// Reads the bytes whole: true when they are one complete savemisc file,
// else false with the reason (the file named `name`).
bool savemisc_parse(const unsigned char *bytes, size_t size, SAVEMISC *misc, const char *name, std::string *error);
// The file's bytes for the running game, with the stamp when one is given.
// Objects whose save id is 0 were not saved and are left out.
std::vector<unsigned char> savemisc_build(const char *title, const SAVEMISC_STAMP *stamp);
// Puts a parsed file into the running game; a reference to an object that
// the game does not have stops the program.
void savemisc_apply(const SAVEMISC &misc);

// The whole content of a plain file; false when it cannot be read.
bool savemisc_read_file(const char *name, std::vector<unsigned char> *bytes);

void Save_miscellaneous_state(const char *name, const char *title);
void Load_miscellaneous_state(const char *name);
// The savegame's title, a temporary string of the strtemp ring; null when
// the file cannot be opened or has the wrong cookie.
char *Load_savegame_title(const char *name);
