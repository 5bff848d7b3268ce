#include "platform/leave.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

static void say(const char *text, size_t size) {
  ssize_t written = write(STDERR_FILENO, text, size);
  (void)written;
}

// Xlib calls this once the connection is lost and exits if it returns. It
// must not go through exit(): the graphics library's exit handler talks to
// the server that is gone and waits for it. The log is closed after every
// line, so nothing of it is lost.
static int leave_without_display(Display *) {
  fflush(stdout);
  static const char text[] = "\nThe X display went away: leaving.\n";
  say(text, sizeof text - 1);
  _exit(1);
}

// The library's own handler takes the library down first, inside the signal
// handler, where it can hang or abort. The signal's default action ends the
// program the way its sender expects.
static void leave_on_signal(int number) {
  static const char text[] = "\nStopped by a signal: leaving.\n";
  say(text, sizeof text - 1);
  raise(number);  // the handler was reset on entry; delivered on return
}

void plat_leave_promptly(void) {
  XSetIOErrorHandler(leave_without_display);
  struct sigaction action{};
  action.sa_handler = leave_on_signal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}
