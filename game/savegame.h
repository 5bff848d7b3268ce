// Savegames: the pair "savemap1.000" (the objects, in the map's object-file
// format) and "savemisc.000" (everything else), written through temporary
// files so that a failed or interrupted save leaves a whole savegame, and
// checked whole before a restore replaces the world; the wipe of the map's
// objects that a restore and a restart begin with; the turn loop's F2 and F3.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SAVEMISC;

#define SAVEGAME_MAP "savemap1.000"
#define SAVEGAME_MISC "savemisc.000"
// The pair before the last save.
#define SAVEGAME_MAP_BACKUP "savemap1.bak"
#define SAVEGAME_MISC_BACKUP "savemisc.bak"
#define SAVEGAME_TITLE "Default title"

// Empties the map of its objects, the system pocket and the party.
void wipe_world(void);

// Checks an object file's bytes as a restore would load them into the
// current map: true with the save ids of its objects in file order, or
// false with the reason.
bool savemap_check(const unsigned char *bytes, size_t size, const char *name, std::vector<int32_t> *ids,
                   std::string *error);
// Checks that every object a savemisc names is one of the object file's.
bool savemisc_check_ids(const SAVEMISC &misc, const std::vector<int32_t> &ids, const char *map_name,
                        std::string *error);
// Both checks for a pair of files in memory, the pairing mark included.
bool savegame_check_bytes(const std::vector<unsigned char> &map, const std::vector<unsigned char> &misc,
                          std::string *error);

struct SAVEGAME_CHECK {
  std::string map_file;  // the object file that belongs to "savemisc.000"
  std::string error;     // why the savegame cannot be restored
};
// The whole check of the savegame on disk. The object file is the one that
// "savemisc.000" was written with: "savemap1.000", or the backup when a
// save was cut off between its two renames.
bool savegame_check(SAVEGAME_CHECK *check);

// Writes the running game as the pair. False with the reason (empty when it
// was already shown) when it could not; the savegame that stood before then
// still stands.
bool savegame_save(const char *title, std::string *error);
// Checks the savegame and, only when it stands, wipes the world and loads
// it. False with the reason, and the game as it was, otherwise.
bool savegame_restore(std::string *error);

// The turn loop's F2: asks, saves, tells the player when it failed.
void SaveGame(void);
// The turn loop's F3 up to the end of the load: 1 when the game was
// restored (the turn loop then runs its after-restore scripts).
int RestoreGame(void);
