// The game: its start on a loaded map, the turn loop, the game clock, the
// schedules, the restart and the small key-wait routines that scripts use.
#pragma once
struct OBJECT;

#define STORAGE_SIZE 1024
#define INPUT_BUFFER_SIZE 128

extern int days_passed, day_of_week;
extern int wait_turns;            // turns still to pass without a key
extern int storage[STORAGE_SIZE]; // the scripts' storage area
extern char input_buffer[INPUT_BUFFER_SIZE];
extern const char *savegame_file; // the savegame file being read or written

// Where the turn loop reads keys: (scancode << 8) | character, 0 when none
// is waiting. read_key by default; tests feed their own.
extern int (*game_read_key)(void);

// The party-name texts and the storage area, made before the map's object
// init functions run (they may use both); the map's anchor becomes
// syspocket as soon as it exists. Safe to call more than once.
void game_prepare(void);

void StartGame(void);
// The pieces of StartGame, for tests: the start on the loaded map, one turn
// (0 once the player has quit), the end.
void game_begin(void);
int game_turn(void);
void game_end(void);

void NormaliseClock(void);
void ResumeSchedule(OBJECT *object);
void ResumeAllSchedules(void);
void RestartGame(void);
int WaitForKey(void);
int WaitForKeyFlush(void);
int RedrawMap(void);
int ConfirmYN(const char *question);
int InputNumber(int initial);
// The system VRM of that number through the VRM call hook; a negative
// number is a function the game does not have.
void game_call_vrm(int number);
