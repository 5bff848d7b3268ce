// The on-screen console and the bug log.
#include "kernel/console.h"

#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/screen.h"
#include "kernel/vrmstate.h"
#include "platform/gfxplat.h"

// The state shared by every CON_ function. Text enters the bottom line, lines[last], with cursor
// as its length; CON_Scroll moves the lines up, and CON_Draw paints them on swapscreen and copies
// that area to the display. CON_Wrap splits long text before CON_Append, which cuts it. CON_Create
// must run first, as most of the output functions do nothing while on is 0.
CONSOLE console;
// A flag and not a count: CON_Bug sets it to 1 however many bugs are reported.
int bugs_reported = 0;
void (*S_PollMusic_hook)(void) = nullptr;

namespace {

// Formatted text is cut at 4095 characters.
constexpr int FORMAT_SIZE = 4096;
constexpr int INPUT_MAX = 127;

// Two latches, because Panic_Shutdown calls CON_Shutdown: a panic after an ordinary shutdown must
// still log the VRM names without shutting down twice.
int shutdown_done = 0;
int panic_shutdown_done = 0;

CONSOLE_LINE &bottom_line() { return console.lines[console.last]; }

// Adds up to count characters to the bottom line without scrolling; text
// past the line's end is cut. Line ends become spaces.
void append_to_bottom(const char *text, size_t count) {
  CONSOLE_LINE &line = bottom_line();
  size_t used = strlen(line.text);
  size_t room = CON_MAX_WIDTH - used;
  // The limit is the line's storage and not the console's width; keeping within the width is the
  // work of CON_Wrap. With three characters of room left, a ten-character text loses its last
  // seven.
  size_t n = std::min({count, room, strlen(text)});
  memcpy(line.text + used, text, n);
  line.text[used + n] = '\0';
  for (char *p = line.text; *p; p++)
    if (*p == '\n' || *p == '\r') *p = ' ';
  console.cursor = static_cast<int>(strlen(line.text));
  // Colour belongs to the whole line, so appending in a new colour also recolours the text already
  // there.
  line.colour = console.colour;
}

void format_into(char (&buffer)[FORMAT_SIZE], const char *format, va_list args) {
  // A negative result is a formatting failure; the buffer then becomes an empty string so that
  // callers can still use it.
  if (vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
}

}  // namespace

void CON_Create(int x, int y, int width, int line_count) {
  if (console.on) return;
  // The bottom line takes the text and the lines above it the scrolled
  // output; one line alone would scroll away everything it is given.
  if (line_count < 2) {
    ilog_quiet("CON_Create: refused a console of %d lines\n", line_count);
    return;
  }
  console.on = 1;
  ilog_quiet("Create console %d,%d at %d,%d\n", width * 8, line_count * 8, x, y);
  line_count = std::min(line_count, CON_MAX_LINES);
  // Wider than a line's text would lose characters in the wrap.
  width = std::clamp(width, 1, CON_MAX_WIDTH);
  console.x = x;
  console.y = y;
  console.width = width;
  // last is an index: ten lines give 9. It must be set before CON_Clear, which loops up to it.
  console.last = line_count - 1;
  console.pixel_width = width * 8;
  console.pixel_height = line_count * 8;
  console.backdrop = nullptr;
  // The picture under the console is saved because the text is drawn without a background;
  // CON_Draw puts it back to erase the old text. If the bitmap cannot be created, the console
  // works without that step.
  if (swapscreen) {
    console.backdrop =
        create_bitmap_ex(bitmap_color_depth(swapscreen), console.pixel_width, console.pixel_height);
    if (console.backdrop)
      blit(swapscreen, console.backdrop, x, y, 0, 0, console.pixel_width, console.pixel_height);
  }
  CON_Clear();
  console.colour = makecol(255, 255, 255);
  // From here on, text logged through ilog_hook also appears on the screen, until CON_Destroy
  // restores ilog_text.
  ilog_hook = CON_Output;
  console.cursor = 0;
}

void CON_Destroy(void) {
  if (!console.on) return;
  console.on = 0;
  ilog_hook = ilog_text;
  if (console.backdrop) destroy_bitmap(console.backdrop);
  console.backdrop = nullptr;
}

void CON_Shutdown(void) {
  if (shutdown_done) return;
  shutdown_done = 1;
  CON_Destroy();
  // The pointer is taken off before its bitmap is destroyed below, as it may be shown on
  // display_bitmap.
  show_mouse(nullptr);
  console.pointer_shown = 0;
  // Leaving the mode frees every video bitmap; drop ours first so that no
  // pointer to it is left behind.
  if (display_bitmap && display_bitmap != screen) destroy_bitmap(display_bitmap);
  display_bitmap = nullptr;
  plat_text_mode();
}

void Panic_Shutdown(void) {
  if (panic_shutdown_done) return;
  panic_shutdown_done = 1;
  CON_Shutdown();
  if (current_vrm) ilog_quiet("Crashed in VRM %s\n", current_vrm);
  if (calling_vrm)
    ilog_quiet("%s was called by %s\n", current_vrm ? current_vrm : "(none)", calling_vrm);
}

void CON_Output(const char *format, ...) {
  char text[FORMAT_SIZE];
  va_list args;
  va_start(args, format);
  format_into(text, format, args);
  va_end(args);
  // This must not go through ilog_hook, which points back to this function. The "%s" keeps percent
  // signs in the finished text from being read as a format again.
  ilog_quiet("%s", text);
  CON_Append(text);
  // CON_Append draws only after a line end, so this call is what shows an unfinished line.
  CON_Draw();
}

void CON_Append(const char *text) {
  if (!console.on || !text) return;
  // An empty text means a blank line, so callers with nothing to print must not call this.
  if (!*text) {
    CON_Scroll();
    CON_Draw();
    return;
  }
  append_to_bottom(text, strlen(text));
  // The test looks at the original text because the stored copy has its line ends turned into
  // spaces. One scroll follows however many there are: "a\nb" shows as "a b" on one line.
  if (strchr(text, '\n')) {
    CON_Scroll();
    CON_Draw();
  }
}

// Breaks at the last space that fits. With width 10 and an empty line, "hello brave new" has its
// last space within ten characters at index 5, so "hello" is printed, the space is dropped, and
// "brave new" with nine characters fits on the next line.
void CON_Wrap(const char *text) {
  // A width below one character would never make progress.
  if (!console.on || !text || console.width < 1) return;
  const int width = console.width;
  // Can be zero or negative, since CON_Append may fill the line beyond the width. The search for a
  // space then finds nothing and the text moves to a fresh line.
  int room = width - console.cursor;
  if (static_cast<long>(strlen(text)) + console.cursor <= width) {
    CON_Append(text);
    return;
  }
  char buffer[FORMAT_SIZE];
  snprintf(buffer, sizeof buffer, "%s", text);
  const char *rest = buffer;
  for (;;) {
    int length = static_cast<int>(strlen(rest));
    const char *space = nullptr;
    for (int i = std::min(room, length) - 1; i >= 0; i--)
      if (rest[i] == ' ') {
        space = rest + i;
        break;
      }
    if (space) {
      append_to_bottom(rest, static_cast<size_t>(space - rest));
      CON_Scroll();
      CON_Draw();
      rest = space + 1;
    } else if (bottom_line().text[0]) {
      // The first word does not fit behind the text already there.
      CON_Scroll();
      // The recursion goes one level deep at most: the scroll has emptied the bottom line, and
      // later passes of the inner call start on an empty line too.
      CON_Wrap(rest);
      return;
    } else {
      // One word longer than the line: cut it, losing nothing.
      append_to_bottom(rest, static_cast<size_t>(room));
      CON_Scroll();
      CON_Draw();
      rest += std::min(room, length);
    }
    room = width;
    if (static_cast<int>(strlen(rest)) <= width) {
      // An empty rest would only add a blank line.
      if (*rest) CON_Append(rest);
      return;
    }
  }
}

void CON_Printf(const char *format, ...) {
  if (!console.on) return;
  char text[FORMAT_SIZE];
  va_list args;
  va_start(args, format);
  format_into(text, format, args);
  va_end(args);
  // In the finished text, "~" stands for a double quote and "|" for a line break. The replacement
  // follows the formatting, so it applies to inserted arguments too.
  for (char *p = text; *p; p++)
    if (*p == '~') *p = '"';
  char *piece = text;
  for (char *bar; (bar = strchr(piece, '|')) != nullptr; piece = bar + 1) {
    *bar = '\0';
    CON_Wrap(piece);
    CON_Scroll();
  }
  // A non-empty last piece is not scrolled, so the next print continues behind it.
  CON_Wrap(piece);
}

void CON_Bug(const char *format, ...) {
  char text[FORMAT_SIZE];
  va_list args;
  va_start(args, format);
  format_into(text, format, args);
  va_end(args);
  ilog_quiet("BUG: %s", text);
  // There is a single slot for the saved colour; a second save before the restore would lose the
  // first.
  CON_SaveColour();
  CON_SetColour(200, 0, 0);
  CON_Append("BUG: ");
  CON_Append(text);
  CON_RestoreColour();
  CON_Draw();
  bugs_reported = 1;
}

// Edits a copy of the caller's text and returns 1 for ENTER or 0 for ESC. maximum excludes the
// terminator, so the buffer needs maximum + 1 bytes.
int CON_Input(char *buffer, int maximum) {
  maximum = std::clamp(maximum, 0, INPUT_MAX);
  char line[INPUT_MAX + 1];
  snprintf(line, static_cast<size_t>(maximum) + 1, "%s", buffer ? buffer : "");
  int length = static_cast<int>(strlen(line));
  int accepted;
  for (;;) {
    CON_ResetLine();
    // An empty line is skipped because appending it would scroll the console on every pass.
    if (length) CON_Append(line);
    CON_Append("_");
    CON_Draw();
    Show_Swapscreen();
    // The loop holds up the caller until a key ends it, so the music has to be served from here.
    poll_music();
    if (!keypressed()) {
      plat_rest_ms(1);
      continue;
    }
    int key = readkey();
    // The device start-up marks keys pressed with a modifier in bit 7 of the
    // scancode; ENTER with SHIFT held still ends the line.
    int scancode = (key >> 8) & 0x7F, character = key & 0xFF;
    if (scancode == KEY_ESC || scancode == KEY_ENTER) {
      accepted = scancode == KEY_ENTER;
      break;
    }
    if (scancode == KEY_DEL || scancode == KEY_BACKSPACE) {
      if (length) line[--length] = '\0';
    } else if (isprint(character) && length < maximum) {
      line[length++] = static_cast<char>(character);
      line[length] = '\0';
    }
  }
  // Removes the "_" cursor before the final text is printed. The edited text is echoed after ESC
  // too, but then the caller's buffer stays as it was.
  CON_ResetLine();
  CON_Append(line);
  CON_Append("\n");
  if (accepted && buffer) memcpy(buffer, line, static_cast<size_t>(length) + 1);
  return accepted;
}

void CON_Draw(void) {
  if (!console.on || !swapscreen) return;
  if (console.backdrop)
    blit(console.backdrop, swapscreen, 0, 0, console.x, console.y, console.pixel_width,
         console.pixel_height);
  for (int i = 0; i <= console.last; i++) {
    const CONSOLE_LINE &line = console.lines[i];
    textout_ex(swapscreen, line.font ? line.font : font, line.text, console.x, console.y + 8 * i,
               line.colour, -1);
  }
  Show_SwapscreenArea(console.x, console.y, console.pixel_width, console.pixel_height);
}

void CON_Clear(void) {
  for (int i = 0; i <= console.last; i++) {
    console.lines[i].text[0] = '\0';
    console.lines[i].font = font;
  }
  CON_Scroll();
}

// The top line is lost. The ranges overlap, hence memmove, and the bottom line is still a copy of
// the one above it until it is reset. Nothing is drawn here; callers do that.
void CON_Scroll(void) {
  if (console.last > 0)
    memmove(&console.lines[0], &console.lines[1], sizeof(CONSOLE_LINE) * console.last);
  CON_ResetLine();
}

void CON_ResetLine(void) {
  CONSOLE_LINE &line = bottom_line();
  line.text[0] = '\0';
  line.colour = console.colour;
  line.font = font;
  console.cursor = 0;
}

void CON_SetColour(int red, int green, int blue) { console.colour = makecol(red, green, blue); }
void CON_SaveColour(void) { console.saved_colour = console.colour; }
void CON_RestoreColour(void) { console.colour = console.saved_colour; }

// Takes pixel positions and works without a console. The text goes to swapscreen only and becomes
// visible with the next copy to the display.
void CON_PrintXY(int x, int y, const char *text) {
  if (!swapscreen || !text) return;
  std::string shown(text);
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  std::replace(shown.begin(), shown.end(), '\r', ' ');
  // Text wholly off the screen is not drawn: the library's glyph drawing
  // does not survive positions near the ends of the int range.
  long long right = static_cast<long long>(x) + text_length(font, shown.c_str());
  long long bottom = static_cast<long long>(y) + text_height(font);
  if (x >= swapscreen->w || y >= swapscreen->h || right <= 0 || bottom <= 0) return;
  textout_ex(swapscreen, font, shown.c_str(), x, y, console.colour, -1);
}

void Show_SwapscreenArea(int x, int y, int width, int height) {
  if (!swapscreen || !display_bitmap) return;
  // Moving the pointer to swapscreen takes it off the display during the copy and includes it in
  // the copied picture. Moving it back afterwards removes it from swapscreen.
  if (console.pointer_shown) show_mouse(swapscreen);
  acquire_bitmap(display_bitmap);
  blit(swapscreen, display_bitmap, x, y, x, y, width, height);
  release_bitmap(display_bitmap);
  if (console.pointer_shown) show_mouse(display_bitmap);
}

void Show_Swapscreen(void) { Show_SwapscreenArea(0, 0, 640, 480); }

void Set_MousePointer(int on) {
  // Acts only on a change of state. The pointer starts on swapscreen, and the next
  // Show_SwapscreenArea moves it to the display, relying on pointer_shown.
  if (on && !console.pointer_shown)
    show_mouse(swapscreen);
  else if (!on && console.pointer_shown)
    show_mouse(nullptr);
  console.pointer_shown = on ? 1 : 0;
}
