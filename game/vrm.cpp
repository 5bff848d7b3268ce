// Registration of the script API and the call of a VRM: each VRM's instance
// is made on its first call and re-entered through "vrm_entrypoint".
#include "game/vrm.h"

#include <cstdlib>
#include <cstring>

#include "game/fade.h"
#include "game/game.h"
#include "game/sound.h"
#include "game/view.h"
#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/create.h"
#include "kernel/flags.h"
#include "kernel/movement.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/scriptvars.h"
#include "kernel/squares.h"
#include "kernel/vrmstate.h"
#include "orvalib/ilog.h"
#include "orvalib/strlib.h"
#include "pe/pe_compiler.h"
#include "pe/pe_vm/pe_vm.h"
#include "scry/scry.h"

namespace {

// Scripts see `storage` as a pointer to the engine's block.
int *storage_block = storage;

// Taking F * lets one helper accept any function signature. An overloaded name cannot be deduced
// this way, which is why strcmp and strcpy are cast to one signature in the table first.
template <typename F>
void *fn(F *f) {
  return reinterpret_cast<void *>(f);
}

// One-letter forms of the kinds keep each row of the table on one line. Registration reads only
// the name and the address of a row, so the kind matters just to readers of vrm_registrations.
constexpr VRM_KIND L = VRM_LIBRARY, F = VRM_FUNCTION, V = VRM_VARIABLE;

// The rows bind script names to engine addresses, and their order counts where a name is repeated:
// the vrm_bug row must stay below the CON_Bug row to win. Several names may share one function, as
// print and printf do. A variable is bound by its own address, so a script works on the engine's
// live value and not on a copy. The types behind these addresses are lost in the table, so
// changing a function's parameters or a variable's type here gives no compile error for the
// scripts.
const VRM_REGISTRATION REGISTRATIONS[] = {
    {"strcmp", fn(static_cast<int (*)(const char *, const char *)>(strcmp)), L},
    {"stricmp", fn(stricmp), L},
    {"strcpy", fn(static_cast<char *(*)(char *, const char *)>(strcpy)), L},
    {"malloc", fn(malloc), L},
    {"free", fn(free), L},
    {"realloc", fn(realloc), L},
    {"waitfor", fn(vrm_waitfor), F},
    {"print", fn(vrm_print), F},
    {"clear", fn(CON_Clear), F},
    {"printxy", fn(vrm_printxy), F},
    {"get_number", fn(vrm_get_number), F},
    {"Bug", fn(CON_Bug), F},  // replaced by the next "Bug"
    {"best_name", fn(vrm_best_name), F},
    {"printf", fn(vrm_print), F},
    {"Bug", fn(vrm_bug), F},
    {"textcolour", fn(vrm_textcolour), F},
    {"textcolor", fn(vrm_textcolour), F},
    {"move_towards_8", fn(vrm_move_towards_8), F},
    {"create_object", fn(vrm_create_object), F},
    {"change_object", fn(vrm_change_object), F},
    {"replace_object", fn(vrm_replace_object), F},
    {"remove_object", fn(vrm_remove_object), F},
    {"delete_pending", fn(vrm_delete_pending), F},
    {"set_object_direction", fn(vrm_set_object_direction), F},
    {"set_object_sequence", fn(vrm_set_object_sequence), F},
    {"set_object_behaviour", fn(vrm_set_object_behaviour), F},
    {"add_goal", fn(vrm_add_goal), F},
    {"end_goal", fn(vrm_end_goal), F},
    {"wipe_goals", fn(vrm_wipe_goals), F},
    {"kill_goals", fn(vrm_kill_goals), F},
    {"show_object", fn(vrm_show_object), F},
    {"get_tile", fn(tile_at), F},
    {"is_tile_solid", fn(tile_is_solid), F},
    {"is_tile_water", fn(tile_is_water), F},
    {"get_object", fn(top_visible_object_at), F},
    {"get_solid_object", fn(top_solid_object_at), F},
    {"get_first_object", fn(first_object_at), F},
    {"get_object_below", fn(vrm_get_object_below), F},
    {"move_to_pocket", fn(vrm_move_to_pocket), F},
    {"transfer_to_pocket", fn(vrm_transfer_to_pocket), F},
    {"move_from_pocket", fn(take_from_pocket), F},
    {"force_from_pocket", fn(force_from_pocket_to), F},
    {"move_to_top", fn(raise_to_top), F},
    {"move_to_floor", fn(drop_to_floor), F},
    {"weigh_object", fn(total_weight), F},
    {"get_bulk", fn(total_bulk), F},
    {"is_solid", fn(square_is_solid), F},
    {"spill_contents", fn(vrm_spill_contents), F},
    {"spill_contents_at", fn(vrm_spill_contents_at), F},
    {"move_object", fn(vrm_move_object), F},
    {"transfer_object", fn(move_object), F},
    {"in_pocket", fn(vrm_in_pocket), F},
    {"set_flag", fn(vrm_set_flag), F},
    {"get_flag", fn(vrm_get_flag), F},
    {"default_flag", fn(vrm_default_flag), F},
    {"take_quantity", fn(take_quantity), F},
    {"move_quantity", fn(vrm_move_quantity), F},
    {"add_quantity", fn(create_in_container), F},
    {"count_objects", fn(vrm_count_objects), F},
    {"find_object_with_tag", fn(vrm_find_object_with_tag), F},
    {"find_container", fn(vrm_find_container), F},
    {"search_container", fn(vrm_search_container), F},
    {"find_nearest", fn(vrm_find_nearest), F},
    {"set_pflag", fn(vrm_set_pflag), F},
    {"get_pflag", fn(vrm_get_pflag), F},
    {"set_user_flag", fn(vrm_set_user_flag), F},
    {"get_user_flag", fn(Get_tFlag), F},
    {"set_local", fn(vrm_set_local), F},
    {"get_local", fn(vrm_get_local), F},
    {"move_forward", fn(vrm_move_forward), F},
    {"move_backward", fn(vrm_move_backward), F},
    {"turn_l", fn(vrm_turn_l), F},
    {"turn_r", fn(vrm_turn_r), F},
    {"wait_for_animation", fn(vrm_wait_for_animation), F},
    {"move_towards", fn(vrm_move_towards_8), F},
    {"move_towards_4", fn(vrm_move_towards_4), F},
    {"move_thick", fn(vrm_move_thick), F},
    {"character_onscreen", fn(personal_name_on_screen), F},
    {"object_onscreen", fn(vrm_object_onscreen), F},
    {"count_active_objects", fn(vrm_count_active_objects), F},
    {"resume_schedule", fn(vrm_resume_schedule), F},
    {"resync_everything", fn(ResumeAllSchedules), F},
    {"find_objects_with_tag", fn(vrm_find_objects_with_tag), F},
    {"call_vrm", fn(vrm_call_vrm), F},
    {"call_vrm_number", fn(vrm_call_vrm_number), F},
    {"get_vrm_name", fn(vrm_name), F},
    {"play_song", fn(S_PlayMusic), F},
    {"play_sound", fn(vrm_play_sound), F},
    {"object_sound", fn(object_sound), F},
    {"stop_song", fn(S_StopSong), F},
    {"start_song", fn(S_StartSong), F},
    {"object_is_called", fn(vrm_object_is_called), F},
    {"redraw", fn(vrm_redraw), F},
    {"get_input", fn(vrm_get_input), F},
    {"rnd", fn(vrm_rnd), F},
    {"restart", fn(RestartGame), F},
    {"set_darkness", fn(vrm_set_darkness), F},
    {"line_of_sight", fn(vrm_line_of_sight), F},
    {"talk_to", fn(vrm_talk_to), F},
    {"check_hurt", fn(CheckHurt), F},
    {"redraw_map", fn(RedrawMap), F},
    {"get_yn", fn(vrm_get_yn), F},
    {"lightning", fn(vrm_lightning), F},
    {"scroll_tile", fn(vrm_scroll_tile), F},
    {"scroll_tile_number", fn(vrm_scroll_tile_number), F},
    {"fade_out", fn(view_fade_out), F},
    {"fade_in", fn(view_fade_in), F},
    {"check_time", fn(NormaliseClock), F},
    {"check_object", fn(vrm_check_object), F},
    {"callvm", fn(CallVMbyName), F},
    {"callvmnum", fn(CallVMbyNumber), F},
    {"add_to_party", fn(addtoparty), F},
    {"remove_from_party", fn(vrm_remove_from_party), F},
    {"choose_member", fn(vrm_choose_member), F},
    {"choose_leader", fn(vrm_choose_leader), F},
    {"move_party_to_object", fn(vrm_move_party_to_object), F},
    {"move_party_from_object", fn(vrm_move_party_from_object), F},
    {"set_light", fn(vrm_set_light), F},
    {"syspocket", &syspocket, V},
    {"show_roof", &show_roof, V},
    {"player", &player, V},
    {"victim", &victim, V},
    {"current_tile", &current_tile, V},
    {"current_object", &current_object, V},
    {"person", &person, V},
    {"storage", &storage_block, V},
    {"party", &party, V},
    {"partyname", &partyname, V},
    {"new_x", &new_x, V},
    {"new_y", &new_y, V},
    {"key", &game_key, V},
    {"game_minute", &game_minute, V},
    {"game_hour", &game_hour, V},
    {"game_day", &game_day, V},
    {"game_month", &game_month, V},
    {"game_year", &game_year, V},
    {"day_of_week", &day_of_week, V},
    {"days_passed", &days_passed, V},
    {"Fader", &Fader, V},
    {"SoundFixed", &SoundFixed, V},
    {"mapx", &mapx, V},
    {"mapy", &mapy, V},
    {"mapx2", &mapx2, V},
    {"mapy2", &mapy2, V},
};

// A PE global whose name the engine registered keeps the engine's entry.
int export_pe_global(const char *name, void *address) {
  // The search covers whatever has been registered up to now, so it protects the engine's names
  // only if those went in first. scExternals is tested because an empty registry has no list to
  // search. The result is 1 when the global was registered and 0 when it was passed over, a null
  // name included.
  if (!name || (scExternals && scdictFind(scdictFirst(scExternals), name))) return 0;
  scRegister_External(name, address);
  return 1;
}

// The text comes from the script library's global error state, so this must run before the next
// scerrReset or script call overwrites it.
void report_script_error(void) {
  CON_Bug("Error: %s\n", scError_Message);
  CON_Bug("Line: %s\n\n", scError_Line);
}

}  // namespace

// The table itself is local to this file; this pointer and the count below are how other code
// walks it.
const VRM_REGISTRATION *const vrm_registrations = REGISTRATIONS;
// Derived from the array's size, so a new row is counted without further change.
const int vrm_registration_count = static_cast<int>(sizeof REGISTRATIONS / sizeof REGISTRATIONS[0]);

void PreinitialiseVRMs(void) {
  ilog_hook("Preinitialise VRMs:\n");
  ilog_hook("  VRM Subsystem is: Scry %s\n", VRM_VERSION);
  // The library is initialised before anything is registered with it. The rows then go in from
  // first to last, and the hook is installed at the end so that export_pe_global finds the
  // engine's names already present.
  scInit_Library();
  for (const VRM_REGISTRATION &r : REGISTRATIONS) scRegister_External(r.name, r.address);
  hook_export_vrm_symbol = export_pe_global;
}

// The caller's name is held in a local variable, so calls can nest. If the engine runs one VRM and
// that one runs a second, the inner call saves the first one's name and puts it back into
// current_vrm on leaving. A null name stands for the engine itself.
int CallVRM(int number) {
  const char *caller = current_vrm;
  calling_vrm = caller;
  // Valid numbers run from 0 to vrm_count - 1: with 10 VRMs, 9 is the last and 10 is reported. The
  // test comes before the table is indexed and before current_vrm changes, so this early return
  // has no name to restore.
  if (number < 0 || number >= vrm_count) {
    if (caller)
      CON_Bug("Invalid VRM number %d called from VRM %s\n", number, caller);
    else
      CON_Bug("Invalid VRM number %d called from Engine\n", number);
    return 0;
  }
  VRMFUNC &v = vrm_table[number];
  current_vrm = v.name;
  // Counted before the script runs, so a call that ends in an error is included.
  v.calls++;
  if (debugvrm) ilog_quiet("Entering %s from %s\n", v.name, caller ? caller : "Engine");
  // Creation is put off until a VRM is first needed; later calls find the pointer set and skip
  // this block.
  if (!v.instance) {
    // Cleared so that a number found after the creation belongs to it and not to an earlier
    // script.
    scerrReset();
    v.instance = scCreate_Instance(v.image, "");
    if (!v.instance) {
      // Creation can fail without setting an error number, so the details are logged only when
      // there are some; the VRM's number and name are logged either way.
      if (scError_Number != 0) {
        ilog_quiet("Scry instancing error #%d\n", scError_Number);
        ilog_quiet("Error: %s\n", scError_Message);
        ilog_quiet("Line: %s\n\n", scError_Line);
      }
      ilog_quiet("Fault with VRM %d: %s\n", number, v.name);
      // A VRM without an instance cannot be entered at all, so this goes to Panic, unlike an error
      // while running, which only costs the call its result.
      Panic("Could not create instance of function", v.name);
    }
  }
  scInstance *instance = static_cast<scInstance *>(v.instance);
  // The error state is cleared again right before the run. A number left over from before would
  // make a good call look failed and turn its result into 0.
  scerrReset();
  // The entry point is looked up by name in the instance on each call; only the instance is kept
  // between calls.
  int result = scCall_Instance(instance, scGet_Symbol(instance, VRM_ENTRY_POINT), 0, 0);
  // A failed script does not stop the game. The report is drawn at once and whatever the call
  // returned is replaced by 0, so a caller cannot tell a failure from a script that returns 0.
  if (scError_Number != 0) {
    CON_Bug("Scry processing error #%d calling %s\n", scError_Number, v.name);
    report_script_error();
    vrm_redraw();
    result = 0;
  }
  if (debugvrm) ilog_quiet("Leaving %s\n", v.name);
  // Success and failure both pass through here. A new early return after current_vrm was set would
  // leave the wrong name in later reports.
  current_vrm = caller;
  calling_vrm = nullptr;
  return result;
}

// Drops the result word; errors have already been reported inside CallVRM.
void run_vrm(int number) { CallVRM(number); }
