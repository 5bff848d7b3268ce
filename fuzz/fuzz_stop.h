// The stops of the code under test (exit, Panic, SafePanic), wrapped at link
// time (-Wl,--wrap=exit,--wrap=Panic,--wrap=SafePanic): inside a fuzz input
// they jump back to fuzz_stop_return instead of ending the fuzzer. Include
// in one file of the target only.
#pragma once
#include <csetjmp>

inline jmp_buf fuzz_stop_return;
inline bool fuzz_inside = false;

extern "C" {
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status) {
  if (fuzz_inside) longjmp(fuzz_stop_return, 1);
  __real_exit(status);
}
[[noreturn]] void __wrap_Panic(const char *, const char *) {
  if (fuzz_inside) longjmp(fuzz_stop_return, 1);
  __real_exit(1);
}
[[noreturn]] void __wrap_SafePanic(const char *, const char *) {
  if (fuzz_inside) longjmp(fuzz_stop_return, 1);
  __real_exit(1);
}
}
