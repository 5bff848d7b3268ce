// The native-call bridge: a native is called with the argument words copied
// from the VCPU stack, as a plain cdecl function of that many ints, and the
// two dispatchers that store its int or double result.
#include <cstring>
#include <array>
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

template <typename R>
R bridge(void *native, const void *arguments, int argument_bytes, R refused) {
  static constexpr auto table = make_table<R>(std::make_index_sequence<scNATIVE_MAX_WORDS + 1>{});
  if (!native || argument_bytes < 0) return refused;
  int words = argument_bytes / 4;
  if (words > scNATIVE_MAX_WORDS) return refused;
  int a[scNATIVE_MAX_WORDS] = {};
  if (words) memcpy(a, arguments, static_cast<size_t>(words) * 4);
  return table[static_cast<size_t>(words)](native, a);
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
