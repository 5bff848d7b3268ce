// The on-screen console and the bug log, the copies of the swap screen to
// the display, the mouse-pointer switch and the shut-down to text mode.
#pragma once
#include "orvalib/ilog.h"

struct BITMAP;
struct FONT;

#define CON_MAX_LINES 128
#define CON_LINE_SIZE 256  // text bytes of one line, NUL included
#define CON_MAX_WIDTH (CON_LINE_SIZE - 1)

struct CONSOLE_LINE {
  int colour;
  FONT *font;
  char text[CON_LINE_SIZE];
};

struct CONSOLE {
  int on;
  int x, y;     // top-left corner in pixels on the swap screen
  int width;    // in characters
  int last;     // index of the bottom line, where text is added
  BITMAP *backdrop;  // the swap-screen area under the console
  int colour;
  int pixel_width, pixel_height;
  int cursor;   // characters already on the bottom line
  CONSOLE_LINE lines[CON_MAX_LINES];
  int saved_colour;
  int pointer_shown;
};

extern CONSOLE console;
// Set by the first CON_Bug; read at exit.
extern int bugs_reported;

// Every loop that waits for keys calls this so that streamed music never runs
// dry. Null while there is no music to feed.
extern void (*S_PollMusic_hook)(void);
inline void poll_music(void) {
  if (S_PollMusic_hook) S_PollMusic_hook();
}

void CON_Create(int x, int y, int width, int line_count);
void CON_Destroy(void);
void CON_Shutdown(void);
void Panic_Shutdown(void);

void CON_Output(const char *format, ...) ORVA_PRINTF(1, 2);
void CON_Printf(const char *format, ...) ORVA_PRINTF(1, 2);
void CON_Bug(const char *format, ...) ORVA_PRINTF(1, 2);
void CON_Append(const char *text);
void CON_Wrap(const char *text);
int CON_Input(char *buffer, int maximum);

void CON_Draw(void);
void CON_Clear(void);
void CON_Scroll(void);
void CON_ResetLine(void);
void CON_SetColour(int red, int green, int blue);
void CON_SaveColour(void);
void CON_RestoreColour(void);
void CON_PrintXY(int x, int y, const char *text);

void Show_Swapscreen(void);
void Show_SwapscreenArea(int x, int y, int width, int height);
void Set_MousePointer(int on);
