// Files written for the player: to a temporary file beside the final name,
// every write, the flush, the sync and the close checked, then renamed into
// place, so that a failure or a crash leaves the file that stood before.
#pragma once
#include <cstddef>
#include <string>

// The temporary file beside a final name.
std::string safe_temp_name(const char *name);

// Writes the bytes to `temp` and syncs it. False, with the reason in
// *error, when any step fails; the temporary is then removed. A file that
// cannot be created also sets *created to false.
bool safe_write_temp(const std::string &temp, const unsigned char *bytes, size_t size, std::string *error,
                     bool *created = nullptr);
// Syncs a file that another routine has written and closed.
bool safe_sync_file(const std::string &name, std::string *error);
bool safe_rename(const std::string &from, const std::string &to, std::string *error);
// Syncs the current directory, so that the renames in it last.
void safe_sync_directory(void);

// The whole round: temporary, sync, rename, directory sync.
bool safe_write_file(const char *name, const unsigned char *bytes, size_t size, std::string *error,
                     bool *created = nullptr);

// Test-only: called with a short name at each step of a save (after each
// block of a file written, after each file synced or renamed), so that a
// test can stop the process at any of them. Null in the game.
extern void (*save_step_hook)(const char *step);
void save_step(const char *step);
