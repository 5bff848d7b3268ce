// The game-runtime half of the script API: the console and input, the
// screen, sound, conversations and other scripts.
#include <allegro.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/game.h"
#include "game/projector.h"
#include "game/sound.h"
#include "game/sound_config.h"
#include "game/talk.h"
#include "game/view.h"
#include "game/vrm.h"
#include "game/vrm_api.h"
#include "game/vrm_format.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/object.h"
#include "kernel/options.h"
#include "kernel/party.h"
#include "kernel/pockets.h"
#include "kernel/rescomp.h"
#include "kernel/resource.h"
#include "kernel/screen.h"
#include "kernel/scriptvars.h"
#include "kernel/vrmstate.h"
#include "orvalib/strlib.h"
#include "pe/pe_vm/pe_ops.h"
#include "scry/scry.h"

namespace {

const char *name_or_null(const OBJECT *object) { return object ? object_best_name(object) : "Null"; }

// Formats a script call's text from the words the call passed after its
// `fixed` ones and the format. A null format is reported, the screen
// redrawn, and the result is false.
bool format_call(char *text, int size, int fixed, const char *null_message, const char *format, va_list values) {
  if (!format) {
    CON_Bug("%s", null_message);
    vrm_redraw();
    return false;
  }
  int32_t words[VRM_FORMAT_WORDS];
  int count = std::clamp(scdispArgument_Bytes / 4 - 1 - fixed, 0, VRM_FORMAT_WORDS);
  for (int i = 0; i < count; i++) words[i] = va_arg(values, int32_t);
  vrm_format(text, size, format, words, count);
  return true;
}

}  // namespace

void vrm_print(const char *format, ...) {
  char text[VRM_PRINT_SIZE];
  va_list values;
  va_start(values, format);
  bool made = format_call(text, sizeof text, 0, "Attemped to print NULL message\n", format, values);
  va_end(values);
  if (!made) return;
  CON_Append(text);
  // Like the PE print: with BUG 2 or -debugvm the text is also kept in the
  // boot log, so a run can be read back.
  if (bug_mode || debugvm) ilog_quiet("%s", text);
}

// x and y are words of the call too.
void vrm_printxy(int x, int y, const char *format, ...) {
  char text[VRM_PRINTXY_SIZE];
  va_list values;
  va_start(values, format);
  bool made = format_call(text, sizeof text, 2, "Attemped to print NULL message\n", format, values);
  va_end(values);
  if (made) CON_PrintXY(x, y, text);
}

void vrm_bug(const char *format, ...) {
  char text[VRM_PRINT_SIZE];
  va_list values;
  va_start(values, format);
  bool made = format_call(text, sizeof text, 0, "Attemped to Bug-print NULL message\n", format, values);
  va_end(values);
  if (made) CON_Bug("%s", text);
}

void vrm_textcolour(int red, int green, int blue) { CON_SetColour(red, green, blue); }

int vrm_get_number(int initial) {
  if (!InputNumber(initial)) return 0;
  return static_cast<int>(strtol(input_buffer, nullptr, 10));
}

int vrm_get_yn(const char *question) {
  if (!question) {
    CON_Bug("get_yn: NULL question\n");
    return 0;
  }
  return ConfirmYN(question);
}

int vrm_get_input(void) {
  game_key = WaitForKeyFlush();
  return game_key;
}

void vrm_waitfor(int milliseconds) {
  int ms = std::clamp(milliseconds, 0, VRM_WAIT_MAX_MS);
  if (ms > 0) rest_callback(static_cast<unsigned>(ms), S_PollMusic);
}

void vrm_set_darkness(int level) { SetDarkness(std::clamp(level, 0, 255)); }

int vrm_lightning(int frames) {
  lightning_frames = frames;
  return frames;
}

void vrm_show_object(OBJECT *object, int x, int y) {
  if (!object || !object->form || !swapscreen) return;
  const SEQUENCE *s = object->form;
  if (s->frame_count < 1 || !s->frames || !s->frames[0] || !s->frames[0]->image) return;
  const RLE_SPRITE *image = s->frames[0]->image;
  // A picture wholly off the screen is not drawn: the library's clipping
  // does not survive positions near the ends of the int range.
  if (x >= swapscreen->w || y >= swapscreen->h || static_cast<long long>(x) + image->w <= 0 ||
      static_cast<long long>(y) + image->h <= 0)
    return;
  draw_rle_sprite(swapscreen, s->frames[0]->image, x, y);
}

void vrm_wait_for_animation(OBJECT *object) {
  if (!object || InPocket(object)) return;
  if (object->form && (object->form->flags & (SEQ_LOOP | SEQ_STEPPED))) return;
  while (object->sdir) RedrawMap();
}

static int move_towards(OBJECT *object, OBJECT *target, int eight_way) {
  if (!object || !target) {
    CON_Bug("FindPath (%s,%s)\n", name_or_null(object), name_or_null(target));
    return 0;
  }
  if (eight_way && object->name && stricmp(object->name, "plate_broken") == 0)
    Panic("Oh no not again", "plate is posessed");
  return hook_pe_pathfinder ? hook_pe_pathfinder(object, target, eight_way) : 0;
}

int vrm_move_towards_8(OBJECT *object, OBJECT *target) { return move_towards(object, target, 1); }
int vrm_move_towards_4(OBJECT *object, OBJECT *target) { return move_towards(object, target, 0); }

void vrm_play_sound(const char *name) { S_PlaySample(name, sfx_volume); }

void vrm_talk_to(const char *file, const char *page) {
  if (!file || !*file) return;
  char found[LOADFILE_MAX];
  if (!loadfile(file, found)) {
    CON_Bug("CONVERSATION FILE '%s' NOT FOUND\n", file);
    return;
  }
  // The conversation finds the file again and takes its picture folder
  // from the name as the script gave it.
  RunConversation(file, page ? page : "start");
}

int vrm_call_vrm(const char *name) {
  if (!name || !*name) {
    CON_Bug("Invalid VRM name called in function %s\n", current_vrm ? current_vrm : "(none)");
    return 0;
  }
  int number = findVRM(name);
  if (debugvrm) ilog_quiet("chain_vrm: vrm '%s' was called, ID returned was %d\n", name, number);
  return CallVRM(number);
}

int vrm_call_vrm_number(int number) {
  if (debugvrm) ilog_quiet("chain_vrm: vrm %d was called\n", number);
  if (number < 0) CON_Bug("Invalid VRM number called in function %s\n", current_vrm ? current_vrm : "(none)");
  return CallVRM(number);
}
