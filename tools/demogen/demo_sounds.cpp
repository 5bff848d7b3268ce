// Sound effects are plain 16-bit WAV files; the song is AUD, encoded here
// by picking for each sample the nibble whose decoding (by the engine's own
// step rule) comes nearest, so the song plays back as it was written.
#include "tools/demogen/demo_sounds.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/aud.h"

namespace {

// Appends the lowest byte first, so 22050 (0x5622) in two bytes becomes 22 56 in hex. Bits above
// the given number of bytes are dropped.
void put(std::string &b, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) b += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Any failure ends the whole program with status 1. Names need a folder part, since the parent
// directory is created without a test for an empty path.
void write_file(const std::string &name, const std::string &bytes) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  FILE *f = fopen(name.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    fprintf(stderr, "demogen: cannot write %s\n", name.c_str());
    exit(1);
  }
  fclose(f);
}

void write_wav(const std::string &name, const std::vector<double> &samples, int rate) {
  std::string b = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. The door's 4410 samples give 36 + 8820 = 8856.
  put(b, static_cast<uint32_t>(36 + 2 * samples.size()), 4);
  b += "WAVEfmt ";
  put(b, 16, 4);
  put(b, 1, 2);  // PCM
  put(b, 1, 2);  // mono
  put(b, static_cast<uint32_t>(rate), 4);
  // Bytes per second: one channel of two bytes per sample.
  put(b, static_cast<uint32_t>(2 * rate), 4);
  put(b, 2, 2);
  put(b, 16, 2);
  b += "data";
  put(b, static_cast<uint32_t>(2 * samples.size()), 4);
  // Samples must lie within -1 to 1 or the 16-bit cast wraps. -0.5 rounds to -16384 and is stored
  // as 0xC000.
  for (double s : samples) put(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767))), 2);
  write_file(name, b);
}

// A creak that falls in pitch.
std::vector<double> door_creak(int rate) {
  std::vector<double> out(rate * 4 / 10);
  double phase = 0;
  for (size_t i = 0; i < out.size(); i++) {
    double t = static_cast<double>(i) / out.size();
    // The phase is summed step by step because the pitch slides from 420 towards 160 Hz;
    // multiplying the current pitch by the time would give a different sweep.
    phase += 2 * M_PI * (420 - 260 * t) / rate;
    double rasp = std::sin(phase * 3.01) * 0.3;
    out[i] = 0.5 * (1 - t) * (std::sin(phase) + rasp);
  }
  return out;
}

// Two bell-like tones that ring away.
std::vector<double> gem_chime(int rate) {
  std::vector<double> out(rate / 2);
  for (size_t i = 0; i < out.size(); i++) {
    double t = static_cast<double>(i) / rate;
    // The second tone starts 0.08 s later and counts time from its own start, so it begins at zero
    // without a click.
    double second = t > 0.08 ? std::sin(2 * M_PI * 1568 * (t - 0.08)) * std::exp(-(t - 0.08) * 9) : 0;
    out[i] = 0.35 * (std::sin(2 * M_PI * 1175 * t) * std::exp(-t * 9) + second);
  }
  return out;
}

// Tries the nibbles on copies of the decoder state, then applies the winner to the real one, so
// the next sample starts from what the player will have. On a tie the lower nibble stays.
int nearest_nibble(AUD_CHANNEL *channel, int sample) {
  int best = 0;
  long best_error = -1;
  for (int n = 0; n < 16; n++) {
    AUD_CHANNEL trial = *channel;
    aud_decode_nibble(&trial, n);
    long error = std::labs(static_cast<long>(trial.predictor) - sample);
    if (best_error < 0 || error < best_error) {
      best = n;
      best_error = error;
    }
  }
  aud_decode_nibble(channel, best);
  return best;
}

// A stereo AUD song: 1024-byte chunks, one byte per left-right frame.
void write_aud(const std::string &name, const std::vector<double> &left, const std::vector<double> &right,
               int rate) {
  // The state runs on through the whole song; the chunk headers below carry none, so it must not
  // be reset at a chunk border.
  AUD_CHANNEL channel[2] = {};
  std::vector<unsigned char> data;
  for (size_t i = 0; i < left.size(); i++) {
    int l = nearest_nibble(&channel[0], static_cast<int>(std::lround(left[i] * 32767)));
    int r = nearest_nibble(&channel[1], static_cast<int>(std::lround(right[i] * 32767)));
    // Left goes into the low nibble and right into the high one: 3 and 10 give 0xA3. The loop runs
    // over the left samples, so right must be at least as long.
    data.push_back(static_cast<unsigned char>(l | r << 4));
  }
  std::string chunks;
  for (size_t i = 0; i < data.size(); i += 1024) {
    size_t n = std::min<size_t>(1024, data.size() - i);
    put(chunks, static_cast<uint32_t>(n), 2);
    // The decoded size: each byte holds two nibbles and each becomes a 16-bit sample, so 1024
    // bytes make 4096.
    put(chunks, static_cast<uint32_t>(4 * n), 2);
    put(chunks, 0x0000DEAF, 4);
    chunks.append(reinterpret_cast<const char *>(&data[i]), n);
  }
  std::string b;
  put(b, static_cast<uint32_t>(rate), 2);
  // This size includes the 8-byte chunk headers, the next one is the decoded size. The theme's
  // 88200 frames fill 87 chunks: 88896 and 352800 bytes.
  put(b, static_cast<uint32_t>(chunks.size()), 4);
  put(b, static_cast<uint32_t>(4 * data.size()), 4);
  b += static_cast<char>(1);  // stereo
  b += static_cast<char>(AUD_IMA_ADPCM);
  write_file(name, b + chunks);
}

// A slow tune of eight notes over a drone, a little wider on the right.
void theme(int rate, std::vector<double> &left, std::vector<double> &right) {
  const double notes[] = {392.0, 440.0, 523.3, 440.0, 392.0, 329.6, 293.7, 329.6};
  const int note_length = rate / 2;
  for (int n = 0; n < 8; n++)
    for (int i = 0; i < note_length; i++) {
      double t = static_cast<double>(i) / rate;
      // Rises from zero in 1/40 s, so notes start without a click, and fades from there.
      double envelope = std::min(1.0, t * 40) * std::exp(-t * 3);
      double melody = std::sin(2 * M_PI * notes[n] * t) * envelope;
      // The drone uses the time since the song began, not since the note, so its wave runs on
      // without a jump between notes.
      double at = static_cast<double>(n * note_length + i) / rate;
      double drone = 0.15 * std::sin(2 * M_PI * 98 * at);
      left.push_back(0.3 * melody + drone);
      // The right side swaps a fifth of the melody for its octave above. Peaks stay near 0.45,
      // well inside the sample range.
      right.push_back(0.3 * (0.8 * melody + 0.2 * std::sin(2 * M_PI * 2 * notes[n] * t) * envelope) + drone);
    }
}

}  // namespace

void write_demo_sounds(void) {
  write_wav("sounds/door.wav", door_creak(11025), 11025);
  write_wav("sounds/gem.wav", gem_chime(22050), 22050);
  std::vector<double> left, right;
  // The same rate must go to the tune and to the writer, or the song would play at another pitch
  // and length.
  theme(22050, left, right);
  write_aud("music/theme.aud", left, right, 22050);
}
