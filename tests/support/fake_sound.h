// A sound device without a sound card: it records what would be played and
// hands the music stream a buffer with guard words after it, keeping a copy
// of every buffer it gets back. Install it with FakeSound::install().
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/sound_device.h"

struct FakeSound {
  struct Play {
    const SAMPLE *sample;
    int volume, pan, frequency;
  };
  struct Stream {
    int frames, stereo, rate, volume, pan;
    bool stopped = false;
    std::vector<int> volumes;  // every volume set on the playing stream
  };
  static constexpr unsigned short GUARD = 0xA5C3;
  static constexpr size_t GUARD_WORDS = 64;

  static inline std::vector<Play> plays;
  static inline std::vector<Stream> streams;
  static inline std::vector<std::vector<unsigned short>> buffers;  // what was handed back
  static inline std::vector<unsigned short> buffer;  // the values, then the guard
  static inline bool ready = true;  // whether the stream asks for data
  static inline bool keep = true;   // whether buffers are copied on release
  static inline bool lent = false;  // a buffer is out and not handed back
  static inline bool guard_broken = false;
  static inline size_t values = 0;

  static void install() {
    plays.clear();
    streams.clear();
    buffers.clear();
    ready = true;
    keep = true;
    lent = false;
    guard_broken = false;
    sound_device = {play_sample, stream_create, stream_buffer, stream_release, stream_stop, stream_volume};
  }
  static void uninstall() { sound_device = allegro_sound_device; }
  static Stream &last() { return streams.back(); }

  static void play_sample(const SAMPLE *sample, int volume, int pan, int frequency) {
    plays.push_back({sample, volume, pan, frequency});
  }
  static void *stream_create(int frames, int stereo, int rate, int volume, int pan) {
    streams.push_back({frames, stereo, rate, volume, pan, false, {}});
    values = static_cast<size_t>(frames) * (stereo ? 2 : 1);
    buffer.assign(values + GUARD_WORDS, GUARD);
    return reinterpret_cast<void *>(streams.size());  // the stream's number, from 1
  }
  static Stream &of(void *stream) { return streams[reinterpret_cast<uintptr_t>(stream) - 1]; }
  static unsigned short *stream_buffer(void *stream) {
    if (!ready || of(stream).stopped) return nullptr;
    lent = true;
    return buffer.data();
  }
  static void stream_release(void *) {
    lent = false;
    for (size_t i = values; i < buffer.size(); i++)
      if (buffer[i] != GUARD) guard_broken = true;
    if (keep) buffers.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(values));
  }
  static void stream_stop(void *stream) { of(stream).stopped = true; }
  static void stream_volume(void *stream, int volume) { of(stream).volumes.push_back(volume); }
};
