// Writes AUD songs for tests, benchmarks and fuzz seeds: an IMA ADPCM
// encoder of its own, written from the format's rule, which also records
// what a decoder must give back for each nibble it emits.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace aud_writer {

inline constexpr int STEPS[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline constexpr int INDEX_CHANGE[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct Channel {
  int predictor = 0, index = 0;

  // The nibble nearest the sample; the channel moves as a decoder's would.
  int encode(int sample) {
    int step = STEPS[index];
    int diff = sample - predictor;
    int nibble = diff < 0 ? 8 : 0;
    diff = std::abs(diff);
    int change = step >> 3;
    for (int bit = 4; bit; bit >>= 1, step >>= 1)
      if (diff >= step) {
        nibble |= bit;
        diff -= step;
        change += step;
      }
    predictor = std::clamp(nibble & 8 ? predictor - change : predictor + change, -32768, 32767);
    index = std::clamp(index + INDEX_CHANGE[nibble & 7], 0, 88);
    return nibble;
  }
  unsigned short output() const { return static_cast<unsigned short>((predictor & 0xFFFF) ^ 0x8000); }
};

inline std::vector<int16_t> tone(int count, double hertz, int rate, double amplitude) {
  std::vector<int16_t> out(count);
  for (int i = 0; i < count; i++)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hertz * i / rate)));
  return out;
}

inline void put(std::string &b, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) b += static_cast<char>(value >> (8 * i) & 0xFF);
}

struct Song {
  std::string bytes;                    // the whole file
  std::vector<unsigned short> values;   // a decoder's output, channels interleaved
  std::vector<size_t> chunk_at;         // file offset of each chunk header
};

// A song of chunks of at most chunk_bytes data bytes; right empty for mono.
// A mono song of an odd length gets its last sample once more.
inline Song encode(int rate, std::vector<int16_t> left, const std::vector<int16_t> &right, int chunk_bytes,
                   int type = 99) {
  bool stereo = !right.empty();
  if (!stereo && left.size() % 2) left.push_back(left.back());
  std::vector<unsigned char> data;
  Song song;
  Channel channel[2];
  size_t frames = left.size();
  for (size_t i = 0; i < frames; i += stereo ? 1 : 2) {
    int a = channel[0].encode(left[i]);
    song.values.push_back(channel[0].output());
    int b;
    if (stereo) {
      b = channel[1].encode(i < right.size() ? right[i] : 0);
      song.values.push_back(channel[1].output());
    } else {
      b = channel[0].encode(left[i + 1]);
      song.values.push_back(channel[0].output());
    }
    data.push_back(static_cast<unsigned char>(a | b << 4));
  }
  std::string chunks;
  std::vector<size_t> at;
  for (size_t i = 0; i < data.size(); i += chunk_bytes) {
    size_t n = std::min(data.size() - i, static_cast<size_t>(chunk_bytes));
    at.push_back(12 + chunks.size());
    put(chunks, static_cast<uint32_t>(n), 2);
    put(chunks, static_cast<uint32_t>(n * 4), 2);
    put(chunks, 0x0000DEAF, 4);
    chunks.append(reinterpret_cast<const char *>(&data[i]), n);
  }
  put(song.bytes, static_cast<uint32_t>(rate), 2);
  put(song.bytes, static_cast<uint32_t>(chunks.size()), 4);
  put(song.bytes, static_cast<uint32_t>(data.size() * 4), 4);
  song.bytes += static_cast<char>(stereo ? 1 : 0);
  song.bytes += static_cast<char>(type);
  song.bytes += chunks;
  song.chunk_at = at;
  return song;
}

}  // namespace aud_writer
