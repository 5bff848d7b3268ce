// WAV sound effects: plain 8- or 16-bit samples, mono or stereo.
#include <allegro.h>

#include <cstdint>
#include <cstring>

#include "kernel/loaders.h"
#include "orvalib/ifile.h"

namespace {

uint32_t get32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int get16(const unsigned char *p) { return p[0] | (p[1] << 8); }

// Reads a data chunk of size bytes into a new sample; null when it holds no
// whole frame or cannot be read.
SAMPLE *read_samples(IFILE *f, uint32_t size, int bits, int channels, int freq) {
  int frame = channels * (bits == 16 ? 2 : 1);
  int len = static_cast<int>(size / frame);
  if (len <= 0) return nullptr;
  SAMPLE *sample = create_sample(bits, channels == 2, freq, len);
  if (!sample) return nullptr;
  int bytes = len * frame;
  if (iread(sample->data, bytes, f) != bytes) {
    destroy_sample(sample);
    return nullptr;
  }
  if (bits == 16) {
    // Little-endian signed in the file, unsigned (sign bit flipped) in the library.
    unsigned char *raw = static_cast<unsigned char *>(sample->data);
    uint16_t *out = static_cast<uint16_t *>(sample->data);
    for (int i = 0; i < len * channels; i++)
      out[i] = static_cast<uint16_t>(get16(raw + i * 2) ^ 0x8000);
  }
  return sample;
}

}  // namespace

SAMPLE *load_wav_file(const char *name) {
  IFILE *f = iopen(name);
  int32_t length = ilength(f);
  unsigned char header[12];
  if (length < 12 || iread(header, 12, f) != 12 || memcmp(header, "RIFF", 4) != 0 ||
      memcmp(header + 8, "WAVE", 4) != 0) {
    iclose(f);
    return nullptr;
  }

  int freq = 22050, bits = 8, channels = 1;
  SAMPLE *result = nullptr;
  int32_t pos = 12;
  // Positions are the member's own; reads never pass its end, and a chunk
  // that claims more than is left ends the walk.
  while (length - pos >= 8) {
    unsigned char chunk[8];
    if (iread(chunk, 8, f) != 8) break;
    pos += 8;
    uint32_t size = get32(chunk + 4);
    if (size > static_cast<uint32_t>(length - pos)) break;

    if (memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (size < sizeof fmt || iread(fmt, sizeof fmt, f) != sizeof fmt) break;
      int tag = get16(fmt);
      int fmt_channels = get16(fmt + 2);
      int fmt_bits = get16(fmt + 14);
      if (tag != 1 || (fmt_channels != 1 && fmt_channels != 2) || (fmt_bits != 8 && fmt_bits != 16))
        break;
      channels = fmt_channels;
      freq = static_cast<int>(get32(fmt + 4));
      bits = fmt_bits;
    } else if (memcmp(chunk, "data", 4) == 0) {
      SAMPLE *sample = read_samples(f, size, bits, channels, freq);
      if (sample) {
        if (result) destroy_sample(result);
        result = sample;
      }
    }
    pos += static_cast<int32_t>(size);
    iseek(f, pos, 0);
  }
  iclose(f);
  return result;
}
