// libFuzzer target for the AUD reader: the input's first byte picks looping,
// whether the song lies inside a host file as a member, and whether the
// stream asks for data at every poll; the rest is the AUD file. The sound
// device is the tests' recording one, which checks the guard words after
// the stream buffer; a broken guard is a finding.
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/aud.h"
#include "orvalib/ilog.h"
#include "tests/support/fake_sound.h"

// The log module is not linked.
void ilog_quiet(const char *, ...) {}

static std::string path;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  set_uformat(U_ASCII);
  install_allegro(SYSTEM_NONE, &errno, atexit);
  path = "/tmp/aud_fuzz." + std::to_string(getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int mode = data[0];
  std::string song(reinterpret_cast<const char *>(data + 1), size - 1);
  bool member = mode & 2;
  std::string file = member ? std::string(7, '\x63') + song + std::string(13, '\x41') : song;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);

  FakeSound::install();
  FakeSound::keep = false;
  if (aud_play_at(path.c_str(), mode & 1, member ? 7 : 0, member ? static_cast<int32_t>(song.size()) : -1)) {
    for (int i = 0; i < 12; i++) {
      FakeSound::ready = !(mode & 4) || i % 3 != 1;
      if (aud_poll() == -1) break;
    }
  }
  aud_stop();
  if (FakeSound::guard_broken) abort();
  return 0;
}
