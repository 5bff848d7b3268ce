// The formatter of script format strings: any format with words that hold
// no texts (0, so %s shows "(null)") must give an ended text within the
// buffer. The first byte picks how many words the call passed.
#include <cstdint>
#include <cstring>
#include <string>

#include "game/vrm_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int count = data[0] % (VRM_FORMAT_WORDS + 1);
  std::string format(reinterpret_cast<const char *>(data + 1), size - 1);
  int32_t words[VRM_FORMAT_WORDS] = {};
  for (int bound : {VRM_PRINT_SIZE, VRM_PRINTXY_SIZE, 1}) {
    std::string out(static_cast<size_t>(bound) + 16, '\x7f');
    vrm_format(out.data(), bound, format.c_str(), words, count);
    size_t length = strlen(out.c_str());
    if (length >= static_cast<size_t>(bound)) __builtin_trap();
    for (size_t i = static_cast<size_t>(bound); i < out.size(); i++)
      if (out[i] != '\x7f') __builtin_trap();
  }
  return 0;
}
