// What the editor's tests share: the graphics library without a display,
// a swap screen in memory, small projects written into a fresh directory
// and loaded as the editor loads them, and a scripted input source.
#pragma once
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "editor/gui/input.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/hooks.h"
#include "kernel/options.h"
#include "kernel/rescomp.h"
#include "kernel/screen.h"
#include "pe/pe_compiler.h"
#include "tests/support/tempdir.h"

inline std::string &editor_log() {
  static std::string log;
  return log;
}

inline void editor_capture(const char *format, ...) {
  char buf[8192];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  editor_log() += buf;
}

// The library without devices, 8 bits per pixel, a swap screen in memory.
inline void start_editor_allegro() {
  static bool started = false;
  if (started) return;
  set_uformat(U_ASCII);
  ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
  set_color_depth(8);
  colour_depth = 8;
  mask_colour = 0;
  generate_332_palette(game_palette);
  set_palette(game_palette);
  swapscreen = create_bitmap(640, 480);
  started = true;
  // A load that stops shows what it printed (the log is made first, so that
  // it outlives the handler).
  editor_log();
  atexit([] { fputs(editor_log().c_str(), stderr); });
}

// A one-colour PCX picture.
inline void write_picture(const std::string &path, int width, int height) {
  BITMAP *b = create_bitmap_ex(8, width, height);
  clear_to_color(b, 3);
  save_pcx(path.c_str(), b, game_palette);
  destroy_bitmap(b);
}

// The PE scripts every project needs: the system functions, a behaviour, a
// trigger and event functions.
inline const char *project_scripts() {
  return "function trackstop\nend\n"
         "function update_life\nend\n"
         "function erase\nend\n"
         "function if_triggered\nend\n"
         "function walk\nend\n"
         "function use_door\nend\n"
         "function look_door\nend\n";
}

// Compiles resource.txt of the current directory the way DRAVIK does.
inline void load_as_editor(const char *name = "resource.txt") {
  free_resources();
  edit_mode = 2;
  skipunknowns = 0;
  MAX_SPRITES = MAX_SEQUENCES = MAX_CHARACTERS = MAX_TILES = MAX_VRMS = MAX_WAVS = MAX_MODS = 64;
  MAX_PE_FILES = 8;
  ilog_hook = editor_capture;
  hook_bug = [](const char *text) { editor_log() += text; };
  pe_install_compiler();
  compile_resources(name);
  own_resource_strings();
  VRM_Fixups();
}

// ---- a scripted input source: mouse states, keys and the time ----

struct ScriptEvent {
  long at;  // milliseconds of scripted time
  int kind;  // 0 mouse, 1 key
  int x, y, buttons, key;
};

struct ScriptedInput {
  long now = 0;
  std::deque<ScriptEvent> events;
  int x = 0, y = 0, buttons = 0;
  std::deque<int> keys;  // arrived, not yet read
  bool ran_dry = false;

  void take_due() {
    while (!events.empty() && events.front().at <= now) {
      ScriptEvent e = events.front();
      events.pop_front();
      if (e.kind == 0) {
        x = e.x;
        y = e.y;
        buttons = e.buttons;
      } else {
        keys.push_back(e.key);
      }
    }
  }
};

inline ScriptedInput &script() {
  static ScriptedInput s;
  return s;
}

// (scancode << 8) | character.
inline int key_code(int scancode, int character) { return (scancode << 8) | (character & 0xFF); }

// Events are kept in time order; those of one time in the order given.
inline void script_event(const ScriptEvent &e) {
  auto &events = script().events;
  auto at = events.end();
  while (at != events.begin() && (at - 1)->at > e.at) --at;
  events.insert(at, e);
}
inline void script_mouse(long at, int x, int y, int buttons) { script_event({at, 0, x, y, buttons, 0}); }
inline void script_key(long at, int code) { script_event({at, 1, 0, 0, 0, code}); }

inline void install_script(void) {
  script() = ScriptedInput{};
  gui_input.mouse = [](int *x, int *y, int *b) {
    script().take_due();
    *x = script().x;
    *y = script().y;
    *b = script().buttons;
  };
  gui_input.read_key = [] {
    ScriptedInput &s = script();
    s.take_due();
    if (s.keys.empty()) {
      // A dialog waiting for a key that the script never sends: give it an
      // ESC after a scripted minute, so that the test ends and fails.
      if (s.events.empty() && s.now > 60000) {
        s.ran_dry = true;
        return key_code(KEY_ESC, 27);
      }
      return 0;
    }
    int k = s.keys.front();
    s.keys.pop_front();
    return k;
  };
  gui_input.rest = [](int ms) { script().now += ms; };
}
