// The game start, the turn loop and the routines around it.
#include "game/game.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "game/mapfile.h"
#include "game/media.h"
#include "game/projector.h"
#include "game/savegame.h"
#include "game/sound_config.h"
#include "game/view.h"
#include "game/volume_dialog.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/hooks.h"
#include "kernel/lists.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/vrmstate.h"
#include "kernel/world.h"
#include "orvalib/ilog.h"
#include "orvalib/mem.h"
#include "pe/pe_vm/pe_vm.h"

// Runs the game from start to quit: game_begin sets up the clock, the party and the player,
// game_turn repeats until it returns 0, and game_end closes the console. A turn draws, takes a
// key, runs the activity of the player and then of the active objects, moves the clock on one
// minute, starts the schedules due, removes the dead and only then acts on keys such as save or
// quit. Scripts run through hook_call_pe and hook_call_vrm and share globals such as player and
// person with this code, so player is tested again after such calls.
int days_passed = 0, day_of_week = 0;
// Turns still to pass without a key. While it is not 0, WaitForKey returns 0 at once and game_turn
// counts it down by one.
int wait_turns = 0;
int storage[STORAGE_SIZE];
// Shared by debug_create and InputNumber, so a result has to be used before the next input.
char input_buffer[INPUT_BUFFER_SIZE];
const char *savegame_file = nullptr;
// A key holds its scancode in the bits above the low byte and its character in the low byte; 0
// means that no key is waiting.
int (*game_read_key)(void) = read_key;

namespace {

// These differ from the plain scancodes, so the switch in game_keys does not match them and
// Shift+F2 does not also save.
constexpr int SC_SHIFT_F2 = KEY_F2 + 128, SC_SHIFT_F3 = KEY_F3 + 128;

bool quit_requested = false;
// True from the start of game_turn until game_keys is done. RestartGame reads it to decide whether
// it has to wait.
bool in_turn = false;
bool restart_pending = false;
time_t start_time = 0;
// The hook that call_pe_with_syspocket stands in front of. game_prepare keeps it here and
// game_begin puts it back.
void (*vm_call_pe)(int number) = nullptr;

int read_scancode_now(void) { return game_read_key() >> 8; }

// The system functions a game does not define have the number -1 and are
// passed over.
void call_pe(int number) {
  if (number >= 0 && hook_call_pe) hook_call_pe(number);
}

void call_pe_by_name(const char *name) {
  if (pefunc_count > 0) call_pe(getnum4script(name));
}

// Until the map loader names it, the anchor becomes syspocket the moment a
// map's object init function is about to run.
void call_pe_with_syspocket(int number) {
  // Only a null syspocket is filled, so one that is already set stays.
  if (!syspocket && curmap) syspocket = curmap->anchor;
  if (vm_call_pe) vm_call_pe(number);
}

void set_clock_from_options(void) {
  game_hour = start_hour;
  game_minute = start_minute;
  game_day = start_day;
  game_month = start_month;
  game_year = start_year;
}

// A calendar option below 1 has no sensible carry: it counts as 1.
unsigned divisor(int option) { return option < 1 ? 1u : static_cast<unsigned>(option); }

// The search ignores case and does not stop at the first match: with several players on the map,
// the last one met wins, going column by column from x = 0. Null when there is no map or no
// player.
OBJECT *seek_player(void) {
  OBJECT *found = nullptr;
  if (!curmap || !curmap->objmap) return nullptr;
  for (int x = 0; x < curmap->w; x++)
    for (int y = 0; y < curmap->h; y++)
      for (OBJECT *o = curmap->objmap[square_index(x, y)]; o; o = o->next)
        if (o->name && stricmp(o->name, "player") == 0) found = o;
  return found;
}

// Needs a player and the name buffers that game_prepare allocates. A name too long for its buffer
// is cut.
void make_player_leader(void) {
  party[0] = player;
  snprintf(partyname[0], PARTY_NAME_SIZE, "%s", object_best_name(player));
  player->flags |= IS_PARTY;
}

// An object that is null or has no stats counts as having 0 hp, so run_schedules and
// ResumeSchedule pass it over like a dead one.
int hp_of(const OBJECT *o) { return o && o->stats ? o->stats->hp : 0; }
int intel_of(const OBJECT *o) { return o && o->stats ? o->stats->intel : 0; }

void redraw_and_show(void) {
  DrawView(mapx, mapy);
  CON_Draw();
  Show_Swapscreen();
}

void debug_create(void) {
  CON_Clear();
  CON_Printf("Create Object.. Enter name:\n");
  input_buffer[0] = '\0';
  if (!CON_Input(input_buffer, 32) || !input_buffer[0]) return;
  // The name is looked up before OB_Alloc, so a mistyped one leaves no half-made object behind.
  if (findcharacter(input_buffer) < 0) {
    CON_Printf("unknown object\n");
    return;
  }
  if (!player) return;
  OBJECT *o = OB_Alloc();
  o->curdir = 0;
  OB_Init(o, input_buffer);
  SetDirection(o, DIR_DOWN);
  place_loose_object(player->x, player->y, o);
  populate_object(o);
}

// Gives each active object that is switched on one update per turn. A script may change the list
// during the walk, so the walk then starts again from the head and DID_UPDATE keeps finished
// objects from running twice. With A, B and C, if B's activity changes the list, the second walk
// skips A and B and goes on with C.
void update_active_objects(void) {
  for (ML_NODE *n = ActiveList; n; n = n->next)
    if (n->object) n->object->flags &= ~DID_UPDATE;
  // game_turn has already run the player's activity, so the walk must pass the player over.
  if (player) player->flags |= DID_UPDATE;

  ML_NODE *n = ActiveList;
  while (n) {
    ML_NODE *next = n->next;
    OBJECT *o = n->object;
    if (o && (o->flags & IS_ON) && !(o->flags & DID_UPDATE)) {
      current_object = nullptr;
      if (o->stats) o->stats->oldhp = o->stats->hp;
      // Cleared for each object, so that the test below sees only changes made by this object's
      // own scripts.
      ML_changed = 0;
      person = o;
      // Set before the scripts run: if it came after them, a restarted walk could run the same
      // object again and might never end.
      o->flags |= DID_UPDATE;
      if (o->stats && (o->stats->npcflags & IS_BIOLOGICAL)) call_pe(sys_update_life);
      call_pe(o->activity);
      if (ML_changed) {
        // The remembered node may be gone; the updated ones are skipped.
        n = ActiveList;
        continue;
      }
    }
    n = next;
  }
}

// Starts an entry only in the turn whose clock equals its hour and minute. Entries that were
// missed are picked up by ResumeSchedule, not here. Party members, the dead and objects switched
// off are left alone.
void run_schedules(void) {
  for (ML_NODE *n = MasterList; n; n = n->next) {
    OBJECT *o = n->object;
    if (!o || hp_of(o) <= 0 || !o->schedule || !(o->flags & IS_ON) || (o->flags & IS_PARTY)) continue;
    for (int i = 0; i < OB_SCHEDULES; i++) {
      const SCHEDULE &s = o->schedule[i];
      // As signed chars, a stored 255 reads as -1, which the clock does not hold after
      // NormaliseClock, so such an entry never starts.
      if (static_cast<signed char>(s.hour) != game_hour || static_cast<signed char>(s.minute) != game_minute)
        continue;
      current_vrm = "Activity Engine";
      set_activity(o, s.func_number, s.target);
      current_vrm = "N/A";
    }
  }
}

// The roof is hidden only while the player stands under a roof tile that has an image. Tile 0 and
// numbers outside the table count as no roof.
void update_roof(void) {
  show_roof = 1;
  if (!player || !curmap || !curmap->roof || !on_map(player->x, player->y)) return;
  int roof = curmap->roof[square_index(player->x, player->y)];
  if (roof > 0 && roof < rooftile_count && rooftile_table && rooftile_table[roof].image) show_roof = 0;
}

// A member counts as alive only with both hp and intel above 0. The flag is worked out before the
// removals, which change the party slots.
void death_check(void) {
  bool alive = false;
  for (int i = 0; i < MAX_PARTY; i++)
    if (party[i] && hp_of(party[i]) > 0 && intel_of(party[i]) > 0) alive = true;

  // Removing a member closes the gap, so the slot is looked at again.
  for (int i = 0; i < MAX_PARTY; i++) {
    while (party[i] && hp_of(party[i]) <= 0) {
      OBJECT *dead = party[i];
      CON_Printf("%s is dead!\n", partyname[i]);
      if (dead == player) centre_view_on(dead);
      removefromparty(dead);
      // If the removal left the member in its slot, the loop would otherwise never end.
      if (party[i] == dead) break;
    }
  }

  // The loop above removes members by hp alone. A lone leader with 10 hp and 0 intel gets past it
  // and is taken out here, which leads to the call of sys_all_dead below.
  if (!alive && player && intel_of(player) <= 0) {
    centre_view_on(player);
    removefromparty(player);
    player = nullptr;
  }

  if (!player) {
    DrawView(mapx, mapy);
    if (debugvrm) ilog_quiet("all fall down\n");
    // in_turn is still set here, so a RestartGame from this script is put off until the end of the
    // turn.
    game_call_vrm(sys_all_dead);
  }
}

// When RestoreGame returns 0, no start scripts run. After a load they run in the same order as in
// restart_now.
void restore_game(void) {
  if (!RestoreGame()) return;
  call_pe_by_name("mainproc");
  game_call_vrm(sys_loadproc);
}

void timed_wait(void) {
  CON_Printf("Wait how many minutes?\n");
  CON_Draw();
  Show_Swapscreen();
  // ESC leaves wait_turns as it was. An empty entry counts as 0 and waits for nothing.
  if (InputNumber(60)) wait_turns = atoi(input_buffer);
}

void screenshot(void) {
  CON_Printf("Taking screenshot..\n");
  CON_Draw();
  Show_Swapscreen();
  take_screenshot();
}

// Called near the end of the turn, so a saved game already includes what this turn did.
void game_keys(void) {
  switch (game_key) {
    case KEY_F4: S_VolumeDialog(); break;
    case KEY_F2: SaveGame(); break;
    case KEY_F3: restore_game(); break;
    case KEY_ESC:
      if (ConfirmYN("Quit game")) quit_requested = true;
      break;
    case KEY_W: timed_wait(); break;
    case KEY_F10: screenshot(); break;
    default: break;
  }
}

// Builds the world anew from the map file. wipe_world makes the old object pointers useless, so
// nothing may still be walking the lists, and player has to be sought again after the load.
void restart_now(void) {
  set_clock_from_options();
  Clear_tFlags();
  wipe_world();
  loading_savegame = 0;
  Load_Z1((std::string(mapfile) + ".mz1").c_str());
  loading_savegame = 0;
  player = seek_player();
  if (!player) Panic("Cannot find the player anymore", nullptr);
  ilog_quiet("player = %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(player)));
  ilog_quiet("player->stats->hp = %d\n", hp_of(player));
  call_pe_by_name("mainproc");
  game_call_vrm(sys_loadproc);
  for (int i = 0; i < MAX_PARTY; i++) {
    party[i] = nullptr;
    if (partyname[i]) partyname[i][0] = '\0';
  }
  // Has to follow the loop above, which empties slot 0 and its name as well.
  make_player_leader();
}

}  // namespace

// May be called more than once: the name buffers are allocated and storage is cleared only the
// first time.
void game_prepare(void) {
  hook_resume_schedule = ResumeSchedule;
  if (!partyname[0]) {
    ilog_quiet("Allocating party name registrar\n");
    for (int i = 0; i < MAX_PARTY; i++) partyname[i] = static_cast<char *>(M_get(1, PARTY_NAME_SIZE));
    ilog_quiet("Allocating storage dump\n");
    memset(storage, 0, sizeof storage);
  }
  // Without this test a second call would store the wrapper in vm_call_pe, and the wrapper would
  // then call itself without end.
  if (hook_call_pe != call_pe_with_syspocket) {
    vm_call_pe = hook_call_pe;
    hook_call_pe = call_pe_with_syspocket;
  }
}

void game_call_vrm(int number) {
  if (number < 0) return;
  if (hook_call_vrm)
    hook_call_vrm(number);
  else
    ilog_quiet("VRM %d not run: there is no script library\n", number);
}

// Carries from the smallest unit to the largest, so one pass is enough. Days and months count from
// 0: with 60 minutes, 24 hours, 28 days and 12 months, minute 60 of hour 23 on day 27 of month 11
// becomes minute 0, hour 0, day 0, month 0 of the next year.
void NormaliseClock(void) {
  unsigned mph = divisor(minutes_per_hour), hpd = divisor(hours_per_day), dpm = divisor(days_per_month),
           mpy = divisor(months_per_year);
  unsigned minute = static_cast<unsigned>(game_minute), hour = static_cast<unsigned>(game_hour);
  unsigned day = static_cast<unsigned>(game_day), month = static_cast<unsigned>(game_month);
  unsigned year = static_cast<unsigned>(game_year);
  if (minute >= mph) hour += minute / mph, minute %= mph;
  if (hour >= hpd) day += hour / hpd, hour %= hpd;
  if (day >= dpm) month += day / dpm, day %= dpm;
  if (month >= mpy) year += month / mpy, month %= mpy;
  game_minute = static_cast<int>(minute);
  game_hour = static_cast<int>(hour);
  game_day = static_cast<int>(day);
  game_month = static_cast<int>(month);
  game_year = static_cast<int>(year);
  // Summed as unsigned, like the carries: whatever the clock holds, the
  // count wraps instead of overflowing.
  unsigned days = ((year - static_cast<unsigned>(start_year)) * static_cast<unsigned>(months_per_year) + month) *
                      static_cast<unsigned>(days_per_month) +
                  day;
  // Counted from day 0 of month 0 in the start year, not from the start date. One year, 2 months
  // and 3 days on, with 12 months of 28 days, gives (12 + 2) * 28 + 3 = 395, and with 7 days a
  // week day_of_week is 395 % 7 = 3.
  days_passed = static_cast<int>(days);
  day_of_week = static_cast<int>(days % divisor(days_per_week));
}

// Puts an object back on the task it should be doing by now. An entry from earlier in the current
// hour beats those of earlier hours: with entries at 8:00, 12:00 and 14:10, the time 14:30 gives
// 14:10 and 14:05 gives 12:00. An entry for this very minute is left to run_schedules.
void ResumeSchedule(OBJECT *object) {
  if (!object || !(object->flags & IS_ON) || (object->flags & IS_PARTY) || hp_of(object) <= 0 || !object->schedule)
    return;
  const SCHEDULE *best = nullptr, *now = nullptr;
  unsigned hour = static_cast<unsigned>(game_hour), minute = static_cast<unsigned>(game_minute);
  for (int i = 0; i < OB_SCHEDULES; i++) {
    const SCHEDULE *s = &object->schedule[i];
    if (s->hour < hour && (!best || s->hour > best->hour)) best = s;
    if (s->hour == hour && s->minute < minute) now = s;
  }
  if (now) best = now;
  // Before the day's first entry nothing is chosen and the object keeps its activity; the day
  // before is not looked at.
  if (!best) return;
  if (object->activity == best->func_number && object->target == best->target) {
    ilog_quiet("%s trying to resume current task\n", object->name);
    return;
  }
  set_activity(object, best->func_number, best->target);
}

void ResumeAllSchedules(void) {
  for (ML_NODE *n = MasterList; n; n = n->next) ResumeSchedule(n->object);
}

void RestartGame(void) {
  // A script's restart waits for the end of the turn: the turn's walks hold
  // objects that the restart frees.
  if (in_turn) {
    restart_pending = true;
    return;
  }
  restart_now();
}

// Redraws and feeds the music until a key comes. During a timed wait it returns 0 at once, so
// ConfirmYN then takes the answer as no.
int WaitForKey(void) {
  if (wait_turns) return 0;
  for (;;) {
    DrawView(mapx, mapy);
    Show_Swapscreen();
    poll_music();
    if (int scancode = read_scancode_now()) return scancode;
  }
}

// Also drops keys typed ahead, so that they do not answer the next prompt.
int WaitForKeyFlush(void) {
  int scancode = WaitForKey();
  clear_keys();
  return scancode;
}

// Draws one frame without waiting and returns the scancode, or 0. It takes the key out of the
// queue, so a key that the caller ignores, as the fades do, is lost.
int RedrawMap(void) {
  if (player) centre_view_on(player);
  DrawView(mapx, mapy);
  Show_Swapscreen();
  int scancode = read_scancode_now();
  if (scancode == KEY_F10) take_screenshot();
  return scancode;
}

int ConfirmYN(const char *question) {
  CON_Printf("%s- Are you sure?  ", question);
  redraw_and_show();
  int answer = WaitForKey() == KEY_Y;
  CON_Printf(answer ? "Yes.\n" : "No.\n");
  redraw_and_show();
  return answer;
}

// Edits a line of digits that starts with the initial value. ENTER stores the text in
// input_buffer, possibly empty, and returns 1; ESC returns 0 and leaves the buffer alone. Typed
// digits stop at the console width or when the buffer has room only for the closing zero.
int InputNumber(int initial) {
  std::string digits = std::to_string(initial);
  int last = 0;
  for (;;) {
    DrawView(mapx, mapy);
    CON_ResetLine();
    CON_Append((digits + "_").c_str());
    CON_Draw();
    Show_Swapscreen();
    poll_music();
    int key = game_read_key();
    if (!key) continue;
    int scancode = key >> 8, character = key & 0xFF;
    if (scancode == KEY_ESC || scancode == KEY_ENTER) {
      last = scancode;
      break;
    }
    if (scancode == KEY_F10)
      take_screenshot();
    else if (scancode == KEY_DEL || scancode == KEY_BACKSPACE) {
      if (!digits.empty()) digits.pop_back();
    } else if (character >= '0' && character <= '9' && static_cast<int>(digits.size()) < console_w &&
               digits.size() < INPUT_BUFFER_SIZE - 1)
      digits += static_cast<char>(character);
  }
  CON_ResetLine();
  CON_Printf("%s\n", digits.c_str());
  if (last == KEY_ESC) return 0;
  snprintf(input_buffer, sizeof input_buffer, "%s", digits.c_str());
  return 1;
}

void game_begin(void) {
  set_clock_from_options();
  game_prepare();
  if (curmap) syspocket = curmap->anchor;
  if (syspocket) syspocket->flags |= IS_ON;
  // syspocket has been set from the map above, so the wrapper is no longer needed. If another hook
  // has been put in its place since, that one stays.
  if (hook_call_pe == call_pe_with_syspocket) hook_call_pe = vm_call_pe;
  player = nullptr;
  for (int i = 0; i < MAX_PARTY; i++) party[i] = nullptr;

  ilog_quiet("Set up conversation system\n");
  Init_tFlags();
  ilog_quiet("Init projector\n");
  InitProjector(view_pixels_w, view_pixels_h);

  ilog_quiet("Seeking player\n");
  player = seek_player();
  if (!player) Panic("Could not find any players at all!", nullptr);
  make_player_leader();
  ilog_quiet("Player =%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(player)));
  ilog_quiet("Player action =%d\n", player->activity);
  if (player->activity >= 1 && player->activity < pefunc_count)
    ilog_quiet("Player action: %s\n", pefunc_table[player->activity].name);
  else
    ilog_quiet("No player action\n");

  ilog_quiet("Calling PE: mainproc\n");
  call_pe_by_name("mainproc");
  S_SetMusicVolume(music_volume);

  ilog_quiet("Init main game engine\n");
  ilog_hook("Starting main game engine\n");
  if (player) centre_view_on(player);
  if (tile_is_water(0, 0)) CON_Bug("Tile at 0,0 is water.. may cause problems\n");
  // The frame count and start time are set together, as game_end divides one by the other.
  frames_drawn = 0;
  start_time = time(nullptr);
  quit_requested = false;
  restart_pending = false;
}

int game_turn(void) {
  in_turn = true;
  if (debugvrm) {
    ilog_quiet("\n");
    ilog_quiet("Start of turn\n");
    ilog_quiet("\n");
  }
  call_pe(sys_scheduler);
  call_pe(sys_status);
  build_large_object_maps();
  DrawView(mapx, mapy);
  CON_Draw();

  game_key = 0;
  game_key = WaitForKey();
  if (game_key == SC_SHIFT_F3) debug_create();
  if (game_key == SC_SHIFT_F2) {
    debugvm = !debugvm;
    CON_Printf("VM Debugging now %s\n", debugvm ? "ON" : "OFF");
  }
  // WaitForKey returned without drawing or feeding the music, so both are done here. An entry of
  // 60 passes 60 turns, which is 60 game minutes, and the turn after them waits for a key again.
  if (wait_turns) {
    DrawView(mapx, mapy);
    Show_Swapscreen();
    poll_music();
    wait_turns--;
  }

  if (debugvrm) ilog_quiet("Moving Things..\n");
  if (player) {
    person = player;
    current_object = nullptr;
    call_pe(sys_update_life);
    // The life script may have cleared player, hence the second test. An activity of -1 is
    // reported here, as call_pe would pass over it silently.
    if (player && player->activity == -1)
      CON_Bug("Player doesn't know what to do\n");
    else if (player)
      call_pe(player->activity);
  }
  update_active_objects();

  // Added as unsigned, so the largest int wraps instead of overflowing. The clock moves before
  // run_schedules, so an entry for 8:00 starts in the turn that reaches 8:00.
  game_minute = static_cast<int>(static_cast<unsigned>(game_minute) + 1u);
  NormaliseClock();
  run_schedules();
  update_roof();

  if (debugvrm) ilog_quiet("Admin death and destruction..\n");
  if (player && hp_of(player) < 0) call_pe(sys_status);
  death_check();
  destroy_pending();
  game_keys();

  // Cleared only after game_keys, since scripts run from there can ask for a restart too. From
  // here on no walk holds objects, and the restart may free them.
  in_turn = false;
  if (restart_pending) {
    restart_pending = false;
    restart_now();
  }
  if (player) centre_view_on(player);
  return quit_requested ? 0 : 1;
}

void game_end(void) {
  time_t end_time = time(nullptr);
  CON_Destroy();
  ilog_quiet("Game is quit by user\n");
  double seconds = difftime(end_time, start_time);
  // The clock counts whole seconds, so a very short game can measure 0; the frame count is then
  // logged instead of dividing by zero. 1200 frames in 60 seconds give 20 fps.
  ilog_quiet("Measured %f fps\n", seconds > 0 ? frames_drawn / seconds : static_cast<double>(frames_drawn));
}

void StartGame(void) {
  game_begin();
  while (game_turn()) {
  }
  game_end();
}
