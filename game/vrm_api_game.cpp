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

// The argument words after the format that the running script call passed.
int passed_words(void) { return std::clamp(scdispArgument_Bytes / 4 - 1, 0, VRM_FORMAT_WORDS); }

// One directive: flags, width and precision (a "*" takes a word), length.
struct Directive {
  std::string spec;  // "%" and all of it, the length letters left out
  char conversion = 0;
  int words = 0;     // argument words it takes, "*" included
};

// Reads the directive at `p` (just past the "%"); false when it is none
// that this formatter honours.
bool read_directive(const char *&p, Directive &d) {
  d.spec = "%";
  while (*p && strchr("-+ #0", *p)) d.spec += *p++;
  auto number = [&]() {
    if (*p == '*') {
      d.spec += *p++;
      d.words++;
      return;
    }
    while (*p >= '0' && *p <= '9') d.spec += *p++;
  };
  number();
  if (*p == '.') {
    d.spec += *p++;
    number();
  }
  while (*p && strchr("hlLqjzt", *p)) p++;
  if (!*p || !strchr("diouxXcspeEfgG", *p)) return false;
  d.conversion = *p++;
  d.spec += d.conversion;
  d.words += strchr("eEfgG", d.conversion) ? 2 : 1;
  return true;
}

void append_directive(std::string &out, const Directive &d, const int32_t *w) {
  char piece[VRM_PRINT_SIZE];
  int star[2] = {0, 0}, stars = d.words - (strchr("eEfgG", d.conversion) ? 2 : 1);
  for (int i = 0; i < stars; i++) star[i] = std::clamp(w[i], -VRM_PRINT_SIZE, VRM_PRINT_SIZE);
  const int32_t *v = w + stars;
  const char *spec = d.spec.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  auto put = [&](auto value) {
    if (stars == 2)
      snprintf(piece, sizeof piece, spec, star[0], star[1], value);
    else if (stars == 1)
      snprintf(piece, sizeof piece, spec, star[0], value);
    else
      snprintf(piece, sizeof piece, spec, value);
  };
  switch (d.conversion) {
    case 's': {
      const char *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(static_cast<uint32_t>(v[0])));
      put(text ? text : "(null)");
      break;
    }
    case 'p': put(reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(v[0])))); break;
    case 'c':
    case 'd':
    case 'i': put(static_cast<int>(v[0])); break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
      double value;
      memcpy(&value, v, sizeof value);
      put(value);
      break;
    }
    default: put(static_cast<unsigned>(v[0])); break;
  }
#pragma GCC diagnostic pop
  out += piece;
}

// Formats from the variadic words of a native call.
void format_passed(char *out, int size, const char *format, va_list values) {
  int32_t words[VRM_FORMAT_WORDS];
  int count = passed_words();
  for (int i = 0; i < count; i++) words[i] = va_arg(values, int32_t);
  vrm_format(out, size, format, words, count);
}

}  // namespace

void vrm_format(char *out, int size, const char *format, const int32_t *words, int count) {
  if (size <= 0) return;
  std::string text;
  int used = 0;
  for (const char *p = format; *p && static_cast<int>(text.size()) < size;) {
    if (*p != '%') {
      text += *p++;
      continue;
    }
    const char *start = p++;
    if (*p == '%') {
      text += '%';
      p++;
      continue;
    }
    Directive d;
    if (!read_directive(p, d) || used + d.words > count) {
      text.append(start, static_cast<size_t>(p - start));
      continue;
    }
    append_directive(text, d, words + used);
    used += d.words;
  }
  snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

void vrm_redraw(void) {
  CON_Draw();
  Show_Swapscreen();
}

void vrm_print(const char *format, ...) {
  if (!format) {
    CON_Bug("Attemped to print NULL message\n");
    vrm_redraw();
    return;
  }
  char text[VRM_PRINT_SIZE];
  va_list values;
  va_start(values, format);
  format_passed(text, sizeof text, format, values);
  va_end(values);
  CON_Append(text);
}

void vrm_printxy(int x, int y, const char *format, ...) {
  if (!format) {
    CON_Bug("Attemped to print NULL message\n");
    vrm_redraw();
    return;
  }
  char text[VRM_PRINTXY_SIZE];
  va_list values;
  va_start(values, format);
  int32_t words[VRM_FORMAT_WORDS];
  // x and y are words of the call too.
  int count = std::clamp(scdispArgument_Bytes / 4 - 3, 0, VRM_FORMAT_WORDS);
  for (int i = 0; i < count; i++) words[i] = va_arg(values, int32_t);
  va_end(values);
  vrm_format(text, sizeof text, format, words, count);
  CON_PrintXY(x, y, text);
}

void vrm_bug(const char *format, ...) {
  if (!format) {
    CON_Bug("Attemped to Bug-print NULL message\n");
    vrm_redraw();
    return;
  }
  char text[VRM_PRINT_SIZE];
  va_list values;
  va_start(values, format);
  format_passed(text, sizeof text, format, values);
  va_end(values);
  CON_Bug("%s", text);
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
