// Decoding AUD music: a minute of stereo at 22050 Hz streamed through the
// poll into a sound device that takes every buffer at once. The counter
// "x_real_time" is the minutes of music decoded per minute of work.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "game/aud.h"
#include "tests/support/aud_writer.h"
#include "tests/support/fake_sound.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int RATE = 22050;
constexpr int SECONDS = 60;

const std::string &minute_of_stereo(void) {
  static TempDir dir;
  static std::string path;
  if (path.empty()) {
    aud_writer::Song song = aud_writer::encode(RATE, aud_writer::tone(RATE * SECONDS, 440, RATE, 12000),
                                               aud_writer::tone(RATE * SECONDS, 660, RATE, 9000), 2048);
    dir.write("minute.aud", song.bytes);
    path = dir.at("minute.aud");
  }
  return path;
}

void BM_AudDecodeStereoMinute(benchmark::State &state) {
  static bool started = false;
  if (!started) {
    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    started = true;
  }
  const std::string &path = minute_of_stereo();
  FakeSound::install();
  FakeSound::keep = false;
  for (auto _ : state) {
    if (aud_play_at(path.c_str(), 0, 0) != -1) state.SkipWithError("the song does not play");
    int buffers = 0;
    while (aud_poll() == 1) buffers++;
    benchmark::DoNotOptimize(buffers);
  }
  FakeSound::uninstall();
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(SECONDS) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudDecodeStereoMinute)->Unit(benchmark::kMillisecond);

}  // namespace
