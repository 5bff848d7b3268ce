// The program's stops (exit, Panic, SafePanic, wrapped at link time with
// -Wl,--wrap=...) jump back into a fuzz target while it runs an input and
// count as a clean refusal; outside an input they end the program. Included
// by one file of each target, which the definitions below belong to.
#pragma once
#include <csetjmp>

static jmp_buf stop_return;
static bool inside = false;

extern "C" {
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status) {
  if (inside) longjmp(stop_return, 1);
  __real_exit(status);
}
[[noreturn]] void __wrap_Panic(const char *, const char *) {
  if (inside) longjmp(stop_return, 1);
  __real_exit(1);
}
[[noreturn]] void __wrap_SafePanic(const char *, const char *) {
  if (inside) longjmp(stop_return, 1);
  __real_exit(1);
}
}
