// Dialogs run in-process: a 320x200 window in a virtual display gives the
// library its screen size (centre_dialog uses it), the dialogs draw on a
// memory bitmap of the depth under test, keys come from a queue and the mouse
// from a script of positions and buttons.
#pragma once
#include <allegro.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/bevel.h"
#include "kernel/screen.h"
#include "platform/gfxplat.h"
#include "tests/support/xvfb.h"

namespace dialog_host {

struct MouseStep {
  int x, y, b;
  int calls;  // how many reads of the buttons the step lasts
};

inline std::deque<int> keys;            // (scancode << 8) | character
// Keys typed once the dialog has read the mouse a few times: dialogs empty
// the key buffer before they start, wait for the mouse buttons to be let go,
// and draw themselves only after their first look at the keys.
inline std::deque<int> pending_keys;
inline int pending_reads = 0;
constexpr int READS_BEFORE_KEYS = 10;
inline std::vector<MouseStep> mouse;    // the last step holds for ever
inline size_t mouse_step = 0;
inline int mouse_calls = 0;
inline BITMAP *snapshot = nullptr;      // the dialog screen as the last key was asked for
inline std::function<void()> on_key_poll;  // run whenever the dialog looks for a key

// A dialog expected to come up, with what the user does in it: when the
// library's running dialog becomes this one, its mouse script and keys start.
struct Scene {
  DIALOG *dialog;  // null: whichever dialog comes next
  std::vector<MouseStep> mouse;
  std::deque<int> keys;
  std::function<void()> on_show;  // run as the dialog starts, before it draws
};
inline std::deque<Scene> scenes;
inline DIALOG *scene_dialog = nullptr;

// The scenes to play from now on; the next dialog to run starts the first.
inline void play(std::deque<Scene> next) {
  scenes = std::move(next);
  scene_dialog = nullptr;
}

inline const MouseStep &current_step(void);
inline void follow_scenes(void) {
  if (active_dialog == scene_dialog || !active_dialog) return;
  scene_dialog = active_dialog;
  if (scenes.empty() || (scenes.front().dialog && scenes.front().dialog != active_dialog)) return;
  Scene scene = scenes.front();
  scenes.pop_front();
  mouse = scene.mouse;
  mouse_step = 0;
  mouse_calls = 0;
  pending_keys = scene.keys;
  if (scene.on_show) scene.on_show();
}

inline const MouseStep &current_step(void) {
  static const MouseStep still{0, 0, 0, 1};
  return mouse.empty() ? still : mouse[std::min(mouse_step, mouse.size() - 1)];
}
inline int fake_mouse_x(void) { return current_step().x; }
inline int fake_mouse_y(void) { return current_step().y; }
inline int fake_mouse_z(void) { return 0; }
// The library's double-click check reads the buttons from its timer thread;
// only the dialog's own reads, on the test's thread, play the script, so
// that a loaded machine's timing never eats a step. The timer sees the
// buttons as the dialog last read them.
inline std::thread::id script_thread = std::this_thread::get_id();
inline std::atomic<int> buttons_last_read{0};
inline int fake_mouse_b(void) {
  if (std::this_thread::get_id() != script_thread) return buttons_last_read.load();
  follow_scenes();
  while (!pending_keys.empty() && ++pending_reads >= READS_BEFORE_KEYS) {
    pending_reads = 0;
    keys.push_back(pending_keys.front());
    pending_keys.pop_front();
  }
  int b = current_step().b;
  if (mouse_step < mouse.size() && ++mouse_calls >= mouse[mouse_step].calls) {
    mouse_step++;
    mouse_calls = 0;
  }
  buttons_last_read.store(b);
  return b;
}

inline int fake_keypressed(void) {
  BITMAP *shown = gui_get_screen();
  if (snapshot && shown) blit(shown, snapshot, 0, 0, 0, 0, snapshot->w, snapshot->h);
  if (on_key_poll) on_key_poll();
  return !keys.empty();
}
inline int fake_readkey(void) {
  if (keys.empty()) return 0;
  int key = keys.front();
  keys.pop_front();
  return key;
}

inline int press_key(int scancode, int character) { return (scancode << 8) | character; }

// The bytes of one row of a memory bitmap.
inline size_t row_bytes(const BITMAP *b) { return b->w * ((bitmap_color_depth(const_cast<BITMAP *>(b)) + 7) / 8); }

// The library once per test process, in a window of its own.
inline std::string start_library(void) {
  static std::string error = [] {
    std::string why = VirtualDisplay::ensure();
    if (!why.empty()) return why;
    if (plat_allegro_init() != 0) return std::string("allegro_init: ") + allegro_error;
    install_keyboard_hooks(fake_keypressed, fake_readkey);
    set_color_depth(32);
    if (set_gfx_mode(GFX_XWINDOWS, 320, 200, 0, 0) != 0) return std::string("set_gfx_mode: ") + allegro_error;
    gui_mouse_x = fake_mouse_x;
    gui_mouse_y = fake_mouse_y;
    gui_mouse_z = fake_mouse_z;
    gui_mouse_b = fake_mouse_b;
    return std::string();
  }();
  return error;
}

// A memory screen of the given depth for the dialogs, cleared to a colour
// that no scheme colour has.
class DialogScreen : public testing::Test {
 protected:
  BITMAP *bmp = nullptr;
  int depth = 32;
  int sentinel = 0;

  void use_depth(int bits) {
    release();
    depth = bits;
    set_color_depth(bits);
    generate_332_palette(game_palette);
    set_palette(game_palette);
    bmp = create_bitmap(SCREEN_W, SCREEN_H);
    ASSERT_NE(bmp, nullptr);
    snapshot = create_bitmap(SCREEN_W, SCREEN_H);
    sentinel = makecol(0, 255, 0);
    clear_to_color(bmp, sentinel);
    gui_set_screen(bmp);
  }

  void SetUp() override {
    std::string why = start_library();
    ASSERT_EQ(why, "");
    keys.clear();
    pending_keys.clear();
    pending_reads = 0;
    mouse.clear();
    mouse_step = 0;
    mouse_calls = 0;
    buttons_last_read.store(0);
    on_key_poll = nullptr;
    scenes.clear();
    scene_dialog = nullptr;
    use_depth(32);
  }
  void TearDown() override {
    release();
    set_color_depth(32);
  }

  void release(void) {
    gui_set_screen(nullptr);
    if (bmp) destroy_bitmap(bmp);
    if (snapshot) destroy_bitmap(snapshot);
    bmp = snapshot = nullptr;
  }

  static int scheme(int index) { return scheme_colour(bevel_scheme[index]); }
};

}  // namespace dialog_host
