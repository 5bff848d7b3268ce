// The game runtime's side of the PE statements that ask the player, redraw
// and fade the map, play sounds and music, start conversations and set
// the darkness: the script machine's library cannot link the runtime, so
// the runtime installs these into its hooks.
#include "game/pe_bridge.h"

#include <cstdlib>

#include "game/fade.h"
#include "game/game.h"
#include "game/pathfind.h"
#include "game/projector.h"
#include "game/sound.h"
#include "game/sound_config.h"
#include "game/talk.h"
#include "game/view.h"
#include "game/vrm.h"
#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "pe/pe_vm/pe_ops.h"
#include "pe/pe_vm/pe_vm.h"

namespace {

void lightning(int frames) { vrm_lightning(frames); }

}  // namespace

void pe_bridge_init(void) {
  hook_pe_redraw_map = RedrawMap;
  hook_pe_input_number = vrm_get_number;
  hook_pe_confirm = ConfirmYN;
  hook_pe_wait_key = WaitForKeyFlush;
  hook_pe_talk_to = vrm_talk_to;
  hook_pe_play_music = S_PlayMusic;
  hook_pe_play_sound = vrm_play_sound;
  hook_pe_object_sound = object_sound;
  hook_pe_fade_out = view_fade_out;
  hook_pe_fade_in = view_fade_in;
  hook_pe_set_darkness = SetDarkness;
  hook_pe_lightning = lightning;
  hook_pe_restart = RestartGame;
  hook_pe_wait = vrm_waitfor;
  hook_pe_normalise_clock = NormaliseClock;
  hook_call_vrm = run_vrm;
  talk_call_vrm = run_vrm;
  pathfind_init();
  hook_path_length = path_length;
}
