// Device start-up and shut-down, key input, progress dots and screenshots.
#include "game/media.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "game/startup.h"
#include "kernel/console.h"
#include "kernel/datafile.h"
#include "kernel/gfxmode.h"
#include "kernel/hooks.h"
#include "kernel/loaders.h"
#include "kernel/options.h"
#include "kernel/screen.h"
#include "orvalib/ilog.h"
#include "platform/gfxplat.h"

unsigned char media_started = 0;
RGB_MAP rgb_table;
COLOR_MAP light_table;
std::atomic<int> anim_flag{0};
unsigned char clock_running = 0;
int key_ring[4];
int key_ring_read = 0, key_ring_write = 0;
int dots_counter = 0, dots_step = 1;

namespace {

// Shift, control, alt, menu and command: a key pressed with any of them gets
// a scancode of its own.
constexpr int MODIFIER_FLAGS =
    KB_SHIFT_FLAG | KB_CTRL_FLAG | KB_ALT_FLAG | KB_MENU_FLAG | KB_COMMAND_FLAG;
constexpr int MODIFIER_BIT = 128 << 8;
// 1193181 Hz / 35.
constexpr long ANIM_TICK_PERIOD = 34090;
constexpr int MAX_DOTS = 40;

[[noreturn]] void device_failed(void) {
  ilog_hook("FAILED\n");
  ilog_hook("%s\n", allegro_error);
  exit(1);
}

// Before the console exists the failure must reach standard output even
// when the log is not the hook's target, and after the library is gone.
[[noreturn]] void stop_without_screen(const char *message) {
  allegro_exit();
  ilog_quiet("%s", message);
  fputs(message, stdout);
  fflush(stdout);
  exit(1);
}

void set_video_mode(void) {
  ilog_hook("Ok, starting video\n");
  if (VideoMode > 0) {
    colour_depth = VideoMode;
    set_color_depth(colour_depth);
    set_color_conversion(COLORCONV_TOTAL);
    if (set_gfx_mode(GFX_AUTODETECT, 640, 480, 0, 0) == 0) return;
  }
  choose_gfx_mode();
}

void show_loading_picture(void) {
  ilog_quiet("  Loading picture\n");
  if (loadingpic[0] == '\xFF') {
    clear_bitmap(swapscreen);
    Show_Swapscreen();
    return;
  }
  char path[1024];
  const char *resolved = loadfile(loadingpic, path);
  ilog_quiet("  LoadBitmap\n");
  BITMAP *picture = resolved ? load_image(resolved) : nullptr;
  if (!picture) {
    ilog_quiet("  Oh dear\n");
    char message[128];
    snprintf(message, sizeof message, "Can't load backing picture '%s'\n", loadingpic);
    stop_without_screen(message);
  }
  ilog_quiet("  Lets go\n");
  clear_bitmap(swapscreen);
  blit(picture, swapscreen, 0, 0, 0, 0, 640, 480);
  Show_Swapscreen();
  destroy_bitmap(picture);
}

}  // namespace

void anim_tick(void) { anim_flag.store(1); }
END_OF_FUNCTION(anim_tick)

// One exchange, so that a tick between the read and the clear is not lost.
int poll_anim_tick(void) { return anim_flag.exchange(0) ? 1 : 0; }
END_OF_FUNCTION(poll_anim_tick)

// The library calls this as each key enters its buffer: the modifiers held
// at that moment give the key its scancode of its own. Looking at them when
// the game reads the key would miss a SHIFT already let go.
static int mark_modifiers(int key, int *scancode) {
  if (key_shifts & MODIFIER_FLAGS) *scancode |= MODIFIER_BIT >> 8;
  return key;
}
END_OF_FUNCTION(mark_modifiers)

void media_start(int full) {
  if (media_started) return;
  media_started = 1;
  // The resource linker's loaders print their progress through the kernel.
  hook_progress_dots = progress_dots;

  ilog_hook("Starting up:\n");
  ilog_hook("  Keyboard: ");
  if (!plat_keyboard_possible() || install_keyboard() != 0) device_failed();
  LOCK_FUNCTION(mark_modifiers);
  keyboard_ucallback = mark_modifiers;
  hook_wait_key_ascii = wait_key_ascii;
  ilog_hook("OK\n");
  if (notimer) {
    ilog_hook("TIMERS DISABLED BY USER\n");
  } else {
    ilog_hook("  Timer: ");
    if (install_timer() != 0) device_failed();
    ilog_hook("OK\n");
    ilog_hook("  Mouse: ");
    if (install_mouse() < 0) device_failed();
    ilog_hook("OK\n");
  }

  set_video_mode();

  int digi = full == 1 && !nosound ? DIGI_AUTODETECT : DIGI_NONE;
  ilog_quiet("Init Sound: ");
  if (install_sound(digi, MIDI_NONE, nullptr) != 0) Panic("Failed to start sound:", allegro_error);
  ilog_quiet("  %s\n", digi_driver && digi_driver->desc ? digi_driver->desc : "");

  ilog_quiet("  Palette\n");
  generate_332_palette(game_palette);
  set_palette(game_palette);
  ilog_quiet("  RGBtab\n");
  create_rgb_table(&rgb_table, game_palette, nullptr);
  rgb_map = &rgb_table;
  ilog_quiet("  Light tab\n");
  create_light_table(&light_table, game_palette, 0, 0, 0, nullptr);
  color_map = &light_table;
  ilog_quiet("  Transparency\n");
  mask_colour = colour_depth == 8 ? 0 : makecol(255, 0, 255);
  // Every text is drawn with a transparent background (-1).
  ilog_quiet("  Text mode\n");

  // The display is a video bitmap over the visible screen. The library's
  // screen pointer is left as it is: leaving the mode frees every video
  // bitmap and then the screen, so a display put in its place would be freed
  // twice. Some X servers give no video bitmap; the screen itself serves.
  ilog_quiet("  Video Bitmap\n");
  display_bitmap = create_video_bitmap(640, 480);
  if (!display_bitmap) display_bitmap = screen;
  if (!display_bitmap) stop_without_screen("Can't create screen\n");
  ilog_quiet("  Clearing\n");
  clear_bitmap(display_bitmap);
  ilog_quiet("  Swapscreen\n");
  swapscreen = create_bitmap(640, 480);
  if (!swapscreen) stop_without_screen("Can't create swapscreen\n");

  show_loading_picture();

  ilog_quiet("  Start console\n");
  CON_Create(loadingpic_console_x, loadingpic_console_y, 80, loadingpic_console_h);
  ilog_quiet("  Transblender\n");
  set_trans_blender(0, 0, 0, 128);

  ilog_quiet("  Locks\n");
  LOCK_FUNCTION(anim_tick);
  LOCK_FUNCTION(poll_anim_tick);
  LOCK_VARIABLE(anim_flag);
  clock_running = 0;
  if (!notimer && full == 1) {
    ilog_quiet("Start Animation Clock\n");
    if (install_int_ex(anim_tick, ANIM_TICK_PERIOD) != 0) {
      ilog_quiet("  FAILED\n");
      ilog_quiet("  %s\n", allegro_error);
      wait_key_scancode();
      exit(1);
    }
    ilog_quiet("  Ok\n");
    clock_running = 1;
  }
  ilog_quiet("Media INIT successful\n");
}

void media_stop(void) {
  if (!media_started) return;
  media_started = 0;
  keyboard_ucallback = nullptr;
  hook_wait_key_ascii = nullptr;
  if (clock_running) {
    remove_int(anim_tick);
    clock_running = 0;
  }
  CON_Shutdown();
  if (swapscreen) destroy_bitmap(swapscreen);
  swapscreen = nullptr;
  allegro_exit();
}

int read_key(void) {
  while (keypressed()) {
    if (key_ring[key_ring_write]) {
      // The ring is full: the keys beyond its four are dropped.
      clear_keybuf();
      break;
    }
    key_ring[key_ring_write] = readkey();
    key_ring_write = (key_ring_write + 1) & 3;
  }
  int key = key_ring[key_ring_read];
  if (!key) return 0;
  key_ring[key_ring_read] = 0;
  key_ring_read = (key_ring_read + 1) & 3;
  return key;
}

int read_scancode(void) { return read_key() >> 8; }

static int wait_key(void) {
  for (;;) {
    if (int key = read_key()) return key;
    poll_music();
    plat_rest_ms(1);
  }
}

int wait_key_scancode(void) { return wait_key() >> 8; }
int wait_key_ascii(void) { return wait_key() & 0xFF; }
void clear_keys(void) {
  clear_keybuf();
  memset(key_ring, 0, sizeof key_ring);
  key_ring_read = key_ring_write = 0;
}

void progress_dots(int count) {
  dots_counter++;
  if (count) {
    dots_step = count / MAX_DOTS;
    if (dots_step < 1) dots_step = 1;
    dots_counter = 0;
  }
  if (dots_counter > dots_step) {
    ilog_hook(".");
    dots_counter = 0;
  }
}

void take_screenshot(void) {
  if (!swapscreen) return;
  char name[16];
  for (int n = 0; n <= 99999; n++) {
    snprintf(name, sizeof name, "kav%05d.bmp", n);
    std::error_code ec;
    if (std::filesystem::exists(name, ec) || ec) continue;
    save_bitmap(name, swapscreen, game_palette);
    return;
  }
}
