// The game runtime's side of the PE statements that ask the player, redraw
// and fade the map, play sounds and music and start conversations: the
// script machine's library cannot link
// the runtime, so the runtime installs these into its hooks.
#include "game/pe_bridge.h"

#include <cstdlib>

#include "game/fade.h"
#include "game/game.h"
#include "game/projector.h"
#include "game/sound.h"
#include "game/sound_config.h"
#include "game/talk.h"
#include "game/view.h"
#include "game/vrm_api.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "pe/pe_vm/pe_ops.h"

namespace {

int input_number(int initial) {
  if (!InputNumber(initial)) return 0;
  return static_cast<int>(strtol(input_buffer, nullptr, 10));
}

void talk_to(const char *file, const char *page) {
  if (!file || !*file) return;
  char found[LOADFILE_MAX];
  if (!loadfile(file, found)) {
    CON_Bug("CONVERSATION FILE '%s' NOT FOUND\n", file);
    return;
  }
  // The conversation finds the file again and takes its picture folder
  // from the name as the script gave it.
  RunConversation(file, page);
}

void play_sound(const char *name) { S_PlaySample(name, sfx_volume); }

void lightning(int frames) { lightning_frames = frames; }

}  // namespace

void pe_bridge_init(void) {
  hook_pe_redraw_map = RedrawMap;
  hook_pe_input_number = input_number;
  hook_pe_confirm = ConfirmYN;
  hook_pe_wait_key = WaitForKeyFlush;
  hook_pe_talk_to = talk_to;
  hook_pe_play_music = S_PlayMusic;
  hook_pe_play_sound = play_sound;
  hook_pe_object_sound = object_sound;
  hook_pe_fade_out = view_fade_out;
  hook_pe_fade_in = view_fade_in;
  hook_pe_set_darkness = SetDarkness;
  hook_pe_lightning = lightning;
  hook_pe_restart = RestartGame;
  hook_pe_wait = vrm_waitfor;
  hook_pe_normalise_clock = NormaliseClock;
}
