// The game-runtime half of the script API: the console and input, the
// screen, sound, conversations, other scripts and the game itself.
#include <allegro.h>

#include <algorithm>

#include "game/sound.h"
#include "game/vrm_api.h"

namespace {

void poll_music(void) { S_PollMusic(); }

}  // namespace

void vrm_waitfor(int milliseconds) {
  int ms = std::clamp(milliseconds, 0, VRM_WAIT_MAX_MS);
  if (ms > 0) rest_callback(static_cast<unsigned>(ms), poll_music);
}
