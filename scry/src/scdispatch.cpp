// The native-call bridge: a native is called with the argument words copied
// from the VCPU stack, as a plain cdecl function of that many ints, and the
// two dispatchers that store its int or double result.
#include <cstdint>
#include <cstring>
#include <array>
#include <type_traits>
#include <utility>

#include "scry/src/scinternal.h"

int scdispArgument_Bytes;

namespace {

template <typename R, size_t... I>
R call_with(void *native, const int *a, std::index_sequence<I...>) {
  using Fn = R (*)(decltype(static_cast<void>(I), 0)...);
  return reinterpret_cast<Fn>(native)(a[I]...);
}

template <typename R, size_t... N>
constexpr auto make_table(std::index_sequence<N...>) {
  using Entry = R (*)(void *, const int *);
  return std::array<Entry, sizeof...(N)>{
      [](void *native, const int *a) { return call_with<R>(native, a, std::make_index_sequence<N>{}); }...};
}

// A native that returns a double or float leaves it on the x87 stack. Called
// for an int (a script's descriptor is its own word), nothing pops it, and
// after eight such calls every floating-point load in the process reads
// garbage. The int forms drop such a value.
inline void drop_stray_x87_result(void) {
#if defined(__i386__)
  uint16_t status;
  __asm__ volatile("fxam\n\tfnstsw %0" : "=a"(status));
  if ((status & 0x4500) != 0x4100) __asm__ volatile("fstp %%st(0)" ::: "st");  // C3 C2 C0 = 1 0 1: empty
#endif
}

template <typename R>
R bridge(void *native, const void *arguments, int argument_bytes, R refused) {
  static constexpr auto table = make_table<R>(std::make_index_sequence<scNATIVE_MAX_WORDS + 1>{});
  if (!native || argument_bytes < 0) return refused;
  int words = argument_bytes / 4;
  if (words > scNATIVE_MAX_WORDS) return refused;
  int a[scNATIVE_MAX_WORDS] = {};
  if (words) memcpy(a, arguments, static_cast<size_t>(words) * 4);
  R result = table[static_cast<size_t>(words)](native, a);
  if constexpr (!std::is_floating_point_v<R>) drop_stray_x87_result();
  return result;
}

}  // namespace

int scdispCallInt(void *native, void *arguments, int argument_bytes) {
  return bridge<int>(native, arguments, argument_bytes, -1);
}
double scdispCallDouble(void *native, void *arguments, int argument_bytes) {
  return bridge<double>(native, arguments, argument_bytes, -1.0);
}
// A member's object address is simply its first argument word.
int scdispCallMemberInt(void *native, void *arguments, int argument_bytes) {
  return bridge<int>(native, arguments, argument_bytes, -1);
}
double scdispCallMemberDouble(void *native, void *arguments, int argument_bytes) {
  return bridge<double>(native, arguments, argument_bytes, -1.0);
}

void scdispDefault(void *result, void *native, void *arguments, int argument_bytes, uint32_t descriptor) {
  bool member = descriptor & scdescMEMBER;
  if (descriptor & scdescDOUBLE) {
    double d = member ? scdispCallMemberDouble(native, arguments, argument_bytes)
                      : scdispCallDouble(native, arguments, argument_bytes);
    memcpy(result, &d, sizeof d);
  } else {
    int v = member ? scdispCallMemberInt(native, arguments, argument_bytes)
                   : scdispCallInt(native, arguments, argument_bytes);
    memcpy(result, &v, sizeof v);
  }
}

void scdispC_Import(void *result, void *native, void *arguments, int argument_bytes, uint32_t descriptor) {
  scdispDefault(result, native, arguments, argument_bytes, descriptor & ~scdescMEMBER);
}
