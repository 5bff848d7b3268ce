// Feeds script images to the Scry validator and runs the ones it accepts:
// every exported function called once, then launched for one scheduler
// round, all under an instruction budget and with absolute addresses kept
// inside the instance. Only natives that take plain ints stay registered.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scry/scry.h"
#include "scry/src/scinternal.h"

namespace {

unsigned char fuzz_variable[64 << 20];  // large enough for any copy an image may ask for
int fuzz_native(int a, int b, int c) { return static_cast<int>(static_cast<unsigned>(a) + b + c); }
double fuzz_double(int a) { return a * 0.5; }
int fuzz_pause(int) {
  scPause_Instance(scGet_This(), 1);
  return 0;
}

// The registry does not tell functions from variables, so a hostile image
// may CALLEX the variable's address: in the game that is the script's own
// fault (natives have the run of the process by design), here it would only
// crash the target. Every dispatcher is wrapped to refuse that one address.
scDispatcher original_dispatchers[scdispCOUNT];
template <int N>
void guarded_dispatcher(void *result, void *native, void *arguments, int argument_bytes, uint32_t descriptor) {
  auto *p = static_cast<unsigned char *>(native);
  if (p >= fuzz_variable && p < fuzz_variable + sizeof fuzz_variable) {
    memset(result, 0, 8);
    return;
  }
  original_dispatchers[N](result, native, arguments, argument_bytes, descriptor);
}
template <int... N>
void guard_dispatchers(std::integer_sequence<int, N...>) {
  ((original_dispatchers[N] = scdisp_table[N],
    scdisp_table[N] = original_dispatchers[N] ? guarded_dispatcher<N> : nullptr), ...);
}

void set_up() {
  scInit_Library();
  guard_dispatchers(std::make_integer_sequence<int, scdispCOUNT>{});
  // The library's string and vector natives follow the pointers they are given.
  std::vector<std::string> names;
  for (scSymbol *s = scdictFirst(scExternals); s; s = s->next)
    if (!strncmp(s->name, "string.", 7) || !strncmp(s->name, "vector.", 7)) names.push_back(s->name);
  for (const auto &n : names) {
    scSymbol *s = scdictRemove(scExternals, n.c_str());
    scmemFree(s->name);
    scmemFree(s);
  }
  scRegister_External("fz", reinterpret_cast<void *>(fuzz_native));
  scRegister_External("fzd", reinterpret_cast<void *>(fuzz_double));
  scRegister_External("fzpause", reinterpret_cast<void *>(fuzz_pause));
  scRegister_External("fzvar", fuzz_variable);
}

int launched_count() {
  int n = 0;
  for (scInstance *i = *scGet_Launched_List(); i && n < 1000; i = i->next_launched) n++;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (set_up(), true);
  (void)ready;
  scvcpuInstruction_Budget = 2000;
  scvcpuCheck_Addresses = 1;
  std::vector<unsigned char> image(data, data + size);  // creation writes the import slots
  if (!scValidate_Image(image.data(), static_cast<uint32_t>(size))) return 0;
  scImageInfo g;
  scimgGeometry(image.data(), &g);
  // Each fork copies the stack and a call may fork about once every two
  // instructions, so a small stack keeps one input's peak (and the
  // allocator's high-water mark over a long run) small.
  if (static_cast<uint64_t>(g.data_size) + g.stack_size > (64u << 10) || g.stack_size > (8u << 10)) return 0;
  // The export table as the validator saw it, before anything runs.
  std::vector<int> functions;
  for (uint32_t pos = scrd32(image.data() + schdrEXPORTS); image[pos] && functions.size() < 4;) {
    uint32_t words = pos + scPaddedNameBytes(static_cast<uint32_t>(strlen(reinterpret_cast<char *>(&image[pos]))));
    if (static_cast<int32_t>(scrd32(&image[words + 4])) >= 0) functions.push_back(static_cast<int>(words));
    pos = words + 8;
  }
  scInstance *instance = scCreate_Instance(image.data(), "");
  if (!instance) return 0;
  std::vector<int> args(g.stack_size / 4 + 4, 0);  // as many as any function may declare
  args[0] = 1;
  args[1] = 2;
  for (int f : functions) {
    scVCall_Instance(instance, f, -1, args.data());
    scKill_Forked_Instances(instance);  // forks of one call do not pile up for the next
  }
  if (!functions.empty() && scVLaunch_Instance(instance, 1, functions[0], -1, args.data())) {
    for (int round = 0; round < 3 && launched_count() < 32; round++)
      if (scRun_Launched() <= 0) break;
  }
  scKill_Forked_Instances(instance);
  scKill_Instance(instance);
  scFree_Instance(instance);
  return 0;
}
