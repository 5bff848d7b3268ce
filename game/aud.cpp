// The AUD reader: a 12-byte header (rate, data size, uncompressed size,
// flags, compression type), then chunks of an 8-byte header (compressed
// size, output size, id) and nibbles, the low one first. Game data is
// outside input: sizes are held to the file (or its datafile member), and a
// chunk that does not fit the stream buffer is carried over to the next one.
#include "game/aud.h"

#include <allegro.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/sound_device.h"
#include "orvalib/ilog.h"

namespace {

constexpr int step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct AudSong {
  bool active = false;
  PACKFILE *file = nullptr;
  std::string name;
  bool loop = false;
  int32_t data_start = 0;
  int32_t data_size = 0;
  int32_t position = 0;
  bool stereo = false;
  int rate = 0;
  void *stream = nullptr;
  AUD_CHANNEL channel[2] = {};
  // One chunk's data; its size is the largest chunk since it was freed.
  std::vector<unsigned char> chunk;
  int chunk_bytes = 0;   // data bytes of the chunk being decoded
  int chunk_nibble = 0;  // its next nibble
  bool damage_logged = false;
};

AudSong song;
int kept_volume = 255;
unsigned short hold_value = 0;
bool end_seen = false;

uint32_t le(const unsigned char *p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// One line for the first fault of a song; a looping song would repeat it.
void log_damage(const char *what) {
  if (song.damage_logged) return;
  song.damage_logged = true;
  ilog_quiet("AUD: %s in '%s'\n", what, song.name.c_str());
}

void reset_channels(void) {
  song.channel[0] = song.channel[1] = AUD_CHANNEL{0, 0};
  song.chunk_bytes = song.chunk_nibble = 0;
}

PACKFILE *open_at(const char *path, int32_t offset) {
  PACKFILE *f = pack_fopen(path, F_READ);
  if (f && offset > 0 && pack_fseek(f, offset) != 0) {
    pack_fclose(f);
    return nullptr;
  }
  return f;
}

bool chunk_pending(void) { return song.chunk_nibble < song.chunk_bytes * 2; }

// Reads the next chunk into the chunk buffer; false when the data is used up.
bool read_chunk(void) {
  if (!song.file || song.position >= song.data_size) return false;
  unsigned char header[AUD_CHUNK_HEADER_SIZE];
  if (song.data_size - song.position < AUD_CHUNK_HEADER_SIZE ||
      pack_fread(header, AUD_CHUNK_HEADER_SIZE, song.file) != AUD_CHUNK_HEADER_SIZE) {
    log_damage("a chunk header cut short");
    song.position = song.data_size;
    return false;
  }
  song.position += AUD_CHUNK_HEADER_SIZE;
  int size = static_cast<int>(le(header, 2));
  if (size > song.data_size - song.position) {
    log_damage("a chunk larger than the data left");
    size = song.data_size - song.position;
  }
  if (size > static_cast<int>(song.chunk.size())) song.chunk.resize(size);
  // A short read leaves the rest of the buffer as it was.
  if (size > 0) pack_fread(song.chunk.data(), size, song.file);
  song.position += size;
  song.chunk_bytes = size;
  song.chunk_nibble = 0;
  return true;
}

// Decodes what is left of the chunk into out, at most room values; the
// number of values written.
int decode_chunk(unsigned short *out, int room) {
  int count = std::min(room, song.chunk_bytes * 2 - song.chunk_nibble);
  for (int k = 0; k < count; k++) {
    int i = song.chunk_nibble + k;
    unsigned char byte = song.chunk[i >> 1];
    int nibble = (i & 1) ? byte >> 4 : byte & 15;
    out[k] = aud_decode_nibble(&song.channel[song.stereo ? (i & 1) : 0], nibble);
  }
  song.chunk_nibble += count;
  hold_value = static_cast<unsigned short>((song.channel[0].predictor & 0xFFFF) ^ 0x8000);
  return count;
}

void fill_hold(unsigned short *out, int count) { std::fill(out, out + count, hold_value); }

// Back to the first chunk for a looping song; false when the file cannot be
// opened again.
bool restart_song(void) {
  pack_fclose(song.file);
  song.file = open_at(song.name.c_str(), song.data_start);
  if (!song.file) {
    ilog_quiet("AUD: cannot open '%s' again to loop it\n", song.name.c_str());
    return false;
  }
  reset_channels();
  song.position = 0;
  return true;
}

}  // namespace

unsigned short aud_decode_nibble(AUD_CHANNEL *channel, int nibble) {
  int step = step_table[channel->step_index];
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  int predictor = (nibble & 8) ? channel->predictor - diff : channel->predictor + diff;
  channel->predictor = std::clamp(predictor, -32768, 32767);
  channel->step_index = std::clamp(channel->step_index + index_table[nibble], 0, 88);
  return static_cast<unsigned short>((channel->predictor & 0xFFFF) ^ 0x8000);
}

void aud_stop(void) {
  end_seen = false;
  if (!song.active) return;
  song.name.clear();
  std::vector<unsigned char>().swap(song.chunk);
  sound_device.stream_stop(song.stream);
  song.stream = nullptr;
  song.active = false;
  if (song.file) pack_fclose(song.file);
  song.file = nullptr;
  song.chunk_bytes = song.chunk_nibble = 0;
}

int aud_play_at(const char *path, int loop, int32_t origin, int32_t length) {
  aud_stop();
  if (!path || origin < 0) return 0;
  PACKFILE *f = open_at(path, origin);
  if (!f) return 0;
  song.name = path;
  song.damage_logged = false;
  unsigned char header[AUD_HEADER_SIZE];
  if (pack_fread(header, AUD_HEADER_SIZE, f) != AUD_HEADER_SIZE) {
    log_damage("a header cut short");
    pack_fclose(f);
    return 0;
  }
  int rate = static_cast<int>(le(header, 2));
  int64_t data_size = le(header + 2, 4);
  bool stereo = header[10] & 1;
  if (header[11] != AUD_IMA_ADPCM) {
    pack_fclose(f);
    return 0;
  }
  if (rate == 0) {
    log_damage("a sample rate of 0");
    pack_fclose(f);
    return 0;
  }
  // The data ends with the file, or with the member inside its host.
  int64_t room = file_size_ex(path) - origin;
  if (length >= 0) room = std::min<int64_t>(room, length);
  room = std::max<int64_t>(room - AUD_HEADER_SIZE, 0);
  if (data_size > room) {
    log_damage("a data size beyond the file");
    data_size = room;
  }
  void *stream = sound_device.stream_create(AUD_BUFFER_FRAMES, stereo, rate, kept_volume, 128);
  if (!stream) {
    pack_fclose(f);
    return 0;
  }
  song.file = f;
  song.stream = stream;
  song.stereo = stereo;
  song.rate = rate;
  song.loop = loop != 0;
  song.data_start = origin + AUD_HEADER_SIZE;
  song.data_size = static_cast<int32_t>(data_size);
  song.position = 0;
  reset_channels();
  song.active = true;
  return -1;
}

int aud_poll(void) {
  if (!song.active) return -1;
  unsigned short *buffer = sound_device.stream_buffer(song.stream);
  if (!buffer) return 0;
  int room = song.stereo ? 2 * AUD_BUFFER_FRAMES : AUD_BUFFER_FRAMES;
  if (song.position >= song.data_size && !chunk_pending()) {
    if (!end_seen) {
      end_seen = true;
      fill_hold(buffer, room);
      sound_device.stream_release(song.stream);
      return 1;
    }
    end_seen = false;
    if (!song.loop || !restart_song()) {
      aud_stop();
      return -1;
    }
  }
  int filled = 0;
  while (filled < room) {
    if (!chunk_pending() && !read_chunk()) {
      fill_hold(buffer + filled, room - filled);
      break;
    }
    filled += decode_chunk(buffer + filled, room - filled);
  }
  sound_device.stream_release(song.stream);
  return 1;
}

void aud_set_volume(int volume) {
  kept_volume = std::clamp(volume, 0, 255);
  if (song.active) sound_device.stream_volume(song.stream, kept_volume);
}

int aud_active(void) { return song.active ? 1 : 0; }
int aud_volume(void) { return kept_volume; }
